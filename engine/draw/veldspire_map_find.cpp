// Finding objects of the map: the find parameters' geometries turned into
// map-unit clip regions and handed to the find driver over every database
// of the map.
#include <utility>

#include "draw/veldspire_map.h"
#include "find/veldspire_find.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

Outline CMap::GetClip(const Geometry& geometry, GraphicsContext* gc, bool minimumBox) const {
  if (geometry.contours.empty() || geometry.contours[0].empty()) return Outline();
  Outline outline;
  if (geometry.coordType == CoordType::Map) {
    outline = static_cast<Outline>(geometry);
  } else {
    Geometry copy = geometry;
    ConvertCoords(copy, CoordType::Map, gc);
    outline = static_cast<Outline>(copy);
  }
  if (minimumBox) {
    const Rect box = outline.CBox();
    if (box.Width() == 0 || box.Height() == 0) outline = Outline(Rect(box.minX, box.minY, box.minX + 1, box.minY + 1));
  }
  return outline;
}

std::vector<std::unique_ptr<MapObject>> CMap::Find(const FindParam& param, GraphicsContext* gc) const {
  const ClipRegion clip(GetClip(param.Clip, gc, false));
  const ClipRegion location(GetClip(param.Location, gc, false));
  return VeldspireCore::Find(*MapDataBaseArray(), param, clip, location);
}

}  // namespace VeldspireCore
