// Mvt::DataBase: construction, copies, the tile range of a request and the
// loading of tiles through the shared cache.
#include "online/veldspire_mvt_database.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "geometry/veldspire_tile_utils.h"
#include "import/veldspire_import_rules.h"
#include "online/veldspire_mvt_client.h"
#include "online/veldspire_mvt_context.h"
#include "online/veldspire_mvt_tile.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore::Mvt {

namespace {

constexpr const char* KWebMercator = "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs";
// 20,037,508.34 m in map units.
constexpr int32_t KHalfWorld = 641200267;

// The order fixes each layer's index, as Construct appends them in turn to an emptied list.
// CreateTile puts the tile's own rectangle into layer 0, so "outline" must stay first.
constexpr const char* KLayerNames[] = {
    "outline",    "boundary/major", "boundary/minor", "amenity/major", "amenity/minor",  "building",      "address",
    "land/major", "land/minor",     "place/major",    "place/minor",   "road/major",     "road/mid",      "road/minor",
    "path",       "railway",        "ferry",          "aerialway",     "waterway/major", "waterway/minor"};

// The tile that every new database fetches to see that the service answers.
constexpr int KProbeZoom = 9;
constexpr int KProbeX = 259;
constexpr int KProbeY = 169;

std::shared_ptr<const ImportRules::CRuleSet> BuiltInRules() {
  auto set = std::make_shared<ImportRules::CRuleSet>();
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(TheMvtStreetsImportRules.data()),
                           TheMvtStreetsImportRules.size());
  const Result result = ImportRules::ReadFromXml(*set, stream, nullptr);
  if (result != KErrorNone) throw result;
  return set;
}

// The part of the URL after its last ":", "/" or ".".
std::string DataBaseName(const std::string& url) {
  // A URL ending in "/v4/streets" gives "streets"; one without any of the three characters is
  // returned whole.
  const size_t last = url.find_last_of(":/.");
  return last == std::string::npos ? url : url.substr(last + 1);
}

}  // namespace

// Construct must come last: it loads a probe tile, which needs the client, the cache, the rules
// and m_pureRules in place.
DataBase::DataBase(const std::string& url, const std::string& key) {
  m_client = std::make_shared<Client>(url, key);
  m_tileCache = std::make_shared<TileCache>();
  m_name = m_client->Url();
  m_ruleSet = BuiltInRules();
  m_ruleArray = m_ruleSet->FileTypeRuleArray(String("x.mvt"));
  if (!m_ruleArray) throw Result(KErrorCorrupt);
  // Decides whether the conversion may run the rules once for features of equal type and tags and
  // reuse the outputs.
  m_pureRules = ImportRules::HasPureRuns(*m_ruleArray);
  m_dataSetName = String(DataBaseName(m_client->Url()));
  m_dataFormatCode = static_cast<int32_t>(FileType::VectorTiles);
  Construct();
}

// The client, rules and tile cache are shared by pointer, so a tile fetched through one copy
// serves the others. Construct is not run, so copying fetches no probe tile.
DataBase::DataBase(const DataBase& other)
    : CMapDataBase(),
      m_client(other.m_client),
      m_ruleSet(other.m_ruleSet),
      m_ruleArray(other.m_ruleArray),
      m_pureRules(other.m_pureRules),
      m_tileCache(other.m_tileCache) {
  CopyHelper(other);
}

DataBase::~DataBase() = default;

void DataBase::Construct() {
  m_projection = std::make_shared<VeldspireCore::Projection>(String(KWebMercator));
  m_extent = Rect(-KHalfWorld, -KHalfWorld, KHalfWorld, KHalfWorld);
  m_extentInDegrees = m_projection->InverseRect(RectFP(m_extent));
  m_routeProfiles.clear();
  const std::pair<RouteProfileType, const char*> profiles[] = {{RouteProfileType::Car, "mapbox/driving-traffic"},
                                                               {RouteProfileType::Car, "mapbox/driving"},
                                                               {RouteProfileType::Walk, "mapbox/walking"},
                                                               {RouteProfileType::Cycle, "mapbox/cycling"}};
  for (const auto& [type, name] : profiles) {
    RouteProfile& profile = m_routeProfiles.emplace_back(type);
    profile.Name = name;
  }
  m_layers.clear();
  for (const char* name : KLayerNames) AppendLayer(String(name));
  // A service that does not answer, or refuses the token, makes no database.
  LoadTile(KProbeZoom, KProbeX, KProbeY);
}

