// The short and verbose text descriptions of a map object.
#include <string>

#include <fmt/format.h>

#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// On a road, the presence of this attribute gives the "restricted turn" item. Its value holds
// packed numbers rather than readable text, so the attribute list decodes it with
// TurnRestrictionText.
constinit const Text KTurnRestrictionKey(u"_R");

// Appends an item without limit on the number of items.
void AppendItem(String& text, const MString& key, const MString& value, size_t& count) {
  text.AppendCommaSeparated(key, value, count, KNulTerminated);
}

void AppendItem(String& text, const char16_t* key, const MString& value, size_t& count) {
  AppendItem(text, Text(key), value, count);
}

void AppendItem(String& text, const char16_t* key, const std::string& value, size_t& count) {
  AppendItem(text, Text(key), String(value), count);
}

// An item without a key.
void AppendFlag(String& text, const char16_t* value, size_t& count) { AppendItem(text, Text(), Text(value), count); }

// The members of a turn restriction attribute: pairs of units, each pair
// packing a 30-bit number of an id and role bits.
String TurnRestrictionText(const MString& value) {
  std::string text = "[";
  // An odd unit at the end is dropped by the division, and an empty value gives "[]".
  const size_t pairs = value.Length() / 2;
  for (size_t i = 0; i < pairs; i++) {
    const uint32_t u0 = value[2 * i];
    const uint32_t u1 = value[2 * i + 1];
    // The lowest bit of both units is discarded and the remaining bits are joined, those of u0 on
    // top. Units 3 and 21 give (1 << 15) | 10 = 32778: bit 0 is clear and bit 1 set, so the role
    // is "to", bit 2 is clear, so "positive" is not added, and the id is 32778 >> 3 = 4097.
    const uint32_t v = ((u0 >> 1) << 15) | (u1 >> 1);
    // Bit 0 wins over bit 1; with both clear the role is "from".
    const char* role = (v & 1) ? "via" : (v & 2) ? "to" : "from";
    if (i) text += ", ";
    text += fmt::format("id={} role={}{}", v >> 3, role, (v & 4) ? " positive" : "");
  }
  text += "]";
  return String(text);
}

// The route items of a route feature word whose type is a route type.
void AppendRouteItems(String& text, const MapObject& object, size_t& count) {
  const FeatureInfo info = object.FeatureInfo();
  const uint32_t word = info.RawValue();
  // Bits 15 to 22 hold the speed; 0 leaves the item out.
  if (const uint32_t speed = (word >> 15) & 0xFF) AppendItem(text, u"speed limit", fmt::format("{} kph", speed), count);
  // The two low bits are one number, not two flags: 0 and 3 add no item.
  const uint32_t state = word & 3;
  if (state == 2)
    AppendFlag(text, u"tunnel", count);
  else if (state == 1)
    AppendFlag(text, u"bridge", count);
  if (word & (1u << 14)) AppendFlag(text, u"toll", count);
  if (FeatureTypeIsRoad(info.Type())) {
    if (word & (1u << 13)) AppendFlag(text, u"roundabout", count);
    if (!object.StringAttributes().Attribute(KTurnRestrictionKey).IsEmpty())
      AppendFlag(text, u"restricted turn", count);
    // One-way is tested first, so a one-way road gets no driving side even when bit 12 is set.
    if (word & (1u << 11))
      AppendFlag(text, u"one-way", count);
    else if (word & (1u << 12))
      AppendFlag(text, u"drive on left", count);
    else
      AppendFlag(text, u"drive on right", count);
  }
  // A set bit forbids access, and the texts below name either what is left or what is barred. Bits
  // 28 and 29 without 27, for example, give "pedestrian access only". Combined cases come before
  // single ones, so at most one text of the chain is added.
  const bool noPedestrians = word & (1u << 27);
  const bool noCycles = word & (1u << 28);
  const bool noMotorVehicles = word & (1u << 29);
  if (noMotorVehicles && noCycles) {
    AppendFlag(text, noPedestrians ? u"no normal access" : u"pedestrian access only", count);
  } else if (noMotorVehicles) {
    AppendFlag(text, noPedestrians ? u"cycle access only" : u"pedestrian and cycle access only", count);
  } else if (noPedestrians && noCycles) {
    AppendFlag(text, u"motor vehicle access only", count);
  } else if (noCycles) {
    AppendFlag(text, u"no access for cycles", count);
  } else if (noPedestrians) {
    AppendFlag(text, u"no access for pedestrians", count);
  }
  // These two bits are independent of the chain above and may add items after its text.
  if (word & (1u << 30)) AppendFlag(text, u"no access for emergency vehicles", count);
  if (word & (1u << 31)) AppendFlag(text, u"other access rules", count);
}

}  // namespace

