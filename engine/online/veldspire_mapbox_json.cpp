// The JSON answers of the Mapbox services: directions (MapboxRouter::
// ParseRoute), search results as GeoJSON point features
// (Mvt::DataBase::ParseGeoJSONFeatureCollection) and reverse geocoding.
//
// Every member is checked before it is read. A failed RapidJSON assertion
// (a misuse that the checks should have made impossible) throws
// KErrorCorrupt as a last guard instead of aborting.
#include "base/veldspire_result.h"

#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x) ((x) ? (void)0 : throw ::VeldspireCore::Result(::VeldspireCore::KErrorCorrupt))
#endif
#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "online/veldspire_mapbox_json.h"
#include "online/veldspire_mapbox_router.h"
#include "online/veldspire_mvt_database.h"
#include "routing/veldspire_route_builder.h"

namespace VeldspireCore {

namespace {

using JsonValue = rapidjson::Value;

// Iterative parsing keeps the depth of nesting off the call stack; the
// text must be valid UTF-8.
constexpr unsigned KMapboxParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

void ParseMapboxJson(rapidjson::Document& document, const std::string& text) {
  document.Parse<KMapboxParseFlags>(text.data(), text.size());
  if (document.HasParseError()) throw Result(KErrorCorrupt);
}

const JsonValue& RequireObject(const JsonValue& value) {
  if (!value.IsObject()) throw Result(KErrorCorrupt);
  return value;
}

// The member of an object, or null when it has none.
const JsonValue* FindMember(const JsonValue& object, const char* name) {
  const auto member = RequireObject(object).FindMember(name);
  return member == object.MemberEnd() ? nullptr : &member->value;
}

const JsonValue& RequireMember(const JsonValue& object, const char* name) {
  const JsonValue* value = FindMember(object, name);
  if (!value) throw Result(KErrorCorrupt);
  return *value;
}

std::string_view StringOf(const JsonValue& value) {
  if (!value.IsString()) throw Result(KErrorCorrupt);
  return std::string_view(value.GetString(), value.GetStringLength());
}

String TextOf(const JsonValue& value) {
  const std::string_view text = StringOf(value);
  return String(text.data(), text.size());
}

std::string_view RequireString(const JsonValue& object, const char* name) {
  return StringOf(RequireMember(object, name));
}

// An optional string member: empty when absent.
String OptionalText(const JsonValue& object, const char* name) {
  const JsonValue* value = FindMember(object, name);
  return value ? TextOf(*value) : String();
}

const JsonValue& RequireArray(const JsonValue& object, const char* name) {
  const JsonValue& value = RequireMember(object, name);
  if (!value.IsArray()) throw Result(KErrorCorrupt);
  return value;
}

double RequireNumber(const JsonValue& object, const char* name) {
  const JsonValue& value = RequireMember(object, name);
  if (!value.IsNumber()) throw Result(KErrorCorrupt);
  return value.GetDouble();
}

int32_t RequireInt32(const JsonValue& object, const char* name) {
  const JsonValue& value = RequireMember(object, name);
  if (!value.IsInt()) throw Result(KErrorCorrupt);
  return value.GetInt();
}

// The root of a GeoJSON answer: a "FeatureCollection" with its "features".
const JsonValue& FeaturesOf(const JsonValue& root) {
  if (RequireString(root, "type") != "FeatureCollection") throw Result(KErrorCorrupt);
  return RequireArray(root, "features");
}

// The feature type of a directions step's road class.
FeatureType MapboxRoadType(std::string_view roadClass) {
  static constexpr std::pair<std::string_view, int> KClasses[] = {
      {"motorway", 0}, {"motorway_link", 1}, {"trunk", 2},   {"trunk_link", 3},  {"primary", 4}, {"primary_link", 5},
      {"tertiary", 8}, {"tertiary_link", 8}, {"street", 10}, {"pedestrian", 13}, {"path", 18}};
  for (const auto& [name, type] : KClasses)
    if (name == roadClass) return FeatureType(type);
  return KUnknownRouteFeatureType;
}

// The turn between the compass bearings before and after a maneuver.
Turn MapboxTurn(int32_t bearingBefore, int32_t bearingAfter) {
  const int32_t in = ((bearingBefore % 360) + 360) % 360;
  const int32_t out = ((bearingAfter % 360) + 360) % 360;
  int32_t angle = out - in;
  if (angle > 180) angle -= 360;
  if (angle < -180) angle += 360;
  Turn turn;
  turn.Type = angle > 120    ? TurnType::SharpRight
              : angle > 45   ? TurnType::Right
              : angle > 15   ? TurnType::BearRight
              : angle > -15  ? TurnType::Ahead
              : angle > -45  ? TurnType::BearLeft
              : angle > -120 ? TurnType::Left
                             : TurnType::SharpLeft;
  turn.Continue = false;
  turn.TurnAngle = angle;
  turn.InDirection = in;
  turn.OutDirection = out;
  return turn;
}

// The feature type of a search result's "feature_type".
FeatureInfo GeoJsonFeatureInfo(std::string_view type) {
  static constexpr std::pair<std::string_view, const char*> KTypes[] = {
      {"country", "country"}, {"region", "region"},     {"postcode", "postcode"},         {"district", "district"},
      {"place", "locality"},  {"locality", "locality"}, {"neighborhood", "neighborhood"}, {"address", "address"}};
  if (type == "street") return FeatureInfo(KUnknownRouteFeatureType);
  for (const auto& [name, featureType] : KTypes)
    if (name == type) return FeatureInfo(FeatureTypeFromName(String(featureType)));
  return FeatureInfo(KUnknownNonRouteFeatureType);
}

// One point feature of a search answer as an object in layer "found".
std::unique_ptr<MapObject> GeoJsonFeatureObject(const JsonValue& feature, const Projection& projection,
                                                const std::shared_ptr<Projection>& sharedProjection) {
  const JsonValue& geometry = RequireObject(RequireMember(feature, "geometry"));
  if (RequireString(geometry, "type") != "Point") throw Result(KErrorUnimplemented);
  auto object =
      std::make_unique<COnCurveMapObject>(RefCountedString("found"), MapObjectType::Point, sharedProjection, 0);
  const JsonValue& properties = RequireObject(RequireMember(feature, "properties"));
  object->SetFeatureInfo(GeoJsonFeatureInfo(RequireString(properties, "feature_type")));

  const JsonValue& coordinates = RequireArray(geometry, "coordinates");
  if (coordinates.Size() < 2 || !coordinates[0].IsNumber() || !coordinates[1].IsNumber()) throw Result(KErrorCorrupt);
  const double longitude = coordinates[0].GetDouble();
  const double latitude = coordinates[1].GetDouble();
  // Checked before projecting: the projection of a point off the globe is
  // not a place.
  if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::abs(longitude) > 180 || std::abs(latitude) > 90)
    throw Result(KErrorCorrupt);
  const PointFP point = projection.Project(PointFP(longitude, latitude));
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) throw Result(KErrorCorrupt);
  object->AppendContour().AppendPoint(OutlinePoint(RoundToInt32(point.x), RoundToInt32(point.y)));

