/*
 * Decodes numbers, strings and lines from runs of bytes that a concrete stream hands out through
 * StreamRead, and encodes the same forms for Write. m_next and m_left mark the unread part of the
 * current run, while m_runBegin and m_runStart tie the run to its place in the stream. NextRun
 * discards the current run, so the readers call it only when that run is used up. A number split
 * between runs is gathered in m_scratch. Seek and Skip stay inside the run when they can and
 * otherwise drop it and move the concrete stream; the memory streams at the end are such concrete
 * ends.
 */
#include "base/veldspire_stream.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

namespace {

uint32_t BigEndian32(const uint8_t* p) noexcept {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t LittleEndian32(const uint8_t* p) noexcept {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
// Each step makes room for one more byte, so 01 02 03 gives 0x010203. At most 8 bytes fit in the
// result.
uint64_t BigEndian(const uint8_t* p, size_t count) noexcept {
  uint64_t v = 0;
  for (size_t i = 0; i < count; i++) v = (v << 8) | p[i];
  return v;
}
uint64_t LittleEndian64(const uint8_t* p) noexcept {
  return (uint64_t(LittleEndian32(p + 4)) << 32) | LittleEndian32(p);
}

void PutBigEndian(uint8_t* p, uint64_t value, size_t count) noexcept {
  // Filled from the last byte back, since the lowest byte of the value is at hand first. Only the
  // low `count` bytes are stored: 0x1234 with a count of 2 gives 12 34.
  for (size_t i = count; i-- > 0;) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}
void PutLittleEndian(uint8_t* p, uint64_t value, size_t count) noexcept {
  for (size_t i = 0; i < count; i++) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Runs

void InputStream::DropRun() noexcept {
  m_next = nullptr;
  m_runBegin = nullptr;
  m_left = 0;
}

bool InputStream::NextRun() {
  // The position is noted before the read, which moves the stream on. The old run is dropped
  // before it too, so if StreamRead throws no stale pointers are left.
  m_runStart = StreamPosition();
  DropRun();
  const uint8_t* data = nullptr;
  size_t length = 0;
  StreamRead(data, length);
  m_runBegin = data;
  m_next = data;
  m_left = length;
  return length != 0;
}

void InputStream::MustNextRun() {
  if (!NextRun()) throw Result(KErrorEndOfData);
}

bool InputStream::NextRunUnlessAtEnd() {
  // The end is tested first because a read there may throw, as it does in MemoryInputStream.
  // Readers for which the end is a normal result use this instead of NextRun.
  if (StreamEnd()) return false;
  return NextRun();
}

const uint8_t* InputStream::ReadAdditionalBytes(size_t count) {
  assert(count <= sizeof(m_scratch));
  // Takes what is left of the run and fills up from the following ones: for 4 bytes with 1 left,
  // that byte is copied first and 3 come from the next run. The result points into m_scratch, so
  // the next call overwrites it.
  size_t have = static_cast<size_t>(std::min<uint64_t>(m_left, count));
  if (have) std::memmove(m_scratch, m_next, have);
  m_next += have;
  m_left -= have;
  while (have < count) {
    MustNextRun();
    size_t n = static_cast<size_t>(std::min<uint64_t>(count - have, m_left));
    std::memcpy(m_scratch + have, m_next, n);
    m_next += n;
    m_left -= n;
    have += n;
  }
  return m_scratch;
}

// ---------------------------------------------------------------------------
// Fixed-width numbers

uint8_t InputStream::ReadUint8Helper() {
  // Meant for a run that is used up, since NextRun would throw unread bytes away.
  if (!NextRun()) return 0;
  m_left--;
  return *m_next++;
}

uint16_t InputStream::ReadUint16() {
  const uint8_t* p = Take(2);
  // The bytes 01 02 give 0x0102 here and 0x0201 in ReadUint16LE.
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint16_t InputStream::ReadUint16LE() {
  const uint8_t* p = Take(2);
  return static_cast<uint16_t>((p[1] << 8) | p[0]);
}

uint32_t InputStream::ReadUint32() { return BigEndian32(Take(4)); }
uint32_t InputStream::ReadUint32LE() { return LittleEndian32(Take(4)); }
uint64_t InputStream::ReadUint40Helper() { return BigEndian(Take(5), 5); }
uint64_t InputStream::ReadUint48Helper() { return BigEndian(Take(6), 6); }
uint64_t InputStream::ReadUint56Helper() { return BigEndian(Take(7), 7); }

uint32_t InputStream::ReadUintOfSize(int size) {
  switch (size) {
    case 1:
      return *Take(1);
    case 2:
      return ReadUint16();
    case 4:
      return ReadUint32();
    default:
      throw Result(KErrorUnimplemented);
  }
}

uint32_t InputStream::ReadUintOfSizeLE(int size) {
  switch (size) {
    case 1:
      return *Take(1);
    case 2:
      return ReadUint16LE();
    case 4:
      return ReadUint32LE();
    default:
      throw Result(KErrorUnimplemented);
  }
}

float InputStream::ReadFloat() { return std::bit_cast<float>(ReadUint32()); }
float InputStream::ReadFloatLE() { return std::bit_cast<float>(ReadUint32LE()); }
double InputStream::ReadDouble() { return std::bit_cast<double>(BigEndian(Take(8), 8)); }
double InputStream::ReadDoubleLE() { return std::bit_cast<double>(LittleEndian64(Take(8))); }

void InputStream::SetFilePosBytes(int size) {
  if (size != 4 && size != 5) throw Result(KErrorInvalidArgument);
  m_filePosBytes = size;
}

// ---------------------------------------------------------------------------
// Variable-length numbers

uint64_t InputStream::ReadUintHelper() {
  uint64_t value = 0;
  // Each byte carries seven bits, lowest group first, and its top bit says that another byte
  // follows: AC 02 gives 0x2C + (2 << 7) = 300. Ten bytes is the longest form, because 64 bits
  // need ten groups of seven.
  if (m_left >= 10) {
    // The whole longest form lies in the run: decode without refill checks.
    const uint8_t* p = m_next;
    for (unsigned i = 0; i < 10; i++) {
      uint8_t b = p[i];
      value |= uint64_t(b & 0x7F) << ((7 * i) & 63);
      if (!(b & 0x80)) {
        m_next = p + i + 1;
        m_left -= i + 1;
        return value;
      }
    }
    // Ten bytes count as read before the error, just as in the slower loop below, so the stream
    // stands at the same place either way.
    m_next = p + 10;
    m_left -= 10;
    throw Result(KErrorCorrupt);
  }
  for (unsigned i = 0; i < 10; i++) {
    // A number may be split between runs, so the refill check is made before each byte.
    if (!m_left) MustNextRun();
    uint8_t b = *m_next++;
    m_left--;
    value |= uint64_t(b & 0x7F) << ((7 * i) & 63);
    if (!(b & 0x80)) return value;
  }
  throw Result(KErrorCorrupt);
}

uint32_t InputStream::ReadUintMax32() {
  uint32_t value = 0;
  // Five groups of seven bits cover 32 bits. If the fifth byte still announces another one, the
  // number is corrupt and no sixth byte is read.
  for (unsigned i = 0; i < 5; i++) {
    if (!m_left) MustNextRun();
    uint8_t b = *m_next++;
    m_left--;
    value |= uint32_t(b & 0x7F) << ((7 * i) & 31);
    if (!(b & 0x80)) return value;
  }
  throw Result(KErrorCorrupt);
}

int32_t InputStream::ReadIntMax32() {
  // Read at full width and then checked, so a value outside the 32-bit range is reported and not
  // silently cut.
  int64_t v = ReadInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) throw Result(KErrorCorrupt);
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------
// Strings

size_t InputStream::AppendBytes(std::string& text, size_t count) {
  // Appended run by run, so that a corrupt length costs no more memory than
  // the bytes that actually arrive.
  size_t got = 0;
  while (got < count) {
    // An empty run ends the loop with a short count, which the caller can compare with what it
    // asked for. An exception from StreamRead passes through.
    if (!m_left && !NextRun()) break;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count - got, m_left));
    text.append(reinterpret_cast<const char*>(m_next), n);
    m_next += n;
    m_left -= n;
    got += n;
  }
  return got;
}

std::string InputStream::ReadPrefixedBytes(size_t* count) {
  size_t used = 1;
  size_t length = *Take(1);
  // Lengths up to 254 take one byte. The value 255 announces a four-byte big-endian length, so 300
  // is stored as FF 00 00 01 2C. A long form holding less than 255 is refused, which leaves one
  // valid encoding for each length.
  if (length == 255) {
    length = ReadUint32();
    used += 4;
    if (length < 255) throw Result(KErrorCorrupt);
  }
  std::string bytes;
  // `used` adds up the prefix, 1 or 5 bytes, and the bytes that actually arrived.
  used += AppendBytes(bytes, length);
  if (count) *count = used;
  return bytes;
}

std::string InputStream::ReadUtf8StringToStdString() { return ReadPrefixedBytes(nullptr); }

String InputStream::ReadString(size_t* count) {
  // A short string that lies wholly in the run is decoded in place.
  if (m_left && *m_next < 255 && m_left > *m_next) {
    size_t length = *m_next;
    String text(reinterpret_cast<const char*>(m_next + 1), length);
    m_next += 1 + length;
    m_left -= 1 + length;
    if (count) *count = 1 + length;
    return text;
  }
  // Strings with the long prefix and those that run past the current run are collected first and
  // decoded as a whole, because a run may end in the middle of a UTF-8 character.
  std::string bytes = ReadPrefixedBytes(count);
  return String(bytes.data(), bytes.size());
}

void InputStream::SkipUtf8String(size_t* count) {
  size_t used = 1;
  int64_t length = *Take(1);
  if (length == 255) {
    length = ReadUint32();
    used += 4;
    if (length < 255) throw Result(KErrorCorrupt);
  }
  // Uses the same prefix as ReadPrefixedBytes but moves past the text without copying it; the
  // count includes the prefix.
  Skip(length);
  if (count) *count = used + static_cast<size_t>(length);
}

std::string InputStream::ReadUtf8StringWithLengthToStdString() {
  uint64_t length = ReadUint();
  std::string bytes;
  // Where size_t has 32 bits, a plain cast of a huge length could wrap to a small one, so it is
  // clamped instead.
  AppendBytes(bytes, static_cast<size_t>(std::min<uint64_t>(length, std::numeric_limits<size_t>::max())));
  return bytes;
}

String InputStream::ReadUtf8StringWithLength() {
  uint64_t length = ReadUint();
  if (length <= m_left) {
    String text(reinterpret_cast<const char*>(m_next), size_t(length));
    m_next += length;
    m_left -= length;
    return text;
  }
  std::string bytes;
  size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, std::numeric_limits<size_t>::max()));
  // Compared with the full 64-bit length and not the clamped one, so a length too large for size_t
  // also counts as missing data.
  if (AppendBytes(bytes, wanted) < length) throw Result(KErrorEndOfData);
  return String(bytes.data(), bytes.size());
}

String InputStream::ReadNullTerminatedString() {
  std::string bytes;
  for (;;) {
    if (!m_left) MustNextRun();
    // Looks for the zero byte one run at a time. Without one, the whole run is added and the next
    // is fetched, and a stream that ends before the zero byte is an error.
    const void* end = std::memchr(m_next, 0, size_t(m_left));
    size_t n = end ? size_t(static_cast<const uint8_t*>(end) - m_next) : size_t(m_left);
    bytes.append(reinterpret_cast<const char*>(m_next), n);
    m_next += n;
    m_left -= n;
    if (end) {
      // The zero byte is consumed but is not part of the string.
      m_next++;
      m_left--;
      return String(bytes.data(), bytes.size());
    }
  }
}

// ---------------------------------------------------------------------------
// Bytes and lines

void InputStream::ReadBytes(uint8_t* dest, size_t count, size_t& got) {
  got = 0;
  while (got < count) {
    // Reaching the end is no error here: `got` tells how many bytes were delivered.
    if (!m_left && !NextRunUnlessAtEnd()) break;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count - got, m_left));
    std::memcpy(dest + got, m_next, n);
    m_next += n;
    m_left -= n;
    got += n;
  }
}

