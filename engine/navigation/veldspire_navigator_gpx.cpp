// Routes read from route XML, and GPX routes and tracks rebuilt on the
// roads of the map so that they can be followed.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "import/veldspire_gpx.h"
#include "mapdata/veldspire_map_data.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"

namespace VeldspireCore {

namespace {

// Track points this near the calculated route are on it (metres).
constexpr double KTrackOnRouteDistance = 35;
constexpr int KTrackRefineRounds = 8;
constexpr size_t KRouteFileBuffer = 65536;

// A stretch of the track between two route points: the points, the track
// indexes (end exclusive), and whether its route follows the track.
struct TTrackPiece {
  Point start;
  Point end;
  size_t first = 0;
  size_t last = 0;
  bool done = false;
};

// The points of the first GPX route, else of the first track; empty when
// there is neither. `fromTrack` tells which.
const std::vector<Point>* GpxRoutePoints(const CGpxData& data, bool& fromTrack) {
  fromTrack = data.routes.empty();
  if (!data.routes.empty()) return &data.routes.front().points;
  if (!data.tracks.empty()) return &data.tracks.front().points;
  return nullptr;
}

}  // namespace

std::unique_ptr<Route> CNavigator::CreateRouteFromXml(const RouteProfile& profile, const String& text) {
  if (text.IsEmpty()) throw Result(KErrorInvalidArgument);
  const std::string utf8 = text.CreateUtf8String();
  std::unique_ptr<InputStream> stream;
  if (text[0] == u'<')
    stream = std::make_unique<MemoryInputStream>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  else
    stream = std::make_unique<SimpleFileInputStream>(utf8, KRouteFileBuffer);

  const CMapDataBase* db = m_map->Db();
  if (!db || !db->Projection()) throw Result(KErrorNoProjection);
  // Only the GPX reader's own refusal of the text means that it is not GPX;
  // a failure while routing a good GPX file is that failure.
  CGpxData data;
  FileLocation location;
  bool isGpx = true;
  try {
    ReadGpx(data, *db->Projection(), *stream, location);
  } catch (const Result& result) {
    if (result != KErrorCorrupt) throw;
    isGpx = false;
  }
  if (!isGpx) {
    stream->Seek(0);
    return std::make_unique<VeldspireCore::Route>(*stream, db->Projection());
  }
  bool fromTrack = false;
  const std::vector<Point>* points = GpxRoutePoints(data, fromTrack);
  if (!points || points->size() < 2) throw Result(KErrorNotFound);
  return CreateRouteFromTrack(profile, *points, fromTrack);
}

std::unique_ptr<Route> CNavigator::CreateRouteFromGpx(const RouteProfile& profile, InputStream& stream) {
  const CMapDataBase* db = m_map->Db();
  if (!db || !db->Projection()) throw Result(KErrorNoProjection);
  CGpxData data;
  FileLocation location;
  ReadGpx(data, *db->Projection(), stream, location);
  bool fromTrack = false;
  const std::vector<Point>* points = GpxRoutePoints(data, fromTrack);
  if (!points || points->size() < 2) throw Result(KErrorNotFound);
  return CreateRouteFromTrack(profile, *points, fromTrack);
}

std::unique_ptr<Route> CNavigator::CreateRouteFromTrack(const RouteProfile& profile, const std::vector<Point>& track,
                                                        bool fromTrack) {
  RouteParam request;
  request.ProfileIndex = 0;
  request.Profile = profile;
  // A track is followed by the shortest way, not the fastest.
  if (fromTrack) request.Profile.Shortest = true;
  request.RoutePoints.resize(2);
  m_gpxRoutesCalculated = 0;

  LocationMatchParam match;
  match.MaxRoadDistance = 100;
  std::vector<TTrackPiece> pieces = {{track.front(), track.back(), 0, track.size(), false}};
  for (int round = 0; round < KTrackRefineRounds; round++) {
    std::vector<TTrackPiece> refined;
    for (const TTrackPiece& piece : pieces) {
      if (piece.done) {
        refined.push_back(piece);
        continue;
      }
      request.RoutePoints[0].Point = piece.start;
      request.RoutePoints[1].Point = piece.end;
      std::unique_ptr<VeldspireCore::Route> route;
      m_gpxRoutesCalculated++;
      try {
        route = CreateRoute(request, nullptr);
      } catch (const Result&) {
      }
      if (!route) {
        refined.push_back(piece);
        continue;
      }
      // Cut the piece at the middle of every run of track points off the
      // calculated route, on the road nearest that middle point.
      TTrackPiece part = piece;
      bool cut = false;
      size_t runStart = piece.last;
      auto closeRun = [&](size_t closing) {
        const size_t middle = (runStart + closing) / 2;
        runStart = piece.last;
        NearestRoadInfo road;
        try {
          Router::GetNearestRoad(*m_map, m_locale, road, request.Profile, PointFP(track[middle].x, track[middle].y), -1,
                                 match);
        } catch (const Result& result) {
          // No road near the middle: the stretch stays as it is.
          if (result != KErrorNotFound) throw;
          return;
        }
        TTrackPiece before = part;
        before.end = road.NearestPoint;
        before.last = middle;
        before.done = false;
        refined.push_back(before);
        part.start = road.NearestPoint;
        part.first = middle;
        cut = true;
      };
      for (size_t i = piece.first; i < piece.last; i++) {
        const RoutePositionInfo position = route->NearestSegment(track[i], 0, 0);
        const bool onRoute = position.SegmentIndex != -1 && position.DistanceFromRoute < KTrackOnRouteDistance;
        if (!onRoute) {
          if (runStart == piece.last) runStart = i;
        } else if (runStart != piece.last) {
          closeRun(i);
        }
      }
      if (runStart != piece.last) closeRun(piece.last);
      part.end = piece.end;
      part.last = piece.last;
      part.done = !cut;
      refined.push_back(part);
    }
    const bool settled = refined.size() == pieces.size();
    pieces = std::move(refined);
    if (settled) break;
  }

  request.RoutePoints.clear();
  RoutePointInternal point;
  point.Point = pieces.front().start;
  request.RoutePoints.push_back(point);
  for (const TTrackPiece& piece : pieces) {
    point.Point = piece.end;
    request.RoutePoints.push_back(point);
  }
  m_gpxRoutesCalculated++;
  std::unique_ptr<VeldspireCore::Route> route = CreateRoute(request, nullptr);
  if (!route) throw Result(KErrorNoRoute);
  RouteBuilder(*route).SetAllSectionsToZero();
  return route;
}

}  // namespace VeldspireCore
