/*
 * Checks the byte-level encodings that output streams write and input streams read, along with
 * their end-of-data, line, seek and copy behaviour. A table pairs exact bytes with a writer and a
 * reader; one test runs the writers, and another runs the readers over contiguous memory and over
 * streams cut into short runs. The later tests feed malformed or truncated bytes and compare error
 * codes, then check positions after seeks and skips. Two kinds of input stream are compared
 * because they behave differently at the end of the data.
 */
#include "base/veldspire_stream.h"

#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ChunkedInputStream;
using VeldspireTest::ErrorOf;

namespace {

using Bytes = std::vector<uint8_t>;

// One encoding: its writer (null for read-only forms), its bytes, and a
// reader that checks the value it reads.
struct EncodingCase {
  const char* name;
  // The exact bytes expected from the writer; the reader must consume them all, since the reading
  // test compares positions and the chunked streams must then be at their end.
  Bytes bytes;
  std::function<void(OutputStream&)> write;
  std::function<void(InputStream&)> read;
};

// Needs ten varint bytes: nine carry 63 bits and the tenth carries the last one.
const uint64_t KMax64 = std::numeric_limits<uint64_t>::max();

// Fixed-size numbers put the most significant byte first unless the case says LE. Varints put the
// lowest seven bits first and set the high bit on each byte that has a successor: 300 is 2 * 128 +
// 44, so it becomes 0x2C | 0x80 = 0xAC, then 0x02.
std::vector<EncodingCase> EncodingCases() {
  return {
      {"uint8",
       {0xAB},
       [](OutputStream& s) { s.WriteUint8(0xAB); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint8(), 0xAB); }},
      {"uint16",
       {0x12, 0x34},
       [](OutputStream& s) { s.WriteUint16(0x1234); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint16(), 0x1234); }},
      {"uint16 LE",
       {0x34, 0x12},
       [](OutputStream& s) { s.WriteUint16LE(0x1234); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint16LE(), 0x1234); }},
      {"uint32",
       {0x12, 0x34, 0x56, 0x78},
       [](OutputStream& s) { s.WriteUint32(0x12345678); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint32(), 0x12345678u); }},
      {"uint32 LE",
       {0x78, 0x56, 0x34, 0x12},
       [](OutputStream& s) { s.WriteUint32LE(0x12345678); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint32LE(), 0x12345678u); }},
      {"uint40", {1, 2, 3, 4, 5}, nullptr, [](InputStream& s) { EXPECT_EQ(s.ReadUint40(), 0x0102030405u); }},
      {"uint48", {1, 2, 3, 4, 5, 6}, nullptr, [](InputStream& s) { EXPECT_EQ(s.ReadUint48(), 0x010203040506u); }},
      {"uint56",
       {1, 2, 3, 4, 5, 6, 0xF7},
       nullptr,
       [](InputStream& s) { EXPECT_EQ(s.ReadUint56(), 0x010203040506F7u); }},
      {"uint of size 1",
       {0x78},
       [](OutputStream& s) { s.WriteUint(0x12345678u, 1); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUintOfSize(1), 0x78u); }},
      {"uint of size 2",
       {0x56, 0x78},
       [](OutputStream& s) { s.WriteUint(0x12345678u, 2); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUintOfSize(2), 0x5678u); }},
      {"uint of size 4 LE",
       {0x78, 0x56, 0x34, 0x12},
       [](OutputStream& s) { s.WriteUintLE(0x12345678u, 4); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUintOfSizeLE(4), 0x12345678u); }},
      {"uint of size 3 writes nothing", {}, [](OutputStream& s) { s.WriteUint(0x12345678u, 3); }, [](InputStream&) {}},
      {"varint 0",
       {0x00},
       [](OutputStream& s) { s.WriteUint(uint64_t(0)); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint(), 0u); }},
      {"varint 300",
       {0xAC, 0x02},
       [](OutputStream& s) { s.WriteUint(uint64_t(300)); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint(), 300u); }},
      {"varint 2^63",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       [](OutputStream& s) { s.WriteUint(uint64_t(1) << 63); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint(), uint64_t(1) << 63); }},
      {"varint max",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       [](OutputStream& s) { s.WriteUint(KMax64); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUint(), KMax64); }},
      {"varint max32",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
       [](OutputStream& s) { s.WriteUint(uint64_t(0xFFFFFFFF)); },
       [](InputStream& s) { EXPECT_EQ(s.ReadUintMax32(), 0xFFFFFFFFu); }},
      {"varint max32 drops extra bits",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       nullptr,
       [](InputStream& s) { EXPECT_EQ(s.ReadUintMax32(), 0xFFFFFFFFu); }},
      {"zig-zag -1, 1, -2",
       {0x01, 0x02, 0x03},
       [](OutputStream& s) {
         // Zig-zag turns n >= 0 into 2n and n < 0 into -2n - 1, so -1, 1 and -2 become 1, 2 and 3.
         // Small negative numbers therefore stay one byte long.
         s.WriteInt(-1);
         s.WriteInt(1);
         s.WriteInt(-2);
       },
       [](InputStream& s) {
         EXPECT_EQ(s.ReadInt(), -1);
         EXPECT_EQ(s.ReadInt(), 1);
         EXPECT_EQ(s.ReadInt(), -2);
       }},
      {"zig-zag min64",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       [](OutputStream& s) { s.WriteInt(std::numeric_limits<int64_t>::min()); },
       [](InputStream& s) { EXPECT_EQ(s.ReadInt(), std::numeric_limits<int64_t>::min()); }},
      {"zig-zag max64",
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       [](OutputStream& s) { s.WriteInt(std::numeric_limits<int64_t>::max()); },
       [](InputStream& s) { EXPECT_EQ(s.ReadInt(), std::numeric_limits<int64_t>::max()); }},
      {"zig-zag min32",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
       [](OutputStream& s) { s.WriteInt(-2147483648LL); },
       [](InputStream& s) { EXPECT_EQ(s.ReadIntMax32(), std::numeric_limits<int32_t>::min()); }},
      {"float",
       {0x3F, 0xC0, 0x00, 0x00},
       [](OutputStream& s) { s.WriteFloat(1.5f); },
       [](InputStream& s) { EXPECT_EQ(s.ReadFloat(), 1.5f); }},
      {"float LE",
       {0x00, 0x00, 0xC0, 0x3F},
       [](OutputStream& s) { s.WriteFloatLE(1.5f); },
       [](InputStream& s) { EXPECT_EQ(s.ReadFloatLE(), 1.5f); }},
      {"double",
       {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
       [](OutputStream& s) { s.WriteDouble(-std::numbers::pi); },
       [](InputStream& s) { EXPECT_EQ(s.ReadDouble(), -std::numbers::pi); }},
      {"double LE",
       {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0xC0},
       [](OutputStream& s) { s.WriteDoubleLE(-std::numbers::pi); },
       [](InputStream& s) { EXPECT_EQ(s.ReadDoubleLE(), -std::numbers::pi); }},
      {"file position of 4 bytes",
       {0x81, 2, 3, 4},
       nullptr,
       [](InputStream& s) { EXPECT_EQ(s.ReadFilePos(), 0x81020304u); }},
      {"file position of 5 bytes",
       {0x81, 2, 3, 4, 5},
       nullptr,
       [](InputStream& s) {
         // The width of a file position is state of the stream. A fresh stream reads four bytes,
         // as in the case above, so the width has to be set before the read.
         s.SetFilePosBytes(5);
         EXPECT_EQ(s.ReadFilePos(), 0x8102030405u);
       }},
      {"file position with degree square, 6 and 7 bytes",
       {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7},
       nullptr,
       [](InputStream& s) {
         // The degree square adds two bytes to the position width, giving 4 + 2 = 6 here and 5 + 2
         // = 7 after the width changes. Position and square come back as one number, with the
         // square in the low 16 bits.
         EXPECT_EQ(s.ReadFilePosWithDegreeSquare(), 0x010203040506u);
         s.SetFilePosBytes(5);
         EXPECT_EQ(s.ReadFilePosWithDegreeSquare(), 0x01020304050607u);
       }},
      {"length-prefixed bytes",
       {3, 'a', 'b', 'c', 0},
       [](OutputStream& s) {
         // A short string is one length byte followed by its bytes, without a terminator; the
         // empty string is just the length 0.
         s.WriteVdm1String("abc");
         s.WriteVdm1String("");
       },
       [](InputStream& s) {
         EXPECT_EQ(s.ReadUtf8StringToStdString(), "abc");
         EXPECT_EQ(s.ReadUtf8StringToStdString(), "");
       }},
      {"varint-length bytes",
       {2, 'x', 0xC3, 0},
       [](OutputStream& s) {
         // The lone 0xC3 is not complete UTF-8. The byte-string form must pass it through
         // unchanged rather than validate or convert it.
         s.WriteUtf8StringWithLength(std::string("x\xC3"));
         s.WriteUtf8StringWithLength(std::string());
       },
       [](InputStream& s) {
         EXPECT_EQ(s.ReadUtf8StringWithLengthToStdString(), "x\xC3");
         EXPECT_EQ(s.ReadUtf8StringWithLengthToStdString(), "");
       }},
      {"length-prefixed strings",
       {3, 'a', 'b', 'c', 2, 0xC3, 0xA9, 0},
       [](OutputStream& s) {
         s.WriteVdm1String(String("abc"));
         s.WriteVdm1String(String(u"\u00E9"));
         s.WriteVdm1String(String());
       },
       [](InputStream& s) {
         size_t count = 0;
         EXPECT_EQ(s.ReadString(&count).CreateUtf8String(), "abc");
         // The count covers the length byte as well as the text, so "abc" gives 1 + 3 = 4 and the
         // next string 1 + 2 = 3.
         EXPECT_EQ(count, 4u);
         EXPECT_EQ(s.ReadString(&count).CreateUtf8String(), "\xC3\xA9");
         EXPECT_EQ(count, 3u);
         EXPECT_TRUE(s.ReadString().IsEmpty());
       }},
      {"varint-length strings",
       {3, 'x', 0xC3, 0xA9, 0},
       [](OutputStream& s) {
         s.WriteUtf8StringWithLength(String(u"x\u00E9"));
         s.WriteUtf8StringWithLength(String());
       },
       [](InputStream& s) {
         EXPECT_EQ(s.ReadUtf8StringWithLength().CreateUtf8String(), "x\xC3\xA9");
         EXPECT_TRUE(s.ReadUtf8StringWithLength().IsEmpty());
       }},
      {"NUL-terminated strings",
       {'h', 'i', 0, 0},
       [](OutputStream& s) {
         // The terminator is written even for an empty string, hence the two zeros in a row.
         s.WriteNullTerminatedString(String("hi"));
         s.WriteNullTerminatedString(String());
       },
       [](InputStream& s) {
         EXPECT_EQ(s.ReadNullTerminatedString().CreateUtf8String(), "hi");
         EXPECT_TRUE(s.ReadNullTerminatedString().IsEmpty());
       }},
      {"bare UTF-8",
       {'o', 0xC3, 0xA9},
       [](OutputStream& s) { s.WriteString(String(u"o\u00E9")); },
       [](InputStream& s) {
         // This form stores neither length nor terminator, so the reader has to know the size.
         // ReadBytes must gather all three bytes even when each run holds only one.
         uint8_t b[3];
         size_t got = 0;
         s.ReadBytes(b, 3, got);
         EXPECT_EQ(got, 3u);
       }},
  };
}

