// Wire forms of layer requests and of the grid record of older data.
#include "mapdata/veldspire_layer_request.h"

#include <algorithm>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_condition.h"

namespace VeldspireCore {

namespace {

// The format number of the multi-layer request form.
constexpr uint64_t KMultiLayerFormat = 4;

// Room reserved ahead for the items of a multi-layer request; more grow the
// vector as they are read, so a count that the data cannot back allocates
// nothing up front.
constexpr uint64_t KReservedItems = 256;

}  // namespace

LayerDataParam::LayerDataParam(InputStream& stream) {
  layer = stream.ReadUtf8StringWithLength();
  clipRegion = ClipRegion(Outline::Read(stream));
  clipOperation = static_cast<TMapDataClipOperation>(static_cast<uint32_t>(stream.ReadUint()));
  scaleDenominator = static_cast<int32_t>(stream.ReadUintMax32());
  purpose = static_cast<MapObjectPurpose>(stream.ReadUintMax32());
  auto read = std::make_shared<MapDataCondition>(stream);
  if (!read->Tests().empty()) condition = std::move(read);
}

void LayerDataParam::Write(OutputStream& stream) const {
  stream.WriteUtf8StringWithLength(layer);
  clipRegion.Outline().Write(stream);
  stream.WriteUint(static_cast<uint64_t>(clipOperation));
  // Widened with its sign: a negative value takes ten bytes, which readers
  // refuse.
  stream.WriteUint(static_cast<uint64_t>(static_cast<int64_t>(scaleDenominator)));
  stream.WriteUint(static_cast<uint64_t>(purpose));
  if (condition)
    condition->Write(stream);
  else
    stream.WriteUint(uint64_t(0));
}

void MultiLayerDataParam::Write(OutputStream& stream) const {
  stream.WriteUint(KMultiLayerFormat);
  stream.WriteUint(static_cast<uint64_t>(items.size()));
  for (const LayerDataParam& item : items) item.Write(stream);
}

void MultiLayerDataParam::Read(InputStream& stream) {
  if (stream.ReadUint() != KMultiLayerFormat) throw Result(KErrorUnknownVersion);
  const uint64_t count = stream.ReadUint();
  // Items are read one by one, so that a count larger than the data ends in
  // the stream's own error instead of a huge allocation.
  items.clear();
  items.reserve(static_cast<size_t>(std::min(count, KReservedItems)));
  for (uint64_t i = 0; i < count; i++) items.emplace_back(stream);
}

namespace OLD {

void TMapGrid::Write(OutputStream& stream) const {
  stream.WriteUint8(static_cast<uint8_t>(value));
  stream.WriteUint8(static_cast<uint8_t>((flag0 ? 1 : 0) | (flag1 ? 2 : 0)));
}

void TMapGrid::Read(InputStream& stream) {
  uint8_t bytes[2];
  size_t got = 0;
  stream.ReadBytes(bytes, 2, got);
  if (got < 2) throw Result(KErrorEndOfData);
  value = bytes[0];
  flag0 = bytes[1] & 1;
  flag1 = bytes[1] & 2;
}

}  // namespace OLD

}  // namespace VeldspireCore
