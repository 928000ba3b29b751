// The empty navigator turn, clearing a turn back to it, the turn made
// from two segments, its instruction text and its diagram.
#include "routing/veldspire_navigator_turn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "framework/veldspire_framework_engine.h"
#include "graphics/veldspire_bitmap_type.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using VeldspireTest::ErrorOf;

namespace {

// Shared by the checks on a new turn and on a cleared one, so both must meet the same definition
// of empty. The name is added to each failure to tell the two calls apart. Note that Continue is
// true in an empty turn although its type is None.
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
  // The empty index is -1, not 0, so code that tests for an unset index must not compare with 0.
  EXPECT_EQ(turn.Index, -1) << name;
}

}  // namespace

TEST(NavigatorTurnTest, DefaultIsTheEmptyTurnAndClearReturnsToIt) {
  ExpectEmptyTurn(NavigatorTurn(), "default");

  // These fields get values that differ from the empty ones, so the second check can pass for them
  // only if Clear resets them. A field added to the turn needs both a value here and a check in
  // ExpectEmptyTurn to be covered.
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
  // The copy must be taken before Clear. It is checked once before and once after, and the index
  // of 3 that survives shows that clearing the original does not reach into the copy.
  const NavigatorTurn copy = turn;
  EXPECT_EQ(copy.ToDestination, String("Veldhaven")) << "a copy is a value";
  turn.Clear();
  ExpectEmptyTurn(turn, "cleared");
  EXPECT_EQ(copy.Index, 3);
}

TEST(NavigatorTurnTest, MadeFromTheSegmentsOnBothSidesOfTheJunction) {
  // This turn is handed to the segment after the junction, while the one before gets an empty
  // Turn. The turn type Right and the junction reference 12 in the result can therefore come only
  // from the second segment.
  Turn turn;
  turn.Type = TurnType::Right;
  turn.Continue = false;
  turn.JunctionRef = String("12");
  // Both segments share this path, and the expected position is its first point, (640, 320), not
  // its end.
  const Point path[] = {Point(640, 320), Point(960, 320)};
  // The figures 5000 and 200 differ from the 300 and 20 of the following segment, so the distance
  // and time checks show which segment the fallback reads.
  const RouteSegment before(FeatureInfo(FeatureType(0)), String("Northern Motorway"), String("M1"), String(), 5000, 200,
                            0, ContourView(path, 2, false), 0, Turn(), String());
  const RouteSegment after(FeatureInfo(FeatureType(1)), String("Link"), String("A61"), String("Bramley"), 300, 20, 0,
                           ContourView(path, 2, false), 0, turn, String());

  // The segment before is passed by pointer because it may be absent, and the one after by
  // reference because it is required. The two trailing figures are the distance and the time, here
  // both negative to ask for the fallback.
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
  // Zero is a real figure here and not a request for the fallback. The time of 12 likewise differs
  // from the following segment's 20, so neither figure is taken from that segment.
  EXPECT_EQ(first.Distance, 0);
  EXPECT_EQ(first.Time, 12);
}

// ---------------------------------------------------------------------------
// Instructions and diagrams

namespace {

// A left turn from a road of the type onto Mill Lane, `metres` ahead.
NavigatorTurn LeftTurnAhead(double metres, FeatureType fromType) {
  // The distance and the type of the road before are parameters because the wording depends on
  // them. The road turned into has the fixed type 8.
  NavigatorTurn turn;
  turn.Turn.Type = TurnType::Left;
  turn.Turn.Continue = false;
  // Angles are negative to the left and positive to the right. Type and angle are separate fields
  // that nothing here derives from each other, so a test that changes one has to change the other
  // too.
  turn.Turn.TurnAngle = -90;
  turn.Distance = metres;
  turn.FromName = String("High Street");
  turn.FromFeatureInfo = FeatureInfo(fromType);
  turn.ToName = String("Mill Lane");
  turn.ToFeatureInfo = FeatureInfo(FeatureType(8));
  return turn;
}

// Fixes the arguments these tests do not vary, among them English as the language, and returns
// UTF-8 so that results compare with plain literals. With the default distance and time of 0 the
// text has no line of figures, and band may be left null when the caller does not need it.
std::string TurnText(const NavigatorTurn& turn, NavigationState state, int* band = nullptr,
                     RouteProfileType profile = RouteProfileType::Car, const NavigatorTurn* second = nullptr,
                     double distance = 0, double time = 0) {
  return turn.CreateInstructions(nullptr, RouteProfile(profile), "en", true, false, band, state, second, distance, time)
      .CreateUtf8String();
}

}  // namespace

