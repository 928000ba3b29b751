// Route building: turns, continuations, merges and roundabout exits of
// segments appended by routers, whole routes appended as one leg, the cut
// of an arc at a fraction of its length, and a route built from the turns
// that turn creation finds on in-memory and VDM1 maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_router.h"
#include "routing/veldspire_turn_classification.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::ArmJunction;
using VeldspireTest::ArmSpec;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadWord;

namespace {

const uint32_t KResidentialWord = RoadWord(10);
const uint32_t KServiceWord = RoadWord(12);
const uint32_t KMotorwayWord = RoadWord(0);
const uint32_t KLinkWord = RoadWord(1);
const uint32_t KUnknownWord = RoadWord(31);
const uint32_t KTollWord = RoadWord(10, FeatureInfo::KToll);
const uint32_t KRoundaboutWord = RoadWord(10, FeatureInfo::KRoundabout);

Contour Line(const std::vector<Point>& points) {
  Contour contour;
  for (const Point& p : points) contour.AppendPoint(OutlinePoint(p));
  return contour;
}

FeatureInfo Word(uint32_t raw) {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, raw);
  return info;
}

std::vector<Point> PathOf(const MContour& contour) {
  std::vector<Point> points;
  for (size_t i = 0; i < contour.Points(); i++) points.push_back(contour.Point(i).ToPoint());
  return points;
}

// A route being built, and its builder.
struct Building {
  Building() : route(RouteProfile(RouteProfileType::Car), VeldspireTest::MercatorProjection()), builder(route) {}
  // Appends an arc of the road: 100 m, 10 s.
  void Arc(const TJunctionInfo& junction, const std::vector<Point>& points, const char* name, uint32_t word,
           int section = 0, const char* ref = "") {
    builder.AppendSegment(junction, String("J"), String("7"), Line(points), String(name), String(ref), String("Town"),
                          Word(word), 100, 10, section);
  }
  Route route;
  RouteBuilder builder;
};

// The junction between two arcs of a road running east: arriving from the
// west, leaving to the east, with further arms.
TJunctionInfo Straight(uint32_t arriving, uint32_t leaving, std::vector<ArmSpec> others = {}) {
  std::vector<ArmSpec> arms = {{270, arriving}, {90, leaving}};
  arms.insert(arms.end(), others.begin(), others.end());
  return ArmJunction(arms);
}

TEST(RouteBuilderTest, FirstSegmentHasNoTurn) {
  Building b;
  b.Arc(ArmJunction({{270, KResidentialWord}, {90, KResidentialWord}}, true), {{0, 0}, {32000, 0}}, "High Street",
        KResidentialWord);
  ASSERT_EQ(b.route.Segments.size(), 1u);
  const RouteSegment& s = *b.route.Segments[0];
  EXPECT_EQ(s.Turn.Type, TurnType::None);
  EXPECT_TRUE(s.Turn.JunctionName.IsEmpty());
  EXPECT_TRUE(s.Turn.JunctionRef.IsEmpty());
  EXPECT_EQ(s.Turn.InDirection, 90);
  EXPECT_EQ(s.Turn.OutDirection, 90);
  EXPECT_FALSE(s.Turn.Continue);
  EXPECT_EQ(s.Name, String("High Street"));
  EXPECT_EQ(s.Destination, String("Town"));
  // The junction's turn time (traffic lights, 10 s) counts.
  EXPECT_EQ(s.TurnTime, 10);
  EXPECT_EQ(s.Time, 20);
  EXPECT_EQ(b.route.Time, 20);
  EXPECT_EQ(b.route.Distance, 100);

  // Bearings of the first segment are worked in single precision: due
  // north gives the same bearing in and out.
  Building north;
  north.Arc(TJunctionInfo(), {{0, 0}, {0, 32000}}, "North Road", KResidentialWord);
  const Turn& t = north.route.Segments[0]->Turn;
  EXPECT_EQ(t.InDirection, t.OutDirection);
  EXPECT_NEAR(std::remainder(t.InDirection, 360), 0, 1e-4);

  // A geometry of fewer than two points adds nothing.
  north.Arc(TJunctionInfo(), {{0, 32000}}, "North Road", KResidentialWord);
  EXPECT_EQ(north.route.Segments.size(), 1u);
  EXPECT_EQ(north.route.Distance, 100);
  EXPECT_EQ(north.route.Path.Points(), 2u);
}

