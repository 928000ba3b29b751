// The empty navigator turn, and clearing a turn back to it.
#include "navigation/veldspire_navigator_turn.h"

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

void ExpectEmptyTurn(const NavigatorTurn& turn, const char* name) {
  EXPECT_EQ(turn.Turn.Type, TurnType::None) << name;
  EXPECT_TRUE(turn.Turn.Continue) << name;
  EXPECT_EQ(turn.Turn.Roundabout, RoundaboutState::None) << name;
  EXPECT_EQ(turn.Turn.TurnAngle, 0) << name;
  EXPECT_EQ(turn.Turn.ExitNumber, 0) << name;
  EXPECT_TRUE(turn.Turn.JunctionName.IsEmpty()) << name;
  EXPECT_TRUE(turn.Turn.JunctionRef.IsEmpty()) << name;
  EXPECT_EQ(turn.Distance, 0) << name;
  EXPECT_EQ(turn.Time, 0) << name;
  EXPECT_TRUE(turn.FromName.IsEmpty() && turn.FromRef.IsEmpty()) << name;
  EXPECT_TRUE(turn.ToName.IsEmpty() && turn.ToRef.IsEmpty() && turn.ToDestination.IsEmpty()) << name;
  // Both roads are of the unknown route type 31: a plain route word.
  EXPECT_EQ(turn.FromFeatureInfo.Type(), KUnknownRouteFeatureType) << name;
  EXPECT_TRUE(turn.FromFeatureInfo.IsRoute()) << name;
  EXPECT_EQ(turn.ToFeatureInfo, turn.FromFeatureInfo) << name;
  EXPECT_EQ(turn.Position, Point(0, 0)) << name;
  EXPECT_TRUE(turn.Instructions.IsEmpty()) << name;
  EXPECT_EQ(turn.Index, -1) << name;
}

}  // namespace

TEST(NavigatorTurnTest, DefaultIsTheEmptyTurnAndClearReturnsToIt) {
  ExpectEmptyTurn(NavigatorTurn(), "default");

  NavigatorTurn turn;
  turn.Turn.Type = TurnType::Left;
  turn.Turn.Continue = false;
  turn.Turn.Roundabout = RoundaboutState::Exit;
  turn.Turn.ExitNumber = 2;
  turn.Turn.JunctionName = String("Kruispunt");
  turn.Distance = 120;
  turn.Time = 14;
  turn.FromName = String("Dorpsstraat");
  turn.ToRef = String("N201");
  turn.ToDestination = String("Veldhaven");
  turn.ToFeatureInfo = FeatureInfo(FeatureType(4));
  turn.Position = Point(320, -64);
  turn.Instructions = String("Turn left");
  turn.Index = 3;
  const NavigatorTurn copy = turn;
  EXPECT_EQ(copy.ToDestination, String("Veldhaven")) << "a copy is a value";
  turn.Clear();
  ExpectEmptyTurn(turn, "cleared");
  EXPECT_EQ(copy.Index, 3);
}

TEST(NavigatorTurnTest, MadeFromTheSegmentsOnBothSidesOfTheJunction) {
  Turn turn;
  turn.Type = TurnType::Right;
  turn.Continue = false;
  turn.JunctionRef = String("12");
  const Point path[] = {Point(640, 320), Point(960, 320)};
  const RouteSegment before(FeatureInfo(FeatureType(0)), String("Northern Motorway"), String("M1"), String(), 5000, 200,
                            0, ContourView(path, 2, false), 0, Turn(), String());
  const RouteSegment after(FeatureInfo(FeatureType(1)), String("Link"), String("A61"), String("Bramley"), 300, 20, 0,
                           ContourView(path, 2, false), 0, turn, String());

  const NavigatorTurn made(4, &before, after, -1, -1);
  EXPECT_EQ(made.Turn.Type, TurnType::Right);
  EXPECT_FALSE(made.Turn.Continue);
  EXPECT_EQ(made.Turn.JunctionRef.CreateUtf8String(), "12");
  EXPECT_EQ(made.FromName.CreateUtf8String(), "Northern Motorway");
  EXPECT_EQ(made.FromRef.CreateUtf8String(), "M1");
  EXPECT_EQ(made.FromFeatureInfo, FeatureInfo(FeatureType(0)));
  EXPECT_EQ(made.ToName.CreateUtf8String(), "Link");
  EXPECT_EQ(made.ToRef.CreateUtf8String(), "A61");
  EXPECT_EQ(made.ToDestination.CreateUtf8String(), "Bramley");
  EXPECT_EQ(made.ToFeatureInfo, FeatureInfo(FeatureType(1)));
  // Negative figures keep the previous segment's distance and time.
  EXPECT_EQ(made.Distance, 5000);
  EXPECT_EQ(made.Time, 200);
  EXPECT_EQ(made.Position, Point(640, 320));
  EXPECT_EQ(made.Index, 4);

  // Without a previous segment the road before stays unknown; figures of 0
  // or more are taken.
  const NavigatorTurn first(-1, nullptr, after, 0, 12);
  EXPECT_TRUE(first.FromName.IsEmpty());
  EXPECT_EQ(first.FromFeatureInfo.Type(), KUnknownRouteFeatureType);
  EXPECT_EQ(first.Distance, 0);
  EXPECT_EQ(first.Time, 12);
}
