// A route written as text over a map with addresses: the addresses of its
// ends and via point, its totals, and one time-stamped line per step.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_outline.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Builds short routes by hand, segment by segment, and compares the text of Route::Instructions
// with what a driver should read. The helpers take metres and turn them into map units, 32 to the
// metre, with y growing to the north. Each segment carries its own length, time, section and turn,
// and the route carries its totals; all are set by hand, so a test must keep them in step with
// each other and with the path. The map supplies the addresses for the heading and the via point.
constexpr int32_t KRouteMetre = 32;

// The cast drops any fraction of a unit. Whole metres come out exact: 200 metres are 6400 units.
Point RouteMetrePoint(double x, double y) {
  return Point(static_cast<int32_t>(x * KRouteMetre), static_cast<int32_t>(y * KRouteMetre));
}

Outline RouteMetreLine(double x1, double y1, double x2, double y2) {
  Outline line;
  // c refers to the contour inside line, so the points added through it are part of the outline
  // returned.
  Contour& c = line.AppendContour();
  c.AppendPoint(RouteMetrePoint(x1, y1));
  c.AppendPoint(RouteMetrePoint(x2, y2));
  return line;
}

// A segment along a straight line (metres) with its turn.
std::shared_ptr<RouteSegment> StraightSegment(double x1, double y1, double x2, double y2, const char* name,
                                              double metres, double seconds, int section, TurnType type,
                                              double outDirection) {
  Turn turn;
  turn.Type = type;
  // A segment without a turn carries on from the one before it. A test that needs another
  // combination changes the segment after it is returned.
  turn.Continue = type == TurnType::None;
  turn.OutDirection = outDirection;
  const Point path[] = {RouteMetrePoint(x1, y1), RouteMetrePoint(x2, y2)};
  return std::make_shared<RouteSegment>(RoadOf(10), String(name), String(), String(), metres, seconds, 0,
                                        ContourView(path, 2, false), section, turn, String());
}

// Start on Mill Lane, left into Station Road up to the via point, right
// into High Street to the end.
Route ThreePointRoute() {
  Route route(RouteProfile(RouteProfileType::Car), MercatorProjection());
  route.Segments.push_back(StraightSegment(0, 0, 200, 0, "Mill Lane", 200, 20, 0, TurnType::None, 90));
  route.Segments.push_back(StraightSegment(200, 0, 200, 300, "Station Road", 300, 30, 0, TurnType::Left, 0));
  // The section goes from 0 to 1 here, and that change is what places the via point between
  // Station Road and High Street.
  route.Segments.push_back(StraightSegment(200, 300, 500, 300, "High Street", 300, 40, 1, TurnType::Right, 90));
  // The sums of the segments: 200 + 300 + 300 metres and 20 + 30 + 40 seconds.
  route.Distance = 800;
  route.Time = 90;
  return route;
}

}  // namespace

TEST(RouteInstructions, ARouteOnAMapWithAddressesNamesItsEndsAndViaPoint) {
  const auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
  auto insert = [&](MapObjectType type, const char* layer, const Outline& geometry, const char* label) {
    uint64_t id = 0;
    dataSet->InsertMapObject(FrameworkMapDataSet::KMainMapHandle, type, String(layer), geometry, String(label),
                             RoadOf(10), id, false);
  };
  // The route starts on Mill Lane at (0, 0) and ends on High Street at (500, 300), which gives the
  // heading its two names. High Street begins at x = 300, 100 metres beyond the via point.
  insert(MapObjectType::Line, "road", RouteMetreLine(-500, 0, 500, 0), "Mill Lane");
  insert(MapObjectType::Line, "road", RouteMetreLine(200, -500, 200, 500), "Station Road");
  insert(MapObjectType::Line, "road", RouteMetreLine(300, 300, 800, 300), "High Street");
  Outline pushpin;
  // About 1.4 metres from the via point at (200, 300), so this label names the point, although
  // Station Road runs right through it.
  pushpin.AppendContour().AppendPoint(RouteMetrePoint(201, 301));
  uint64_t id = 0;
  dataSet->InsertMapObject(FrameworkMapDataSet::KMainMapHandle, MapObjectType::Point, String("pushpin"), pushpin,
                           String("Aunt's house"), FeatureInfo(), id, false);
  CMap map(dataSet, 256, 256);

  const Route route = ThreePointRoute();
  // Each stamp is the time at which its step starts: 0, 20 and 20 + 30 = 50 seconds, then 90 on
  // arrival. Speed is metres over seconds × 3.6, so 300 metres in 40 seconds give 27 km/h.
  EXPECT_EQ(route.Instructions(map, "en", true, false).CreateUtf8String(),
            "Mill Lane => High Street\n"
            "800 metres (1 minute 30 seconds)\n"
            "\n[00:00:00] Drive east on Mill Lane. (200 metres; 20 seconds; 36 km/h)"
            "\n[00:00:20] Turn left on to Station Road. (300 metres; 30 seconds; 36 km/h)"
            "\n\nAunt's house\n"
            "\n[00:00:50] Turn right on to High Street. (300 metres; 40 seconds; 27 km/h)"
            "\n[00:01:30] You have arrived.");
  // A language code with a region still finds its language, here German. Road names and the
  // pushpin's label stay as they are.
  EXPECT_EQ(route.Instructions(map, "de_CH", true, false).CreateUtf8String(),
            "Mill Lane => High Street\n"
            "800 m (1 Minute 30 Sekunden)\n"
            "\n[00:00:00] Fahren Sie nach Osten auf Mill Lane. (200 m; 20 Sekunden; 36 km/h)"
            "\n[00:00:20] Biegen Sie links ab auf Station Road. (300 m; 30 Sekunden; 36 km/h)"
            "\n\nAunt's house\n"
            "\n[00:00:50] Biegen Sie rechts ab auf High Street. (300 m; 40 Sekunden; 27 km/h)"
            "\n[00:01:30] Sie haben Ihr Ziel erreicht.");
}

