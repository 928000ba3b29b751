#include "base/veldspire_char.h"

namespace VeldspireCore {

namespace {
// The title-case digraphs sit between their upper- and lower-case forms and
// use plain records, so their case forms are their neighbours.
constexpr int32_t KLastTitleCaseDigraph = 0x01F2;
constexpr uint32_t KPlainTitleCaseRecord = 2;
}  // namespace

int32_t Char::LowerCase() const noexcept {
  if (!InPlane()) return m_code;
  uint32_t index = RecordIndex();
  if (index < KCharPlainRecords) {
    return index == KPlainTitleCaseRecord && m_code <= KLastTitleCaseDigraph ? m_code + 1 : m_code;
  }
  const TCharTypeData& record = char_type_data[index];
  return (record.category & KCategoryHasLowerCase) ? m_code + record.caseOffset : m_code;
}

int32_t Char::UpperCase() const noexcept {
  if (!InPlane()) return m_code;
  uint32_t index = RecordIndex();
  if (index < KCharPlainRecords) {
    return index == KPlainTitleCaseRecord && m_code <= KLastTitleCaseDigraph ? m_code - 1 : m_code;
  }
  const TCharTypeData& record = char_type_data[index];
  return (record.category & KCategoryHasLowerCase) ? m_code : m_code - record.caseOffset;
}

void Char::GetLowerCase(int* out, int& count) const noexcept {
  out[0] = LowerCase();
  count = 1;
}

void Char::GetUpperCase(int* out, int& count) const noexcept {
  if (m_code == 0xDF) {  // sharp s has the two-letter upper case SS
    out[0] = out[1] = 'S';
    count = 2;
    return;
  }
  out[0] = UpperCase();
  count = 1;
}

void Char::GetTitleCase(int* out, int& count) const noexcept {
  if (m_code >= 0x01C4 && m_code <= 0x01F3) {
    for (uint16_t digraph : titlecase_table) {
      if (m_code >= digraph - 1 && m_code <= digraph + 1) {
        out[0] = digraph;
        count = 1;
        return;
      }
    }
  }
  GetUpperCase(out, count);
}

}  // namespace VeldspireCore