TEST(NavigatorTurnTest, StatesWithoutATurnHaveTextsOfTheirOwn) {
  const NavigatorTurn turn = LeftTurnAhead(40, FeatureType(8));
  // The start value 7 is not a band that these tests expect, so finding 0 afterwards proves that
  // the call wrote it. It has to be set again before the next call, because the first one leaves 0
  // behind.
  int band = 7;
  EXPECT_EQ(TurnText(turn, NavigationState::None, &band), "");
  EXPECT_EQ(band, 0);
  band = 7;
  EXPECT_EQ(TurnText(turn, NavigationState::NoPosition, &band), "");
  EXPECT_EQ(band, 0);
  EXPECT_EQ(TurnText(turn, NavigationState::Routing), "Rerouting...");
  EXPECT_EQ(TurnText(turn, NavigationState::TurnRound), "Turn around where possible.");
  EXPECT_EQ(TurnText(turn, NavigationState::Arrival), "You have arrived.");
}

TEST(NavigatorTurnTest, StateSentencesInEnglishAndGerman) {
  struct Case {
    const char* locale;
    NavigationState state;
    const char* text;
  };
  // The last row asks for de_AT and expects the sentence of plain de, so a locale with a region
  // must find the texts of its language.
  const Case cases[] = {
      {"en", NavigationState::TurnRound, "Turn around where possible."},
      {"en", NavigationState::Arrival, "You have arrived."},
      {"en", NavigationState::Routing, "Rerouting..."},
      {"de", NavigationState::TurnRound, "Wenden Sie, wenn möglich."},
      {"de", NavigationState::Arrival, "Sie haben Ihr Ziel erreicht."},
      {"de", NavigationState::Routing, "Route wird neu berechnet..."},
      {"de_AT", NavigationState::Arrival, "Sie haben Ihr Ziel erreicht."},
  };
  const NavigatorTurn turn = LeftTurnAhead(40, FeatureType(8));
  for (const Case& c : cases) {
    int band = 7;
    // The distance of 1234 and time of 100 are passed on purpose: in the Turn state the same pair
    // adds a second line to the text. Comparing the whole string shows that these states leave it
    // out.
    EXPECT_EQ(turn.CreateInstructions(nullptr, RouteProfile(RouteProfileType::Car), c.locale, true, false, &band,
                                      c.state, nullptr, 1234, 100)
                  .CreateUtf8String(),
              c.text)
        << c.locale << " " << int(c.state) << ": no figures line for the states without a turn";
    EXPECT_EQ(band, 0);
  }
}