std::string MapObject::Description() const {
  String text(StringAttributes());
  text.Append(Text(u"["));
  text.Append(*m_layer);
  text.Append(Text(u","));
  text.Append(FeatureTypeName(m_featureInfo.Type()));
  text.Append(Text(u","));
  // A type outside the enumeration adds no character, so the text then ends in ",]".
  switch (m_type) {
    case MapObjectType::Point:
      text.Append(Text(u"."));
      break;
    case MapObjectType::Line:
      text.Append(Text(u"-"));
      break;
    case MapObjectType::Polygon:
      text.Append(Text(u"@"));
      break;
    case MapObjectType::Array:
      text.Append(Text(u"#"));
      break;
  }
  text.Append(Text(u"]"));
  std::string utf8 = text.CreateUtf8String();
  // Replacing byte by byte cannot damage other characters, because in UTF-8 a zero byte occurs
  // only as NUL itself.
  for (char& c : utf8)
    if (c == 0) c = '|';
  return utf8;
}

std::string MapObject::VerboseDescription() const {
  const FeatureType featureType = m_featureInfo.Type();
  const bool route = m_featureInfo.IsRoute();
  String text;
  size_t count = 0;
  AppendItem(text, u"id", fmt::format("{}", m_id), count);
  AppendItem(text, Text(), Label(), count);
  AppendItem(text, u"layer", *m_layer, count);
  static constexpr const char16_t* KTypeNames[] = {u"point", u"line", u"polygon", u"array"};
  const int32_t type = static_cast<int32_t>(m_type);
  // The range check keeps an invalid stored type from indexing outside KTypeNames.
  AppendItem(text, Text(u"object type"), Text(type >= 0 && type <= 3 ? KTypeNames[type] : u" [invalid object type]"),
             count);
  AppendItem(text, u"feature type", FeatureTypeName(featureType), count);
  if (const uint32_t subType = m_featureInfo.SubType())
    AppendItem(text, u"sub-type", fmt::format("{}", subType), count);
  if (const int level = m_featureInfo.Level()) AppendItem(text, u"level", fmt::format("{}", level), count);
  if (featureType < 32) {
    if (route) {
      AppendRouteItems(text, *this, count);
    } else if (FeatureTypeIsRoad(featureType)) {
      if (!StringAttributes().Attribute(KTurnRestrictionKey).IsEmpty()) AppendFlag(text, u"restricted turn", count);
      // The driving side is fixed here, since the one-way and drive-on-left bits are read only
      // from route words.
      AppendFlag(text, u"drive on right", count);
    }
  }

  // The attributes, as a second list after "; ".
  size_t attributeCount = 0;
  // The first step gives the label under an empty key, so a non-empty label appears in this list
  // as well.
  size_t position = 0;
  Text key;
  Text value;
  while (NextStringAttribute(position, key, value)) {
    // Skipping comes before the separator, so "; " is not written when all values are empty.
    if (value.IsEmpty()) continue;
    if (attributeCount == 0) text.Append(Text(u"; "));
    if (key == KTurnRestrictionKey)
      AppendItem(text, key, TurnRestrictionText(value), attributeCount);
    else
      AppendItem(text, key, value, attributeCount);
  }
  if (const BitmapView* bitmap = Bitmap())
    text.Append(String(fmt::format("; bitmap width={}, height={}", bitmap->Width(), bitmap->Height())));
  return text.CreateUtf8String();
}

}  // namespace VeldspireCore
