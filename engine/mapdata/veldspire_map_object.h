// MapObject: one map feature (geometry in map units, a shared layer name,
// an id, an object type, a FeatureInfo, 64 bits of user data and a text of
// string attributes whose first part is the label), with its attribute
// queries, descriptions, address reading and wire form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_writable_contour.h"

namespace VeldspireCore {

class AbbreviationDictionary;
class AffineTransform;
class BitmapView;
class ClipRegion;
class COnCurveMapObject;
class Font;
class Geometry;
class MapTransform;
struct MapObjectMatch;
class Outline;
class OutputStream;
class Projection;

// What a map object is. Values outside 0 to 3 may arrive from stored data;
// the code that reads them treats them as invalid.
enum class MapObjectType : int32_t {
  Point = 0,    // one contour of one point
  Line = 1,     // open polylines
  Polygon = 2,  // closed areas, holes as further contours
  Array = 3     // a bitmap placed by an affine transform
};

// Data of the object's holder. Data sources store the style index (the
// matched test of the request's condition) in the low 32 bits and the index
// of the layer request that loaded the object in the high 32 bits, so that
// ordering by the signed value orders by request, then style.
using UserData = int64_t;

constexpr int32_t UserDataStyleIndex(UserData data) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(data)));
}
constexpr int32_t UserDataLayerRequestIndex(UserData data) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(data) >> 32));
}
constexpr UserData MakeUserData(int32_t styleIndex, int32_t layerRequestIndex) noexcept {
  return static_cast<UserData>((static_cast<uint64_t>(static_cast<uint32_t>(layerRequestIndex)) << 32) |
                               static_cast<uint32_t>(styleIndex));
}

// An object's address reading.
struct GeoCodeItem {
  VeldspireCore::GeoCodeType type = static_cast<VeldspireCore::GeoCodeType>(0);
  String name;
  String postcode;
};

// The abstract map object. Kinds own their geometry and attributes; file
// kinds may read them on demand. Objects are owned through unique pointers
// and copied only through Copy.
class MapObject : public MPath {
 public:
  ~MapObject() override = default;
  MapObject(const MapObject&) = delete;
  MapObject& operator=(const MapObject&) = delete;

  // Virtual operations after those of MPath, in this order.

  // A new object with the same data: the on-curve kind when the geometry
  // has no curves, else the basic kind; `result` is 0. Arrays are refused:
  // null, with `result` KErrorUnimplemented.
  virtual std::unique_ptr<MapObject> Copy(Result& result) const;
  // The attribute text: the label, then NUL-separated key=value entries.
  virtual Text StringAttributes() const = 0;
  // The attribute text up to its first NUL.
  virtual Text Label() const = 0;
  // An adapter over contour `index` that edits the object in place.
  virtual WritableContourView WritableContour(size_t index) = 0;
  // The attribute text for editing, or null when the kind cannot edit it.
  virtual MString* WritableStringAttributes() { return nullptr; }
  // The bitmap and its transform to map units of an array object.
  virtual const BitmapView* Bitmap() const { return nullptr; }
  virtual const AffineTransform* BitmapTransform() const { return nullptr; }
  // Removes contours shorter than the object type needs (point 1, line 2,
  // polygon 3 points); arrays are left alone.
  virtual void Normalize() {}
  virtual void Simplify(int /*resolution*/) {}
  // An extension point that no kind fills.
  virtual void* AttribSet() { return nullptr; }
  virtual std::shared_ptr<VeldspireCore::Projection> Projection() const { return {}; }

  // Fields.
  const RefCountedString& LayerName() const noexcept { return m_layer; }
  uint64_t Id() const noexcept { return m_id; }
  MapObjectType Type() const noexcept { return m_type; }
  VeldspireCore::FeatureInfo FeatureInfo() const noexcept { return m_featureInfo; }
  void SetFeatureInfo(VeldspireCore::FeatureInfo info) noexcept { m_featureInfo = info; }
  VeldspireCore::UserData UserData() const noexcept { return m_userData; }
  void SetUserData(VeldspireCore::UserData data) noexcept { m_userData = data; }

