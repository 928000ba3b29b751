// Helpers of the framework's map calls that other framework calls use too:
// a geometry in any coordinate type as an outline in map units, and a
// supplier of points in degrees for the measures on the earth.
#pragma once

#include <cstddef>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_rect.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

class Framework;

// The geometry in whole map units for the framework's view: coordinates
// rounded half away from zero, saturating at the ends of the 32-bit range
// (KErrorInvalidArgument for one that is not a number); a closed geometry
// gives closed contours, and a closed one in display pixels is reversed,
// since the display's y axis runs the other way. Conversion failures are
// thrown.
Outline OutlineInMapCoords(const Framework& framework, const GeneralGeometry<OutlinePointFP>& geometry);

// Hands out the points of a coordinate set one by one, in degrees; usable
// as a PointSupplier.
class TNextPoint {
 public:
  TNextPoint(const Framework& framework, const CoordSet& points, CoordType type) noexcept
      : m_framework(framework), m_points(points), m_type(type) {}
  // The next point, valid until the next call; null after the last. A
  // point that cannot be converted is thrown.
  const PointFP* operator()();

 private:
  const Framework& m_framework;
  CoordSet m_points;
  CoordType m_type;
  PointFP m_current;
  size_t m_next = 0;
};

}  // namespace VeldspireCore
