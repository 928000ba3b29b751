// Byte streams with the engine's integer, variable-length and string
// encodings, and the memory streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VeldspireCore {

class MString;
class String;

// Abstract buffered byte input. A concrete stream hands out runs of bytes
// through StreamRead; the readers here consume them in place and call a
// virtual function only when the current run is used up. Multi-byte
// integers are big-endian unless the reader's name ends in LE.
// The entity reference that stands for one of the five XML markup
// characters (& < > " ') in text and attribute values; null for any other.
const char* XmlEntity(char c) noexcept;
// Appends UTF-8 text with its markup characters as entity references.
void AppendXmlText(std::string& out, const std::string& text);

class InputStream {
 public:
  // Hands out the next run of bytes, starting at StreamPosition(), and
  // advances that position past the run. The run stays valid until the next
  // StreamRead or StreamSeek.
  virtual void StreamRead(const uint8_t*& data, size_t& length) = 0;
  // True when the concrete stream has no more bytes to hand out.
  virtual bool StreamEnd() const = 0;
  // Sets the position at which the next run starts.
  virtual void StreamSeek(int64_t position) = 0;
  // The position at which the next run starts.
  virtual int64_t StreamPosition() const = 0;
  virtual ~InputStream() = default;
  // A new independent stream over the same data.
  virtual std::unique_ptr<InputStream> Copy() const = 0;
  // The total number of bytes.
  virtual int64_t StreamLength() const = 0;
  virtual std::string StreamName() const { return {}; }

  // The position of the next byte to be read.
  int64_t Position() const noexcept { return m_runStart + (m_next - m_runBegin); }
  // True when the current run is used up and the stream has nothing more.
  bool AtEnd() const { return m_left == 0 && StreamEnd(); }

  // Fixed-width numbers.
  uint8_t ReadUint8() {
    if (m_left) {
      m_left--;
      return *m_next++;
    }
    return ReadUint8Helper();
  }
  uint8_t ReadUint8Helper();
  uint16_t ReadUint16();
  uint16_t ReadUint16LE();
  uint32_t ReadUint32();
  uint32_t ReadUint32LE();
  uint64_t ReadUint40() { return m_left >= 5 ? TakeBigEndian(5) : ReadUint40Helper(); }
  uint64_t ReadUint48() { return m_left >= 6 ? TakeBigEndian(6) : ReadUint48Helper(); }
  uint64_t ReadUint56() { return m_left >= 7 ? TakeBigEndian(7) : ReadUint56Helper(); }
  uint64_t ReadUint40Helper();
  uint64_t ReadUint48Helper();
  uint64_t ReadUint56Helper();
  // Sizes 1, 2 and 4; any other size throws KErrorUnimplemented.
  uint32_t ReadUintOfSize(int size);
  uint32_t ReadUintOfSizeLE(int size);
  float ReadFloat();
  float ReadFloatLE();
  double ReadDouble();
  double ReadDoubleLE();

  // Variable-length unsigned integers (7-bit groups, least significant
  // first) and their zig-zag signed form; over-long forms throw
  // KErrorCorrupt. ReadUintMax32 reads at most five bytes (a sixth is
  // corrupt) and drops the bits of the fifth beyond the 32nd, so a larger
  // value is cut to its low 32 bits; ReadIntMax32 throws KErrorCorrupt for
  // a value outside the 32-bit range.
  uint64_t ReadUint() {
    if (m_left && *m_next < 0x80) {
      m_left--;
      return *m_next++;
    }
    return ReadUintHelper();
  }
  uint32_t ReadUintMax32();
  int64_t ReadInt() {
    uint64_t u = ReadUint();
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
  }
  int32_t ReadIntMax32();

  // A file position of 4 or 5 bytes, and a position with a 16-bit
  // degree-square number of 6 or 7 bytes, after SetFilePosBytes.
  uint64_t ReadFilePos() { return m_filePosBytes == 4 ? ReadUint32() : ReadUint40(); }
  uint64_t ReadFilePosWithDegreeSquare() { return m_filePosBytes == 4 ? ReadUint48() : ReadUint56(); }
  // Accepts 4 and 5 only; any other size throws KErrorInvalidArgument.
  void SetFilePosBytes(int size);
  int FilePosBytes() const noexcept { return m_filePosBytes; }

  // Strings. The length-prefixed form is one length byte, or 255 and a
  // 32-bit length of at least 255, then UTF-8 bytes; count, when not null,
  // receives the bytes consumed.
  String ReadString(size_t* count = nullptr);
  std::string ReadUtf8StringToStdString();
  void SkipUtf8String(size_t* count = nullptr);
  // A varint byte count, then UTF-8. The String form throws KErrorEndOfData
  // when fewer bytes arrive; the std::string form returns what arrived.
  String ReadUtf8StringWithLength();
  std::string ReadUtf8StringWithLengthToStdString();
  String ReadNullTerminatedString();

