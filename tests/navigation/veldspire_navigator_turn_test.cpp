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
