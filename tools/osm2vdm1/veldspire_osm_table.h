// The fixed table of the OSM converter: which tags make which objects, in
// which map layer and with which feature information and attributes.
//
// Each rule names a shape (points from nodes, lines from ways, areas from
// closed ways and multipolygon relations), a tag and the layer and feature
// type it gives. The first rule of the object's shape whose tag the object
// has decides; an object that no rule takes is left out. Points of interest
// are taken from areas as well: besides what its area rule makes of it, an
// area that a point rule marked KOsmAreaCentre takes gives a point at its
// centre (the first such rule decides).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mapdata/veldspire_feature_type.h"

namespace VeldspireTest {

enum class TOsmShape { Point, Line, Area };

struct TOsmRule {
  TOsmShape shape;
  const char* key;
  // The value the tag must have; "*" takes any value but "no".
  const char* value;
  const char* layer;
  // A feature-type name or three-letter code (see FeatureTypeFromName).
  const char* type;
  // Rule flags (KOsm... below).
  uint32_t flags = 0;
};

// The road is one-way unless its tags say otherwise (motorways).
constexpr uint32_t KOsmImpliedOneWay = 1;
// The building's top height "_t" comes from "height", or from
// "building:levels" at 3 metres a level.
constexpr uint32_t KOsmBuildingHeight = 2;
// The point rule takes areas too: their centre becomes the point.
constexpr uint32_t KOsmAreaCentre = 4;
// A place: "population" (a whole number) and "capital" (the administrative
// level of what it is the capital of; "yes" is 2, a country's) are kept.
constexpr uint32_t KOsmPlace = 8;
// "ele" is kept as whole metres.
constexpr uint32_t KOsmElevation = 16;

// The rules in the order they are tried.
const std::vector<TOsmRule>& OsmRules();
// The map layers in the order the converter writes them.
const std::vector<std::string>& OsmLayers();

// The tags of an OSM object, in their order.
using TOsmTags = std::vector<std::pair<std::string_view, std::string_view>>;

// What an object becomes: its layer, its feature information word and its
// attribute text (the label "name", then "ref", "name:xx" and, as the
// rule's flags say, "_t", "population", "capital" or "ele").
struct TOsmFeature {
  const TOsmRule* rule = nullptr;
  uint32_t featureInfo = 0;
  std::string attributes;
};

// The feature an object of the shape with the tags becomes; none when no
// rule takes it. A way tagged area=yes is no line.
std::optional<TOsmFeature> OsmFeature(TOsmShape shape, const TOsmTags& tags);

// The point of interest at the centre of an area with the tags (the first
// point rule marked KOsmAreaCentre that takes them); none when no such rule
// does.
std::optional<TOsmFeature> OsmAreaCentreFeature(const TOsmTags& tags);

// For each layer, osmium tags-filter expressions ("w/highway=primary",
// "a/building!=no") that select the objects the rules give that layer.
std::vector<std::pair<std::string, std::vector<std::string>>> OsmLayerFilters();

// The osmium tags-filter expressions of one rule: "n/" for a point rule,
// and "a/" besides when it takes areas too; "w/" for lines, "a/" for areas.
std::vector<std::string> OsmRuleFilters(const TOsmRule& rule);

// The feature type of a rule.
VeldspireCore::FeatureType OsmRuleType(const TOsmRule& rule);

}  // namespace VeldspireTest
