/*
 * Measures decoding of varints and fixed 32-bit integers from memory, and sequential and random
 * reading of a file through the block cache, plain or encrypted. BenchFile writes the file that a
 * BufferedFileInputStream then opens with the same key, so the header and cipher layout written
 * here must match what that stream expects. The generators have fixed seeds, so data and read
 * positions follow the same sequence in each run. The file object is declared before the stream,
 * so it is destroyed after it.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_twofish_encryption.h"

using namespace VeldspireCore;

namespace {

// Varints with sizes spread like map data: mostly one or two bytes.
std::vector<uint8_t> VarintData(size_t count) {
  MemoryOutputStream out;
  std::mt19937_64 random(1);
  for (size_t i = 0; i < count; i++) {
    // About one value in eight gets up to 40 bits, the others up to 12: shifting right by 64 - 12
    // = 52 leaves the top 12 bits, a value below 4096.
    uint64_t shift = (random() % 8 == 0) ? 40 : 12;
    out.WriteUint(random() >> (64 - shift));
  }
  return out.TakeBytes();
}

// A temporary file of pseudo-random bytes, optionally an encrypted
// container of them; removed with the object.
class BenchFile {
 public:
  BenchFile(size_t size, const std::string* key) {
    char pattern[] = "/tmp/veldspire_bench_XXXXXX";
    int fd = ::mkstemp(pattern);
    // mkstemp has replaced the X's in the array with the name it chose, so the path can be copied
    // only now.
    m_path = pattern;
    std::vector<uint8_t> plain(size);
    std::mt19937 random(2);
    for (auto& b : plain) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> bytes;
    if (key) {
      // The container starts with 32 bytes: this 8-byte signature, the unpadded size as 8
      // big-endian bytes and a 16-byte initialisation vector.
      bytes.assign({'V', 'D', 'C', 'I', 'T', 'w', 'o', 'f'});
      for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(uint64_t(size) >> shift));
      std::vector<uint8_t> iv(16, 7);
      bytes.insert(bytes.end(), iv.begin(), iv.end());
      // The cipher takes whole 16-byte blocks, so the data is padded with zeros: 20 bytes would
      // become (20 + 15) / 16 * 16 = 32. The size in the header tells data from padding.
      plain.resize((size + 15) / 16 * 16);
      CTwofishEncryption cipher;
      cipher.SetKey(reinterpret_cast<const uint8_t*>(key->data()), key->size());
      cipher.EncryptBlocks(plain.data(), plain.data(), iv.data(), plain.size() / 16);
    }
    bytes.insert(bytes.end(), plain.begin(), plain.end());
    // A short file would falsify the timings, so an incomplete write ends the program.
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    ::close(fd);
  }
  ~BenchFile() { std::remove(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

void BM_VarintDecode(benchmark::State& state) {
  const size_t count = 1 << 20;
  std::vector<uint8_t> data = VarintData(count);
  for (auto _ : state) {
    MemoryInputStream stream(data.data(), data.size());
    uint64_t sum = 0;
    for (size_t i = 0; i < count; i++) sum += stream.ReadUint();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_VarintDecode);

void BM_Uint32Decode(benchmark::State& state) {
  const size_t count = 1 << 20;
  std::vector<uint8_t> data(count * 4, 0x5A);
  for (auto _ : state) {
    MemoryInputStream stream(data.data(), data.size());
    uint64_t sum = 0;
    for (size_t i = 0; i < count; i++) sum += stream.ReadUint32();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Uint32Decode);

// Sequential reading of a 16 MB file through the shared block cache; after
// the first pass the blocks come from the cache. Argument 1: encrypted.
void BM_BlockCachedSequentialRead(benchmark::State& state) {
  const std::string key = "benchmark key";
  const size_t size = 16 << 20;
  BenchFile file(size, state.range(0) ? &key : nullptr);
  auto cache = std::make_shared<FileBufferCache>();
  BufferedFileInputStream stream(cache, file.Path(), state.range(0) ? &key : nullptr);
  for (auto _ : state) {
    stream.Seek(0);
    uint8_t buffer[4096];
    size_t got = 0;
    // Only a read that delivers nothing ends the loop, so a pass makes at least 16 MB / 4096 =
    // 4096 reads and then an empty one.
    do {
      stream.ReadBytes(buffer, sizeof(buffer), got);
      benchmark::DoNotOptimize(buffer);
    } while (got);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_BlockCachedSequentialRead)->Arg(0)->Arg(1);

// Random 32-bit reads over a file larger than the cache (80 MB), so that
// blocks are evicted and read again. Argument 1: encrypted.
void BM_BlockCachedRandomRead(benchmark::State& state) {
  const std::string key = "benchmark key";
  const size_t size = 80 << 20;
  BenchFile file(size, state.range(0) ? &key : nullptr);
  auto cache = std::make_shared<FileBufferCache>();
  BufferedFileInputStream stream(cache, file.Path(), state.range(0) ? &key : nullptr);
  std::mt19937_64 random(3);
  for (auto _ : state) {
    // Taking the remainder by size - 4 keeps all four bytes inside the file: the highest start is
    // size - 5, and that read ends at byte size - 2.
    stream.Seek(int64_t(random() % (size - 4)));
    benchmark::DoNotOptimize(stream.ReadUint32());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BlockCachedRandomRead)->Arg(0)->Arg(1);

}  // namespace
