// The addresses of an OSM extract, from libosmium alone.
#include "osm2vdm1/veldspire_osm_address_queries.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

// gcc's optimiser reads the assembler's builder as copying a user name out
// of an empty object (-Wstringop-overread) where this file inlines it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include <osmium/area/assembler.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/relations/manager_util.hpp>
#include <osmium/tags/tags_filter.hpp>
#include <osmium/visitor.hpp>

#include "vdm1/veldspire_vdm1_builder.h"

namespace VeldspireTest {

namespace {

// Degrees, used as plane coordinates in the tests below: longitude runs along x and latitude along
// y.
struct TLonLat {
  double lon;
  double lat;
};

using TRing = std::vector<TLonLat>;

// Whether the point lies inside the rings, by the even-odd rule.
bool InsideRings(const std::vector<TRing>& rings, const TLonLat& p) {
  // Holes need no case of their own: a ray from a point in a hole crosses both the outer and the
  // inner ring, so the flag flips back to false.
  bool inside = false;
  for (const TRing& ring : rings)
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      // The edge runs from the point before to this one, starting with the edge from the last
      // point to the first, so a ring need not repeat its first point. One that does only adds an
      // edge of no length, which crosses nothing. In an empty ring j wraps round, but the loop
      // body is not entered. The strict comparison on both ends skips horizontal edges, so the
      // division is never by zero, and counts a corner at exactly the point's latitude once for
      // two edges passing through it. In the square from (0,0) to (4,4) the point (1,2) has one
      // crossing to its east, at 4, and is inside.
      const TLonLat& a = ring[i];
      const TLonLat& b = ring[j];
      if ((a.lat > p.lat) != (b.lat > p.lat) && p.lon < (b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat) + a.lon)
        inside = !inside;
    }
  return inside;
}

// An administrative area of level 8: its name and every ring, outer and
// inner, for an even-odd test.
struct TMunicipality {
  std::string name;
  std::vector<TRing> rings;

  bool Holds(const TLonLat& p) const { return InsideRings(rings, p); }
};

// Gathered while reading and matched against the municipalities only afterwards, by OsmAddresses.
struct TPlaceNode {
  std::string name;
  TLonLat at;
};

// Matches whole values, case included. The list is shorter than that of OsmPlaceNodes: quarter and
// isolated_dwelling nodes do not get into placesInMunicipality.
bool IsSettlement(const char* place) {
  for (const char* kind : {"city", "town", "village", "suburb", "hamlet", "neighbourhood", "locality"})
    if (std::string_view(place) == kind) return true;
  return false;
}

// The box must be valid, since libosmium throws when asked for the coordinates of an invalid
// location; the callers check this first.
TLonLat Middle(const osmium::Box& box) {
  return {(box.bottom_left().lon() + box.top_right().lon()) / 2, (box.bottom_left().lat() + box.top_right().lat()) / 2};
}

// A point on an area: the middle of its box when that lies inside (the
// middle of a convex building), otherwise the middle of the widest stretch
// inside the area along the box's middle latitude (the middle of an L- or
// U-shaped building's box can lie outside it, beside another object).
TLonLat PointOnArea(const std::vector<TRing>& rings, const osmium::Box& box) {
  const TLonLat middle = Middle(box);
  if (InsideRings(rings, middle)) return middle;
  // Longitudes where the middle latitude cuts the rings, found with the same edge test as in
  // InsideRings. A closed ring is cut an even number of times, so after sorting the crossings pair
  // up as entry and exit.
  std::vector<double> crossings;
  for (const TRing& ring : rings)
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const TLonLat& a = ring[i];
      const TLonLat& b = ring[j];
      if ((a.lat > middle.lat) != (b.lat > middle.lat))
        crossings.push_back((b.lon - a.lon) * (middle.lat - a.lat) / (b.lat - a.lat) + a.lon);
    }
  std::sort(crossings.begin(), crossings.end());
  // Stays the answer when nothing is cut, for example when there are no rings.
  TLonLat best = middle;
  double widest = 0;
  // Steps by two, because the stretch between one pair and the next lies outside. For a U with
  // arms from 0 to 2 and from 6 to 9, the crossings are 0, 2, 6, 9; the second arm is wider, 3
  // against 2, and the point gets longitude 7.5. Of equally wide stretches the westernmost wins.
  for (size_t i = 0; i + 1 < crossings.size(); i += 2)
    if (crossings[i + 1] - crossings[i] > widest) {
      widest = crossings[i + 1] - crossings[i];
      best = {(crossings[i] + crossings[i + 1]) / 2, middle.lat};
    }
  return best;
}

