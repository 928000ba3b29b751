// The protocol-buffer wire format, read field by field from an InputStream:
// field keys, length-delimited payloads and packed integer runs. Only what
// the vector-tile decoder needs; no schema is compiled.
//
// The data are outside input: every length is checked against the bytes
// that are left before anything is read or allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VeldspireCore {

class InputStream;

namespace ProtoBuf {

// Wire types.
enum : uint32_t { KVarint = 0, KFixed64 = 1, KLengthDelimited = 2, KStartGroup = 3, KEndGroup = 4, KFixed32 = 5 };

// One field key: field number, wire type (0 to 7) and the payload length:
// the length of a length-delimited payload, 8 for wire type 1, 4 for wire
// type 5 and 0 for the others. The length is unsigned, so that no claimed
// length can turn into a step backwards.
struct Tag {
  uint32_t field = 0;
  uint32_t wireType = 0;
  uint64_t length = 0;
};

// Reads a field key (a varint of at most 5 bytes) and, for wire type 2, the
// payload length (a varint of at most 10 bytes). Throws KErrorCorrupt for
// an over-long varint and for wire types 6 and 7, which no message uses,
// and KErrorEndOfData when a payload reaches past the end of the stream.
Tag ReadTag(InputStream& stream);
// The same inside an embedded message that ends at stream position `end`:
// a payload reaching past it throws KErrorCorrupt.
Tag ReadTag(InputStream& stream, int64_t end);

// Passes over a field's payload: one varint for wire type 0, the payload
// length in bytes for the others.
void SkipField(InputStream& stream, const Tag& tag);

// The payload of a length-delimited field as bytes. KErrorCorrupt for
// another wire type, KErrorEndOfData when the stream ends inside it.
std::string ReadPayloadAsString(InputStream& stream, const Tag& tag);

// Appends one varint (wire type 0) or the packed run of varints (wire type
// 2) of the field; each is read as a 32-bit value of at most 5 bytes.
// KErrorCorrupt for another wire type or for a varint that runs past the
// end of the packed run.
void ReadPayloadToIntArray(InputStream& stream, const Tag& tag, std::vector<uint32_t>& values);

// The bytes of a payload in one piece: in place when they lie in the
// stream's current run, else gathered into the buffer. Valid until the
// stream is read again.
struct TPayload {
  const uint8_t* data = nullptr;
  size_t length = 0;
  std::string buffer;
};
// Takes `length` bytes of the stream into `payload`, leaving the stream
// after them; KErrorEndOfData when the stream ends sooner. The caller
// checks the length against the bytes left first, so that nothing is
// allocated from a length the data do not hold.
void TakePayload(InputStream& stream, uint64_t length, TPayload& payload);

// Appends the varints of data[0, length) to values, each read as a 32-bit
// value of at most 5 bytes; KErrorCorrupt for one that runs past the end.
void AppendPackedVarints(const uint8_t* data, size_t length, std::vector<uint32_t>& values);

}  // namespace ProtoBuf
}  // namespace VeldspireCore
