// File specifications, read-only files and the file and memory-mapped
// streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

// The largest length: the data run to the end of the file.
constexpr int64_t KFileToEnd = std::numeric_limits<int64_t>::max();

// A parsed file specification: a file name, or ":" and the number of an
// open descriptor, optionally followed by ",start" and ",length" (decimal
// byte counts, 64-bit). A null or empty specification, or one beginning
// with ",", throws KErrorInvalidArgument.
class FileParam {
 public:
  explicit FileParam(const char* specification);

  int32_t m_descriptor = -1;  // -1 when a name is given
  std::string m_name;         // empty when a descriptor is given
  int64_t m_start = 0;
  int64_t m_length = KFileToEnd;
};

// A read-only descriptor over a byte range of a file. Owns the descriptor
// (also one passed in by number) and closes it when destroyed; standard
// input is never closed.
class BinaryInputFile {
 public:
  BinaryInputFile() = default;
  BinaryInputFile(const BinaryInputFile&) = delete;
  BinaryInputFile& operator=(const BinaryInputFile&) = delete;
  BinaryInputFile(BinaryInputFile&& other) noexcept;
  BinaryInputFile& operator=(BinaryInputFile&& other) noexcept;
  ~BinaryInputFile();

  void Open(const char* name, int64_t start, int64_t length);
  void Open(int descriptor, int64_t start, int64_t length);
  void Open(const FileParam& param);
  // Checks the range against the file's size (KErrorInvalidArgument when it
  // does not fit) and positions the descriptor at the start.
  void SetStartAndLength(int64_t start, int64_t length);
  // Reads standard input: descriptor 0, no known length, never closed.
  void UseStandardInput() noexcept;
  void Close() noexcept;

  int Descriptor() const noexcept { return m_descriptor; }
  int64_t Start() const noexcept { return m_start; }
  int64_t Length() const noexcept { return m_length; }

  // Reads up to length bytes at offset (relative to the start) without
  // moving the descriptor; returns the number read, fewer only at the end
  // of the file. Failure is a system error.
  size_t ReadAt(int64_t offset, uint8_t* dest, size_t length) const;

 private:
  int m_descriptor = -1;
  bool m_owned = false;
  int64_t m_start = 0;
  int64_t m_length = 0;
};

// Sequential reading of a file through a private buffer. The name "-", or
// one beginning with "-.", reads standard input.
class SimpleFileInputStream : public InputStream {
 public:
  SimpleFileInputStream(const std::string& name, size_t bufferSize);
  // Returns null with result set instead of throwing.
  static std::unique_ptr<SimpleFileInputStream> New(Result& result, const std::string& name, size_t bufferSize);

  void StreamRead(const uint8_t*& data, size_t& length) override;
  bool StreamEnd() const override;
  void StreamSeek(int64_t position) override;
  int64_t StreamPosition() const override;
  // A new stream over the same file, reading from the beginning.
  std::unique_ptr<InputStream> Copy() const override;
  // Throws KErrorUnimplemented for standard input.
  int64_t StreamLength() const override;
  std::string StreamName() const override { return m_name; }

 private:
  BinaryInputFile m_file;
  std::vector<uint8_t> m_buffer;
  std::string m_name;
  int64_t m_length = -1;
  bool m_standardInput = false;
  bool m_endReached = false;
};

// A read-only private mapping of a file range, shared by the streams over
// it; the last holder unmaps it and closes the descriptor.
class MemoryMappedFile {
 public:
  explicit MemoryMappedFile(const std::string& specification);
  MemoryMappedFile(const MemoryMappedFile&) = delete;
  MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
  ~MemoryMappedFile();

  const uint8_t* Data() const noexcept { return m_data; }
  size_t Length() const noexcept { return m_dataLength; }

 private:
  int m_descriptor = -1;
  void* m_mapping = nullptr;
  size_t m_mappedLength = 0;
  size_t m_dataLength = 0;
  const uint8_t* m_data = nullptr;
};

// A stream over a memory-mapped file: the whole rest of the mapping is one
// run.
class MemoryMappedFileInputStream : public InputStream {
 public:
  explicit MemoryMappedFileInputStream(const std::string& specification);

  void StreamRead(const uint8_t*& data, size_t& length) override;
  bool StreamEnd() const override { return m_position >= m_length; }
  void StreamSeek(int64_t position) override;
  int64_t StreamPosition() const override { return static_cast<int64_t>(m_position); }
  // Shares the mapping; the copy reads from the beginning.
  std::unique_ptr<InputStream> Copy() const override;
  int64_t StreamLength() const override { return static_cast<int64_t>(m_length); }
  std::string StreamName() const override { return m_name; }

 private:
  MemoryMappedFileInputStream(const std::string& specification, std::shared_ptr<MemoryMappedFile> file);

  std::string m_name;
  std::shared_ptr<MemoryMappedFile> m_file;
  size_t m_position = 0;
  const uint8_t* m_data = nullptr;
  size_t m_length = 0;
};

// Writes to an open FILE* that it does not own.
class OpenFileOutputStream : public OutputStream {
 public:
  explicit OpenFileOutputStream(FILE* file) noexcept : m_file(file) {}
  void Write(const uint8_t* data, size_t length) override;
  // The file's current offset.
  int64_t Position() const;

 protected:
  FILE* m_file;
};

// Creates (or replaces) a file for binary writing and closes it when
// destroyed.
class FileOutputStream : public OpenFileOutputStream {
 public:
  // An empty name throws KErrorInvalidArgument, a failed open
  // KErrorNotFound.
  explicit FileOutputStream(const std::string& name);
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;
  ~FileOutputStream() override;
  // Returns null with result set instead of throwing.
  static std::unique_ptr<FileOutputStream> New(Result& result, const std::string& name);
  // Writes out what is buffered, has the system store it on its device and
  // closes the file, throwing a system error when any of that fails (the
  // destructor cannot report a failure). Nothing may be written after it.
  void Close();
};

// A new file beside a target, in which the target's replacement is written
// before it takes the target's place in one step, so that a failure on the
// way leaves the target as it was. The new file is made empty, with the
// permissions of the target when that is a file, and removed by the
// destructor unless it was moved into place. Companion files are files
// whose names add a suffix to a file's name (an SQLite journal): those of
// the new file go with it, and those of the target before it is replaced.
class TNewFile {
 public:
  // A target that is a symbolic link is replaced where the link leads.
  // Failure to make the file is a system error.
  explicit TNewFile(const std::string& target, std::vector<std::string> companionSuffixes = {});
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;
  ~TNewFile();

  const std::string& Path() const noexcept { return m_path; }
  // The file that MoveToTarget replaces.
  const std::string& Target() const noexcept { return m_target; }

  // Replaces the target by the new file in one step; a failure is a system
  // error and leaves both as they were.
  void MoveToTarget();

 private:
  std::string m_target;
  std::string m_path;
  std::vector<std::string> m_companions;
};

// True when the path can be queried.
bool FileExists(const char* path) noexcept;
// The size of a file; failure is a system error.
int64_t FileSize(const char* path);
int64_t FileSize(int descriptor);

}  // namespace VeldspireCore
