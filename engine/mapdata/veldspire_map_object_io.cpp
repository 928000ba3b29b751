// The wire form of map objects: in degrees (serialised map data) and in map
// units with the user data (answers of the map server).
#include <new>

#include "base/veldspire_stream.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

namespace {

// Degrees are stored as integers scaled by 2 to this power.
constexpr int KDegreeFractionalBits = 22;

}  // namespace

// The order of the writes is the format: NewHelper reads the same fields in the same order and
// with the same two flags, so a change here needs its counterpart there.
void MapObject::WriteHelper(OutputStream& stream, const VeldspireCore::Projection* projection, bool inDegrees,
                            bool withIndexes) const {
  const bool array = m_type == MapObjectType::Array;
  if (array && inDegrees) throw Result(KErrorUnimplemented);
  // Held while writing, so that the object's own projection stays alive.
  std::shared_ptr<VeldspireCore::Projection> ownProjection;
  if (inDegrees) {
    ownProjection = Projection();
    // The object's own projection takes precedence; the caller's argument serves when the object
    // has none.
    if (ownProjection) projection = ownProjection.get();
    if (projection == nullptr) throw Result(KErrorNoProjection);
  }

  stream.WriteUint(m_id);
  stream.WriteUtf8StringWithLength(*m_layer);
  // Passing through uint32_t prevents sign extension: a type of -1 would be written as 4294967295,
  // not as a 64-bit value with all bits set.
  stream.WriteUint(static_cast<uint64_t>(static_cast<uint32_t>(m_type)));
  m_featureInfo.Write(stream);
  stream.WriteUtf8StringWithLength(StringAttributes());

  if (inDegrees) {
    // The conversion changes a copy, so the object keeps its map units. With 22 fractional bits
    // one degree is 4194304, and 180 degrees are 754974720, which fits in 32 signed bits.
    Outline degrees(*this);
    degrees.MapCoordinatesToLatLong(*projection, KDegreeFractionalBits);
    degrees.Write(stream);
  } else {
    MPath::Write(stream);
  }

  if (array) {
    // A missing transform or bitmap is written as a default one, because the reader expects both
    // fields for an array.
    const AffineTransform* transform = BitmapTransform();
    (transform ? *transform : AffineTransform()).Write(stream);
    const BitmapView* bitmap = Bitmap();
    const Result result = bitmap ? bitmap->Write(stream) : VeldspireCore::Bitmap().Write(stream);
    if (result != KErrorNone) throw result;
  }

  if (withIndexes) {
    stream.WriteInt(UserDataStyleIndex(m_userData));
    stream.WriteInt(UserDataLayerRequestIndex(m_userData));
  }
}

// Returns failures as a code, where WriteInMapCoords lets them propagate. A failure partway can
// leave the fields already written in the stream.
Result MapObject::Write(OutputStream& stream, const VeldspireCore::Projection* projection) const {
  try {
    WriteHelper(stream, projection, true, false);
    return KErrorNone;
  } catch (...) {
    return CurrentExceptionResult();
  }
}

// The null projection is harmless, as WriteHelper uses it for degrees alone.
void MapObject::WriteInMapCoords(OutputStream& stream) const { WriteHelper(stream, nullptr, false, true); }

std::unique_ptr<MapObject> CBasicMapObject::NewHelper(InputStream& stream, CMapDataBase& database, bool inDegrees,
                                                      bool withIndexes) {
  const uint64_t id = stream.ReadUint();
  std::shared_ptr<VeldspireCore::Projection> projection = database.Projection();
  // Needed for map units too, since the new object is constructed with the database's projection.
  if (!projection) throw Result(KErrorNoProjection);

  const String layerName = stream.ReadUtf8StringWithLength();
  // A layer the database knows shares its string, which lets searches match by address; an unknown
  // name gets a string of its own.
  const int layerIndex = database.LayerIndex(layerName);
  RefCountedString layer;
  if (layerIndex >= 0)
    layer = database.LayerName(static_cast<size_t>(layerIndex));
  else
    *layer = layerName;

  const uint64_t typeValue = stream.ReadUint();
  // Checked at full width before the cast, because 4294967297 cut to 32 bits would pass as type 1.
  if (typeValue > 3) throw Result(KErrorUnimplemented);
  const MapObjectType type = static_cast<MapObjectType>(typeValue);
  if (type == MapObjectType::Array && inDegrees) throw Result(KErrorUnimplemented);

  std::unique_ptr<CBasicMapObject> object;
  CBasicArrayMapObject* array = nullptr;
  if (type == MapObjectType::Array) {
    auto made = std::make_unique<CBasicArrayMapObject>(std::move(layer), projection, id);
    // Kept for the array-only setters below, which object's static type does not offer; ownership
    // moves to object.
    array = made.get();
    object = std::move(made);
  } else {
    object.reset(new CBasicMapObject(std::move(layer), type, projection, id, -1));
  }

  VeldspireCore::FeatureInfo info;
  info.Read(stream);
  object->SetFeatureInfo(info);
  object->SetStringAttributes(stream.ReadUtf8StringWithLength());

  Outline geometry = Outline::Read(stream);
  if (inDegrees) geometry.LatLongToMapCoordinates(*projection, KDegreeFractionalBits);
  std::vector<Contour>& contours = object->ContourVector();
  contours.reserve(geometry.Contours());
  for (Contour& contour : geometry) contours.push_back(std::move(contour));

  if (array) {
    array->SetBitmapTransform(AffineTransform(stream));
    Result result;
    VeldspireCore::Bitmap bitmap = VeldspireCore::Bitmap::Read(result, stream);
    // Bitmap::Read reports through result, so its error is thrown here and the half-built object
    // is released.
    if (result != KErrorNone) throw result;
    array->SetBitmap(std::move(bitmap));
  }

  if (withIndexes) {
    const int32_t styleIndex = stream.ReadIntMax32();
    const int32_t layerRequestIndex = stream.ReadIntMax32();
    object->SetUserData(MakeUserData(styleIndex, layerRequestIndex));
  }
  return object;
}

// Counterpart of Write: degrees and no indexes. Reading with the wrong flags would misplace the
// fields that follow.
std::unique_ptr<MapObject> CBasicMapObject::New(InputStream& stream, CMapDataBase& database) {
  return NewHelper(stream, database, true, false);
}

std::unique_ptr<MapObject> CBasicMapObject::NewObjectInMapCoords(InputStream& stream, CMapDataBase& database) {
  return NewHelper(stream, database, false, true);
}

}  // namespace VeldspireCore
