// The parameters of a find of places near a location, and the wire form of
// text-search parameters, as the online map server reads them.
#include "find/veldspire_find_param.h"

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

namespace {

constexpr uint64_t KFormat = 0;
// The method flags the wire form carries: prefix, ignore symbols, fold
// accents, fuzzy, fold case and ignore white space.
constexpr uint32_t KMethodBits = 0x3F;

void WriteTexts(OutputStream& stream, const std::vector<String>& texts) {
  stream.WriteUint(static_cast<uint64_t>(texts.size()));
  for (const String& text : texts) stream.WriteUtf8StringWithLength(text);
}

// One text at a time: each read needs at least its count byte, so a count
// larger than the data fails at the end of the data, having taken no more
// memory than the texts actually read.
void ReadTexts(InputStream& stream, std::vector<String>& texts) {
  for (uint64_t count = stream.ReadUint(); count > 0; count--) texts.push_back(stream.ReadUtf8StringWithLength());
}

}  // namespace

FindParam::FindParam(const FindNearbyParam& param) : MaxObjectCount(64), Location(param.Location), Text(param.Text) {
  if (param.Type != KInvalidFeatureType) {
    Condition = String("@feature_type='" + FeatureTypeName(param.Type).CreateUtf8String() + "'");
  }
}

void FindTextParam::Write(OutputStream& stream) const {
  stream.WriteUint(KFormat);
  stream.WriteUtf8StringWithLength(text);
  WriteTexts(stream, layers);
  WriteTexts(stream, attributes);
  clip.Outline().Write(stream);
  stream.WriteUint(static_cast<uint64_t>(method.Bits()));
}

void FindTextParam::Read(InputStream& stream) {
  if (stream.ReadUint() != KFormat) throw Result(KErrorUnknownVersion);
  text = stream.ReadUtf8StringWithLength();
  ReadTexts(stream, layers);
  ReadTexts(stream, attributes);
  clip = ClipRegion(Outline::Read(stream));
  method = StringMatchMethod::FromBits(static_cast<uint16_t>(stream.ReadUintMax32() & KMethodBits));
}

}  // namespace VeldspireCore
