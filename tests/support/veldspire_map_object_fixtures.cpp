/*
 * Builds map objects, attribute texts and a small database without reading a map file. MakeObject
 * fills a basic object from point lists and uses the first form of Attributes for its text, while
 * FixtureMapDataBase offers only a projection and layers.
 */
#include "support/veldspire_map_object_fixtures.h"

#include <string>

#include "geometry/veldspire_projection.h"

using namespace VeldspireCore;

namespace VeldspireTest {

String Attributes(const char* text) {
  std::string bytes(text);
  for (char& c : bytes)
    if (c == '|') c = 0;
  // The std::string is passed with its length, because a plain C string would end at the first
  // NUL.
  return String(bytes);
}

// The list must hold a label followed by whole key and value pairs, as each turn of the loop takes
// two parts. {"Main", "ref", "A1"} gives "Main", NUL, "ref=A1".
String Attributes(std::initializer_list<const char*> parts) {
  String text;
  auto it = parts.begin();
  text.Set(*it++);
  const uint16_t nul = 0;
  while (it != parts.end()) {
    text.Append(&nul, 1);
    text.Append(String(*it++));
    text.Append(String("="));
    text.Append(String(*it++));
  }
  return text;
}

std::shared_ptr<Projection> MercatorProjection() {
  // Made on the first call and then shared by all callers, so tests must not change it.
  static const std::shared_ptr<Projection> projection = Projection::NewMercator(TMercatorParam());
  return projection;
}

std::unique_ptr<CBasicMapObject> MakeObject(MapObjectType type,
                                            std::initializer_list<std::vector<OutlinePoint>> contours,
                                            const char* attributes, FeatureInfo info, const char* layer, uint64_t id,
                                            std::shared_ptr<Projection> projection) {
  auto object = std::make_unique<CBasicMapObject>(RefCountedString(layer), type, std::move(projection), id);
  for (const std::vector<OutlinePoint>& points : contours) {
    Contour& contour = object->AppendContour();
    // Closing follows from the object type, so the same points serve as a line or as a polygon's
    // outline.
    contour.SetClosed(type == MapObjectType::Polygon);
    contour.AppendContour(ContourView(points.data(), points.size(), false));
  }
  object->SetStringAttributes(Attributes(attributes));
  object->SetFeatureInfo(info);
  return object;
}

FixtureMapDataBase::FixtureMapDataBase(std::shared_ptr<VeldspireCore::Projection> projection,
                                       std::initializer_list<const char*> layers) {
  SetProjection(std::move(projection));
  for (const char* layer : layers) AppendLayer(String(layer));
}

std::unique_ptr<VeldspireCore::CMapDataContext> FixtureMapDataBase::NewContext() {
  // Code under test that asks this database for a context gets an exception, not a null pointer.
  throw VeldspireCore::Result(VeldspireCore::KErrorUnimplemented);
}

FeatureInfo RawFeatureInfo(uint32_t word) {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, word);
  return info;
}

}  // namespace VeldspireTest
