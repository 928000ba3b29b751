// The VDM1 string table (held and on-demand strings) and the palette table.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_string_table.h"
#include "support/veldspire_stream_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The text follows from the index, as 65536 gives "s65536", so a test can work out the expected
// string for an index instead of keeping a list.
std::string Numbered(size_t i) { return "s" + std::to_string(i); }

// A map whose string table holds `count` numbered strings.
const Vdm1File& LargeStringFile() {
  // Built on the first call and shared by the tests that use it. A test that damages the file must
  // change its own copy of the bytes.
  static const Vdm1File file = [] {
    Vdm1Writer writer = SimpleVdm1Writer({"a"});
    // The offsets take five bytes each. The damage test below depends on this width when it works
    // out where an offset lies.
    writer.positionWidth = 5;
    std::vector<std::string> strings;
    // 70000 strings are 4464 more than the 65536 held in memory, so indexes 65536 to 69999 must be
    // read from a stream.
    for (size_t i = 0; i < 70000; i++) strings.push_back(Numbered(i));
    writer.strings = std::move(strings);
    return writer.Write();
  }();
  return file;
}

// A missing string becomes a visible marker, so a failed lookup shows up as a mismatch instead of
// a null dereference.
std::string Utf8(const Text* text) { return text ? text->CreateUtf8String() : "<null>"; }

}  // namespace

TEST(Type1StringTableTest, HeldStringsAreFoundByIndex) {
  Vdm1Writer writer = SimpleVdm1Writer({"a"});
  const std::string longText(1000, 'L');
  writer.strings = std::vector<std::string>{"High Street", "",
                                            "Stra\xc3\x9f"
                                            "e \xe2\x86\x92 \xf0\x9f\x9a\x97",
                                            longText};
  const Vdm1File file = writer.Write();
  CType1MapDataBase db(file.Stream());
  const auto& table = db.StringTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Count(), 4u);
  EXPECT_EQ(table->HeldCount(), 4u);
  InputStream& stream = *db.Stream();
  EXPECT_EQ(Utf8(table->Find(stream, 0)), "High Street");
  EXPECT_EQ(table->Find(stream, 1)->Length(), 0u);
  EXPECT_EQ(Utf8(table->Find(stream, 2)),
            "Stra\xc3\x9f"
            "e \xe2\x86\x92 \xf0\x9f\x9a\x97");
  // The length counts UTF-16 units: six for the first word, one for the arrow, two for the spaces
  // and two for the car make 11.
  EXPECT_EQ(table->Find(stream, 2)->Length(), 11u);  // the car is a surrogate pair
  EXPECT_EQ(Utf8(table->Find(stream, 3)), longText);
  EXPECT_EQ(table->Find(stream, 4), nullptr);
  // The largest index catches a bounds check that adds to the index, since adding one would wrap
  // round to 0.
  EXPECT_EQ(table->Find(stream, ~uint64_t(0)), nullptr);

  Vdm1Writer none = SimpleVdm1Writer({"a"});
  EXPECT_EQ(CType1MapDataBase(none.Write().Stream()).StringTable(), nullptr);
  // An empty list still writes a table, so the database has a table with no strings rather than a
  // null one.
  none.strings = std::vector<std::string>{};
  CType1MapDataBase empty(none.Write().Stream());
  ASSERT_NE(empty.StringTable(), nullptr);
  EXPECT_EQ(empty.StringTable()->Find(*empty.Stream(), 0), nullptr);
}

