// Parses a file parameter text (a name, or ":" and a descriptor, with an
// optional range), then opens a file given by descriptor with that text's
// range through every kind of file stream, and checks that each reads
// exactly the bytes of that range.
//
// Input: the file parameter text, a line feed, the file's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"

using namespace VeldspireCore;
using VeldspireFuzz::DescriptorFileName;
using VeldspireFuzz::FuzzInput;
using VeldspireFuzz::MemoryFile;

namespace {

// Reads the stream to its end, also seeking back and forth on the way.
std::vector<uint8_t> ReadAll(InputStream& stream) {
  std::vector<uint8_t> bytes;
  const int64_t length = stream.StreamLength();
  VELDSPIRE_FUZZ_CHECK(length >= 0);
  while (!stream.AtEnd()) {
    const uint8_t* run = nullptr;
    size_t n = 0;
    stream.Read(run, n);
    if (n == 0) break;
    bytes.insert(bytes.end(), run, run + n);
  }
  VELDSPIRE_FUZZ_CHECK(bytes.size() == static_cast<uint64_t>(length));
  if (length > 0) {
    stream.Seek(length / 2);
    VELDSPIRE_FUZZ_CHECK(stream.ReadUint8() == bytes[static_cast<size_t>(length / 2)]);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string fileParamText = input.TakeUntil('\n');

  // The range part of the text, applied to a descriptor.
  std::string range;
  try {
    const FileParam param(fileParamText.c_str());
    VELDSPIRE_FUZZ_CHECK((param.m_descriptor >= 0) == param.m_name.empty());
    const size_t comma = fileParamText.find(',');
    if (comma != std::string::npos) range = fileParamText.substr(comma);
  } catch (const Result&) {
    return 0;
  }
  // The stream factory takes the name as text; keep to bytes that convert
  // to text and back unchanged.
  for (unsigned char c : range)
    if (c == 0 || c >= 0x80) return 0;

  MemoryFile file(input.Data(), input.Size());
  const FileParam param(("x" + range).c_str());
  const int64_t fileSize = static_cast<int64_t>(input.Size());
  const bool fits =
      param.m_start >= 0 && param.m_start <= fileSize &&
      (param.m_length == KFileToEnd || (param.m_length >= 0 && param.m_length <= fileSize - param.m_start));
  std::vector<uint8_t> expected;
  if (fits) {
    const int64_t length = std::min(param.m_length, fileSize - param.m_start);
    expected.assign(input.Data() + param.m_start, input.Data() + param.m_start + length);
  }

  for (FilePolicy policy : {FilePolicy::SimpleFile, FilePolicy::MemoryMapped, FilePolicy::PrivateCache}) {
    DescriptorFileName name(file, range);
    try {
      std::unique_ptr<InputStream> stream = NewInputStream(policy, nullptr, String(name.Text().c_str()), nullptr);
      VELDSPIRE_FUZZ_CHECK(fits);
      VELDSPIRE_FUZZ_CHECK(ReadAll(*stream) == expected);
    } catch (const Result& result) {
      if (fits)
        std::fprintf(stderr, "policy %d refused range \"%s\" of %lld bytes: %u\n", static_cast<int>(policy),
                     range.c_str(), static_cast<long long>(fileSize), result.Code());
      VELDSPIRE_FUZZ_CHECK(!fits);
    }
  }
  return 0;
}
