// The border lines of the converter.
#include "osm2vdm1/veldspire_osm_borders.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace VeldspireTest {

std::optional<uint32_t> OsmBorderLevel(const TOsmTags& tags) {
  // Both stay empty when their key is absent, and an empty level then fails to parse.
  std::string_view boundary, level;
  for (const auto& [key, value] : tags) {
    if (key == "boundary") boundary = value;
    if (key == "admin_level") level = value;
  }
  if (boundary != "administrative") return std::nullopt;
  uint32_t number = 0;
  // The whole value must be a number: "2;4" parses as 2 but stops at the semicolon, so it gives no
  // level.
  const auto [end, error] = std::from_chars(level.data(), level.data() + level.size(), number);
  if (error != std::errc() || end != level.data() + level.size() || number < KOsmBorderLowestLevel ||
      number > KOsmBorderHighestLevel)
    return std::nullopt;
  return number;
}

void COsmBorderLevels::relation(const osmium::Relation& relation) {
  TOsmTags tags;
  for (const osmium::Tag& tag : relation.tags()) tags.emplace_back(tag.key(), tag.value());
  const std::optional<uint32_t> level = OsmBorderLevel(tags);
  if (!level) return;
  for (const osmium::RelationMember& member : relation.members()) {
    if (member.type() != osmium::item_type::way) continue;
    // The outline of the area, not its centre or its capital.
    const std::string_view role = member.role();
    if (!role.empty() && role != "outer" && role != "inner") continue;
    // A way shared by a level 2 and a level 8 relation ends up with 2, whichever comes first.
    auto [at, added] = m_levels.emplace(member.ref(), *level);
    if (!added) at->second = std::min(at->second, *level);
  }
}

// The map must be filled by the relation pass first. A way tagged 6 in a relation of level 4 gives
// 4; a way without valid tags of its own takes the relation's level.
std::optional<uint32_t> COsmBorderLevels::Level(int64_t wayId, const TOsmTags& tags) const {
  std::optional<uint32_t> level = OsmBorderLevel(tags);
  if (const auto at = m_levels.find(wayId); at != m_levels.end())
    level = std::min(level.value_or(at->second), at->second);
  return level;
}

}  // namespace VeldspireTest