// Nodes without a location are dropped, so the ring can be shorter than the node list; way()
// checks its length again for that reason.
TRing RingOf(const osmium::NodeRefList& nodes) {
  TRing ring;
  for (const osmium::NodeRef& node : nodes)
    if (node.location().valid()) ring.push_back({node.location().lon(), node.location().lat()});
  return ring;
}

// Gets nodes and ways straight from the reader, and areas from the multipolygon manager's
// callback, all in the same pass. It only collects; municipalities and places are joined to the
// addresses once reading has ended, because an area may be finished after the addresses inside it
// were read.
class CAddressHandler : public osmium::handler::Handler {
 public:
  void node(const osmium::Node& node) {
    if (!node.location().valid()) return;
    const TLonLat at{node.location().lon(), node.location().lat()};
    // The tag lookup gives a null pointer for a missing key, hence the tests before use.
    const char* place = node.tags()["place"];
    const char* name = node.tags()["name"];
    if (place && name && IsSettlement(place)) places.push_back({name, at});
    Address(node.tags(), "n" + std::to_string(node.id()), at);
  }

  void way(const osmium::Way& way) {
    if (!way.tags().has_key("addr:housenumber") || !way.tags().has_key("addr:street")) return;
    const osmium::Box box = way.envelope();
    if (!box.valid()) return;
    const TRing ring = RingOf(way.nodes());
    // A closed way repeats its first node, so a triangle has four references. The ring is measured
    // as well, since nodes without a location were left out of it; if too few remain, the way is
    // treated as open and gets the middle of its box.
    const bool closed = way.nodes().size() > 3 && way.is_closed() && ring.size() > 3;
    Address(way.tags(), "w" + std::to_string(way.id()), closed ? PointOnArea({ring}, box) : Middle(box));
  }

  void area(const osmium::Area& area) {
    const char* level = area.tags()["admin_level"];
    const char* name = area.tags()["name"];
    // The level is compared as text, so only exactly "8" counts. This test and the one for
    // addresses below are independent: one area can be both a municipality and an address.
    if (area.tags().has_tag("boundary", "administrative") && level && std::string_view(level) == "8" && name) {
      TMunicipality& municipality = municipalities.emplace_back();
      municipality.name = name;
      for (const osmium::OuterRing& outer : area.outer_rings()) {
        Ring(municipality, outer);
        for (const osmium::InnerRing& inner : area.inner_rings(outer)) Ring(municipality, inner);
      }
    }
    // Ways are taken as ways; relations only through their areas.
    if (!area.from_way() && area.tags().has_key("addr:housenumber") && area.tags().has_key("addr:street")) {
      const osmium::Box box = area.envelope();
      std::vector<TRing> rings;
      for (const osmium::OuterRing& outer : area.outer_rings()) {
        rings.push_back(RingOf(outer));
        for (const osmium::InnerRing& inner : area.inner_rings(outer)) rings.push_back(RingOf(inner));
      }
      // Without a valid box PointOnArea has no middle to start from, so the address is left out.
      // orig_id() gives back the relation's own id, which libosmium encodes differently in the
      // area's id.
      if (box.valid())
        relationAddresses.push_back(Made(area.tags(), "r" + std::to_string(area.orig_id()), PointOnArea(rings, box)));
    }
  }

  std::vector<TOsmAddress> addresses;
  // Kept apart because areas are completed while the file is still being read; appending them at
  // the end gives the promised order of nodes, ways, relations.
  std::vector<TOsmAddress> relationAddresses;
  std::vector<TMunicipality> municipalities;
  std::vector<TPlaceNode> places;

 private:
  static void Ring(TMunicipality& municipality, const osmium::NodeRefList& nodes) {
    TRing& ring = municipality.rings.emplace_back();
    for (const osmium::NodeRef& node : nodes)
      if (node.location().valid()) ring.push_back({node.location().lon(), node.location().lat()});
    // Fewer than three points enclose nothing.
    if (ring.size() < 3) municipality.rings.pop_back();
  }