  // Copies up to count bytes; got is the number copied (fewer only at the
  // end of the data).
  void ReadBytes(uint8_t* dest, size_t count, size_t& got);
  // Hands out the rest of the current run, fetching one when it is empty;
  // length 0 at the end of the data.
  void Read(const uint8_t*& data, size_t& length);
  // Reads one line ended by CR, LF or CR LF; the line end is consumed and
  // not stored. Stops after max bytes, leaving the rest of the line unread.
  void ReadLine(uint8_t* dest, size_t max, size_t& got);

  void Seek(int64_t position);
  void Skip(int64_t count);
  // Gathers a value of count bytes (at most 8) that straddles runs into the
  // scratch area and returns it there.
  const uint8_t* ReadAdditionalBytes(size_t count);

 protected:
  InputStream() = default;
  InputStream(const InputStream&) = default;
  InputStream& operator=(const InputStream&) = default;

 private:
  uint64_t TakeBigEndian(size_t count) noexcept {
    uint64_t v = 0;
    for (size_t i = 0; i < count; i++) v = (v << 8) | m_next[i];
    m_next += count;
    m_left -= count;
    return v;
  }
  // A pointer to count bytes (at most 8) in the run or the scratch area.
  const uint8_t* Take(size_t count) {
    if (m_left >= count) {
      const uint8_t* p = m_next;
      m_next += count;
      m_left -= count;
      return p;
    }
    return ReadAdditionalBytes(count);
  }
  // Drops the run and seeks the concrete stream; when the seek fails the
  // run and the position stay as they were.
  void SeekOutsideRun(int64_t position);
  // Fetches the next run; returns false when it is empty.
  bool NextRun();
  // Like NextRun, but throws KErrorEndOfData for an empty run.
  void MustNextRun();
  // Fetches a run only when the stream is not at its end.
  bool NextRunUnlessAtEnd();
  void DropRun() noexcept;
  uint64_t ReadUintHelper();
  // Appends up to count bytes to text; returns the number appended.
  size_t AppendBytes(std::string& text, size_t count);
  std::string ReadPrefixedBytes(size_t* count);

  uint8_t m_scratch[8] = {};
  const uint8_t* m_next = nullptr;
  uint64_t m_left = 0;
  int64_t m_runStart = 0;
  const uint8_t* m_runBegin = nullptr;
  int32_t m_filePosBytes = 4;
};

// Abstract byte output with the engine's encodings.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void Write(const uint8_t* data, size_t length) = 0;

  void WriteUint8(uint8_t value) { Write(&value, 1); }
  void WriteUint16(uint16_t value);
  void WriteUint16LE(uint16_t value);
  void WriteUint32(uint32_t value);
  void WriteUint32LE(uint32_t value);
  // The low 1, 2 or 4 bytes; nothing for any other size.
  void WriteUint(uint32_t value, int size);
  void WriteUintLE(uint32_t value, int size);
  // Varint and zig-zag varint, in the fewest bytes.
  void WriteUint(uint64_t value);
  void WriteInt(int64_t value);
  void WriteFloat(float value);
  void WriteFloatLE(float value);
  void WriteDouble(double value);
  void WriteDoubleLE(double value);
  // Bare UTF-8.
  void WriteString(const MString& text);
  void WriteNullTerminatedString(const MString& text);
  // Length-prefixed UTF-8.
  void WriteVdm1String(const char* text);
  void WriteVdm1String(const MString& text);
  // Varint byte count, then the bytes.
  void WriteUtf8StringWithLength(const std::string& text);
  void WriteUtf8StringWithLength(const MString& text);
  // UTF-8 with the five XML special characters written as entities.
  void WriteXmlText(const MString& text);

 protected:
  OutputStream() = default;

 private:
  void WriteVdm1Bytes(const char* data, size_t length);
};

// An input stream over bytes that belong to the caller and must outlive it.
class MemoryInputStream : public InputStream {
 public:
  MemoryInputStream(const uint8_t* data, size_t length) noexcept : m_data(data), m_length(length) {}

  void StreamRead(const uint8_t*& data, size_t& length) override;
  bool StreamEnd() const override { return m_position >= m_length; }
  void StreamSeek(int64_t position) override;
  int64_t StreamPosition() const override { return static_cast<int64_t>(m_position); }
  // The copy continues where this stream stands.
  std::unique_ptr<InputStream> Copy() const override;
  int64_t StreamLength() const override { return static_cast<int64_t>(m_length); }

 private:
  const uint8_t* m_data;
  size_t m_length;
  size_t m_position = 0;
};

// An output stream that appends to a byte vector.
class MemoryOutputStream : public OutputStream {
 public:
  void Write(const uint8_t* data, size_t length) override;
  const std::vector<uint8_t>& Bytes() const noexcept { return m_bytes; }
  // Hands the collected bytes over and leaves the stream empty.
  std::vector<uint8_t> TakeBytes() noexcept { return std::move(m_bytes); }

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace VeldspireCore
