// OnlineType1DataBase: the map database of a VDM1 map that stays on the
// online map server. It keeps only the map's metadata, fetched once when it
// is made; every data request (objects to draw, roads, text and street
// searches, routes) is a fresh request to the server through a MapClient
// that the database shares with its copies.
#pragma once

#include <memory>
#include <vector>

#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"

namespace VeldspireCore {

class MapClient;

class OnlineType1DataBase : public CMapDataBase {
 public:
  // Fetches the metadata from the server. Throws KErrorUnknownDataFormat
  // for a URL not ending in ".vdm1", KErrorInternetIo when the server does
  // not answer with a 2xx status, and the metadata reader's codes.
  explicit OnlineType1DataBase(const String& url);
  // Shares the client; sends no request.
  OnlineType1DataBase(const OnlineType1DataBase& other);
  ~OnlineType1DataBase() override;

  // Each is one request to the server; the layer set, the allocators, the
  // deadline and the dictionary are not used.
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                   const std::set<String>* layersToLeaveOut, std::shared_ptr<MapDataStackAllocator> allocator) override;
  void LoadRoads(ObjectCallback callback, const Rect& rect, std::shared_ptr<MapDataStackAllocator> allocator) override;
  std::unique_ptr<CMapDataContext> NewContext() override;
  std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool withSearchIndexes) override;
  std::unique_ptr<MapMetaData> MetaData() override;
  void FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) override;
  void FindStreets(ObjectCallback callback, const FindStreetsParam& param,
                   const AbbreviationDictionary& dictionary) override;
  // 1 A*, 2 turn-expanded, 3 contraction hierarchy, 4 turn-expanded
  // contraction hierarchy, from the map's route table type; 0 without
  // route data.
  int OnlineRouterType() override { return m_onlineRouterType; }
  Route OnlineRoute(const RouteParam& param) override;
  bool DrivingSideKnown() override { return m_metaData.drivingSideKnown; }
  bool RouteDataHasGradients() override { return m_metaData.routeDataHasGradients; }

  // The objects of a layer in a map tile; none, without a request, for a
  // layer the map does not have.
  std::vector<std::unique_ptr<MapObject>> TileObjects(int x, int y, int zoom, const MString& layer);

  const std::shared_ptr<MapClient>& Client() const noexcept { return m_client; }

 private:
  // Sets the base's state from the metadata.
  void Construct();

  std::shared_ptr<MapClient> m_client;
  MapMetaData m_metaData;
  int m_onlineRouterType = 0;
};

}  // namespace VeldspireCore
