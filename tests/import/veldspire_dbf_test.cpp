// Reading dBASE tables and looking their records up by key.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "import/veldspire_dbf.h"
#include "support/veldspire_dbf_writer.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::PutUint16LE;
using VeldspireTest::PutUint32LE;
using VeldspireTest::TDbfBuilder;
using VeldspireTest::TempFile;

namespace {

std::unique_ptr<CDbf> OpenDbf(const std::string& path, const char* key = "ID", int codePage = 0) {
  return std::make_unique<CDbf>(String(path), String("d_"), String(key), String(), codePage);
}

// The value as UTF-8, or "(null)" when there is none.
std::string ValueOf(const String* value) { return value ? value->CreateUtf8String() : "(null)"; }

std::string Find(CDbf& dbf, const char* key, const char* name, size_t index) {
  return ValueOf(dbf.Find(String(key), String(name), index));
}

// Keys 7, 3, (deleted) 7, 7 and blank, in that file order. The key field is
// written in lower case; a field name of 11 characters and one ended early
// by a NUL follow.
std::vector<uint8_t> KeyedTable() {
  TDbfBuilder table;
  table.Field("id", 4).Field("NAME", 12).Field("ABCDEFGHIJK", 3).Field(std::string("NO\0PE", 5), 2);
  table.Record({"7", "  first ", "x", ""})
      .Record({"3", "three", "", "ab"})
      .Record({"7", "gone"}, '*')
      .Record({"7", "second", "   "})
      .Record({"", std::string("\0blank a b\0", 11)});
  return table.Bytes();
}

}  // namespace

TEST(DbfTest, FindsRecordsByKeyInFileOrder) {
  TempFile file(KeyedTable());
  std::unique_ptr<CDbf> dbf = OpenDbf(file.Path());
  EXPECT_EQ(Find(*dbf, "7", "d_NAME", 0), "first");
  EXPECT_EQ(Find(*dbf, "7", "d_NAME", 1), "second");
  EXPECT_EQ(Find(*dbf, "7", "d_NAME", 2), "(null)");
  EXPECT_EQ(dbf->RecordCount(String("7")), 2u) << "the deleted record is neither counted nor found";
  EXPECT_EQ(Find(*dbf, "3", "d_NAME", 0), "three");
  EXPECT_EQ(Find(*dbf, "5", "d_NAME", 0), "(null)");
  EXPECT_EQ(dbf->RecordCount(String("5")), 0u);

  // "*" walks every live record in key order, the blank key first.
  ASSERT_EQ(dbf->RecordCount(String("*")), 4u);
  const char* const inKeyOrder[] = {"blank a b", "three", "first", "second"};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(Find(*dbf, "*", "d_NAME", i), inKeyOrder[i]) << i;
  EXPECT_EQ(Find(*dbf, "*", "d_NAME", 4), "(null)");
}

