// The sample town, laid out in metres east and north of its centre and
// turned into Web Mercator map units.
//
// The town lies on the north bank of the River Wren: the High Street runs
// east to west through the centre, a grid of residential streets with
// numbered houses lies north of it, the railway and its station between the
// High Street and the river, a lake with an island and its ferry in the
// north-west, a motorway along the north edge and a wooded hill with a cable
// car and ski runs in the east.
#include "town/veldspire_sample_town.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "find/veldspire_place_bounds.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_info2.h"

namespace VeldspireTest {

using VeldspireCore::FeatureInfo;
using VeldspireCore::FeatureType;
using VeldspireCore::Point;

namespace {

constexpr double KTownPi = 3.14159265358979323846;

// Route types by number (the feature-type table's names in comments).
enum TTownRoute : uint16_t {
  KTownMotorway = 0,
  KTownMotorwayLink = 1,
  KTownTrunk = 2,
  KTownTrunkLink = 3,
  KTownPrimary = 4,
  KTownPrimaryLink = 5,
  KTownSecondary = 6,
  KTownSecondaryLink = 7,
  KTownTertiary = 8,
  KTownUnclassified = 9,
  KTownResidential = 10,
  KTownTrack = 11,
  KTownService = 12,
  KTownPedestrian = 13,
  KTownVehicularFerry = 14,
  KTownPassengerFerry = 15,
  KTownLivingStreet = 16,
  KTownCycleway = 17,
  KTownPath = 18,
  KTownFootway = 19,
  KTownBridleway = 20,
  KTownSteps = 21,
  KTownRoad = 22,
  KTownUnpavedRoad = 23,
  KTownRailway = 24,
  KTownLightRailway = 25,
  KTownSubway = 26,
  KTownAerialWay = 27,
  KTownSkiDownhill = 28,
  KTownSkiNordic = 29,
  KTownWaterway = 30,
  KTownUnknownRoute = 31
};

// Flags of a route beside its type.
enum TTownRouteFlag : uint32_t {
  KTownBridge = 1,
  KTownTunnel = 2,
  KTownOneWay = 4,
  KTownOneWayBackward = 8,
  KTownRoundabout = 16,
  KTownToll = 32
};

using TTownLine = std::vector<std::pair<double, double>>;

class CTownMaker {
 public:
  explicit CTownMaker(Vdm1MapBuilder& builder)
      : m_builder(builder), m_eastScale(1 / (111320.0 * std::cos(KSampleTownLatitude * KTownPi / 180))) {}

  Point At(double east, double north) const {
    return Vdm1WebMercatorPoint(KSampleTownLongitude + east * m_eastScale, KSampleTownLatitude + north / 110574.0);
  }

  std::vector<Point> Points(const TTownLine& line) const {
    std::vector<Point> points;
    for (const auto& [e, n] : line) {
      const Point p = At(e, n);
      if (points.empty() || points.back() != p) points.push_back(p);
    }
    return points;
  }

  // A route line: roads drive on the left with a speed limit in km/h (0
  // none); the level is -8 to 7.
  void Route(const std::string& layer, uint16_t type, const TTownLine& line, const std::string& attributes,
             uint32_t flags = 0, uint32_t speedLimit = 0, int level = 0) {
    FeatureInfo info{FeatureType(type)};
    if (flags & KTownBridge) info.SetField(FeatureInfo::Field::BridgeTunnel, FeatureInfo::KBridge);
    if (flags & KTownTunnel) info.SetField(FeatureInfo::Field::BridgeTunnel, FeatureInfo::KTunnel);
    if (flags & KTownOneWay) info.SetField(FeatureInfo::Field::OneWayForward, 1);
    if (flags & KTownOneWayBackward) info.SetField(FeatureInfo::Field::OneWayBackward, 1);
    if (flags & KTownRoundabout) info.SetField(FeatureInfo::Field::Roundabout, 1);
    if (flags & KTownToll) info.SetField(FeatureInfo::Field::Toll, 1);
    if (VeldspireCore::FeatureTypeIsRoad(FeatureType(type))) info.SetField(FeatureInfo::Field::DriveOnLeft, 1);
    if (speedLimit) info.SetField(FeatureInfo::Field::SpeedLimit, speedLimit);
    if (level) info.SetField(FeatureInfo::Field::Level, static_cast<uint32_t>(level));
    Vdm1Object object;
    object.type = 1;
    object.integerAttribute = info.RawValue();
    object.attributes = attributes;
    if (m_joining) {
      m_joined.push_back({layer, std::move(object), line, level});
      return;
    }
    object.contours = {Points(line)};
    m_builder.Add(layer, std::move(object));
  }

