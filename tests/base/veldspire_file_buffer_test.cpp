/*
 * Tests the Twofish cipher, its block chaining, encrypted containers, and the file stream that
 * reads through a cache of blocks of KFileBufferSize bytes. The tests climb from known cipher
 * answers to streams, and then to many threads sharing one cache. Most stream tests write a
 * pattern to a temporary file, open a stream on it and compare what they read with the source
 * bytes, often through ExpectRandomReads. A cache is held by shared pointer and may serve several
 * streams; tests that need no sharing pass null. Failures are compared by the error code that
 * ErrorOf returns.
 */
#include "base/veldspire_file_buffer.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "base/veldspire_twofish_encryption.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::MakeEncryptedContainer;
using VeldspireTest::PatternBytes;
using VeldspireTest::TempFile;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits per byte, so "9F58" gives 0x9F and 0x58. An odd last digit is dropped without
// an error, so the strings in the tables need an even length.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The key has 21 characters, which is not a cipher key size, so the tests that use it also depend
// on zero padding up to 24 bytes.
const std::string KKey = "correct horse battery";

// Checks count reads of random length at random offsets (many across block
// boundaries) against the expected bytes.
void ExpectRandomReads(InputStream& stream, const Bytes& expected, unsigned seed, int count) {
  // A fixed seed gives the same sequence on each run, so a failure reported as "read i at offset"
  // can be repeated.
  std::mt19937 random(seed);
  // With lengths up to one byte less than three blocks, a single read can touch four blocks when
  // it starts late in the first one.
  Bytes buffer(3 * KFileBufferSize);
  for (int i = 0; i < count; i++) {
    // The expected bytes must not be empty, because the offset is taken modulo their size. The
    // offset always lies before the end.
    size_t offset = random() % expected.size();
    size_t length = random() % buffer.size();
    if (i % 4 == 0) {
      // Straddle a block boundary.
      size_t boundary = (random() % (expected.size() / KFileBufferSize + 1)) * KFileBufferSize;
      // Starting 7 bytes before the boundary with a length of 19 puts 7 bytes in one block and up
      // to 12 in the next. Boundary 0 has nothing before it, so that read starts at 0.
      offset = boundary > 7 ? boundary - 7 : 0;
      length = 19;
    }
    stream.Seek(int64_t(offset));
    size_t got = 0;
    stream.ReadBytes(buffer.data(), length, got);
    // A read that crosses the end is short, not an error. With 10 bytes left and a length of 19,
    // exactly 10 must arrive.
    size_t want = std::min(length, expected.size() - offset);
    // The count is asserted before the bytes are compared, since a larger count would make memcmp
    // run past the expected data. A failed assertion leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(got, want) << "read " << i << " at " << offset;
    ASSERT_EQ(0, std::memcmp(buffer.data(), expected.data() + offset, got)) << "read " << i << " at " << offset;
  }
}

TEST(TwofishTest, KnownAnswers) {
  struct KnownAnswer {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
  };
  // The number of hex digits chooses the key size: 32, 48 and 64 digits give keys of 16, 24 and 32
  // bytes.
  const KnownAnswer cases[] = {
      {"128-bit zero key", "00000000000000000000000000000000", "00000000000000000000000000000000",
       "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"192-bit key", "0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
       "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"256-bit key", "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
       "00000000000000000000000000000000", "37527BE0052334B89F0CFCCAE87CFA20"},
      {"192-bit zero key", "000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
       "EFA71F788965BD4453F860178FC19101"},
      {"256-bit zero key", "0000000000000000000000000000000000000000000000000000000000000000",
       "00000000000000000000000000000000", "57FF739D4DC92C1BD7FC01700CC8216F"},
  };
  for (const auto& c : cases) {
    Bytes key = FromHex(c.key), plain = FromHex(c.plain), expected = FromHex(c.cipher);
    CTwofishEncryption cipher;
    cipher.SetKey(key.data(), key.size());
    uint8_t out[16], back[16];
    cipher.EncryptBlock(plain.data(), out);
    EXPECT_EQ(Bytes(out, out + 16), expected) << c.name;
    // Decrypts the block just produced, so both directions have to agree with the table.
    cipher.DecryptBlock(out, back);
    EXPECT_EQ(Bytes(back, back + 16), plain) << c.name;
  }
}

