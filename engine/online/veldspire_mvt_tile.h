// The converted contents of one vector tile: map objects grouped by map
// layer (Mvt::Tile, Mvt::Layer), the tile's address (Mvt::TileKey), and the
// cache of converted tiles that every copy of a vector-tile database shares
// (Mvt::TileCache). A tile's objects, their contours, points and attribute
// texts all live in a few large blocks that the tile owns and frees
// together (Mvt::TileObject).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/veldspire_arc_cache.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace Mvt {

class Tile;

// One contour of a tile object: points in the tile's storage. It can be
// edited in place but not lengthened.
class TileContour final : public MWritableContour {
 public:
  TileContour(OutlinePoint* points, size_t count, bool closed) noexcept
      : m_points(points), m_count(count), m_closed(closed) {}

  ContourView ContourByIndex(size_t /*index*/) const override { return ContourView(m_points, m_count, m_closed); }
  bool MayHaveCurves() const override { return true; }
  size_t Points() const override { return m_count; }
  OutlinePoint Point(size_t index) const override { return m_points[index]; }
  bool Closed() const override { return m_closed; }
  void SetPoint(size_t index, const OutlinePoint& point) override { m_points[index] = point; }
  void ReduceSizeTo(size_t count) override { m_count = std::min(m_count, count); }
  // KErrorUnimplemented beyond the present size.
  void SetSize(size_t count) override;
  void SetClosed(bool closed) override { m_closed = closed; }
  // KErrorUnimplemented: the storage is fixed.
  void AppendPoint(const OutlinePoint& point) override;
  OutlinePoint* OutlinePointData() override { return m_points; }
  VeldspireCore::Point* PointData() override { return nullptr; }

 private:
  OutlinePoint* m_points;
  size_t m_count;
  bool m_closed;
};

// A map object made in its tile's storage, with its contours, points and
// attribute text there too (objects of the same rule outputs share their
// attribute text). It lives as long as its tile.
class TileObject final : public MapObject {
 public:
  // Without contours or attributes; style index -1.
  TileObject(const Tile& tile, RefCountedString layer, MapObjectType type, VeldspireCore::FeatureInfo info,
             uint64_t id) noexcept;

  size_t Contours() const override { return m_contourCount; }
  ContourView ContourByIndex(size_t index) const override { return m_contours[index].ContourByIndex(0); }
  bool MayHaveCurves() const override { return true; }
  Text StringAttributes() const override { return m_attributes; }
  Text Label() const override;
  WritableContourView WritableContour(size_t index) override { return WritableContourView(m_contours[index]); }
  std::shared_ptr<VeldspireCore::Projection> Projection() const override;

  // Contours and attributes in the tile's storage.
  void SetContours(TileContour* contours, size_t count) noexcept {
    m_contours = contours;
    m_contourCount = count;
  }
  void SetStringAttributes(Text attributes) noexcept { m_attributes = attributes; }

 private:
  const Tile& m_tile;
  TileContour* m_contours = nullptr;
  size_t m_contourCount = 0;
  Text m_attributes;
};

struct TileKey {
  int32_t zoom = 0;
  int32_t x = 0;
  int32_t y = 0;

  friend bool operator==(const TileKey& a, const TileKey& b) noexcept {
    return a.zoom == b.zoom && a.x == b.x && a.y == b.y;
  }
};

struct TileKeyHash {
  size_t operator()(const TileKey& key) const noexcept {
    return static_cast<size_t>(int64_t(key.zoom) ^ (int64_t(key.x) * 2) ^ (int64_t(key.y) * 4));
  }
};

// Ends an object made in its tile's storage; the tile frees the storage
// itself.
struct TileObjectDelete {
  void operator()(TileObject* object) const noexcept { object->~TileObject(); }
};
using TileObjectPtr = std::unique_ptr<TileObject, TileObjectDelete>;

// One map layer of a tile and its objects.
class Layer {
 public:
  Layer();
  explicit Layer(const MString& name);
  Layer(Layer&&) noexcept;
  Layer& operator=(Layer&&) noexcept;
  ~Layer();

  String name;
  std::vector<TileObjectPtr> objects;
};

// The layers in the order in which they first received an object; the
// first is "outline", holding the tile's rectangle. Read-only once made.
class Tile {
 public:
  // The objects' projection.
  explicit Tile(std::shared_ptr<VeldspireCore::Projection> projection);
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;
  ~Tile();

  // The layer of that name, or null.
  const Layer* FindLayer(const MString& name) const noexcept;

  const std::shared_ptr<VeldspireCore::Projection>& Projection() const noexcept { return m_projection; }

  // Room for `count` objects of type T (an object, contours, points or
  // text units) in the tile's storage, for as long as the tile lives. What
  // is made there is never destroyed by the tile, except the objects that
  // the layers hold.
  template <class T>
  T* Allocate(size_t count) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return static_cast<T*>(AllocateBytes(count * sizeof(T), alignof(T)));
  }
  // A copy of the text in the tile's storage.
  Text Keep(const MString& text);

 private:
  void* AllocateBytes(size_t bytes, size_t alignment);

  std::shared_ptr<VeldspireCore::Projection> m_projection;
  // Blocks of the common size, the last one being filled, and larger
  // blocks of one request each. Declared before the layers, so that they
  // go after their objects.
  std::vector<std::unique_ptr<std::byte[]>> m_blocks;
  std::vector<std::unique_ptr<std::byte[]>> m_largeBlocks;
  std::byte* m_free = nullptr;
  size_t m_left = 0;

 public:
  std::vector<Layer> layers;
};

// The converted tiles most used lately, at most 1,024, behind a mutex: the
// one state that copies of a database on several threads share.
class TileCache {
 public:
  static constexpr uint64_t KCapacity = 1024;

  TileCache() : m_cache(KCapacity) {}

  // The cached tile, or null.
  std::shared_ptr<Tile> Find(const TileKey& key);
  // Keeps the tile unless one is cached for the key already; returns the
  // tile now cached for the key.
  std::shared_ptr<Tile> Add(const TileKey& key, std::shared_ptr<Tile> tile);

 private:
  std::mutex m_mutex;
  ARCCache<TileKey, std::shared_ptr<Tile>, TileKeyHash> m_cache;
};

}  // namespace Mvt
}  // namespace VeldspireCore
