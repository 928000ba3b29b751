/*
 * Wraps POSIX and stdio files as input and output streams, and throws a Result when a system call
 * fails. A specification is first parsed into a name or descriptor and a byte range, then the
 * range is checked against the file's size, and from there on stream positions count from the
 * start of the range. Sequential streams rely on the descriptor's own offset, while positioned
 * reads and mappings leave it alone. For output, a new file is written beside its target and then
 * renamed over it, so the target is replaced in one step.
 */
#include "base/veldspire_file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VeldspireCore {

namespace {

// An error number of 0 is reported as EIO, so that a failure cannot turn into a success code.
[[noreturn]] void ThrowSystemError(int error) { throw Result(SystemErrorCode(error ? error : EIO)); }

bool IsDecimalDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Parsing stops at the first character that is not part of the number, so the comma before the
// next field ends it.
int64_t ParseDecimal(const char* text) noexcept {
  // Text that is not a number reads as 0; out-of-range values saturate.
  return std::strtoll(text, nullptr, 10);
}

}  // namespace

// ---------------------------------------------------------------------------
// FileParam

FileParam::FileParam(const char* specification) {
  // The form is name,start,length or :descriptor,start,length, with the last two optional. The
  // text map.bin,100,50 gives the name map.bin, start 100 and length 50. A name cannot contain a
  // comma, because the first one ends it.
  if (!specification || !*specification || *specification == ',') throw Result(KErrorInvalidArgument);
  const char* comma = std::strchr(specification, ',');
  size_t nameLength = comma ? size_t(comma - specification) : std::strlen(specification);
  // A digit must follow the colon; :abc is taken as a file name.
  if (nameLength > 1 && specification[0] == ':' && IsDecimalDigit(specification[1])) {
    int64_t descriptor = ParseDecimal(specification + 1);
    // Saturates, because a plain cast of a large number could yield the number of some other open
    // descriptor.
    m_descriptor = descriptor > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                    : static_cast<int32_t>(descriptor);
  } else {
    m_name.assign(specification, nameLength);
  }
  if (!comma) return;
  m_start = ParseDecimal(comma + 1);
  // An empty start field reads as 0, so map.bin,,50 means the first 50 bytes.
  const char* second = std::strchr(comma + 1, ',');
  if (second) m_length = ParseDecimal(second + 1);
}

// ---------------------------------------------------------------------------
// BinaryInputFile

BinaryInputFile::BinaryInputFile(BinaryInputFile&& other) noexcept
    : m_descriptor(other.m_descriptor), m_owned(other.m_owned), m_start(other.m_start), m_length(other.m_length) {
  // The source gives up the descriptor, otherwise both objects would close it.
  other.m_descriptor = -1;
  other.m_owned = false;
}

BinaryInputFile& BinaryInputFile::operator=(BinaryInputFile&& other) noexcept {
  // Without this test a self-assignment would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    m_descriptor = other.m_descriptor;
    m_owned = other.m_owned;
    m_start = other.m_start;
    m_length = other.m_length;
    other.m_descriptor = -1;
    other.m_owned = false;
  }
  return *this;
}

BinaryInputFile::~BinaryInputFile() { Close(); }

void BinaryInputFile::Close() noexcept {
  // Standard input is used without being owned and stays open. The fields are reset afterwards, so
  // a second Close does nothing.
  if (m_descriptor >= 0 && m_owned) ::close(m_descriptor);
  m_descriptor = -1;
  m_owned = false;
  m_start = 0;
  m_length = 0;
}

// A missing name is rejected before Close, so the file already open is kept; once open has been
// tried, that file is gone. Every failure of open is reported as KErrorNotFound, whatever its
// cause.
void BinaryInputFile::Open(const char* name, int64_t start, int64_t length) {
  if (!name || !*name) throw Result(KErrorInvalidArgument);
  Close();
  int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw Result(KErrorNotFound);
  m_descriptor = descriptor;
  // Set before the range is checked: if SetStartAndLength throws, the descriptor already has an
  // owner that will close it.
  m_owned = true;
  SetStartAndLength(start, length);
}

