// Builds dBASE III tables in memory for the DBF reader's tests and fuzz
// seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VeldspireTest {

class TDbfBuilder {
 public:
  // Adds a field; the name is written as given (up to 11 bytes).
  TDbfBuilder& Field(const std::string& name, uint8_t length, char type = 'C');
  // Adds a record: one value per field, each padded with spaces or cut to
  // the field's length. The flag is ' ' for a live record, '*' for a
  // deleted one.
  TDbfBuilder& Record(const std::vector<std::string>& values, char flag = ' ');

  // The table: the header, one 32-byte descriptor per field, the end mark
  // 0x0D, the records and the end-of-file byte 0x1A.
  std::vector<uint8_t> Bytes() const;

  uint8_t version = 0x03;
  uint8_t languageDriver = 0;

  // Offsets of the header's numbers, for tests that change them.
  static constexpr size_t KRecordCountOffset = 4;
  static constexpr size_t KHeaderLengthOffset = 8;
  static constexpr size_t KRecordLengthOffset = 10;

 private:
  struct TField {
    std::string name;
    uint8_t length;
    char type;
  };
  std::vector<TField> m_fields;
  std::vector<std::string> m_records;
};

// Stores a 16-bit or 32-bit little-endian number at an offset.
void PutUint16LE(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PutUint32LE(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace VeldspireTest
