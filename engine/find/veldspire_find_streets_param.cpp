// The wire form of street-search parameters, as the online map server
// reads them.
#include "find/veldspire_find_streets_param.h"

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

namespace {

constexpr uint64_t KStreetsParamFormat = 0;
// The method flags the wire form carries: prefix, ignore symbols, fold
// accents, fuzzy, fold case and ignore white space.
constexpr uint32_t KStreetsMethodBits = 0x3F;

}  // namespace

void FindStreetsParam::Write(OutputStream& stream) const {
  stream.WriteUint(KStreetsParamFormat);
  stream.WriteUtf8StringWithLength(building);
  stream.WriteUtf8StringWithLength(street);
  stream.WriteUtf8StringWithLength(city);
  stream.WriteUtf8StringWithLength(postCode);
  clip.Outline().Write(stream);
  stream.WriteUint(static_cast<uint64_t>(method.Bits()));
}

void FindStreetsParam::Read(InputStream& stream) {
  if (stream.ReadUint() != KStreetsParamFormat) throw Result(KErrorUnknownVersion);
  building = stream.ReadUtf8StringWithLength();
  street = stream.ReadUtf8StringWithLength();
  city = stream.ReadUtf8StringWithLength();
  postCode = stream.ReadUtf8StringWithLength();
  clip = ClipRegion(Outline::Read(stream));
  method = StringMatchMethod::FromBits(static_cast<uint16_t>(stream.ReadUintMax32() & KStreetsMethodBits));
}

}  // namespace VeldspireCore
