// CDbf: a dBASE table (the attribute file of a shape file) read whole and
// kept sorted by a key field, so that import rules can join the fields of
// the records whose key equals a value of their input object.
//
// Tables come from other programs and are read as untrusted: only records
// that lie whole in the file are read, counts and lengths the header claims
// are checked against the file, and layouts other than dBASE III and its
// successors with 32-byte field descriptors are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/veldspire_string.h"
#include "import/veldspire_tag.h"

namespace VeldspireCore {

class InputStream;

class CDbf {
 public:
  struct THeader {
    // The records that lie whole in the file: at most the number the
    // header claims.
    size_t recordCount = 0;
    size_t headerLength = 0;
    size_t recordLength = 0;
  };
  struct TFieldSpec {
    TextBuffer<11> name;
    // The byte offset of the field in the record, after the flag byte.
    int32_t offset = 0;
    uint8_t length = 0;
  };
  struct TDbfSpec {
    THeader header;
    std::vector<TFieldSpec> fields;
  };
  struct TRecord {
    // The value of the key field; empty when it is blank or there is none.
    String key;
    std::vector<Tag> fields;
  };

  // Reads the whole table. `key` names the key field (field names are upper
  // case); `externalKey` names the input variable matched against it, the
  // key's own name when empty, or "*" for all records. Code pages are 0
  // (UTF-8), 1251, 1252 and 1256; any other is refused with
  // KErrorInvalidArgument. Throws KErrorUnknownVersion for dBASE II and
  // dBASE 7 tables, and KErrorCorrupt for a table whose header does not fit
  // the file.
  CDbf(InputStream& stream, const String& prefix, const String& key, const String& externalKey, int codePage);
  // Reads the table in a file. The name is a file's path: names that the
  // file streams read otherwise (standard input "-", an open descriptor
  // ":n", a byte range after a comma) are refused with
  // KErrorInvalidArgument. Throws the stream's Result when the file cannot
  // be opened.
  CDbf(const String& fileName, const String& prefix, const String& key, const String& externalKey, int codePage);
  CDbf(const CDbf&) = delete;
  CDbf& operator=(const CDbf&) = delete;

  const String& Prefix() const noexcept { return m_prefix; }
  const String& Key() const noexcept { return m_key; }
  const String& ExternalKey() const noexcept { return m_externalKey; }
  int CodePage() const noexcept { return m_codePage; }
  const TDbfSpec& Spec() const noexcept { return m_spec; }

  // The value of the field `name` (which begins with the prefix, followed
  // by the field's name) in record `index` of the records with that key
  // ("*": all records, in key order); null when there is none. The value
  // lives as long as the table. Safe to call from several threads.
  const String* Find(const MString& key, const MString& name, size_t index);
  // The number of records with that key ("*": all live records).
  size_t RecordCount(const MString& key);

  // The header and the field descriptors of a table.
  static void ReadDbfSpec(InputStream& stream, TDbfSpec& spec);
  // Reads the fixed header: KErrorUnknownVersion for another layout,
  // KErrorCorrupt for a header length beyond the stream or shorter than an
  // empty header, or a record length of 0.
  static void ReadHeader(InputStream& stream, THeader& header);
  // Reads the descriptors that follow the header, at most as many as the
  // header has room for, stopping at the end mark 0x0D; KErrorCorrupt when
  // a field runs past the record.
  static void ReadFieldSpecs(InputStream& stream, const THeader& header, std::vector<TFieldSpec>& fields);
  // Reads record `index` (KErrorInvalidArgument when not below the record
  // count or for an unknown code page). A deleted record gives no fields;
  // blank fields give no entry; the others are trimmed of spaces and NULs.
  // The key field's text goes to `keyValue` when given (emptied first).
  // KErrorCorrupt for a flag byte other than '*', ' ' or NUL.
  static void ReadRecord(InputStream& stream, const TDbfSpec& spec, int codePage, size_t index,
                         std::vector<Tag>& fields, bool& deleted, size_t keyFieldIndex, MString* keyValue);

  // Whether the code page is one this reader converts.
  static bool IsSupportedCodePage(int codePage) noexcept;

 private:
  // Selects the records of a key as the fetched range; the caller holds the
  // mutex.
  void FetchRecords(const MString& key);

  String m_prefix;
  String m_key;
  String m_externalKey;
  size_t m_keyFieldIndex = static_cast<size_t>(-1);
  int32_t m_codePage = 0;
  TDbfSpec m_spec;
  std::vector<TRecord> m_records;
  // The records of the key fetched last, reused while the same key is asked
  // for again. Lookups from several threads share it under the mutex.
  std::mutex m_fetchMutex;
  bool m_fetched = false;
  size_t m_fetchedBegin = 0;
  size_t m_fetchedEnd = 0;
  String m_lastFetchedKey;
};

}  // namespace VeldspireCore