TEST(RouteBuilderTest, ContinuationsAndMerges) {
  struct Case {
    const char* name;
    TJunctionInfo junction;
    uint32_t firstWord;
    uint32_t secondWord;
    const char* secondName;
    const char* secondRef;
    int secondSection;
    std::vector<Point> second;  // the second arc, from (32000, 0)
    size_t segments;
    bool continueFlag;  // of the second segment's turn, when it stays
    TurnType type;
  };
  const std::vector<Point> east = {{32000, 0}, {64000, 0}};
  const Case cases[] = {
      {"one road with no other choice merges", Straight(KResidentialWord, KResidentialWord), KResidentialWord,
       KResidentialWord, "High Street", "", 0, east, 1, true, TurnType::Ahead},
      {"a lesser side road keeps two segments that continue",
       Straight(KResidentialWord, KResidentialWord, {{0, KServiceWord}}), KResidentialWord, KResidentialWord,
       "High Street", "", 0, east, 2, true, TurnType::Ahead},
      {"a more important side road: no continuation", Straight(KServiceWord, KServiceWord, {{0, KResidentialWord}}),
       KServiceWord, KServiceWord, "High Street", "", 0, east, 2, false, TurnType::Ahead},
      {"a road of unknown route arriving: no continuation", Straight(KUnknownWord, KResidentialWord), KResidentialWord,
       KResidentialWord, "High Street", "", 0, east, 2, false, TurnType::Ahead},
      {"a change from toll to none: no continuation", Straight(KTollWord, KResidentialWord), KTollWord,
       KResidentialWord, "High Street", "", 0, east, 2, false, TurnType::Ahead},
      {"a new leg never continues or merges", Straight(KResidentialWord, KResidentialWord), KResidentialWord,
       KResidentialWord, "High Street", "", 1, east, 2, false, TurnType::Ahead},
      {"another name on the same road: no continuation", Straight(KResidentialWord, KResidentialWord), KResidentialWord,
       KResidentialWord, "Low Street", "", 0, east, 2, false, TurnType::Ahead},
      {"another name of the same length: no continuation", Straight(KResidentialWord, KResidentialWord),
       KResidentialWord, KResidentialWord, "Hill Street", "", 0, east, 2, false, TurnType::Ahead},
      {"references decide before names", Straight(KResidentialWord, KResidentialWord), KResidentialWord,
       KResidentialWord, "Low Street", "B1", 0, east, 2, true, TurnType::Ahead},
      {"the same road another class: no continuation", Straight(KResidentialWord, RoadWord(4)), KResidentialWord,
       RoadWord(4), "High Street", "", 0, east, 2, false, TurnType::Ahead},
      {"turning right at a crossing",
       ArmJunction({{270, KResidentialWord}, {180, KResidentialWord}, {90, KResidentialWord}}),
       KResidentialWord,
       KResidentialWord,
       "High Street",
       "",
       0,
       {{32000, 0}, {32000, -32000}},
       2,
       false,
       TurnType::Right},
      {"turning back where another road goes on: a sharp turn, never a continuation",
       ArmJunction({{270, KResidentialWord}, {270, KResidentialWord}, {90, KResidentialWord}}),
       KResidentialWord,
       KResidentialWord,
       "High Street",
       "",
       0,
       {{32000, 0}, {0, 0}},
       2,
       false,
       TurnType::SharpRight},
  };
  for (const Case& c : cases) {
    Building b;
    const bool refs = std::string(c.secondRef) == "B1";
    b.Arc(TJunctionInfo(), {{0, 0}, {32000, 0}}, "High Street", c.firstWord, 0, refs ? "B1" : "");
    b.Arc(c.junction, c.second, c.secondName, c.secondWord, c.secondSection, c.secondRef);
    ASSERT_EQ(b.route.Segments.size(), c.segments) << c.name;
    EXPECT_EQ(b.route.Distance, 200) << c.name;
    EXPECT_EQ(b.route.Time, 20 + c.junction.JunctionTime) << c.name;
    EXPECT_EQ(PathOf(b.route.Path), (std::vector<Point>{{0, 0}, {32000, 0}, c.second.back()})) << c.name;
    if (c.segments == 1) {
      const RouteSegment& merged = *b.route.Segments[0];
      EXPECT_EQ(merged.Distance, 200) << c.name;
      EXPECT_EQ(merged.Time, 20) << c.name;
      EXPECT_EQ(PathOf(merged.Path), PathOf(b.route.Path)) << c.name;
      continue;
    }
    const Turn& turn = b.route.Segments[1]->Turn;
    EXPECT_EQ(turn.Continue, c.continueFlag) << c.name;
    EXPECT_EQ(turn.Type, c.type) << c.name;
    EXPECT_EQ(turn.JunctionName, String("J")) << c.name;
    EXPECT_EQ(turn.JunctionRef, String("7")) << c.name;
    EXPECT_EQ(turn.Choices, int(c.junction.Choices)) << c.name;
    EXPECT_EQ(turn.Roundabout, RoundaboutState::None) << c.name;
    EXPECT_EQ(b.route.Segments[1]->Section, c.secondSection) << c.name;
  }
}

