// Searches over a list of map databases by layer: every object of named
// layers inside a region.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace VeldspireCore {

class ClipRegion;
class CMapDataBase;
class MapObject;
class MString;

// Hands every object of the named layers that meets the region to the
// callback, which takes it over and returns false to end the search of the
// current database (the following databases are still asked). The layer
// text holds names separated by spaces or commas; a name ending in '/' also
// takes the layers below it. A region with an empty rectangle stands for the
// whole plane. A non-null condition is compiled and filters the objects; an
// empty condition lets every object pass. The databases are asked in order.
void FindInLayers(const std::vector<CMapDataBase*>& databases, const MString& layers, const ClipRegion& region,
                  const std::function<bool(std::unique_ptr<MapObject>)>& callback, const MString* condition);

}  // namespace VeldspireCore
