// CDbf: reading a dBASE table whole, and finding fields of its records by
// key.
#include "import/veldspire_dbf.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

namespace {

constexpr size_t KFixedHeaderLength = 32;
constexpr size_t KDescriptorLength = 32;
constexpr size_t KNameLength = 11;
constexpr size_t KLengthOffset = 16;
constexpr uint8_t KEndOfDescriptors = 0x0D;
constexpr size_t KFileBufferSize = 65536;

// The version bytes of the layouts this reader cannot read: dBASE II, whose
// header is laid out otherwise, and dBASE 7 (with and without memo file),
// whose field descriptors are 48 bytes long.
constexpr uint8_t KRefusedVersions[] = {0x02, 0x04, 0x8C};

// Whether the file streams read the name as the path of a file, and not as
// standard input ("-"), an open descriptor (":" and a number) or a byte
// range (after a comma).
bool IsPlainFileName(const std::string& name) {
  if (name == "-" || name.starts_with("-.")) return false;
  if (name.size() > 1 && name[0] == ':' && name[1] >= '0' && name[1] <= '9') return false;
  return name.find(',') == std::string::npos;
}

// The table's file, opened when the code page can be read.
std::unique_ptr<InputStream> OpenTable(const String& fileName, int codePage) {
  const std::string name = fileName.CreateUtf8String();
  if (!CDbf::IsSupportedCodePage(codePage) || !IsPlainFileName(name)) throw Result(KErrorInvalidArgument);
  return std::make_unique<SimpleFileInputStream>(name, KFileBufferSize);
}

bool IsBlank(uint8_t c) noexcept { return c == ' ' || c == 0; }

// Whether `name` is `prefix` followed by at least one unit.
bool IsPrefixedName(const MString& name, const MString& prefix) {
  return name.Length() > prefix.Length() && name.First(prefix.Length()) == prefix;
}

// Orders records by key, and finds the records of one key.
struct TKeyOrder {
  bool operator()(const CDbf::TRecord& a, const CDbf::TRecord& b) const { return a.key < b.key; }
  bool operator()(const CDbf::TRecord& record, const MString& key) const { return record.key < key; }
  bool operator()(const MString& key, const CDbf::TRecord& record) const { return key < record.key; }
};

}  // namespace

CDbf::CDbf(const String& fileName, const String& prefix, const String& key, const String& externalKey, int codePage)
    : CDbf(*OpenTable(fileName, codePage), prefix, key, externalKey, codePage) {}

CDbf::CDbf(InputStream& stream, const String& prefix, const String& key, const String& externalKey, int codePage)
    : m_prefix(prefix), m_key(key), m_externalKey(externalKey.IsEmpty() ? key : externalKey), m_codePage(codePage) {
  // A code page without a table would silently empty every value.
  if (!IsSupportedCodePage(codePage)) throw Result(KErrorInvalidArgument);
  ReadDbfSpec(stream, m_spec);

  for (size_t i = 0; i < m_spec.fields.size(); i++) {
    if (m_spec.fields[i].name == m_key) {
      m_keyFieldIndex = i;
      break;
    }
  }

  m_records.reserve(m_spec.header.recordCount);
  std::vector<Tag> fields;
  String keyValue;
  for (size_t index = 0; index < m_spec.header.recordCount; index++) {
    bool deleted = false;
    ReadRecord(stream, m_spec, m_codePage, index, fields, deleted, m_keyFieldIndex, &keyValue);
    if (deleted) continue;
    m_records.push_back(TRecord{keyValue, std::move(fields)});
  }
  // Records of equal key keep their file order.
  std::stable_sort(m_records.begin(), m_records.end(), TKeyOrder());
}

bool CDbf::IsSupportedCodePage(int codePage) noexcept {
  return codePage == 0 || codePage == 1251 || codePage == 1252 || codePage == 1256;
}

void CDbf::ReadDbfSpec(InputStream& stream, TDbfSpec& spec) {
  ReadHeader(stream, spec.header);
  ReadFieldSpecs(stream, spec.header, spec.fields);
}

void CDbf::ReadHeader(InputStream& stream, THeader& header) {
  const int64_t fileLength = stream.StreamLength();
  if (fileLength < static_cast<int64_t>(KFixedHeaderLength)) throw Result(KErrorCorrupt);
  stream.Seek(0);
  const uint8_t version = stream.ReadUint8();
  if (std::find(std::begin(KRefusedVersions), std::end(KRefusedVersions), version) != std::end(KRefusedVersions))
    throw Result(KErrorUnknownVersion);
  stream.Skip(3);
  const uint32_t claimedRecords = stream.ReadUint32LE();
  const size_t headerLength = stream.ReadUint16LE();
  const size_t recordLength = stream.ReadUint16LE();
  stream.Skip(20);
  // The header holds at least the end mark of the descriptors.
  if (headerLength < KFixedHeaderLength + 1 || static_cast<int64_t>(headerLength) > fileLength || recordLength == 0)
    throw Result(KErrorCorrupt);
  // The count is a claim: only records that lie whole in the file are read.
  const size_t recordsInFile = (static_cast<size_t>(fileLength) - headerLength) / recordLength;
  header.recordCount = std::min<size_t>(claimedRecords, recordsInFile);
  header.headerLength = headerLength;
  header.recordLength = recordLength;
}