TEST(RouteBuilderTest, LeavingAMotorwayOntoItsLink) {
  // The link forks off 10 degrees to the right; the motorway goes on.
  Building b;
  b.Arc(TJunctionInfo(), {{0, 0}, {0, 32000}}, "M1", KMotorwayWord);
  const double r = 10 * std::acos(-1.0) / 180;
  b.Arc(ArmJunction({{180, KMotorwayWord}, {10, KLinkWord}, {0, KMotorwayWord}}),
        {{0, 32000}, {int32_t(std::lround(32000 * std::sin(r))), int32_t(32000 + std::lround(32000 * std::cos(r)))}},
        "M1", KLinkWord);
  ASSERT_EQ(b.route.Segments.size(), 2u);
  const Turn& turn = b.route.Segments[1]->Turn;
  EXPECT_EQ(turn.Type, TurnType::BearRight);
  EXPECT_TRUE(turn.TurnOff);
  EXPECT_FALSE(turn.Continue) << "the motorway goes on beside the link";
}

TEST(RouteBuilderTest, RoundaboutExitsAreCountedAtTheEntry) {
  // North to the roundabout, two junctions with other roads on it, then
  // off it.
  Building b;
  b.Arc(TJunctionInfo(), {{0, 0}, {0, 32000}}, "Approach", KResidentialWord);
  b.Arc(ArmJunction({{180, KResidentialWord}, {45, KRoundaboutWord}}), {{0, 32000}, {3200, 35200}}, "Circus",
        KRoundaboutWord);
  b.Arc(ArmJunction({{225, KRoundaboutWord}, {135, KRoundaboutWord}, {90, KResidentialWord}}),
        {{3200, 35200}, {6400, 32000}}, "Circus", KRoundaboutWord);
  b.Arc(ArmJunction({{315, KRoundaboutWord}, {225, KRoundaboutWord}, {135, KResidentialWord}}),
        {{6400, 32000}, {3200, 28800}}, "Circus", KRoundaboutWord);
  b.Arc(ArmJunction({{45, KRoundaboutWord}, {180, KResidentialWord}}), {{3200, 28800}, {3200, 0}}, "Exit Road",
        KResidentialWord);
  ASSERT_EQ(b.route.Segments.size(), 5u);
  const struct {
    RoundaboutState state;
    int32_t exit;
    bool continueFlag;
  } expected[] = {{RoundaboutState::None, 0, false},
                  {RoundaboutState::Enter, 3, false},
                  {RoundaboutState::Continue, 3, false},
                  {RoundaboutState::Continue, 3, false},
                  {RoundaboutState::Exit, 0, false}};
  for (size_t i = 0; i < 5; i++) {
    const Turn& turn = b.route.Segments[i]->Turn;
    EXPECT_EQ(turn.Roundabout, expected[i].state) << i;
    EXPECT_EQ(turn.ExitNumber, expected[i].exit) << i;
    EXPECT_EQ(turn.Continue, expected[i].continueFlag) << i;
  }
  EXPECT_EQ(b.route.Segments[1]->Turn.Choices, 1);
  EXPECT_EQ(b.route.Segments[2]->Turn.Choices, 2);
}

TEST(RouteBuilderTest, EachTurnHasOnlyItsOwnJunctionsTexts) {
  // North, right at a named junction, then left at an unnamed one, then on
  // along the same road past a named junction without a choice, then right
  // at an unnamed one: no junction's name or reference may reach a turn
  // made at another junction.
  Building b;
  const String none;
  b.Arc(TJunctionInfo(), {{0, 0}, {0, 32000}}, "A", KResidentialWord);
  b.Arc(ArmJunction({{180, KResidentialWord}, {90, KResidentialWord}}), {{0, 32000}, {32000, 32000}}, "B",
        KResidentialWord);
  b.builder.AppendSegment(ArmJunction({{270, KResidentialWord}, {0, KResidentialWord}}), none, none,
                          Line({{32000, 32000}, {32000, 64000}}), String("C"), none, none, Word(KResidentialWord), 100,
                          10, 0);
  b.Arc(ArmJunction({{180, KResidentialWord}, {0, KResidentialWord}}), {{32000, 64000}, {32000, 96000}}, "C",
        KResidentialWord);
  b.builder.AppendSegment(ArmJunction({{180, KResidentialWord}, {90, KResidentialWord}}), none, none,
                          Line({{32000, 96000}, {64000, 96000}}), String("D"), none, none, Word(KResidentialWord), 100,
                          10, 0);
  ASSERT_EQ(b.route.Segments.size(), 4u);
  const struct {
    TurnType type;
    const char* junctionName;
    const char* junctionRef;
    size_t points;
  } expected[] = {{TurnType::None, "", "", 2},
                  {TurnType::Right, "J", "7", 2},
                  {TurnType::Left, "", "", 3},
                  {TurnType::Right, "", "", 2}};
  for (size_t i = 0; i < 4; i++) {
    const RouteSegment& s = *b.route.Segments[i];
    EXPECT_EQ(s.Turn.Type, expected[i].type) << i;
    EXPECT_EQ(s.Turn.JunctionName, String(expected[i].junctionName)) << i;
    EXPECT_EQ(s.Turn.JunctionRef, String(expected[i].junctionRef)) << i;
    EXPECT_EQ(s.Path.Points(), expected[i].points) << i;
    EXPECT_EQ(s.Turn.Roundabout, RoundaboutState::None) << i;
    EXPECT_EQ(s.Turn.ExitNumber, 0) << i;
  }
}

