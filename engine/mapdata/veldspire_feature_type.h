// Feature types: what a map object is, as a 16-bit code, and their names.
#pragma once

#include <cstdint>

namespace VeldspireCore {

class MString;
class String;

// A feature type. 0 to 31 are the route types, 32 is the unknown non-route
// type, and 1057 to 27482 hold three-letter codes (a = 1 ... z = 26, packed
// as l1 * 1024 + l2 * 32 + l3). 0x7FFF names no feature type.
enum FeatureType : uint16_t {};

// The feature type named by a feature-type name (spaces and hyphens are
// ignored, "trunk road" and "trunk-road" are the same name), a short
// road-type alias such as "primary", or a three-letter code; 0x7FFF when the
// text names no feature type. Upper-case letters and any character other
// than a-z, 0-9, space and hyphen never name one.
FeatureType FeatureTypeFromName(const MString& name);

// The feature type of an unknown route and of an unknown non-route.
constexpr FeatureType KUnknownRouteFeatureType = FeatureType(31);
constexpr FeatureType KUnknownNonRouteFeatureType = FeatureType(32);
// The answer of FeatureTypeFromName for a name it does not know.
constexpr FeatureType KInvalidFeatureType = FeatureType(0x7FFF);

// The feature type of a three-letter code of lower-case letters ("cit").
constexpr FeatureType ThreeLetterFeatureType(const char (&letters)[4]) noexcept {
  return FeatureType((letters[0] - 'a' + 1) * 1024 + (letters[1] - 'a' + 1) * 32 + (letters[2] - 'a' + 1));
}

// The address-part type of an object.
enum class GeoCodeType : int32_t {
  None = 0,
  Position = 1,
  Address = 2,
  Building = 3,
  Farm = 4,
  Footpath = 5,
  Cyclepath = 6,
  SkiRoute = 7,
  WalkingRoute = 8,
  FerryRoute = 9,
  Railway = 10,
  PedestrianRoad = 11,
  Track = 12,
  ServiceRoad = 13,
  ResidentialRoad = 14,
  UnclassifiedRoad = 15,
  TertiaryRoad = 16,
  SecondaryRoad = 17,
  PrimaryRoad = 18,
  TrunkRoad = 19,
  Motorway = 20,
  HikingRoute = 21,
  CyclingRoute = 22,
  LandFeature = 23,
  WaterFeature = 24,
  PostCode = 25,
  AdminArea10 = 26,
  AdminArea9 = 27,
  AdminArea8 = 28,
  AdminArea7 = 29,
  Locality = 30,
  Hamlet = 31,
  Neighborhood = 32,
  Village = 33,
  Suburb = 34,
  Island = 35,
  Town = 36,
  City = 37,
  AdminArea6 = 38,
  AdminArea5 = 39,
  AdminArea4 = 40,
  AdminArea3 = 41,
  AdminArea2 = 42,
  Country = 43,
  AdminArea1 = 44,
  Continent = 45
};

// The built-in name of a feature type; a type the table lacks is named by
// its three letters when it is a three-letter code, else by its number.
String FeatureTypeName(FeatureType type);
// The name of a route type: a feature-type name below 32, "custom0" to
// "custom31" for the custom route types 32 to 63, else "invalid".
String RouteTypeName(uint32_t routeType);
// The route type named: a feature-type name of a route type, or "custom"
// followed by a decimal number below 32 (32 to 63); 31 for anything else.
uint32_t RouteTypeFromName(const MString& name);

// Roads: route types 0 to 13, 16, 22 and 23 (not ferries, paths, railways).
bool FeatureTypeIsRoad(FeatureType type) noexcept;
// Settlements: bor, cit, ham, mun, nei, sub, tow, vil.
bool FeatureTypeIsCity(FeatureType type) noexcept;
// Points of interest (74 three-letter types).
bool FeatureTypeIsPOI(FeatureType type) noexcept;
// Route types 17 to 21, 28 and 29.
bool FeatureTypeIsPath(FeatureType type) noexcept;
// Route types 1, 3, 5 and 7.
bool FeatureTypeIsLink(FeatureType type) noexcept;
// The address-part type of objects of a feature type.
GeoCodeType GeoCodeTypeFromFeatureType(FeatureType type) noexcept;
// The main route type of a class of routes (links with their roads, paths
// with paths and so on); 31 for every type from 31 on.
FeatureType MajorRouteType(FeatureType type) noexcept;

}  // namespace VeldspireCore
