// Mvt::DataBase: the map database of a vector-tile service. It fetches the
// tiles covering a requested area at the zoom of the requested scale,
// converts their features through its built-in import rules into map
// objects of twenty layers, and keeps converted tiles in a cache that all
// its copies share; searches go through Mvt::Context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mapdata/veldspire_map_data.h"
#include "online/veldspire_mvt_tile_data.h"

namespace VeldspireCore {

class AffineTransform;

namespace ImportRules {
class CRuleArrayForFile;
class CRuleSet;
}  // namespace ImportRules

namespace Mvt {

class Client;
class Tile;
class TileCache;

// The built-in import rules: the source layers of the Mapbox Streets
// schema into the database's layers and feature types.
extern const std::string TheMvtStreetsImportRules;

class DataBase : public CMapDataBase {
 public:
  // The largest zoom, used at scales of 1:100 and larger.
  static constexpr int KMaxZoom = 21;
  // The most tiles one LoadData loads: the tile cache's capacity.
  static constexpr int64_t KMaxLoadedTiles = 1024;

  // Makes the client, the shared cache and the rules, then fetches the
  // tile 9/259/169 to check that the service answers: KErrorInvalidArgument
  // for an unusable URL template, KErrorInternetIo when the service refuses
  // or does not answer.
  DataBase(const std::string& url, const std::string& key);
  // Shares the client, the rules and the tile cache; loads nothing.
  DataBase(const DataBase& other);
  ~DataBase() override;

  std::unique_ptr<CMapDataContext> NewContext() override;
  std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool withSearchIndexes) override;
  // 5: routes come from the Mapbox directions service.
  int OnlineRouterType() override { return 5; }
  std::string ApiKey() const override;

  // Searches go to the Mapbox geocoding service (veldspire_mvt_geocoding.cpp)
  // and deliver point objects in layer "found". KErrorInvalidArgument for an
  // empty text or street, KErrorInternetIo for a status outside 200 to 299,
  // and the codes of ParseGeoJSONFeatureCollection; objects delivered
  // before a failure stay delivered. The deadline and the dictionary are
  // not used.
  void FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) override;
  void FindStreets(ObjectCallback callback, const FindStreetsParam& param,
                   const AbbreviationDictionary& dictionary) override;
  bool CanReverseGeocode() const override { return true; }
  // The address at the point (degrees) in the locale's language (none for
  // a null or empty locale); see Mapbox::ReadReverseGeocodeAnswer.
  // KErrorInvalidArgument, asking nothing, for a point off the globe.
  Address ReverseGeocode(double longitude, double latitude, const char* locale) override;
  // Hands each feature of a GeoJSON feature collection, in order, to the
  // callback as a point object in layer "found" (veldspire_mapbox_json.cpp).
  // KErrorCorrupt for text that is not JSON, a missing or wrongly typed
  // member, fewer than two coordinates, and coordinates outside the
  // longitudes -180 to 180 and latitudes -90 to 90; KErrorUnimplemented for
  // a geometry that is not a point. Features before a failure stay
  // delivered.
  void ParseGeoJSONFeatureCollection(const std::string& text, const ObjectCallback& callback) const;

  // Makes the loaded data the tiles covering the area (map units) at the
  // zoom for the scale denominator, lowered while the area would need more
  // than KMaxLoadedTiles tiles. Nothing is loaded when the range is the one
  // loaded last. A failure leaves the tiles loaded so far and lets the next
  // call with the same range try again.
  void LoadData(const Rect& area, double scale);
  const std::vector<std::shared_ptr<Mvt::Tile>>& LoadedData() const noexcept { return m_loadedData; }
  // The tile from the cache, or fetched, converted and cached.
  std::shared_ptr<Mvt::Tile> LoadTile(int zoom, int x, int y);

  // Converts a decoded tile: an "outline" layer holding the tile's
  // rectangle, then the objects of every source layer, each layer in tile
  // units of its own extent. KErrorInvalidArgument for a tile address out
  // of range, KErrorCorrupt for an extent of 0 or a corrupt geometry.
  std::shared_ptr<Mvt::Tile> CreateTile(const TileData& data, int zoom, int x, int y);
  // Appends the objects the rules make of the layer's features. Lines are
  // clipped to the clip rectangle (dropped when nothing is left); polygons
  // are kept whole with the clip rectangle in their "_clip" attribute.
  // The rules run once for all features of a layer that have the same
  // type and tags, and not at all for a source layer they make nothing of.
  void ReadMapObjectsFromLayer(Mvt::Tile& tile, const TileData::Layer& layer, const AffineTransform& transform,
                               const Rect& clip);

  // The zoom for a scale denominator: 21 up to 1:100, else 28 - log2(scale)
  // rounded half away from zero, within 0 to 21.
  static int ZoomForScale(double scale);

  const std::shared_ptr<TileCache>& Cache() const noexcept { return m_tileCache; }

 private:
  void Construct();
  // "&permanent=true" when the provider parameters ask for it, else empty.
  std::string GeocodingPermanent() const;
  // "&access_token=" and the key.
  std::string GeocodingToken() const;
  // "&bbox=west,south,east,north" of the clip region's bounds in degrees;
  // empty for empty bounds.
  std::string GeocodingBox(const Rect& bounds) const;

  // The working storage of a conversion (veldspire_mvt_conversion.cpp).
  class TConversion;
  // What the rules made of the features seen so far, by source layer, type
  // and tags (veldspire_mvt_conversion.cpp).
  class TRuleCache;
  void ReadMapObjectsFromLayer(TConversion& conversion, Mvt::Tile& tile, const TileData::Layer& layer,
                               const AffineTransform& transform, const Rect& clip);
  // Whether the rules may make objects of a source layer of this name;
  // worked out once per name.
  bool RulesMayCommit(const String& sourceLayer);

  std::shared_ptr<Client> m_client;
  std::shared_ptr<const ImportRules::CRuleSet> m_ruleSet;
  const ImportRules::CRuleArrayForFile* m_ruleArray = nullptr;
  // Set when runs of the rules depend on their input alone, so that
  // features with the same tags share one run.
  bool m_pureRules = false;
  // What RulesMayCommit found, by source layer name.
  std::vector<std::pair<String, bool>> m_layerVerdicts;
  // Made on first use; each database has its own (copies start empty), so
  // it is used by one thread at a time like the database itself.
  std::shared_ptr<TRuleCache> m_ruleCache;
  std::shared_ptr<TileCache> m_tileCache;
  int32_t m_loadedZoom = -1;
  int32_t m_loadedFirstX = 0;
  int32_t m_loadedFirstY = 0;
  int32_t m_loadedLastX = 0;
  int32_t m_loadedLastY = 0;
  std::vector<std::shared_ptr<Mvt::Tile>> m_loadedData;
};

}  // namespace Mvt
}  // namespace VeldspireCore