  // Sets the sub-type of a non-route feature info: KErrorUnimplemented for
  // a route, KErrorInvalidArgument for 2048 or more, leaving it unchanged.
  Result SetSubType(uint32_t subType);
  // The speed limit of a route in km/h; 0 for a non-route.
  double SpeedLimit() const noexcept;
  // The OpenStreetMap speed limit of the attribute "_s" of an attribute
  // text, in km/h; 0 when it gives none.
  static double SpeedLimit(const MString& attributes);

  // Attributes. Texts returned view the object's attribute text and are
  // valid until it changes.

  // Tries the semicolon-separated keys of `path` in order; an empty key
  // stands for `defaultKey`, or the label when that is empty. Gives the
  // first non-empty value that `font` (when not null) can draw.
  Text StringAttributeUsingPath(const MString& path, const MString& defaultKey, Font* font) const;
  // The attribute key:locale, then key:<first two letters of the locale>,
  // then key itself ("name" stands in the first two for an empty key).
  Text StringAttributeForLocale(const MString& key, const char* locale) const;
  // Steps through the label (with an empty key) and the entries; false when
  // nothing is left or the text is empty. Start with position 0.
  bool NextStringAttribute(size_t& position, Text& key, Text& value) const;
  // Every pair NextStringAttribute gives (the label under the empty key); a
  // repeated key keeps its last value.
  std::map<String, String> StringAttributeMap() const;
  // The attribute read as a length in metres.
  double DimensionAttribute(const MString& key) const;
  // The heights of the top and bottom of the object ("_t" and "_b").
  double Top() const;
  double Bottom() const;
  // The name of the feature type; the locale is not used.
  String GenericName(const char* locale) const;

  // The attribute text, then [layer,feature type name,type character], in
  // UTF-8 with each NUL written as '|'.
  std::string Description() const;
  // Id, label, layer, types, route properties and attributes as a
  // comma-separated list in UTF-8.
  std::string VerboseDescription() const;

  // The middle of the object in map units: the point of a point object, the
  // point halfway along a line, the centre of gravity otherwise.
  PointFP Center() const;
  // The kind of address part the object is.
  VeldspireCore::GeoCodeType GeoCodeType() const;
  // The address part: its type, name (for the locale) and postcode.
  VeldspireCore::GeoCodeItem GeoCodeItem(const char* locale) const;
  // True when both have the same type, layer and feature type and the
  // label, or else the "ref", of this object is not empty and equal to the
  // other's.
  bool Mergeable(const MapObject& other) const;

  // Text matching (find/veldspire_map_object_match.cpp).

  // The first attribute, in attribute order, whose value holds the text
  // under the method: the whole value (from its start only with the prefix
  // flag), or with `inText` a part of it that starts, and without the
  // prefix flag also ends, on a word boundary. `attributes` (may be null)
  // names the attributes tested, separated by spaces or commas, with '*'
  // and '?' wildcards and "$" for the label; empty values are passed over.
  MapObjectMatch Match(const MString& text, StringMatchMethod method, const MString* attributes, bool inText) const;
  // How well the text names the object, 0 (no match) to 4 (a whole name):
  // the best grade of the label, the names and, by the object's address
  // part type, its house name and number, road reference or post code.
  // With a dictionary, abbreviated forms are tried too, and a match found
  // only with the dictionary's words left out grades 1.
  int32_t MatchType(const MString& text, const AbbreviationDictionary* dictionary) const;

  // Terrain height (veldspire_height.cpp): the height in metres at a point
  // in map units from the object's raster of 16-bit metres (interpolated)
  // or, with `is16Bit` clear, of 8-bit coded feet. The inverse of the
  // bitmap transform is computed when not given. Points beyond the raster
  // take its edge samples. False, with `height` -32768, when the object has
  // no raster of that depth or no height there.
  bool GetHeight(const PointFP& point, bool is16Bit, const AffineTransform* inverseTransform, double& height) const;

  // Geometry as a whole (veldspire_map_object_geometry.cpp). The measures
  // taking a Result& never throw: they report 24 (KErrorNoProjection)
  // without a projection, the code of a Result raised inside, 2 for
  // exhausted memory and 1 for anything else, and then answer 0.

