// Routable sets: which of a map's databases a router is built on, and from
// which kind of stored route data, for the kind of router preferred.
#pragma once

#include <cstdint>
#include <vector>

namespace VeldspireCore {

class CMap;
class CMapDataBase;
enum class RouterType : int32_t;

namespace Router {

class TRoutableSet {
 public:
  // Not owned: they belong to the map.
  std::vector<CMapDataBase*> Databases;
  // The route table kind the router reads (10, 11, 13 to 18), or 0 for
  // databases that route online, and for the empty set.
  int32_t TableType = 0;
};

// The databases of the map a router of the preferred kind is built on.
// Each database joins the group of the first route table it has, tried in
// the order 10, 11, 13, 18, 14, 16, 15, 17, else the online group when it
// routes online. The groups are tried starting with the one of the
// preferred kind (A*: 10; turn-expanded: 18 when it has a database, else
// 13; contraction hierarchy: 11; any other: 15), then 17, 15, 18, 13, 16,
// 14, 11, 10 and online; the first group of exactly one database, or a
// tiled group (16, 17) of any number, is the answer. Other groups of
// several databases are passed over, since their route data cannot be
// combined. Empty when nothing qualifies.
TRoutableSet GetRoutableSet(const CMap& map, RouterType preferred);

}  // namespace Router
}  // namespace VeldspireCore
