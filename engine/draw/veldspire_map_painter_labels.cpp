// CMapPainter: the labels of one object of the label pass.
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_painter.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

constinit const Text KLabelCentreKey(u"_c");

// Reads a decimal integer (an optional sign, then digits) at `position`;
// false when there is none or it leaves the 32-bit range.
bool ReadLabelCoordinate(const MString& text, size_t& position, int64_t& value) {
  const size_t length = text.Length();
  bool negative = false;
  if (position < length && (text[position] == '-' || text[position] == '+')) negative = text[position++] == '-';
  const size_t start = position;
  int64_t result = 0;
  while (position < length && text[position] >= '0' && text[position] <= '9') {
    result = result * 10 + (text[position++] - '0');
    if (result > int64_t(INT32_MAX) + 1) return false;
  }
  if (position == start) return false;
  value = negative ? -result : result;
  return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

std::optional<Point> CMapPainter::PolygonLabelPosition(const TLabelStyle& labelStyle, const MapObject& object) const {
  if (labelStyle.once < 1) return std::nullopt;
  const Text centre = object.StringAttributes().Attribute(KLabelCentreKey);
  if (centre.IsEmpty()) return std::nullopt;
  size_t position = 0;
  int64_t x = 0, y = 0;
  if (!ReadLabelCoordinate(centre, position, x)) return std::nullopt;
  // One separating character, then the second number.
  if (++position > centre.Length() || !ReadLabelCoordinate(centre, position, y)) return std::nullopt;
  Point display;
  m_map.ViewTransform().Project(Point(int32_t(x), int32_t(y)), display, true);
  return display;
}

void CMapPainter::PlaceObjectLabels(const TObjectStyle& /*style*/, const TLabelStyle& /*labelStyle*/,
                                    const TLineStyle& /*lineStyle*/, const MapObject& /*object*/,
                                    bool /*everyObject*/) {
  // Label placement: the label descriptions of the object (its label and
  // the label style's extra label), numbered so that a pair does not block
  // itself, placed at its point, along each of its contours or in its area
  // (at PolygonLabelPosition when that gives one), together with its icon.
  // Until label placement is built no label is placed, and a frame shows
  // the map without labels.
}

}  // namespace VeldspireCore