// Streams that hand out bytes in every run length from 1 to 11, each after
// 0 to 10 filler bytes, so that a value straddles run boundaries at every
// place.
void ForEachSplit(const Bytes& bytes, const std::function<void(InputStream&, const std::string&)>& f) {
  // The filler stays shorter than the run, so the value starts at each possible offset of the
  // first run, 66 splits in all. With runs of 4 and 3 filler bytes, the first run ends after one
  // byte of the value. A run of 11 without filler holds even a ten-byte varint whole.
  for (size_t run = 1; run <= 11; run++) {
    for (size_t filler = 0; filler < run; filler++) {
      Bytes data(filler, 0xEE);
      data.insert(data.end(), bytes.begin(), bytes.end());
      ChunkedInputStream stream(data, run);
      // Reading the filler byte by byte leaves the stream inside its first run, with the value's
      // first byte next.
      for (size_t i = 0; i < filler; i++) stream.ReadUint8();
      f(stream, "run " + std::to_string(run) + ", filler " + std::to_string(filler));
    }
  }
}

TEST(StreamEncodingTest, WritersProduceTheDocumentedBytes) {
  for (const auto& c : EncodingCases()) {
    // Read-only forms have no writer to check.
    if (!c.write) continue;
    MemoryOutputStream out;
    c.write(out);
    EXPECT_EQ(out.Bytes(), c.bytes) << c.name;
  }
}

