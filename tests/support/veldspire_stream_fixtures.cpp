/*
 * Builds test inputs on disk and in memory. Each temporary object owns a fresh folder for its one
 * file, and its destructor removes the file and then the folder. The encrypted container takes its
 * initial vector from the seeded byte generator, so equal arguments give equal bytes.
 */
#include "support/veldspire_stream_fixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#include "base/veldspire_result.h"
#include "base/veldspire_twofish_encryption.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

std::string NewTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/veldspire_test_XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

void RemoveFileAndDir(const std::string& path) {
  // The file goes first because rmdir takes only an empty folder; if the file was never made,
  // remove fails and the result is ignored.
  std::remove(path.c_str());
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

}  // namespace

void WriteFileBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose writes out what is still buffered, so it can fail after a full fwrite; testing it first
  // also closes the file after a short write.
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

TempFile::TempFile(const std::vector<uint8_t>& bytes) : m_path(NewTempDir() + "/file.bin") {
  WriteFileBytes(m_path, bytes.data(), bytes.size());
}

TempFile::~TempFile() { RemoveFileAndDir(m_path); }

TempPath::TempPath() : m_path(NewTempDir() + "/file.bin") {}

TempPath::~TempPath() { RemoveFileAndDir(m_path); }

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

std::vector<uint8_t> MakeEncryptedContainer(const std::vector<uint8_t>& plain, const std::string& key, bool longForm) {
  std::vector<uint8_t> out(longForm ? "VDCITwof" : "VdCiTwof", (longForm ? "VDCITwof" : "VdCiTwof") + 8);
  uint64_t length = plain.size();
  if (longForm) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
  } else {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
    // These four bytes bring the short header to 16 bytes like the long one, so the initial vector
    // starts at offset 16 in both forms.
    for (uint8_t b : {0, 0, 0, 16}) out.push_back(b);
  }
  std::vector<uint8_t> iv = PatternBytes(16, 99);
  out.insert(out.end(), iv.begin(), iv.end());
  std::vector<uint8_t> padded = plain;
  // Rounds up to whole blocks: 17 bytes become 32, while 16 and 0 stay as they are. The header
  // keeps the unpadded length.
  padded.resize((plain.size() + 15) / 16 * 16, 0xEE);
  CTwofishEncryption cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  cipher.EncryptBlocks(padded.data(), padded.data(), iv.data(), padded.size() / 16);
  out.insert(out.end(), padded.begin(), padded.end());
  return out;
}

}  // namespace VeldspireTest