TEST(Type1StringTableTest, StringsBeyondTheHeldOnesAreReadOnDemand) {
  const Vdm1File& file = LargeStringFile();
  CType1MapDataBase db(file.Stream());
  const auto& table = db.StringTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Count(), 70000u);
  EXPECT_EQ(table->HeldCount(), 65536u);

  // The caller's stream counts its reads and seeks.
  ChunkedInputStream stream(file.bytes, 64);
  // The database did not open this stream, so the width of the file's offsets has to be set here
  // by hand.
  stream.SetFilePosBytes(5);
  stream.Seek(1234);
  // Reading one byte leaves the position at 1235. Find must bring the stream back to there after
  // its own seeks.
  stream.ReadUint8();
  const int64_t position = stream.Position();
  const int seeks = stream.m_seeks;
  const int reads = stream.m_reads;
  // These are the first and the last held strings. Finding them must leave both counters
  // unchanged.
  for (uint64_t i : {uint64_t(0), uint64_t(65535)}) EXPECT_EQ(Utf8(table->Find(stream, i)), Numbered(i));
  EXPECT_EQ(stream.m_seeks, seeks);
  EXPECT_EQ(stream.m_reads, reads);

  const Text* first = table->Find(stream, 65536);
  EXPECT_EQ(Utf8(first), Numbered(65536));
  EXPECT_EQ(stream.Position(), position);
  // Comparing the byte itself shows that the stream really reads from the restored position and
  // does not merely report it. The read moves on by one, hence the seek that follows.
  EXPECT_EQ(stream.ReadUint8(), file.bytes[size_t(position)]);
  stream.Seek(position);

  // Asking again does not touch the stream.
  const int seeksAfter = stream.m_seeks;
  const int readsAfter = stream.m_reads;
  // The addresses are compared, not the texts: the same Text object has to come back. After the
  // next on-demand string is read, this pointer must not be used.
  EXPECT_EQ(table->Find(stream, 65536), first);
  EXPECT_EQ(stream.m_seeks, seeksAfter);
  EXPECT_EQ(stream.m_reads, readsAfter);

  // Another on-demand string replaces it; going back reads the file again.
  EXPECT_EQ(Utf8(table->Find(stream, 65537)), Numbered(65537));
  const int seeksBefore = stream.m_seeks;
  EXPECT_EQ(Utf8(table->Find(stream, 65536)), Numbered(65536));
  EXPECT_GT(stream.m_seeks, seeksBefore);
  EXPECT_EQ(Utf8(table->Find(stream, 69999)), Numbered(69999));
  EXPECT_EQ(table->Find(stream, 70000), nullptr);
  EXPECT_EQ(stream.Position(), position);
}

