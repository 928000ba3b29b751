// The GPX reader over RapidXML, and CMapDataBase::ReadGpx.
#include "import/veldspire_gpx.h"

#include <sys/mman.h>
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/veldspire_number.h"
#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_xml_nesting.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

namespace {

using Node = rapidxml::xml_node<char>;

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
double Coordinate(const rapidxml::xml_attribute<char>& attribute) {
  return Strtod(attribute.value(), attribute.value_size(), nullptr);
}

// The position of a point element in map units; false when it lacks "lat"
// or "lon". Coordinates that are not finite or lie beyond the range of
// degrees throw KErrorCorrupt.
bool GpxPoint(const Node& element, const Projection& projection, Point& point) {
  // The first "lat" and the first "lon", in one pass over the attributes.
  const rapidxml::xml_attribute<char>* lat = nullptr;
  const rapidxml::xml_attribute<char>* lon = nullptr;
  for (const rapidxml::xml_attribute<char>* a = element.first_attribute(); a; a = a->next_attribute()) {
    if (a->name_size() != 3) continue;
    if (!lat && std::memcmp(a->name(), "lat", 3) == 0)
      lat = a;
    else if (!lon && std::memcmp(a->name(), "lon", 3) == 0)
      lon = a;
  }
  if (!lat || !lon) return false;
  const double latitude = Coordinate(*lat);
  const double longitude = Coordinate(*lon);
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
    throw Result(KErrorCorrupt);
  point = RoundedPoint(projection.Project(PointFP(longitude, latitude)));
  return true;
}

Point RequiredPoint(const Node& element, const Projection& projection) {
  Point point;
  if (!GpxPoint(element, projection, point)) throw Result(KErrorCorrupt);
  return point;
}

// The text of the element's first "name" child: its character data and
// CDATA sections in order; empty when there is none.
String NameOf(const Node& element) {
  const Node* name = element.first_node("name");
  if (!name) return String();
  std::string text;
  for (const Node* child = name->first_node(); child; child = child->next_sibling())
    if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata)
      text.append(child->value(), child->value_size());
  return String(text);
}

void ReadTracks(const Node& gpx, const char* element, const char* segment, const char* point,
                const Projection& projection, std::vector<CTrack>& tracks) {
  for (const Node* track = gpx.first_node(element); track; track = track->next_sibling(element)) {
    CTrack& added = tracks.emplace_back();
    added.name = NameOf(*track);
    auto readPoints = [&](const Node& parent) {
      std::vector<Point>& points = added.points;
      for (const Node* p = parent.first_node(point); p; p = p->next_sibling(point)) {
        // Grown by doubling, each new list's memory put in at once.
        if (points.size() == points.capacity()) {
          points.reserve(std::max<size_t>(1024, points.capacity() * 2));
          PrefaultForWriting(points.data() + points.size(), (points.capacity() - points.size()) * sizeof(Point));
        }
        points.push_back(RequiredPoint(*p, projection));
      }
    };
    if (segment) {
      for (const Node* s = track->first_node(segment); s; s = s->next_sibling(segment)) readPoints(*s);
    } else {
      readPoints(*track);
    }
  }
}

}  // namespace

namespace {

// The memory of a parsed document: RapidXML asks for blocks of 64 KiB,
// which come from large chunks mapped for the parse and given back when it
// ends. A document of a long track holds several times the text's size in
// nodes; large chunks that may be backed by huge pages take that memory in
// without a page fault every 4 KiB. RapidXML's allocation hook has no
// context, so the arena of the parse running on a thread is found through
// a thread-local pointer; the document must go before its arena.
class TGpxArena {
 public:
  TGpxArena() : m_outer(s_current) { s_current = this; }
  ~TGpxArena() {
    s_current = m_outer;
    for (const auto& [chunk, size] : m_chunks) ::munmap(chunk, size);
  }
  TGpxArena(const TGpxArena&) = delete;
  TGpxArena& operator=(const TGpxArena&) = delete;

  static void* Allocate(size_t size) { return s_current->Take(size); }
  static void Free(void*) noexcept {}

 private:
  static constexpr size_t KFirstChunk = size_t{2} << 20;
  static constexpr size_t KLargestChunk = size_t{64} << 20;
  static constexpr size_t KAlignment = alignof(std::max_align_t);