void InputStream::Read(const uint8_t*& data, size_t& length) {
  if (!m_left) NextRunUnlessAtEnd();
  // Hands out the rest of the run itself without copying, so the size of a read depends on the
  // concrete stream. At the end the length is 0.
  data = m_next;
  length = static_cast<size_t>(m_left);
  m_next += m_left;
  m_left = 0;
}

void InputStream::ReadLine(uint8_t* dest, size_t max, size_t& got) {
  got = 0;
  for (;;) {
    // `got` is 0 both for an empty line and at the end of the stream, so it cannot tell the two
    // apart.
    if (!m_left && !NextRunUnlessAtEnd()) return;
    while (m_left) {
      uint8_t b = *m_next;
      if (b == '\r' || b == '\n') {
        m_next++;
        m_left--;
        if (b == '\r') {
          // A line feed right after a carriage return belongs to the same
          // line end, also when it starts the next run.
          if (!m_left) NextRunUnlessAtEnd();
          if (m_left && *m_next == '\n') {
            m_next++;
            m_left--;
          }
        }
        return;
      }
      // Tested after the line end, so a line of exactly `max` bytes takes its line end with it.
      // With max = 4, "abcdef" gives "abcd" now and leaves "ef" for the next call.
      if (got == max) return;
      dest[got++] = b;
      m_next++;
      m_left--;
    }
  }
}