// Takes over the descriptor and closes it later, even when the range is refused. It must not be
// the one this object already owns, because Close runs first.
void BinaryInputFile::Open(int descriptor, int64_t start, int64_t length) {
  if (descriptor < 0) throw Result(KErrorInvalidArgument);
  Close();
  m_descriptor = descriptor;
  m_owned = true;
  SetStartAndLength(start, length);
}

void BinaryInputFile::Open(const FileParam& param) {
  if (param.m_descriptor >= 0)
    Open(param.m_descriptor, param.m_start, param.m_length);
  else
    Open(param.m_name.c_str(), param.m_start, param.m_length);
}

void BinaryInputFile::SetStartAndLength(int64_t start, int64_t length) {
  int64_t size = FileSize(m_descriptor);
  if (start < 0 || start > size) throw Result(KErrorInvalidArgument);
  // With a size of 1000 and a start of 200, lengths up to 800 pass. Comparing with what is left
  // avoids the sum start + length, which could overflow. A start equal to the size gives an empty
  // range.
  int64_t available = size - start;
  if (length == KFileToEnd)
    length = available;
  else if (length < 0 || length > available)
    throw Result(KErrorInvalidArgument);
  // Places the descriptor's offset for streams that use read; ReadAt does not depend on it.
  if (::lseek(m_descriptor, start, SEEK_SET) < 0) ThrowSystemError(errno);
  m_start = start;
  m_length = length;
}

void BinaryInputFile::UseStandardInput() noexcept {
  Close();
  m_descriptor = 0;
  m_owned = false;
  m_start = 0;
  // The amount of standard input is not known in advance, so the length is left open.
  m_length = KFileToEnd;
}

// Reads at an offset within the range without moving the descriptor's own offset. It repeats after
// partial reads and interrupted calls, so a result below length means the file ended. It does not
// compare with m_length; keeping inside the range is up to the caller.
size_t BinaryInputFile::ReadAt(int64_t offset, uint8_t* dest, size_t length) const {
  size_t got = 0;
  while (got < length) {
    ssize_t n = ::pread(m_descriptor, dest + got, length - got, m_start + offset + int64_t(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno);
    }
    if (n == 0) break;
    got += size_t(n);
  }
  return got;
}

// ---------------------------------------------------------------------------
// SimpleFileInputStream

SimpleFileInputStream::SimpleFileInputStream(const std::string& name, size_t bufferSize)
    : m_buffer(std::max<size_t>(bufferSize, 1024), 0), m_name(name) {
  // Standard input has no length to query, so this branch returns before m_length is set, and the
  // other methods test m_standardInput before they use it.
  if (name == "-" || name.starts_with("-.")) {
    m_file.UseStandardInput();
    m_standardInput = true;
    return;
  }
  m_file.Open(FileParam(name.c_str()));
  m_length = m_file.Length();
}

std::unique_ptr<SimpleFileInputStream> SimpleFileInputStream::New(Result& result, const std::string& name,
                                                                  size_t bufferSize) {
  try {
    auto stream = std::make_unique<SimpleFileInputStream>(name, bufferSize);
    result = KErrorNone;
    return stream;
  } catch (...) {
    result = CurrentExceptionResult();
    return nullptr;
  }
}

