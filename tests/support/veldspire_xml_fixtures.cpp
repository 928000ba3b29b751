/*
 * Serves a fixed attribute list to SAX handlers from two parallel arrays, where one index names
 * the same attribute in both.
 */
#include "support/veldspire_xml_fixtures.h"

namespace VeldspireTest {

using namespace VeldspireCore;

TTestAttributes::TTestAttributes(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  for (const auto& [name, value] : pairs) {
    m_names.emplace_back(name);
    m_values.emplace_back(value);
  }
}

void TTestAttributes::GetUri(Text& out, size_t /*index*/) const { out = Text(); }

void TTestAttributes::GetLocalName(Text& out, size_t index) const { out = Text(m_names[index]); }

// Same as the local name: a prefix is not split off.
void TTestAttributes::GetQName(Text& out, size_t index) const { out = Text(m_names[index]); }

// The index is unchecked and must be below Count().
void TTestAttributes::GetValue(Text& out, size_t index) const { out = Text(m_values[index]); }

}  // namespace VeldspireTest
