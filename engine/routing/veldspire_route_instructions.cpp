// A route written as text: the addresses of its ends, its totals and one
// time-stamped line per instruction step, with the address of each via
// point between the legs.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "draw/veldspire_map.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_navigator_turn.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_turn_instructions.h"

namespace VeldspireCore {

namespace {

// Map units either side of a route point within which a pushpin or
// waypoint names it (25 m).
constexpr double KWayPointReach = 800;

// The text that names a route point: the label of the nearest pushpin or
// waypoint within reach, else the short form of the point's address.
String GetWayPointAddress(CMap& map, const char* locale, const Point& point) {
  FindParam param;
  param.MaxObjectCount = std::numeric_limits<uint64_t>::max();
  param.Layers = String("pushpin waypoint");
  const double x = point.x;
  const double y = point.y;
  param.Clip =
      Geometry(RectFP(x - KWayPointReach, y - KWayPointReach, x + KWayPointReach, y + KWayPointReach), CoordType::Map);
  const std::vector<std::unique_ptr<MapObject>> found = map.Find(param, nullptr);
  const MapObject* nearest = nullptr;
  double nearestDistance = std::numeric_limits<double>::infinity();
  for (const std::unique_ptr<MapObject>& object : found) {
    if (object->Label().IsEmpty()) continue;
    const double d = object->DistanceFromPoint(PointFP(x, y));
    if (!nearest || d < nearestDistance) {
      nearest = object.get();
      nearestDistance = d;
    }
  }
  if (nearest) return String(nearest->Label());
  return map.GetAddress(x, y, CoordType::Map, nullptr, locale, true).ToString(false, nullptr);
}

Point FirstPoint(const RouteSegment& segment) {
  const OutlinePoint p = segment.Path.Point(0);
  return Point(p.x, p.y);
}

Point LastPoint(const RouteSegment& segment) {
  const OutlinePoint p = segment.Path.Point(segment.Path.Points() - 1);
  return Point(p.x, p.y);
}

void AppendRouteText(String& text, const std::string& utf8) { text.Append(String(utf8)); }

// A new line with the elapsed time as "[hh:mm:ss] ", rounded to whole
// seconds.
void AppendElapsedTime(String& text, double elapsed) {
  const double rounded = std::round(elapsed);
  const int64_t seconds = rounded > 0 && rounded < 9.0e18 ? static_cast<int64_t>(rounded) : 0;
  AppendRouteText(text, fmt::format("\n[{:02d}:{:02d}:{:02d}] ", seconds / 3600, (seconds / 60) % 60, seconds % 60));
}

// An instruction as a sentence: a capital first letter and a full stop.
void AppendSentence(String& text, String sentence) {
  if (sentence[sentence.Length() - 1] != '.') sentence.Append(String("."));
  sentence.SetSentenceCase();
  text.Append(sentence);
}

}  // namespace

String Route::Instructions(CMap& map, const char* locale, bool metric, bool abbreviate) const {
  String text;
  if (Segments.empty()) return text;
  const VehicleType& vehicle = Profile.VehicleType;
  Router::CTurnInstructionBuilder totals(map.Engine(), locale, metric, abbreviate, vehicle);

  const RouteSegment& first = *Segments.front();
  const RouteSegment& last = *Segments.back();
  const String start = first.Path.Points() > 0 ? GetWayPointAddress(map, locale, FirstPoint(first)) : String();
  const String end = last.Path.Points() > 0 ? GetWayPointAddress(map, locale, LastPoint(last)) : String();
  if (!start.IsEmpty() && !end.IsEmpty()) {
    text.Append(start);
    AppendRouteText(text, " => ");
    text.Append(end);
    AppendRouteText(text, "\n");
  }

  // A time under a second writes nothing: it is left out with its
  // brackets or separator rather than shown as an empty field.
  totals.AppendDistance(Distance);
  Router::CTurnInstructionBuilder totalTime(map.Engine(), locale, metric, abbreviate, vehicle);
  totalTime.AppendTime(Time);
  if (!totalTime.Text().IsEmpty()) {
    totals.AppendUtf8(" (");
    totals.Text().Append(totalTime.Text());
    totals.AppendUtf8(")");
  }
  totals.AppendUtf8("\n");
  text.Append(totals.Text());

  double elapsed = 0;
  size_t index = 0;
  while (index < Segments.size()) {
    const RouteSegment& segment = *Segments[index];
    const RouteSegment* previous = index > 0 ? Segments[index - 1].get() : nullptr;
    if (previous && segment.Section != previous->Section && segment.Path.Points() > 0) {
      AppendRouteText(text, "\n\n");
      text.Append(GetWayPointAddress(map, locale, FirstPoint(segment)));
      AppendRouteText(text, "\n");
    }

    Router::CTurnInstructionBuilder builder(map.Engine(), locale, metric, abbreviate, vehicle);
    String instruction;
    double distance = 0;
    double time = 0;
    if (!segment.Instructions.IsEmpty()) {
      // A routing service's own instruction.
      instruction = segment.Instructions;
      time = segment.Time;
      index++;
    } else {
      const int32_t previousIndex = static_cast<int32_t>(index) - 1;
      const RouteSegment merged = RouteSegment::MergeRouteSegments(*this, index);
      distance = merged.Distance;
      time = merged.Time;
      const NavigatorTurn turn(previousIndex, previous, merged, distance, time);
      if (turn.Turn.Type == TurnType::None)
        builder.AppendDepartInstruction(turn, true);
      else
        builder.AppendTurnInstruction(turn);
      instruction = builder.Text();
    }

    if (!instruction.IsEmpty()) {
      AppendElapsedTime(text, elapsed);
      AppendSentence(text, std::move(instruction));
      if (distance > 0) {
        // Distance, time and speed, each left out when it writes nothing.
        Router::CTurnInstructionBuilder figures(map.Engine(), locale, metric, abbreviate, vehicle);
        figures.AppendUtf8(" (");
        figures.AppendDistance(distance);
        Router::CTurnInstructionBuilder part(map.Engine(), locale, metric, abbreviate, vehicle);
        part.AppendTime(time);
        if (!part.Text().IsEmpty()) {
          figures.AppendUtf8("; ");
          figures.Text().Append(part.Text());
        }
        part.Text().Clear();
        part.AppendSpeed(distance, time);
        if (!part.Text().IsEmpty()) {
          figures.AppendUtf8("; ");
          figures.Text().Append(part.Text());
        }
        figures.AppendUtf8(")");
        text.Append(figures.Text());
      }
    }
    elapsed += time;
  }
  // The arrival, unless a routing service's own last step says it.
  if (Segments.back()->Instructions.IsEmpty()) {
    Router::CTurnInstructionBuilder arrival(map.Engine(), locale, metric, abbreviate, vehicle);
    arrival.AppendPhrase(Router::KPhraseArrived);
    AppendElapsedTime(text, elapsed);
    AppendSentence(text, arrival.Text());
  }
  return text;
}

}  // namespace VeldspireCore