// Fills the one buffer from the descriptor's current offset, so the data of the previous call is
// overwritten. With 70000 bytes and a buffer of 65536, the calls return 65536, 4464 and then 0
// bytes.
void SimpleFileInputStream::StreamRead(const uint8_t*& data, size_t& length) {
  size_t wanted = m_buffer.size();
  if (!m_standardInput) {
    // A sub-range ends where its length says, not at the end of the file.
    int64_t rest = m_length - StreamPosition();
    // The rest can be negative if the offset has moved past the range; that counts as the end and
    // no read is made.
    if (rest < int64_t(wanted)) wanted = rest > 0 ? size_t(rest) : 0;
  }
  ssize_t n = 0;
  if (wanted) {
    do n = ::read(m_file.Descriptor(), m_buffer.data(), wanted);
    while (n < 0 && errno == EINTR);
    if (n < 0) ThrowSystemError(errno);
  }
  if (n == 0) m_endReached = true;
  data = m_buffer.data();
  length = size_t(n);
}

// For standard input the end shows only after a read has returned nothing, so this can be false
// although no more data will come.
bool SimpleFileInputStream::StreamEnd() const {
  if (m_standardInput) return m_endReached;
  return StreamPosition() == m_length;
}

void SimpleFileInputStream::StreamSeek(int64_t position) {
  // Standard input accepts only position 0. On a pipe that seek succeeds without bringing back
  // what was already read.
  int64_t limit = m_standardInput ? 0 : m_length;
  if (position < 0 || position > limit) throw Result(KErrorInvalidArgument);
  if (::lseek(m_file.Descriptor(), m_file.Start() + position, SEEK_SET) < 0) {
    // Standard input may be a pipe, which cannot be rewound.
    if (!(m_standardInput && errno == ESPIPE)) ThrowSystemError(errno);
  }
  m_endReached = false;
}

int64_t SimpleFileInputStream::StreamPosition() const {
  if (m_standardInput) return 0;
  // The position is taken from the descriptor and not counted here, so anything else that moves
  // its offset moves this stream too.
  off_t offset = ::lseek(m_file.Descriptor(), 0, SEEK_CUR);
  if (offset < 0) ThrowSystemError(errno);
  int64_t position = int64_t(offset) - m_file.Start();
  if (position < 0) ThrowSystemError(EINVAL);
  return position;
}

std::unique_ptr<InputStream> SimpleFileInputStream::Copy() const {
  // A named file is opened again, which gives the copy its own descriptor, offset and buffer,
  // starting at the beginning of the range.
  auto copy = std::make_unique<SimpleFileInputStream>(m_name, m_buffer.size());
  copy->SetFilePosBytes(FilePosBytes());
  return copy;
}

int64_t SimpleFileInputStream::StreamLength() const {
  if (m_standardInput) throw Result(KErrorUnimplemented);
  return m_length;
}

// ---------------------------------------------------------------------------
// Memory-mapped files

MemoryMappedFile::MemoryMappedFile(const std::string& specification) {
  FileParam param(specification.c_str());
  if (param.m_descriptor >= 0) {
    // The descriptor now belongs to this object, which closes it on failure as well as in the
    // destructor.
    m_descriptor = param.m_descriptor;
  } else {
    if (param.m_name.empty()) throw Result(KErrorInvalidArgument);
    m_descriptor = ::open(param.m_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_descriptor < 0) throw Result(KErrorNotFound);
  }
  // A destructor does not run for an object whose constructor throws, so the descriptor has to be
  // closed in the handler.
  try {
    int64_t size = FileSize(m_descriptor);
    // A range outside the file would map pages that fault when read.
    if (param.m_start < 0 || param.m_start > size) throw Result(KErrorInvalidArgument);
    int64_t length = size - param.m_start;
    if (param.m_length != KFileToEnd) {
      if (param.m_length < 0 || param.m_length > length) throw Result(KErrorInvalidArgument);
      length = param.m_length;
    }
    m_dataLength = size_t(length);
    // mmap refuses a length of 0, so an empty range stays without a mapping.
    if (length == 0) return;
    int64_t page = ::sysconf(_SC_PAGESIZE);
    // A mapping must begin on a page boundary. With pages of 4096 and a start of 5000, it begins
    // at 4096, is 904 bytes longer than the data, and m_data points 904 bytes into it.
    int64_t offset = param.m_start % page;
    m_mappedLength = size_t(length + offset);
    void* mapping = ::mmap(nullptr, m_mappedLength, PROT_READ, MAP_PRIVATE, m_descriptor, param.m_start - offset);
    if (mapping == MAP_FAILED) ThrowSystemError(errno);
    m_mapping = mapping;
    m_data = static_cast<const uint8_t*>(mapping) + offset;
  } catch (...) {
    ::close(m_descriptor);
    throw;
  }
}

