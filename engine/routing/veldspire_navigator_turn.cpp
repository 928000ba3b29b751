// NavigatorTurn: the turn at a junction made from the route segments on
// both sides of it, its instruction text and its diagram.
#include "routing/veldspire_navigator_turn.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_pen.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "routing/veldspire_routing_io.h"
#include "routing/veldspire_turn_instructions.h"

namespace VeldspireCore {

namespace {

// The announcement distances of one kind of vehicle and road, in metres,
// metric and imperial, and the granularity of the distances said.
struct TAnnouncement {
  double far;
  double nearBy;
  double farImperial;
  double nearImperial;
  int32_t granularity;
};

// The imperial distances are round values converted to metres: 3218.688 is 2 miles and 274.32 is
// 300 yards.
constexpr TAnnouncement KFastRoadAnnouncement{3000, 300, 3218.688, 274.32, 100};
constexpr TAnnouncement KMainRoadAnnouncement{1000, 100, 804.672, 91.44, 100};
constexpr TAnnouncement KOtherRoadAnnouncement{500, 50, 457.2, 45.72, 100};
constexpr TAnnouncement KBicycleAnnouncement{200, 50, 182.88, 45.72, 25};
constexpr TAnnouncement KWalkingAnnouncement{50, 8, 45.72, 8, 5};

// A second turn this close after the first is announced with it.
constexpr double KThenDistance = 25;

// The announcement distances for the vehicle and the road travelled; the
// vehicles are tested motor vehicle first.
const TAnnouncement& Announcement(uint32_t access, FeatureInfo fromRoad) noexcept {
  if (access & Router::KMotorVehicle) {
    switch (static_cast<uint32_t>(fromRoad.Type())) {
      case 0:  // motorway
      case 2:  // trunk road
        return KFastRoadAnnouncement;
      case 1:  // motorway link
      case 3:  // trunk road link
      case 4:  // primary road
        return KMainRoadAnnouncement;
      default:
        return KOtherRoadAnnouncement;
    }
  }
  if (access & Router::KBicycle) return KBicycleAnnouncement;
  if (access & Router::KPedestrian) return KWalkingAnnouncement;
  return KOtherRoadAnnouncement;
}

// The phrase, with a full stop when asked, in sentence case.
String StatePhrase(const Router::CTurnInstructionBuilder& builder, size_t phrase, bool fullStop) {
  String text(builder.Phrase(phrase));
  if (fullStop) text.Append(Text(u"."));
  text.SetSentenceCase();
  return text;
}

// A direction brought into 0..360 degrees.
double TurnDirection360(double degrees) noexcept {
  // fmod keeps the sign of its argument, so −90 stays −90 and needs the added turn to become 270.
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360;
  return d;
}

// The turn type of an angle (degrees, positive to the right).
TurnType TurnTypeOfAngle(double angle) noexcept {
  // The comparisons are strict, so a bound falls into the band to its left: 45 is BearRight, but
  // −45 is Left.
  if (angle > 120) return TurnType::SharpRight;
  if (angle > 45) return TurnType::Right;
  if (angle > 15) return TurnType::BearRight;
  if (angle > -15) return TurnType::Ahead;
  if (angle > -45) return TurnType::BearLeft;
  if (angle > -120) return TurnType::Left;
  return TurnType::SharpLeft;
}

// A real turn this close after the previous junction is always announced
// with it; a turn this far on or farther keeps its own road names.
constexpr double KCloseTurnDistance = 10;
constexpr double KSeparateRoadDistance = 16;

// The largest turn diagram bitmap: 16384 pixels a side.
constexpr int64_t KMaxDiagramBytes = int64_t(1) << 30;

// A coordinate in 64ths of a pixel, rounded half away from zero.
int32_t DiagramUnits(double value) noexcept { return static_cast<int32_t>(std::round(value)); }

}  // namespace

NavigatorTurn::NavigatorTurn(int32_t index, const RouteSegment* previous, const RouteSegment& segment, double distance,
                             double time)
    : Turn(segment.Turn),
      ToName(segment.Name),
      ToRef(segment.Ref),
      ToDestination(segment.Destination),
      ToFeatureInfo(segment.FeatureInfo),
      Index(index) {
  // The first turn of a route has no previous segment; its From fields, distance and time then
  // keep their defaults unless the arguments give a distance or time.
  if (previous) {
    FromName = previous->Name;
    FromRef = previous->Ref;
    FromFeatureInfo = previous->FeatureInfo;
    Distance = previous->Distance;
    Time = previous->Time;
  }
  // A negative argument means not given and leaves the previous segment's value in place.
  if (distance >= 0) Distance = distance;
  if (time >= 0) Time = time;
  if (segment.Path.Points() > 0) {
    const OutlinePoint first = segment.Path.Point(0);
    Position = Point(first.x, first.y);
  }
}

// Tests in a fixed order: the roundabout states first, which can settle the matter alone, then a
// turn marked Continue, then two real turns close together, and last a straight-on junction just
// before a turn.
bool NavigatorTurn::CanMerge(const NavigatorTurn& next, const RouteProfile& profile) const {
  const uint32_t access = profile.VehicleType.AccessFlags;
  if (access & Router::KObeyOneWay) {
    switch (Turn.Roundabout) {
      case RoundaboutState::Enter:
      // Relies on the order of RoundaboutState, in which the states from Continue upward follow
      // the entry.
      case RoundaboutState::Continue:
        // Still in the roundabout, or leaving it.
        return next.Turn.Roundabout >= RoundaboutState::Continue;
      // Outside a roundabout or on leaving one, a next turn that belongs to a roundabout stays
      // separate.
      case RoundaboutState::None:
      case RoundaboutState::Exit:
        if (next.Turn.Roundabout != RoundaboutState::None) return false;
        break;
      default:
        break;
    }
  }
  if (Turn.Continue) return true;
  if (!next.Turn.Continue && next.Turn.Type != TurnType::Ahead && next.Distance < KCloseTurnDistance) return true;

  // Metres within which going straight on and the turn after it may be told as one.
  const double limit = (access & Router::KPedestrian) ? 5 : (access & Router::KBicycle) ? 15 : 50;
  if (Turn.Type != TurnType::Ahead || next.Turn.Type == TurnType::Ahead || !(next.Distance < limit) ||
      Turn.Choices <= 0)
    return false;
  // Going straight on may be left unsaid if this junction has no arm on the side of the coming
  // turn, where one could turn too early. In a car, with a left turn 30 m on, a junction with a
  // right-hand arm alone merges; one with a left-hand arm does not.
  return (next.Turn.TurnAngle < 0 && Turn.LeftAlternatives == 0) ||
         (next.Turn.TurnAngle > 0 && Turn.RightAlternatives == 0);
}

// Folds the next turn into this one, which then stands at the next junction. It does not test
// whether that is allowed, so MergeIfPossible calls CanMerge first.
void NavigatorTurn::Merge(const NavigatorTurn& next, const RouteProfile& /*profile*/) {
  const VeldspireCore::Turn& b = next.Turn;
  VeldspireCore::Turn& a = Turn;
  double in = 0;
  double out = 0;
  if (next.Distance < KCloseTurnDistance || a.Roundabout == RoundaboutState::Enter ||
      b.Roundabout == RoundaboutState::Enter) {
    // One junction: the roads of both count.
    a.Choices += b.Choices;
    a.LeftAlternatives += b.LeftAlternatives;
    a.RightAlternatives += b.RightAlternatives;
    a.IsFork = a.IsFork || b.IsFork;
    a.TurnOff = a.TurnOff || b.TurnOff;
    in = a.InDirection;
    out = b.OutDirection;
  } else {
    // Farther apart, the later junction alone describes the manoeuvre, with its own arms and both
    // of its directions.
    a.Choices = b.Choices;
    a.LeftAlternatives = b.LeftAlternatives;
    a.RightAlternatives = b.RightAlternatives;
    a.IsFork = b.IsFork;
    a.TurnOff = b.TurnOff;
    in = b.InDirection;
    out = b.OutDirection;
  }
  in = TurnDirection360(in);
  out = TurnDirection360(out);
  double angle = out - in;
  // Takes the shorter way round: in 350 and out 20 give −330, which becomes 30, a bear right.
  if (angle > 180) angle -= 360;
  if (angle < -180) angle += 360;
  TurnType type = TurnTypeOfAngle(angle);
  if (type == TurnType::Ahead) {
    // Straight on still needs a side when it leaves for a lesser road or is one of two choices at
    // a fork. With no arm to its left the chosen road is the left-hand one. The counts used here
    // are the merged ones, so they must be updated before this step.
    if (a.TurnOff || (a.Choices == 2 && a.IsFork))
      type = a.LeftAlternatives == 0 ? TurnType::BearLeft : TurnType::BearRight;
    else if (a.Type == TurnType::None)
      type = TurnType::None;
  }
  // Not stored earlier because the test for TurnType::None above needs the old type.
  a.Type = type;
  a.TurnAngle = angle;
  a.InDirection = in;
  a.OutDirection = out;

  // The result stays a Continue turn only while both are; once it is a real turn, it takes the
  // name and reference of the junction where that turn happens.
  if (a.Continue) a.Continue = b.Continue;
  if (!a.Continue) {
    a.JunctionName = b.JunctionName;
    a.JunctionRef = b.JunctionRef;
  }
  // The next turn's distance runs from this junction to its own, so the sum reaches from the start
  // of this turn's approach to the later junction.
  Distance += next.Distance;
  Time += next.Time;
  // The approach now spans two roads, so a name or reference that differs between them is cleared.
  // Below 16 m the short link is ignored and this turn's names stay.
  if (next.Distance >= KSeparateRoadDistance) {
    if (FromRef != next.FromRef) FromRef = String();
    if (FromName != next.FromName) FromName = String();
  }
  ToName = next.ToName;
  ToRef = next.ToRef;
  ToFeatureInfo = next.ToFeatureInfo;
  // A roundabout state already present is kept with its exit number, so an entry remains an entry
  // through later merges.
  if (a.Roundabout == RoundaboutState::None) {
    a.Roundabout = b.Roundabout;
    a.ExitNumber = b.ExitNumber;
  }
  Position = next.Position;
  Index = next.Index;
}

// On false this turn is unchanged, and the caller can go on with the next one as a separate turn.
bool NavigatorTurn::MergeIfPossible(const NavigatorTurn& next, const RouteProfile& profile) {
  if (!CanMerge(next, profile)) return false;
  Merge(next, profile);
  return true;
}

// The navigation state is decided first, and several states give a fixed phrase or no text.
// Otherwise the distance band chooses between staying on the road, announcing the turn with its
// distance and announcing it at once.
String NavigatorTurn::CreateInstructions(std::shared_ptr<CEngine> engine, const RouteProfile& profile,
                                         const char* locale, bool metric, bool abbreviate, int* band,
                                         NavigationState state, const NavigatorTurn* secondTurn, double distance,
                                         double time) const {
  // Set before the early returns, so that the caller reads a defined band in those states too.
  if (band) *band = 0;
  Router::CTurnInstructionBuilder builder(std::move(engine), locale, metric, abbreviate, profile.VehicleType);
  switch (state) {
    case NavigationState::None:
    case NavigationState::NoPosition:
      return String();
    case NavigationState::Routing:
      return StatePhrase(builder, Router::KPhraseRerouting, false);
    case NavigationState::TurnRound:
      return StatePhrase(builder, Router::KPhraseTurnAround, true);
    case NavigationState::Arrival:
      return StatePhrase(builder, Router::KPhraseArrived, true);
    default:
      break;
  }

  const TAnnouncement& announcement = Announcement(profile.VehicleType.AccessFlags, FromFeatureInfo);
  const double farDistance = metric ? announcement.far : announcement.farImperial;
  const double nearDistance = metric ? announcement.nearBy : announcement.nearImperial;
  const double d = Distance;
  // On a motorway in metric units, 3500 m gives band 0, 3000 m band 1 and 300 m band 2: a distance
  // equal to a limit belongs to the nearer band.
  const int turnBand = d > farDistance ? 0 : (d > nearDistance ? 1 : 2);
  if (band) *band = turnBand;
  builder.SetDistanceGranularity(announcement.granularity);

  if (state == NavigationState::Departure) {
    builder.AppendDepartInstruction(*this, true);
  } else if (turnBand == 0 || Turn.Type == TurnType::None) {
    builder.AppendRoadInstruction(FromFeatureInfo, FromName, FromRef, d, -1);
  } else {
    // A distance of no more than half the granularity is left out: with a granularity of 100, a
    // turn 48 m ahead is told without it.
    if (turnBand == 1 && d > builder.DistanceGranularity() / 2.0) {
      builder.AppendAfterDistanceAndTime(d, -1);
      builder.AppendUtf8(" ");
    }
    builder.AppendTurnInstruction(*this);
    // The second turn's distance counts from the first one, so this tests the gap between them,
    // not how far the vehicle is from the second.
    if (Turn.Roundabout == RoundaboutState::None && secondTurn && secondTurn->Turn.Type != TurnType::None &&
        secondTurn->Distance <= KThenDistance) {
      builder.AppendUtf8(" ");
      builder.AppendPhrase(Router::KPhraseThen);
      builder.AppendUtf8(" ");
      builder.AppendTurnInstruction(*secondTurn);
    }
  }

  String& text = builder.Text();
  // The text may already end in a full stop, so one is added only where it is missing.
  if (!text.IsEmpty() && text[text.Length() - 1] != u'.') text.Append(Text(u"."));
  text.SetSentenceCase();

  // Follows the full stop and sentence case so that neither touches the bracketed destination
  // part; a zero distance or time leaves the part out.
  if (distance > 0 && time > 0) {
    // Near the destination the usual step would be too coarse: 40 m cannot be told in steps of
    // 100.
    if (distance < builder.DistanceGranularity()) builder.SetDistanceGranularity(1);
    builder.AppendUtf8("\n[");
    builder.AppendDistance(distance);
    builder.AppendUtf8("; ");
    builder.AppendTime(time);
    builder.AppendUtf8("]");
  }
  return std::move(builder.Text());
}

void NavigatorTurn::SetInstructions(std::shared_ptr<CEngine> engine, const RouteProfile& profile, const char* locale,
                                    bool metric, bool abbreviate, int* band, NavigationState state) {
  // The null second turn and the two zeros leave out the following turn and the destination part.
  Instructions = CreateInstructions(std::move(engine), profile, locale, metric, abbreviate, band, state, nullptr, 0, 0);
}

Bitmap NavigatorTurn::Diagram(std::shared_ptr<CEngine> engine, const RouteProfile& profile, int size,
                              Color color) const {
  size = std::max(size, 12);
  // Coordinates are kept in 64ths of a pixel as 32-bit integers, and the
  // picture's bitmap is held to 1 GiB.
  if (size > std::numeric_limits<int32_t>::max() / 64 || int64_t(size) * size * 4 > KMaxDiagramBytes)
    throw Result(KErrorInvalidArgument);
  std::unique_ptr<C32BitColorBitmapGraphicsContext> context;
  // Any failure to allocate or create the drawing context reaches the caller as
  // KErrorInvalidArgument, like a size that is too large.
  try {
    context = std::make_unique<C32BitColorBitmapGraphicsContext>(std::move(engine), size, size);
  } catch (const std::bad_alloc&) {
    throw Result(KErrorInvalidArgument);
  } catch (const Result&) {
    throw Result(KErrorInvalidArgument);
  }
  C32BitColorBitmapGraphicsContext& gc = *context;

  // Everything in 64ths of a pixel, y down; the angle is clockwise from up.
  const int32_t S = 64 * size;
  // For size 48, S is 3072, the centre m 1536, the arrowhead's half width a 512 and the arm's
  // length L 1024.
  const int32_t m = S / 2;
  const int32_t a = S / 6;
  const int32_t L = m - a;
  double s = 0;
  double c = 1;
  constexpr double KHalfRoot2 = 0.7071067811865476;
  const double angle = Turn.TurnAngle;
  // Sharper turns are drawn at 135 degrees, which keeps the arm clear of the approach line below
  // the centre. A NaN angle takes none of the branches and is drawn straight up.
  if (angle > 135) {
    s = KHalfRoot2;
    c = -KHalfRoot2;
  } else if (angle < -135) {
    s = -KHalfRoot2;
    c = -KHalfRoot2;
  } else if (std::isfinite(angle)) {
    constexpr double KRadiansPerDegree = 0.017453292519943295;
    s = std::sin(angle * KRadiansPerDegree);
    c = std::cos(angle * KRadiansPerDegree);
  }

  CircularPen pen;
  // An eighth of the picture's width, in pixels: size 48 gives 384 units, or 6 pixels.
  pen.width = S / 8 / 64.0;
  pen.cap = LineCap::Butt;
  pen.join = LineJoin::Round;
  pen.miterLimit = 2;
  gc.SetPen(pen);
  gc.SetColor(color);

  const OutlinePoint end(DiagramUnits(m + s * L), DiagramUnits(m - c * L));
  auto stroke = [&gc](std::initializer_list<OutlinePoint> points) {
    OnCurveContour line;
    for (const OutlinePoint& p : points) line.AppendPoint(p);
    gc.DrawStroke(line, nullptr, false);
  };
  if (Turn.Roundabout == RoundaboutState::Enter && (profile.VehicleType.AccessFlags & Router::KObeyOneWay)) {
    const int32_t r = S / 5;
    Contour circle;
    circle.MakeCircle(m, m, r);
    gc.DrawStroke(circle, nullptr, false);
    stroke({OutlinePoint(m, S), OutlinePoint(m, m + r)});
    // The arm starts on the circle's rim, not at the centre, so the inside of the roundabout stays
    // empty.
    stroke({OutlinePoint(DiagramUnits(m + s * r), DiagramUnits(m - c * r)), end});
  } else {
    // One line through the centre, so that the pen's round join shapes the bend.
    stroke({OutlinePoint(m, S), OutlinePoint(m, m), end});
  }

  // The arrowhead: its base one pixel short of the arm's end, its tip on
  // the circle of radius m.
  const double bx = std::round(m + s * (L - 64));
  const double by = std::round(m - c * (L - 64));
  // The vector (p, −q) is at right angles to the arm and has length a; the base corners lie at
  // either end of it. Straight up, p is −a and q is 0, which makes the base horizontal.
  const double p = std::round(-c * a);
  const double q = std::round(s * a);
  OnCurveContour head;
  head.AppendPoint(OutlinePoint(DiagramUnits(bx + p), DiagramUnits(by - q)));
  head.AppendPoint(OutlinePoint(DiagramUnits(bx - p), DiagramUnits(by + q)));
  // The arm ends at L, a short of the tip's distance m, so its blunt end is covered by the head.
  head.AppendPoint(OutlinePoint(DiagramUnits(m + s * m), DiagramUnits(m - c * m)));
  head.SetClosed(true);
  gc.DrawShape(head);

  Rect kept;
  return gc.Bitmap()->Trim(kept, true, true, true, true);
}

}  // namespace VeldspireCore