  void* Take(size_t size) {
    size = (size + KAlignment - 1) & ~(KAlignment - 1);
    if (size > m_left) {
      size_t chunkSize = m_chunks.empty() ? KFirstChunk : std::min(m_chunks.back().second * 2, KLargestChunk);
      if (chunkSize < size) chunkSize = (size + KFirstChunk - 1) & ~(KFirstChunk - 1);
      void* chunk = ::mmap(nullptr, chunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (chunk == MAP_FAILED) throw std::bad_alloc();
      ::madvise(chunk, chunkSize, MADV_HUGEPAGE);
      m_chunks.emplace_back(chunk, chunkSize);
      m_next = static_cast<char*>(chunk);
      m_left = chunkSize;
    }
    void* taken = m_next;
    m_next += size;
    m_left -= size;
    return taken;
  }

  static thread_local TGpxArena* s_current;
  TGpxArena* m_outer;
  std::vector<std::pair<void*, size_t>> m_chunks;
  char* m_next = nullptr;
  size_t m_left = 0;
};

thread_local TGpxArena* TGpxArena::s_current = nullptr;

// The text the parser works in, growing by doubling while a stream of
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
  // Leaves out the first `count` bytes.
  void DropFront(size_t count) noexcept {
    m_first += count;
    m_length -= count;
    m_capacity -= count;
  }
  char* Data() noexcept { return m_text.get() + m_first; }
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
    m_first = 0;
    m_capacity = capacity;
  }

  std::unique_ptr<char[]> m_text;
  size_t m_first = 0;
  size_t m_length = 0;
  size_t m_capacity = 0;
};

// Parses the text, in place; `skipped` is the length of the byte-order mark
// left out before it.
void ParseGpx(CGpxData& data, const Projection& projection, TGpxText& text, size_t skipped, FileLocation& location) {
  char* const begin = text.Data();
  const size_t length = text.Length();
  if (XmlNestsDeeperThan(begin, begin + length, KMaxGpxNesting)) throw Result(KErrorCorrupt);
  text.Close();

  // The document keeps a large memory pool of its own, filled from the
  // arena after its first 64 KiB.
  TGpxArena arena;
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  document->set_allocator(TGpxArena::Allocate, TGpxArena::Free);
  try {
    document->parse<0>(begin);
  } catch (const rapidxml::parse_error& error) {
    const char* where = error.where<char>();
    // The end of the text (its NUL) is a place of error too.
    if (where >= begin && where <= begin + length) location.byteIndex = static_cast<int64_t>(skipped) + (where - begin);
    throw Result(KErrorCorrupt);
  }

  const Node* gpx = document->first_node();
  if (!gpx || gpx->type() != rapidxml::node_element || gpx->name_size() != 3 || std::memcmp(gpx->name(), "gpx", 3) != 0)
    throw Result(KErrorCorrupt);
  for (const Node* w = gpx->first_node("wpt"); w; w = w->next_sibling("wpt"))
    data.waypoints.push_back(CWayPoint{RequiredPoint(*w, projection), NameOf(*w)});
  ReadTracks(*gpx, "trk", "trkseg", "trkpt", projection, data.tracks);
  ReadTracks(*gpx, "rte", nullptr, "rtept", projection, data.routes);
}

}  // namespace

void ReadGpx(CGpxData& data, const Projection& projection, const std::string& text, FileLocation& location) {
  data.Clear();
  location = FileLocation();
  if (text.empty()) throw Result(KErrorInvalidArgument);
  const size_t skipped = text.compare(0, 3, KByteOrderMark) == 0 ? 3 : 0;
  // The parser works in place on a copy ending in NUL.
  TGpxText copy(text.size() - skipped);
  copy.Append(reinterpret_cast<const uint8_t*>(text.data()) + skipped, text.size() - skipped);
  ParseGpx(data, projection, copy, skipped, location);
}

void ReadGpx(CGpxData& data, const Projection& projection, InputStream& stream, FileLocation& location) {
  data.Clear();
  location = FileLocation();
  stream.Seek(0);
  // The text goes straight into the memory the parser works in, with room
  // for the whole stream when its length is known (a length beyond 1 GiB
  // is not trusted ahead of the data).
  const int64_t length = stream.StreamLength();
  TGpxText text(length > 0 ? static_cast<size_t>(std::min<int64_t>(length, int64_t{1} << 30)) : size_t{1} << 20);
  const uint8_t* run = nullptr;
  size_t got = 0;
  for (stream.Read(run, got); got > 0; stream.Read(run, got)) text.Append(run, got);
  if (text.Length() == 0) throw Result(KErrorInvalidArgument);
  size_t skipped = 0;
  if (text.Length() >= 3 && std::memcmp(text.Data(), KByteOrderMark, 3) == 0) {
    text.DropFront(3);
    skipped = 3;
  }
  ParseGpx(data, projection, text, skipped, location);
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
