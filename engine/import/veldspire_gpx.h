// The GPX reader: waypoints, tracks and routes of a GPX file, their points
// projected into map units. Only these elements are read: "wpt" with its
// "name"; "trk" with its "name" and the "trkpt" of each "trkseg"; "rte"
// with its "name" and its "rtept"; each a direct child of the one before,
// matched by its whole name (a namespace prefix is part of it). A point's
// position comes from its "lat" and "lon" attributes. Everything else
// (elevation, time, extensions) is ignored. CMapDataBase::ReadGpx
// (veldspire_gpx.cpp) turns the data into map objects.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

class InputStream;
class Projection;
struct FileLocation;

// Elements nested deeper than this are refused: no GPX file needs them, and
// every reader of the format that descends recursively would run out of
// stack on a deep enough text.
inline constexpr size_t KMaxGpxNesting = 1000;

class CWayPoint {
 public:
  Point point;
  String name;
};

// A track or a route: the points of all its segments in one list.
class CTrack {
 public:
  std::vector<Point> points;
  String name;
};

class CGpxData {
 public:
  void Clear() {
    waypoints.clear();
    tracks.clear();
    routes.clear();
  }

  std::vector<CWayPoint> waypoints;
  std::vector<CTrack> tracks;
  std::vector<CTrack> routes;
};

// Clears the data and fills it from GPX text (UTF-8; a byte-order mark at
// the start is skipped). Empty text throws KErrorInvalidArgument. Text
// that is not well-formed XML sets the location's column and line to -1 and
// its byte index to the offset of the error in the text, and throws
// KErrorCorrupt; so do elements nested deeper than KMaxGpxNesting, a
// document element other than "gpx", and a point without both coordinates
// or with a coordinate that is not finite or beyond ±90 (latitude) or ±180
// (longitude). A coordinate is read as the C locale reads it, whatever the
// process locale; text that is no number reads as 0. A name is the text of
// the element's first "name" child, character data and CDATA sections
// alike. A failure leaves the data partly filled.
void ReadGpx(CGpxData& data, const Projection& projection, const std::string& text, FileLocation& location);
// Clears the data, reads the stream from its start to its end and reads
// the text as above.
void ReadGpx(CGpxData& data, const Projection& projection, InputStream& stream, FileLocation& location);

}  // namespace VeldspireCore
