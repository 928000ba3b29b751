/*
 * Builds a dBASE III table as a byte vector. Fields have to be added before records, because
 * Record lays out its text by the fields known at that moment, while Bytes takes the record length
 * from the final list.
 */
#include "support/veldspire_dbf_writer.h"

#include <algorithm>

namespace VeldspireTest {

TDbfBuilder& TDbfBuilder::Field(const std::string& name, uint8_t length, char type) {
  m_fields.push_back({name, length, type});
  return *this;
}

TDbfBuilder& TDbfBuilder::Record(const std::vector<std::string>& values, char flag) {
  std::string record(1, flag);
  // Walks the fields, not the values: a missing value becomes blanks and a surplus one is dropped,
  // so the record keeps its fixed width.
  for (size_t i = 0; i < m_fields.size(); i++) {
    std::string value = i < values.size() ? values[i] : std::string();
    value.resize(m_fields[i].length, ' ');
    record += value;
  }
  m_records.push_back(record);
  return *this;
}

void PutUint16LE(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutUint32LE(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> TDbfBuilder::Bytes() const {
  // Starts at 1 for the flag byte: fields of 10 and 5 give 16, and the header is then 32 + 64 + 1
  // = 97 bytes.
  size_t recordLength = 1;
  for (const TField& field : m_fields) recordLength += field.length;
  const size_t headerLength = 32 + 32 * m_fields.size() + 1;
  std::vector<uint8_t> bytes(headerLength, 0);
  bytes[0] = version;
  bytes[1] = 124;  // last updated 2024-01-01
  bytes[2] = 1;
  bytes[3] = 1;
  PutUint32LE(bytes, KRecordCountOffset, static_cast<uint32_t>(m_records.size()));
  PutUint16LE(bytes, KHeaderLengthOffset, static_cast<uint16_t>(headerLength));
  PutUint16LE(bytes, KRecordLengthOffset, static_cast<uint16_t>(recordLength));
  bytes[29] = languageDriver;
  for (size_t i = 0; i < m_fields.size(); i++) {
    uint8_t* descriptor = bytes.data() + 32 + 32 * i;
    // A shorter name keeps the zeros the vector was filled with; one of 11 bytes has no
    // terminator.
    std::copy_n(m_fields[i].name.begin(), std::min<size_t>(m_fields[i].name.size(), 11), descriptor);
    descriptor[11] = static_cast<uint8_t>(m_fields[i].type);
    descriptor[16] = m_fields[i].length;
  }
  bytes[headerLength - 1] = 0x0D;
  for (const std::string& record : m_records) bytes.insert(bytes.end(), record.begin(), record.end());
  bytes.push_back(0x1A);
  return bytes;
}

}  // namespace VeldspireTest
