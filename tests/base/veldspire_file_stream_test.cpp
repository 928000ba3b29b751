/*
 * Tests file access from the specification string up to the streams: parsing a name or
 * ":descriptor" with optional start and length, reading through a buffer or a memory mapping,
 * writing, replacing a file through a new one, and querying size and existence. Most reading tests
 * store a known pattern, open all or part of it, and compare ReadAll or single reads with the same
 * slice of the source. Offsets in a stream count from the start of its range, not of the file.
 * Failures are caught by ErrorOf and compared by code. The tests need a Unix system, including the
 * device /dev/full.
 */
#include "base/veldspire_file_stream.h"
#include "base/veldspire_file_buffer.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::PatternBytes;
using VeldspireTest::TempFile;
using VeldspireTest::TempPath;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a stream to its end through ReadBytes.
Bytes ReadAll(InputStream& stream) {
  Bytes out;
  // 777 does not divide the stream buffer sizes used here, so reads end at shifting places inside
  // them. A file of 3000 bytes arrives as three times 777, then 669, then 0.
  uint8_t buffer[777];
  size_t got = 0;
  // A short read does not end the loop; only a read of zero bytes does.
  do {
    stream.ReadBytes(buffer, sizeof(buffer), got);
    out.insert(out.end(), buffer, buffer + got);
  } while (got);
  return out;
}

// A duplicate of an open descriptor at the lowest free number from 5 up;
// the file specification takes it over.
int DuplicateFrom5(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  // The original descriptor is closed afterwards, so only the duplicate has to be taken over. If
  // open fails, this call fails on -1 as well and the caller sees a negative number.
  int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 5);
  ::close(fd);
  return dup;
}