// Each case is decoded from a single block of memory first and then through the splits. Comparing
// positions as well as values catches a reader that returns the right number but takes too few or
// too many bytes, which would spoil whatever is read next.
TEST(StreamEncodingTest, ReadersDecodeInOneRunAndAcrossRunBoundaries) {
  for (const auto& c : EncodingCases()) {
    SCOPED_TRACE(c.name);
    MemoryInputStream memory(c.bytes.data(), c.bytes.size());
    c.read(memory);
    EXPECT_EQ(memory.Position(), int64_t(c.bytes.size()));
    ForEachSplit(c.bytes, [&](InputStream& stream, const std::string& where) {
      SCOPED_TRACE(where);
      // The filler has already been consumed, so the start is not 0 and only the difference can be
      // compared with the encoding's size.
      int64_t start = stream.Position();
      c.read(stream);
      EXPECT_EQ(stream.Position() - start, int64_t(c.bytes.size()));
      EXPECT_TRUE(stream.AtEnd());
    });
  }
}

TEST(StreamEncodingTest, MalformedInputGivesItsCode) {
  struct ErrorCase {
    const char* name;
    Bytes bytes;
    // The value is ignored; the call has to fail with the code below.
    std::function<void(InputStream&)> read;
    uint32_t code;
  };
  // Corrupt means that the bytes are present but break the format. A 64-bit varint must end by its
  // tenth byte and a 32-bit one by its fifth. The bytes 80 80 80 80 10 hold 0x10 << 28 = 2^32,
  // which zig-zag decodes to 2^31, one more than a signed 32-bit value can hold. A long string
  // length of 254 is refused because it fits the one-byte form. Unsupported sizes and a lack of
  // bytes have codes of their own.
  const ErrorCase cases[] = {
      {"varint of ten continued bytes", Bytes(10, 0x80), [](InputStream& s) { s.ReadUint(); }, KErrorCorrupt},
      {"varint of eleven bytes", Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x01},
       [](InputStream& s) { s.ReadUint(); }, KErrorCorrupt},
      {"zig-zag varint of ten continued bytes", Bytes(12, 0xFF), [](InputStream& s) { s.ReadInt(); }, KErrorCorrupt},
      {"32-bit varint of six bytes", Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       [](InputStream& s) { s.ReadUintMax32(); }, KErrorCorrupt},
      {"zig-zag 2^31 into 32 bits", Bytes{0x80, 0x80, 0x80, 0x80, 0x10}, [](InputStream& s) { s.ReadIntMax32(); },
       KErrorCorrupt},
      {"long string length below 255", Bytes{0xFF, 0x00, 0x00, 0x00, 0xFE},
       [](InputStream& s) { s.ReadUtf8StringToStdString(); }, KErrorCorrupt},
      {"skipped long string length below 255", Bytes{0xFF, 0x00, 0x00, 0x00, 0xFE},
       [](InputStream& s) { s.SkipUtf8String(); }, KErrorCorrupt},
      {"uint of size 3", Bytes{1, 2, 3}, [](InputStream& s) { s.ReadUintOfSize(3); }, KErrorUnimplemented},
      {"LE uint of size 8", Bytes(8, 1), [](InputStream& s) { s.ReadUintOfSizeLE(8); }, KErrorUnimplemented},
      {"file position size 6", Bytes{}, [](InputStream& s) { s.SetFilePosBytes(6); }, KErrorInvalidArgument},
      {"uint32 of three bytes", Bytes{1, 2, 3}, [](InputStream& s) { s.ReadUint32(); }, KErrorEndOfData},
      {"double of seven bytes", Bytes(7, 1), [](InputStream& s) { s.ReadDouble(); }, KErrorEndOfData},
      {"unfinished varint", Bytes{0x80, 0x80}, [](InputStream& s) { s.ReadUint(); }, KErrorEndOfData},
      {"unfinished 32-bit varint", Bytes{0x80}, [](InputStream& s) { s.ReadUintMax32(); }, KErrorEndOfData},
      {"uint16 at the end", Bytes{}, [](InputStream& s) { s.ReadUint16(); }, KErrorEndOfData},
  };
  for (const auto& c : cases) {
    MemoryInputStream memory(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(ErrorOf([&] { c.read(memory); }), c.code) << c.name << " (memory)";
    // Runs of 3 make the longer inputs cross a boundary, and the failure must carry the same code
    // as from memory.
    ChunkedInputStream chunked(c.bytes, 3);
    EXPECT_EQ(ErrorOf([&] { c.read(chunked); }), c.code) << c.name << " (runs of 3)";
  }
}