TEST(TwofishTest, KeyLengths) {
  CTwofishEncryption cipher;
  uint8_t block[16] = {};
  // This check has to come before the first successful SetKey, while the cipher still has no key.
  EXPECT_EQ(ErrorOf([&] { cipher.EncryptBlock(block, block); }), KErrorNoEncryptionKey);
  const uint8_t key[40] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
  // Eight bytes is the shortest key accepted, so 7 and 8 test both sides of the limit.
  EXPECT_EQ(ErrorOf([&] { cipher.SetKey(key, 7); }), KErrorEncryptionKeyTooShort);
  EXPECT_EQ(ErrorOf([&] { cipher.SetKey(key, 8); }), KErrorNone);

  // A short key is padded with zero bytes to the next key size.
  struct PadCase {
    size_t length;
    size_t padded;
  };
  // The 40-byte key is compared with its own first 32 bytes, which shows that the bytes after
  // those are ignored. The other three are compared with themselves plus zeros, for example 20
  // bytes with 4 zeros added.
  for (PadCase c : {PadCase{8, 16}, PadCase{20, 24}, PadCase{30, 32}, PadCase{40, 32}}) {
    uint8_t padded[32] = {};
    // The copy stops at 32 because the array holds no more; the rest of the array is already zero
    // and forms the padding.
    std::memcpy(padded, key, std::min<size_t>(c.length, 32));
    CTwofishEncryption a, b;
    a.SetKey(key, c.length);
    b.SetKey(padded, c.padded);
    uint8_t outA[16], outB[16];
    a.EncryptBlock(block, outA);
    b.EncryptBlock(block, outB);
    EXPECT_EQ(0, std::memcmp(outA, outB, 16)) << "key of " << c.length << " bytes";
  }
}

// EncryptBlocks is checked against chaining done by hand with EncryptBlock, so the two cannot
// share a chaining mistake. Decryption is then tested into a new buffer, in place, and from the
// middle.
TEST(EncryptionTest, BlockChaining) {
  CTwofishEncryption cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(KKey.data()), KKey.size());
  Bytes plain = PatternBytes(5 * 16, 1);
  Bytes iv = PatternBytes(16, 2);
  Bytes encrypted(plain.size());
  cipher.EncryptBlocks(plain.data(), encrypted.data(), iv.data(), 5);

  // Each block is the cipher of the plain block XOR the previous ciphertext.
  const uint8_t* previous = iv.data();
  for (size_t i = 0; i < 5; i++) {
    uint8_t mixed[16], out[16];
    for (size_t j = 0; j < 16; j++) mixed[j] = plain[16 * i + j] ^ previous[j];
    cipher.EncryptBlock(mixed, out);
    EXPECT_EQ(0, std::memcmp(out, encrypted.data() + 16 * i, 16)) << "block " << i;
    // The ciphertext of this block becomes the input mixed into the next one; only block 0 uses
    // the initial vector.
    previous = encrypted.data() + 16 * i;
  }

  Bytes decrypted(plain.size());
  cipher.DecryptBlocks(encrypted.data(), decrypted.data(), iv.data(), 5);
  EXPECT_EQ(decrypted, plain);
  Bytes inPlace = encrypted;
  // With the same source and target, each ciphertext block is overwritten by its plain text
  // although the next block still needs it, so the method has to cope with that.
  cipher.DecryptBlocks(inPlace.data(), inPlace.data(), iv.data(), 5);
  EXPECT_EQ(inPlace, plain);
  // A block decrypts by itself from the ciphertext before it.
  uint8_t third[16];
  // Block 2 occupies bytes 32 to 47, and the ciphertext at bytes 16 to 31 takes the place of the
  // initial vector. This property makes it possible to start reading in the middle.
  cipher.DecryptBlocks(encrypted.data() + 32, third, encrypted.data() + 16, 1);
  EXPECT_EQ(0, std::memcmp(third, plain.data() + 32, 16));
}

TEST(EncryptedFileTest, ReadsBackAtRandomOffsetsInBothForms) {
  Bytes plain = PatternBytes(3 * KFileBufferSize + 1234, 3);
  for (bool longForm : {false, true}) {
    // The messages of the helper give only the read number and the offset, so the trace adds which
    // container form failed.
    SCOPED_TRACE(longForm ? "64-bit form" : "32-bit form");
    TempFile file(MakeEncryptedContainer(plain, KKey, longForm));
    auto cache = std::make_shared<FileBufferCache>();
    BufferedFileInputStream stream(cache, file.Path(), &KKey);
    EXPECT_EQ(stream.StreamLength(), int64_t(plain.size()));
    ExpectRandomReads(stream, plain, 7, 300);
  }
}