  // Routes made from here on are held back until JoinRoutes, which gives
  // each a point wherever another one of its level meets or crosses it, so
  // that the road graph has its junctions there.
  void StartJoiningRoutes() { m_joining = true; }
  // Adds the held routes, in the order made, with their junction points.
  void JoinRoutes();

  // A non-route line of a feature type given by name or three-letter code.
  void Line(const std::string& layer, const char* type, const TTownLine& line, const std::string& attributes) {
    Vdm1Object object;
    object.type = 1;
    object.contours = {Points(line)};
    object.integerAttribute = Info(type);
    object.attributes = attributes;
    m_builder.Add(layer, std::move(object));
  }

  // A polygon of one or more rings (the builder orients them).
  void Area(const std::string& layer, const char* type, const std::vector<TTownLine>& rings,
            const std::string& attributes) {
    Vdm1Object object;
    object.type = 2;
    for (const TTownLine& ring : rings) object.contours.push_back(Points(ring));
    object.multiple = rings.size() > 1;
    object.integerAttribute = Info(type);
    object.attributes = attributes;
    m_builder.Add(layer, std::move(object));
  }

  void Spot(const std::string& layer, const char* type, double east, double north, const std::string& attributes) {
    Vdm1Object object;
    object.type = 0;
    object.contours = {{At(east, north)}};
    object.integerAttribute = Info(type);
    object.attributes = attributes;
    m_builder.Add(layer, std::move(object));
  }

 private:
  static uint32_t Info(const char* type) {
    const FeatureType code = VeldspireCore::FeatureTypeFromName(VeldspireCore::String(type));
    if (code == VeldspireCore::KInvalidFeatureType) throw std::logic_error(std::string("no feature type ") + type);
    return FeatureInfo(code).RawValue();
  }

  struct TJoinedRoute {
    std::string layer;
    Vdm1Object object;
    TTownLine line;
    int level = 0;
  };

