// Router fixtures: maps of roads and junction points (in-memory and VDM1
// databases, and maps over one or several of them) and a small router over
// the roads of a real map, for the tests of the router base, the dynamic
// routing information, the arc costs and turn creation.
// Each road is one arc (identified by its object's address); its road types
// are numbered by a road-type set; a leg is one road, the one nearest the
// start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "draw/veldspire_map.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_router.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_road_writer.h"

namespace VeldspireCore {
class FrameworkEngine;
}

namespace VeldspireTest {

// A road for a test map: its label, points (map units), named attributes
// ("key=value") and feature word.
using RoadSpec = MapFeature;

// The feature word of a plain two-way road of the road type with extra
// bits.
uint32_t RoadWord(uint32_t roadType, uint32_t bits = 0);

// An arm of a junction: its compass bearing (degrees, pointing away from
// the junction) and its road's feature word.
struct ArmSpec {
  double bearing = 0;
  uint32_t word = 0;
};
// The junction of the arms for the built-in car profile, arriving by the
// first arm and leaving by the second, without turn restrictions.
VeldspireCore::Router::TJunctionInfo ArmJunction(const std::vector<ArmSpec>& arms, bool trafficLight = false);

// An in-memory map database with a spherical Mercator projection holding
// the roads, in order, in the layer "roads", and the points in the layer
// "amenity/minor" (route tables and driving side are left out).
std::unique_ptr<VeldspireCore::CMapDataBase> MemoryRoadMapFrom(const RoadMapSpec& spec);
std::unique_ptr<VeldspireCore::CMapDataBase> MemoryRoadMap(const std::vector<RoadSpec>& roads);
// A VDM1 file (version 8.3, from the test writer) of the road map, read
// through a stream that hands out its bytes in runs of `runLength` (which
// counts its reads and seeks). Points must lie in 0..320000.
std::unique_ptr<VeldspireCore::CMapDataBase> Vdm1RoadMapFrom(const RoadMapSpec& spec, size_t runLength = 4096);
// Roads alone, in order, with the driving-side flag set as given.
std::unique_ptr<VeldspireCore::CMapDataBase> Vdm1RoadMap(const std::vector<RoadSpec>& roads,
                                                         bool drivingSideKnown = false);
// The stream of a VDM1 database made by Vdm1RoadMap.
ChunkedInputStream& Vdm1RoadMapStream(VeldspireCore::CMapDataBase& db);
// A map (256 by 256 pixels, with a data set and engine of its own) whose
// main database is the one given.
std::shared_ptr<VeldspireCore::CMap> RoadMap(std::unique_ptr<VeldspireCore::CMapDataBase> mainMap);
// The same with the engine given: a test that opens many maps one after
// the other may give them one engine, since a new engine fills its
// dictionaries, which costs far more than opening a small map.
std::shared_ptr<VeldspireCore::CMap> RoadMap(std::unique_ptr<VeldspireCore::CMapDataBase> mainMap,
                                             std::shared_ptr<VeldspireCore::FrameworkEngine> engine);

// A map over several databases: the main database given, the data set's
// in-memory map, then VDM1 files of the further road maps, loaded in
// order. The files live as long as the object.
class MultiRoadMap {
 public:
  MultiRoadMap(std::unique_ptr<VeldspireCore::CMapDataBase> mainMap, const std::vector<Vdm1Writer>& moreMaps = {});
  // Loads one more VDM1 file of the writer's map into the map's data set.
  void Load(const Vdm1Writer& writer);
  std::shared_ptr<VeldspireCore::CMap> map;
  std::vector<std::unique_ptr<TempFile>> files;
};
// Every object of the layer "roads" in order.
std::vector<std::unique_ptr<VeldspireCore::MapObject>> RoadObjects(VeldspireCore::CMapDataBase& db);

class RoadListRouter : public VeldspireCore::Router::CRouter {
 public:
  // The router of the map, over the roads of all its databases; the driving
  // side is the first database's answer.
  explicit RoadListRouter(std::shared_ptr<VeldspireCore::CMap> map, bool handlesTrafficInfo = true);
  // A router without a map over the roads of the database, whose
  // projection its routes take.
  explicit RoadListRouter(std::unique_ptr<VeldspireCore::CMapDataBase> db);

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::AStar; }
  // The leg is the road nearest the start (KErrorNoRoadsNearStartOfRoute
  // when none lies within the point's road distance); its cost is the
  // road's arc cost along its geometry.
  void CalculateRoute(const VeldspireCore::RoutePointInternal& start, const VeldspireCore::RoutePointInternal& end,
                      bool snapToNearestJunction, uint64_t* routeCost,
                      VeldspireCore::RouteCreationData* statistics) override;
  // One segment along the leg's road: its length on the ellipsoid and its
  // time under the profile. KErrorNoRoute without a leg.
  void AppendRoute(VeldspireCore::Route& route) override;
  void AppendRouteGeometry(VeldspireCore::Contour& contour, std::vector<VeldspireCore::Router::TArcAndDirection>* arcs,
                           const VeldspireCore::LRPoint* locationReference) override;
  // Both directions of every road within the point's road distance.
  std::vector<VeldspireCore::Router::TArcAndDirection> NearestArcs(
      const VeldspireCore::RoutePointInternal& point) override;
  void ClearRoute() override { m_leg = nullptr; }
  bool CanSetProfile() override { return true; }
  bool HandlesTrafficInfo() override { return m_handlesTrafficInfo; }
  bool DrivingSideKnown() override { return m_drivingSideKnown; }
  std::shared_ptr<const VeldspireCore::Router::TRoadTypeArray> RoadTypeArray() override { return m_roadTypes; }
  // The road's geometry touches or lies in the area.
  bool ArcIntersects(const void* arc, const VeldspireCore::Router::CPolygonSpeedLimit& limit) const override;

  const std::vector<std::unique_ptr<VeldspireCore::MapObject>>& Roads() const noexcept { return m_roads; }
  // The road type index of road i as seen along its geometry; the reverse
  // type is the array entry's ReverseIndex.
  uint32_t RoadTypeIndex(size_t i) const noexcept { return m_roadTypeIndex[i]; }
  // The road with that label; null when none.
  const VeldspireCore::MapObject* Road(const char* label) const;
  // The index of the road with that label; Roads().size() when none.
  size_t RoadIndex(const char* label) const;
  // Road lengths in whole metres on the ellipsoid.
  uint32_t RoadLength(const VeldspireCore::MapObject& road) const;
  // The database that measures lengths: the map's main database, or the
  // router's own.
  VeldspireCore::CMapDataBase& MainDb() const noexcept { return *m_main; }

 private:
  void LoadRoads(VeldspireCore::CMapDataBase& db, VeldspireCore::Router::TRoadTypeSet& set);

  std::unique_ptr<VeldspireCore::CMapDataBase> m_ownDb;
  VeldspireCore::CMapDataBase* m_main = nullptr;
  bool m_handlesTrafficInfo = true;
  bool m_drivingSideKnown = false;
  std::vector<std::unique_ptr<VeldspireCore::MapObject>> m_roads;
  std::vector<uint32_t> m_roadTypeIndex;
  std::shared_ptr<const VeldspireCore::Router::TRoadTypeArray> m_roadTypes;
  const VeldspireCore::MapObject* m_leg = nullptr;
  size_t m_legIndex = 0;
};

}  // namespace VeldspireTest