TEST(EncryptedFileTest, SubRangeOfAFile) {
  Bytes plain = PatternBytes(KFileBufferSize + 100, 4);
  Bytes container = MakeEncryptedContainer(plain, KKey, false);
  Bytes file = PatternBytes(777, 5);
  file.insert(file.end(), container.begin(), container.end());
  file.resize(file.size() + 50, 0);
  TempFile temp(file);
  // The container starts after 777 unrelated bytes and is followed by 50 zeros. The header and the
  // data must therefore be found relative to the start of the range, and the end must come from
  // its length, not from the size of the file.
  BufferedFileInputStream stream(nullptr, temp.Path() + ",777," + std::to_string(container.size()), &KKey);
  ExpectRandomReads(stream, plain, 8, 100);
}

TEST(EncryptedFileTest, PaddingIsNeverHandedOut) {
  Bytes plain = PatternBytes(20, 6);
  Bytes container = MakeEncryptedContainer(plain, KKey, false);
  // The 20 plain bytes fill two cipher blocks, which is 32 bytes; the other 32 belong to the
  // container around them.
  ASSERT_EQ(container.size(), 32u + 32u);
  TempFile file(container);
  BufferedFileInputStream stream(nullptr, file.Path(), &KKey);
  EXPECT_EQ(stream.StreamLength(), 20);
  uint8_t buffer[64];
  size_t got = 0;
  // The buffer is larger than the 32 decrypted bytes, so 12 bytes of padding handed out by mistake
  // would appear in the count.
  stream.ReadBytes(buffer, sizeof(buffer), got);
  EXPECT_EQ(Bytes(buffer, buffer + got), plain);
  EXPECT_TRUE(stream.AtEnd());
}

TEST(EncryptedFileTest, HeaderAndKeyErrors) {
  Bytes good = MakeEncryptedContainer(PatternBytes(100, 7), KKey, false);
  Bytes badMagic = good;
  badMagic[3] = 'X';
  Bytes badSize = good;
  // Byte 15 is the last of the 00 00 00 10 field, which now ends in 20.
  badSize[15] = 0x20;
  struct HeaderCase {
    const char* name;
    Bytes bytes;
    std::string key;
    uint32_t code;
  };
  const HeaderCase cases[] = {
      {"good", good, KKey, KErrorNone},
      {"unknown magic", badMagic, KKey, KErrorUnimplemented},
      {"32-bit form without 00 00 00 10", badSize, KKey, KErrorUnimplemented},
      {"header of 20 bytes", Bytes(good.begin(), good.begin() + 20), KKey, KErrorIo},
      {"key of 7 bytes", good, "1234567", KErrorEncryptionKeyTooShort},
  };
  for (const auto& c : cases) {
    TempFile file(c.bytes);
    // Only the constructor runs inside the lambda, so each of these errors must be reported on
    // opening and not at the first read. The "good" case shows that the unchanged container opens.
    EXPECT_EQ(ErrorOf([&] { BufferedFileInputStream s(nullptr, file.Path(), &c.key); }), c.code) << c.name;
  }
  // A wrong key is not detected: the bytes decrypt to something else.
  TempFile file(good);
  // Ten characters satisfy the minimum key length, so opening succeeds and only the content
  // differs.
  std::string wrong = "wrong key!";
  BufferedFileInputStream stream(nullptr, file.Path(), &wrong);
  uint8_t buffer[100];
  size_t got = 0;
  stream.ReadBytes(buffer, 100, got);
  EXPECT_EQ(got, 100u);
  EXPECT_NE(Bytes(buffer, buffer + 100), PatternBytes(100, 7));
}