TEST(DbfTest, ReadsNamesAndValuesAsTheyStand) {
  TempFile file(KeyedTable());
  std::unique_ptr<CDbf> dbf = OpenDbf(file.Path());
  ASSERT_EQ(dbf->Spec().fields.size(), 4u);
  EXPECT_EQ(dbf->Spec().fields[0].name.CreateUtf8String(), "ID") << "names are read in upper case";
  EXPECT_EQ(dbf->Spec().fields[2].name.CreateUtf8String(), "ABCDEFGHIJK");
  EXPECT_EQ(dbf->Spec().fields[3].name.CreateUtf8String(), "NO") << "a NUL ends the name";
  EXPECT_EQ(dbf->Spec().fields[3].offset, 19);

  struct Case {
    const char* key;
    const char* name;
    size_t index;
    const char* value;
  };
  const Case cases[] = {
      {"7", "d_ABCDEFGHIJK", 0, "x"}, {"7", "d_ABCDEFGHIJK", 1, "(null)"},  // a field of spaces has no entry
      {"3", "d_NO", 0, "ab"},         {"", "d_NAME", 0, "blank a b"},       // NULs trimmed, inner spaces kept
      {"7", "d_name", 0, "(null)"},                                         // field names are compared exactly
      {"7", "NAME", 0, "(null)"},                                           // without the prefix
      {"7", "d_", 0, "(null)"},                                             // the prefix alone
      {"7", "d_ID", 0, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(*dbf, c.key, c.name, c.index), c.value) << c.key << " " << c.name;
}

TEST(DbfTest, AnEmptyKeyFindsBlankKeyedRecordsOnTheFirstLookup) {
  TempFile file(KeyedTable());
  std::unique_ptr<CDbf> dbf = OpenDbf(file.Path());
  EXPECT_EQ(Find(*dbf, "", "d_NAME", 0), "blank a b");
  EXPECT_EQ(OpenDbf(file.Path())->RecordCount(String()), 1u);

  // A key naming no field leaves every key blank: only "*" and the empty
  // key reach the records, in file order.
  std::unique_ptr<CDbf> unkeyed = OpenDbf(file.Path(), "id");
  EXPECT_EQ(unkeyed->RecordCount(String()), 4u);
  EXPECT_EQ(Find(*unkeyed, "7", "d_NAME", 0), "(null)");
  EXPECT_EQ(Find(*unkeyed, "*", "d_NAME", 1), "three");
}

TEST(DbfTest, ConvertsTheCodePagesItKnowsAndRefusesOthers) {
  TDbfBuilder table;
  table.Field("ID", 2).Field("NAME", 6);
  table.Record({"1", "\xC4\xE0"}).Record({"2", "\xC3\xA4"});
  TempFile file(table.Bytes());
  EXPECT_EQ(Find(*OpenDbf(file.Path(), "ID", 1251), "1", "d_NAME", 0), "Да");
  EXPECT_EQ(Find(*OpenDbf(file.Path(), "ID", 1252), "1", "d_NAME", 0), "Äà");
  EXPECT_EQ(Find(*OpenDbf(file.Path(), "ID", 0), "2", "d_NAME", 0), "ä");
  // Bytes that are no UTF-8 text and leave nothing give no entry, as blank
  // fields do, also as a key.
  TDbfBuilder broken;
  broken.Field("ID", 4).Field("NAME", 6);
  broken.Record({"\xFF 0", "a"}).Record({"", "b"});
  TempFile brokenFile(broken.Bytes());
  std::unique_ptr<CDbf> brokenTable = OpenDbf(brokenFile.Path());
  EXPECT_EQ(Find(*brokenTable, "*", "d_ID", 0), "(null)");
  EXPECT_EQ(brokenTable->RecordCount(String()), 2u);
  // A code page without a table would empty every value.
  for (int codePage : {866, 437, 1250, -1})
    EXPECT_EQ(ErrorOf([&] { OpenDbf(file.Path(), "ID", codePage); }), KErrorInvalidArgument) << codePage;
}

TEST(DbfTest, ChecksTheHeaderAgainstTheFile) {
  TDbfBuilder table;
  table.Field("ID", 3).Field("NAME", 5);
  table.Record({"1", "one"}).Record({"2", "two"});
  const std::vector<uint8_t> good = table.Bytes();

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    uint32_t error;
    size_t records;
  };
  const Case cases[] = {
      {"as written", [](std::vector<uint8_t>&) {}, 0, 2},
      // dBASE II claimed 8,323,072 records of 14,928 bytes in 2 KB: only
      // the records that lie in the file are read, nothing is allocated for
      // the rest.
      {"more records claimed", [](auto& b) { PutUint32LE(b, TDbfBuilder::KRecordCountOffset, 0xFFFFFFFF); }, 0, 2},
      {"fewer records claimed", [](auto& b) { PutUint32LE(b, TDbfBuilder::KRecordCountOffset, 1); }, 0, 1},
      {"last record cut short", [](auto& b) { b.resize(b.size() - 3); }, 0, 1},
      {"header beyond the file", [](auto& b) { PutUint16LE(b, TDbfBuilder::KHeaderLengthOffset, 4000); }, 10, 0},
      {"header shorter than its fixed part", [](auto& b) { PutUint16LE(b, TDbfBuilder::KHeaderLengthOffset, 20); }, 10,
       0},
      {"record length 0", [](auto& b) { PutUint16LE(b, TDbfBuilder::KRecordLengthOffset, 0); }, 10, 0},
      {"fields past the record", [](auto& b) { PutUint16LE(b, TDbfBuilder::KRecordLengthOffset, 8); }, 10, 0},
      {"shorter than a header", [](auto& b) { b.resize(20); }, 10, 0},
      {"flag byte of neither kind", [](auto& b) { b[97] = 'X'; }, 10, 0},
      {"dBASE II", [](auto& b) { b[0] = 0x02; }, 16, 0},
      {"dBASE 7", [](auto& b) { b[0] = 0x04; }, 16, 0},
      {"dBASE 7 with memo", [](auto& b) { b[0] = 0x8C; }, 16, 0},
      {"FoxPro", [](auto& b) { b[0] = 0x30; }, 0, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.change(bytes);
    TempFile file(bytes);
    std::unique_ptr<CDbf> dbf;
    EXPECT_EQ(ErrorOf([&] { dbf = OpenDbf(file.Path()); }), c.error) << c.name;
    if (dbf) {
      EXPECT_EQ(dbf->RecordCount(String("*")), c.records) << c.name;
    }
  }
}

TEST(DbfTest, StopsReadingDescriptorsWhereTheHeaderEnds) {
  // Descriptors ended by 0x0A instead of 0x0D: the header length leaves
  // room for one, and the record bytes after it are not read as fields.
  TDbfBuilder table;
  table.Field("Z", 2, 'N');
  for (const char* z : {" 0", " 2", "13"}) table.Record({z});
  std::vector<uint8_t> bytes = table.Bytes();
  bytes[64] = 0x0A;
  TempFile file(bytes);
  std::unique_ptr<CDbf> dbf = OpenDbf(file.Path(), "none");
  ASSERT_EQ(dbf->Spec().fields.size(), 1u);
  EXPECT_EQ(Find(*dbf, "*", "d_Z", 2), "13");
}

TEST(DbfTest, StaticReadersReadOneRecord) {
  TempFile file(KeyedTable());
  SimpleFileInputStream stream(file.Path(), 1024);
  CDbf::TDbfSpec spec;
  CDbf::ReadDbfSpec(stream, spec);
  EXPECT_EQ(spec.header.recordCount, 5u);
  std::vector<Tag> fields;
  bool deleted = false;
  String key;
  CDbf::ReadRecord(stream, spec, 0, 3, fields, deleted, 0, &key);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(key.CreateUtf8String(), "7");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].value.CreateUtf8String(), "second");
  CDbf::ReadRecord(stream, spec, 0, 2, fields, deleted, 0, &key);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(fields.empty());
  EXPECT_TRUE(key.IsEmpty());
  EXPECT_EQ(ErrorOf([&] { CDbf::ReadRecord(stream, spec, 0, 5, fields, deleted, 0, nullptr); }), KErrorInvalidArgument);
}

