// User-data fixtures for the exchange formats (serialised map data, KML,
// GPX, SQLite export): an in-memory map holding pushpins, a two-contour
// line, a road and polygons with a hole, and the record of a database's
// state for comparing what was written with what was read back.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "mapdata/veldspire_memory_map_database.h"

namespace VeldspireCore {
class MapObject;
class Projection;
}  // namespace VeldspireCore

namespace VeldspireTest {

// The shared spherical Web Mercator projection (the engine's fast one).
std::shared_ptr<VeldspireCore::Projection> WebMercatorProjection();

// An empty in-memory map in Web Mercator.
std::unique_ptr<VeldspireCore::CMemoryMapDataBase> NewUserMap(const char* name = "", const char* copyright = "");

// A user map named "Mine" that already holds one point, labelled "home", in
// the layer "pushpin": what a failed read must leave as it was.
std::unique_ptr<VeldspireCore::CMemoryMapDataBase> UserMapHoldingOnePushpin();

// Adds, around Heidelberg: in "pushpin" two points, one labelled with XML's
// special characters and with a description and attributes holding them,
// one without label; in "route" a line of two contours with sub-type 5; in
// "road" a road line; in "area" a polygon with a hole (sub-type 3) and a
// plain one.
void AddSampleUserData(VeldspireCore::CMemoryMapDataBase& db);

// Adds text beyond Latin script, with XML's special characters: in
// "pushpin" a point labelled in Cyrillic with a Japanese description and an
// attribute of both; in "route" a two-contour line labelled in Chinese; in
// "area" a polygon with two holes labelled in Cyrillic.
void AddNonLatinUserData(VeldspireCore::CMemoryMapDataBase& db);

// One object as stored.
struct TObjectRecord {
  uint64_t id = 0;
  std::string layer;
  int32_t type = 0;
  uint32_t info = 0;
  // The attribute text in UTF-8, '|' for each NUL.
  std::string attributes;
  std::vector<std::vector<VeldspireCore::Point>> contours;
  std::vector<bool> closed;

  bool operator==(const TObjectRecord& other) const = default;
};
void PrintTo(const TObjectRecord& record, std::ostream* out);

// The state of a map: its name, copyright, header numbers, layers and
// objects (layer by layer in layer order, each layer's in ascending ids).
struct TUserMapState {
  std::string name;
  std::string copyright;
  uint16_t headerNumber1 = 0;
  uint16_t headerNumber2 = 0;
  std::vector<std::string> layers;
  std::vector<TObjectRecord> objects;

  bool operator==(const TUserMapState& other) const = default;
};
void PrintTo(const TUserMapState& state, std::ostream* out);

TObjectRecord ObjectRecord(const VeldspireCore::MapObject& object);
TUserMapState UserMapState(VeldspireCore::CMemoryMapDataBase& db);

// Sets the numeric locale of the process for the life of the object, as
// an application that follows the user's locale does.
class TNumericLocale {
 public:
  explicit TNumericLocale(const char* name);
  ~TNumericLocale();
  TNumericLocale(const TNumericLocale&) = delete;
  TNumericLocale& operator=(const TNumericLocale&) = delete;
  // False when the locale is not installed.
  bool Set() const noexcept { return m_set; }

 private:
  std::string m_previous;
  bool m_set = false;
};

// Expects the same objects in the same order: layers, types, feature
// information, attributes, closed flags and point counts equal, every
// coordinate within `tolerance` map units, and equal ids when asked.
void ExpectSameObjects(const std::vector<TObjectRecord>& expected, const std::vector<TObjectRecord>& actual,
                       int32_t tolerance, bool sameIds);

}  // namespace VeldspireTest