MemoryMappedFile::~MemoryMappedFile() {
  // The length must be the mapped one, including the bytes before the data, not m_dataLength.
  if (m_mapping) ::munmap(m_mapping, m_mappedLength);
  if (m_descriptor >= 0) ::close(m_descriptor);
}

MemoryMappedFileInputStream::MemoryMappedFileInputStream(const std::string& specification)
    : MemoryMappedFileInputStream(specification, std::make_shared<MemoryMappedFile>(specification)) {}

// The data pointer is read through the member m_file, since the parameter has been moved from by
// then. Holding m_file keeps the mapping alive for as long as this stream points into it.
MemoryMappedFileInputStream::MemoryMappedFileInputStream(const std::string& specification,
                                                         std::shared_ptr<MemoryMappedFile> file)
    : m_name(specification), m_file(std::move(file)), m_data(m_file->Data()), m_length(m_file->Length()) {}

// Returns everything that is left as one run. At the end it throws, where the file streams above
// return a length of 0.
void MemoryMappedFileInputStream::StreamRead(const uint8_t*& data, size_t& length) {
  if (m_position >= m_length) throw Result(KErrorEndOfData);
  data = m_data + m_position;
  length = m_length - m_position;
  m_position = m_length;
}

void MemoryMappedFileInputStream::StreamSeek(int64_t position) {
  if (position < 0) throw Result(KErrorInvalidArgument);
  if (uint64_t(position) > m_length) throw Result(KErrorEndOfData);
  m_position = size_t(position);
}

// Shares the mapping, so nothing is opened or mapped again, and does not take over the current
// position.
std::unique_ptr<InputStream> MemoryMappedFileInputStream::Copy() const {
  std::unique_ptr<MemoryMappedFileInputStream> copy(new MemoryMappedFileInputStream(m_name, m_file));
  copy->SetFilePosBytes(FilePosBytes());
  return copy;
}

// ---------------------------------------------------------------------------
// Output files

void OpenFileOutputStream::Write(const uint8_t* data, size_t length) {
  // An empty write succeeds even after Close, because this test comes before the one for an open
  // file.
  if (!length) return;
  if (!m_file) throw Result(KErrorInvalidArgument);
  std::fwrite(data, 1, length, m_file);
  // The error flag of a FILE stays set, so after one failure later writes throw too. Success means
  // only that stdio took the data; Close reports what fails afterwards.
  if (std::ferror(m_file)) ThrowSystemError(errno);
}

int64_t OpenFileOutputStream::Position() const {
  long offset = std::ftell(m_file);
  if (offset < 0) ThrowSystemError(errno);
  return offset;
}

namespace {

FILE* OpenForWriting(const std::string& name) {
  if (name.empty()) throw Result(KErrorInvalidArgument);
  // This mode empties an existing file at once.
  FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) throw Result(KErrorNotFound);
  return file;
}

}  // namespace

FileOutputStream::FileOutputStream(const std::string& name) : OpenFileOutputStream(OpenForWriting(name)) {}

// Closes without reporting errors, so a caller that must know whether the data arrived has to call
// Close first.
FileOutputStream::~FileOutputStream() {
  if (m_file) std::fclose(m_file);
}

