// MapObject: copying, attribute queries, centre, address reading and
// merging; the basic, on-curve and array kinds.
#include "mapdata/veldspire_map_object.h"

#include <algorithm>
#include <cstring>

#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_basic_map_object.h"

namespace VeldspireCore {

namespace {

constinit const Text KSpeedLimitKey(u"_s");
constinit const Text KTopKey(u"_t");
constinit const Text KBottomKey(u"_b");
constinit const Text KNameKey(u"name");
constinit const Text KRefKey(u"ref");
constinit const Text KHouseNameKey(u"addr:housename");
constinit const Text KHouseNumberKey(u"addr:housenumber");
// A path for StringAttributeUsingPath: the keys are tried from left to right and the first one
// with a value wins.
constinit const Text KPostcodePath(u"pco;addr:postcode;pcol;pcor");
constinit const Text KPostcodeLayer(u"postcode");
constinit const Text KAddressLayer(u"address");
constinit const Text KPositionLayer(u"_position");

// The feature type "bou" (boundary).
constexpr uint32_t KBoundaryType = 2549;

// The address-part types of the admin areas of levels 1 to 10.
constexpr int32_t KAdminAreaGeoCode[10] = {44, 42, 41, 40, 39, 38, 29, 28, 27, 26};

constexpr GeoCodeType GeoCode(int32_t value) noexcept { return static_cast<GeoCodeType>(value); }

// Appends `key` + ":" + the first `count` bytes of `locale` (ASCII) to
// `text`.
void SetLocaleKey(String& text, const MString& key, const char* locale, size_t count) {
  // Set replaces what text held, which lets StringAttributeForLocale use one String for both
  // tries. Key "name" with the first 2 bytes of "de_AT" gives "name:de".
  text.Set(key);
  text.Append(Text(u":"));
  const size_t start = text.Length();
  text.ResizeBuffer(start + count);
  uint16_t* units = text.WritableText();
  // The cast keeps a byte above 127 from being sign-extended where char is signed: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < count; i++) units[start + i] = static_cast<uint8_t>(locale[i]);
}

// Appends `item` to `name`, after ", " when the name is not empty.
void AppendNamePart(String& name, const MString& item) {
  if (item.IsEmpty()) return;
  if (!name.IsEmpty()) name.Append(Text(u", "));
  name.Append(item);
}

}  // namespace

// Copying.

std::unique_ptr<MapObject> MapObject::Copy(Result& result) const {
  // Array objects are not copied: the caller gets null and KErrorUnimplemented.
  if (m_type == MapObjectType::Array) {
    result = KErrorUnimplemented;
    return nullptr;
  }
  result = KErrorNone;
  const std::shared_ptr<VeldspireCore::Projection> projection = Projection();
  const size_t count = Contours();
  // The copy keeps curves in contours that can hold them, and plain points
  // otherwise.
  auto fill = [&](auto copy) -> std::unique_ptr<MapObject> {
    // The two classes have different contour types, so a generic lambda fills either. The copy
    // keeps the id and shares the projection.
    auto& contours = copy->ContourVector();
    contours.reserve(count);
    for (size_t i = 0; i < count; i++) {
      const ContourView view = ContourByIndex(i);
      auto& contour = contours.emplace_back();
      contour.SetClosed(view.Closed());
      contour.AppendContour(view);
    }
    copy->SetUserData(m_userData);
    copy->SetFeatureInfo(m_featureInfo);
    copy->SetStringAttributes(StringAttributes());
    return copy;
  };
  if (HasCurves()) return fill(std::make_unique<CBasicMapObject>(m_layer, m_type, projection, m_id));
  return fill(std::make_unique<COnCurveMapObject>(m_layer, m_type, projection, m_id));
}

// Feature info.

Result MapObject::SetSubType(uint32_t subType) {
  // Both checks come before the write, so a refused call leaves the feature info unchanged.
  if (m_featureInfo.IsRoute()) return KErrorUnimplemented;
  if (subType > VeldspireCore::FeatureInfo::KMaxSubType) return KErrorInvalidArgument;
  m_featureInfo.SetField(VeldspireCore::FeatureInfo::Field::SubType, subType);
  return KErrorNone;
}

double MapObject::SpeedLimit() const noexcept { return m_featureInfo.SpeedLimit(); }

double MapObject::SpeedLimit(const MString& attributes) { return OsmSpeedLimit(attributes.Attribute(KSpeedLimitKey)); }

// Attributes.

Text MapObject::StringAttributeUsingPath(const MString& path, const MString& defaultKey, Font* font) const {
  // Cuts the path at each semicolon. An empty part stands for defaultKey, so "name:en;;ref" tries
  // name:en, defaultKey and ref, and an empty path tries defaultKey alone.
  const Text attributes = StringAttributes();
  const uint16_t* units = path.Data();
  const size_t length = path.Length();
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < length && units[end] != ';') end++;
    const Text key(units + start, end - start);
    const Text value = attributes.Attribute(key.IsEmpty() ? defaultKey : static_cast<const MString&>(key));
    // A value the font cannot draw counts as missing, and the next key is tried.
    if (!value.IsEmpty() && (font == nullptr || font->CanDrawText(value))) return value;
    if (end >= length) return Text();
    start = end + 1;
  }
}