TEST(FileParamTest, Specifications) {
  struct ParamCase {
    const char* specification;
    int32_t descriptor;
    const char* name;
    int64_t start;
    int64_t length;
  };
  // A colon introduces a descriptor only when a number follows; ":x,7" is a file name with start
  // 7. A start that is no number counts as 0 and the length after it is still used, as "a,abc,7"
  // shows. A missing length means up to the end of the file.
  const ParamCase cases[] = {
      {"maps/world.vdm1", -1, "maps/world.vdm1", 0, KFileToEnd},
      {":5,100,200", 5, "", 100, 200},
      {":12", 12, "", 0, KFileToEnd},
      {"x", -1, "x", 0, KFileToEnd},
      {"-", -1, "-", 0, KFileToEnd},
      {":", -1, ":", 0, KFileToEnd},
      {":x,7", -1, ":x", 7, KFileToEnd},
      {"a,10", -1, "a", 10, KFileToEnd},
      {"a,abc,7", -1, "a", 0, 7},
      // Ranges beyond 2 GiB keep their 64 bits.
      {":5,3000000000,5000000000", 5, "", 3000000000LL, 5000000000LL},
  };
  for (const auto& c : cases) {
    FileParam param(c.specification);
    EXPECT_EQ(param.m_descriptor, c.descriptor) << c.specification;
    EXPECT_EQ(param.m_name, c.name) << c.specification;
    EXPECT_EQ(param.m_start, c.start) << c.specification;
    EXPECT_EQ(param.m_length, c.length) << c.specification;
  }
  // A range without a name is refused just like an empty or null specification.
  for (const char* bad : {",100", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(ErrorOf([&] { FileParam param(bad); }), KErrorInvalidArgument) << (bad ? bad : "null");
  }
}

TEST(BinaryInputFileTest, OpensDescriptorWithStartAndLength) {
  Bytes data = PatternBytes(1000, 1);
  TempFile file(data);
  int fd = DuplicateFrom5(file.Path());
  // Stops here if the file could not be opened or duplicated; otherwise ":-1" would be taken as a
  // file name below.
  ASSERT_GE(fd, 5);
  std::string specification = ":" + std::to_string(fd) + ",100,200";
  SimpleFileInputStream stream(specification, 1024);
  EXPECT_EQ(stream.StreamLength(), 200);
  EXPECT_EQ(ReadAll(stream), Bytes(data.begin() + 100, data.begin() + 300));
  EXPECT_TRUE(stream.AtEnd());
}

TEST(BinaryInputFileTest, RangeErrors) {
  TempFile file(PatternBytes(100, 2));
  const std::string& path = file.Path();
  struct RangeCase {
    std::string specification;
    uint32_t code;
  };
  // The file has 100 bytes. Start 100 is valid and leaves an empty range, while 101 is not; 40 +
  // 60 reaches exactly the end and 40 + 61 passes it.
  const RangeCase cases[] = {
      {path, KErrorNone},
      {path + ",100", KErrorNone},
      {path + ",40,60", KErrorNone},
      {path + ",101", KErrorInvalidArgument},
      {path + ",40,61", KErrorInvalidArgument},
      {path + ",-1", KErrorInvalidArgument},
      {path + ",0,-5", KErrorInvalidArgument},
      {path + ".missing", KErrorNotFound},
      {":-3", KErrorNotFound},  // "-3" is not a descriptor: a name
  };
  for (const auto& c : cases) {
    BinaryInputFile binary;
    EXPECT_EQ(ErrorOf([&] { binary.Open(FileParam(c.specification.c_str())); }), c.code) << c.specification;
  }
  BinaryInputFile binary;
  // A negative descriptor passed directly is an invalid argument, unlike ":-3" in the table, which
  // is looked up as a name and not found.
  EXPECT_EQ(ErrorOf([&] { binary.Open(-1, 0, KFileToEnd); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { binary.Open("", 0, KFileToEnd); }), KErrorInvalidArgument);
}

TEST(SimpleFileInputStreamTest, ReadsAcrossItsBufferAndSeeks) {
  Bytes data = PatternBytes(3000, 3);
  TempFile file(data);
  SimpleFileInputStream stream(file.Path(), 10);  // raised to 1024
  EXPECT_EQ(stream.StreamName(), file.Path());
  EXPECT_EQ(stream.StreamLength(), 3000);
  EXPECT_EQ(ReadAll(stream), data);
  EXPECT_TRUE(stream.AtEnd());
  // Past the end: a byte reads as 0, a number fails.
  EXPECT_EQ(stream.ReadUint8(), 0);
  EXPECT_EQ(ErrorOf([&] { stream.ReadUint32(); }), KErrorEndOfData);

  // The four bytes at 1022 to 1025 lie on both sides of 1024, the buffer size, so the number may
  // have to be put together from two fills.
  stream.Seek(1022);
  // Numbers are stored with the highest byte first. The cast is needed because a byte of 128 or
  // more shifted by 24 does not fit in a signed int.
  uint32_t expected = (uint32_t(data[1022]) << 24) | (data[1023] << 16) | (data[1024] << 8) | data[1025];
  EXPECT_EQ(stream.ReadUint32(), expected);
  EXPECT_EQ(stream.Position(), 1026);
  EXPECT_EQ(ErrorOf([&] { stream.Seek(3001); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { stream.Seek(-1); }), KErrorInvalidArgument);

  stream.SetFilePosBytes(5);
  // Moves the source away from the start, so that a copy which took over its position would be
  // noticed.
  stream.Seek(2000);
  auto copy = stream.Copy();
  EXPECT_EQ(copy->Position(), 0);
  EXPECT_EQ(copy->FilePosBytes(), 5);
  EXPECT_EQ(ReadAll(*copy), data);
}

TEST(SimpleFileInputStreamTest, SubRangeEndsAtItsLength) {
  Bytes data = PatternBytes(5000, 4);
  TempFile file(data);
  SimpleFileInputStream stream(file.Path() + ",1000,1500", 1024);
  EXPECT_EQ(ReadAll(stream), Bytes(data.begin() + 1000, data.begin() + 2500));
  EXPECT_TRUE(stream.StreamEnd());
  // Position 1499 is the last of the range and corresponds to byte 1000 + 1499 = 2499 of the file.
  stream.Seek(1499);
  EXPECT_EQ(stream.ReadUint8(), data[2499]);
}

TEST(SimpleFileInputStreamTest, StandardInput) {
  // Both names select standard input, which has no known length and cannot be moved to another
  // position. The loop creates and destroys two such streams, and descriptor 0 must survive both.
  for (const char* name : {"-", "-.xml"}) {
    SimpleFileInputStream stream(name, 65536);
    EXPECT_EQ(stream.StreamPosition(), 0) << name;
    EXPECT_EQ(ErrorOf([&] { stream.StreamLength(); }), KErrorUnimplemented) << name;
    EXPECT_EQ(ErrorOf([&] { stream.StreamSeek(1); }), KErrorInvalidArgument) << name;
  }
  // Standard input stays open when the stream goes.
  EXPECT_NE(::fcntl(0, F_GETFD), -1);
}

TEST(SimpleFileInputStreamTest, NewReportsFailures) {
  Result result;
  // New returns null and puts the code in the result, where the constructor would throw.
  EXPECT_EQ(SimpleFileInputStream::New(result, "/nonexistent/veldspire/file", 65536), nullptr);
  EXPECT_EQ(result.Code(), KErrorNotFound);
  EXPECT_EQ(SimpleFileInputStream::New(result, "", 65536), nullptr);
  EXPECT_EQ(result.Code(), KErrorInvalidArgument);
  TempFile file(PatternBytes(10, 5));
  // The result still holds the error of the previous call, so success has to set it back to
  // KErrorNone.
  auto stream = SimpleFileInputStream::New(result, file.Path(), 65536);
  EXPECT_NE(stream, nullptr);
  EXPECT_EQ(result.Code(), KErrorNone);
}

TEST(MemoryMappedFileInputStreamTest, MapsAnUnalignedRangeAsOneRun) {
  Bytes data = PatternBytes(20000, 6);
  TempFile file(data);
  // A mapping must start on a page boundary, and 5000 is not one. The stream has to map from an
  // earlier offset and hand out a pointer that skips the difference.
  MemoryMappedFileInputStream stream(file.Path() + ",5000,9000");
  EXPECT_EQ(stream.StreamLength(), 9000);
  const uint8_t* run = nullptr;
  size_t length = 0;
  stream.Read(run, length);
  ASSERT_EQ(length, 9000u);
  EXPECT_EQ(0, std::memcmp(run, data.data() + 5000, 9000));
  // At the end of a mapped stream even a single byte fails, whereas SimpleFileInputStream returns
  // 0 there.
  EXPECT_EQ(ErrorOf([&] { stream.ReadUint8(); }), KErrorEndOfData);

  // 5000 + 8996 = 13996, so the number read below consists of the last four bytes of the range.
  stream.Seek(8996);
  stream.SetFilePosBytes(5);
  auto copy = stream.Copy();
  EXPECT_EQ(stream.ReadUint32(),
            (uint32_t(data[13996]) << 24) | (data[13997] << 16) | (data[13998] << 8) | data[13999]);
  EXPECT_EQ(copy->Position(), 0);
  EXPECT_EQ(copy->FilePosBytes(), 5);
  EXPECT_EQ(copy->ReadUint8(), data[5000]);
  EXPECT_EQ(copy->StreamName(), file.Path() + ",5000,9000");
}

TEST(MemoryMappedFileInputStreamTest, RangeErrorsAndEmptyRange) {
  TempFile file(PatternBytes(100, 7));
  EXPECT_EQ(ErrorOf([&] { MemoryMappedFileInputStream s(file.Path() + ",50,51"); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { MemoryMappedFileInputStream s(file.Path() + ",101"); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { MemoryMappedFileInputStream s(file.Path() + "x"); }), KErrorNotFound);
  // Starting at the very end is allowed and gives an empty stream. The system refuses to map zero
  // bytes, so this case cannot go through an ordinary mapping.
  MemoryMappedFileInputStream empty(file.Path() + ",100");
  EXPECT_TRUE(empty.AtEnd());
  EXPECT_EQ(empty.StreamLength(), 0);
}

TEST(LargeFileTest, RangesBeyond2GiBAreReadWhereTheySay) {
  // A sparse file of 3 GiB with a marker beyond the 32-bit range: 64-bit
  // starts in specifications must reach it.
  TempPath path;
  // The largest signed 32-bit value is 2147483647; cut to 32 bits, this offset would become
  // -1294967296.
  const int64_t offset = 3000000000LL;
  const Bytes marker = PatternBytes(16, 8);
  {
    int fd = ::open(path.Path().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Writing at the offset leaves a hole before it that reads as zeros, so a stream that starts
    // at a wrong place there does not find the marker.
    ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), offset), ssize_t(marker.size()));
    // The file goes on for 4080 bytes after the marker, so the length of 16 in the specification
    // has to end the read.
    ASSERT_EQ(::ftruncate(fd, offset + 4096), 0);
    ::close(fd);
  }
  std::string specification = path.Path() + ",3000000000,16";
  SimpleFileInputStream simple(specification, 65536);
  EXPECT_EQ(ReadAll(simple), marker);
  MemoryMappedFileInputStream mapped(specification);
  EXPECT_EQ(ReadAll(mapped), marker);
  BufferedFileInputStream cached(nullptr, specification, nullptr);
  EXPECT_EQ(ReadAll(cached), marker);
  EXPECT_EQ(FileSize(path.Path().c_str()), offset + 4096);
}

TEST(FileOutputStreamTest, WritesReplacesAndFails) {
  TempPath path;
  {
    // The inner scope destroys the stream, which writes its buffered bytes out before the size is
    // checked.
    FileOutputStream out(path.Path());
    out.WriteUint32(0x01020304);
    // The value 300 takes two bytes in this form, so the position is 4 + 2 = 6.
    out.WriteUint(uint64_t(300));
    EXPECT_EQ(out.Position(), 6);
  }
  EXPECT_EQ(FileSize(path.Path().c_str()), 6);
  {
    // Opening an existing file discards its content: the result is a single byte, not six bytes
    // with the first one changed.
    FileOutputStream out(path.Path());
    out.WriteUint8(9);
  }
  SimpleFileInputStream in(path.Path(), 65536);
  EXPECT_EQ(ReadAll(in), Bytes{9});

  EXPECT_EQ(ErrorOf([] { FileOutputStream out(""); }), KErrorInvalidArgument);
  Result result;
  EXPECT_EQ(FileOutputStream::New(result, "/nonexistent/veldspire/out.bin"), nullptr);
  EXPECT_EQ(result.Code(), KErrorNotFound);
}

TEST(FileOutputStreamTest, CloseReportsWhatTheDestructorCannot) {
  // The device takes the bytes into the stream's buffer and refuses them
  // when they are written out.
  FileOutputStream full("/dev/full");
  full.WriteUint32(1);
  // Only an explicit Close can report this failure, so a writer that must know its data arrived
  // has to call it before the stream is destroyed.
  EXPECT_EQ(ErrorOf([&] { full.Close(); }), SystemErrorCode(ENOSPC));
  // The stream counts as closed even though Close failed, and takes no further bytes.
  EXPECT_EQ(ErrorOf([&] { full.WriteUint8(1); }), KErrorInvalidArgument);

  TempPath path;
  FileOutputStream out(path.Path());
  out.WriteUint8(7);
  out.Close();
  // A second Close does nothing and raises no error.
  out.Close();
  EXPECT_EQ(FileSize(path.Path().c_str()), 1);
}

TEST(NewFileTest, ReplacesItsTargetOnlyWhenMovedThere) {
  TempFile target(Bytes{1, 2, 3});
  std::string path;
  {
    // The list names suffixes of companion files that are removed together with the new file.
    // Leaving the scope without MoveToTarget gives the new file up.
    TNewFile file(target.Path(), {"-journal"});
    path = file.Path();
    // Searching backwards from position 0 tests for a prefix: the new file has the name of the
    // target plus "-new-" and some ending, so it lies in the same directory.
    EXPECT_EQ(path.rfind(target.Path() + "-new-", 0), 0u);
    EXPECT_EQ(FileSize(path.c_str()), 0);
    VeldspireTest::WriteFileBytes(path + "-journal", nullptr, 0);
  }
  // Given up: the file and its companion are gone, the target untouched.
  EXPECT_FALSE(FileExists(path.c_str()));
  EXPECT_FALSE(FileExists((path + "-journal").c_str()));
  EXPECT_EQ(FileSize(target.Path().c_str()), 3);

  // This companion belongs to the old content of the target and would not match the new bytes, so
  // the move has to remove it.
  VeldspireTest::WriteFileBytes(target.Path() + "-journal", nullptr, 0);
  {
    TNewFile file(target.Path(), {"-journal"});
    const uint8_t byte = 5;
    VeldspireTest::WriteFileBytes(file.Path(), &byte, 1);
    // After the move the temporary name no longer exists, and the destructor at the end of the
    // scope must leave the target alone.
    file.MoveToTarget();
    EXPECT_FALSE(FileExists(file.Path().c_str()));
  }
  // Moved: the target holds the new bytes and lost its old companion.
  SimpleFileInputStream in(target.Path(), 16);
  EXPECT_EQ(ReadAll(in), Bytes{5});
  EXPECT_FALSE(FileExists((target.Path() + "-journal").c_str()));

  EXPECT_EQ(ErrorOf([] { TNewFile file("/nonexistent/veldspire/out.bin"); }), SystemErrorCode(ENOENT));
}

TEST(FileQueryTest, ExistsAndSize) {
  TempFile file(PatternBytes(123, 9));
  EXPECT_TRUE(FileExists(file.Path().c_str()));
  // A missing file is an ordinary answer for FileExists, but an error for FileSize, which has no
  // size to return.
  EXPECT_FALSE(FileExists("/nonexistent/veldspire/file"));
  EXPECT_EQ(FileSize(file.Path().c_str()), 123);
  EXPECT_EQ(ErrorOf([] { FileSize("/nonexistent/veldspire/file"); }), SystemErrorCode(ENOENT));
  // FileSize also accepts a descriptor; -1 is never an open one.
  EXPECT_EQ(ErrorOf([] { FileSize(-1); }), SystemErrorCode(EBADF));
}

}  // namespace