// 255 is the shortest length that needs the long form: 0xFF as a marker, then the length in four
// bytes, highest first. One-byte lengths therefore end at 254.
TEST(StreamEncodingTest, LongLengthPrefixedStringOf255Bytes) {
  Bytes bytes{0xFF, 0x00, 0x00, 0x00, 0xFF};
  std::string text(255, 'q');
  bytes.insert(bytes.end(), text.begin(), text.end());
  MemoryOutputStream out;
  out.WriteVdm1String(text.c_str());
  EXPECT_EQ(out.Bytes(), bytes);
  ForEachSplit(bytes, [&](InputStream& stream, const std::string& where) {
    EXPECT_EQ(stream.ReadUtf8StringToStdString(), text) << where;
  });
  MemoryInputStream memory(bytes.data(), bytes.size());
  size_t count = 0;
  memory.SkipUtf8String(&count);
  // Skipping has to count the prefix too: 1 marker byte + 4 length bytes + 255 text bytes = 260.
  EXPECT_EQ(count, 260u);
  EXPECT_TRUE(memory.AtEnd());
}

TEST(StreamEncodingTest, LongStringsUseTheFourByteLength) {
  std::string text(300, 'w');
  text += "\xE2\x82\xAC";  // a multi-byte character at the end
  // The text has 300 + 3 = 303 bytes, because the euro sign takes three in UTF-8, and 303 is
  // 0x012F.
  Bytes bytes{0xFF, 0x00, 0x00, 0x01, 0x2F};
  bytes.insert(bytes.end(), text.begin(), text.end());
  MemoryOutputStream out;
  out.WriteVdm1String(String(text));
  EXPECT_EQ(out.Bytes(), bytes);
  ForEachSplit(bytes, [&](InputStream& stream, const std::string& where) {
    size_t count = 0;
    EXPECT_EQ(stream.ReadString(&count).CreateUtf8String(), text) << where;
    // Five prefix bytes and 303 text bytes. The multi-byte character comes last, so a run boundary
    // can fall inside it without changing the decoded text.
    EXPECT_EQ(count, 308u) << where;
  });
}

