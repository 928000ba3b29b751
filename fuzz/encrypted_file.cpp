// Opens an encrypted container through the block cache with a key, reads
// all its plain data in order and at blocks out of order, and checks that
// both readings agree.
//
// Input: key length (8 to 39 bytes), key, container bytes.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "fuzz_support.h"

using namespace VeldspireCore;
using VeldspireFuzz::DescriptorFileName;
using VeldspireFuzz::FuzzInput;
using VeldspireFuzz::MemoryFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string key = input.TakeText(input.TakeByte() % 32 + 8);
  MemoryFile file(input.Data(), input.Size());
  DescriptorFileName name(file);
  try {
    BufferedFileInputStream stream(nullptr, name.Text(), &key);
    const int64_t length = stream.StreamLength();
    VELDSPIRE_FUZZ_CHECK(length >= 0);
    // The plain length is the container's claim; reading stops early when
    // the file is short, so only a bounded part is read.
    const int64_t readable = std::min<int64_t>(length, 4 * KFileBufferSize);
    std::vector<uint8_t> plain(static_cast<size_t>(readable));
    size_t got = 0;
    stream.ReadBytes(plain.data(), plain.size(), got);
    VELDSPIRE_FUZZ_CHECK(got == plain.size());
    // Blocks read again out of order, through a copy, give the same bytes.
    std::unique_ptr<InputStream> copy = stream.Copy();
    for (int64_t position = readable - 1; position >= 0; position -= KFileBufferSize / 2 + 7) {
      copy->Seek(position);
      VELDSPIRE_FUZZ_CHECK(copy->ReadUint8() == plain[static_cast<size_t>(position)]);
    }
    if (length > readable) {
      stream.Seek(length - 1);
      stream.ReadUint8();
    }
  } catch (const Result&) {
  }
  return 0;
}