// The context keeps a reference to this database, which must therefore outlive it.
std::unique_ptr<CMapDataContext> DataBase::NewContext() { return std::make_unique<Context>(*this); }

// LoadData changes the loaded tiles and their range without a lock, so each thread needs a copy of
// its own.
std::unique_ptr<CMapDataBase> DataBase::ThreadSafeCopy(bool) { return std::make_unique<DataBase>(*this); }

std::string DataBase::ApiKey() const { return m_client->Key(); }

int DataBase::ZoomForScale(double scale) {
  // The negated test also catches NaN, along with zero and negative scales, before the logarithm
  // is taken.
  if (!(scale > 100)) return KMaxZoom;
  // Doubling the scale denominator lowers the zoom by one. For 100000 the base-2 logarithm is
  // about 16.6, and 28 - 16.6 = 11.4 rounds to 11.
  const double zoom = std::round(28 - std::log2(scale));
  return static_cast<int>(std::clamp(zoom, 0.0, double(KMaxZoom)));
}

void DataBase::LoadData(const Rect& area, double scale) {
  const RectFP degrees = m_projection->InverseRect(RectFP(area));
  const double west = std::max(degrees.minX, -180.0);
  const double south = std::max(degrees.minY, -90.0);
  const double east = std::min(degrees.maxX, 180.0);
  const double north = std::min(degrees.maxY, 90.0);
  int zoom = ZoomForScale(scale);
  int firstX = 0;
  int firstY = 0;
  int lastX = 0;
  int lastY = 0;
  // A range of more tiles than the cache holds is loaded at a lower zoom.
  for (;;) {
    // Tile rows count downwards from the north, so the south-west corner gives the first column
    // but the last row, and the north-east corner the reverse.
    TileUtils::MercatorDegreesToTile(west, south, zoom, firstX, lastY);
    TileUtils::MercatorDegreesToTile(east, north, zoom, lastX, firstY);
    const int last = (1 << zoom) - 1;
    firstX = std::clamp(firstX, 0, last);
    firstY = std::clamp(firstY, 0, last);
    lastX = std::clamp(lastX, 0, last);
    lastY = std::clamp(lastY, 0, last);
    // Both ends count: columns 3 to 5 and rows 2 to 3 make 3 * 2 = 6 tiles. The product is taken
    // in 64 bits because it can pass 32 at high zooms.
    const int64_t count = int64_t(lastX - firstX + 1) * int64_t(lastY - firstY + 1);
    // Zoom 0 has a single tile, so the loop ends there at the latest.
    if (count <= KMaxLoadedTiles || zoom == 0) break;
    zoom--;
  }
  if (zoom == m_loadedZoom && firstX == m_loadedFirstX && firstY == m_loadedFirstY && lastX == m_loadedLastX &&
      lastY == m_loadedLastY)
    return;
  m_loadedData.clear();
  // LoadTile may throw partway. With the zoom at -1 the half-filled list matches no later request,
  // so the next call loads afresh; the new range is recorded only after every tile has arrived.
  m_loadedZoom = -1;
  for (int x = firstX; x <= lastX; x++)
    for (int y = firstY; y <= lastY; y++) m_loadedData.push_back(LoadTile(zoom, x, y));
  m_loadedZoom = zoom;
  m_loadedFirstX = firstX;
  m_loadedFirstY = firstY;
  m_loadedLastX = lastX;
  m_loadedLastY = lastY;
}

std::shared_ptr<Mvt::Tile> DataBase::LoadTile(int zoom, int x, int y) {
  // Checked before anything is fetched.
  TileUtils::MercatorTileToMapCoords(zoom, x, y);
  const TileKey key{zoom, x, y};
  if (std::shared_ptr<Mvt::Tile> cached = m_tileCache->Find(key)) return cached;
  // Fetched and converted outside the cache's lock; of two threads that
  // miss the same tile, the one that adds it first has it kept.
  const TileData data = m_client->ReadTile(unsigned(zoom), unsigned(x), unsigned(y));
  // The tile is converted before it is added, so one that fails to decode or convert throws and
  // never enters the cache.
  return m_tileCache->Add(key, CreateTile(data, zoom, x, y));
}

}  // namespace VeldspireCore::Mvt