TEST(RouteBuilderTest, FinishedSegmentsAndWholeRoutes) {
  // A leg of two segments, with its paths to the nearest junctions.
  Building leg;
  leg.Arc(TJunctionInfo(), {{0, 0}, {32000, 0}}, "High Street", KResidentialWord);
  leg.Arc(Straight(KResidentialWord, KResidentialWord, {{0, KServiceWord}}), {{32000, 0}, {64000, 0}}, "High Street",
          KResidentialWord, 1);
  leg.route.StartPathToJunction.Distance = 12;
  leg.route.EndPathToJunction.Distance = 34;

  Building b;
  b.builder.Append(leg.route);
  ASSERT_EQ(b.route.Segments.size(), 2u);
  for (const auto& s : b.route.Segments) EXPECT_EQ(s->Section, 0) << "one new leg, the first";
  b.builder.Append(leg.route);
  ASSERT_EQ(b.route.Segments.size(), 4u);
  EXPECT_EQ(b.route.Segments[2]->Section, 1);
  EXPECT_EQ(b.route.Segments[3]->Section, 1);
  // Whole paths are added, the joining point twice.
  EXPECT_EQ(b.route.Path.Points(), 6u);
  EXPECT_EQ(b.route.Distance, 400);
  EXPECT_EQ(b.route.Time, 40);
  EXPECT_EQ(b.route.StartPathToJunction.Distance, 12);
  EXPECT_EQ(b.route.EndPathToJunction.Distance, 34);
  // The copies are the builder's own.
  EXPECT_NE(b.route.Segments[0].get(), leg.route.Segments[0].get());

  // A finished segment is appended as it is, its first point left out of
  // the route's path when it ends there.
  RouteSegment finished = *leg.route.Segments[1];
  finished.Path = Line({{64000, 0}, {64000, 32000}});
  finished.Section = 5;
  finished.Turn.Type = TurnType::Left;
  finished.Turn.Continue = true;
  b.builder.AppendSegment(finished);
  ASSERT_EQ(b.route.Segments.size(), 5u);
  EXPECT_EQ(b.route.Segments[4]->Section, 5);
  EXPECT_EQ(b.route.Segments[4]->Turn.Type, TurnType::Left);
  EXPECT_TRUE(b.route.Segments[4]->Turn.Continue);
  EXPECT_EQ(b.route.Path.Points(), 7u);
  EXPECT_EQ(b.route.Distance, 500);
  finished.Path = Line({{64000, 32000}});
  b.builder.AppendSegment(finished);
  EXPECT_EQ(b.route.Segments.size(), 5u);

  b.builder.SetAllSectionsToZero();
  for (const auto& s : b.route.Segments) EXPECT_EQ(s->Section, 0);
}

