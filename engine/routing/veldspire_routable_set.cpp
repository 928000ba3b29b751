// Grouping a map's databases by their route data and choosing the group a
// router is built on.
#include "routing/veldspire_routable_set.h"

#include <array>
#include <memory>

#include "draw/veldspire_map.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_router.h"

namespace VeldspireCore::Router {

namespace {

// The table kinds in the order in which a database is put into a group.
constexpr std::array<int32_t, 8> KMembershipOrder = {
    KRouteTableAStar,        KRouteTableCH,      KRouteTableTurnExpanded, KRouteTableTurnExpandedCompact,
    KRouteTableCHStandAlone, KRouteTableCHTiled, KRouteTableTECH,         KRouteTableTECHTiled};
// The candidates after the preferred one, in order; 0 is the online group.
constexpr std::array<int32_t, 9> KCandidateOrder = {
    KRouteTableTECHTiled,    KRouteTableTECH,    KRouteTableTurnExpandedCompact,
    KRouteTableTurnExpanded, KRouteTableCHTiled, KRouteTableCHStandAlone,
    KRouteTableCH,           KRouteTableAStar,   0};
constexpr int32_t KOnlineGroup = 0;
// Group slots by table kind: 0 online, 10 to 18 the tables.
constexpr size_t KGroupSlots = KRouteTableTurnExpandedCompact + 1;

bool Tiled(int32_t kind) noexcept { return kind == KRouteTableCHTiled || kind == KRouteTableTECHTiled; }

}  // namespace

TRoutableSet GetRoutableSet(const CMap& map, RouterType preferred) {
  std::array<std::vector<CMapDataBase*>, KGroupSlots> groups;
  bool any = false;
  const std::shared_ptr<CMapDataBaseArray> databases = map.MapDataBaseArray();
  for (const std::shared_ptr<CMapDataBase>& db : *databases) {
    if (!db) continue;
    int32_t group = -1;
    for (int32_t kind : KMembershipOrder) {
      if (db->RouteInfoStream(kind)) {
        group = kind;
        break;
      }
    }
    if (group < 0 && db->OnlineRouterType() != 0) group = KOnlineGroup;
    if (group < 0) continue;
    groups[size_t(group)].push_back(db.get());
    any = true;
  }
  if (!any) return {};

  int32_t first = KRouteTableTECH;
  switch (preferred) {
    case RouterType::AStar:
      first = KRouteTableAStar;
      break;
    case RouterType::TurnExpanded:
      first = groups[KRouteTableTurnExpandedCompact].empty() ? KRouteTableTurnExpanded : KRouteTableTurnExpandedCompact;
      break;
    case RouterType::ContractionHierarchy:
      first = KRouteTableCH;
      break;
    default:
      break;
  }
  auto qualifies = [&](int32_t kind) {
    const size_t count = groups[size_t(kind)].size();
    return count == 1 || (Tiled(kind) && count > 0);
  };
  auto answer = [&](int32_t kind) {
    TRoutableSet set;
    set.Databases = groups[size_t(kind)];
    set.TableType = kind;
    return set;
  };
  if (qualifies(first)) return answer(first);
  for (int32_t kind : KCandidateOrder)
    if (qualifies(kind)) return answer(kind);
  return {};
}

}  // namespace VeldspireCore::Router
