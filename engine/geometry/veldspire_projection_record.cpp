// The projection record of map files and the binary form of affine
// transforms.
#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

namespace {

// The parameter block a written record carries; readers skip it.
constexpr uint32_t KParameterBlock[8] = {65536, 0, 0, 65536, 0, 0, 111319, 181};

// Projection::Write puts one of these numbers at the head of a record; KRecordDefinition is the
// fallback for a definition that matches neither constant.
constexpr uint32_t KRecordWebMercator = 6;
constexpr uint32_t KRecordPlateCarree = 9;
constexpr uint32_t KRecordDefinition = 10;

}  // namespace

// Takes six doubles in the order Write emits them, so the two must change together.
AffineTransform::AffineTransform(InputStream& stream) {
  a = stream.ReadDouble();
  b = stream.ReadDouble();
  c = stream.ReadDouble();
  d = stream.ReadDouble();
  tx = stream.ReadDouble();
  ty = stream.ReadDouble();
}

void AffineTransform::Write(OutputStream& stream) const {
  for (double v : {a, b, c, d, tx, ty}) stream.WriteDouble(v);
}

// Moves the stream 32 bytes on, past eight 32-bit words, to the fields behind the block.
void SkipProjectionParam(InputStream& stream) {
  for (int i = 0; i < 8; i++) stream.ReadUint32();
}

void TUtmEllipsoidalParam::Read(InputStream& stream) {
  SkipProjectionParam(stream);
  zone = stream.ReadUint8();
  north = stream.ReadUint8() != 0;
  ellipsoid = stream.ReadUint8();
}

void TMercatorParam::Read(InputStream& stream) {
  SkipProjectionParam(stream);
  // The cast restores the sign before scaling: a stored 4204967296 becomes -90000000, then -9.0.
  centralMeridian = static_cast<int32_t>(stream.ReadUint32()) / 10000000.0;
}

void TCylindricalEquidistantParam::Read(InputStream& stream) { SkipProjectionParam(stream); }

void Projection::Read(InputStream& stream) {
  // The type word that Write puts first must already be consumed here.
  SkipProjectionParam(stream);
  Construct(stream.ReadNullTerminatedString());
}

void Projection::Write(OutputStream& stream) const {
  // Throwing before the first write leaves no partial record in the stream.
  if (!m_source.IsEmpty() || !(m_forward == AffineTransform())) throw Result(KErrorUnimplemented);
  uint32_t type = KRecordDefinition;
  if (m_definition == KWebMercatorDefinition)
    type = KRecordWebMercator;
  else if (m_definition == KPlateCarreeDefinition)
    type = KRecordPlateCarree;
  stream.WriteUint32(type);
  for (uint32_t v : KParameterBlock) stream.WriteUint32(v);
  // A plate carree record has no tail and ends with the block.
  if (type == KRecordDefinition)
    stream.WriteNullTerminatedString(m_definition);
  else if (type == KRecordWebMercator)
    stream.WriteUint32(0);
}

}  // namespace VeldspireCore