// ---------------------------------------------------------------------------
// Positioning

void InputStream::Seek(int64_t position) {
  if (m_runBegin) {
    // Read and unread bytes together give the length of the run. For a run of 50 bytes starting at
    // 100, Seek(110) gives offset 10 and leaves 40 unread. Position 150 is accepted too: it leaves
    // nothing unread, and the next read fetches a new run.
    int64_t runLength = (m_next - m_runBegin) + static_cast<int64_t>(m_left);
    if (position >= m_runStart && position - m_runStart <= runLength) {
      int64_t offset = position - m_runStart;
      m_next = m_runBegin + offset;
      m_left = static_cast<uint64_t>(runLength - offset);
      return;
    }
  }
  SeekOutsideRun(position);
}

void InputStream::Skip(int64_t count) {
  // A negative count, or one past the run, goes through SeekOutsideRun; converting to unsigned is
  // sound only after the sign test.
  if (count >= 0 && static_cast<uint64_t>(count) <= m_left) {
    m_next += count;
    m_left -= static_cast<uint64_t>(count);
    return;
  }
  SeekOutsideRun(Position() + count);
}

void InputStream::SeekOutsideRun(int64_t position) {
  // All four fields are kept because together they describe the run, and DropRun clears three of
  // them.
  const uint8_t* const next = m_next;
  const uint64_t left = m_left;
  const int64_t runStart = m_runStart;
  const uint8_t* const runBegin = m_runBegin;
  DropRun();
  m_runStart = position;
  try {
    StreamSeek(position);
  } catch (...) {
    // The concrete streams refuse a seek before they change anything, so
    // the dropped run is still valid: a refused seek leaves the stream
    // where it stood instead of skipping the run's unread bytes.
    m_next = next;
    m_left = left;
    m_runStart = runStart;
    m_runBegin = runBegin;
    throw;
  }
}