TEST(NavigatorTurnTest, TheDistanceToTheTurnChoosesTheWording) {
  struct Case {
    double metres;
    FeatureType from;
    RouteProfileType profile;
    // The band tells which wording was chosen: 0 while the turn is too far off to announce, 1 when
    // it is announced with its distance, and 2 when it is near and the distance is dropped.
    int band;
    const char* text;
  };
  // The band follows from the real distance, while the spoken figure is rounded. On the minor road
  // 120 m lies between 50 and 500, which gives band 1, and is worded as 100 metres. On foot 30 m
  // stays 30 because the steps are 5 m.
  const Case cases[] = {
      // A motorway announces from 3 km and words the distance before 300 m.
      {3500, FeatureType(0), RouteProfileType::Car, 0, "Stay on High Street for 3.5 kilometres."},
      {2000, FeatureType(0), RouteProfileType::Car, 1, "After 2 kilometres turn left on to Mill Lane."},
      {250, FeatureType(0), RouteProfileType::Car, 2, "Turn left on to Mill Lane."},
      // A minor road from 500 m, near within 50 m.
      {600, FeatureType(8), RouteProfileType::Car, 0, "Stay on High Street for 600 metres."},
      {120, FeatureType(8), RouteProfileType::Car, 1, "After 100 metres turn left on to Mill Lane."},
      // On foot from 50 m, near within 8 m, distances by 5 m.
      {30, FeatureType(8), RouteProfileType::Walk, 1, "After 30 metres turn left on to Mill Lane."},
      {6, FeatureType(8), RouteProfileType::Walk, 2, "Turn left on to Mill Lane."},
  };
  for (const Case& c : cases) {
    // Starts at -1 because 0 is an expected result in this table, and a band that was never
    // written must not pass for it.
    int band = -1;
    EXPECT_EQ(TurnText(LeftTurnAhead(c.metres, c.from), NavigationState::Turn, &band, c.profile), c.text) << c.metres;
    EXPECT_EQ(band, c.band) << c.metres;
  }
}

TEST(NavigatorTurnTest, AClosePairOfTurnsAndTheDestinationFigures) {
  // At 40 m on a minor road this turn is within the 50 m that count as near, so its sentence
  // begins with the turn itself and has no distance in front.
  const NavigatorTurn first = LeftTurnAhead(40, FeatureType(8));
  // The second turn's distance is the gap between the two junctions, not the way from the vehicle.
  // At 20 m it is inside the 25 m limit and the two are joined with "then".
  NavigatorTurn second = LeftTurnAhead(20, FeatureType(8));
  second.Turn.Type = TurnType::Right;
  second.Turn.TurnAngle = 90;
  // The names are chained: the first turn leads on to Mill Lane, and the second leaves from it.
  second.FromName = String("Mill Lane");
  second.ToName = String("Church Road");
  EXPECT_EQ(TurnText(first, NavigationState::Turn, nullptr, RouteProfileType::Car, &second),
            "Turn left on to Mill Lane then turn right on to Church Road.");
  second.Distance = 30;
  EXPECT_EQ(TurnText(first, NavigationState::Turn, nullptr, RouteProfileType::Car, &second),
            "Turn left on to Mill Lane.")
      << "more than 25 m apart";
  // The figures are worded and shortened: 1234 m becomes 1.2 kilometres, and 100 s becomes 1
  // minute 40 seconds.
  const std::string figures =
      TurnText(first, NavigationState::Turn, nullptr, RouteProfileType::Car, nullptr, 1234, 100);
  // If there were no line break, find would give npos and substr the whole text, so this check
  // alone does not prove a second line. The next one does.
  EXPECT_EQ(figures.substr(0, figures.find('\n')), "Turn left on to Mill Lane.");
  EXPECT_NE(figures.find("\n[1.2 kilometres; 1 minute 40 seconds]"), std::string::npos) << figures;
  // The line of figures needs both values. A time of 0 drops it here, and a distance of 0 drops it
  // in the check below.
  EXPECT_EQ(TurnText(first, NavigationState::Turn, nullptr, RouteProfileType::Car, nullptr, 1234, 0).find('\n'),
            std::string::npos);
  EXPECT_EQ(TurnText(first, NavigationState::Turn, nullptr, RouteProfileType::Car, nullptr, 0, 100).find('\n'),
            std::string::npos);

  // A copy is needed because first is const and SetInstructions writes its text into the turn's
  // own Instructions field.
  NavigatorTurn turn = first;
  turn.SetInstructions(nullptr, RouteProfile(RouteProfileType::Car), "de", true, false, nullptr,
                       NavigationState::Arrival);
  EXPECT_FALSE(turn.Instructions.IsEmpty());
  EXPECT_NE(turn.Instructions.CreateUtf8String(), "You have arrived.") << "in the locale's language";
}

