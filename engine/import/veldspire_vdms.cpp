// Serialised map data: the reader of the form and CMapDataBase::WriteVdms.
#include "import/veldspire_vdms.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

TVdmsReader::TVdmsReader(InputStream& stream) : m_stream(stream) {
  uint8_t signature[sizeof KSerializedMapDataSignature];
  size_t got = 0;
  m_stream.ReadBytes(signature, sizeof signature, got);
  if (got < sizeof signature || std::memcmp(signature, KSerializedMapDataSignature, sizeof signature) != 0)
    throw Result(KErrorCorrupt);
  m_version = m_stream.ReadUintMax32();
  if (m_version < 2 || m_version > 4) throw Result(KErrorUnimplemented);
  m_headerNumber1 = static_cast<uint16_t>(m_stream.ReadUint());
  m_headerNumber2 = static_cast<uint16_t>(m_stream.ReadUint());
  m_name = m_stream.ReadUtf8StringWithLength();
  m_copyright = m_stream.ReadUtf8StringWithLength();
  // Names are read one by one, so that a count the data cannot hold fails
  // at the end of the data instead of reserving room for it.
  const uint32_t layerCount = m_stream.ReadUintMax32();
  for (uint32_t i = 0; i < layerCount; i++) m_layers.push_back(m_stream.ReadUtf8StringWithLength());
}

std::unique_ptr<MapObject> TVdmsReader::Next(CMapDataBase& database) {
  if (!m_objectsStarted) {
    m_objectsStarted = true;
    if (m_version == 2) m_stream.ReadUint();
  }
  if (m_stream.AtEnd()) return nullptr;
  // Some streams learn that they are at their end only when they hand out
  // an empty run: the end of the data before an object's first byte is the
  // end of the objects; anywhere else it is an error.
  const int64_t start = m_stream.Position();
  std::unique_ptr<MapObject> object;
  try {
    object = CBasicMapObject::New(m_stream, database);
  } catch (const Result& result) {
    if (result.Code() == KErrorEndOfData && m_stream.Position() == start) return nullptr;
    throw;
  }
  if (m_version < 4)
    object->SetFeatureInfo(
        FeatureInfo(*object->LayerName(), object->StringAttributes(), object->FeatureInfo().RawValue()));
  return object;
}

namespace {

// A find region from one of the parameters' geometries: none for a geometry
// without points; map units as they are, other coordinates converted
// through the projection.
ClipRegion FindRegion(const Geometry& geometry, const Projection* projection) {
  const bool hasPoints = std::any_of(geometry.contours.begin(), geometry.contours.end(),
                                     [](const std::vector<OutlinePointFP>& contour) { return !contour.empty(); });
  if (!hasPoints) return ClipRegion();
  Outline outline;
  if (geometry.coordType == CoordType::Map) {
    outline = static_cast<Outline>(geometry);
  } else {
    if (!projection && geometry.coordType != CoordType::Display) throw Result(KErrorNoProjection);
    Result result;
    outline = geometry.ConvertToMapUnits(result, projection);
    if (result != KErrorNone) throw result;
  }
  if (geometry.closed)
    for (Contour& contour : outline) contour.SetClosed(true);
  return ClipRegion(outline);
}

}  // namespace

void CMapDataBase::WriteVdms(OutputStream& stream, const FindParam& param) {
  stream.Write(reinterpret_cast<const uint8_t*>(KSerializedMapDataSignature), sizeof KSerializedMapDataSignature);
  stream.WriteUint(uint64_t{KSerializedMapDataVersion});
  stream.WriteUint(uint64_t{m_serializedVersionMajor});
  stream.WriteUint(uint64_t{m_serializedVersionMinor});
  stream.WriteUtf8StringWithLength(m_dataSetName);
  stream.WriteUtf8StringWithLength(m_copyright);

  // Every layer, or those that match a name of the parameters' list, in
  // database order.
  const size_t layerCount = Layers();
  std::vector<const String*> layers;
  if (param.Layers.IsEmpty()) {
    for (size_t i = 0; i < layerCount; i++) layers.push_back(m_layers[i].get());
  } else {
    const std::vector<String> patterns = TStringTokenizer(param.Layers, u" ,", nullptr, false).Tokenize();
    for (size_t i = 0; i < layerCount; i++) {
      const String& name = *m_layers[i];
      if (std::any_of(patterns.begin(), patterns.end(),
                      [&name](const String& pattern) { return name.LayerMatch(pattern); }))
        layers.push_back(&name);
    }
  }
  stream.WriteUint(uint64_t{layers.size()});
  for (const String* name : layers) stream.WriteUtf8StringWithLength(*name);

  // The objects the parameters select, without a time limit.
  FindParam unlimited = param;
  unlimited.TimeOut = 0;
  const ClipRegion clip = FindRegion(param.Clip, m_projection.get());
  const ClipRegion location = FindRegion(param.Location, m_projection.get());
  const FoundObjects found = VeldspireCore::Find(std::vector<CMapDataBase*>{this}, unlimited, clip, location);
  for (const std::unique_ptr<MapObject>& object : found) {
    if (object->Type() == MapObjectType::Array) continue;
    const Result result = object->Write(stream, m_projection.get());
    if (result != KErrorNone) throw result;
  }
}

}  // namespace VeldspireCore