TEST(StreamEncodingTest, XmlText) {
  struct XmlCase {
    const char16_t* text;
    const char* expected;
  };
  const XmlCase cases[] = {
      {u"a<b&\"'", "a&lt;b&amp;&quot;&apos;"},
      {u">x>", "&gt;x&gt;"},
      {u"plain \u00E9", "plain \xC3\xA9"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    MemoryOutputStream out;
    out.WriteXmlText(String(c.text));
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), c.expected) << c.expected;
  }
}

TEST(StreamEncodingTest, TruncatedStrings) {
  // The String form of a varint-length string needs all its bytes; the byte
  // string form returns what arrived.
  Bytes bytes{5, 'a', 'b'};
  ChunkedInputStream chunked(bytes, 2);
  EXPECT_EQ(ErrorOf([&] { chunked.ReadUtf8StringWithLength(); }), KErrorEndOfData);
  ChunkedInputStream chunkedBytes(bytes, 2);
  // Five bytes are promised and two arrive. No error is raised, so a caller that needs the whole
  // string must compare the length itself.
  EXPECT_EQ(chunkedBytes.ReadUtf8StringWithLengthToStdString(), "ab");
  MemoryInputStream memory(bytes.data(), bytes.size());
  EXPECT_EQ(ErrorOf([&] { memory.ReadUtf8StringWithLength(); }), KErrorEndOfData);
  // The data ends before a NUL does, and that is an error rather than the end of the string.
  ChunkedInputStream unterminated(Bytes{'a', 'b', 'c'}, 2);
  EXPECT_EQ(ErrorOf([&] { unterminated.ReadNullTerminatedString(); }), KErrorEndOfData);
}