// ---------------------------------------------------------------------------
// Merging junctions announced as one

namespace {

// A compact description of one junction for the merge table. The in and out directions are
// compass-like degrees from 0 up to 360, from which MergeTurn works out the turn angle. The counts
// of roads default to 0 so that most rows can leave them out.
struct MergeTurnSpec {
  TurnType type;
  bool continues;
  RoundaboutState roundabout;
  double in;
  double out;
  double distance;
  int32_t choices = 0;
  int32_t left = 0;
  int32_t right = 0;
};

// Builds a full turn from a row. Values that the merge test must tell apart, such as position,
// time and exit number, are derived from the row and the index, so they need no columns of their
// own.
NavigatorTurn MergeTurn(const MergeTurnSpec& spec, const char* toName, int32_t index) {
  NavigatorTurn turn;
  turn.Turn.Type = spec.type;
  turn.Turn.Continue = spec.continues;
  turn.Turn.Roundabout = spec.roundabout;
  turn.Turn.InDirection = spec.in;
  turn.Turn.OutDirection = spec.out;
  // Two directions below 360 differ by less than a full circle, so one correction is enough to
  // bring the angle into -180 to 180. From 0 to 270 gives 270, which becomes -90, a left turn;
  // from 0 to 325 gives -35.
  double angle = spec.out - spec.in;
  if (angle > 180) angle -= 360;
  if (angle < -180) angle += 360;
  turn.Turn.TurnAngle = angle;
  turn.Turn.Choices = spec.choices;
  turn.Turn.LeftAlternatives = spec.left;
  turn.Turn.RightAlternatives = spec.right;
  turn.Turn.ExitNumber = spec.roundabout == RoundaboutState::Exit ? 2 : 0;
  turn.Distance = spec.distance;
  // Time is always a tenth of the distance, so the sum of two times can be checked from the two
  // distances alone.
  turn.Time = spec.distance / 10;
  turn.FromName = String("Station Road");
  turn.ToName = String(toName);
  // Each index gives a different position, 3 being (960, 1920) and 4 being (1280, 2560), so the
  // test can see which junction a merged turn was placed at.
  turn.Position = Point(index * 320, index * 640);
  turn.Index = index;
  return turn;
}

}  // namespace