// ---------------------------------------------------------------------------
// Output

void OutputStream::WriteUint16(uint16_t value) {
  uint8_t b[2];
  PutBigEndian(b, value, 2);
  Write(b, 2);
}

void OutputStream::WriteUint16LE(uint16_t value) {
  uint8_t b[2];
  PutLittleEndian(b, value, 2);
  Write(b, 2);
}

void OutputStream::WriteUint32(uint32_t value) {
  uint8_t b[4];
  PutBigEndian(b, value, 4);
  Write(b, 4);
}

void OutputStream::WriteUint32LE(uint32_t value) {
  uint8_t b[4];
  PutLittleEndian(b, value, 4);
  Write(b, 4);
}

void OutputStream::WriteUint(uint32_t value, int size) {
  // Any other size writes nothing, whereas ReadUintOfSize throws for it.
  if (size != 1 && size != 2 && size != 4) return;
  uint8_t b[4];
  PutBigEndian(b, value, static_cast<size_t>(size));
  Write(b, static_cast<size_t>(size));
}

void OutputStream::WriteUintLE(uint32_t value, int size) {
  if (size != 1 && size != 2 && size != 4) return;
  uint8_t b[4];
  PutLittleEndian(b, value, static_cast<size_t>(size));
  Write(b, static_cast<size_t>(size));
}