void CDbf::ReadFieldSpecs(InputStream& stream, const THeader& header, std::vector<TFieldSpec>& fields) {
  fields.clear();
  // Some writers end the descriptors with another byte than 0x0D; the
  // header length still bounds them.
  const size_t maxFields =
      header.headerLength > KFixedHeaderLength ? (header.headerLength - KFixedHeaderLength - 1) / KDescriptorLength : 0;
  stream.Seek(KFixedHeaderLength);
  size_t offset = 0;
  for (size_t i = 0; i < maxFields; i++) {
    uint8_t descriptor[KDescriptorLength];
    size_t got = 0;
    stream.ReadBytes(descriptor, KDescriptorLength, got);
    if (got == 0 || descriptor[0] == KEndOfDescriptors) break;
    if (got < KDescriptorLength) throw Result(KErrorCorrupt);
    TFieldSpec field;
    uint16_t name[KNameLength];
    size_t nameLength = 0;
    while (nameLength < KNameLength && descriptor[nameLength] != 0) {
      uint16_t c = descriptor[nameLength] & 0x7F;
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      name[nameLength++] = c;
    }
    field.name.Set(name, nameLength);
    field.offset = static_cast<int32_t>(offset);
    field.length = descriptor[KLengthOffset];
    offset += field.length;
    // The flag byte and the fields must fit the record.
    if (offset + 1 > header.recordLength) throw Result(KErrorCorrupt);
    fields.push_back(field);
  }
}

void CDbf::ReadRecord(InputStream& stream, const TDbfSpec& spec, int codePage, size_t index, std::vector<Tag>& fields,
                      bool& deleted, size_t keyFieldIndex, MString* keyValue) {
  fields.clear();
  deleted = false;
  if (keyValue) keyValue->Clear();
  if (index >= spec.header.recordCount || !IsSupportedCodePage(codePage)) throw Result(KErrorInvalidArgument);
  const int64_t start =
      static_cast<int64_t>(spec.header.headerLength) + static_cast<int64_t>(index * spec.header.recordLength);
  stream.Seek(start);
  uint8_t flag = 0;
  size_t got = 0;
  stream.ReadBytes(&flag, 1, got);
  if (got == 0) throw Result(KErrorEndOfData);
  if (flag == '*') {
    deleted = true;
    return;
  }
  if (!IsBlank(flag)) throw Result(KErrorCorrupt);

  fields.reserve(spec.fields.size());
  for (size_t i = 0; i < spec.fields.size(); i++) {
    const TFieldSpec& field = spec.fields[i];
    uint8_t bytes[255];
    stream.Seek(start + 1 + field.offset);
    stream.ReadBytes(bytes, field.length, got);
    size_t end = got;
    while (end > 0 && IsBlank(bytes[end - 1])) end--;
    size_t begin = 0;
    while (begin < end && IsBlank(bytes[begin])) begin++;
    if (begin == end) continue;
    String value;
    value.Replace(0, 0, reinterpret_cast<const char*>(bytes + begin), end - begin, codePage);
    // Bytes that are no UTF-8 text may leave nothing either.
    if (value.IsEmpty()) continue;
    if (i == keyFieldIndex && keyValue) keyValue->Set(value);
    fields.push_back(Tag{String(field.name), std::move(value)});
  }
}

void CDbf::FetchRecords(const MString& key) {
  if (m_fetched && key == m_lastFetchedKey) return;
  if (key == "*") {
    m_fetchedBegin = 0;
    m_fetchedEnd = m_records.size();
  } else {
    auto range = std::equal_range(m_records.begin(), m_records.end(), key, TKeyOrder());
    m_fetchedBegin = static_cast<size_t>(range.first - m_records.begin());
    m_fetchedEnd = static_cast<size_t>(range.second - m_records.begin());
  }
  m_lastFetchedKey = key;
  m_fetched = true;
}

const String* CDbf::Find(const MString& key, const MString& name, size_t index) {
  if (!IsPrefixedName(name, m_prefix)) return nullptr;
  const Text fieldName = name.Last(name.Length() - m_prefix.Length());
  std::lock_guard lock(m_fetchMutex);
  FetchRecords(key);
  if (index >= m_fetchedEnd - m_fetchedBegin) return nullptr;
  for (const Tag& field : m_records[m_fetchedBegin + index].fields)
    if (field.key == fieldName) return &field.value;
  return nullptr;
}

size_t CDbf::RecordCount(const MString& key) {
  std::lock_guard lock(m_fetchMutex);
  FetchRecords(key);
  return m_fetchedEnd - m_fetchedBegin;
}

}  // namespace VeldspireCore