TEST(StreamEndTest, ReadingPastTheEnd) {
  // A memory stream fails; a stream that hands out an empty run at its end
  // (as file streams do) gives 0 for a byte, what arrived for byte strings
  // and a failure for numbers.
  Bytes three{1, 2, 3};
  MemoryInputStream memory(three.data(), three.size());
  memory.Skip(3);
  EXPECT_EQ(ErrorOf([&] { memory.ReadUint8(); }), KErrorEndOfData);

  ChunkedInputStream chunked(three, 2);
  chunked.Skip(3);
  // This 0 looks the same as a stored zero byte, so callers that care must ask AtEnd before
  // reading.
  EXPECT_EQ(chunked.ReadUint8(), 0);
  // Numbers must fail instead: a zero byte is a complete varint, so a missing byte would pass for
  // the value 0.
  EXPECT_EQ(ErrorOf([&] { chunked.ReadUint(); }), KErrorEndOfData);

  Bytes truncated{5, 'a', 'b'};
  ChunkedInputStream strings(truncated, 2);
  EXPECT_EQ(strings.ReadUtf8StringToStdString(), "ab");
  // The same truncated bytes fail from memory, where the chunked stream returned the part it had.
  MemoryInputStream memoryStrings(truncated.data(), truncated.size());
  EXPECT_EQ(ErrorOf([&] { memoryStrings.ReadUtf8StringToStdString(); }), KErrorEndOfData);
}

TEST(StreamEndTest, BytesAndRunsStopAtTheEnd) {
  Bytes data = VeldspireTest::PatternBytes(10, 1);
  // Both kinds of stream must stop the same way when bytes are requested in bulk, unlike the
  // single-byte reads above.
  for (int kind = 0; kind < 2; kind++) {
    SCOPED_TRACE(kind ? "runs of 4" : "memory");
    std::unique_ptr<InputStream> stream;
    if (kind)
      stream = std::make_unique<ChunkedInputStream>(data, 4);
    else
      stream = std::make_unique<MemoryInputStream>(data.data(), data.size());
    uint8_t buffer[16];
    size_t got = 0;
    // With runs of 4 this leaves one byte in the first run, so the next read has to start there
    // and continue through the following runs.
    stream->ReadBytes(buffer, 3, got);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(0, std::memcmp(buffer, data.data(), 3));
    // Asks for more than is left: 10 - 3 = 7 bytes arrive, and the count is the only sign of the
    // shortfall.
    stream->ReadBytes(buffer, 16, got);
    ASSERT_EQ(got, 7u);
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + 3, 7));
    EXPECT_TRUE(stream->AtEnd());
    const uint8_t* run = nullptr;
    // Starts at a nonzero value so that the 0 checked below must have been set by Read.
    size_t length = 99;
    stream->Read(run, length);
    EXPECT_EQ(length, 0u);
  }
}