  Vdm1MapBuilder& m_builder;
  double m_eastScale;
  bool m_joining = false;
  std::vector<TJoinedRoute> m_joined;
};

// Where two routes meet: the fractions along a segment of each, and the
// point, computed once so that both routes get the same map point.
struct TTownMeeting {
  double t = 0;
  double u = 0;
  std::pair<double, double> point;
};

// Where segment a0-a1 meets segment b0-b1 (crossing, or an end of one on
// the other); parallel segments meet only at ends lying on the other one.
void TownSegmentMeetings(const std::pair<double, double>& a0, const std::pair<double, double>& a1,
                         const std::pair<double, double>& b0, const std::pair<double, double>& b1,
                         std::vector<TTownMeeting>& meetings) {
  constexpr double KTolerance = 1e-9;
  const double ax = a1.first - a0.first, ay = a1.second - a0.second;
  const double bx = b1.first - b0.first, by = b1.second - b0.second;
  // The fraction along p0-p1 of q when q lies on it, else -1.
  const auto onSegment = [](const std::pair<double, double>& p0, double dx, double dy,
                            const std::pair<double, double>& q) {
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0) return -1.0;
    const double t = ((q.first - p0.first) * dx + (q.second - p0.second) * dy) / length2;
    const double ex = p0.first + t * dx - q.first, ey = p0.second + t * dy - q.second;
    return t >= -KTolerance && t <= 1 + KTolerance && ex * ex + ey * ey < 1e-6 ? std::clamp(t, 0.0, 1.0) : -1.0;
  };
  for (int end = 0; end < 2; end++) {
    const double t = onSegment(a0, ax, ay, end ? b1 : b0);
    if (t >= 0) meetings.push_back({t, double(end), end ? b1 : b0});
    const double u = onSegment(b0, bx, by, end ? a1 : a0);
    if (u >= 0) meetings.push_back({double(end), u, end ? a1 : a0});
  }
  const double cross = ax * by - ay * bx;
  if (std::abs(cross) < KTolerance) return;
  const double t = ((b0.first - a0.first) * by - (b0.second - a0.second) * bx) / cross;
  const double u = ((b0.first - a0.first) * ay - (b0.second - a0.second) * ax) / cross;
  if (t > KTolerance && t < 1 - KTolerance && u > KTolerance && u < 1 - KTolerance)
    meetings.push_back({t, u, {a0.first + t * ax, a0.second + t * ay}});
}

void CTownMaker::JoinRoutes() {
  m_joining = false;
  // For each route and segment, the fractions at which points go in.
  std::vector<std::vector<std::vector<std::pair<double, std::pair<double, double>>>>> cuts(m_joined.size());
  for (size_t r = 0; r < m_joined.size(); r++) cuts[r].resize(m_joined[r].line.size());
  for (size_t a = 0; a < m_joined.size(); a++)
    for (size_t b = a + 1; b < m_joined.size(); b++) {
      if (m_joined[a].level != m_joined[b].level) continue;
      const TTownLine& la = m_joined[a].line;
      const TTownLine& lb = m_joined[b].line;
      for (size_t i = 0; i + 1 < la.size(); i++)
        for (size_t j = 0; j + 1 < lb.size(); j++) {
          std::vector<TTownMeeting> meetings;
          TownSegmentMeetings(la[i], la[i + 1], lb[j], lb[j + 1], meetings);
          for (const TTownMeeting& meeting : meetings) {
            cuts[a][i].emplace_back(meeting.t, meeting.point);
            cuts[b][j].emplace_back(meeting.u, meeting.point);
          }
        }
    }
  for (size_t r = 0; r < m_joined.size(); r++) {
    TJoinedRoute& route = m_joined[r];
    TTownLine line;
    for (size_t i = 0; i < route.line.size(); i++) {
      line.push_back(route.line[i]);
      if (i + 1 == route.line.size()) break;
      auto& at = cuts[r][i];
      std::sort(at.begin(), at.end());
      // Points at the segment's own ends are there already.
      for (const auto& [t, point] : at)
        if (t > 1e-9 && t < 1 - 1e-9) line.push_back(point);
    }
    route.object.contours = {Points(line)};
    m_builder.Add(route.layer, std::move(route.object));
  }
  m_joined.clear();
}

TTownLine Rectangle(double west, double south, double east, double north) {
  return {{west, south}, {east, south}, {east, north}, {west, north}};
}

// A ring of `count` points round the centre, its radius varied by
// `wobble` (a fraction) so that it looks less like a drawn circle.
TTownLine Round(double east, double north, double radius, int count, double wobble = 0) {
  TTownLine ring;
  for (int i = 0; i < count; i++) {
    const double angle = 2 * KTownPi * i / count;
    const double r = radius * (1 + wobble * std::sin(3 * angle));
    ring.emplace_back(east + r * std::cos(angle), north + r * std::sin(angle));
  }
  return ring;
}

// The band of half-width `width` along a line (for a river's water area).
TTownLine Band(const TTownLine& line, double width) {
  TTownLine ring;
  for (const auto& [e, n] : line) ring.emplace_back(e, n + width);
  for (auto it = line.rbegin(); it != line.rend(); ++it) ring.emplace_back(it->first, it->second - width);
  return ring;
}

std::string Named(const std::string& name, const std::string& ref = {}) {
  return ref.empty() ? Vdm1Attributes(name) : Vdm1Attributes(name, {"ref=" + ref});
}

// The course of the River Wren from west to east.
const TTownLine KRiverWren = {{-2300, -720}, {-1600, -650}, {-1000, -600}, {-400, -690}, {0, -750},
                              {600, -700},   {1000, -650},  {1600, -720},  {2300, -800}};

void AddWater(CTownMaker& town) {
  town.Line("waterway", "riv", KRiverWren, Named("River Wren"));
  town.Area("water", "rvb", {Band(KRiverWren, 30)}, Named("River Wren"));
  town.Line("waterway", "str", {{-1400, 620}, {-1250, 200}, {-1150, -200}, {-1050, -560}}, Named("Mill Brook"));
  town.Line("waterway", "dit", {{-2100, -1000}, {-1300, -980}}, "");
  // The navigation is a route for boats (route type 30).
  town.Route("waterway", KTownWaterway, {{-2300, -900}, {-1000, -880}, {0, -930}, {1200, -900}, {2300, -960}},
             Named("Wren Navigation"));
  // The lake, with an island as a hole.
  town.Area("water", "wat", {Round(-1400, 900, 320, 48, 0.08), Round(-1350, 950, 60, 16)}, Named("Wren Mere"));
  town.Area("water", "rsv", {Round(1900, -1300, 110, 24)}, Named("Eastcliff Reservoir"));
}

void AddLand(CTownMaker& town) {
  town.Area("land/major", "for", {{{900, 700}, {2300, 650}, {2300, 1300}, {1200, 1320}, {900, 1000}}},
            Named("Wrenwood"));
  town.Area("land/major", "woo", {Round(-1900, -1300, 250, 20, 0.1)}, Named("Hanger Wood"));
  town.Area("land/minor", "gra", {Rectangle(-1950, 400, -850, 1330)}, Named("Mere Green"));
  town.Area("land/minor", "rsd", {Rectangle(-760, -420, 1320, 760)}, "");
  town.Area("land/minor", "par", {Rectangle(-2200, -200, -1450, 300)}, Named("Victoria Park"));
  town.Area("land/minor", "orc", {Rectangle(-2200, -1600, -1300, -1150)}, Named("Abbey Orchard"));
  town.Area("land/minor", "cmr", {Rectangle(600, -400, 1300, -250)}, Named("Station Yard"));
  town.Area("land/minor", "cns", {Rectangle(1330, 300, 1700, 600)}, Named("Northgate Works"));
  town.Area("land/minor", "ind", {Rectangle(1330, -620, 1700, -250)}, Named("Wren Trading Estate"));
  town.Area("land/minor", "cem", {Rectangle(420, 560, 560, 740)}, Named("St Aldhelm's Churchyard"));
  town.Area("land/minor", "mea", {Rectangle(-700, -1600, 300, -1100)}, Named("Southbank Meadows"));
  town.Area("land/minor", "far", {Rectangle(400, -1600, 1500, -1100)}, "");
  town.Area("land/minor", "pkg", {Rectangle(700, -240, 800, -120)}, Named("Station Car Park"));
  town.Area("land/minor", "spp", {Rectangle(-2100, -100, -1900, 20)}, "");
}

// Houses on both sides of a street that runs straight from (e0, n0) to
// (e1, n1), every `step` metres, skipping the crossings; odd numbers on the
// left, even on the right.
void AddHouses(CTownMaker& town, const std::string& street, const std::string& postCode, double e0, double n0,
               double e1, double n1, const std::vector<double>& crossings, int& heightTurn) {
  const double length = std::hypot(e1 - e0, n1 - n0);
  const double ue = (e1 - e0) / length;
  const double un = (n1 - n0) / length;
  int number = 1;
  for (double s = 30; s + 20 < length; s += 32) {
    bool nearCrossing = false;
    for (double c : crossings) nearCrossing |= std::fabs(s - c) < 28;
    if (nearCrossing) continue;
    for (int side = 0; side < 2; side++) {
      const double offset = side == 0 ? 22 : -22;
      const double ce = e0 + ue * s - un * offset;
      const double cn = n0 + un * s + ue * offset;
      TTownLine ring;
      for (const auto& [a, b] : {std::pair{-7.0, -6.0}, {7.0, -6.0}, {7.0, 6.0}, {-7.0, 6.0}})
        ring.emplace_back(ce + ue * a - un * b, cn + un * a + ue * b);
      std::vector<std::string> entries = {"addr:housenumber=" + std::to_string(number + side), "addr:street=" + street,
                                          "addr:postcode=" + postCode};
      if (++heightTurn % 3 == 0) entries.push_back("_t=" + std::to_string(6 + 3 * (heightTurn % 4)));
      town.Area("building", "bui", {ring}, Vdm1Attributes("", entries));
    }
    number += 2;
  }
}

void AddBuildings(CTownMaker& town) {
  int heightTurn = 0;
  // Streets north of the High Street (east-west) and the ones across them.
  AddHouses(town, "Queen Street", "GL58 1QS", -700, 250, 1300, 250, {400, 850, 1600}, heightTurn);
  AddHouses(town, "King Street", "GL58 1KS", -700, 500, 1300, 500, {400, 850, 1600}, heightTurn);
  AddHouses(town, "Orchard Way", "GL58 2OW", -300, 0, -300, 700, {250, 500}, heightTurn);
  AddHouses(town, "Park Avenue", "GL58 2PA", 550, 0, 550, 700, {250, 500}, heightTurn);
  AddHouses(town, "Station Road", "GL58 3SR", 400, 0, 400, -420, {300}, heightTurn);
  // Named buildings with their heights.
  town.Area("building", "bui", {Rectangle(460, 620, 520, 660)},
            Vdm1Attributes("St Aldhelm's Church",
                           {"addr:housenumber=1", "addr:street=Church Road", "addr:postcode=GL58 4CR", "_t=24"}));
  town.Area("building", "bui", {Rectangle(150, -470, 260, -425)},
            Vdm1Attributes("Wrenmouth Station", {"addr:street=Station Road", "addr:postcode=GL58 3SR", "_t=9"}));
  town.Area("building", "bui", {Rectangle(-120, 40, 40, 110)},
            Vdm1Attributes("Town Hall",
                           {"addr:housenumber=12", "addr:street=High Street", "addr:postcode=GL58 1HS", "_t=18"}));
  town.Area("building", "bui", {Rectangle(-1220, 1020, -1150, 1060)},
            Vdm1Attributes("Mere House Hotel",
                           {"addr:housenumber=2", "addr:street=Pool Lane", "addr:postcode=GL58 5PL", "_t=12"}));
}

void AddRoads(CTownMaker& town) {
  town.StartJoiningRoutes();
  // The motorway: two one-way carriageways along the north edge, over the
  // trunk road on a bridge, with its slip roads.
  const std::string m59 = Named("", "M59");
  town.Route("road/major", KTownMotorway, {{-2300, 1412}, {-830, 1412}}, m59, KTownOneWayBackward, 112);
  town.Route("road/major", KTownMotorway, {{-830, 1412}, {-770, 1412}}, m59, KTownOneWayBackward | KTownBridge, 112, 1);
  town.Route("road/major", KTownMotorway, {{-770, 1412}, {2300, 1412}}, m59, KTownOneWayBackward, 112);
  town.Route("road/major", KTownMotorway, {{-2300, 1388}, {-830, 1388}}, m59, KTownOneWay, 112);
  town.Route("road/major", KTownMotorway, {{-830, 1388}, {-770, 1388}}, m59, KTownOneWay | KTownBridge, 112, 1);
  town.Route("road/major", KTownMotorway, {{-770, 1388}, {2300, 1388}}, m59, KTownOneWay, 112);
  town.Route("road/major", KTownMotorwayLink, {{100, 1388}, {300, 1300}, {400, 1150}}, Named("", "M59"), KTownOneWay);
  town.Route("road/major", KTownMotorwayLink, {{400, 1150}, {500, 1300}, {700, 1412}}, Named("", "M59"), KTownOneWay);
  // The trunk road from north to south, over the river on a bridge.
  const std::string a429 = Named("Fosse Road", "A429");
  town.Route("road/major", KTownTrunk, {{-800, 1700}, {-800, -460}}, a429, 0, 96);
  town.Route("road/major", KTownTrunk, {{-800, -460}, {-800, -440}}, a429, KTownTunnel, 96, -1);
  town.Route("road/major", KTownTrunk, {{-800, -440}, {-800, -560}, {-800, -640}}, a429, 0, 96);
  town.Route("road/major", KTownTrunk, {{-800, -640}, {-800, -740}}, a429, KTownBridge, 96, 1);
  town.Route("road/major", KTownTrunk, {{-800, -740}, {-820, -1700}}, a429, 0, 96);
  town.Route("road/major", KTownTrunkLink, {{-800, 1250}, {-760, 1340}, {-700, 1388}}, Named("", "A429"), KTownOneWay);
  // The High Street, the primary road through the centre, with a
  // roundabout where it meets the trunk road.
  const std::string a438 = Named("High Street", "A438");
  town.Route("road/major", KTownPrimary, {{-2300, 0}, {-840, 0}}, Named("Bath Road", "A438"), 0, 64);
  town.Route("road/major", KTownPrimary, {{-840, 0}, {-800, -40}, {-760, 0}, {-800, 40}, {-840, 0}},
             Named("Fosse Circus", "A438"), KTownOneWay | KTownRoundabout, 48);
  town.Route("road/major", KTownPrimary, {{-760, 0}, {1800, 0}}, a438, 0, 48);
  town.Route("road/major", KTownPrimary, {{1800, 0}, {2300, 80}}, Named("Cliff Road", "A438"), 0, 64);
  town.Route("road/major", KTownPrimaryLink, {{-800, 40}, {-780, 100}, {-760, 160}}, Named("", "A438"), KTownOneWay);
  // The secondary road south over the railway and the river.
  const std::string b4060 = Named("Church Road", "B4060");
  town.Route("road/mid", KTownSecondary, {{400, 1150}, {400, 0}}, b4060, 0, 48);
  town.Route("road/mid", KTownSecondary, {{400, 0}, {400, -430}}, Named("Station Road", "B4060"), 0, 48);
  town.Route("road/mid", KTownSecondary, {{400, -430}, {400, -470}}, Named("Station Road", "B4060"), KTownBridge, 48,
             1);
  town.Route("road/mid", KTownSecondary, {{400, -470}, {400, -660}}, Named("Bridge Street", "B4060"), 0, 48);
  town.Route("road/mid", KTownSecondary, {{400, -660}, {400, -760}}, Named("Wren Bridge", "B4060"), KTownBridge, 48, 1);
  town.Route("road/mid", KTownSecondary, {{400, -760}, {450, -1700}}, Named("Southbank Road", "B4060"), 0, 64);
  town.Route("road/mid", KTownSecondaryLink, {{400, 1100}, {330, 1180}, {300, 1300}}, Named("", "B4060"),
             KTownOneWayBackward);
  town.Route("road/mid", KTownTertiary, {{-800, -300}, {400, -300}}, Named("Mill Lane"), 0, 48);
  // Minor roads.
  town.Route("road/minor", KTownUnclassified, {{-800, 700}, {-1100, 700}, {-1200, 1040}}, Named("Pool Lane"));
  for (double n : {250.0, 500.0})
    town.Route("road/minor", KTownResidential, {{-760, n}, {1320, n}}, Named(n < 300 ? "Queen Street" : "King Street"),
               0, 32);
  town.Route("road/minor", KTownResidential, {{-300, 0}, {-300, 760}}, Named("Orchard Way"), KTownOneWay, 32);
  town.Route("road/minor", KTownResidential, {{550, 760}, {550, 0}}, Named("Park Avenue"), KTownOneWayBackward, 32);
  town.Route("road/minor", KTownTrack, {{1700, -300}, {1850, 100}, {2100, 500}}, Named("Beacon Track"));
  town.Route("road/minor", KTownService, {{400, -380}, {250, -400}, {150, -380}}, Named("Station Approach"));
  town.Route("road/minor", KTownPedestrian, {{-120, 0}, {-120, -150}, {150, -150}, {150, 0}}, Named("Market Place"));
  town.Route("road/minor", KTownLivingStreet, {{-300, 380}, {150, 380}}, Named("Cherry Walk"), 0, 16);
  town.Route("road/minor", KTownRoad, {{1800, 0}, {2000, -400}, {2300, -500}}, Named("Coldharbour Lane"));
  town.Route("road/minor", KTownUnpavedRoad, {{450, -1200}, {1500, -1250}, {2000, -1300}}, Named("Drove Lane"));
  town.Route("road/minor", KTownUnknownRoute, {{-1300, -1100}, {-700, -1150}}, Named("Abbey Drift"));
  town.Route("road/minor", KTownResidential, {{1300, 250}, {1330, 250}}, Named("Queen Street"), KTownToll, 32);
  // Paths in the park and by the river.
  town.Route("path", KTownCycleway, {{-2200, 50}, {-1450, 50}}, Named("Park Cycle Track"));
  town.Route("path", KTownPath, {{-2000, -180}, {-1800, 200}, {-1500, 280}}, Named("Victoria Walk"));
  town.Route("path", KTownFootway, {{-760, -620}, {0, -690}, {380, -690}}, Named("Riverside Walk"));
  town.Route("path", KTownBridleway, {{-1950, 400}, {-1950, 1300}}, Named("Mere Ride"));
  town.Route("path", KTownSteps, {{1650, -260}, {1700, -200}}, Named("Beacon Steps"));
  town.JoinRoutes();
}

void AddTransport(CTownMaker& town) {
  // The main line: across the trunk road on a bridge, through the station,
  // into the hill in a tunnel.
  town.Route("railway", KTownRailway, {{-2300, -450}, {-830, -450}}, Named("Wren Valley Line"));
  town.Route("railway", KTownRailway, {{-830, -450}, {-770, -450}}, Named("Wren Valley Line"), KTownBridge, 0, 1);
  town.Route("railway", KTownRailway, {{-770, -450}, {1650, -450}}, Named("Wren Valley Line"));
  town.Route("railway", KTownRailway, {{1650, -450}, {2300, -450}}, Named("Beacon Tunnel"), KTownTunnel, 0, -1);
  town.Route("railway", KTownLightRailway, {{-760, 20}, {1800, 20}}, Named("Wrenmouth Tramway"));
  town.Route("railway", KTownSubway, {{-500, -200}, {300, -100}, {900, 200}}, Named("Town Link"), KTownTunnel, 0, -2);
  town.Route("aerialway", KTownAerialWay, {{1600, -200}, {2100, 950}}, Named("Beacon Cable Car"));
  town.Route("piste", KTownSkiDownhill, {{2100, 950}, {1950, 500}, {1800, 150}, {1650, -150}}, Named("Beacon Run"));
  town.Route("piste", KTownSkiNordic, {{2100, 950}, {2250, 700}, {2200, 300}, {2000, 250}, {2100, 950}},
             Named("Ridge Trail"));
  town.Route("ferry", KTownVehicularFerry, {{-1700, 860}, {-1100, 860}}, Named("Mere Ferry"));
  town.Route("ferry", KTownPassengerFerry, {{-200, -640}, {-190, -860}}, Named("Wren Foot Ferry"));
}

void AddPlaces(CTownMaker& town) {
  town.Spot("place/major", "tow", 0, 60, Vdm1Attributes(KSampleTownName, {"name:cy=Aberwren"}));
  town.Spot("place/minor", "sub", 400, 900, Named("Northgate"));
  town.Spot("place/minor", "sub", -1200, -250, Named("Millbrook"));
  town.Spot("place/minor", "sub", 1850, -150, Named("Eastcliff"));
  town.Spot("place/minor", "sub", 0, -1300, Named("Southbank"));
  town.Spot("place/minor", "ham", 2150, -600, Named("Coldharbour"));
  town.Spot("amenity/minor", "stn", 205, -445, Named(KSampleTownName));
  town.Spot("amenity/minor", "hlt", -1100, -440, Named("Millbrook Halt"));
  const std::pair<const char*, const char*> pois[] = {
      {"caf", "The Copper Kettle"},     {"pub", "The Ferryman"}, {"plw", "St Aldhelm's Church"},
      {"sch", "Wrenmouth School"},      {"hot", "Mere House"},   {"fue", "Northgate Garage"},
      {"pof", "Wrenmouth Post Office"}, {"lib", "Town Library"}, {"pha", "High Street Pharmacy"},
      {"sup", "Wren Stores"},           {"rst", "The Mill"},     {"mus", "Wren Valley Museum"}};
  const std::pair<double, double> at[] = {{-60, -60}, {-210, -620}, {490, 640}, {-500, 620}, {-1185, 1040}, {420, 1000},
                                          {100, 60},  {-200, 60},   {250, 60},  {1000, -60}, {-1080, -540}, {700, 60}};
  for (size_t i = 0; i < std::size(pois); i++)
    town.Spot("amenity/minor", pois[i].first, at[i].first, at[i].second, Named(pois[i].second));
  town.Spot("amenity/minor", "pea", 2100, 960, Vdm1Attributes("Beacon Hill", {"ele=212"}));
}

// The feature information of a record's stored word.
FeatureInfo TownInfo(uint32_t raw) {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, raw);
  return info;
}

