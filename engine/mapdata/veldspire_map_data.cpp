// CMapDataBase: shared state, the base behaviour of the virtual operations,
// layers, extent and coordinate conversions; CMapDataAccessor.
#include "mapdata/veldspire_map_data.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_map_metadata.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore {

CMapDataBase::CMapDataBase(std::unique_ptr<InputStream> stream) : m_stream(std::move(stream)) {
  assert(m_stream);
  // The parameter is empty after the move, so the name has to be read through the member.
  m_name = m_stream->StreamName();
}

CMapDataBase::CMapDataBase() = default;

CMapDataBase::~CMapDataBase() = default;

// The class cannot be copied as a whole, so the members are listed by hand. A common member added
// to the class must be added here too, or thread copies silently keep its default value.
void CMapDataBase::CopyHelper(const CMapDataBase& other) {
  m_handle = other.m_handle;
  // Atomics cannot be copy-assigned, so the value is loaded and then stored. Relaxed order covers
  // this number alone and gives no ordering for the other members.
  m_state.store(other.State(), std::memory_order_relaxed);
  m_lastWantedPass = other.m_lastWantedPass;
  m_name = other.m_name;
  m_owner = other.m_owner;
  m_enabled.store(other.Enabled(), std::memory_order_relaxed);
  m_projection = other.m_projection;
  m_routeProfiles = other.m_routeProfiles;
  m_pointFormat = other.m_pointFormat;
  m_extent = other.m_extent;
  // The outline is a cache that counts only for the rectangle stored with it, so these two must be
  // copied together.
  m_extentOutline = other.m_extentOutline;
  m_extentOutlineRect = other.m_extentOutlineRect;
  m_extentInDegrees = other.m_extentInDegrees;
  m_layers = other.m_layers;
  m_serializedVersionMajor = other.m_serializedVersionMajor;
  m_serializedVersionMinor = other.m_serializedVersionMinor;
  m_formatVersionMajor = other.m_formatVersionMajor;
  m_formatVersionMinor = other.m_formatVersionMinor;
  m_dataFormatCode = other.m_dataFormatCode;
  m_dataSetName = other.m_dataSetName;
  m_copyright = other.m_copyright;
}

std::unique_ptr<CMapDataBase> CMapDataBase::ThreadSafeCopy(bool) { throw Result(KErrorUnimplemented); }

// Null is an ordinary answer here, unlike the operations that throw, so callers must test the
// pointer.
std::unique_ptr<MapMetaData> CMapDataBase::MetaData() { return nullptr; }

std::unique_ptr<MapObject> CMapDataBase::LoadObjectById(uint64_t) { throw Result(KErrorUnimplemented); }

// The generic FindText and FindStreets are in find/veldspire_map_data_search.cpp.

InputStream* CMapDataBase::RouteInfoStream(int) { return nullptr; }

Route CMapDataBase::OnlineRoute(const RouteParam&) { throw Result(KErrorUnimplemented); }

Address CMapDataBase::ReverseGeocode(double, double, const char*) { throw Result(KErrorUnimplemented); }

CMapDataBase::TTableInfo CMapDataBase::TableInfo(int) const { return {}; }

bool CMapDataBase::IsCompatible(const CMapDataBase& other) const {
  if (m_pointFormat != other.m_pointFormat) return false;
  // If one projection is missing the answer is false, and if both are missing it is true. Past
  // this line both pointers can be dereferenced.
  if (!m_projection || !other.m_projection) return !m_projection && !other.m_projection;
  // Comparing the texts rather than the pointers lets separately created projections with the same
  // parameters match.
  return m_projection->ParameterString() == other.m_projection->ParameterString();
}

// LayerName does not refresh the list itself, so call this first to get a valid index range.
size_t CMapDataBase::Layers() {
  UpdateLayers();
  return m_layers.size();
}

int CMapDataBase::LayerIndex(const MString& name) {
  UpdateLayers();
  for (size_t i = 0; i < m_layers.size(); i++)
    if (*m_layers[i] == name) return static_cast<int>(i);
  return -1;
}

void CMapDataBase::AppendLayer(const MString& name) {
  RefCountedString layer;
  *layer = name;
  // Growing the vector may move its elements, so a reference obtained from LayerName must not be
  // held across this call. Existing indexes keep their meaning.
  m_layers.push_back(std::move(layer));
}

// The result refers to the member itself, so a later update of the extent shows through it. Copy
// it to keep the old value.
const Rect& CMapDataBase::Extent() {
  UpdateExtent();
  return m_extent;
}