TEST(StreamLineTest, LineEnds) {
  struct LineCase {
    const char* name;
    std::string text;
    // The most bytes one ReadLine call may deliver; a longer line continues in the next call. With
    // 3, "abcdefg" comes out as "abc", "def" and "g", and no empty line follows when the line end
    // is reached.
    size_t max;
    std::vector<std::string> lines;
  };
  const LineCase cases[] = {
      {"CR LF is one line end", "a\r\nb", 10, {"a", "b"}},
      {"LF CR is two line ends", "a\n\rb", 10, {"a", "", "b"}},
      {"CR alone", "ab\rc\r", 10, {"ab", "c"}},
      {"long line split at max", "abcdefg\nh", 3, {"abc", "def", "g", "h"}},
  };
  for (const auto& c : cases) {
    Bytes bytes(c.text.begin(), c.text.end());
    // With runs of 2, "a\r\nb" is cut between CR and LF. The reader must remember or look past the
    // boundary, or the LF would count as a second, empty line.
    for (size_t run : {size_t(1), size_t(2), size_t(3), bytes.size()}) {
      ChunkedInputStream stream(bytes, run);
      std::vector<std::string> lines;
      uint8_t buffer[16];
      size_t got = 0;
      // A line end at the very end of the data leaves the stream at its end, so "ab\rc\r" gives
      // two lines and no empty third one.
      while (!stream.AtEnd()) {
        stream.ReadLine(buffer, c.max, got);
        lines.emplace_back(reinterpret_cast<char*>(buffer), got);
      }
      EXPECT_EQ(lines, c.lines) << c.name << ", runs of " << run;
    }
    MemoryInputStream memory(bytes.data(), bytes.size());
    std::vector<std::string> lines;
    uint8_t buffer[16];
    size_t got = 0;
    // The same table over one block of memory must give the same lines as the chunked runs.
    while (!memory.AtEnd()) {
      memory.ReadLine(buffer, c.max, got);
      lines.emplace_back(reinterpret_cast<char*>(buffer), got);
    }
    EXPECT_EQ(lines, c.lines) << c.name << ", memory";
  }
}

TEST(StreamSeekTest, SeekInsideTheRunMovesOnlyTheReadPointer) {
  Bytes data = VeldspireTest::PatternBytes(20, 2);
  ChunkedInputStream stream(data, 8);
  stream.ReadUint8();  // fetches the run [0, 8)
  // The fixture's counters show what a move costs: m_reads goes up with a fetched run and m_seeks
  // with a seek that the buffered run could not serve.
  ASSERT_EQ(stream.m_reads, 1);
  stream.Seek(8);  // the run's end: still inside, nothing left in it
  EXPECT_EQ(stream.m_seeks, 0);
  EXPECT_EQ(stream.Position(), 8);
  EXPECT_EQ(stream.ReadUint8(), data[8]);  // fetches the next run
  EXPECT_EQ(stream.m_reads, 2);
  // The current run is [8, 16) and the position is 9, so moving to 10 needs neither a seek nor a
  // fetch.
  stream.Seek(10);
  EXPECT_EQ(stream.ReadUint8(), data[10]);
  EXPECT_EQ(stream.m_seeks, 0);
  stream.Seek(2);  // before the run: the stream seeks
  EXPECT_EQ(stream.m_seeks, 1);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.ReadUint8(), data[2]);
}

