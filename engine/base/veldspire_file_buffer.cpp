/*
 * Serves a file as fixed blocks of plain data that readers share and do not change. A stream asks
 * its file for the block at a position, the file passes its data length and cipher on to the
 * cache, and the cache reads and decrypts the block only when it holds no copy. A stream keeps a
 * reference to its current block, so the bytes it handed out stay valid when the cache drops that
 * block. An encrypted file has its header checked once, on opening, and that fixes the length and
 * cipher for every later block.
 */
#include "base/veldspire_file_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/veldspire_arc_cache.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "base/veldspire_twofish_encryption.h"

namespace VeldspireCore {

namespace {

// The encrypted container: magic, plain length, initial vector, then the
// ciphertext of the whole data chained from that vector.
constexpr size_t KHeaderSize = 32;
// The ciphertext for plain position p lies at file offset p + 32, so reading from p + 16 fetches
// the 16 bytes before it as well. For p = 0 these are the initial vector in the header, for a
// later block the last ciphertext of the block before it.
constexpr size_t KChainOffset = 16;
constexpr char KMagic32[8] = {'V', 'd', 'C', 'i', 'T', 'w', 'o', 'f'};
constexpr char KMagic64[8] = {'V', 'D', 'C', 'I', 'T', 'w', 'o', 'f'};

// The bytes 0, 0, 1, 0 give 256. A count above 8 would shift the first bytes out of the result.
uint64_t BigEndianField(const uint8_t* p, size_t count) noexcept {
  uint64_t v = 0;
  for (size_t i = 0; i < count; i++) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// FileBuffer

FileBuffer::FileBuffer(const BinaryInputFile& file, int64_t blockIndex, int64_t dataLength, const Encryption* cipher) {
  m_start = blockIndex * KFileBufferSize;
  // The last block is cut at the end of the data: with 100000 bytes, block 1 holds 34464, and a
  // block beyond the data is clamped to size 0.
  int64_t size = std::clamp<int64_t>(dataLength - m_start, 0, KFileBufferSize);
  if (!cipher) {
    if (m_start < 0 || m_start > file.Length()) throw Result(KErrorInvalidArgument);
    m_bytes.assign(size_t(size), 0);
    file.ReadAt(m_start, m_bytes.data(), size_t(size));
  } else {
    // The 16 bytes before a block's ciphertext are its chaining value, so
    // each block decrypts by itself.
    if (m_start < 0 || m_start + int64_t(KChainOffset) > file.Length()) throw Result(KErrorInvalidArgument);
    const size_t blockLength = size_t(cipher->BlockLength());
    // Ciphertext comes in whole cipher blocks, so 100 bytes of text need 112 bytes of it when a
    // block has 16.
    size_t cipherLength = (size_t(size) + blockLength - 1) / blockLength * blockLength;
    m_bytes.assign(KChainOffset + cipherLength, 0);
    file.ReadAt(m_start + int64_t(KChainOffset), m_bytes.data(), m_bytes.size());
    uint8_t* text = m_bytes.data() + KChainOffset;
    cipher->DecryptBlocks(text, text, m_bytes.data(), cipherLength / blockLength);
    // Removing the chaining value in front and then the padding behind makes Data() point at the
    // byte of position Start().
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + KChainOffset);
    m_bytes.resize(size_t(size));
  }
  m_end = m_start + size;
}

// ---------------------------------------------------------------------------
// FileBufferCache

struct FileBufferCache::Cache {
  ARCCache<FileBufferCacheKey, std::shared_ptr<const FileBuffer>, FileBufferCacheKeyHash> blocks{KCapacity};
};

FileBufferCache::FileBufferCache() : m_cache(std::make_unique<Cache>()) {}

// Defined here because the unique_ptr needs the complete Cache type to delete it, and the header
// only declares that type.
FileBufferCache::~FileBufferCache() = default;

// Position 70000 falls into block 1, which starts at 65536. The key holds neither dataLength nor
// cipher, so all calls for one descriptor must pass the same ones; otherwise a hit would return a
// block made with other values.
std::shared_ptr<const FileBuffer> FileBufferCache::Buffer(const BinaryInputFile& file, int64_t position,
                                                          int64_t dataLength, const Encryption* cipher) {
  std::lock_guard<std::mutex> lock(m_mutex);
  FileBufferCacheKey key{file.Descriptor(), position / KFileBufferSize};
  std::shared_ptr<const FileBuffer> buffer;
  if (m_cache->blocks.Get(key, buffer)) return buffer;
  buffer = std::make_shared<const FileBuffer>(file, key.m_blockIndex, dataLength, cipher);
  m_cache->blocks.Put(key, buffer);
  return buffer;
}

void FileBufferCache::DeleteBuffersForFile(int descriptor) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cache->blocks.RemoveIf([descriptor](const FileBufferCacheKey& key) { return key.m_descriptor == descriptor; });
}

// ---------------------------------------------------------------------------
// BufferedFile

BufferedFile::BufferedFile(std::shared_ptr<FileBufferCache> cache, const std::string& specification,
                           const std::string* key)
    : m_cache(cache ? std::move(cache) : std::make_shared<FileBufferCache>()) {
  m_file.Open(FileParam(specification.c_str()));
  m_dataLength = m_file.Length();
  if (!key) return;

  m_cipher = std::make_unique<CTwofishEncryption>();
  m_cipher->SetKey(reinterpret_cast<const uint8_t*>(key->data()), key->size());
  uint8_t header[KHeaderSize];
  // The header is read directly, not through the cache, so a constructor that throws leaves no
  // blocks behind under a descriptor that is about to be closed.
  if (m_file.ReadAt(0, header, KHeaderSize) < KHeaderSize) throw Result(KErrorIo);
  if (std::memcmp(header, KMagic32, 8) == 0) {
    // This form keeps the length in bytes 8 to 11 and needs the value 16 in bytes 12 to 15; the
    // other form uses all eight bytes for the length.
    if (BigEndianField(header + 12, 4) != 16) throw Result(KErrorUnimplemented);
    m_dataLength = int64_t(BigEndianField(header + 8, 4));
  } else if (std::memcmp(header, KMagic64, 8) == 0) {
    uint64_t length = BigEndianField(header + 8, 8);
    // Compared while still unsigned, before the cast to the signed m_dataLength.
    if (length > uint64_t(KFileToEnd)) throw Result(KErrorCorrupt);
    m_dataLength = int64_t(length);
  } else {
    throw Result(KErrorUnimplemented);
  }
}

BufferedFile::~BufferedFile() {
  // The cache keys on the descriptor number, which can be reused as soon as
  // the descriptor is closed: remove the blocks first.
  try {
    m_cache->DeleteBuffersForFile(m_file.Descriptor());
  } catch (...) {
    // Only a failure to lock can land here; the blocks then age out.
  }
}

// A file opened without a key has no cipher, and the null pointer makes FileBuffer take its plain
// branch.
std::shared_ptr<const FileBuffer> BufferedFile::Buffer(int64_t position) {
  return m_cache->Buffer(m_file, position, m_dataLength, m_cipher.get());
}

// ---------------------------------------------------------------------------
// BufferedFileInputStream

BufferedFileInputStream::BufferedFileInputStream(std::shared_ptr<FileBufferCache> cache,
                                                 const std::string& specification, const std::string* key)
    : m_name(specification), m_file(std::make_shared<BufferedFile>(std::move(cache), specification, key)) {
  m_length = m_file->DataLength();
}

BufferedFileInputStream::BufferedFileInputStream(const std::string& specification, std::shared_ptr<BufferedFile> file,
                                                 std::shared_ptr<const FileBuffer> buffer, int64_t length)
    : m_name(specification), m_file(std::move(file)), m_buffer(std::move(buffer)), m_length(length) {}

// Hands out the rest of the current block without copying. From position 70000 in a long file this
// is 61072 bytes, up to 131072, where the next call continues. The pointer is good while m_buffer
// holds the block, so a later call that changes blocks may end its life.
void BufferedFileInputStream::StreamRead(const uint8_t*& data, size_t& length) {
  if (m_position >= m_length) {
    data = nullptr;
    length = 0;
    return;
  }
  // A position inside the current block needs neither the cache nor its lock, which also helps
  // after a short seek back.
  if (!m_buffer || m_position < m_buffer->Start() || m_position >= m_buffer->End())
    m_buffer = m_file->Buffer(m_position);
  data = m_buffer->Data() + (m_position - m_buffer->Start());
  length = size_t(m_buffer->End() - m_position);
  m_position = m_buffer->End();
}

void BufferedFileInputStream::StreamSeek(int64_t position) {
  if (position < 0) throw Result(KErrorInvalidArgument);
  // Seeking to exactly m_length is allowed; the next read then returns no data.
  if (position > m_length) throw Result(KErrorEndOfData);
  m_position = position;
}

std::unique_ptr<InputStream> BufferedFileInputStream::Copy() const {
  // Uses new because the constructor is private and make_unique cannot reach it.
  std::unique_ptr<BufferedFileInputStream> copy(new BufferedFileInputStream(m_name, m_file, m_buffer, m_length));
  copy->SetFilePosBytes(FilePosBytes());
  copy->Seek(0);
  return copy;
}

// ---------------------------------------------------------------------------
// NewInputStream

std::unique_ptr<InputStream> NewInputStream(FilePolicy policy, std::shared_ptr<FileBufferCache> cache,
                                            const String& name, const std::string* key) {
  std::string specification = name.CreateUtf8String();
  if (policy == FilePolicy::PrivateCache) cache.reset();
  // A key overrides the policy, since only BufferedFile decrypts.
  if (key) return std::make_unique<BufferedFileInputStream>(std::move(cache), specification, key);
  // Parsing the specification opens nothing. One that gives a descriptor, such as :5, fails this
  // test and ends up in the block cache below.
  if (policy == FilePolicy::SimpleFile && FileParam(specification.c_str()).m_descriptor < 0)
    return std::make_unique<SimpleFileInputStream>(specification, 65536);
  if (policy == FilePolicy::MemoryMapped) return std::make_unique<MemoryMappedFileInputStream>(specification);
  return std::make_unique<BufferedFileInputStream>(std::move(cache), specification, nullptr);
}

}  // namespace VeldspireCore