TEST(RouteBuilderTest, SegmentsOutliveTheirRouteAndBuilder) {
  // A zigzag of 300 segments, each on a road of its own name (none merge):
  // enough that the builder makes its segments in several batches.
  constexpr int KSegments = 300;
  const auto roadName = [](int i) { return "Road " + std::to_string(i) + " with a name longer than the short text"; };
  std::vector<std::shared_ptr<RouteSegment>> kept;
  std::unique_ptr<Route> copy;
  {
    Building b;
    for (int i = 0; i < KSegments; i++) {
      const int x = i * 32000;
      b.Arc(i == 0 ? TJunctionInfo() : Straight(KResidentialWord, KResidentialWord, {{0, KServiceWord}}),
            {{x, (i % 2) * 3200}, {x + 32000, ((i + 1) % 2) * 3200}}, roadName(i).c_str(), KResidentialWord);
    }
    ASSERT_EQ(b.route.Segments.size(), size_t(KSegments));
    for (int i : {0, 7, 8, 150, KSegments - 1}) kept.push_back(b.route.Segments[size_t(i)]);
    copy = b.route.CopyWithoutRestrictedSegments();
    // Each segment is an object of its own.
    b.route.Segments[1]->Name = String("Changed");
    b.route.Segments[1]->Path.SetSize(0);
    EXPECT_EQ(b.route.Segments[0]->Name, String(roadName(0)));
    EXPECT_EQ(b.route.Segments[2]->Name, String(roadName(2)));
    EXPECT_EQ(b.route.Segments[2]->Path.Points(), 2u);
  }
  // The route and its builder are gone; the segments held elsewhere stay
  // whole.
  const std::vector<int> keptIndex = {0, 7, 8, 150, KSegments - 1};
  for (size_t k = 0; k < kept.size(); k++) {
    const int i = keptIndex[k];
    EXPECT_EQ(kept[k]->Name, String(roadName(i))) << i;
    EXPECT_EQ(PathOf(kept[k]->Path),
              (std::vector<Point>{{i * 32000, (i % 2) * 3200}, {i * 32000 + 32000, ((i + 1) % 2) * 3200}}))
        << i;
  }
  ASSERT_EQ(copy->Segments.size(), size_t(KSegments));
  EXPECT_EQ(copy->Segments[KSegments - 2]->Name, String(roadName(KSegments - 2)));
  copy.reset();
  EXPECT_EQ(kept.back()->Name, String(roadName(KSegments - 1)));
}

TEST(RouteBuilderTest, PartsOfAnArc) {
  // 4,096 map units along x, then 4,096 along y: 8,192 long.
  const std::vector<Point> arc = {{0, 0}, {4096, 0}, {4096, 4096}};
  const ContourView view(arc.data(), arc.size(), false);
  struct Case {
    const char* name;
    double whole;
    double part;
    std::vector<Point> result;
  };
  const Case cases[] = {
      {"the whole arc", 8192, 8192, {{0, 0}, {4096, 0}, {4096, 4096}}},
      {"nothing of it: the start twice", 8192, 0, {{0, 0}, {0, 0}}},
      {"within the first piece", 8192, 1024, {{0, 0}, {1024, 0}}},
      {"at the corner", 8192, 4096, {{0, 0}, {4096, 0}}},
      {"rounded half away from zero", 8192, 6144.5, {{0, 0}, {4096, 0}, {4096, 2049}}},
      {"the same fraction of another whole", 2, 1.5, {{0, 0}, {4096, 0}, {4096, 2048}}},
      {"beyond the end", 8192, 16384, {{0, 0}, {4096, 0}, {4096, 4096}}},
      {"before the start", 8192, -5, {{0, 0}, {0, 0}}},
      {"a whole of nothing is the whole arc", 0, 0, {{0, 0}, {4096, 0}, {4096, 4096}}},
  };
  for (const Case& c : cases) {
    Contour result = Line({{0, 0}});
    AppendPartContour(result, view, c.whole, c.part);
    EXPECT_EQ(PathOf(result), c.result) << c.name;
  }
  Contour result;
  EXPECT_EQ(ErrorOf([&] { AppendPartContour(result, view, std::nan(""), 1); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { AppendPartContour(result, view, 1, std::nan("")); }), KErrorInvalidArgument);
  AppendPartContour(result, ContourView(arc.data(), 0, false), 1, 1);
  EXPECT_EQ(result.Points(), 0u);
}

// A route walked arc by arc over the roads of a map, as the routers build
// theirs: Main Street east past a service road, then left into North
// Road.
TEST(RouteBuilderTest, RoutesFromTurnCreation) {
  const VeldspireTest::MapFeature main{
      "Main Street", {{10000, 40000}, {40000, 40000}, {64000, 40000}}, {"ref=B1"}, KResidentialWord};
  const VeldspireTest::MapFeature side{"Side Lane", {{40000, 40000}, {40000, 10000}}, {}, KServiceWord};
  const VeldspireTest::MapFeature north{"North Road", {{64000, 40000}, {64000, 64000}}, {}, KResidentialWord};
  const std::vector<std::vector<Point>> arcs = {
      {{10000, 40000}, {40000, 40000}}, {{40000, 40000}, {64000, 40000}}, {{64000, 40000}, {64000, 64000}}};
  for (int kind = 0; kind < 2; kind++) {
    for (bool withSide : {true, false}) {
      const std::string name = std::string(kind == 0 ? "in-memory" : "VDM1") + (withSide ? ", side lane" : "");
      VeldspireTest::RoadMapSpec spec;
      spec.roads = {main, north};
      if (withSide) spec.roads.push_back(side);
      VeldspireTest::RoadListRouter router(VeldspireTest::RoadMap(kind == 0 ? VeldspireTest::MemoryRoadMapFrom(spec)
                                                                            : VeldspireTest::Vdm1RoadMapFrom(spec)));
      Route route(router.Profile(), VeldspireTest::MercatorProjection());
      RouteBuilder builder(route);
      for (size_t i = 0; i < arcs.size(); i++) {
        const ContourView next(arcs[i].data(), arcs[i].size(), false);
        const ContourView previous = i ? ContourView(arcs[i - 1].data(), arcs[i - 1].size(), false) : ContourView();
        Turn turn;
        TJunctionInfo junction;
        const MapObject* road = nullptr;
        router.CreateTurn(turn, junction, arcs[i].front(), i ? &previous : nullptr, next, &road, nullptr, nullptr);
        ASSERT_NE(road, nullptr) << name << ' ' << i;
        builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, Line(arcs[i]), String(road->Label()),
                              String(road->StringAttributes().Attribute(Text(u"ref"))), String(), road->FeatureInfo(),
                              1000, 100, 0);
      }
      ASSERT_EQ(route.Segments.size(), withSide ? 3u : 2u) << name;
      const RouteSegment& last = *route.Segments.back();
      EXPECT_EQ(last.Name, String("North Road")) << name;
      EXPECT_EQ(last.Turn.Type, TurnType::Left) << name;
      EXPECT_FALSE(last.Turn.Continue) << name;
      EXPECT_EQ(route.Segments[0]->Ref, String("B1")) << name;
      if (withSide) {
        EXPECT_EQ(route.Segments[1]->Turn.Type, TurnType::Ahead) << name;
        EXPECT_TRUE(route.Segments[1]->Turn.Continue) << name;
        EXPECT_EQ(route.Segments[1]->Turn.RightAlternatives, 1) << name;
      } else {
        EXPECT_EQ(route.Segments[0]->Distance, 2000) << name;
      }
      EXPECT_EQ(route.Distance, 3000) << name;
      EXPECT_EQ(PathOf(route.Path),
                (std::vector<Point>{{10000, 40000}, {40000, 40000}, {64000, 40000}, {64000, 64000}}))
          << name;
    }
  }
}

