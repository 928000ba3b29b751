// Block-cached file reading: files are read in 64 KB blocks kept in a cache
// shared by every file of an engine, and optionally decrypted block by block
// as the blocks enter the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

class CTwofishEncryption;
class Encryption;
class String;

// How a map file is opened (see NewInputStream).
enum class FilePolicy : int32_t {
  Default = 0,
  PrivateCache = 1,  // read through a cache of its own
  TileLoader = 2,    // used by the automatic tile loader; opens as Default
  MemoryMapped = 3,
  SimpleFile = 4  // sequential reading of a named file
};

// The size of one cached block.
constexpr int64_t KFileBufferSize = 65536;

// Identifies a block: the file's descriptor and the block's index.
struct FileBufferCacheKey {
  int32_t m_descriptor = -1;
  int64_t m_blockIndex = 0;
  bool operator==(const FileBufferCacheKey&) const = default;
};

struct FileBufferCacheKeyHash {
  size_t operator()(const FileBufferCacheKey& key) const noexcept {
    return static_cast<size_t>((int64_t(key.m_descriptor) * 2) ^ key.m_blockIndex);
  }
};

// One block of plain data, read (and decrypted) when constructed.
class FileBuffer {
 public:
  // Throws KErrorInvalidArgument for a block outside the file, a system
  // error for a failing read. Bytes that a short read leaves out are 0.
  FileBuffer(const BinaryInputFile& file, int64_t blockIndex, int64_t dataLength, const Encryption* cipher);

  int64_t Start() const noexcept { return m_start; }
  int64_t End() const noexcept { return m_end; }
  const uint8_t* Data() const noexcept { return m_bytes.data(); }

 private:
  int64_t m_start = 0;
  int64_t m_end = 0;
  std::vector<uint8_t> m_bytes;
};

// A thread-safe adaptive cache of file blocks, shared by pointer between the
// files that use it.
class FileBufferCache {
 public:
  static constexpr uint64_t KCapacity = 1024;

  FileBufferCache();
  ~FileBufferCache();
  FileBufferCache(const FileBufferCache&) = delete;
  FileBufferCache& operator=(const FileBufferCache&) = delete;

  // The block that holds position, from the cache or read from the file.
  // The lock is held while a missing block is read, so reads on a shared
  // descriptor never interleave. A failure leaves the cache unchanged.
  std::shared_ptr<const FileBuffer> Buffer(const BinaryInputFile& file, int64_t position, int64_t dataLength,
                                           const Encryption* cipher);
  // Removes every block and ghost key of the descriptor.
  void DeleteBuffersForFile(int descriptor);

 private:
  struct Cache;
  std::mutex m_mutex;
  std::unique_ptr<Cache> m_cache;
};

// An open file read through a block cache, optionally decrypted. Shared by
// the streams over it; the last one closes it.
class BufferedFile {
 public:
  // Without a cache a private one is made. With a key the file must be an
  // encrypted container: KErrorIo for a header shorter than 32 bytes,
  // KErrorUnimplemented for an unknown magic or header form.
  BufferedFile(std::shared_ptr<FileBufferCache> cache, const std::string& specification, const std::string* key);
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  std::shared_ptr<const FileBuffer> Buffer(int64_t position);
  // The length of the plain data.
  int64_t DataLength() const noexcept { return m_dataLength; }

 private:
  BinaryInputFile m_file;
  int64_t m_dataLength = 0;
  std::shared_ptr<FileBufferCache> m_cache;
  std::unique_ptr<CTwofishEncryption> m_cipher;
};

// A stream that hands out the cached blocks of a file as its runs.
class BufferedFileInputStream : public InputStream {
 public:
  BufferedFileInputStream(std::shared_ptr<FileBufferCache> cache, const std::string& specification,
                          const std::string* key);

  void StreamRead(const uint8_t*& data, size_t& length) override;
  bool StreamEnd() const override { return m_position >= m_length; }
  void StreamSeek(int64_t position) override;
  int64_t StreamPosition() const override { return m_position; }
  // Shares the file and the current block; the copy reads from the start.
  std::unique_ptr<InputStream> Copy() const override;
  int64_t StreamLength() const override { return m_length; }
  std::string StreamName() const override { return m_name; }

 private:
  BufferedFileInputStream(const std::string& specification, std::shared_ptr<BufferedFile> file,
                          std::shared_ptr<const FileBuffer> buffer, int64_t length);

  std::string m_name;
  std::shared_ptr<BufferedFile> m_file;
  std::shared_ptr<const FileBuffer> m_buffer;
  int64_t m_position = 0;
  int64_t m_length = 0;
};

// Opens a map file named by a file specification (in UTF-16): with a key
// through the block cache with decryption; otherwise by policy: SimpleFile
// for a named file, MemoryMapped, or the block cache. PrivateCache and an
// empty cache pointer read through a cache of the file's own.
std::unique_ptr<InputStream> NewInputStream(FilePolicy policy, std::shared_ptr<FileBufferCache> cache,
                                            const String& name, const std::string* key);

}  // namespace VeldspireCore