TEST(DbfTest, OpensOnlyFilesByTheirPaths) {
  EXPECT_EQ(ErrorOf([] { OpenDbf("/nonexistent/table.dbf"); }), KErrorNotFound);
  EXPECT_EQ(ErrorOf([] { OpenDbf(""); }), KErrorInvalidArgument);
  // Names that the file streams read as standard input, an open descriptor
  // or a byte range of a file.
  TempFile file(KeyedTable());
  for (const std::string& name : {std::string("-"), std::string("-.dbf"), std::string(":0"), file.Path() + ",0,200"})
    EXPECT_EQ(ErrorOf([&] { OpenDbf(name); }), KErrorInvalidArgument) << name;
}

TEST(DbfTest, ReadsAStreamInShortRuns) {
  const std::vector<uint8_t> bytes = KeyedTable();
  VeldspireTest::ChunkedInputStream stream(bytes, 3);
  CDbf dbf(stream, String("d_"), String("ID"), String(), 0);
  ASSERT_EQ(dbf.RecordCount(String("*")), 4u);
  EXPECT_EQ(Find(dbf, "7", "d_NAME", 1), "second");
  EXPECT_EQ(Find(dbf, "3", "d_NO", 0), "ab");
}

TEST(DbfTest, ReadsTheSharedTablesThatNeedCare) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "dbf");
  // One of the three people is deleted.
  std::unique_ptr<CDbf> people = OpenDbf(folder + "/dbfread/people.dbf", "NAME");
  ASSERT_EQ(people->RecordCount(String("*")), 2u);
  EXPECT_EQ(Find(*people, "Bob", "d_BIRTHDATE", 0), "19801112");
  EXPECT_EQ(Find(*people, "Deleted Guy", "d_BIRTHDATE", 0), "(null)");

  // Shapelib's tables that end their descriptors with 0x0A.
  struct Table {
    const char* file;
    const char* field;
    size_t records;
  };
  for (const Table& t : {Table{"3dpoints", "Z", 22}, Table{"brklinz", "ID", 122}, Table{"masspntz", "ID", 815},
                         Table{"multipatch", "ID", 1}}) {
    std::unique_ptr<CDbf> dbf = OpenDbf(folder + "/shapelib/" + t.file + ".dbf", t.field);
    ASSERT_EQ(dbf->Spec().fields.size(), 1u) << t.file;
    EXPECT_EQ(dbf->Spec().fields[0].name.CreateUtf8String(), t.field) << t.file;
    EXPECT_EQ(dbf->RecordCount(String("*")), t.records) << t.file;
  }

  // dBASE II and dBASE 7 are other layouts, refused at once.
  EXPECT_EQ(ErrorOf([&] { OpenDbf(folder + "/infused/dbase_02.dbf"); }), KErrorUnknownVersion);
  EXPECT_EQ(ErrorOf([&] { OpenDbf(folder + "/infused/dbase_8c.dbf"); }), KErrorUnknownVersion);
}