// An extent from (0, 0) to (100, 40) grows by 100 on every side, giving (-100, -100) to (200,
// 140).
Rect CMapDataBase::MapBorderExtent() {
  const Rect& e = Extent();
  const int64_t width = int64_t(e.maxX) - e.minX;
  const int64_t height = int64_t(e.maxY) - e.minY;
  // The larger dimension taken as a 32-bit integer.
  const int64_t grow = static_cast<int32_t>(static_cast<uint32_t>(std::max(width, height)));
  // The sums are formed in 64 bits and then cut to the range: 2147483600 + 100 becomes 2147483647
  // instead of overflowing.
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  };
  return Rect(clamp(e.minX - grow), clamp(e.minY - grow), clamp(e.maxX + grow), clamp(e.maxY + grow));
}

RectFP CMapDataBase::ExtentInDegrees() {
  UpdateExtent();
  // The comparisons are strict, so a stored box without width or height counts as empty. Only the
  // fallback below needs a projection.
  if (m_extentInDegrees.minX < m_extentInDegrees.maxX && m_extentInDegrees.minY < m_extentInDegrees.maxY)
    return m_extentInDegrees;
  return BoundsOfConvertedCorners(m_extent, [this](const PointFP& p) { return MapCoordinatesToDegrees(p); });
}

PointFP CMapDataBase::DegreesToMapCoordinates(const PointFP& degrees) const {
  return RequireProjection(m_projection).Project(degrees);
}

// `count` is the number of points, not of doubles: three points need an array of six.
void CMapDataBase::DegreesToMapCoordinates(double* xy, size_t count) const {
  RequireProjection(m_projection).ProjectPoints(xy, count);
}

PointFP CMapDataBase::MapCoordinatesToDegrees(const PointFP& mapPoint) const {
  return RequireProjection(m_projection).Inverse(mapPoint);
}

Point CMapDataBase::MapCoordinatesToScaledDegrees(const PointFP& mapPoint) const {
  // The local reference keeps the projection alive until the call returns, even if the member is
  // given another one meanwhile.
  const std::shared_ptr<VeldspireCore::Projection> projection = m_projection;
  return RequireProjection(projection).InverseToScaledDegrees(mapPoint);
}

PointFP CMapDataBase::ScaledDegreesToMapCoordinates(const Point& scaledDegrees) const {
  const std::shared_ptr<VeldspireCore::Projection> projection = m_projection;
  return RequireProjection(projection).ProjectFromScaledDegrees(scaledDegrees);
}

// Both points go through degrees, so the result is a distance on the ellipsoid and not a length in
// the projected plane.
double CMapDataBase::DistanceInMetersBetweenMapPoints(const Point& a, const Point& b) const {
  const PointFP da = MapCoordinatesToDegrees(PointFP(a.x, a.y));
  const PointFP db = MapCoordinatesToDegrees(PointFP(b.x, b.y));
  return GreatCircleDistanceInMetersUsingEllipsoid(da.x, da.y, db.x, db.y);
}

CMapDataContext::CMapDataContext() = default;

CMapDataContext::~CMapDataContext() = default;

void MWritableMapDataBase::Read(InputStream&, FileType) { throw Result(KErrorUnimplemented); }

CMapDataAccessor::~CMapDataAccessor() = default;

std::unique_ptr<CMapDataBase> CMapDataAccessor::NewDataBase(FilePolicy policy, std::shared_ptr<FileBufferCache> cache,
                                                            const String& fileName, const std::string* key) {
  // Ownership of the new stream passes straight to the format reader. The result is used
  // unchecked, so a reader must report failure by throwing, not by returning null.
  std::unique_ptr<CMapDataBase> database = NewDataBase(NewInputStream(policy, std::move(cache), fileName, key));
  // This replaces the stream's name that the database constructor may have set, so it has to
  // follow the reading.
  database->SetName(fileName.CreateUtf8String());
  return database;
}

std::unique_ptr<CMapDataBase> CMapDataAccessor::NewOnlineDataBase(const String&, const std::string&) {
  throw Result(KErrorUnimplemented);
}

std::unique_ptr<CMapDataBase> CMapDataAccessor::NewWritableDataBase(const CWritableDataBaseParam&) {
  throw Result(KErrorUnimplemented);
}

// This goes through the virtual four-argument form, so a format that overrides that form is
// respected here too. A derived class that declares its own NewDataBase hides this overload unless
// it is called through the base.
std::unique_ptr<CMapDataBase> CMapDataAccessor::NewDataBase(const String& fileName) {
  return NewDataBase(FilePolicy::Default, nullptr, fileName, nullptr);
}

}  // namespace VeldspireCore