void FileOutputStream::Close() {
  FILE* file = m_file;
  // Cleared before anything can throw, so neither the destructor nor a second Close touches the
  // file again.
  m_file = nullptr;
  if (!file) return;
  int error = 0;
  // The flush comes first because fsync covers only what has already left the stdio buffer. If it
  // fails, fsync is skipped.
  if (std::fflush(file) != 0 || std::ferror(file))
    error = errno ? errno : EIO;
  else if (::fsync(::fileno(file)) != 0 && errno != EINVAL && errno != EROFS)
    // Devices and pipes that cannot be synchronised have nothing to lose.
    error = errno;
  // The file is closed whatever happened before, and the first error is the one reported.
  if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
  if (error) ThrowSystemError(error);
}

std::unique_ptr<FileOutputStream> FileOutputStream::New(Result& result, const std::string& name) {
  try {
    auto stream = std::make_unique<FileOutputStream>(name);
    result = KErrorNone;
    return stream;
  } catch (...) {
    result = CurrentExceptionResult();
    return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Replacing files

namespace {

// Where a link leads: the target itself when it is no symbolic link (or a
// dangling one), else the file it resolves to.
std::string ResolvedTarget(const std::string& target) {
  struct stat info;
  // lstat looks at the link itself, where stat would follow it. Renaming onto an unresolved link
  // would replace the link and leave the file behind it unchanged.
  if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
  char* resolved = ::realpath(target.c_str(), nullptr);
  if (!resolved) return target;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace

// Creates an empty file next to the target, named for example map.db-new-1234-0, and leaves the
// target untouched until MoveToTarget. Sharing the directory matters because rename cannot cross
// file systems.
TNewFile::TNewFile(const std::string& target, std::vector<std::string> companionSuffixes)
    : m_target(ResolvedTarget(target)), m_companions(std::move(companionSuffixes)) {
  struct stat targetStatus;
  const bool targetExists = ::stat(m_target.c_str(), &targetStatus) == 0;
  for (int attempt = 0;; attempt++) {
    std::string path = m_target + "-new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    // O_EXCL makes the call fail on an existing name, so a file left by someone else is not opened
    // or overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The mode given to open is reduced by the process's umask, so the target's permissions have
    // to be set separately.
    if (fd >= 0) {
      // A replacement keeps the permissions of the file it replaces.
      if (targetExists && S_ISREG(targetStatus.st_mode)) ::fchmod(fd, targetStatus.st_mode & 07777);
      ::close(fd);
      m_path = std::move(path);
      return;
    }
    // A taken name leads to the next number, up to 100; other errors end the search at once.
    if (errno != EEXIST || attempt >= 100) ThrowSystemError(errno);
  }
}

TNewFile::~TNewFile() {
  // The path is empty after a successful move, and then nothing is deleted. Otherwise the
  // unfinished file and its companions are removed.
  if (m_path.empty()) return;
  ::unlink(m_path.c_str());
  for (const std::string& suffix : m_companions) ::unlink((m_path + suffix).c_str());
}

void TNewFile::MoveToTarget() {
  // Companions left beside the target belong to the file being replaced and
  // could be applied to the new one.
  for (const std::string& suffix : m_companions) ::unlink((m_target + suffix).c_str());
  // Rename swaps the files in one step, so a reader opening the target finds either the old or the
  // new one. If it fails, m_path is kept and the destructor removes the new file.
  if (::rename(m_path.c_str(), m_target.c_str()) != 0) ThrowSystemError(errno);
  m_path.clear();
}

// ---------------------------------------------------------------------------
// File queries

bool FileExists(const char* path) noexcept {
  struct stat info;
  // stat follows links, so a dangling link counts as missing, as does a path that cannot be
  // examined.
  return path && ::stat(path, &info) == 0;
}

int64_t FileSize(const char* path) {
  struct stat info;
  if (!path || ::stat(path, &info) != 0) ThrowSystemError(path ? errno : EINVAL);
  return info.st_size;
}

int64_t FileSize(int descriptor) {
  struct stat info;
  if (::fstat(descriptor, &info) != 0) ThrowSystemError(errno);
  return info.st_size;
}

}  // namespace VeldspireCore