TEST(RouteInstructions, ARouteWithoutAddressesStartsWithItsTotals) {
  CMap map(MakeMemoryMapDataSet(MercatorProjection()), 256, 256);
  Route route = ThreePointRoute();
  // A routing service's own text stands as the step, with no figures.
  route.Segments[1]->Instructions = String("keep left at the fork");
  // A null language gives English. The service's text gains a capital letter and a full stop, and
  // its 30 seconds still count towards the next stamp. The via point has no address, so its line
  // stays empty and leaves bare line breaks.
  const std::string text = route.Instructions(map, nullptr, true, false).CreateUtf8String();
  EXPECT_EQ(text,
            "800 metres (1 minute 30 seconds)\n"
            "\n[00:00:00] Drive east on Mill Lane. (200 metres; 20 seconds; 36 km/h)"
            "\n[00:00:20] Keep left at the fork."
            "\n\n\n"
            "\n[00:00:50] Turn right on to High Street. (300 metres; 40 seconds; 27 km/h)"
            "\n[00:01:30] You have arrived.");

  // A service's route ends with its own arrival step: no second arrival.
  route.Segments.back()->Instructions = String("You have arrived at High Street.");
  // The text from the last line break on is the final line. It carries the start of the last
  // segment, 50 seconds; an added arrival line at 00:01:30 would show up here instead.
  const std::string service = route.Instructions(map, nullptr, true, false).CreateUtf8String();
  EXPECT_EQ(service.substr(service.rfind('\n')), "\n[00:00:50] You have arrived at High Street.");

  // Without segments there is no text at all, neither totals nor an arrival.
  const Route empty(RouteProfile(RouteProfileType::Car), MercatorProjection());
  EXPECT_EQ(empty.Instructions(map, "en", true, false).CreateUtf8String(), "");
}

// Times under a second write nothing: such a step, and a route that short,
// leave the time out of their figures instead of an empty field.
TEST(RouteInstructions, TimesUnderASecondLeaveNoEmptyField) {
  CMap map(MakeMemoryMapDataSet(MercatorProjection()), 256, 256);
  Route route(RouteProfile(RouteProfileType::Car), MercatorProjection());
  route.Segments.push_back(StraightSegment(0, 10, 0, 0, "", 10, 0.56, 0, TurnType::None, 180));
  route.Distance = 10;
  route.Time = 0.56;
  // Cut to whole seconds, 0.56 is 0 and is left out, while the arrival stamp rounds it to 1. The
  // speed uses the exact time: 10 / 0.56 × 3.6 = 64.3, shown as 64.
  EXPECT_EQ(route.Instructions(map, "en", true, false).CreateUtf8String(),
            "10 metres\n"
            "\n[00:00:00] Drive south. (10 metres; 64 km/h)"
            "\n[00:00:01] You have arrived.");

  route.Segments.push_back(StraightSegment(0, 0, 100, 0, "", 100, 9.6, 0, TurnType::Left, 90));
  route.Distance = 110;
  route.Time = 10.16;
  // Durations are cut and stamps rounded: 9.6 seconds read as 9, while 0.56 is stamped as 1 and
  // 10.16 as 10. The speed is rounded too, from 37.5 to 38.
  EXPECT_EQ(route.Instructions(map, "en", true, false).CreateUtf8String(),
            "110 metres (10 seconds)\n"
            "\n[00:00:00] Drive south. (10 metres; 64 km/h)"
            "\n[00:00:01] Turn left. (100 metres; 9 seconds; 38 km/h)"
            "\n[00:00:10] You have arrived.");
}

// A turn back at a dead end along the same road is a step of its own: the
// driver must be told of it, though the road's name goes on.
TEST(RouteInstructions, TurningBackAlongTheSameRoadIsAStepOfItsOwn) {
  CMap map(MakeMemoryMapDataSet(MercatorProjection()), 256, 256);
  Route route(RouteProfile(RouteProfileType::Car), MercatorProjection());
  route.Segments.push_back(StraightSegment(300, 0, 150, 0, "Station Approach", 150, 18, 0, TurnType::None, 270));
  auto back = StraightSegment(150, 0, 400, 0, "Station Approach", 250, 30, 0, TurnType::SharpRight, 90);
  // The name is the same on both sides of this turn, so the step has to come from the turn itself:
  // 180 degrees, with Continue off.
  back->Turn.TurnAngle = 180;
  back->Turn.Continue = false;
  route.Segments.push_back(back);
  route.Segments.push_back(StraightSegment(400, 0, 400, 200, "Station Road", 200, 20, 0, TurnType::Left, 0));
  route.Distance = 600;
  route.Time = 68;
  // The step back names no road because it stays on the same one. The stamps add up as 18, 18 + 30
  // = 48 and 48 + 20 = 68 seconds.
  EXPECT_EQ(route.Instructions(map, "en", true, false).CreateUtf8String(),
            "600 metres (1 minute 8 seconds)\n"
            "\n[00:00:00] Drive west on Station Approach. (150 metres; 18 seconds; 30 km/h)"
            "\n[00:00:18] Turn sharp right. (250 metres; 30 seconds; 30 km/h)"
            "\n[00:00:48] Turn left on to Station Road. (200 metres; 20 seconds; 36 km/h)"
            "\n[00:01:08] You have arrived.");
}