TEST(BufferedFileInputStreamTest, BlockRunsAndTheEnd) {
  // A length of exactly two blocks: each run is one block, and an empty run
  // follows at the end.
  Bytes data = PatternBytes(2 * KFileBufferSize, 8);
  TempFile file(data);
  BufferedFileInputStream stream(nullptr, file.Path(), nullptr);
  const uint8_t* run = nullptr;
  size_t length = 0;
  stream.Read(run, length);
  EXPECT_EQ(length, size_t(KFileBufferSize));
  // Seeking to 10 bytes inside the second block gives a run that ends with that block, so it is 10
  // bytes short of a full one.
  stream.Seek(KFileBufferSize + 10);
  stream.Read(run, length);
  EXPECT_EQ(length, size_t(KFileBufferSize - 10));
  EXPECT_EQ(0, std::memcmp(run, data.data() + KFileBufferSize + 10, length));
  EXPECT_TRUE(stream.StreamEnd());
  EXPECT_TRUE(stream.AtEnd());
  stream.StreamRead(run, length);
  EXPECT_EQ(length, 0u);
  // At the end a single byte reads as 0 while a two-byte number fails. A caller that reads bytes
  // has to ask AtEnd to tell a real 0 from the end.
  EXPECT_EQ(stream.ReadUint8(), 0);
  EXPECT_EQ(ErrorOf([&] { stream.ReadUint16(); }), KErrorEndOfData);

  EXPECT_EQ(ErrorOf([&] { stream.StreamSeek(-1); }), KErrorInvalidArgument);
  // One byte past the end gives a different code from a negative position.
  EXPECT_EQ(ErrorOf([&] { stream.StreamSeek(2 * KFileBufferSize + 1); }), KErrorEndOfData);

  stream.SetFilePosBytes(5);
  // The copy starts at position 0 although the source stands at its end, but it keeps the setting
  // of 5 position bytes.
  auto copy = stream.Copy();
  EXPECT_EQ(copy->Position(), 0);
  EXPECT_EQ(copy->FilePosBytes(), 5);
  EXPECT_EQ(copy->StreamName(), file.Path());
  ExpectRandomReads(*copy, data, 9, 50);
}

TEST(BufferedFileInputStreamTest, BlocksOfAClosedFileAreNotReusedForItsDescriptor) {
  // Descriptor numbers are reused; the blocks of a closed file must not be
  // handed out for the next file that gets the same number.
  auto cache = std::make_shared<FileBufferCache>();
  // The files have the same length and different contents, so a block left over from an earlier
  // file would have the right size and the wrong bytes. Stream and file are gone before the next
  // round opens its own, while the cache lives on.
  for (uint32_t seed = 10; seed < 14; seed++) {
    Bytes data = PatternBytes(1000, seed);
    TempFile file(data);
    BufferedFileInputStream stream(cache, file.Path(), nullptr);
    uint8_t buffer[1000];
    size_t got = 0;
    stream.ReadBytes(buffer, sizeof(buffer), got);
    EXPECT_EQ(Bytes(buffer, buffer + got), data) << "file " << seed;
  }
}