// The indexes of the town: a text index over the labels and the street
// names and post codes of the addresses, and a street index that files each
// named road under the places whose bounds hold it, decided by the street
// search's own place rule over the objects as the file holds them (as the
// OSM converter indexes a map, which is built only with the tests).
void AddIndexes(const Vdm1MapBuilder& builder, Vdm1Writer& writer) {
  const std::vector<std::string>& layers = builder.LayerNames();
  Vdm1TextIndex text;
  text.attributeNames = {"addr:street", "addr:postcode"};
  for (size_t layer = 0; layer < layers.size(); layer++) {
    const std::vector<Vdm1Object>& objects = builder.Objects(layer);
    for (size_t i = 0; i < objects.size(); i++)
      if (objects[i].attributes)
        for (Vdm1IndexedText& entry :
             Vdm1IndexTexts(layer, static_cast<int32_t>(i), *objects[i].attributes, text.attributeNames))
          text.texts.push_back(std::move(entry));
  }
  writer.textIndex = std::move(text);

  // The places and roads as map objects in the file's projection.
  const Vdm1File plain = writer.Write();
  const std::shared_ptr<VeldspireCore::Projection> projection =
      VeldspireCore::CType1MapDataBase(plain.Stream()).Projection();
  const auto objectOf = [&](size_t layer, size_t index) {
    const Vdm1Object& record = builder.Objects(layer)[index];
    auto object = std::make_unique<VeldspireCore::CBasicMapObject>(
        VeldspireCore::RefCountedString(layers[layer].c_str()), VeldspireCore::MapObjectType(record.type), projection,
        (uint64_t(layer) << 32) + index + 1);
    for (const std::vector<Point>& points : record.contours) {
      VeldspireCore::Contour& contour = object->AppendContour();
      for (const Point& p : points) contour.AppendPoint(VeldspireCore::OutlinePoint(p));
      contour.SetClosed(record.type == 2);
    }
    object->SetStringAttributes(VeldspireCore::String(record.attributes.value_or("")));
    object->SetFeatureInfo(TownInfo(record.integerAttribute.value_or(0)));
    return object;
  };
  struct TPlace {
    size_t layer;
    size_t index;
    std::unique_ptr<VeldspireCore::CBasicMapObject> object;
    std::unique_ptr<VeldspireCore::PlaceBounds> bounds;
  };
  std::vector<TPlace> places;
  for (size_t layer = 0; layer < layers.size(); layer++)
    if (layers[layer].rfind("place/", 0) == 0)
      for (size_t i = 0; i < builder.Objects(layer).size(); i++) {
        TPlace& place = places.emplace_back();
        place.layer = layer;
        place.index = i;
        place.object = objectOf(layer, i);
        place.bounds = std::make_unique<VeldspireCore::PlaceBounds>(*place.object, nullptr, nullptr);
      }
  Vdm1StreetIndex streets;
  for (size_t layer = 0; layer < layers.size(); layer++) {
    if (layers[layer].rfind("road/", 0) != 0) continue;
    const std::vector<Vdm1Object>& objects = builder.Objects(layer);
    for (size_t i = 0; i < objects.size(); i++) {
      const FeatureType type = TownInfo(objects[i].integerAttribute.value_or(0)).Type();
      // Named roads other than motorways and their links.
      if (type <= 1 || !VeldspireCore::FeatureTypeIsRoad(type) || !objects[i].attributes ||
          objects[i].attributes->empty() || (*objects[i].attributes)[0] == '\0')
        continue;
      const std::unique_ptr<VeldspireCore::CBasicMapObject> street = objectOf(layer, i);
      for (const TPlace& place : places)
        if (VeldspireCore::StreetIsInPlace(*place.bounds, *street))
          streets.entries.push_back({layer, static_cast<int32_t>(i), std::nullopt, 1, place.layer,
                                     static_cast<int32_t>(place.index), std::nullopt});
    }
  }
  writer.streetIndex = std::move(streets);
}

