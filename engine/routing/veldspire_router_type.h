// RouterType: the kinds of router.
#pragma once

#include <cstdint>

namespace VeldspireCore {

// The kind of a router. As a request, 0 asks for no particular kind.
enum class RouterType : int32_t {
  None = 0,
  // A* over the road graph.
  AStar = 1,
  // Turn-expanded graph, full or compact.
  TurnExpanded = 2,
  ContractionHierarchy = 3,
  // Turn-expanded contraction hierarchy with hub labels.
  TurnExpandedHierarchy = 4,
  Mapbox = 5
};

}  // namespace VeldspireCore
