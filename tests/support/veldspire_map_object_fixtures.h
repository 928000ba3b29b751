// Map object fixtures: objects from point lists, attribute texts written
// with '|' for the NUL separators, a spherical Mercator projection and a
// small map database with a projection and layers.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireTest {

// An attribute text from UTF-8 in which '|' stands for the NUL separator:
// "High Street|ref=A1".
VeldspireCore::String Attributes(const char* text);
// An attribute text from its parts: the label, then key, value, key,
// value ...; any character may stand in a part.
VeldspireCore::String Attributes(std::initializer_list<const char*> parts);

// A shared spherical Mercator projection.
std::shared_ptr<VeldspireCore::Projection> MercatorProjection();

// A basic object of the given type and contours (each closed for polygons),
// with the attributes ('|' for NUL), feature info and id.
std::unique_ptr<VeldspireCore::CBasicMapObject> MakeObject(
    VeldspireCore::MapObjectType type, std::initializer_list<std::vector<VeldspireCore::OutlinePoint>> contours,
    const char* attributes = "", VeldspireCore::FeatureInfo info = VeldspireCore::FeatureInfo(),
    const char* layer = "road", uint64_t id = 1, std::shared_ptr<VeldspireCore::Projection> projection = nullptr);

// A map database that is not read from a stream, with the given
// projection (may be null) and layers.
class FixtureMapDataBase : public VeldspireCore::CMapDataBase {
 public:
  FixtureMapDataBase(std::shared_ptr<VeldspireCore::Projection> projection, std::initializer_list<const char*> layers);
  // The fixture holds no objects to search.
  std::unique_ptr<VeldspireCore::CMapDataContext> NewContext() override;
};

// Feature info made of the raw 32-bit word.
VeldspireCore::FeatureInfo RawFeatureInfo(uint32_t word);

}  // namespace VeldspireTest
