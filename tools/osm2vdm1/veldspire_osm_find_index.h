// What the converter adds for finding places and addresses: administrative
// boundaries, post-code points, address points and points of interest with
// their "addr:*" attributes, the other names of every object ("int_name",
// "alt_name"), and, when the map is written, the routable content flags of
// the road layers, the text index and the street index.
//
// The layers it adds: "boundary/major" (admin level 2) and "boundary/minor"
// (levels 3 to 10), polygons of type "bou" with the level as sub-type;
// "postcode", a point of type "pco" with "pco" for each place node that
// carries a "postal_code"; "address", a point of type "add" for each object
// with "addr:housenumber" that no other layer takes (nodes, and the centre
// of ways that are no building), and one with the "addr:*" attributes alone
// at each numbered point of interest; "amenity" and "tourism", named or
// numbered points of interest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "osm2vdm1/veldspire_osm_table.h"
#include "vdm1/veldspire_vdm1_builder.h"

namespace VeldspireTest {

// The layers added for finding, in the order they are written after the
// drawing table's layers.
const std::vector<std::string>& OsmFindLayers();

// The keys of the areas added for finding (besides the table's area keys,
// only closed ways and relations carrying one of them are assembled).
const std::vector<const char*>& OsmFindAreaKeys();

// Completes one OSM object for finding: an object that the drawing table
// took (`feature` set) gains its other names and "addr:*" attributes; one
// that it did not take may become a boundary or a point of interest
// (`feature` is set then); and the extra points that the object gives (a
// post code, an address point) are filed into the builder. `points` are
// the object's points in map units: a node's one point, a way's points
// (areas need none).
void OsmCompleteForFind(TOsmShape shape, const TOsmTags& tags, std::optional<TOsmFeature>& feature,
                        const std::vector<VeldspireCore::Point>& points, Vdm1MapBuilder& builder);

// The writer of the map with what the searches read: the builder's writer,
// with the road and path layers flagged routable (content flag 2, every
// other layer 1) through the low-resolution table, a text index over the
// labels and the names, references, post codes and house names and numbers,
// and the street index: for each named street of the routable layers
// (footways, cycleways and other paths included), the places ("sc") and
// post-code points ("sp") that hold it by the address search's place
// rule. Throws what the reading of the map throws.
Vdm1Writer OsmFindWriter(const Vdm1MapBuilder& builder);

// The map of an OSM file as osm2vdm1 writes it: converted through the
// table and the additions above, written with OsmFindWriter. Throws
// std::runtime_error naming the file when it cannot be read.
Vdm1File OsmFindMap(const std::string& path);

// The names indexed besides the label, in their attribute order.
std::vector<std::string> OsmIndexedNames(const Vdm1MapBuilder& builder);

}  // namespace VeldspireTest