  String attributes;
  for (const auto& member : properties.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    if (name == "name")
      attributes.SetAttribute(String(), TextOf(member.value));
    else if (name == "name_preferred")
      attributes.SetAttribute(String("alt_name"), TextOf(member.value));
    else if (name == "full_address")
      attributes.SetAttribute(String("addr:full"), TextOf(member.value));
  }
  object->SetStringAttributes(attributes);
  return object;
}

}  // namespace

void MapboxRouter::ParseRoute(const std::string& json, uint64_t* routeCost) {
  ClearRoute();
  RouteBuilder builder(m_route);
  rapidjson::Document document;
  ParseMapboxJson(document, json);
  const std::string_view code = RequireString(document, "code");
  if (code == "NoRoute") throw Result(KErrorRouteStartAndEndNotConnected);
  if (code == "NoSegment") throw Result(KErrorNoRoadForRoutePoint);
  if (code != "Ok") throw Result(KErrorGeneral);

  const JsonValue& routes = RequireArray(document, "routes");
  if (routes.Empty()) throw Result(KErrorCorrupt);
  const JsonValue& route = RequireObject(routes[0]);
  if (routeCost) {
    // The service's weights are fractional: rounded to the nearest whole
    // cost unit.
    const double weight = std::round(RequireNumber(route, "weight"));
    if (!(weight >= 0 && weight <= double(INT32_MAX))) throw Result(KErrorCorrupt);
    *routeCost = uint64_t(weight);
  }
  const JsonValue& legs = RequireArray(route, "legs");
  if (legs.Empty()) throw Result(KErrorCorrupt);
  const JsonValue& steps = RequireArray(RequireObject(legs[0]), "steps");
  for (const JsonValue& step : steps.GetArray()) {
    RequireObject(step);
    const double duration = RequireNumber(step, "duration");
    const double distance = RequireNumber(step, "distance");
    const std::string encoded(RequireString(step, "geometry"));
    // A zero character would end the polyline early.
    if (encoded.find('\0') != std::string::npos) throw Result(KErrorCorrupt);
    const OnCurveContour geometry = DecodePolyline(encoded.c_str());
    const String name = OptionalText(step, "name");
    const String ref = OptionalText(step, "ref");

    const JsonValue& intersections = RequireArray(step, "intersections");
    int32_t roadCount = 0;
    FeatureType roadType = KUnknownRouteFeatureType;
    if (!intersections.Empty()) {
      const JsonValue& last = RequireObject(intersections[intersections.Size() - 1]);
      roadCount = int32_t(RequireArray(last, "bearings").Size());
      if (const JsonValue* streets = FindMember(last, "mapbox_streets_v8"))
        if (const JsonValue* roadClass = FindMember(*streets, "class")) roadType = MapboxRoadType(StringOf(*roadClass));
    }
    FeatureInfo featureInfo(roadType);
    if (RequireString(step, "driving_side") == "left" && featureInfo.IsRoute())
      featureInfo.SetField(FeatureInfo::Field::DriveOnLeft, 1);

    const JsonValue& maneuver = RequireObject(RequireMember(step, "maneuver"));
    const int32_t bearingBefore = RequireInt32(maneuver, "bearing_before");
    const int32_t bearingAfter = RequireInt32(maneuver, "bearing_after");
    const std::string_view maneuverType = RequireString(maneuver, "type");
    const String instruction = TextOf(RequireMember(maneuver, "instruction"));

    Turn turn = MapboxTurn(bearingBefore, bearingAfter);
    // The first step starts the route: no turn.
    if (m_route.Segments.empty()) turn.Type = TurnType::None;
    turn.Choices = roadCount;
    turn.IsFork = maneuverType == "fork";
    // A step that stands on one point (the arrival) comes as the point
    // twice, which the decoded contour keeps once: it stays a segment of
    // that point, so that its instruction is kept.
    const Point twice[2] = {geometry.Points() ? geometry.Point(0).ToPoint() : Point(),
                            geometry.Points() ? geometry.Point(0).ToPoint() : Point()};
    const ContourView path = geometry.Points() == 1 ? ContourView(twice, 2, false) : geometry.ContourByIndex(0);
    const RouteSegment segment(featureInfo, name, ref, String(), distance, duration, 0, path, 0, turn, instruction);
    builder.AppendSegment(segment);
  }
}

