// Gathering an address from the objects around a point: the tag that
// reverse geocoding writes on each object it loads, and TAddressHelper, the
// working object that offers the objects' address items to an Address part
// by part and keeps the bookkeeping that decides which candidate wins.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

class Address;

// The tag in the user data of an object loaded around a point: bits 0-31 the
// distance from the point in whole metres (signed), bits 32-39 the object's
// address-part type, bit 40 the named flag.
struct AddressObjectInfo {
  AddressObjectInfo() noexcept = default;
  // Reads the tag of an object.
  explicit AddressObjectInfo(const MapObject& object) noexcept;

  int32_t distance = 0;
  GeoCodeType type = GeoCodeType::None;
  bool named = false;
};

// Writes the tag: `distance`, in map units, becomes whole metres (1/32,
// truncated towards zero, the largest 32-bit integer when it is larger or
// not a number).
void TagAddressObject(MapObject& object, double distance, GeoCodeType type, bool named) noexcept;
// Whether an object counts as named in its tag: it has a label, a localised
// name ("name:..."), a "ref", "addr:housename" or "addr:housenumber".
bool IsNamedAddressObject(const MapObject& object);

// The working object of one reverse-geocoding request. It reads the loaded
// objects (tagged with TagAddressObject) and the target whose address is
// wanted, and fills an Address that the caller owns; it is used on one
// thread and dropped after the request.
class TAddressHelper {
 public:
  using ObjectVector = std::vector<std::unique_ptr<MapObject>>;

  // The bookkeeping of part assignment. Types are address-part types;
  // distances are metres for candidates from the loaded objects and map
  // units for those measured between geometries; a distance of 0 marks a
  // candidate as exact.
  struct TState {
    // The highest type that has set the feature.
    int32_t featureType = 0;
    // The type and distance of the road or path that set the street.
    int32_t streetType = 0;
    double streetDistance = std::numeric_limits<double>::max();
    // The rank of the source of the locality (lower is better).
    int32_t localityRank = std::numeric_limits<int32_t>::max();
    // The highest type that has set the sub-locality.
    int32_t subLocalityType = 0;
    // The type of the item that set the post code (lower is better).
    int32_t postCodeType = 37;
    double buildingDistance = std::numeric_limits<double>::max();
    double postCodeDistance = std::numeric_limits<double>::max();
    double localityDistance = std::numeric_limits<double>::max();
    // The part last written by an item offered as the target's own; no
    // later candidate replaces it once it holds text.
    String* protectedPart = nullptr;
  };

  // A helper over the loaded objects (null for the quick address), the
  // target (may be null and set later), the address to fill (the caller
  // clears it), the locale for names (may be null) and the engine's case
  // words, which title-case country names (may be null: no fixed words).
  TAddressHelper(const ObjectVector* objects, const MapObject* target, Address& address, const char* locale,
                 const std::map<String, int>* caseWords);

  // Makes `target` the object whose address is wanted: its item becomes the
  // own item, and roads may set the street when its type is below 32.
  void SetTarget(const MapObject* target);
  // Puts the bookkeeping back to its starting values (the address parts are
  // the caller's to clear).
  void ResetState() noexcept { m_state = TState(); }

  // Part assignment (veldspire_address_helper.cpp).

  // Offers one item: its type selects at most one part, which takes its name
  // when the rules of that part allow; its post code is taken when it is
  // more specific or nearer than the current one and holds a single code.
  // With `own` the selected part becomes the protected part.
  void HandleItem(const GeoCodeItem& item, double distance, bool own);
  // Offers an object's item; an object of the layer "postcode" also offers
  // its label (or its "_p" attribute) as a locality of a district's rank.
  void HandleItem(const MapObject& object, double distance);
  // Offers the object's address attributes as one item of the given type;
  // the street and the city they name are taken when nearer than the
  // current ones, counting as exact when the item changed the post code.
  void HandleAddr(const MapObject& object, GeoCodeType type, double distance);
  // Offers a road; an unnamed road that is not `namedRoad` is called
  // "[unnamed <road type>]", followed by " near " and the named road's name
  // when there is one. Nothing happens for a null road.
  void HandleRoad(const MapObject* road, const MapObject* namedRoad, double distance);

  // Gathering passes (veldspire_address_passes.cpp): completes the address
  // from the loaded objects; `full` adds areas and places to an address
  // whose building and road are settled, otherwise the target's own
  // attributes and nearby roads and address points are used. Does nothing
  // without a target.
  void GetAddress(bool full);

  // Post codes, buildings and the quick address (veldspire_address_post_code.cpp).

  // Takes the country ("_c", a code), place ("_p") and administrative areas
  // ("_a1", "_a2") that full post-code data carry on `object`.
  void UseFullPostCodeData(Address& address, const MapObject& object, int32_t localityRank);
  // Offers the nearest post-code object and uses its full data, or those of
  // the point with the same "pco" inside a post-code polygon that holds the
  // point.
  void GetAddressPartsFromPostCode();
  // Fills the building, street and locality from a building target and the
  // address or building point inside it nearest to `point` (map units; the
  // target's centre when null). `distance` is the building's distance.
  void GetBuildingAddress(const Point* point, double distance);
  // The address of the target from its own attributes only; true when it is
  // complete enough for the target's type and names an island or an
  // administrative area or country.
  bool GetAddressFast();

  const TState& State() const noexcept { return m_state; }
  const GeoCodeItem& OwnItem() const noexcept { return m_ownItem; }
  const MapObject* Target() const noexcept { return m_target; }
  bool StreetsAllowed() const noexcept { return m_streetsAllowed; }

 private:
  // Reads an object's name, house number, street, city and post code for
  // the locale: with `overwrite` into every output whose text is found,
  // otherwise only into outputs that are still empty. The outputs view the
  // object's attributes.
  static void GetAddressParts(const MapObject& object, Text& name, Text& number, Text& street, Text& city,
                              Text& postCode, const char* locale, bool overwrite);
  // The name of a building from its name and house number: either alone,
  // or both joined by ", ".
  static String BuildingName(const MString& name, const MString& number);
  // The loaded objects; empty without them.
  const ObjectVector& Objects() const noexcept;

  const ObjectVector* m_objects;
  const MapObject* m_target = nullptr;
  GeoCodeItem m_ownItem;
  bool m_streetsAllowed = false;
  Address* m_address;
  const char* m_locale;
  TState m_state;
  const std::map<String, int>* m_caseExceptions;
};

}  // namespace VeldspireCore
