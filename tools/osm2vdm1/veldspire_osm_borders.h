// Administrative borders for drawing: the ways of the boundary relations
// (boundary=administrative, admin_level 2 to 8) and the ways tagged so
// themselves become lines of the layer "border", of type "bou" with the
// level as sub-type. A way that borders several areas is written once, at
// the lowest level among them (a country's border, not also a municipal
// one along it).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <osmium/handler.hpp>
#include <osmium/osm/relation.hpp>

#include "osm2vdm1/veldspire_osm_table.h"

namespace VeldspireTest {

// The layer of the border lines.
inline constexpr char KOsmBorderLayer[] = "border";
// The administrative levels drawn as borders.
inline constexpr uint32_t KOsmBorderLowestLevel = 2;
inline constexpr uint32_t KOsmBorderHighestLevel = 8;

// The levels of the ways that bound administrative areas, gathered from the
// relations in a first pass over the file (osmium::relations::read_relations
// calls relation() and prepare_for_lookup()).
class COsmBorderLevels : public osmium::handler::Handler {
 public:
  void relation(const osmium::Relation& relation);
  void prepare_for_lookup() {}

  // The level at which the way with the tags is drawn as a border: the
  // lowest of its relations' and its own; none when it is no border.
  std::optional<uint32_t> Level(int64_t wayId, const TOsmTags& tags) const;

 private:
  std::unordered_map<int64_t, uint32_t> m_levels;
};

// The administrative level of an object tagged boundary=administrative
// with an "admin_level" from 2 to 8; none otherwise.
std::optional<uint32_t> OsmBorderLevel(const TOsmTags& tags);

}  // namespace VeldspireTest