TEST(NavigatorTurnTest, JunctionsAnnouncedAsOneAreMerged) {
  using T = TurnType;
  using R = RoundaboutState;
  struct Case {
    const char* name;
    MergeTurnSpec a;
    MergeTurnSpec b;
    RouteProfileType profile;
    bool merges;
    TurnType type;  // of the merged turn
  };
  // The continue flag is what lets this turn merge with one 300 m further on, far beyond the gap
  // at which two real turns are joined.
  const MergeTurnSpec continueAhead{T::Ahead, true, R::None, 0, 0, 120};
  const MergeTurnSpec leftAfter300{T::Left, false, R::None, 0, 270, 300};
  const MergeTurnSpec right{T::Right, false, R::None, 0, 90, 200};
  // Comes in at 90, the direction in which the right turn goes out, and leaves at 0. Taken
  // together the pair runs from 0 to 0, which is why the merged turn is expected to be Ahead.
  const MergeTurnSpec leftAfter5{T::Left, false, R::None, 90, 0, 5};
  // Ahead at a junction with one road, on the right; a turn 40 m on whose
  // directions make it a bear left.
  const MergeTurnSpec aheadRoadOnRight{T::Ahead, false, R::None, 0, 0, 200, 1, 0, 1};
  // Its own type is Left, but the merged type is expected to follow the directions: from 0 to 325
  // is -35 degrees, a bear left.
  const MergeTurnSpec leftAfter40{T::Left, false, R::None, 0, 325, 40};
  const MergeTurnSpec enter{T::Right, false, R::Enter, 0, 60, 150};
  // With the entry coming in at 0 and this exit going out at 270, the whole roundabout is a turn
  // of -90, so two junctions of type Right merge into a Left.
  const MergeTurnSpec leave{T::Right, false, R::Exit, 200, 270, 60};
  // The same pairs are repeated with different profiles because the profile decides some merges:
  // the 40 m gap joins for a car but not for a bicycle, and a roundabout joins for a car but not
  // on foot. In rows that do not merge, the last column is the first turn's own type.
  const Case cases[] = {
      {"continue then left", continueAhead, leftAfter300, RouteProfileType::Car, true, T::Left},
      {"continue then left, walking", continueAhead, leftAfter300, RouteProfileType::Walk, true, T::Left},
      {"right then left 5 m on", right, leftAfter5, RouteProfileType::Car, true, T::Ahead},
      {"right then left 5 m on, bicycle", right, leftAfter5, RouteProfileType::Cycle, true, T::Ahead},
      {"right then left 5 m on, walking", right, leftAfter5, RouteProfileType::Walk, true, T::Ahead},
      {"ahead then left 40 m on, car", aheadRoadOnRight, leftAfter40, RouteProfileType::Car, true, T::BearLeft},
      {"ahead then left 40 m on, bicycle", aheadRoadOnRight, leftAfter40, RouteProfileType::Cycle, false, T::Ahead},
      {"roundabout in and out, car", enter, leave, RouteProfileType::Car, true, T::Left},
      {"roundabout in and out, walking", enter, leave, RouteProfileType::Walk, false, T::Right},
      {"into a roundabout after a turn, car", right, enter, RouteProfileType::Car, false, T::Right},
  };
  for (const Case& c : cases) {
    const RouteProfile profile(c.profile);
    // Built anew for each row because merging changes it. The second turn stays const, since it is
    // only read.
    NavigatorTurn a = MergeTurn(c.a, "First Street", 3);
    const NavigatorTurn b = MergeTurn(c.b, "Second Street", 4);
    // CanMerge has to be asked first, as a successful merge alters the turn it would judge. Both
    // calls must give the same answer.
    EXPECT_EQ(a.CanMerge(b, profile), c.merges) << c.name;
    EXPECT_EQ(a.MergeIfPossible(b, profile), c.merges) << c.name;
    EXPECT_EQ(a.Turn.Type, c.type) << c.name;
    // A refused merge must leave the turn as it was, which is checked by its type above and its
    // distance here.
    if (!c.merges) {
      EXPECT_EQ(a.Distance, c.a.distance) << c.name;
      continue;
    }
    // The merged turn is announced at the second junction, with the
    // distance and time of both.
    EXPECT_DOUBLE_EQ(a.Distance, c.a.distance + c.b.distance) << c.name;
    // For the continue and the left turn this is (120 + 300) / 10, or 42.
    EXPECT_DOUBLE_EQ(a.Time, (c.a.distance + c.b.distance) / 10) << c.name;
    EXPECT_EQ(a.ToName.CreateUtf8String(), "Second Street") << c.name;
    EXPECT_EQ(a.Index, 4) << c.name;
    EXPECT_EQ(a.Position, b.Position) << c.name;
    // Merged directions have to stay in the range from 0 up to 360, the same one the rows use.
    EXPECT_GE(a.Turn.InDirection, 0) << c.name;
    EXPECT_LT(a.Turn.OutDirection, 360) << c.name;
  }

  // Entering a roundabout keeps its own state; a plain turn takes the
  // roundabout's state and exit number.
  NavigatorTurn roundabout = MergeTurn(enter, "Ring", 1);
  // Merge is called directly here and in the cases below, without asking CanMerge, so these checks
  // concern just the result of combining two turns.
  roundabout.Merge(MergeTurn(leave, "Ring Road", 2), RouteProfile(RouteProfileType::Car));
  EXPECT_EQ(roundabout.Turn.Roundabout, R::Enter);
  EXPECT_EQ(roundabout.Turn.Choices, 0);
  NavigatorTurn plain = MergeTurn(continueAhead, "Ring", 1);
  plain.Merge(MergeTurn(leave, "Ring Road", 2), RouteProfile(RouteProfileType::Car));
  EXPECT_EQ(plain.Turn.Roundabout, R::Exit);
  // The exit number 2 is what MergeTurn gives to a turn leaving a roundabout; the plain turn had 0
  // before.
  EXPECT_EQ(plain.Turn.ExitNumber, 2);
  EXPECT_FALSE(plain.Turn.Continue) << "a continue takes the next turn's flag";
  // The road before keeps its name only where both junctions agree.
  NavigatorTurn named = MergeTurn(continueAhead, "Ring", 1);
  NavigatorTurn next = MergeTurn(leftAfter300, "Ring Road", 2);
  // MergeTurn names the road before Station Road for every turn, so one of the two has to be
  // renamed to make them disagree.
  next.FromName = String("Mill Lane");
  named.Merge(next, RouteProfile(RouteProfileType::Car));
  EXPECT_TRUE(named.FromName.IsEmpty());
}