TEST(NewInputStreamTest, PolicyChoosesTheStream) {
  Bytes plain = PatternBytes(70000, 20);
  TempFile file(plain);
  TempFile encrypted(MakeEncryptedContainer(plain, KKey, false));
  auto cache = std::make_shared<FileBufferCache>();
  // Identifies the concrete class through dynamic_cast, because the factory returns only the base
  // type.
  auto kind = [](const InputStream& s) -> std::string {
    if (dynamic_cast<const BufferedFileInputStream*>(&s)) return "cached";
    if (dynamic_cast<const SimpleFileInputStream*>(&s)) return "simple";
    if (dynamic_cast<const MemoryMappedFileInputStream*>(&s)) return "mapped";
    return "other";
  };
  struct PolicyCase {
    FilePolicy policy;
    bool encrypted;
    bool byDescriptor;
    const char* kind;
  };
  // The policy is not the last word: an encrypted file gets the cached stream under each policy
  // tried here, and so does SimpleFile when the file is given by descriptor.
  const PolicyCase cases[] = {
      {FilePolicy::Default, false, false, "cached"},     {FilePolicy::PrivateCache, false, false, "cached"},
      {FilePolicy::TileLoader, false, false, "cached"},  {FilePolicy::MemoryMapped, false, false, "mapped"},
      {FilePolicy::SimpleFile, false, false, "simple"},  {FilePolicy::SimpleFile, false, true, "cached"},
      {FilePolicy::MemoryMapped, true, false, "cached"}, {FilePolicy::SimpleFile, true, false, "cached"},
  };
  for (const auto& c : cases) {
    std::string path = c.encrypted ? encrypted.Path() : file.Path();
    std::string name = path;
    // The test does not close this descriptor, because the specification ":n" hands it to the
    // stream.
    if (c.byDescriptor) name = ":" + std::to_string(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto stream = NewInputStream(c.policy, cache, String(name), c.encrypted ? &KKey : nullptr);
    std::string where =
        std::to_string(int(c.policy)) + (c.encrypted ? " encrypted" : "") + (c.byDescriptor ? " by descriptor" : "");
    EXPECT_EQ(kind(*stream), c.kind) << where;
    uint8_t buffer[16];
    size_t got = 0;
    // Sixteen bytes from 65530 cross offset 65536, with 6 bytes before it and 10 after.
    stream->Seek(65530);
    stream->ReadBytes(buffer, 16, got);
    EXPECT_EQ(got, 16u) << where;
    EXPECT_EQ(0, std::memcmp(buffer, plain.data() + 65530, 16)) << where;
  }
  EXPECT_EQ(ErrorOf([&] { NewInputStream(FilePolicy::Default, cache, String(file.Path() + ".missing"), nullptr); }),
            KErrorNotFound);
}

TEST(FileBufferTest, BlockOutsideTheFile) {
  TempFile file(PatternBytes(100, 15));
  BinaryInputFile binary;
  binary.Open(file.Path().c_str(), 0, KFileToEnd);
  // Start 1 with length 100 would end at 101, one byte beyond the file, while start 0 fits
  // exactly.
  EXPECT_EQ(ErrorOf([&] { FileBuffer block(binary, 1, 100, nullptr); }), KErrorInvalidArgument);
  FileBuffer block(binary, 0, 100, nullptr);
  EXPECT_EQ(block.Start(), 0);
  EXPECT_EQ(block.End(), 100);
}

TEST(FileBufferCacheTest, SharedCacheAcrossThreads) {
  // Several threads read copies of streams over two files, one encrypted,
  // through one cache; every read must give the right bytes.
  Bytes plain = PatternBytes(5 * KFileBufferSize + 321, 16);
  Bytes other = PatternBytes(4 * KFileBufferSize + 5, 17);
  TempFile encrypted(MakeEncryptedContainer(plain, KKey, true));
  TempFile unencrypted(other);
  auto cache = std::make_shared<FileBufferCache>();
  BufferedFileInputStream first(cache, encrypted.Path(), &KKey);
  BufferedFileInputStream second(cache, unencrypted.Path(), nullptr);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; t++) {
    // The copies are made here, before their threads start, and each thread owns the one moved
    // into it. Odd threads read the unencrypted file and even ones the encrypted file, so blocks
    // of both pass through the cache at the same time.
    std::unique_ptr<InputStream> copy = (t % 2 ? second : first).Copy();
    const Bytes* expected = t % 2 ? &other : &plain;
    threads.emplace_back(
        [stream = std::move(copy), expected, t] { ExpectRandomReads(*stream, *expected, 100 + t, 200); });
  }
  // The threads hold pointers to the local byte vectors, so they must finish before the test
  // returns.
  for (auto& thread : threads) thread.join();
}

TEST(FileBufferCacheTest, FilesOpenedAndClosedOnSeveralThreadsThroughOneCache) {
  // Each thread opens, reads and closes its own files again and again
  // through one cache. Closing removes a file's blocks while other threads
  // read theirs, and the descriptor numbers freed on one thread are reused
  // on another: every read must give the bytes of the file it was made on.
  constexpr unsigned KThreads = 4;
  constexpr unsigned KFilesPerThread = 2;
  std::vector<Bytes> contents;
  std::vector<std::unique_ptr<TempFile>> files;
  for (unsigned i = 0; i < KThreads * KFilesPerThread; i++) {
    // Both the length and the pattern differ for each file, so bytes taken from another file
    // cannot pass as the right ones.
    contents.push_back(PatternBytes(2 * KFileBufferSize + 1000 * i + 1, 40 + i));
    files.push_back(std::make_unique<TempFile>(contents.back()));
  }
  auto cache = std::make_shared<FileBufferCache>();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < KThreads; t++) {
    // The thread number is captured by value because the loop goes on changing it; the vectors and
    // the cache are captured by reference and live until the joins below.
    threads.emplace_back([&, t] {
      for (unsigned round = 0; round < 24; round++) {
        // Each thread alternates between two files of its own: thread 3 in round 5 uses 3 * 2 + 1
        // = 7.
        const unsigned file = t * KFilesPerThread + round % KFilesPerThread;
        BufferedFileInputStream stream(cache, files[file]->Path(), nullptr);
        // Four reads keep a round short, so opening and closing happen often while other threads
        // are reading. The first of the four straddles a block boundary where the file offers one.
        ExpectRandomReads(stream, contents[file], 1000 * t + round, 4);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