// The A* route tables 10 and 12 of the town's roads, paths and ferries,
// written by the engine's own graph from the map as it is without them. The
// tables go last, so that their bytes move no record (object ids are record
// positions, and the graph refers to them).
void AddRouteTables(Vdm1Writer& writer) {
  // Bit 0 of the header flags: the driving side of the roads is known.
  writer.flags |= 1;
  writer.lowResolutionTable = true;
  // The table marks the routable layers; every other layer keeps a drawn
  // kind, or map tiles would leave it out.
  for (Vdm1Layer& layer : writer.layers)
    layer.contentFlags = layer.name.rfind("road/", 0) == 0 || layer.name == "path" || layer.name == "ferry"
                             ? KVdm1RoutableContent
                             : KVdm1DrawnContent;
  writer.extraTables = {{10, {}}, {12, {}}};
  const Vdm1File draft = writer.Write();
  auto db = std::make_unique<VeldspireCore::CType1MapDataBase>(draft.Stream(1 << 16));
  VeldspireCore::AStar::CRouteInfo graph(nullptr, {db.get()}, false, false, nullptr, nullptr);
  VeldspireCore::MemoryOutputStream out;
  int64_t extra = 0;
  graph.WriteSerialized(out, extra);
  const std::vector<uint8_t> bytes = out.TakeBytes();
  writer.extraTables[0].bytes.assign(bytes.begin(), bytes.begin() + extra);
  writer.extraTables[1].bytes.assign(bytes.begin() + extra, bytes.end());
  if (writer.Write().TablePosition(10) != draft.TablePosition(10))
    throw std::logic_error("the route tables moved the town's records");
}

}  // namespace

