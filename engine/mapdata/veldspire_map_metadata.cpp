// The serialised form of MapMetaData.
#include "mapdata/veldspire_map_metadata.h"

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

// The varints are cut to their low 16 bits: 65537 is read as 1.
DataVersion::DataVersion(InputStream& stream) {
  major = static_cast<uint16_t>(stream.ReadUint());
  minor = static_cast<uint16_t>(stream.ReadUint());
}

void DataVersion::Write(OutputStream& stream) const {
  stream.WriteUint(uint64_t(major));
  stream.WriteUint(uint64_t(minor));
}

// The fields carry no tags, so their order here must match Write exactly; a field added to one and
// not the other shifts everything behind it.
MapMetaData::MapMetaData(InputStream& stream) {
  // Checked before the rest, as another format could lay the following fields out differently.
  if (stream.ReadUint() != 0) throw Result(KErrorUnknownVersion);
  fileVersion = DataVersion(stream);
  engineVersion = DataVersion(stream);
  engineBuild = stream.ReadUintMax32();
  dataSetName = stream.ReadUtf8StringWithLengthToStdString();
  copyright = stream.ReadUtf8StringWithLengthToStdString();
  projectionName = stream.ReadUtf8StringWithLengthToStdString();
  projectionParameters = stream.ReadUtf8StringWithLengthToStdString();
  // Each name takes at least one byte, so a corrupt count ends at the end
  // of the data; nothing is reserved from it.
  const uint64_t layerCount = stream.ReadUint();
  for (uint64_t i = 0; i < layerCount; i++) layerNames.push_back(stream.ReadUtf8StringWithLengthToStdString());
  pointFormat = stream.ReadUint8();
  extentMin.x = stream.ReadIntMax32();
  extentMin.y = stream.ReadIntMax32();
  extentMax.x = stream.ReadIntMax32();
  extentMax.y = stream.ReadIntMax32();
  extentInDegrees.minX = stream.ReadDouble();
  extentInDegrees.minY = stream.ReadDouble();
  extentInDegrees.maxX = stream.ReadDouble();
  extentInDegrees.maxY = stream.ReadDouble();
  routeTableType = static_cast<uint16_t>(stream.ReadUint());
  // Only bits 0 to 3 are kept: 21 sets routeDataHasGradients and drivingSideKnown, and Write then
  // gives 5.
  const uint32_t flags = stream.ReadUintMax32();
  routeDataHasGradients = flags & 1;
  flag1 = flags & 2;
  drivingSideKnown = flags & 4;
  flag3 = flags & 8;
}

void MapMetaData::Write(OutputStream& stream) const {
  // The record format, and the one value the reading constructor accepts.
  stream.WriteUint(uint64_t(0));
  fileVersion.Write(stream);
  engineVersion.Write(stream);
  stream.WriteUint(uint64_t(engineBuild));
  stream.WriteUtf8StringWithLength(dataSetName);
  stream.WriteUtf8StringWithLength(copyright);
  stream.WriteUtf8StringWithLength(projectionName);
  stream.WriteUtf8StringWithLength(projectionParameters);
  // The count has to go before the names, since the reader knows no other end to the list.
  stream.WriteUint(uint64_t(layerNames.size()));
  for (const std::string& name : layerNames) stream.WriteUtf8StringWithLength(name);
  // One byte on the stream, though the member has 32 bits; a value above 255 would lose its upper
  // bits.
  stream.WriteUint8(static_cast<uint8_t>(pointFormat));
  stream.WriteInt(extentMin.x);
  stream.WriteInt(extentMin.y);
  stream.WriteInt(extentMax.x);
  stream.WriteInt(extentMax.y);
  stream.WriteDouble(extentInDegrees.minX);
  stream.WriteDouble(extentInDegrees.minY);
  stream.WriteDouble(extentInDegrees.maxX);
  stream.WriteDouble(extentInDegrees.maxY);
  // KNoRouteTable, 65535, is the largest value the reader's 16-bit cast leaves whole.
  stream.WriteUint(uint64_t(routeTableType));
  const uint32_t flags =
      (routeDataHasGradients ? 1u : 0u) | (flag1 ? 2u : 0u) | (drivingSideKnown ? 4u : 0u) | (flag3 ? 8u : 0u);
  stream.WriteUint(uint64_t(flags));
}

}  // namespace VeldspireCore