namespace {

// The diagram of a turn of the angle for the profile.
Bitmap TurnDiagram(double angle, int size, RoundaboutState roundabout = RoundaboutState::None,
                   RouteProfileType profile = RouteProfileType::Car) {
  NavigatorTurn turn;
  // The turn type stays None: the shape is drawn from the angle, the roundabout state and the
  // profile.
  turn.Turn.TurnAngle = angle;
  turn.Turn.Roundabout = roundabout;
  // Made on the first call and kept for the rest of the run, so all diagrams share one engine
  // instead of starting one each.
  static const std::shared_ptr<FrameworkEngine> engine = MakeFrameworkEngine();
  // Every diagram has the same colour, so two of them can differ only by size or shape.
  return turn.Diagram(engine->Engine(), RouteProfile(profile), size, Color(0xFF203040));
}

// Rows are compared one at a time, four bytes to a pixel, because a row may take more bytes than
// its pixels and the two bitmaps may differ in that. The sizes must be compared first, or the loop
// could read beyond the smaller bitmap.
bool SameDiagram(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (uint32_t y = 0; y < a.Height(); y++)
    if (std::memcmp(a.Data() + y * uint32_t(a.RowBytes()), b.Data() + y * uint32_t(b.RowBytes()), 4 * a.Width()))
      return false;
  return true;
}

}  // namespace

