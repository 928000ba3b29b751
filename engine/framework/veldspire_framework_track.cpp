// Framework: the track of recorded positions, its map object and its GPX
// form.
#include <cmath>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_stream.h"
#include "base/veldspire_format.h"
#include "base/veldspire_local_time.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "framework/veldspire_framework_maps.h"
#include "framework/veldspire_track.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_route_xml.h"

namespace VeldspireCore {

namespace {

const char KTrackLayer[] = "track";
// Feature type 32 (the unknown non-route) at level 6.
constexpr uint32_t KTrackFeatureInfo = 0x818;

// Appends the time element of a point at `seconds` UTC, or nothing for a
// time that is not finite or that the calendar cannot hold.
void AppendTrackTime(std::string& out, double seconds) {
  seconds = std::trunc(seconds);
  // Years of 32-bit `tm_year`, with room: beyond them gmtime fails anyway.
  constexpr double KLimit = 6.7e16;
  if (!(std::fabs(seconds) < KLimit)) return;
  const std::time_t t = std::time_t(seconds);
  std::tm utc{};
  if (!gmtime_r(&t, &utc)) return;
  char text[64];
  const size_t length = std::strftime(text, sizeof text, "<time>%Y-%m-%dT%TZ</time>\n", &utc);
  if (length == 0) return;
  out.append(text, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

void WriteTrackAsXmlHelper(const GeneralGeometry<TrackPoint>& track, OutputStream& stream) {
  const double offset = LocalEpochOffset();
  std::string out = KGpxStartTag;
  out += "<trk>\n";
  for (const std::vector<TrackPoint>& segment : track.contours) {
    out += "<trkseg>\n";
    for (const TrackPoint& p : segment) {
      fmt::format_to(std::back_inserter(out), "<trkpt lat='{:.10g}' lon='{:.10g}'>\n", p.y, p.x);
      if (p.time != 0) AppendTrackTime(out, p.time + offset);
      out += "</trkpt>\n";
    }
    out += "</trkseg>\n";
  }
  out += "</trk>\n</gpx>\n";
  stream.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

Outline OutlineInMapCoords(const Framework& framework, const GeneralGeometry<TrackPoint>& track) {
  if (track.coordType == CoordType::Map) return Outline(track);
  GeneralGeometry<OutlinePointFP> geometry;
  geometry.coordType = track.coordType;
  geometry.closed = track.closed;
  geometry.contours.clear();
  for (const std::vector<TrackPoint>& segment : track.contours) {
    std::vector<OutlinePointFP>& contour = geometry.contours.emplace_back();
    contour.reserve(segment.size());
    for (const TrackPoint& p : segment) contour.push_back(OutlinePointFP(p.x, p.y));
  }
  return OutlineInMapCoords(framework, geometry);
}

// ---------------------------------------------------------------------------
// Recording and showing

void Framework::StartTracking() {
  m_tracking = true;
  if (m_track->contours.empty() || !m_track->contours.back().empty()) m_track->contours.emplace_back();
}

void Framework::DeleteTrack() {
  m_track->contours.resize(1);
  m_track->contours.front().clear();
  if (m_trackObjectId != 0) {
    uint64_t count = 0;
    DeleteMapObjects(0, m_trackObjectId, m_trackObjectId, count, String());
  }
}

Result Framework::DisplayTrack(bool display) {
  if (display == m_trackDisplayed) return KErrorNone;
  return AtBoundary([&] {
    if (display) {
      m_trackDisplayed = true;
      InsertTrackObject();
      return;
    }
    m_trackDisplayed = false;
    if (m_trackObjectId != 0) {
      uint64_t count = 0;
      const Result result = DeleteMapObjects(0, m_trackObjectId, m_trackObjectId, count, String());
      m_trackObjectId = 0;
      if (result) throw result;
    }
  });
}

void Framework::UpdateTrackInMap() {
  const std::vector<std::vector<TrackPoint>>& segments = m_track->contours;
  // Only the last segment grows between changes of another kind; any other
  // difference converts everything again.
  bool whole = m_trackInMap.size() != segments.size();
  for (size_t i = 0; !whole && i + 1 < segments.size(); i++) whole = m_trackInMap[i].size() != segments[i].size();
  if (!whole && !segments.empty() && m_trackInMap.back().size() > segments.back().size()) whole = true;
  if (whole) m_trackInMap.assign(segments.size(), {});
  for (size_t s = whole ? 0 : (segments.empty() ? 0 : segments.size() - 1); s < segments.size(); s++) {
    std::vector<Point>& converted = m_trackInMap[s];
    for (size_t i = converted.size(); i < segments[s].size(); i++) {
      const TrackPoint& p = segments[s][i];
      const PointFP m = ConvertPointInternal(PointFP(p.x, p.y), m_track->coordType, CoordType::Map);
      if (std::isnan(m.x) || std::isnan(m.y)) throw Result(KErrorInvalidArgument);
      converted.emplace_back(RoundToInt32(m.x), RoundToInt32(m.y));
    }
  }
}

void Framework::InsertTrackObject() {
  if (m_track->contours.empty() || m_track->contours.front().empty()) return;
  UpdateTrackInMap();
  // The segments with points, the form a map object can take: a lone point
  // is a point object, and beside other points a segment of one point is
  // no line.
  size_t points = 0;
  for (const std::vector<Point>& segment : m_trackInMap) points += segment.size();
  Outline outline;
  for (const std::vector<Point>& segment : m_trackInMap) {
    if (!(segment.size() > 1 || (segment.size() == 1 && points == 1))) continue;
    Contour& contour = outline.AppendContour();
    contour.SetClosed(false);
    contour.SetSize(segment.size());
    OutlinePoint* out = contour.OutlinePointData();
    for (size_t i = 0; i < segment.size(); i++) out[i] = OutlinePoint(segment[i]);
  }
  if (outline.Contours() == 0) return;
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, KTrackFeatureInfo);
  m_dataSet->InsertMapObject(0, String(KTrackLayer), outline, String(), info, m_trackObjectId, true);
}

// ---------------------------------------------------------------------------
// Measuring and writing

GeneralGeometry<TrackPoint> Framework::Track() const { return *m_track; }

double Framework::TrackLengthInMeters() const {
  double total = 0;
  try {
    for (const std::vector<TrackPoint>& segment : m_track->contours)
      if (!segment.empty())
        total += SphericalPolylineLength(CoordSet(&segment[0].x, &segment[0].y, sizeof(TrackPoint), segment.size()));
  } catch (const Result&) {
    return 0;
  }
  return total;
}

Result Framework::WriteTrackAsXml(const String& fileName) const {
  return AtBoundary([&]() -> Result {
    if (fileName.IsEmpty()) return KErrorInvalidArgument;
    // A new file beside the target takes its place only once complete: a
    // write failing half-way leaves the earlier file as it was.
    TNewFile file(fileName.CreateUtf8String());
    {
      FileOutputStream stream(file.Path());
      WriteTrackAsXmlHelper(*m_track, stream);
      stream.Close();
    }
    file.MoveToTarget();
    return KErrorNone;
  });
}

Result Framework::WriteTrackAsXmlString(std::string& text) const {
  text.clear();
  return AtBoundary([&] {
    MemoryOutputStream stream;
    WriteTrackAsXmlHelper(*m_track, stream);
    const std::vector<uint8_t>& bytes = stream.Bytes();
    text.assign(bytes.begin(), bytes.end());
  });
}

}  // namespace VeldspireCore