Text MapObject::StringAttributeForLocale(const MString& key, const char* locale) const {
  // Goes from the exact locale to the general: key "name" and locale "de_AT" try "name:de_AT",
  // "name:de" and then "name". A null or empty locale skips straight to the plain key.
  const Text attributes = StringAttributes();
  if (locale == nullptr || locale[0] == 0) return attributes.Attribute(key);
  // For an empty key the localised lookups go by "name", while the last fallback still uses the
  // empty key itself.
  const MString& base = key.IsEmpty() ? static_cast<const MString&>(KNameKey) : key;
  const size_t localeLength = std::strlen(locale);
  String localeKey;
  SetLocaleKey(localeKey, base, locale, localeLength);
  Text value = attributes.Attribute(localeKey);
  if (!value.IsEmpty()) return value;
  if (localeLength > 2) {
    SetLocaleKey(localeKey, base, locale, 2);
    value = attributes.Attribute(localeKey);
    if (!value.IsEmpty()) return value;
  }
  return attributes.Attribute(key);
}

// position is the caller's cursor: start it at 0 and hand it back untouched until the result is
// false.
bool MapObject::NextStringAttribute(size_t& position, Text& key, Text& value) const {
  const Text attributes = StringAttributes();
  if (attributes.IsEmpty()) return false;
  return attributes.NextAttribute(position, key, value);
}

std::map<String, String> MapObject::StringAttributeMap() const {
  // The map owns its strings. Where a key occurs twice, the later value overwrites the earlier
  // one.
  std::map<String, String> result;
  size_t position = 0;
  Text key;
  Text value;
  while (NextStringAttribute(position, key, value)) result[String(key)] = String(value);
  return result;
}

double MapObject::DimensionAttribute(const MString& key) const {
  return StringAttributes().Attribute(key).ToDimension();
}

double MapObject::Top() const { return DimensionAttribute(KTopKey); }

double MapObject::Bottom() const { return DimensionAttribute(KBottomKey); }

String MapObject::GenericName(const char* /*locale*/) const { return FeatureTypeName(m_featureInfo.Type()); }

// Geometry.

PointFP MapObject::Center() const {
  // A line's centre is taken halfway along it and so lies on the line, where the centre of gravity
  // of a bent line could lie beside it.
  switch (m_type) {
    case MapObjectType::Point:
      return PointAtLength(0);
    case MapObjectType::Line:
      return PointAtLength(Length() / 2);
    default:
      return CenterOfGravity();
  }
}

// Addresses.

GeoCodeType MapObject::GeoCodeType() const {
  // Asks the feature type first, then the boundary level, then the layer name; the first that
  // gives an answer decides. Code 0 stands for no address part.
  const FeatureType type = m_featureInfo.Type();
  const VeldspireCore::GeoCodeType fromType = GeoCodeTypeFromFeatureType(type);
  if (fromType != GeoCode(0)) return fromType;
  if (!m_featureInfo.IsRoute() && type == KBoundaryType) {
    // Sub-type 1 gives entry 0, which is 44, and sub-type 10 gives 26. The range check guards the
    // table, and a boundary that fails it gets 0 without a look at the layer.
    const uint32_t subType = m_featureInfo.SubType();
    if (m_type == MapObjectType::Polygon && subType >= 1 && subType <= 10)
      return GeoCode(KAdminAreaGeoCode[subType - 1]);
    return GeoCode(0);
  }
  const String& layer = *m_layer;
  if (layer == KPostcodeLayer) return GeoCode(25);
  if (layer == KAddressLayer) return GeoCode(2);
  if (layer == KPositionLayer) return GeoCode(1);
  return GeoCode(0);
}

