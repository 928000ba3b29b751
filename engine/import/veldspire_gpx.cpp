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
    // The points are counted first, so that their list is made once.
    auto forEachParent = [&](auto&& function) {
      if (!segment) {
        function(*track);
        return;
      }
      for (const Node* s = track->first_node(segment); s; s = s->next_sibling(segment)) function(*s);
    };
    size_t count = 0;
    forEachParent([&](const Node& parent) {
      for (const Node* p = parent.first_node(point); p; p = p->next_sibling(point)) count++;
    });
    added.points.reserve(count);
    PrefaultForWriting(added.points.data(), count * sizeof(Point));
    forEachParent([&](const Node& parent) {
      for (const Node* p = parent.first_node(point); p; p = p->next_sibling(point))
        added.points.push_back(RequiredPoint(*p, projection));
    });
  }
}

}  // namespace

namespace {

// The memory of one parse: the text, which the parser works in, and the
// document's nodes. Both come from large chunks mapped for the parse and
// given back when it ends, advised to be backed by huge pages: a fresh
// process pays for each page it first touches, and a long track's text and
// document (several times the text's size) would otherwise take a page
// fault every 4 KiB. RapidXML asks for node blocks of 64 KiB through an
// allocation hook without context, so the arena of the parse running on a
// thread is found through a thread-local pointer; the document must go
// before its arena.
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

  // A chunk of its own of at least `size` bytes; huge pages only for
  // chunks of one huge page or more, so that a short text maps little.
  char* Map(size_t size) {
    const size_t unit = size >= KFirstChunk ? KFirstChunk : KPage;
    size = (size + unit - 1) & ~(unit - 1);
    void* chunk = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (chunk == MAP_FAILED) throw std::bad_alloc();
    if (unit == KFirstChunk) ::madvise(chunk, size, MADV_HUGEPAGE);
    m_chunks.emplace_back(chunk, size);
    return static_cast<char*>(chunk);
  }

 private:
  static constexpr size_t KPage = 4096;
  static constexpr size_t KFirstChunk = size_t{2} << 20;
  static constexpr size_t KLargestChunk = size_t{64} << 20;
  static constexpr size_t KAlignment = alignof(std::max_align_t);

  void* Take(size_t size) {
    size = (size + KAlignment - 1) & ~(KAlignment - 1);
    if (size > m_left) {
      const size_t chunkSize = std::max(size, std::min(m_lastNodeChunk * 2, KLargestChunk));
      m_next = Map(chunkSize);
      m_left = m_chunks.back().second;
      m_lastNodeChunk = m_left;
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
  size_t m_lastNodeChunk = KFirstChunk / 2;
};

thread_local TGpxArena* TGpxArena::s_current = nullptr;

// The text in a chunk of the arena, growing by doubling while a stream of
// unknown length is read; one byte is always left for the closing NUL.
class TGpxText {
 public:
  TGpxText(TGpxArena& arena, size_t capacity) : m_arena(arena) { Grow(capacity); }

  void Append(const uint8_t* bytes, size_t count) {
    if (count > m_capacity - m_length) Grow(std::max(m_capacity * 2, m_length + count));
    std::memcpy(m_text + m_length, bytes, count);
    m_length += count;
  }
  // Leaves out the first `count` bytes.
  void DropFront(size_t count) noexcept {
    m_text += count;
    m_length -= count;
    m_capacity -= count;
  }
  char* Data() noexcept { return m_text; }
  size_t Length() const noexcept { return m_length; }
  // NUL-terminates the text.
  void Close() noexcept { m_text[m_length] = '\0'; }

 private:
  void Grow(size_t capacity) {
    char* text = m_arena.Map(capacity + 1);
    if (m_length) std::memcpy(text, m_text, m_length);
    m_text = text;
    m_capacity = capacity;
  }

  TGpxArena& m_arena;
  char* m_text = nullptr;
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
  TGpxArena arena;
  TGpxText copy(arena, text.size() - skipped);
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
  TGpxArena arena;
  const int64_t length = stream.StreamLength();
  TGpxText text(arena, length > 0 ? static_cast<size_t>(std::min<int64_t>(length, int64_t{1} << 30)) : size_t{1} << 20);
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
      for (const Point& point : track.points) contour.AppendPoint(OutlinePoint(point));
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
