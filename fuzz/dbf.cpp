// Reads a dBASE table and looks up every field of its records, all of them
// and by key, checking that what was read lies within the table.
//
// Input: a table as it is (any first byte but 0xFF), read as UTF-8 with its
// first field as the key; or 0xFF, a code-page byte (0, 1251, 1252 or 1256
// by its low two bits), the key field's name up to a NUL byte, and the
// table.
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"
#include "import/veldspire_dbf.h"

using namespace VeldspireCore;
using VeldspireFuzz::FuzzInput;

namespace {

constexpr size_t KMaxRecordsLookedUp = 300;

// The name of the table's first field, or an empty text.
String FirstFieldName(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  CDbf::TDbfSpec spec;
  try {
    CDbf::ReadDbfSpec(stream, spec);
  } catch (const Result&) {
  }
  return spec.fields.empty() ? String() : String(spec.fields.front().name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int KCodePages[] = {0, 1251, 1252, 1256};
  FuzzInput input(data, size);
  int codePage = 0;
  String key;
  if (size > 0 && data[0] == 0xFF) {
    input.TakeByte();
    codePage = KCodePages[input.TakeByte() & 3];
    key = String(input.TakeUntil(0));
  } else {
    key = FirstFieldName(data, size);
  }
  MemoryInputStream stream(input.Data(), input.Size());
  try {
    CDbf dbf(stream, String("f_"), key, String(), codePage);
    const CDbf::THeader& header = dbf.Spec().header;
    // Only records that lie whole in the table are read, and each field
    // lies within its record.
    VELDSPIRE_FUZZ_CHECK(header.headerLength + header.recordCount * header.recordLength <= input.Size());
    for (const CDbf::TFieldSpec& field : dbf.Spec().fields)
      VELDSPIRE_FUZZ_CHECK(static_cast<size_t>(field.offset) + field.length + 1 <= header.recordLength);

    const bool uniqueKey = std::count_if(dbf.Spec().fields.begin(), dbf.Spec().fields.end(),
                                         [&](const CDbf::TFieldSpec& field) { return field.name == key; }) == 1;
    const size_t records = dbf.RecordCount(String("*"));
    VELDSPIRE_FUZZ_CHECK(records <= header.recordCount);
    String name("f_");
    for (size_t i = 0; i < records && i < KMaxRecordsLookedUp; i++) {
      for (const CDbf::TFieldSpec& field : dbf.Spec().fields) {
        name.Set(String("f_"));
        name.Append(field.name);
        const String* value = dbf.Find(String("*"), name, i);
        // A value has at most one unit per byte of its field, or of
        // another field of the same name when this one is blank.
        size_t longest = 0;
        for (const CDbf::TFieldSpec& other : dbf.Spec().fields)
          if (other.name == field.name) longest = std::max<size_t>(longest, other.length);
        if (value) VELDSPIRE_FUZZ_CHECK(value->Length() <= longest);
      }
      // A record's key finds records of that key ("*" stands for all),
      // when only one field has the key's name.
      name.Set(String("f_"));
      name.Append(key);
      const String* keyValue = uniqueKey ? dbf.Find(String("*"), name, i) : nullptr;
      if (keyValue && !(*keyValue == "*")) {
        const String copy(*keyValue);
        VELDSPIRE_FUZZ_CHECK(dbf.RecordCount(copy) >= 1);
        VELDSPIRE_FUZZ_CHECK(dbf.Find(copy, name, 0) != nullptr);
      }
    }
    VELDSPIRE_FUZZ_CHECK(dbf.Find(String("*"), String("f_"), 0) == nullptr);
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
  }
  return 0;
}
