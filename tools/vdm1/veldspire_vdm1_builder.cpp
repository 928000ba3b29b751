// The map builder: ring orientation, shared attributes, extent and trees.
#include "vdm1/veldspire_vdm1_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "geometry/veldspire_projection.h"

namespace VeldspireTest {

using VeldspireCore::Point;
using VeldspireCore::PointFP;
using VeldspireCore::Rect;

namespace {

using Wide = __int128;

// 1 inside, 0 outside, -1 on the boundary of the ring (even-odd rule).
int PointInRing(const Point& p, const std::vector<Point>& ring) {
  // An empty ring gives 0: j wraps round to a huge value, but the loop body never runs.
  bool inside = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Point& a = ring[j];
    const Point& b = ring[i];
    // The cross product is zero when p lies on the line through a and b. Two 32-bit coordinates
    // can differ by almost 2^32, so the products can outgrow 64 bits and are taken in 128.
    const Wide cross =
        Wide(int64_t(b.x) - a.x) * (int64_t(p.y) - a.y) - Wide(int64_t(b.y) - a.y) * (int64_t(p.x) - a.x);
    // A zero cross product holds along the whole endless line, so p must also lie in the edge's
    // own box to be on the boundary.
    if (cross == 0 && p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
        p.y <= std::max(a.y, b.y))
      return -1;
    // An end at exactly p's height counts as not above it. A corner where the ring passes through
    // that height is therefore counted once, not twice, and a horizontal edge is never counted.
    if ((a.y > p.y) != (b.y > p.y)) {
      // The crossing of the edge with the horizontal through p lies to the
      // right of p.
      const Wide left = Wide(int64_t(p.x) - a.x) * (int64_t(b.y) - a.y);
      const Wide right = Wide(int64_t(p.y) - a.y) * (int64_t(b.x) - a.x);
      // Comparing products avoids a division, but multiplying by b.y - a.y turns the comparison
      // round when the edge runs downwards. For p (1,5) and the edge (4,0) to (4,10), left is -30
      // and right is 0, so the edge counts as a crossing.
      if (b.y > a.y ? left < right : left > right) inside = !inside;
    }
  }
  return inside ? 1 : 0;
}

// Needs at least one point; Vdm1OrientRings gives empty rings a default box instead of calling
// this.
Rect RingBox(const std::vector<Point>& ring) {
  Rect box(ring.front().x, ring.front().y, ring.front().x, ring.front().y);
  for (const Point& p : ring) {
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
  }
  return box;
}

// Touching edges count as within, so this never rules out a ring that RingInside would accept. It
// spares the walk over the points for rings that lie apart.
bool BoxWithin(const Rect& inner, const Rect& outer) {
  return inner.minX >= outer.minX && inner.maxX <= outer.maxX && inner.minY >= outer.minY && inner.maxY <= outer.maxY;
}

// True when the ring lies inside the other: decided by its first point that
// is not on the other's boundary; a ring lying wholly on the other's
// boundary is not inside it.
bool RingInside(const std::vector<Point>& ring, const std::vector<Point>& other) {
  for (const Point& p : ring) {
    const int where = PointInRing(p, other);
    if (where >= 0) return where == 1;
  }
  // Two identical rings end here in both directions, so neither deepens the other.
  return false;
}

// The label and the key=value entries of an attribute text.
std::vector<std::string> SplitAttributes(const std::string& text) {
  // The result has at least one part, so the label can be read with front() even from an empty
  // text. A text ending in a NUL gives a last empty part, which Add rejects.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// String-table references are single UTF-16 units below the surrogates,
// and the reader takes at most 128 of them per object.
constexpr size_t KMaxSharedStrings = 0xD7FF;
constexpr size_t KMaxReferences = 128;

}  // namespace

// Sums the cross products of a fan of triangles from the first point: (0,0), (4,0), (4,3) gives
// 4*3 - 4*0 = 12, twice the area of 6. The sum stays in integers until the return, so its sign is
// exact.
double Vdm1RingArea2(const std::vector<Point>& ring) {
  if (ring.size() < 3) return 0;
  const Point& o = ring.front();
  Wide sum = 0;
  for (size_t i = 1; i + 1 < ring.size(); i++) {
    const Point& a = ring[i];
    const Point& b = ring[i + 1];
    sum += Wide(int64_t(a.x) - o.x) * (int64_t(b.y) - o.y) - Wide(int64_t(b.x) - o.x) * (int64_t(a.y) - o.y);
  }
  return static_cast<double>(sum);
}

void Vdm1OrientRings(std::vector<std::vector<Point>>& rings) {
  std::vector<Rect> boxes;
  // Rings that are skipped below still get a box, so that boxes and rings share their indexes.
  for (const auto& ring : rings) boxes.push_back(ring.empty() ? Rect() : RingBox(ring));
  for (size_t i = 0; i < rings.size(); i++) {
    if (rings[i].size() < 3) continue;
    int depth = 0;
    // The depth is the number of other rings around this one: an outer ring has 0, its hole 1 and
    // an island in the hole 2. Rings reversed earlier in the loop do not disturb it, since
    // reversal changes neither a ring's box nor what lies inside it.
    for (size_t j = 0; j < rings.size(); j++)
      if (j != i && rings[j].size() >= 3 && BoxWithin(boxes[i], boxes[j]) && RingInside(rings[i], rings[j])) depth++;
    const double area = Vdm1RingArea2(rings[i]);
    if ((depth % 2 == 0) != (area > 0)) std::reverse(rings[i].begin(), rings[i].end());
  }
}

// With layers A and B known, declaring B and C gives the order B, C, A: known layers left out of
// the list keep their order behind it.
void Vdm1MapBuilder::DeclareLayers(const std::vector<std::string>& names) {
  std::vector<std::string> order = names;
  for (const std::string& known : m_names)
    if (std::find(names.begin(), names.end(), known) == names.end()) order.push_back(known);
  std::vector<std::vector<Vdm1Object>> objects;
  for (const std::string& layer : order) {
    const auto found = m_index.find(layer);
    // The lookup needs the old numbers, so m_index has to stay untouched until every layer's
    // objects have been moved across.
    objects.push_back(found == m_index.end() ? std::vector<Vdm1Object>() : std::move(m_objects[found->second]));
  }
  m_names = std::move(order);
  m_objects = std::move(objects);
  m_index.clear();
  for (size_t i = 0; i < m_names.size(); i++)
    if (!m_index.emplace(m_names[i], i).second) throw std::logic_error("a layer is declared twice");
}

// Finds the layer's number or creates the layer at the end. The name, the object list and the
// index entry are added together, because m_names[i] and m_objects[i] must describe the same
// layer.
size_t Vdm1MapBuilder::LayerIndex(const std::string& layer) {
  const auto found = m_index.find(layer);
  if (found != m_index.end()) return found->second;
  m_names.push_back(layer);
  m_objects.emplace_back();
  m_index.emplace(layer, m_names.size() - 1);
  return m_names.size() - 1;
}

// Every check comes before LayerIndex, so a rejected object neither creates a layer nor changes
// one. The multiple and deltas flags are worked out here and replace whatever the caller set.
void Vdm1MapBuilder::Add(const std::string& layer, Vdm1Object object) {
  if (object.type == 3) throw std::logic_error("the builder files points, lines and polygons");
  if (!object.stringReferences.empty()) throw std::logic_error("the builder makes the string references itself");
  if (object.type == 0) {
    if (object.contours.size() != 1 || object.contours.front().empty())
      throw std::logic_error("a point object has one contour of one or more points");
    object.multiple = object.contours.front().size() > 1;
  } else {
    if (object.contours.empty()) throw std::logic_error("a line or polygon has at least one contour");
    for (const auto& contour : object.contours)
      if (contour.size() < 2) throw std::logic_error("a contour of a line or polygon has at least two points");
    object.multiple = object.contours.size() > 1;
  }
  if (object.attributes) {
    const std::vector<std::string> parts = SplitAttributes(*object.attributes);
    // Part 0 is the label and may hold anything. An empty part fails the search for '=' first, so
    // front() is not called on it.
    for (size_t i = 1; i < parts.size(); i++)
      if (parts[i].find('=') == std::string::npos || parts[i].front() == '=')
        throw std::logic_error("an attribute is key=value with a non-empty key");
  }
  // Orientation comes before the delta test, because reversing a ring changes its first point and
  // its steps. A lone point has no steps, so it gets no deltas.
  if (object.type == 2) Vdm1OrientRings(object.contours);
  object.deltas = (object.type != 0 || object.multiple) && Vdm1DeltasFit(object);
  m_objects[LayerIndex(layer)].push_back(std::move(object));
}

// Looks the layer up without creating it, unlike LayerIndex.
size_t Vdm1MapBuilder::Count(const std::string& layer) const {
  const auto found = m_index.find(layer);
  return found == m_index.end() ? 0 : m_objects[found->second].size();
}

Rect Vdm1MapBuilder::Extent() const {
  Rect extent = this->extent;
  for (const auto& objects : m_objects)
    for (const Vdm1Object& object : objects) extent.Combine(Vdm1RecordBounds(object));
  return extent;
}

Vdm1Writer Vdm1MapBuilder::Writer() const {
  // The attributes that enough objects repeat go to the string table, the
  // most frequent first.
  std::unordered_map<std::string, size_t> uses;
  // With a minimum of 0 nothing is counted, so sharedIndex stays empty and each object is written
  // with its own text. Labels, at part 0, are not counted and so never shared.
  if (sharedAttributeMinimum > 0)
    for (const auto& objects : m_objects)
      for (const Vdm1Object& object : objects) {
        if (!object.attributes) continue;
        const std::vector<std::string> parts = SplitAttributes(*object.attributes);
        for (size_t i = 1; i < parts.size(); i++) uses[parts[i]]++;
      }
  std::vector<std::pair<size_t, std::string>> shared;
  for (auto& [text, count] : uses)
    if (count >= sharedAttributeMinimum) shared.emplace_back(count, text);
  // Ties are broken by the text because the hash map's order is unspecified; without that, equal
  // maps could give different files. The order also means that the cut below drops the rarest
  // attributes, which then stay in their objects.
  std::sort(shared.begin(), shared.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  if (shared.size() > KMaxSharedStrings) shared.resize(KMaxSharedStrings);
  std::unordered_map<std::string, uint32_t> sharedIndex;
  std::vector<std::string> strings;
  for (const auto& entry : shared) {
    sharedIndex.emplace(entry.second, static_cast<uint32_t>(strings.size()));
    strings.push_back(entry.second);
  }

  Vdm1Writer writer;
  const Rect extent = Extent();
  // Adds up the record and string sizes to choose the position width at the end. The trees' own
  // bytes are not in it, so the limit there is 3.5 GiB and not 4.
  uint64_t bytes = 0;
  std::vector<std::vector<Vdm1Item>> items(m_objects.size());
  for (size_t layer = 0; layer < m_objects.size(); layer++) {
    for (size_t i = 0; i < m_objects[layer].size(); i++) {
      const Vdm1Object& object = m_objects[layer][i];
      const int32_t tag = static_cast<int32_t>(i);
      if (!object.attributes || sharedIndex.empty()) {
        items[layer].push_back(Vdm1MakeItem(tag, object));
      } else {
        // The filed object is left as it was, so Writer can be called again, even with another
        // sharing minimum. Entries beyond the reference limit stay in the text: with "a=1" shared,
        // the label "Elm" with "a=1" and "b=2" becomes one reference and a text of "Elm" and
        // "b=2".
        Vdm1Object copy = object;
        const std::vector<std::string> parts = SplitAttributes(*object.attributes);
        std::vector<std::string> own;
        for (size_t k = 1; k < parts.size(); k++) {
          const auto found = sharedIndex.find(parts[k]);
          if (found != sharedIndex.end() && copy.stringReferences.size() < KMaxReferences)
            copy.stringReferences.push_back(found->second);
          else
            own.push_back(parts[k]);
        }
        copy.attributes = Vdm1Attributes(parts.front(), own);
        items[layer].push_back(Vdm1MakeItem(tag, copy));
      }
      bytes += items[layer].back().record.size();
    }
  }
  for (const std::string& text : strings) bytes += text.size() + 9;

  // Runs after the sizes are summed, since the items are moved into the trees here. A layer
  // without items keeps its name but gets no tree.
  for (size_t layer = 0; layer < m_objects.size(); layer++) {
    Vdm1Layer entry;
    entry.name = m_names[layer];
    if (!items[layer].empty())
      entry.data = Vdm1BuildTree(std::move(items[layer]), extent, leafSize, /*splitLongerSide=*/true);
    writer.layers.push_back(std::move(entry));
  }
  writer.global->name = name;
  writer.global->copyright = copyright;
  writer.global->extent = extent;
  // The file keeps degrees in units of 2^-21: rounded outwards, they still
  // hold the whole extent.
  Vdm1WebMercatorDegrees(extent, writer.global->degrees);
  // The first two values are minima and go down, the last two are maxima and go up. A value of
  // 1.0000001 is about 2097152.21 units: as a minimum it becomes 1, as a maximum 2097153 units.
  for (int i = 0; i < 4; i++) {
    const double units = writer.global->degrees[i] * 2097152.0;
    writer.global->degrees[i] = (i < 2 ? std::floor(units) : std::ceil(units)) / 2097152.0;
  }
  // Type 6 with central meridian 0 reads back as exactly the Web Mercator
  // definition, whose maps the tile server serves on its 3857 grid.
  writer.projection = Vdm1Projection();
  writer.projection->type = 6;
  writer.projection->centralMeridian = 0;
  if (!strings.empty()) writer.strings = std::move(strings);
  // Positions of 4 bytes reach 4 GiB; leave room for the trees' nodes.
  if (bytes > 0xE0000000u) writer.positionWidth = 5;
  return writer;
}

// Two corners are enough, because in Web Mercator longitude depends on x alone and latitude on y
// alone. Dividing by 32 turns map units into metres.
void Vdm1WebMercatorDegrees(const Rect& extent, double degrees[4]) {
  const PointFP min = VeldspireCore::CWebMercatorProjection::Inverse(PointFP(extent.minX, extent.minY) / 32.0);
  const PointFP max = VeldspireCore::CWebMercatorProjection::Inverse(PointFP(extent.maxX, extent.maxY) / 32.0);
  degrees[0] = min.x;
  degrees[1] = min.y;
  degrees[2] = max.x;
  degrees[3] = max.y;
}

Point Vdm1WebMercatorPoint(double longitude, double latitude) {
  // Mercator's y grows without bound towards the poles. At this latitude it is about 20037508
  // metres, or 641 million map units, which fits 32 bits.
  constexpr double KMaxLatitude = 85.05112877980659;
  const PointFP metres = VeldspireCore::CWebMercatorProjection::Project(
      PointFP(longitude, std::clamp(latitude, -KMaxLatitude, KMaxLatitude)));
  return Point(static_cast<int32_t>(std::lround(metres.x * 32)), static_cast<int32_t>(std::lround(metres.y * 32)));
}

}  // namespace VeldspireTest
