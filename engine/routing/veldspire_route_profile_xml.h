// The XML form of route profiles: the content handler that fills a profile
// from the elements "VeldspireRouteProfile", "vehicle", "road", "override",
// "gradients_apply_to" and "gradient", the readers of vehicle access names
// and route-type names, and the writers of vehicles and route-type sets.
#pragma once

#include <cstdint>

#include "base/veldspire_sax.h"

namespace VeldspireCore {

class MString;
class OutputStream;
class RouteProfile;
class VehicleType;

// Writes "<element type='value'/>" and a line feed, the value unescaped.
void WriteTag(OutputStream& stream, const char* elementName, const char* typeValue);

namespace Router {

// Writes the vehicle's access kinds as `elementName` tags ("pedestrian",
// "bicycle", "motor_vehicle", "emergency" and, when the normalised vehicle
// has limits, "other" followed by a "vehicle" element with the limits).
// The one-way bit and bits 0 to 25 are not written.
void WriteVehicleTypeAsXml(OutputStream& stream, const VehicleType& vehicle, const char* elementName);
// Writes one `elementName` tag per route type in the mask, or one tag
// "all" when every bit is set.
void WriteRoadTypeFlagsAsXml(OutputStream& stream, uint64_t mask, const char* elementName);

// ORs the access bits named by `name` into `flags`: "all" (pedestrian,
// bicycle and motor vehicle), "pedestrian", "bicycle", "motor_vehicle" (or
// "all_motor" or "car"), "emergency" and "other"; other names add nothing.
void ReadVehicleAccessFlagsFromXml(uint32_t& flags, const MString& name);
// "all" sets every bit of `mask`; any other name sets the bit of its route
// type (31, unknown route, for a name that is no route type).
void ReadRoadTypeFlagFromXml(uint64_t& mask, const MString& name);
// Bit 31 of the access flags is set exactly when a limit is above 0 or the
// vehicle carries hazardous goods; negative limits become 0.
void NormalizeVehicleType(VehicleType& vehicle) noexcept;

}  // namespace Router

// Fills a profile from the elements of one document. Each element checks
// that it stands where it belongs (the root outside everything, "override"
// inside "road" inside the root, the others directly inside the root) and
// throws KErrorCorrupt otherwise; unknown elements and attributes are
// ignored.
class CRouteProfileHandler : public Sax::TDefaultHandler {
 public:
  explicit CRouteProfileHandler(RouteProfile& profile) noexcept : m_profile(profile) {}

  void EndElement(const MString& uri, const MString& localName, const MString& qName) override;
  void StartElement(const MString& uri, const MString& localName, const MString& qName,
                    const Sax::MAttributes& attributes) override;

  void StartVeldspireRouteProfileElement(const Sax::MAttributes& attributes);
  void StartVehicleElement(const Sax::MAttributes& attributes);
  void StartRoadElement(const Sax::MAttributes& attributes);
  void StartOverrideElement(const Sax::MAttributes& attributes);
  void StartGradientsApplyToElement(const Sax::MAttributes& attributes);
  void StartGradientElement(const Sax::MAttributes& attributes);

 private:
  // The elements that are open, one bit each.
  enum : uint32_t { KRoot = 1, KVehicle = 2, KRoad = 4, KOverride = 8, KGradientsApplyTo = 16, KGradient = 32 };
  // An element this handler reads: its name, its bit and what starts it.
  struct TElement {
    const char* name;
    uint32_t flag;
    void (CRouteProfileHandler::*start)(const Sax::MAttributes&);
  };
  // The element of that name, or null for an element this handler ignores.
  static const TElement* FindElement(const MString& localName, const MString& qName);
  // KErrorCorrupt unless exactly the elements `open` are open.
  void RequireOpen(uint32_t open) const;

  RouteProfile& m_profile;
  uint32_t m_open = 0;
  // The route type of the open "road" element.
  uint32_t m_roadType = 31;
};

}  // namespace VeldspireCore