TEST(StreamSeekTest, SkipForwardInRunBackwardAndBeyond) {
  Bytes data = VeldspireTest::PatternBytes(40, 3);
  ChunkedInputStream stream(data, 8);
  stream.ReadUint8();
  // From position 1 to 5, still inside the run [0, 8), so no seek is counted.
  stream.Skip(4);
  EXPECT_EQ(stream.m_seeks, 0);
  EXPECT_EQ(stream.ReadUint8(), data[5]);
  // Going back from 6 to 3 counts as a seek, although byte 3 was part of the run fetched first.
  stream.Skip(-3);
  EXPECT_EQ(stream.m_seeks, 1);
  EXPECT_EQ(stream.ReadUint8(), data[3]);
  // From 4 to 24 is more than a run of 8 can cover, so the stream has to seek again.
  stream.Skip(20);
  EXPECT_EQ(stream.m_seeks, 2);
  EXPECT_EQ(stream.ReadUint8(), data[24]);
  EXPECT_EQ(ErrorOf([&] { stream.Skip(100); }), KErrorEndOfData);
  // The refused skip must leave the stream usable; 39 is the last valid byte of the 40.
  stream.Seek(39);
  EXPECT_EQ(stream.ReadUint8(), data[39]);
}

TEST(StreamSeekTest, RefusedSeekOrSkipLeavesTheStreamWhereItStood) {
  // A refused seek must not skip the unread bytes of the dropped run.
  struct Case {
    const char* name;
    std::function<void(InputStream&)> move;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"seek before the start", [](InputStream& s) { s.Seek(-1); }, KErrorInvalidArgument},
      {"seek past the end", [](InputStream& s) { s.Seek(100); }, KErrorEndOfData},
      {"skip back past the start", [](InputStream& s) { s.Skip(-10); }, KErrorInvalidArgument},
      {"skip past the end", [](InputStream& s) { s.Skip(50); }, KErrorEndOfData},
  };
  Bytes data = VeldspireTest::PatternBytes(20, 6);
  for (const Case& c : cases) {
    // With runs of 8 the target lies outside the buffered run; with a single run of 20 the whole
    // stream is buffered, and the limits must hold there too.
    for (size_t runLength : {size_t(8), data.size()}) {
      ChunkedInputStream stream(data, runLength);
      // Puts the position at 2 with unread bytes left in the run, the state that a refused move
      // has to preserve.
      stream.ReadUint16();
      EXPECT_EQ(ErrorOf([&] { c.move(stream); }), c.code) << c.name << ", runs of " << runLength;
      // Both checks are needed: the position could be reported correctly while the next byte came
      // from somewhere else.
      EXPECT_EQ(stream.Position(), 2) << c.name << ", runs of " << runLength;
      EXPECT_EQ(stream.ReadUint8(), data[2]) << c.name << ", runs of " << runLength;
    }
  }
}

TEST(MemoryInputStreamTest, SeekLimitsAndCopy) {
  Bytes data = VeldspireTest::PatternBytes(16, 4);
  MemoryInputStream stream(data.data(), data.size());
  // The length itself is a valid target and means the end of the stream; the first refused offset
  // is one further.
  stream.StreamSeek(16);
  EXPECT_TRUE(stream.StreamEnd());
  EXPECT_EQ(ErrorOf([&] { stream.StreamSeek(17); }), KErrorEndOfData);
  EXPECT_EQ(ErrorOf([&] { stream.StreamSeek(-1); }), KErrorInvalidArgument);

  stream.Seek(5);
  stream.SetFilePosBytes(5);
  EXPECT_EQ(stream.ReadUint8(), data[5]);
  // A copy takes over the position and the file position width, then moves on its own: both
  // streams read byte 6, so neither read advanced the other.
  auto copy = stream.Copy();
  EXPECT_EQ(copy->Position(), 6);
  EXPECT_EQ(copy->FilePosBytes(), 5);
  EXPECT_EQ(copy->ReadUint8(), data[6]);
  EXPECT_EQ(stream.ReadUint8(), data[6]);
  EXPECT_EQ(copy->StreamLength(), 16);
}

}  // namespace