  // Both address tags must be present: a null pointer must not be assigned to a string. Address()
  // and area() check this before calling.
  static TOsmAddress Made(const osmium::TagList& tags, std::string object, const TLonLat& at) {
    TOsmAddress address;
    address.object = std::move(object);
    address.number = tags["addr:housenumber"];
    address.street = tags["addr:street"];
    if (const char* city = tags["addr:city"]) address.locality = city;
    address.longitude = at.lon;
    address.latitude = at.lat;
    address.centre = Vdm1WebMercatorPoint(at.lon, at.lat);
    return address;
  }

  void Address(const osmium::TagList& tags, std::string object, const TLonLat& at) {
    if (tags.has_key("addr:housenumber") && tags.has_key("addr:street"))
      addresses.push_back(Made(tags, std::move(object), at));
  }
};

}  // namespace

// Reads the file twice: first the relations, to learn which ways they need, then everything, to
// assemble areas and collect addresses.
std::vector<TOsmAddress> OsmAddresses(const std::string& path) {
  using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
  CAddressHandler handler;
  try {
    const osmium::io::File input{path};
    // Matches nothing by default; the two rules let in objects with either key, whatever its
    // value, so that other areas are not assembled.
    osmium::TagsFilter filter{false};
    filter.add_rule(true, osmium::TagMatcher{"boundary"});
    filter.add_rule(true, osmium::TagMatcher{"addr:housenumber"});
    osmium::area::Assembler::config_type config;
    osmium::area::MultipolygonManager<osmium::area::Assembler> areas{config, filter};
    osmium::relations::read_relations(input, areas);
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    // An extract can cut ways whose nodes lie outside it; without this a missing node would end
    // the reading with an exception.
    locations.ignore_errors();
    osmium::io::Reader reader{input, osmium::io::read_meta::no};
    // The order matters: the location handler must fill in a way's node positions before the
    // address handler and the area assembly see that way.
    osmium::apply(reader, locations, handler,
                  areas.handler([&handler](osmium::memory::Buffer&& buffer) { osmium::apply(buffer, handler); }));
    // Closed explicitly so that a late read error is thrown here and not lost in the destructor.
    reader.close();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the OSM file " + path + ": " + e.what());
  }

  std::vector<TOsmAddress> addresses = std::move(handler.addresses);
  for (TOsmAddress& address : handler.relationAddresses) addresses.push_back(std::move(address));
  for (TOsmAddress& address : addresses) {
    const TLonLat at{address.longitude, address.latitude};
    // The first municipality that holds the point wins, in the order the areas were assembled.
    for (const TMunicipality& municipality : handler.municipalities) {
      if (!municipality.Holds(at)) continue;
      address.municipality = municipality.name;
      for (const TPlaceNode& place : handler.places)
        if (municipality.Holds(place.at)) address.placesInMunicipality.push_back(place.name);
      break;
    }
    // Runs after the search, so addr:city takes precedence and the locality stays empty when
    // neither source has a name.
    if (address.locality.empty()) address.locality = address.municipality;
  }
  return addresses;
}

std::vector<TOsmPlace> OsmPlaceNodes(const std::string& path) {
  struct CPlaceHandler : public osmium::handler::Handler {
    void node(const osmium::Node& node) {
      const char* kind = node.tags()["place"];
      const char* name = node.tags()["name"];
      if (!kind || !name || !*name || !node.location().valid()) return;
      static const char* const KKinds[] = {"city",          "town",   "village",           "suburb",  "quarter",
                                           "neighbourhood", "hamlet", "isolated_dwelling", "locality"};
      if (std::none_of(std::begin(KKinds), std::end(KKinds),
                       [kind](const char* k) { return std::string_view(k) == kind; }))
        return;
      TOsmPlace& place = places.emplace_back();
      place.object = "n" + std::to_string(node.id());
      place.name = name;
      place.kind = kind;
      place.longitude = node.location().lon();
      place.latitude = node.location().lat();
      place.centre = Vdm1WebMercatorPoint(place.longitude, place.latitude);
    }
    std::vector<TOsmPlace> places;
  } handler;
  try {
    // Only nodes are decoded; no way or relation is needed for places.
    osmium::io::Reader reader{osmium::io::File{path}, osmium::osm_entity_bits::node, osmium::io::read_meta::no};
    osmium::apply(reader, handler);
    reader.close();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the OSM file " + path + ": " + e.what());
  }
  // The list is a member of a local object, so without the move it would be copied.
  return std::move(handler.places);
}

}  // namespace VeldspireTest