const std::vector<std::string>& SampleTownLayers() {
  static const std::vector<std::string> layers = {
      "land/major", "land/minor", "water",    "waterway",   "ferry",     "building",    "piste",       "railway",
      "path",       "road/minor", "road/mid", "road/major", "aerialway", "place/minor", "place/major", "amenity/minor"};
  return layers;
}

Vdm1MapBuilder SampleTownBuilder() {
  Vdm1MapBuilder builder;
  builder.name = KSampleTownName;
  builder.copyright = "Invented sample data, free to use";
  builder.DeclareLayers(SampleTownLayers());
  CTownMaker town(builder);
  AddWater(town);
  AddLand(town);
  AddBuildings(town);
  AddRoads(town);
  AddTransport(town);
  AddPlaces(town);
  return builder;
}

Vdm1Writer SampleTownWriter() {
  const Vdm1MapBuilder builder = SampleTownBuilder();
  Vdm1Writer writer = builder.Writer();
  AddIndexes(builder, writer);
  AddRouteTables(writer);
  return writer;
}

void WriteSampleTown(const std::string& path) {
  const std::vector<uint8_t> bytes = SampleTownWriter().Write().bytes;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) &&
        out.flush())
      return;
  }
  std::remove(path.c_str());
  throw std::runtime_error("cannot write the sample town to " + path);
}

}  // namespace VeldspireTest
