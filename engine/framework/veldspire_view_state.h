// ViewState and PerspectiveParam: a saved view (size, centre, scale,
// rotation, perspective) and the camera settings of the perspective view,
// with their XML text forms. Applications keep views in their settings
// this way, so the readers take the text as outside input: they bound its
// size and every value read from it.
#pragma once

#include <cstdint>
#include <string>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}  // namespace rapidxml

namespace VeldspireCore {

class PerspectiveParam {
 public:
  PerspectiveParam() = default;
  // The defaults, then the text read as by ReadFromXml; throws Result 10
  // on any error.
  explicit PerspectiveParam(const char* xml);

  // Reads the element "VeldspirePerspectiveParam" into a copy and takes it
  // over only on success: 10 for a null, empty or malformed text, a text
  // over KMaxViewStateXmlLength bytes or a wrong element, 2 out of memory, 1 other.
  Result ReadFromXml(const char* xml);
  // The element with every value, doubles to 17 significant digits.
  std::string ToXml() const;

  friend bool operator==(const PerspectiveParam& a, const PerspectiveParam& b) noexcept;
  friend bool operator!=(const PerspectiveParam& a, const PerspectiveParam& b) noexcept { return !(a == b); }
  // Lexicographic in field order, false before true, a NaN after every
  // number.
  friend bool operator<(const PerspectiveParam& a, const PerspectiveParam& b) noexcept;

  // Longitude and latitude.
  PointFP PositionDegrees;
  // When false, the position centres the view once (then it reads true).
  bool AutoPosition = true;
  // The camera's height; 0 or less: it follows from the field of view.
  double HeightMeters = 0;
  double AzimuthDegrees = 0;
  // When false, the azimuth becomes the view's rotation once (then it
  // reads true).
  bool AutoAzimuth = true;
  // The camera's tilt, used within 25 to 90 degrees.
  double DeclinationDegrees = 30;
  double RotationDegrees = 0;
  // Used within 1 to 179 degrees.
  double FieldOfViewDegrees = 22.5;
};

class ViewState {
 public:
  ViewState() = default;
  // The defaults, then the text read as by ReadFromXml; throws Result 10
  // on any error.
  explicit ViewState(const char* xml);

  // Reads the element "VeldspireViewState" (with an optional child
  // "VeldspirePerspectiveParam") into a copy and takes it over only on
  // success: 10 for a null, empty or malformed text, a text over
  // KMaxViewStateXmlLength bytes, a wrong element, a width or height outside 1 to
  // Framework::KMaxViewSize or a centre that is not two finite numbers; 2
  // out of memory, 1 other.
  Result ReadFromXml(const char* xml);
  std::string ToXml() const;

  friend bool operator==(const ViewState& a, const ViewState& b) noexcept;
  friend bool operator!=(const ViewState& a, const ViewState& b) noexcept { return !(a == b); }
  friend bool operator<(const ViewState& a, const ViewState& b) noexcept;

  int32_t Width = 256;
  int32_t Height = 256;
  // Longitude and latitude.
  PointFP ViewCenterDegrees;
  double ScaleDenominator = 0;
  double RotationDegrees = 0;
  bool Perspective = false;
  PerspectiveParam PerspectiveParameters;
};

// The longest view-state or perspective text read: a saved view is a few
// hundred bytes, and the XML parser recurses once per nesting level.
constexpr size_t KMaxViewStateXmlLength = 4096;

// Reads the attributes of the element "VeldspirePerspectiveParam" into
// the record; throws Result 10 for a null or wrongly named element or a
// malformed position. Values that are no finite number read 0; attributes
// not named keep their values.
void ReadPerspectiveParamFromXml(PerspectiveParam& param, const rapidxml::xml_node<char>* node);

}  // namespace VeldspireCore
