// MapObjectGroup: found map objects gathered under one display name, as the
// grouped find gives them.
#pragma once

#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

class MapObjectGroup {
 public:
  MapObjectGroup() = default;
  MapObjectGroup(String name, std::unique_ptr<MapObject> object) : Name(std::move(name)) {
    MapObjectArray.push_back(std::move(object));
  }
  MapObjectGroup(MapObjectGroup&&) noexcept = default;
  MapObjectGroup& operator=(MapObjectGroup&&) noexcept = default;
  MapObjectGroup(const MapObjectGroup&) = delete;
  MapObjectGroup& operator=(const MapObjectGroup&) = delete;

  // The display name the objects share.
  String Name;
  // The objects, in increasing user data (most relevant first).
  std::vector<std::unique_ptr<MapObject>> MapObjectArray;
};

// The order of group names: their UTF-16 code units compared one by one as
// unsigned numbers, a proper prefix first; no folding, no locale.
bool MapObjectGroupNameLess(const MString& a, const MString& b);

}  // namespace VeldspireCore
