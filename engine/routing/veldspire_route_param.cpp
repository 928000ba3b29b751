// Route points and route requests, and the wire form of requests.
#include "routing/veldspire_route_param.h"

#include <string>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

namespace {

// Turns callers' coordinates into route points and carries whole requests to and from a byte
// stream. The fields have no tags, so Read must take them in exactly the order Write puts them
// out: version, profile index, profile, points, iterations, flags. Each point handles its own part
// of the stream through RoutePointInternal. A change to the order or width of a field has to be
// made on both sides. A profile that fails to convert is thrown as a Result.
constexpr uint64_t KWireVersion = 2;

// Bits of the one flags word on the wire. Each needs its own power of two, and a changed value
// would alter the meaning of requests already written.
constexpr uint32_t KFlagBestOrder = 1;
constexpr uint32_t KFlagStartFixed = 2;
constexpr uint32_t KFlagEndFixed = 4;
constexpr uint32_t KFlagSnapToNearestJunction = 8;
constexpr uint32_t KFlagHeadingFromArrival = 16;

RoutePoint MakeRoutePoint(double x, double y, const LocationMatchParam& match) {
  RoutePoint point;
  point.Point = PointFP(x, y);
  point.LocationMatch = match;
  return point;
}

}  // namespace

RouteCoordSet::RouteCoordSet(const CoordSet& coords, CoordType type, const LocationMatchParam& match) : Type(type) {
  Points.reserve(coords.Count());
  for (size_t i = 0; i < coords.Count(); i++) Points.push_back(MakeRoutePoint(coords.X(i), coords.Y(i), match));
}

RouteCoordSet::RouteCoordSet(const PointFP* points, size_t count, CoordType type, const LocationMatchParam& match)
    : Type(type) {
  Points.reserve(count);
  for (size_t i = 0; i < count; i++) Points.push_back(MakeRoutePoint(points[i].x, points[i].y, match));
}

// An empty vector is fine: with a count of 0 the loop never reads the pointer.
RouteCoordSet::RouteCoordSet(const std::vector<PointFP>& points, CoordType type, const LocationMatchParam& match)
    : RouteCoordSet(points.data(), points.size(), type, match) {}

void RoutePointInternal::Write(OutputStream& stream) const {
  Point.Write(stream);
  stream.WriteDouble(Heading);
  HeadingVector.Write(stream);
  const LocationMatchParam& m = LocationMatch;
  // One nonzero field is enough to send all three, zeros included; otherwise a single 0 stands for
  // them.
  const bool present = m.PositionTolerance != 0 || m.HeadingTolerance != 0 || m.MaxRoadDistance != 0;
  stream.WriteUint(uint64_t(present ? 1 : 0));
  if (!present) return;
  stream.WriteDouble(m.PositionTolerance);
  stream.WriteDouble(m.HeadingTolerance);
  stream.WriteDouble(m.MaxRoadDistance);
}

void RoutePointInternal::Read(InputStream& stream) {
  Point = VeldspireCore::Point(stream);
  Heading = stream.ReadDouble();
  HeadingVector = VeldspireCore::Point(stream);
  // Reset first, so that a reused point does not keep old tolerances when the marker is 0.
  LocationMatch = LocationMatchParam();
  if (stream.ReadUint() == 0) return;
  LocationMatch.PositionTolerance = stream.ReadDouble();
  LocationMatch.HeadingTolerance = stream.ReadDouble();
  LocationMatch.MaxRoadDistance = stream.ReadDouble();
}

void RouteParam::Write(OutputStream& stream) const {
  // Built in memory because its length goes before its bytes. A failure here also throws before
  // anything reaches the stream.
  MemoryOutputStream profile;
  if (const Result result = Profile.WriteAsXml(profile); result != KErrorNone) throw result;
  stream.WriteUint(KWireVersion);
  stream.WriteInt(static_cast<int32_t>(ProfileIndex));
  stream.WriteUint(uint64_t(profile.Bytes().size()));
  stream.Write(profile.Bytes().data(), profile.Bytes().size());
  stream.WriteUint(uint64_t(RoutePoints.size()));
  for (const RoutePointInternal& point : RoutePoints) point.Write(stream);
  stream.WriteUint(uint64_t(Iterations));
  // A default request gives 2 | 4 | 16 = 22.
  const uint32_t flags = (BestOrder ? KFlagBestOrder : 0u) | (StartFixed ? KFlagStartFixed : 0u) |
                         (EndFixed ? KFlagEndFixed : 0u) | (SnapToNearestJunction ? KFlagSnapToNearestJunction : 0u) |
                         (HeadingFromArrival ? KFlagHeadingFromArrival : 0u);
  stream.WriteUint(uint64_t(flags));
}

void RouteParam::Read(InputStream& stream) {
  // Checked before any field is assigned, so another version leaves the request as it was.
  if (stream.ReadUint() != KWireVersion) throw Result(KErrorUnknownVersion);
  ProfileIndex = static_cast<uint32_t>(stream.ReadIntMax32());
  // The profile bytes are gathered as they arrive, so a length that the
  // data do not hold costs no more memory than the data.
  const std::string text = stream.ReadUtf8StringWithLengthToStdString();
  MemoryInputStream profile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (const Result result = Profile.ReadFromXml(profile); result != KErrorNone) throw result;
  // Points are read one at a time for the same reason: a count that the
  // data do not hold ends at the end of the data.
  const uint64_t count = stream.ReadUint();
  RoutePoints.clear();
  for (uint64_t i = 0; i < count; i++) {
    RoutePointInternal point;
    point.Read(stream);
    // Added only once read in full, so data cut short leave just the complete points before the
    // break.
    RoutePoints.push_back(point);
  }
  Iterations = stream.ReadUintMax32();
  // Bits without a constant here are ignored.
  const uint32_t flags = stream.ReadUintMax32();
  // Any nonzero masked value becomes true: 22 & 16 is 16, so true, while 22 & 8 is 0, so false.
  BestOrder = flags & KFlagBestOrder;
  StartFixed = flags & KFlagStartFixed;
  EndFixed = flags & KFlagEndFixed;
  SnapToNearestJunction = flags & KFlagSnapToNearestJunction;
  HeadingFromArrival = flags & KFlagHeadingFromArrival;
}

}  // namespace VeldspireCore
