// The GPX reader, one pass over the text without a document, and
// CMapDataBase::ReadGpx.
#include "import/veldspire_gpx.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/veldspire_number.h"
#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "import/veldspire_xml_scanner.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

namespace {

constexpr char KByteOrderMark[] = "\xEF\xBB\xBF";

// Advises the huge pages that lie wholly inside a large new buffer to be
// backed as such, before anything is written to it. Only a matter of time.
void AdviseHugePages(const void* data, size_t bytes) noexcept {
  constexpr uintptr_t KHugePage = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + KHugePage - 1) & ~(KHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(KHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Has the kernel put in the pages of a large new list in one call: a fresh
// process takes a page fault for each 4 KiB it first writes, which on some
// systems costs far more than the writing. Only a matter of time: a kernel
// without the call leaves the pages to be faulted in as they are written.
void PrefaultForWriting(const void* data, size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t KWorthIt = size_t{256} << 10;
  constexpr uintptr_t KPage = 4096;
  if (bytes < KWorthIt) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(KPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + KPage - 1) & ~(KPage - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// A coordinate as the C locale reads it, whatever the process locale: text
// that is no number reads as 0.
double Coordinate(const TXmlAttribute& attribute) {
  if (!attribute.references)
    return Strtod(attribute.value, static_cast<size_t>(attribute.valueEnd - attribute.value), nullptr);
  std::string value;
  AppendXmlText(attribute.value, attribute.valueEnd, true, value);
  return Strtod(value.data(), value.size(), nullptr);
}

// The position of a point element in map units; false when it lacks "lat"
// or "lon" or when a coordinate is not finite or lies beyond the range of
// degrees.
bool GpxPoint(const TXmlAttribute* attributes, size_t count, const Projection& projection, Point& point) {
  // The first "lat" and the first "lon", in one pass over the attributes.
  const TXmlAttribute* lat = nullptr;
  const TXmlAttribute* lon = nullptr;
  for (const TXmlAttribute* a = attributes; a != attributes + count; ++a) {
    if (a->name.size() != 3) continue;
    if (!lat && a->name == "lat")
      lat = a;
    else if (!lon && a->name == "lon")
      lon = a;
  }
  if (!lat || !lon) return false;
  const double latitude = Coordinate(*lat);
  const double longitude = Coordinate(*lon);
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
    return false;
  point = RoundedPoint(projection.Project(PointFP(longitude, latitude)));
  return true;
}

// Takes the waypoints, tracks and routes out of the scan of a GPX text as
// the elements go by. Only the first top-level element counts, and only
// when it is "gpx"; the items are its direct children. A fault of the GPX
// content (a point without its position, another document element) is
// kept until the scan ends, since text that is not well formed is reported
// before it.
class TGpxBuilder {
 public:
  TGpxBuilder(CGpxData& data, const Projection& projection) : m_data(data), m_projection(projection) {}

  void StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count) {
    const size_t depth = m_depth++;
    if (m_failed) return;
    if (depth == 0) {
      if (m_document == Document::None) {
        m_document = name == "gpx" ? Document::Open : Document::Other;
        if (m_document == Document::Other) m_failed = true;
      }
      return;
    }
    if (m_document != Document::Open) return;
    if (depth == 1) {
      m_nameSeen = false;
      if (name == "wpt") {
        m_item = Item::Waypoint;
        Point point;
        if (!GpxPoint(attributes, count, m_projection, point)) {
          m_failed = true;
          return;
        }
        m_data.waypoints.push_back(CWayPoint{point, String()});
      } else if (name == "trk") {
        m_item = Item::Track;
        m_data.tracks.emplace_back();
      } else if (name == "rte") {
        m_item = Item::Route;
        m_data.routes.emplace_back();
      } else {
        m_item = Item::None;
      }
    } else if (depth == 2 && m_item != Item::None) {
      if (name == "name" && !m_nameSeen) {
        m_nameSeen = true;
        m_inName = true;
        m_name.clear();
      } else if (m_item == Item::Track && name == "trkseg") {
        m_inSegment = true;
      } else if (m_item == Item::Route && name == "rtept") {
        AddPoint(m_data.routes.back().points, attributes, count);
      }
    } else if (depth == 3 && m_inSegment && name == "trkpt") {
      AddPoint(m_data.tracks.back().points, attributes, count);
    }
  }

  void EndElement() {
    const size_t depth = --m_depth;
    if (depth == 2) {
      if (m_inName && !m_failed && !m_name.empty()) ItemName() = String(m_name);
      m_inName = false;
      m_inSegment = false;
    } else if (depth == 1) {
      m_item = Item::None;
    } else if (depth == 0 && m_document == Document::Open) {
      m_document = Document::Closed;
    }
  }

  // The text of an item's first "name" child: its character data and CDATA
  // sections in order.
  void Text(const char* begin, const char* end, bool references) {
    if (m_inName && m_depth == 3) AppendXmlText(begin, end, references, m_name);
  }
  void CData(const char* begin, const char* end) {
    if (m_inName && m_depth == 3) m_name.append(begin, end);
    // CDATA before the document element takes its place.
    if (m_depth == 0 && m_document == Document::None) {
      m_document = Document::Other;
      m_failed = true;
    }
  }

  // Whether the text held a "gpx" document element whose items all read.
  bool Succeeded() const { return !m_failed && m_document != Document::None; }

 private:
  enum class Document { None, Open, Closed, Other };
  enum class Item { None, Waypoint, Track, Route };

  void AddPoint(std::vector<Point>& points, const TXmlAttribute* attributes, size_t count) {
    Point point;
    if (!GpxPoint(attributes, count, m_projection, point)) {
      m_failed = true;
      return;
    }
    // Grown by doubling, each new list's memory put in at once.
    if (points.size() == points.capacity()) {
      points.reserve(std::max<size_t>(1024, points.capacity() * 2));
      PrefaultForWriting(points.data() + points.size(), (points.capacity() - points.size()) * sizeof(Point));
    }
    points.push_back(point);
  }

  String& ItemName() {
    switch (m_item) {
      case Item::Waypoint:
        return m_data.waypoints.back().name;
      case Item::Track:
        return m_data.tracks.back().name;
      default:
        return m_data.routes.back().name;
    }
  }

  CGpxData& m_data;
  const Projection& m_projection;
  size_t m_depth = 0;
  Document m_document = Document::None;
  Item m_item = Item::None;
  bool m_nameSeen = false;
  bool m_inName = false;
  bool m_inSegment = false;
  bool m_failed = false;
  std::string m_name;
};

// The text the scan reads, growing by doubling while a stream of
// unknown length is read; one byte is always left for the closing NUL. A
// long text's memory is advised to be backed by huge pages: fresh memory
// then costs a fault per 2 MiB instead of per 4 KiB, and the allocation of
// an earlier read is reused as before.
class TGpxText {
 public:
  explicit TGpxText(size_t capacity) { Grow(capacity); }

  void Append(const uint8_t* bytes, size_t count) {
    if (count > m_capacity - m_length) Grow(std::max(m_capacity * 2, m_length + count));
    std::memcpy(Data() + m_length, bytes, count);
    m_length += count;
  }
  char* Data() noexcept { return m_text.get(); }
  size_t Length() const noexcept { return m_length; }
  // NUL-terminates the text.
  void Close() noexcept { Data()[m_length] = '\0'; }

 private:
  void Grow(size_t capacity) {
    // Left uninitialised: every byte used is written first.
    std::unique_ptr<char[]> text(new char[capacity + 1]);
    AdviseHugePages(text.get(), capacity + 1);
    if (m_length) std::memcpy(text.get(), Data(), m_length);
    m_text = std::move(text);
    m_capacity = capacity;
  }

  std::unique_ptr<char[]> m_text;
  size_t m_length = 0;
  size_t m_capacity = 0;
};

// Reads the NUL-terminated text from `begin`; a failure's place is given as
// its offset from `origin`, the start of the text as the caller had it.
void ScanGpx(CGpxData& data, const Projection& projection, const char* origin, const char* begin,
             FileLocation& location) {
  TGpxBuilder builder(data, projection);
  const TXmlScanResult result = ScanXml(begin, builder, KMaxGpxNesting);
  if (result.status == TXmlScanResult::Status::Malformed) {
    location.byteIndex = result.where - origin;
    throw Result(KErrorCorrupt);
  }
  if (result.status != TXmlScanResult::Status::Read || !builder.Succeeded()) throw Result(KErrorCorrupt);
}

}  // namespace

void ReadGpx(CGpxData& data, const Projection& projection, const std::string& text, FileLocation& location) {
  data.Clear();
  location = FileLocation();
  if (text.empty()) throw Result(KErrorInvalidArgument);
  const size_t skipped = text.compare(0, 3, KByteOrderMark) == 0 ? 3 : 0;
  // Read where it stands: the scan writes nothing, and a string ends in NUL.
  ScanGpx(data, projection, text.c_str(), text.c_str() + skipped, location);
}

void ReadGpx(CGpxData& data, const Projection& projection, InputStream& stream, FileLocation& location) {
  data.Clear();
  location = FileLocation();
  stream.Seek(0);
  // The text goes straight into memory of the reader's own, with room for
  // the whole stream when its length is known (a length beyond 1 GiB is not
  // trusted ahead of the data).
  const int64_t length = stream.StreamLength();
  TGpxText text(length > 0 ? static_cast<size_t>(std::min<int64_t>(length, int64_t{1} << 30)) : size_t{1} << 20);
  const uint8_t* run = nullptr;
  size_t got = 0;
  for (stream.Read(run, got); got > 0; stream.Read(run, got)) text.Append(run, got);
  if (text.Length() == 0) throw Result(KErrorInvalidArgument);
  text.Close();
  const bool marked = text.Length() >= 3 && std::memcmp(text.Data(), KByteOrderMark, 3) == 0;
  ScanGpx(data, projection, text.Data(), text.Data() + (marked ? 3 : 0), location);
}

void CMapDataBase::ReadGpx(InputStream& stream, FileLocation& location) {
  MWritableMapDataBase* writable = GetWritableDataBaseInterface();
  if (!writable) throw Result(KErrorReadOnlyMapDataBase);
  const std::shared_ptr<VeldspireCore::Projection> projection = m_projection;
  if (!projection) throw Result(KErrorNoProjection);
  CGpxData data;
  VeldspireCore::ReadGpx(data, *projection, stream, location);

  // One shared name per layer; every object at level 4.
  auto info = [](const char* typeName) {
    FeatureInfo word(FeatureTypeFromName(String(typeName)));
    word.SetField(FeatureInfo::Field::Level, 4);
    return word;
  };
  std::vector<std::unique_ptr<MapObject>> objects;
  const RefCountedString waypointLayer("gpx/wpt");
  const FeatureInfo waypointInfo = info("waypoint");
  for (const CWayPoint& waypoint : data.waypoints) {
    auto object = std::make_unique<CBasicMapObject>(waypointLayer, MapObjectType::Point, projection, 0);
    object->AppendContour().AppendPoint(OutlinePoint(waypoint.point));
    object->SetStringAttributes(waypoint.name);
    object->SetFeatureInfo(waypointInfo);
    objects.push_back(std::move(object));
  }
  auto addLines = [&](const std::vector<CTrack>& tracks, const char* layerName, const char* typeName) {
    const RefCountedString layer(layerName);
    const FeatureInfo lineInfo = info(typeName);
    for (const CTrack& track : tracks) {
      // A track or route without points has nothing to show.
      if (track.points.empty()) continue;
      auto object = std::make_unique<CBasicMapObject>(layer, MapObjectType::Line, projection, 0);
      Contour& contour = object->AppendContour();
      contour.Reserve(track.points.size());
      PrefaultForWriting(contour.OutlinePointData(), track.points.size() * sizeof(OutlinePoint));
      // As AppendPoint does, a point equal to the one before it is dropped.
      contour.SetSize(track.points.size());
      OutlinePoint* const out = contour.OutlinePointData();
      size_t kept = 0;
      for (const Point& point : track.points)
        if (kept == 0 || out[kept - 1].x != point.x || out[kept - 1].y != point.y) out[kept++] = OutlinePoint(point);
      contour.ReduceSizeTo(kept);
      object->SetStringAttributes(track.name);
      object->SetFeatureInfo(lineInfo);
      objects.push_back(std::move(object));
    }
  };
  addLines(data.tracks, "gpx/trk", "trackpoint");
  addLines(data.routes, "gpx/rte", "route");
  writable->InsertMapObjects(objects, false);
}

}  // namespace VeldspireCore
