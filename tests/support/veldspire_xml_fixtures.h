// XML fixtures: attribute lists built in code, for handlers that read
// Sax::MAttributes without parsing a document.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"

namespace VeldspireTest {

// The attributes of one start tag, given as (name, value) pairs of UTF-8
// text in document order.
class TTestAttributes final : public VeldspireCore::Sax::MAttributes {
 public:
  TTestAttributes(std::initializer_list<std::pair<const char*, const char*>> pairs);

  size_t Count() const override { return m_names.size(); }
  void GetUri(VeldspireCore::Text& out, size_t index) const override;
  void GetLocalName(VeldspireCore::Text& out, size_t index) const override;
  void GetQName(VeldspireCore::Text& out, size_t index) const override;
  void GetValue(VeldspireCore::Text& out, size_t index) const override;

 private:
  std::vector<VeldspireCore::String> m_names;
  std::vector<VeldspireCore::String> m_values;
};

}  // namespace VeldspireTest