TEST(NavigatorTurnTest, TurnDiagramsAreClampedAndCropped) {
  const Bitmap ahead = TurnDiagram(0, 64);
  EXPECT_LT(ahead.Width(), ahead.Height()) << "the transparent sides are cropped";
  EXPECT_EQ(ahead.Height(), 64u) << "from the bottom edge to the tip on the top edge";
  EXPECT_LE(TurnDiagram(0, 5).Height(), 12u);
  EXPECT_GT(TurnDiagram(0, 5).Height(), 8u) << "drawn at 12 pixels";

  // Angles are clamped to 135 degrees on either side, so 170 and 135 give the same pixels, as do
  // their negatives.
  EXPECT_TRUE(SameDiagram(TurnDiagram(170, 48), TurnDiagram(135, 48)));
  EXPECT_TRUE(SameDiagram(TurnDiagram(-170, 48), TurnDiagram(-135, 48)));
  EXPECT_FALSE(SameDiagram(TurnDiagram(90, 48), TurnDiagram(-90, 48)));

  // A right turn: the stem's left side at 28 pixels, the tip on the right
  // edge; the arm reaches 21 pixels right of the centre.
  const Bitmap right = TurnDiagram(90, 64);
  // The cropped width is what lies between the stem's left side at 28 and the right edge at 64: 36
  // pixels, give or take one.
  EXPECT_NEAR(int(right.Width()), 64 - 28, 1);

  // An angle that is not a number is drawn straight ahead; a size whose
  // 64ths leave 32 bits, or that no bitmap can hold, is refused.
  EXPECT_TRUE(SameDiagram(TurnDiagram(std::numeric_limits<double>::quiet_NaN(), 48), TurnDiagram(0, 48)));
  EXPECT_TRUE(SameDiagram(TurnDiagram(std::numeric_limits<double>::infinity(), 48), TurnDiagram(135, 48)))
      << "an infinite angle is beyond 135";
  EXPECT_EQ(ErrorOf([] { TurnDiagram(90, std::numeric_limits<int>::max()); }), KErrorInvalidArgument);
  // The smallest refused size for this reason: 2147483647 / 64 + 1 is 33554432, and 64 times that
  // is 2^31, one more than a 32-bit int holds.
  EXPECT_EQ(ErrorOf([] { TurnDiagram(90, std::numeric_limits<int>::max() / 64 + 1); }), KErrorInvalidArgument);
  // Here 64 times the size is 2^30, which still fits, so the refusal has to come from the size of
  // the bitmap.
  EXPECT_EQ(ErrorOf([] { TurnDiagram(90, 1 << 24); }), KErrorInvalidArgument) << "a bitmap of 2^50 bytes";
  // 16384 squared at 4 bytes a pixel is exactly 1 GiB, so 16385 is the first size above it.
  EXPECT_EQ(ErrorOf([] { TurnDiagram(90, 16385); }), KErrorInvalidArgument) << "over 1 GiB";

  // A roundabout's circle only for a vehicle that keeps to one-way rules.
  EXPECT_FALSE(SameDiagram(TurnDiagram(90, 48, RoundaboutState::Enter), TurnDiagram(90, 48)));
  // On foot no circle is drawn, so entering a roundabout must look the same as an ordinary turn of
  // the same angle.
  EXPECT_TRUE(SameDiagram(TurnDiagram(90, 48, RoundaboutState::Enter, RouteProfileType::Walk),
                          TurnDiagram(90, 48, RoundaboutState::None, RouteProfileType::Walk)));
}

TEST(NavigatorTurnTest, TurnDiagramsRenderAsReviewed) {
  // Ahead, bear right, left, sharp right clamped, and entering a
  // roundabout, side by side.
  const Bitmap diagrams[] = {TurnDiagram(0, 96), TurnDiagram(30, 96), TurnDiagram(-90, 96), TurnDiagram(170, 96),
                             TurnDiagram(60, 96, RoundaboutState::Enter)};
  // Each diagram gets a cell of 100 by 100 pixels. At 96 pixels plus a margin of 2 it ends at 98
  // and cannot run into the next cell. The factor 5 must match the number of diagrams.
  Bitmap sheet(BitmapType::KColor32Bit, 5 * 100, 100);
  for (size_t i = 0; i < std::size(diagrams); i++) {
    const Bitmap& d = diagrams[i];
    // Copied row by row because sheet and diagram have different row lengths in bytes. For the
    // second diagram, row 0 lands in row 2 of the sheet, 4 * (100 + 2) = 408 bytes from the left.
    for (uint32_t y = 0; y < d.Height(); y++)
      std::memcpy(sheet.Data() + (y + 2) * uint32_t(sheet.RowBytes()) + 4 * (i * 100 + 2),
                  d.Data() + y * uint32_t(d.RowBytes()), 4 * d.Width());
  }
  // Compares with a stored picture, so an intended change to how turns are drawn needs a new
  // picture as well.
  EXPECT_TRUE(MatchesReviewedImage(sheet, "tests/navigation/render/turn_diagrams"));
}