// Routes that turn back, walked over the roads of a map: Main Street runs
// east past Side Lane to its dead end. Turning back at the side lane is a
// U-turn with a choice; turning back at the dead end, where a via point
// ends the first leg, starts a new leg; within one leg the dead end offers
// no choice, yet turning back there is a turn of its own, not a
// continuation of the road.
TEST(RouteBuilderTest, UTurnsFromTurnCreation) {
  const VeldspireTest::MapFeature main{
      "Main Street", {{10000, 40000}, {40000, 40000}, {64000, 40000}}, {}, KResidentialWord};
  const VeldspireTest::MapFeature side{"Side Lane", {{40000, 40000}, {40000, 10000}}, {}, KServiceWord};
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> arcs;
    std::vector<int> sections;
    uint32_t choices;
    bool uTurnTime;  // turning back takes the profile's u-turn time
  };
  const Case cases[] = {
      {"back at the side lane", {{{10000, 40000}, {40000, 40000}}, {{40000, 40000}, {10000, 40000}}}, {0, 0}, 3, true},
      {"back at the dead end, a new leg",
       {{{40000, 40000}, {64000, 40000}}, {{64000, 40000}, {40000, 40000}}},
       {0, 1},
       1,
       false},
      {"back at the dead end, one leg",
       {{{40000, 40000}, {64000, 40000}}, {{64000, 40000}, {40000, 40000}}},
       {0, 0},
       1,
       false},
  };
  for (int kind = 0; kind < 2; kind++) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (kind == 0 ? ", in-memory" : ", VDM1");
      VeldspireTest::RoadMapSpec spec;
      spec.roads = {main, side};
      VeldspireTest::RoadListRouter router(VeldspireTest::RoadMap(kind == 0 ? VeldspireTest::MemoryRoadMapFrom(spec)
                                                                            : VeldspireTest::Vdm1RoadMapFrom(spec)));
      Route route(router.Profile(), VeldspireTest::MercatorProjection());
      RouteBuilder builder(route);
      for (size_t i = 0; i < c.arcs.size(); i++) {
        const std::vector<Point>& arc = c.arcs[i];
        const ContourView next(arc.data(), arc.size(), false);
        const ContourView previous = i ? ContourView(c.arcs[i - 1].data(), c.arcs[i - 1].size(), false) : ContourView();
        Turn turn;
        TJunctionInfo junction;
        const MapObject* road = nullptr;
        ASSERT_EQ(ErrorOf([&] {
                    router.CreateTurn(turn, junction, arc.front(), i ? &previous : nullptr, next, &road, nullptr,
                                      nullptr);
                  }),
                  KErrorNone)
            << name << ' ' << i;
        ASSERT_NE(road, nullptr) << name << ' ' << i;
        EXPECT_EQ(junction.Choices, i ? c.choices : 0u) << name << ' ' << i;
        builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, Line(arc), String(road->Label()), String(),
                              String(), road->FeatureInfo(), 1000, 100, c.sections[i]);
      }
      ASSERT_EQ(route.Segments.size(), 2u) << name;
      const RouteSegment& back = *route.Segments[1];
      EXPECT_EQ(back.Name, String("Main Street")) << name;
      EXPECT_EQ(back.Section, c.sections[1]) << name;
      // East in, west out: a whole reversal, which counts as sharp right.
      EXPECT_EQ(back.Turn.Type, TurnType::SharpRight) << name;
      EXPECT_NEAR(back.Turn.InDirection, 90, 1e-4) << name;
      EXPECT_NEAR(back.Turn.OutDirection, 270, 1e-4) << name;
      EXPECT_FALSE(back.Turn.Continue) << name;
      EXPECT_EQ(back.Turn.Roundabout, RoundaboutState::None) << name;
      // Turning back where there is a choice takes the profile's u-turn
      // time; at a dead end there is nothing else to do.
      EXPECT_EQ(back.TurnTime, c.uTurnTime ? router.Profile().UTurnTime : 0) << name;
      EXPECT_EQ(back.Time, 100 + back.TurnTime) << name;
      EXPECT_EQ(route.Distance, 2000) << name;
      EXPECT_EQ(PathOf(route.Path), (std::vector<Point>{c.arcs[0][0], c.arcs[0][1], c.arcs[1][1]})) << name;
    }
  }
}

