// Small stream fixtures: temporary files and encrypted file containers;
// the stream that hands out its bytes in short runs comes with the VDM1
// writer, whose files it serves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_stream.h"
#include "vdm1/veldspire_chunked_input_stream.h"

namespace VeldspireTest {

// Writes the bytes as the whole file; throws std::runtime_error when it
// cannot be written.
void WriteFileBytes(const std::string& path, const uint8_t* data, size_t size);

// A file in a private temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes);
  explicit TempFile(const std::string& bytes) : TempFile(std::vector<uint8_t>(bytes.begin(), bytes.end())) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// A path for a new file in a private temporary folder; the file, if made,
// is removed with the object.
class TempPath {
 public:
  TempPath();
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  ~TempPath();
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Bytes 0, 1, 2, ... of a deterministic pseudo-random sequence.
std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed);

// An encrypted container of the plain bytes: magic ("VdCiTwof" for the
// 32-bit form, "VDCITwof" for the 64-bit form), length, initial vector, then
// the bytes padded to whole blocks and chained with Twofish.
std::vector<uint8_t> MakeEncryptedContainer(const std::vector<uint8_t>& plain, const std::string& key, bool longForm);

}  // namespace VeldspireTest