  // Projects every contour in place.
  void Project(const MapTransform& transform);
  void Project(const VeldspireCore::Projection& projection);
  // Moves every point, control points included, by (dx, dy).
  void Offset(int32_t dx, int32_t dy);
  // The area in square metres on the ellipsoid, positive either way round.
  double Area(Result& result) const;
  // The length of a line or the perimeter of a polygon, in metres.
  double LengthOrPerimeter(Result& result) const;
  // Center() in degrees (x longitude, y latitude).
  PointFP CenterInDegrees(Result& result) const;
  // The box of every point, control points included, in degrees.
  RectFP BoundsInDegrees(Result& result) const;
  // The geometry in degrees; on failure the geometry in map units.
  VeldspireCore::Geometry GeometryInDegrees(Result& result) const;
  // Replaces the contours of a line or polygon by their smoothed form,
  // when smoothing changes anything.
  void Smooth();
  // A basic object with the contours flattened within `tolerance`; null
  // for points, arrays and objects without curves.
  std::unique_ptr<MapObject> Flatten(double tolerance) const;
  // An on-curve object with id 0 whose contours have points inserted where
  // they cross multiples of `step` (MPath::Interpolate), closed for
  // polygons.
  std::unique_ptr<COnCurveMapObject> Interpolate(int32_t step) const;

  // Clipping to a rectangle or a region. False: the object needs no
  // clipping and is used as it is. True: `clipped` (and, for a line cut in
  // pieces, `pieces`) replace it; true with `clipped` empty means nothing
  // remains. A line cut into several pieces goes into `clipped` and
  // `pieces` one piece each when `pieces` is given; otherwise
  // `keepCutLines` answers false (use the whole line) and without it the
  // pieces stay together in one object.
  bool Clip(const Rect& rect, std::unique_ptr<MapObject>& clipped, std::vector<std::unique_ptr<MapObject>>* pieces,
            bool keepCutLines) const;
  // A region's rectangle is used for rectangular regions and for lines. An
  // object whose box does not meet the region's rectangle is left as it is.
  bool Clip(const ClipRegion& region, std::unique_ptr<MapObject>& clipped,
            std::vector<std::unique_ptr<MapObject>>* pieces, bool keepCutLines) const;
  // The common tail of both: builds the clipped objects from the clipped
  // path, whose contours it takes over.
  bool ClipHelper(Outline& path, std::unique_ptr<MapObject>& clipped, std::vector<std::unique_ptr<MapObject>>* pieces,
                  bool keepCutLines) const;
  using MPath::Clip;

  // Wire form (veldspire_map_object_io.cpp).

  // Writes the object in degrees, with this object's projection or else
  // `projection`. Never throws: returns 0 or the code of the failure
  // (KErrorUnimplemented for arrays, KErrorNoProjection without projection).
  Result Write(OutputStream& stream, const VeldspireCore::Projection* projection) const;
  // Writes the object in map units, followed by its user data as the style
  // index and the layer request index. Throws on failure.
  void WriteInMapCoords(OutputStream& stream) const;
  // The common writer of both forms.
  void WriteHelper(OutputStream& stream, const VeldspireCore::Projection* projection, bool inDegrees,
                   bool withIndexes) const;

 protected:
  MapObject(RefCountedString layer, uint64_t id, MapObjectType type, VeldspireCore::FeatureInfo info,
            VeldspireCore::UserData userData) noexcept
      : m_layer(std::move(layer)), m_id(id), m_type(type), m_featureInfo(info), m_userData(userData) {}

  RefCountedString m_layer;
  uint64_t m_id;
  MapObjectType m_type;
  VeldspireCore::FeatureInfo m_featureInfo;
  VeldspireCore::UserData m_userData;
};

// Orders objects by their user data as signed 64-bit numbers.
bool MapObjectUserDataLessThan(const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) noexcept;

// Clips an array object to a region: its bitmap cut to the region and
// placed over the part it covers. True with `clipped` empty when nothing
// remains; false (use the object as it is) without a bitmap or a bitmap
// transform.
bool ClipArrayMapObject(const MapObject* object, const ClipRegion& region, std::unique_ptr<MapObject>& clipped);

// Multiplies x and y of every point by 32 in place, turning whole map metres
// into map units; point types are kept.
void ConvertTo32nds(MapObject& object);

}  // namespace VeldspireCore