// The headings turn creation measured on a junction's arms are taken by the
// builder only where the route's own paths are measured between the same
// points: Main Street bends 200 map units (about 6 m) either side of the
// junction with Side Lane, so a route's arc that stops at the bend is
// measured to its own end, while the road's arm runs on past the bend.
// Built with and without the arms' headings, each route's turns must be
// the same to the last bit.
TEST(RouteBuilderTest, HeadingsFromTurnCreationOnlyWhereMeasuredAlike) {
  const VeldspireTest::MapFeature main{"Main Street",
                                       {{39800, 35000}, {39800, 40000}, {40000, 40000}, {40200, 40000}, {40200, 45000}},
                                       {},
                                       KResidentialWord};
  const VeldspireTest::MapFeature side{"Side Lane", {{40000, 40000}, {40000, 10000}}, {}, KServiceWord};
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> arcs;
    double in;   // the bearing arriving at the junction
    double out;  // and leaving it
  };
  const Case cases[] = {
      {"arcs past the bends",
       {{{39800, 35000}, {39800, 40000}, {40000, 40000}}, {{40000, 40000}, {40200, 40000}, {40200, 45000}}},
       std::atan2(200.0, 5000.0) * 180 / std::numbers::pi,
       std::atan2(200.0, 5000.0) * 180 / std::numbers::pi},
      {"arcs ending at the bends", {{{39800, 40000}, {40000, 40000}}, {{40000, 40000}, {40200, 40000}}}, 90, 90},
  };
  VeldspireTest::RoadMapSpec spec;
  spec.roads = {main, side};
  VeldspireTest::RoadListRouter router(VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec)));
  for (const Case& c : cases) {
    std::vector<Turn> turns[2];
    for (const bool known : {true, false}) {
      Route route(router.Profile(), VeldspireTest::MercatorProjection());
      RouteBuilder builder(route);
      for (size_t i = 0; i < c.arcs.size(); i++) {
        const std::vector<Point>& arc = c.arcs[i];
        const ContourView next(arc.data(), arc.size(), false);
        const ContourView previous = i ? ContourView(c.arcs[i - 1].data(), c.arcs[i - 1].size(), false) : ContourView();
        Turn turn;
        TJunctionInfo junction;
        TJunctionHeadings headings;
        router.CreateTurn(turn, junction, arc.front(), i ? &previous : nullptr, next, nullptr, nullptr, nullptr,
                          &headings);
        // The arms the route takes are found on the roads.
        EXPECT_EQ(headings.Arriving.Known, i > 0) << c.name << ' ' << i;
        EXPECT_EQ(headings.Leaving.Known, i > 0) << c.name << ' ' << i;
        // Named apart, so that the two arcs stay segments of their own.
        builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, Line(arc), String(i ? "High" : "Low"),
                              String(), String(), Word(KResidentialWord), 1000, 100, 0, known ? &headings : nullptr);
      }
      for (const std::shared_ptr<RouteSegment>& segment : route.Segments) turns[known].push_back(segment->Turn);
    }
    ASSERT_EQ(turns[0].size(), turns[1].size()) << c.name;
    for (size_t i = 0; i < turns[0].size(); i++) {
      EXPECT_EQ(turns[1][i].Type, turns[0][i].Type) << c.name << ' ' << i;
      EXPECT_EQ(turns[1][i].TurnAngle, turns[0][i].TurnAngle) << c.name << ' ' << i;
      EXPECT_EQ(turns[1][i].InDirection, turns[0][i].InDirection) << c.name << ' ' << i;
      EXPECT_EQ(turns[1][i].OutDirection, turns[0][i].OutDirection) << c.name << ' ' << i;
    }
    ASSERT_EQ(turns[1].size(), 2u) << c.name;
    EXPECT_NEAR(turns[1][1].InDirection, c.in, 1e-4) << c.name;
    EXPECT_NEAR(turns[1][1].OutDirection, c.out, 1e-4) << c.name;
  }
}