GeoCodeItem MapObject::GeoCodeItem(const char* locale) const {
  VeldspireCore::GeoCodeItem item;
  item.type = GeoCodeType();
  const int32_t type = static_cast<int32_t>(item.type);
  item.name = StringAttributeForLocale(Text(), locale);
  // Type 3 puts house name and number behind the name: "Town Hall" and "5" give "Town Hall, 5".
  // Types 16 to 20 add the ref in brackets, as in "High Street (A1)", or use it alone when there
  // is no name.
  if (type == 3) {
    AppendNamePart(item.name, StringAttributeForLocale(KHouseNameKey, locale));
    AppendNamePart(item.name, StringAttributeForLocale(KHouseNumberKey, locale));
  } else if (type >= 16 && type <= 20) {
    const Text ref = StringAttributeForLocale(KRefKey, locale);
    if (!ref.IsEmpty()) {
      if (item.name.IsEmpty()) {
        item.name = ref;
      } else {
        item.name.Append(Text(u" ("));
        item.name.Append(ref);
        item.name.Append(Text(u")"));
      }
    }
  }
  item.postcode = StringAttributeUsingPath(KPostcodePath, Text(), nullptr);
  // 25 is also what GeoCodeType gives objects of the postcode layer; their own name serves when no
  // postcode attribute is set.
  if (type == 25 && item.postcode.IsEmpty()) item.postcode = StringAttributeForLocale(Text(), locale);
  return item;
}

bool MapObject::Mergeable(const MapObject& other) const {
  // Kind, layer and feature type must agree, then an equal label or ref is enough: "High Street"
  // and "Main Street", both with ref "A1", can merge. Two objects with neither label nor ref stay
  // apart.
  if (m_type != other.m_type || !(*m_layer == *other.m_layer)) return false;
  if (m_featureInfo.Type() != other.m_featureInfo.Type()) return false;
  const Text label = Label();
  if (!label.IsEmpty() && label == other.Label()) return true;
  const Text ref = StringAttributes().Attribute(KRefKey);
  return !ref.IsEmpty() && ref == other.StringAttributes().Attribute(KRefKey);
}

bool MapObjectUserDataLessThan(const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) noexcept {
  // Compares the packed value that LoadObjects makes from style index and item index. Objects with
  // equal values keep their order only in a stable sort.
  return a->UserData() < b->UserData();
}

// Multiplies each coordinate by 32 in place, so a second call scales again. The shift is made
// unsigned to wrap instead of overflowing: 3 becomes 96 and -1 becomes -32, and values from
// -67108864 to 67108863 fit.
void ConvertTo32nds(MapObject& object) {
  const size_t count = object.Contours();
  for (size_t i = 0; i < count; i++) {
    WritableContourView contour = object.WritableContour(i);
    const size_t points = contour.Points();
    if (OutlinePoint* data = contour.OutlinePointData()) {
      for (size_t j = 0; j < points; j++) {
        data[j].x = static_cast<int32_t>(static_cast<uint32_t>(data[j].x) << 5);
        data[j].y = static_cast<int32_t>(static_cast<uint32_t>(data[j].y) << 5);
      }
    } else if (VeldspireCore::Point* plain = contour.PointData()) {
      for (size_t j = 0; j < points; j++) {
        plain[j].x = static_cast<int32_t>(static_cast<uint32_t>(plain[j].x) << 5);
        plain[j].y = static_cast<int32_t>(static_cast<uint32_t>(plain[j].y) << 5);
      }
    } else {
      for (size_t j = 0; j < points; j++) {
        OutlinePoint p = contour.Point(j);
        p.x = static_cast<int32_t>(static_cast<uint32_t>(p.x) << 5);
        p.y = static_cast<int32_t>(static_cast<uint32_t>(p.y) << 5);
        contour.SetPoint(j, p);
      }
    }
  }
}

// The contour kinds.

template <class C>
CContourMapObject<C>::CContourMapObject(RefCountedString layer, MapObjectType type,
                                        std::shared_ptr<VeldspireCore::Projection> projection, uint64_t id,
                                        VeldspireCore::UserData userData)
    : MapObject(std::move(layer), id, type, VeldspireCore::FeatureInfo(FeatureType(32)), userData),
      m_projection(std::move(projection)) {}

