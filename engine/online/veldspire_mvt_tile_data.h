// Mvt::TileData: the decoded contents of one Mapbox vector tile (version 2,
// also read for version 1): its layers with their names, extents, keys,
// values as text and features with raw geometry command integers; and the
// decoding of a feature's geometry commands into contours.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

class AffineTransform;
class Contour;
class InputStream;
struct OutlinePoint;

namespace Mvt {

class TileData {
 public:
  class Feature {
   public:
    // The geometry as contours of map points: each command's points are
    // moved by the cursor and mapped through the transform. A MoveTo ends
    // the contour before it (open); a ClosePath closes the current contour,
    // reverses its points and ends it, dropping a ring of zero length; a
    // point equal to the one before it is left out. KErrorCorrupt for a
    // command with parameters other than MoveTo or LineTo and for
    // parameters that run past the end of the geometry. Appends to
    // `contours`.
    void DecodeGeometry(const AffineTransform& transform, std::vector<Contour>& contours) const;
    // One contour of a decoded geometry: `count` points from `first` on.
    struct TRun {
      uint32_t first;
      uint32_t count;
      bool closed;
    };
    // The same contours as runs of points, appended to `points` and `runs`:
    // nothing is allocated once both have grown.
    void DecodeGeometry(const AffineTransform& transform, std::vector<OutlinePoint>& points,
                        std::vector<TRun>& runs) const;

    // 0 when absent.
    uint64_t id = 0;
    // 0 point, 1 line, 2 polygon, -1 unknown or absent.
    int32_t type = -1;
    // The command integers as stored.
    std::span<const uint32_t> geometry;
    // Pairs of (key index, value index) into the layer's keys and values.
    std::span<const uint32_t> tags;
  };

  // A layer owns the integers its features view; it moves but is not
  // copied.
  class Layer {
   public:
    Layer() = default;
    // Reads one layer message of `length` bytes from the stream's position.
    Layer(InputStream& stream, uint64_t length);
    Layer(Layer&&) noexcept = default;
    Layer& operator=(Layer&&) noexcept = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    // Keeps the integers' storage for the thread's next layers.
    ~Layer();

    String name;
    // The side of the tile's coordinate square; 4096 when not given.
    uint32_t extent = 4096;
    // Every "-" replaced by "_", so that keys can be expression variables.
    std::vector<String> keys;
    // Each value as text: strings as they are, numbers in their shortest
    // decimal form, booleans as "1" or "0".
    std::vector<String> values;
    std::vector<Feature> features;
    // The tags and geometry of every feature, one after another; the
    // features view them.
    std::vector<uint32_t> integers;
  };

  TileData() = default;
  // Reads a whole tile, up to the end of the stream. KErrorCorrupt for
  // data that break the format (a wrong wire type, a length past its
  // message, a layer version other than 1 or 2, a value of unknown kind, a
  // tag index beyond the layer's keys or values); KErrorEndOfData when the
  // stream ends inside a field.
  explicit TileData(InputStream& stream);

  std::vector<Layer> layers;
};

}  // namespace Mvt
}  // namespace VeldspireCore