// A router that names its arcs gives their own headings with the turn: the
// heading where the arc before the junction ends and where the arc after
// starts. The builder measures the route's path instead where the segment
// before the junction is more than that arc: a short arc (about 6 m, under
// the 10 m a heading is measured over) joined to the segment before it,
// whose end heading then reaches back into the arc before; or an arc of
// one point, which adds nothing, so that the segment before is the one
// before that arc. Built with the arcs' headings given and without, each
// route's turns must be the same to the last bit.
TEST(RouteBuilderTest, ArcHeadingsOnlyWhereTheSegmentBeforeIsTheArcBefore) {
  const std::vector<Point> bent = {{30000, 40000}, {35000, 41000}};
  const std::vector<Point> shortArc = {{35000, 41000}, {35100, 41150}};
  const std::vector<Point> onePoint = {{35000, 41000}};
  const std::vector<Point> northFromShort = {{35100, 41150}, {35100, 46000}};
  const std::vector<Point> northFromBent = {{35000, 41000}, {35000, 46000}};
  struct Arc {
    const std::vector<Point>* points;
    const char* name;
  };
  struct Case {
    const char* name;
    std::vector<Arc> arcs;
    size_t segments;
  };
  const Case cases[] = {
      {"a short arc joined to the segment before it",
       {{&bent, "Main Street"}, {&shortArc, "Main Street"}, {&northFromShort, "Side Lane"}},
       2},
      {"a short arc as a segment of its own",
       {{&bent, "Low Street"}, {&shortArc, "Main Street"}, {&northFromShort, "Side Lane"}},
       3},
      {"an arc of one point between",
       {{&bent, "Main Street"}, {&onePoint, "Main Street"}, {&northFromBent, "Side Lane"}},
       2},
  };
  for (const Case& c : cases) {
    std::vector<Turn> turns[2];
    for (const bool given : {false, true}) {
      Route route(RouteProfile(RouteProfileType::Car), VeldspireTest::MercatorProjection());
      RouteBuilder builder(route);
      for (size_t i = 0; i < c.arcs.size(); i++) {
        const std::vector<Point>& arc = *c.arcs[i].points;
        TJunctionHeadings headings;
        if (i) {
          const std::vector<Point>& before = *c.arcs[i - 1].points;
          headings.ArcArriving =
              GetArcEndAngle(ContourView(before.data(), before.size(), false), true, KTurnHeadingDistanceSquared);
          headings.ArcLeaving =
              GetArcStartAngle(ContourView(arc.data(), arc.size(), false), true, KTurnHeadingDistanceSquared);
        }
        builder.AppendSegment(i ? Straight(KResidentialWord, KResidentialWord) : TJunctionInfo(), String(), String(),
                              Line(arc), String(c.arcs[i].name), String(), String(), Word(KResidentialWord), 100, 10, 0,
                              given ? &headings : nullptr);
      }
      ASSERT_EQ(route.Segments.size(), c.segments) << c.name;
      for (const std::shared_ptr<RouteSegment>& segment : route.Segments) turns[given].push_back(segment->Turn);
    }
    for (size_t i = 1; i < turns[0].size(); i++) {
      EXPECT_EQ(turns[1][i].Type, turns[0][i].Type) << c.name << ' ' << i;
      EXPECT_EQ(turns[1][i].TurnAngle, turns[0][i].TurnAngle) << c.name << ' ' << i;
      EXPECT_EQ(turns[1][i].InDirection, turns[0][i].InDirection) << c.name << ' ' << i;
      EXPECT_EQ(turns[1][i].OutDirection, turns[0][i].OutDirection) << c.name << ' ' << i;
    }
  }
}

}  // namespace
