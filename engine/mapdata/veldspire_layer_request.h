// Requests for map objects: LayerDataParam for one layer, MultiLayerDataParam
// for several, with their wire forms; the parameters for creating a
// writable database; and the two-byte grid record of older data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "geometry/veldspire_clip.h"

namespace VeldspireCore {

class MapObject;

class InputStream;
class MapDataCondition;
class OutputStream;
class Projection;

// How a data source clips the objects it hands out: 0 whole objects; 1 and
// 2 clipped to the request's region (2 keeps lines cut into several pieces
// whole when it cannot hand them out separately).
enum TMapDataClipOperation : uint32_t {};

// What the objects are for: 0 drawing, 1 vector tiles (lets the loader skip
// layers by their content), 2 labels only, 3 finding.
enum MapObjectPurpose : uint32_t {};
constexpr MapObjectPurpose KPurposeVectorTiles{1};
constexpr MapObjectPurpose KPurposeLabels{2};
constexpr MapObjectPurpose KPurposeFind{3};

// The request for the objects of one layer.
class LayerDataParam {
 public:
  LayerDataParam() = default;
  // Reads the wire form: layer, clip outline, clip operation, scale
  // denominator, purpose and condition. A condition without tests is kept
  // as none.
  explicit LayerDataParam(InputStream& stream);
  void Write(OutputStream& stream) const;

  // A layer name, or a layer pattern (a trailing '/' takes the layers below).
  String layer;
  // The region the objects must meet; an empty rectangle means no clipping.
  ClipRegion clipRegion;
  TMapDataClipOperation clipOperation{};
  // The scale the objects are wanted for; 25000 asks for full-detail roads.
  int32_t scaleDenominator = 0;
  MapObjectPurpose purpose{};
  // Objects must pass it; null for all objects. Its matched style index
  // travels in the low half of each object's user data.
  std::shared_ptr<MapDataCondition> condition;
  // A test of each object before its geometry is read (its type, layer,
  // feature info and string attributes are set), so that objects the
  // caller would drop are neither read whole nor clipped; null for none.
  // Sources that cannot test early hand out every object, so the caller
  // still tests what it gets. Not part of the wire form.
  std::function<bool(const MapObject&)> headerTest;
  // Beyond this rectangle only objects that may carry a label are wanted:
  // those with string attributes, or none when `labelsBeyond` is false (a
  // drawing with a label buffer needs only labels beyond the part it
  // shows). Empty: every object is wanted. Sources may hand out the others
  // all the same. Not part of the wire form.
  Rect drawnArea;
  bool labelsBeyond = true;
};

// Requests for several layers, served in this order.
class MultiLayerDataParam {
 public:
  // Writes format number 4, the item count and the items.
  void Write(OutputStream& stream) const;
  // Replaces the items by those read. Throws KErrorUnknownVersion for a
  // format other than 4. A failed read leaves the items read so far.
  void Read(InputStream& stream);

  std::vector<LayerDataParam> items;
};

// What an accessor needs to create a writable database.
class CWritableDataBaseParam {
 public:
  std::shared_ptr<VeldspireCore::Projection> projection;
  String dataSetName;
  String copyright;
  // The file to create (not used by the in-memory map).
  String fileName;
};

namespace OLD {

// A grid value with two flags, from older data.
class TMapGrid {
 public:
  // Two bytes: the grid value, then the flags in bits 0 and 1.
  void Write(OutputStream& stream) const;
  // Throws KErrorEndOfData when fewer than two bytes remain.
  void Read(InputStream& stream);

  uint32_t value = 0;  // 8 bits are kept
  bool flag0 = false;
  bool flag1 = false;
};

}  // namespace OLD

}  // namespace VeldspireCore