template <class C>
Text CContourMapObject<C>::Label() const {
  const uint16_t* units = m_attributes.Data();
  const size_t length = m_attributes.Length();
  // The label is what stands before the first zero unit of the attribute string, or the whole
  // string when it has none.
  size_t end = 0;
  while (end < length && units[end] != 0) end++;
  return Text(units, end);
}

template <class C>
void CContourMapObject<C>::Normalize() {
  size_t minimum;
  switch (m_type) {
    case MapObjectType::Point:
      minimum = 1;
      break;
    case MapObjectType::Line:
      minimum = 2;
      break;
    case MapObjectType::Polygon:
      minimum = 3;
      break;
    default:
      return;
  }
  std::erase_if(m_contours, [minimum](const C& contour) { return contour.Points() < minimum; });
}

template <class C>
void CContourMapObject<C>::ReverseContours() {
  // Turns round the order of the contours; the points inside each one keep theirs.
  std::reverse(m_contours.begin(), m_contours.end());
}

template class CContourMapObject<Contour>;
template class CContourMapObject<OnCurveContour>;

CBasicMapObject::CBasicMapObject(RefCountedString layer, MapObjectType type,
                                 std::shared_ptr<VeldspireCore::Projection> projection, uint64_t id)
    : CContourMapObject<Contour>(std::move(layer), type, std::move(projection), id, 0) {}

CBasicMapObject::CBasicMapObject(RefCountedString layer, MapObjectType type,
                                 std::shared_ptr<VeldspireCore::Projection> projection, uint64_t id,
                                 VeldspireCore::UserData userData)
    : CContourMapObject<Contour>(std::move(layer), type, std::move(projection), id, userData) {}

CBasicMapObject::CBasicMapObject(const VeldspireCore::Point& point, RefCountedString layer,
                                 std::shared_ptr<VeldspireCore::Projection> projection, int radius, uint64_t id)
    : CContourMapObject<Contour>(std::move(layer), radius > 0 ? MapObjectType::Polygon : MapObjectType::Point,
                                 std::move(projection), id, 0) {
  // A positive radius has already made the type Polygon in the initialiser, so the contour has to
  // match it.
  Contour& contour = m_contours.emplace_back();
  if (radius > 0)
    contour.MakeCircle(point.x, point.y, radius);
  else
    contour.AppendPoint(OutlinePoint(point));
}

// An id of 0 takes over the source's id. User data starts at 0 and is not taken over, unlike
// attributes and feature info.
CBasicMapObject::CBasicMapObject(const MapObject& source, RefCountedString layer, int radius, uint64_t id)
    : CContourMapObject<Contour>(std::move(layer), source.Type(), source.Projection(), id ? id : source.Id(), 0) {
  const size_t count = source.Contours();
  if (source.Type() == MapObjectType::Point && radius > 0 && count > 0) {
    // The base was built with type Point, so it is changed here for the circle. Just the first
    // point of the first contour is used, or a default one if that contour is empty.
    m_type = MapObjectType::Polygon;
    const ContourView first = source.ContourByIndex(0);
    const OutlinePoint center = first.Points() ? first.Point(0) : OutlinePoint();
    m_contours.emplace_back().MakeCircle(center.x, center.y, radius);
  } else {
    m_contours.reserve(count);
    for (size_t i = 0; i < count; i++) {
      const ContourView view = source.ContourByIndex(i);
      Contour& contour = m_contours.emplace_back();
      contour.SetClosed(view.Closed());
      contour.AppendContour(view);
    }
  }
  m_attributes.Set(source.StringAttributes());
  m_featureInfo = source.FeatureInfo();
}

CBasicMapObject::CBasicMapObject(const MapObject& source, int radius, uint64_t id)
    : CBasicMapObject(source, source.LayerName(), radius, id) {}

COnCurveMapObject::COnCurveMapObject(RefCountedString layer, MapObjectType type,
                                     std::shared_ptr<VeldspireCore::Projection> projection, uint64_t id)
    : CContourMapObject<OnCurveContour>(std::move(layer), type, std::move(projection), id, 0) {}

// The fixed Array type means that Copy refuses these objects and Normalize leaves their contours
// alone.
CBasicArrayMapObject::CBasicArrayMapObject(RefCountedString layer,
                                           std::shared_ptr<VeldspireCore::Projection> projection, uint64_t id,
                                           VeldspireCore::UserData userData)
    : CBasicMapObject(std::move(layer), MapObjectType::Array, std::move(projection), id, userData) {}

}  // namespace VeldspireCore