TEST(Type1StringTableTest, DatabaseCopiesReadOnDemandOnTheirOwnThreads) {
  const Vdm1File& file = LargeStringFile();
  CType1MapDataBase db(file.Stream());
  std::vector<std::unique_ptr<CMapDataBase>> copies;
  for (int i = 0; i < 4; i++) copies.push_back(db.ThreadSafeCopy(false));
  std::vector<std::thread> threads;
  std::vector<int> failures(copies.size(), 0);
  for (size_t t = 0; t < copies.size(); t++) {
    threads.emplace_back([&, t] {
      auto& copy = static_cast<CType1MapDataBase&>(*copies[t]);
      // The starts differ by one and the step is 97, so no two copies read the same string. Copy 0
      // reads 65536, 65633 and so on up to 69998, 47 strings in all.
      for (uint64_t i = 65536 + t; i < 70000; i += 97) {
        const Text* text = copy.StringTable()->Find(*copy.Stream(), i);
        // Each thread writes only its own element, so no lock is needed. The counts are checked
        // after the join.
        if (!text || text->CreateUtf8String() != Numbered(i)) failures[t]++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < copies.size(); t++) EXPECT_EQ(failures[t], 0) << "copy " << t;
}

TEST(Type1StringTableTest, DamagedOffsetsAndLengthsAreCorrupt) {
  const Vdm1File& file = LargeStringFile();
  const size_t table = size_t(file.TablePosition(KStringTable));
  // This takes the string table to run to the end of the file, so the cases can be measured from
  // the file's size.
  const uint64_t tableLength = file.bytes.size() - table;
  struct Case {
    const char* name;
    uint64_t offset;  // written as string 65536's offset
  };
  const Case cases[] = {
      {"offset beyond the table", tableLength + 10},
      {"offset at the table's end", tableLength},
      {"length running past the table", tableLength - 1},
  };
  // The offsets follow a four-byte count, five bytes for each string before this one.
  const size_t offsetOf65536 = table + 4 + 65536 * 5;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = file.bytes;
    // The offset is written with its highest byte first: the shifts are 32, 24, 16, 8 and 0.
    for (int i = 0; i < 5; i++) bytes[offsetOf65536 + i] = static_cast<uint8_t>(c.offset >> (32 - 8 * i));
    // Opening succeeds, because string 65536 is not among the held ones. Its bad offset is noticed
    // only when Find reads it.
    CType1MapDataBase db(std::make_unique<ChunkedInputStream>(bytes, 4096));
    InputStream& stream = *db.Stream();
    stream.Seek(77);
    // Stays 0 if Find throws nothing, which then fails the comparison with the expected code.
    uint32_t code = 0;
    try {
      db.StringTable()->Find(stream, 65536);
    } catch (const Result& error) {
      code = error.Code();
    }
    EXPECT_EQ(code, KErrorCorrupt) << c.name;
    EXPECT_EQ(stream.Position(), 77) << c.name;
    // The failure left nothing behind: the next string still reads.
    EXPECT_EQ(Utf8(db.StringTable()->Find(stream, 65537)), Numbered(65537)) << c.name;
  }

  // A held string whose length runs past the table fails the opening.
  Vdm1Writer writer = SimpleVdm1Writer({"a"});
  writer.strings = std::vector<std::string>{"abc"};
  Vdm1File small = writer.Write();
  small.bytes[size_t(small.TablePosition(KStringTable)) + 8] = 200;
  try {
    // Held strings are read while the database opens, so here the constructor must throw, not
    // Find.
    CType1MapDataBase db(small.Stream());
    FAIL() << "opened";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorCorrupt);
  }
}

TEST(Type1PalettesTest, PalettesResolveInTableOrder) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::vector<uint32_t>>> palettes;
  };
  // The empty palette in the middle must keep its place, so that 0x01020304 comes out as palette
  // 2. Its four different bytes would reveal a swapped byte order.
  const Case cases[] = {
      {"absent", std::nullopt},
      {"no palettes", std::vector<std::vector<uint32_t>>{}},
      {"three palettes", std::vector<std::vector<uint32_t>>{{0xFF0000FF, 0x80FFFFFF}, {}, {0x01020304}}},
  };
  for (const Case& c : cases) {
    Vdm1Writer writer = SimpleVdm1Writer({"a"});
    writer.palettes = c.palettes;
    CType1MapDataBase db(writer.Write().Stream());
    if (!c.palettes) {
      EXPECT_EQ(db.Palettes(), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(db.Palettes(), nullptr) << c.name;
    ASSERT_EQ(db.Palettes()->size(), c.palettes->size()) << c.name;
    for (size_t i = 0; i < c.palettes->size(); i++) {
      const Palette& palette = *(*db.Palettes())[i];
      ASSERT_EQ(palette.size(), (*c.palettes)[i].size()) << c.name << " palette " << i;
      for (size_t k = 0; k < palette.size(); k++)
        EXPECT_EQ(palette[k].Value(), (*c.palettes)[i][k]) << c.name << " palette " << i;
    }
  }

  // A negative count means no palettes.
  Vdm1Writer writer = SimpleVdm1Writer({"a"});
  writer.palettes = std::vector<std::vector<uint32_t>>{};
  Vdm1File file = writer.Write();
  const size_t at = size_t(file.TablePosition(KPaletteTable));
  // The count is the table's first four bytes; all bits set make it -1 as a signed number. The
  // table is still present, so the list is empty rather than null.
  for (int i = 0; i < 4; i++) file.bytes[at + i] = 0xFF;
  CType1MapDataBase db(file.Stream());
  ASSERT_NE(db.Palettes(), nullptr);
  EXPECT_TRUE(db.Palettes()->empty());
}