void OutputStream::WriteUint(uint64_t value) {
  uint8_t b[10];
  size_t n = 0;
  // Writes the form ReadUintHelper reads, low groups first: 300 gives AC, its low seven bits plus
  // the marker, and then 02. The largest value needs ten bytes, which is the size of the buffer.
  while (value >= 0x80) {
    b[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  b[n++] = static_cast<uint8_t>(value);
  Write(b, n);
}

void OutputStream::WriteInt(int64_t value) {
  // The sign goes into the lowest bit, so small negative numbers stay short: 3 becomes 6 and -3
  // becomes (2 << 1) | 1 = 5. Inverting instead of negating keeps the smallest int64_t from
  // overflowing.
  uint64_t u = value >= 0 ? uint64_t(value) << 1 : ((~uint64_t(value)) << 1) | 1;
  WriteUint(u);
}

void OutputStream::WriteFloat(float value) { WriteUint32(std::bit_cast<uint32_t>(value)); }
void OutputStream::WriteFloatLE(float value) { WriteUint32LE(std::bit_cast<uint32_t>(value)); }

void OutputStream::WriteDouble(double value) {
  uint8_t b[8];
  PutBigEndian(b, std::bit_cast<uint64_t>(value), 8);
  Write(b, 8);
}

void OutputStream::WriteDoubleLE(double value) {
  uint8_t b[8];
  PutLittleEndian(b, std::bit_cast<uint64_t>(value), 8);
  Write(b, 8);
}

void OutputStream::WriteVdm1Bytes(const char* data, size_t length) {
  // Checked before the first write, so a refused string leaves no partial prefix in the output.
  if (length > std::numeric_limits<uint32_t>::max()) throw Result(KErrorInvalidArgument);
  // The limit is 254 because a first byte of 255 announces the long form that ReadPrefixedBytes
  // expects.
  if (length <= 254) {
    WriteUint8(static_cast<uint8_t>(length));
  } else {
    WriteUint8(255);
    WriteUint32(static_cast<uint32_t>(length));
  }
  if (length) Write(reinterpret_cast<const uint8_t*>(data), length);
}

// Null is written like an empty string, as a single zero length byte.
void OutputStream::WriteVdm1String(const char* text) { WriteVdm1Bytes(text, text ? std::strlen(text) : 0); }

void OutputStream::WriteString(const MString& text) {
  std::string utf8 = text.CreateUtf8String();
  // Writes neither length nor terminator, so a reader has to know by other means where the text
  // ends.
  if (!utf8.empty()) Write(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

void OutputStream::WriteNullTerminatedString(const MString& text) {
  std::string utf8 = text.CreateUtf8String();
  // The extra byte is the terminator that c_str() guarantees, so even an empty text writes one
  // byte.
  Write(reinterpret_cast<const uint8_t*>(utf8.c_str()), utf8.size() + 1);
}

void OutputStream::WriteVdm1String(const MString& text) {
  std::string utf8 = text.CreateUtf8String();
  WriteVdm1Bytes(utf8.data(), utf8.size());
}

void OutputStream::WriteUtf8StringWithLength(const MString& text) {
  WriteUtf8StringWithLength(text.CreateUtf8String());
}

// Null means that the character stands for itself. Testing single bytes is enough for UTF-8,
// because the bytes of a multi-byte character are all 0x80 or above and match no case.
const char* XmlEntity(char c) noexcept {
  switch (c) {
    case '\'':
      return "&apos;";
    case '"':
      return "&quot;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    default:
      return nullptr;
  }
}

void AppendXmlText(std::string& out, const std::string& text) {
  for (char c : text) {
    if (const char* entity = XmlEntity(c))
      out += entity;
    else
      out += c;
  }
}

void OutputStream::WriteXmlText(const MString& text) {
  if (text.IsEmpty()) return;
  std::string utf8 = text.CreateUtf8String();
  const char* run = utf8.data();
  const char* end = run + utf8.size();
  for (const char* p = run; p != end; p++) {
    const char* entity = XmlEntity(*p);
    // Plain characters are gathered into one run and written together when an entity or the end
    // comes: "a<b" makes three writes, "a", "&lt;" and "b".
    if (!entity) continue;
    if (p != run) Write(reinterpret_cast<const uint8_t*>(run), size_t(p - run));
    Write(reinterpret_cast<const uint8_t*>(entity), std::strlen(entity));
    run = p + 1;
  }
  if (run != end) Write(reinterpret_cast<const uint8_t*>(run), size_t(end - run));
}

void OutputStream::WriteUtf8StringWithLength(const std::string& text) {
  // The length counts UTF-8 bytes and not characters, as ReadUtf8StringWithLength expects.
  WriteUint(uint64_t(text.size()));
  if (!text.empty()) Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// ---------------------------------------------------------------------------
// Memory streams

void MemoryInputStream::StreamRead(const uint8_t*& data, size_t& length) {
  // All remaining bytes go out as one run that points into the memory, so the position jumps to
  // the end. Reading at the end throws and does not return an empty run.
  if (m_position >= m_length) throw Result(KErrorEndOfData);
  data = m_data + m_position;
  length = m_length - m_position;
  m_position = m_length;
}

void MemoryInputStream::StreamSeek(int64_t position) {
  // Both checks come before the position changes, which SeekOutsideRun depends on when it restores
  // the run. The position just past the last byte is allowed.
  if (position < 0) throw Result(KErrorInvalidArgument);
  if (static_cast<uint64_t>(position) > m_length) throw Result(KErrorEndOfData);
  m_position = static_cast<size_t>(position);
}

std::unique_ptr<InputStream> MemoryInputStream::Copy() const { return std::make_unique<MemoryInputStream>(*this); }

void MemoryOutputStream::Write(const uint8_t* data, size_t length) {
  if (!length) return;
  size_t size = m_bytes.size();
  // Capacity at least doubles, so many small writes do not each reallocate: with 100 bytes in a
  // full buffer, adding 10 reserves 200. A write larger than the current size gets exactly the
  // room it needs.
  if (size + length > m_bytes.capacity()) m_bytes.reserve(std::max(2 * size, size + length));
  m_bytes.insert(m_bytes.end(), data, data + length);
}

}  // namespace VeldspireCore
