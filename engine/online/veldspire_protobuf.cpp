/*
 * Turns wire-format bytes into field tags, strings and integers. A caller reads a Tag and, with
 * the stream still at the first payload byte, passes that Tag to the function that skips or reads
 * the payload. Strings and packed runs both go through TakePayload, which copies bytes only when
 * the stream cannot show them in one piece. Malformed or truncated data end in a thrown Result.
 */
#include "online/veldspire_protobuf.h"

#include <algorithm>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore::ProtoBuf {

namespace {

Tag ReadKeyAndLength(InputStream& stream) {
  const uint32_t key = stream.ReadUintMax32();
  Tag tag;
  // The low three bits are the wire type and the rest is the field number: key 0x1A, which is 26,
  // gives field 3 and wire type 2.
  tag.field = key >> 3;
  tag.wireType = key & 7;
  switch (tag.wireType) {
    case KLengthDelimited:
      tag.length = stream.ReadUint();
      break;
    case KFixed64:
      tag.length = 8;
      break;
    case KFixed32:
      tag.length = 4;
      break;
    case 6:
    case 7:
      // No protocol-buffer message has these wire types.
      throw Result(KErrorCorrupt);
    default:
      break;
  }
  return tag;
}

// True when `length` bytes from the stream's position reach past `end`.
bool RunsPast(const InputStream& stream, uint64_t length, int64_t end) noexcept {
  const int64_t position = stream.Position();
  // The length is compared with the room left rather than added to the position, where a huge
  // value could overflow. The first test keeps the difference from being negative: at position 90
  // with end 100, a length of 10 fits and 11 does not.
  return position > end || length > static_cast<uint64_t>(end - position);
}

}  // namespace

Tag ReadTag(InputStream& stream) {
  Tag tag = ReadKeyAndLength(stream);
  if (tag.length && RunsPast(stream, tag.length, stream.StreamLength())) throw Result(KErrorEndOfData);
  return tag;
}

Tag ReadTag(InputStream& stream, int64_t end) {
  Tag tag = ReadKeyAndLength(stream);
  if (tag.length && RunsPast(stream, tag.length, end)) throw Result(KErrorCorrupt);
  return tag;
}

void SkipField(InputStream& stream, const Tag& tag) {
  if (tag.wireType == KVarint) {
    stream.ReadUint();
    return;
  }
  if (tag.length == 0) return;
  // Tested again here because the tag may have been checked only against the end of an embedded
  // message, which the caller supplied.
  if (RunsPast(stream, tag.length, stream.StreamLength())) throw Result(KErrorEndOfData);
  stream.Skip(static_cast<int64_t>(tag.length));
}

std::string ReadPayloadAsString(InputStream& stream, const Tag& tag) {
  if (tag.wireType != KLengthDelimited) throw Result(KErrorCorrupt);
  if (RunsPast(stream, tag.length, stream.StreamLength())) throw Result(KErrorEndOfData);
  TPayload payload;
  TakePayload(stream, tag.length, payload);
  // Gathered bytes already lie in the payload's own string and are moved out; bytes still in the
  // stream's run have to be copied. An empty payload points at the empty buffer and takes the
  // first way.
  if (payload.data == reinterpret_cast<const uint8_t*>(payload.buffer.data())) return std::move(payload.buffer);
  return std::string(reinterpret_cast<const char*>(payload.data), payload.length);
}

void ReadPayloadToIntArray(InputStream& stream, const Tag& tag, std::vector<uint32_t>& values) {
  if (tag.wireType == KVarint) {
    values.push_back(stream.ReadUintMax32());
    return;
  }
  if (tag.wireType != KLengthDelimited) throw Result(KErrorCorrupt);
  if (RunsPast(stream, tag.length, stream.StreamLength())) throw Result(KErrorEndOfData);
  TPayload payload;
  TakePayload(stream, tag.length, payload);
  AppendPackedVarints(payload.data, payload.length, values);
}

void TakePayload(InputStream& stream, uint64_t length, TPayload& payload) {
  payload.length = static_cast<size_t>(length);
  if (length == 0) {
    payload.data = reinterpret_cast<const uint8_t*>(payload.buffer.data());
    return;
  }
  // The rest of the current run: when it holds the whole payload, the
  // stream is set just after it and the bytes are used where they lie.
  const int64_t start = stream.Position();
  const uint8_t* data = nullptr;
  size_t available = 0;
  // The start was noted beforehand because this read moves the stream by a whole run; both ways on
  // set the position explicitly.
  stream.Read(data, available);
  if (available >= length) {
    stream.Seek(start + static_cast<int64_t>(length));
    payload.data = data;
    return;
  }
  stream.Seek(start);
  payload.buffer.resize(payload.length);
  size_t got = 0;
  stream.ReadBytes(reinterpret_cast<uint8_t*>(payload.buffer.data()), payload.length, got);
  if (got < payload.length) throw Result(KErrorEndOfData);
  payload.data = reinterpret_cast<const uint8_t*>(payload.buffer.data());
}

void AppendPackedVarints(const uint8_t* data, size_t length, std::vector<uint32_t>& values) {
  const uint8_t* const end = data + length;
  // Every varint ends in one byte below 0x80: their count is exact, so the
  // room reserved is what the values take.
  const size_t count = static_cast<size_t>(std::count_if(data, end, [](uint8_t b) { return b < 0x80; }));
  const size_t first = values.size();
  values.reserve(first + count);
  const uint8_t* p = data;
  while (p < end) {
    uint32_t value = *p++;
    if (value >= 0x80) {
      value &= 0x7F;
      for (unsigned shift = 7;; shift += 7) {
        // The shifts allowed are 7, 14, 21 and 28, so a sixth byte is refused. The bytes 0xAC 0x02
        // give 0x2C, then 2 << 7 is added, which makes 300.
        if (p == end || shift > 28) {
          // The values this call appended are taken back before the throw, so the caller's vector
          // holds just what it held before.
          values.resize(first);
          throw Result(KErrorCorrupt);
        }
        const uint32_t b = *p++;
        value |= (b & 0x7F) << shift;
        if (b < 0x80) break;
      }
    }
    values.push_back(value);
  }
}

}  // namespace VeldspireCore::ProtoBuf
