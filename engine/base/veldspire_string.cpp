/*
 * Holds text as UTF-16 units and converts it to and from UTF-8, code points and three Windows code
 * pages. The editing methods of MString work on storage they reach through Data, WritableText and
 * ResizeBuffer, while String supplies that storage, first from an inline array and then from the
 * heap. ResizeBuffer may move the units or grant fewer than asked, so an edit fetches its pointer
 * again after resizing and reads m_length to learn what it got. Iterators carry code points one at
 * a time into ReplaceFromIterator and EncodeAll; the bulk UTF-8 loops do the same work without
 * them.
 */
#include "base/veldspire_string.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <new>

namespace VeldspireCore {

namespace {

// Shared by the conversion chunks, the inline part of TScratchUnits and the size from which
// MString::Set decodes UTF-8 straight into its storage.
constexpr size_t KChunkUnits = 128;
// Heap capacities above this many units are refused; a request for more
// than 2^61 units would need one.
constexpr size_t KMaxHeapCapacity = 0x3FFFFFFFFFFFFFFC;

// The pointer must not be null and the units must end in a zero; callers test for null first.
size_t UnitLength(const uint16_t* units) noexcept {
  size_t n = 0;
  while (units[n]) n++;
  return n;
}

// memmove that accepts null pointers with a zero count.
inline void MoveUnits(uint16_t* dest, const uint16_t* source, size_t count) noexcept {
  // memmove is needed because source and destination are often overlapping parts of one text.
  // Passing it a null pointer is undefined even for zero bytes, hence the test.
  if (count) std::memmove(dest, source, count * sizeof(uint16_t));
}

// Whether units lies inside [data, data + length). Uses std::less so that
// pointers into unrelated arrays compare safely.
inline bool LiesInside(const uint16_t* units, const uint16_t* data, size_t length) noexcept {
  if (!units || !data || !length) return false;
  std::less<const uint16_t*> less;
  // The range is half open: a pointer just past the last unit counts as outside.
  return !less(units, data) && less(units, data + length);
}

// One comparison checks both bounds, since a smaller u wraps around to a huge unsigned value:
// 0xD7FF - 0xD800 gives 0xFFFFFFFF, which is not below 0x400.
inline bool IsHighSurrogate(uint32_t u) noexcept { return u - 0xD800 < 0x400; }
inline bool IsLowSurrogate(uint32_t u) noexcept { return u - 0xDC00 < 0x400; }
inline bool IsSurrogate(uint32_t u) noexcept { return u - 0xD800 < 0x800; }

// The number of following bytes announced by a UTF-8 byte of 0x80 or more,
// and the payload bits it carries itself.
inline int FollowingBytes(uint8_t lead) noexcept {
  // A stray continuation byte (0x80 to 0xBF) also lands here and is treated as the lead of a
  // two-byte sequence.
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}
// Masks off the length marker of the lead byte. For 0xE2 with 2 following bytes the mask is (1 <<
// 4) - 1 = 0x0F, which leaves 2.
inline uint32_t LeadPayload(uint8_t lead, int following) noexcept {
  // 1 following: 5 bits; 2: 4; 3: 3; 4: 2; 5: 1.
  return lead & ((1u << (6 - following)) - 1);
}

// Appends the UTF-8 form of one code point to out (when not null) and
// returns its byte count; out-of-range values become U+FFFF.
inline size_t EncodeUtf8(uint8_t* out, int codePoint) noexcept {
  uint32_t c = static_cast<uint32_t>(codePoint);
  // Surrogate values are not replaced; they reach the three-byte branch below and are encoded like
  // other units of that range.
  if (codePoint < 0 || c > 0x10FFFF) c = 0xFFFF;
  if (c < 0x80) {
    if (out) out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    if (out) {
      out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
    return 2;
  }
  // U+20AC, for example, becomes 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
  if (c < 0x10000) {
    if (out) {
      out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
    return 3;
  }
  if (out) {
    out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  }
  return 4;
}

// Decodes UTF-8 into UTF-16 units at out and returns their number: lead
// bytes announce their following bytes (see FollowingBytes), whose low 6
// bits are taken unchecked; values up to U+FFFF become one unit, values up
// to U+10FFFF a surrogate pair, larger values are dropped. Input ending
// inside a sequence sets truncated and still writes the partial value.
// Every sequence yields at most as many units as it has bytes, so out needs
// room for byteCount units.
size_t DecodeUtf8ToUtf16(const uint8_t* p, size_t byteCount, uint16_t* out, bool& truncated) noexcept {
  const uint8_t* end = p + byteCount;
  uint16_t* const first = out;
  while (p < end) {
    uint8_t lead = *p;
    if (lead < 0x80) {
      // ASCII runs are widened eight bytes at a time.
      uint64_t block;
      // The length test comes first, so the copy never reads past end. memcpy avoids an unaligned
      // load, and the mask is the same for each byte, so byte order does not matter.
      if (end - p >= 8 && (std::memcpy(&block, p, 8), (block & 0x8080808080808080ull) == 0)) {
        for (int k = 0; k < 8; k++) out[k] = p[k];
        p += 8;
        out += 8;
        continue;
      }
      *out++ = lead;
      p++;
      continue;
    }
    p++;
    int following = FollowingBytes(lead);
    uint32_t value = LeadPayload(lead, following);
    for (int i = 0; i < following; i++) {
      // The bits gathered so far stay in value: input ending after E2 82 gives (2 << 6) | 2 =
      // 0x82, which is written as one unit.
      if (p >= end) {
        truncated = true;
        break;
      }
      // As the byte is not checked, a sequence cut short in mid-text swallows what follows it: C3
      // 41 becomes (3 << 6) | 1 = 0xC1 and the letter A is gone.
      value = (value << 6) | (*p++ & 0x3F);
    }
    // Surrogate values encoded as three bytes pass through here as single units, so unpaired
    // surrogates written by WriteUnitsAsUtf8 survive a round trip.
    if (value < 0x10000) {
      *out++ = static_cast<uint16_t>(value);
    } else if (value <= 0x10FFFF) {
      // For U+1F600 this leaves 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits
      // 0x200 give 0xDE00.
      value -= 0x10000;
      *out++ = static_cast<uint16_t>(0xD800 + (value >> 10));
      *out++ = static_cast<uint16_t>(0xDC00 + (value & 0x3FF));
    }
  }
  return static_cast<size_t>(out - first);
}

// Whether the four units at units are all below 0x80.
inline bool AsciiBlock(const uint16_t* units) noexcept {
  // The mask covers bits 7 to 15 of each unit, so one set bit means a unit of 0x80 or more. Four
  // units are read without a check; the caller must have that many left.
  uint64_t block;
  std::memcpy(&block, units, 8);
  return (block & 0xFF80FF80FF80FF80ull) == 0;
}

// The number of UTF-8 bytes of UTF-16 units: pairs take 4 bytes, unpaired
// surrogates 3 like any other unit from U+0800.
size_t Utf8LengthOfUnits(const uint16_t* units, size_t count) noexcept {
  size_t bytes = 0;
  for (size_t i = 0; i < count; i++) {
    if (count - i >= 4 && AsciiBlock(units + i)) {
      bytes += 4;
      // Together with the loop's own increment this moves on by the four units just counted.
      i += 3;
      continue;
    }
    uint32_t u = units[i];
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      // A high surrogate counts as a pair only when a low one follows within count. A lone
      // surrogate of either kind falls through to the three-byte case.
      bytes += 2;
    } else if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      bytes += 4;
      i++;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Writes the UTF-8 form of UTF-16 units (Utf8LengthOfUnits bytes).
void WriteUnitsAsUtf8(const uint16_t* units, size_t count, uint8_t* out) noexcept {
  // Nothing here checks the room at out, so this loop must classify units exactly as
  // Utf8LengthOfUnits does. A change to one of the two needs the same change in the other.
  for (size_t i = 0; i < count; i++) {
    if (count - i >= 4 && AsciiBlock(units + i)) {
      for (int k = 0; k < 4; k++) out[k] = static_cast<uint8_t>(units[i + k]);
      out += 4;
      i += 3;
      continue;
    }
    uint32_t u = units[i];
    if (u < 0x80) {
      *out++ = static_cast<uint8_t>(u);
      continue;
    }
    int c = static_cast<int>(u);
    if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      // Reverses the split into surrogates: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      c = static_cast<int>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      i++;
    }
    out += EncodeUtf8(out, c);
  }
}

// Writes (or counts) the UTF-8 form of every code point of the iterator.
// A template so that a concrete final iterator is called without dispatch.
template <typename Iter>
size_t EncodeAll(uint8_t* out, Iter& iter) {
  // With a null out the same loop only counts. The offset is added just for a real buffer, so that
  // EncodeUtf8 still sees null. Any result other than KErrorNone ends the loop.
  size_t bytes = 0;
  int c;
  while (iter.Next(c) == KErrorNone) bytes += EncodeUtf8(out ? out + bytes : nullptr, c);
  return bytes;
}

// A null result means that the code page has no table; ReplaceAndConvert then leaves the text
// alone.
const uint16_t* CodePageTable(int codePage) noexcept {
  switch (codePage) {
    case 1252:
      return TheCodePage1252Table;
    case 1256:
      return TheCodePage1256Table;
    case 1251:
      return TheCodePage1251Table;
    default:
      return nullptr;
  }
}

// Replaces [start, end) of a writable text by up to maxCodePoints code
// points of the iterator, converted to UTF-16 in chunks of 128 units: the
// first chunk replaces the range, each later one is inserted after the one
// before. A template so that a concrete final iterator is called without
// dispatch.
template <typename Iter>
Result ReplaceFromIterator(MString& text, size_t start, size_t end, Iter& iter, size_t maxCodePoints) {
  // The iterator must not read from the text being edited, because writing a full chunk can move
  // or reallocate its units.
  uint16_t chunk[KChunkUnits];
  size_t used = 0;
  size_t taken = 0;
  size_t pos = start;
  size_t rangeEnd = end;
  while (taken < maxCodePoints) {
    int c;
    Result r = iter.Next(c);
    if (r == KErrorEndOfData) break;
    // The units still in chunk are not written in this case, but chunks written earlier stay in
    // the text.
    if (r != KErrorNone) return r;
    taken++;
    const uint32_t value = static_cast<uint32_t>(c);
    // An unsigned range test for 0x10000 to 0x10FFFF: smaller values wrap to large ones and fail
    // it, as larger values do.
    const bool pair = value - 0x10000 <= 0xFFFFF;
    // Writing the chunk before it could overflow also keeps a pair together: with 127 units used,
    // a pair sends those 127 off and starts the next chunk.
    if (used + (pair ? 2 : 1) > KChunkUnits) {
      // Replace clamps its start to the text length, so the next position must be worked out from
      // the clamped one, and before the call changes the length. With length 10 and start 50 a
      // chunk of 128 lands at 10 and the next goes to 138.
      size_t at = std::min(pos, text.Length());
      text.Replace(pos, rangeEnd, chunk, used);
      pos = at + used;
      // The old range is gone after the first chunk; an empty range turns the later calls into
      // insertions.
      rangeEnd = pos;
      used = 0;
    }
    if (pair) {
      const uint32_t v = value - 0x10000;
      chunk[used++] = static_cast<uint16_t>(0xD800 + (v >> 10));
      chunk[used++] = static_cast<uint16_t>(0xDC00 + (v & 0x3FF));
    } else if (c < 0 || value <= 0xFFFF) {
      // Negative values keep their low 16 bits.
      chunk[used++] = static_cast<uint16_t>(value);
    } else {
      chunk[used++] = 0xFFFF;
    }
  }
  // This call is needed even for an empty chunk: when the iterator yields nothing, it is what
  // removes the range.
  text.Replace(pos, rangeEnd, chunk, used);
  return KErrorNone;
}

// A scratch array of units: inline for short texts, on the heap beyond.
class TScratchUnits {
 public:
  // The units are left uninitialised, so the caller must fill them before reading.
  explicit TScratchUnits(size_t count) {
    if (count > KChunkUnits) {
      m_heap.reset(new uint16_t[count]);
      m_units = m_heap.get();
    }
  }
  uint16_t* Units() noexcept { return m_units; }

 private:
  uint16_t m_inline[KChunkUnits];
  // For short texts this points into the object itself, so a scratch array must stay where it was
  // built.
  uint16_t* m_units = m_inline;
  std::unique_ptr<uint16_t[]> m_heap;
};

}  // namespace

// ---------------------------------------------------------------- MString

void MString::Set(const uint16_t* units, size_t count) {
  if (!Writable()) return;
  if (count == KNulTerminated) count = units ? UnitLength(units) : 0;
  const uint16_t* data = Data();
  // The source may be part of this very text, as in keeping only its middle.
  if (LiesInside(units, data, m_length)) {
    // A source inside this text never reaches beyond its end.
    count = std::min(count, static_cast<size_t>(data + m_length - units));
    // The units move to the front before the resize, because ResizeBuffer may release the block
    // they lie in. No growth is needed, as count is at most m_length.
    MoveUnits(WritableText(), units, count);
    ResizeBuffer(count);
    return;
  }
  ResizeBuffer(count);
  // The pointer is fetched after the resize, which may have moved the storage. Storage that could
  // not grow to count leaves a smaller m_length, and the copy is cut to that.
  MoveUnits(WritableText(), units, std::min(count, m_length));
}

void MString::Set(const MString& text) {
  if (&text == this) return;
  Set(text.Data(), text.Length());
}

void MString::Set(const char* utf8, size_t byteCount) {
  if (!Writable()) return;
  // This must come before strlen, which does not accept null.
  if (!utf8) byteCount = 0;
  if (byteCount == KNulTerminated) byteCount = std::strlen(utf8);
  if (byteCount > KChunkUnits) {
    // Decode straight into the storage when it can take byteCount units,
    // the most the text can need.
    ResizeBuffer(byteCount);
    // A shorter m_length means that the storage refused the full size, although the decoded text
    // might still fit. The buffer below then decodes first and Set cuts the result if need be.
    if (m_length == byteCount) {
      bool truncated = false;
      // The length drops from the upper bound to the real unit count. In a String, 300 bytes
      // holding 150 two-byte characters take a capacity of 512 at first and end at 256.
      ResizeBuffer(DecodeUtf8ToUtf16(reinterpret_cast<const uint8_t*>(utf8), byteCount, WritableText(), truncated));
      return;
    }
  }
  // As in the direct path, an incomplete sequence at the end of the input keeps its partial value
  // and is not reported.
  TUtf16Buffer buffer(utf8, byteCount);
  Set(buffer.Data(), buffer.Length());
}

void MString::Append(const MString& text) { Append(text.Data(), text.Length()); }

void MString::Append(const uint16_t* units, size_t count) {
  if (!Writable()) return;
  if (count == KNulTerminated) count = units ? UnitLength(units) : 0;
  if (!count) return;
  size_t oldLength = m_length;
  const uint16_t* data = Data();
  bool inside = LiesInside(units, data, oldLength);
  size_t offset = 0;
  if (inside) {
    // The offset outlives a move of the storage while the pointer does not, so units is rebuilt
    // from it after the resize. Appending units 1 and 2 of "abc" to itself gives "abcbc".
    offset = static_cast<size_t>(units - data);
    count = std::min(count, oldLength - offset);
  }
  ResizeBuffer(oldLength + count);
  uint16_t* dest = WritableText();
  if (inside) units = dest + offset;
  // Storage may grow by less than asked or not at all; the comparison keeps the subtraction from
  // wrapping below zero.
  size_t room = m_length > oldLength ? m_length - oldLength : 0;
  MoveUnits(dest + oldLength, units, std::min(count, room));
}

void MString::Replace(size_t start, size_t end, const uint16_t* units, size_t count) {
  if (!Writable()) return;
  if (count == KNulTerminated) count = units ? UnitLength(units) : 0;
  const size_t length = m_length;
  std::unique_ptr<TScratchUnits> copy;
  // A source inside this text is copied out first, since moving the tail could overwrite it and a
  // resize could release it.
  if (LiesInside(units, Data(), length)) {
    count = std::min(count, static_cast<size_t>(Data() + length - units));
    copy = std::make_unique<TScratchUnits>(count);
    MoveUnits(copy->Units(), units, count);
    units = copy->Units();
  }
  start = std::min(start, length);
  end = std::min(end, length);
  // A reversed range becomes an empty one, which makes the call an insertion at start.
  if (end < start) end = start;
  const size_t removed = end - start;
  const size_t tail = length - end;
  if (count < removed) {
    uint16_t* text = WritableText();
    // When shrinking, the tail moves left before the resize cuts the end off. With length 10,
    // range 2 to 6 and one new unit, the four tail units go from 6 to 3 and the length becomes 7.
    MoveUnits(text + start + count, text + end, tail);
    ResizeBuffer(length - removed + count);
  } else if (count > removed) {
    const size_t wanted = length - removed + count;
    // When growing, the order is the other way round: the tail needs the extra room before it can
    // move right.
    ResizeBuffer(wanted);
    if (m_length < wanted) {
      // The storage cannot grow that far: keep the tail whole and insert
      // only what fits before it.
      count = m_length > start + tail ? m_length - start - tail : 0;
      // Going no lower than removed keeps the tail from moving left. With room for 12, length 10,
      // range 4 to 5 and 6 new units, count becomes 12 - 4 - 5 = 3 and the five tail units are
      // kept.
      if (count < removed) count = removed;
      ResizeBuffer(start + count + tail);
    }
    uint16_t* text = WritableText();
    MoveUnits(text + start + count, text + end, tail);
  }
  // When count equals removed, neither branch ran and this copy alone overwrites the range in
  // place.
  MoveUnits(WritableText() + start, units, count);
}

Result MString::Replace(size_t start, size_t end, MIter<int>& iter, size_t maxCodePoints) {
  // A text that is not writable reports success, and the iterator is not advanced.
  if (!Writable()) return KErrorNone;
  return ReplaceFromIterator(*this, start, end, iter, maxCodePoints);
}

void MString::Replace(size_t start, size_t end, const char* text, size_t byteCount, int codePage) {
  if (!Writable()) return;
  if (!text) byteCount = 0;
  if (byteCount == KNulTerminated) byteCount = std::strlen(text);
  // Empty input still removes the range, whatever the code page.
  if (byteCount == 0) {
    Replace(start, end, static_cast<const uint16_t*>(nullptr), 0);
    return;
  }
  if (codePage != 0) {
    ReplaceAndConvert(start, end, text, byteCount, codePage);
    return;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  if (bytes[0] >= 0x80) {
    // This iterator ends at an incomplete final sequence without yielding it, so the sequence is
    // dropped here, while Set keeps its partial value.
    Utf8ToUtf32 iter(bytes, byteCount);
    ReplaceFromIterator(*this, start, end, iter, KNulTerminated);
    return;
  }
  // Copy the plain ASCII prefix directly, then decode any rest after it.
  uint16_t plain[KChunkUnits];
  size_t n = 0;
  // At most 128 bytes take the short way. Of 300 ASCII bytes, the first 128 are copied here and
  // the other 172 go through the iterator.
  size_t limit = std::min(byteCount, KChunkUnits);
  while (n < limit && bytes[n] < 0x80) {
    plain[n] = bytes[n];
    n++;
  }
  // Computed before Replace changes m_length, with the same clamping of start that Replace
  // applies, so the rest lands right behind the prefix.
  size_t at = std::min(start, m_length) + n;
  Replace(start, end, plain, n);
  if (n < byteCount) {
    Utf8ToUtf32 iter(bytes + n, byteCount - n);
    ReplaceFromIterator(*this, at, at, iter, KNulTerminated);
  }
}

void MString::ReplaceAndConvert(size_t start, size_t end, const char* text, size_t byteCount, int codePage) {
  if (!Writable()) return;
  const uint16_t* table = CodePageTable(codePage);
  // With no table for the code page, the range stays in the text too.
  if (!table) return;
  if (!text) byteCount = 0;
  if (byteCount == KNulTerminated) byteCount = std::strlen(text);
  TScratchUnits units(byteCount);
  uint16_t* out = units.Units();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  // Each byte gives exactly one unit, so byteCount is also the unit count. The unsigned byte
  // pointer keeps the index within 0 to 255.
  for (size_t i = 0; i < byteCount; i++) out[i] = table[bytes[i]];
  Replace(start, end, out, byteCount);
}

// The caller keeps itemCount across the calls that build one list. It decides about the separator,
// whatever the text already holds: starting from 0, a with 1 and then b with 2 append "a=1, b=2".
// An empty value adds nothing and is not counted; an empty key leaves out the equals sign.
void MString::AppendCommaSeparated(const MString& key, const MString& value, size_t& itemCount, size_t maxItems) {
  if (!Writable() || itemCount >= maxItems || value.IsEmpty()) return;
  static const uint16_t KSeparator[] = {',', ' '};
  static const uint16_t KEquals[] = {'='};
  if (itemCount != 0) Append(KSeparator, 2);
  if (!key.IsEmpty()) {
    Append(key);
    Append(KEquals, 1);
  }
  Append(value);
  itemCount++;
}

Text MString::Substring(size_t start, size_t length) const {
  if (start >= m_length || length == 0) return Text();
  // The first test guarantees start < m_length, so the subtraction cannot wrap, and start +
  // length, which could overflow for a huge length, is never formed.
  size_t n = std::min(length, m_length - start);
  return Text(Data() + start, n);
}

Text MString::First(size_t n) const { return Substring(0, n); }

Text MString::Last(size_t n) const {
  // Without the clamp, m_length - n would wrap for a text shorter than n.
  n = std::min(n, m_length);
  return Substring(m_length - n, n);
}

Text MString::Trimmed() const {
  // Only space, tab, line feed and carriage return count as blank; a no-break space stays.
  auto blank = [](uint16_t u) { return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D; };
  const uint16_t* data = Data();
  size_t start = 0;
  size_t end = m_length;
  while (start < end && blank(data[start])) start++;
  while (end > start && blank(data[end - 1])) end--;
  // For a text of blanks alone start has reached end, and the zero length yields an empty Text.
  return Substring(start, end - start);
}

bool MString::operator==(const MString& other) const {
  if (m_length != other.m_length) return false;
  // The length test keeps memcmp from being called with pointers that may be null for empty texts.
  return m_length == 0 || std::memcmp(Data(), other.Data(), m_length * sizeof(uint16_t)) == 0;
}

// Compares each byte with one unit and decodes no UTF-8, so byte 0xE9 matches U+00E9. The argument
// must not be null.
bool MString::operator==(const char* text) const {
  const uint16_t* data = Data();
  size_t i = 0;
  for (; i < m_length; i++) {
    uint8_t byte = static_cast<uint8_t>(text[i]);
    // Stopping at the terminator keeps the loop inside a shorter argument; it also means that a
    // text holding a zero unit equals no C string.
    if (byte == 0 || data[i] != byte) return false;
  }
  return text[i] == 0;
}

// The size of the result tells the cases apart: 2 for a differing unit, 1 when one text is the
// beginning of the other. "abc" against "abd" gives -2 and "ab" against "abc" gives -1. The order
// is that of UTF-16 units, so surrogate pairs sort before U+E000 to U+FFFF.
int MString::Compare(const MString& other) const {
  const uint16_t* a = Data();
  const uint16_t* b = other.Data();
  size_t n = std::min(m_length, other.m_length);
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -2 : 2;
  }
  if (m_length == other.m_length) return 0;
  return m_length < other.m_length ? -1 : 1;
}

std::string MString::CreateUtf8String() const {
  // Counts the bytes, then writes them into a string of exactly that size;
  // the same result as Utf32ToUtf8 over a Utf16ToUtf32 iterator of the text.
  const uint16_t* units = Data();
  std::string result(Utf8LengthOfUnits(units, m_length), '\0');
  WriteUnitsAsUtf8(units, m_length, reinterpret_cast<uint8_t*>(result.data()));
  return result;
}

std::u16string MString::CreateUtf16String() const {
  std::u16string result(m_length, u'\0');
  if (m_length) std::memcpy(result.data(), Data(), m_length * sizeof(uint16_t));
  return result;
}

// ---------------------------------------------------------------- Text

size_t Text::NulLength(const uint16_t* units) noexcept { return UnitLength(units); }

// ---------------------------------------------------------------- String

String::String(const char16_t* units, size_t count) : String() {
  // The delegated default constructor has run by now, so Set finds an initialised, empty string to
  // resize.
  MString::Set(reinterpret_cast<const uint16_t*>(units), units ? count : 0);
}

String& String::operator=(const String& other) {
  if (&other == this) return *this;
  // A text of up to 32 units into one that keeps its inline buffer: Set
  // would only set the length and copy the units, so that is done here
  // without its calls through the interface.
  if (other.m_length <= KInlineCapacity && m_text == m_inline) {
    MoveUnits(m_inline, other.m_text, other.m_length);
    m_length = other.m_length;
    return *this;
  }
  MString::Set(other);
  return *this;
}

String& String::operator=(const MString& other) {
  if (&other != this) MString::Set(other);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (&other == this) return *this;
  // TakeOver replaces m_text without releasing it, and for an inline source does not set it at
  // all. The old block must therefore go and the inline state be restored first.
  FreeHeap();
  m_text = m_inline;
  m_capacity = KInlineCapacity;
  TakeOver(other);
  return *this;
}

void String::TakeOver(String& other) noexcept {
  // Inline units have to be copied, because the other string's pointer leads into that object.
  if (other.m_text == other.m_inline) {
    MoveUnits(m_inline, other.m_inline, other.m_length);
  } else {
    m_text = other.m_text;
    m_capacity = other.m_capacity;
    // Pointing the other string back at its own inline array leaves the heap block with a single
    // owner.
    other.m_text = other.m_inline;
    other.m_capacity = KInlineCapacity;
  }
  m_length = other.m_length;
  other.m_length = 0;
}

void String::ResizeBuffer(size_t n) {
  if (n <= KInlineCapacity) {
    // A heap capacity is a power of two not below some n above KInlineCapacity, so a capacity
    // other than KInlineCapacity means that m_text is on the heap.
    if (m_capacity != KInlineCapacity) {
      // The units that remain must be saved before the block is deleted.
      MoveUnits(m_inline, m_text, std::min(m_length, n));
      delete[] m_text;
      m_text = m_inline;
      m_capacity = KInlineCapacity;
    }
    m_length = n;
    return;
  }
  // The smallest power of two not below n must stay within the limit.
  if (n > KMaxHeapCapacity / 2 + 2) throw std::bad_array_new_length();
  // A request for 33 units gives 64, one for 100 gives 128. The capacity follows n downwards as
  // well, so a much shorter text gives up its large block.
  size_t capacity = std::bit_ceil(n);
  if (capacity != m_capacity) {
    // Allocating before the old block is freed leaves the string unchanged if new throws.
    uint16_t* units = new uint16_t[capacity];
    MoveUnits(units, m_text, std::min(m_length, n));
    FreeHeap();
    m_text = units;
    m_capacity = capacity;
  }
  // Units beyond the old length hold no defined value yet; the caller must write them.
  m_length = n;
}

// ---------------------------------------------------------------- iterators

Utf8ToUtf32::Utf8ToUtf32(const char* bytes, size_t byteCount) noexcept
    : m_start(reinterpret_cast<const uint8_t*>(bytes)), m_pos(m_start) {
  if (!bytes) byteCount = 0;
  if (byteCount == KNulTerminated) byteCount = std::strlen(bytes);
  m_end = m_start + byteCount;
}

Result Utf8ToUtf32::Next(int& codePoint) {
  if (m_pos >= m_end) {
    // The flag records that this call consumed nothing, so that a following Back only cancels it
    // and does not step over the last code point.
    m_atEnd = true;
    return KErrorEndOfData;
  }
  uint8_t lead = *m_pos++;
  if (lead < 0x80) {
    codePoint = lead;
    return KErrorNone;
  }
  int following = FollowingBytes(lead);
  uint32_t value = LeadPayload(lead, following);
  // When the bytes run out inside a sequence, codePoint is left unwritten and the partial value is
  // lost, unlike in DecodeUtf8ToUtf16.
  for (int i = 0; i < following; i++) {
    if (m_pos >= m_end) {
      m_atEnd = true;
      return KErrorEndOfData;
    }
    value = (value << 6) | (*m_pos++ & 0x3F);
  }
  // Values above U+10FFFF are handed on; EncodeUtf8 and ReplaceFromIterator turn them into U+FFFF.
  // Six bytes carry at most 31 bits, so the result is never negative.
  codePoint = static_cast<int>(value);
  return KErrorNone;
}

void Utf8ToUtf32::Back() {
  if (m_atEnd) {
    m_atEnd = false;
    return;
  }
  if (m_pos == m_start) return;
  // From behind E2 82 AC this goes to AC, and the loop then passes over 82 and stops at the lead
  // byte E2.
  m_pos--;
  while (m_pos > m_start && *m_pos >= 0x80 && *m_pos < 0xC0) m_pos--;
}

Utf16ToUtf32::Utf16ToUtf32(const uint16_t* units, size_t count) noexcept : m_start(units), m_pos(units) {
  if (!units) count = 0;
  if (count == KNulTerminated) count = UnitLength(units);
  m_end = m_start + count;
}

Result Utf16ToUtf32::Next(int& codePoint) {
  if (m_pos >= m_end) {
    m_atEnd = true;
    return KErrorEndOfData;
  }
  uint32_t unit = *m_pos++;
  // A surrogate without its partner is returned as a code point of its own, so no unit is lost.
  if (IsHighSurrogate(unit) && m_pos < m_end && IsLowSurrogate(*m_pos)) {
    codePoint = static_cast<int>(0x10000 + ((unit - 0xD800) << 10) + (*m_pos++ - 0xDC00u));
    return KErrorNone;
  }
  codePoint = static_cast<int>(unit);
  return KErrorNone;
}

void Utf16ToUtf32::Back() {
  if (m_atEnd) {
    m_atEnd = false;
    return;
  }
  if (m_pos == m_start) return;
  m_pos--;
  if (IsLowSurrogate(*m_pos) && m_pos > m_start && IsSurrogate(m_pos[-1])) m_pos--;
}

Utf32Iter::Utf32Iter(const int* values, size_t count) noexcept : m_start(values), m_pos(values) {
  if (!values) count = 0;
  // Zero ends the list only in this case; with an explicit count, zeros are ordinary values.
  if (count == KNulTerminated) {
    count = 0;
    while (values[count]) count++;
  }
  m_end = m_start + count;
}

Result Utf32Iter::Next(int& codePoint) {
  if (m_pos >= m_end) {
    m_atEnd = true;
    return KErrorEndOfData;
  }
  codePoint = *m_pos++;
  return KErrorNone;
}

void Utf32Iter::Back() {
  if (m_atEnd) {
    m_atEnd = false;
    return;
  }
  if (m_pos > m_start) m_pos--;
}

Result TUint16BufferToInt32::Next(int& codePoint) {
  // A single element left over at the end is treated as the end of the data.
  if (m_end - m_pos < 2) {
    m_atEnd = true;
    return KErrorEndOfData;
  }
  codePoint = Decode(m_pos);
  m_pos += 2;
  return KErrorNone;
}

void TUint16BufferToInt32::Back() {
  if (m_atEnd) {
    m_atEnd = false;
    return;
  }
  // The position moves in steps of two from m_start, so it stays on a pair boundary.
  if (m_pos - m_start >= 2) m_pos -= 2;
}

// ---------------------------------------------------------------- conversions

TUtf16Buffer::TUtf16Buffer(const char* text, size_t byteCount, size_t extraUnits) {
  if (!text) byteCount = 0;
  if (byteCount == KNulTerminated) byteCount = std::strlen(text);
  // UTF-8 never decodes to more units than it has bytes, so byteCount units are enough for the
  // text; extraUnits adds spare room behind it.
  m_capacity = byteCount + extraUnits;
  m_units = m_inline;
  if (m_capacity > KInlineCapacity) {
    m_heap.reset(new uint16_t[m_capacity]);
    m_units = m_heap.get();
  }
  bool truncated = false;
  m_length = DecodeUtf8ToUtf16(reinterpret_cast<const uint8_t*>(text), byteCount, m_units, truncated);
  // The partial value is still in the buffer and counted in m_length; the result only reports that
  // the input broke off.
  if (truncated) m_result = KErrorEndOfData;
}

// A null out gives the size alone. The iterator is used up either way, so counting and then
// writing needs a rewound or second one.
size_t Utf32ToUtf8(uint8_t* out, MIter<int>& iter) { return EncodeAll(out, iter); }

// ---------------------------------------------------------------- code pages

// The published Windows code pages; bytes they leave unassigned map to the
// code point of the same value.
const uint16_t TheCodePage1252Table[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D,
    0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B,
    0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x007F, 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5,
    0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3,
    0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1,
    0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED,
    0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB,
    0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Like the other two tables, it is indexed by the raw byte without a range check, so it needs all
// 256 entries in byte order. The first 128 equal their index, which leaves ASCII unchanged.
const uint16_t TheCodePage1256Table[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D,
    0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B,
    0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x007F, 0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0679, 0x2039,
    0x0152, 0x0686, 0x0698, 0x0688, 0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x06A9, 0x2122,
    0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA, 0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5,
    0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F, 0x06C1, 0x0621, 0x0622, 0x0623,
    0x0624, 0x0625, 0x0626, 0x0627, 0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, 0x0630, 0x0631,
    0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7, 0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A,
    0x00EE, 0x00EF, 0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7, 0x0651, 0x00F9, 0x0652, 0x00FB,
    0x00FC, 0x200E, 0x200F, 0x06D2,
};

// Byte 0x98 is the one that this code page leaves unassigned, so its entry is 0x0098.
const uint16_t TheCodePage1251Table[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D,
    0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B,
    0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x007F, 0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5,
    0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413,
    0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421,
    0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
};

}  // namespace VeldspireCore
