// The traffic data shared by the DATEX II reader, the OpenLR decoder and
// road matcher and the OpenLR XML writer: a location reference point, a
// location of any kind, what a traffic message says (speed and vehicles)
// and one traffic event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "routing/veldspire_lr_point.h"

namespace VeldspireCore {

class Framework;
class OutputStream;

enum class SideOfRoad : int32_t { OnRoadOrUnknown = 0, Right, Left, Both };
enum class RoadOrientation : int32_t { NoOrientationOrUnknown = 0, WithLineDirection, AgainstLineDirection, Both };

// What a traffic message says about the roads of its location.
class TrafficInfo {
 public:
  // Bicycles, motor vehicles and emergency vehicles.
  static constexpr uint32_t KDefaultVehicleTypes = 0x70000000;

  // Writes the "TrafficInfo" element: " blocked='yes'" for a speed of 0 or
  // less, the speed for one between, nothing for 255 or more, and one
  // "vehicle" element per access bit set. KErrorCorrupt for a speed that is
  // not a number.
  void WriteAsXml(OutputStream& stream) const;

  // The access bits of FeatureInfo: 27 pedestrians, 28 bicycles, 29 motor
  // vehicles, 30 emergency vehicles, 31 others.
  uint32_t VehicleTypes = KDefaultVehicleTypes;
  // km/h: 0 or less closes the roads, 255 or more sets no limit.
  double Speed = 255;
};

enum class LocationRefType : int32_t {
  Line = 0,
  GeoCoordinate,
  PointAlongLine,
  POIWithAccessPoint,
  Circle,
  Rectangle,
  Polygon,
  ClosedLine
};

// A location of any kind.
class LocationRef {
 public:
  LocationRefType Type = LocationRefType::Line;
  String Id;
  std::vector<LRPoint> Points;
  // Metres, for circles.
  double Radius = 0;
  VeldspireCore::SideOfRoad SideOfRoad = VeldspireCore::SideOfRoad::OnRoadOrUnknown;
  RoadOrientation Orientation = RoadOrientation::NoOrientationOrUnknown;

  // The location as an OpenLR XML document (without declaration) on the
  // framework's roads, its points taken in degrees. A wrong number of
  // points for the type or a circle's radius not above 0 throws
  // KErrorInvalidArgument, an unknown type KErrorUnimplemented; the
  // encoder's failures pass on.
  void WriteAsXml(Framework& framework, OutputStream& stream) const;
};

// One traffic message: what it says and where.
class TrafficEvent {
 public:
  // Reads one DATEX II situation record (UTF-8) into `event`, which is not
  // reset first; true when the record is usable (see
  // OpenLR::ParseSituationRecord). Text that is not well formed throws the
  // XML parser's exception; elements nested deeper than
  // OpenLR::KMaxTrafficXmlNesting throw KErrorCorrupt before parsing.
  static bool CreateFromDatex2Xml(const std::string& text, TrafficEvent& event);

  VeldspireCore::TrafficInfo TrafficInfo;
  LocationRef Location;
  // Metres: how far the affected stretch begins after the first point and
  // ends before the last.
  double PositiveOffset = 0;
  double NegativeOffset = 0;
};

}  // namespace VeldspireCore