namespace Mvt {

void DataBase::ParseGeoJSONFeatureCollection(const std::string& text, const ObjectCallback& callback) const {
  rapidjson::Document document;
  ParseMapboxJson(document, text);
  const JsonValue& features = FeaturesOf(document);
  for (const JsonValue& feature : features.GetArray()) {
    std::unique_ptr<MapObject> object = GeoJsonFeatureObject(feature, *m_projection, m_projection);
    // Every feature is delivered, whatever the callback answers.
    ObjectCallback copy = callback;
    copy(std::move(object));
  }
}

}  // namespace Mvt

namespace Mapbox {

Address ReadReverseGeocodeAnswer(const std::string& json) {
  rapidjson::Document document;
  ParseMapboxJson(document, json);
  const JsonValue& features = FeaturesOf(document);
  if (features.Empty()) throw Result(KErrorNotFound);
  const JsonValue& feature = RequireObject(features[0]);
  Address address;
  const JsonValue* properties = FindMember(feature, "properties");
  if (!properties || !properties->IsObject()) return address;
  const JsonValue* context = FindMember(*properties, "context");
  if (!context) return address;
  RequireObject(*context);
  // Each part of the context, the member holding its text, and the part of
  // the address it fills.
  static const std::pair<std::string_view, String Address::*> KParts[] = {
      {"street", &Address::Street},         {"locality", &Address::SubLocality}, {"place", &Address::Locality},
      {"district", &Address::SubAdminArea}, {"region", &Address::AdminArea},     {"country", &Address::Country},
      {"postcode", &Address::PostCode}};
  for (const auto& member : context->GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    if (name == "address") {
      RequireObject(member.value);
      address.Building = OptionalText(member.value, "address_number");
      continue;
    }
    for (const auto& [part, field] : KParts)
      if (name == part) address.*field = TextOf(RequireMember(RequireObject(member.value), "name"));
  }
  return address;
}

}  // namespace Mapbox
}  // namespace VeldspireCore
