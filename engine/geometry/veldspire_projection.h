// Projection: conversion between degrees of longitude and latitude on the
// WGS84 datum and projected metres, made from a PROJ definition string, with
// a built-in fast path for spherical Web Mercator; the projection record of
// map files and the parameter records read from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

class InputStream;
class OutputStream;
class MWritableContour;
class Rect;
class RectFP;

// The PROJ definitions of the built-in projections.
extern const char* const KWebMercatorDefinition;
extern const char* const KDefaultSourceDefinition;
extern const char* const KBritishNationalGridDefinition;
extern const char* const KPlateCarreeDefinition;

// The number of live projections that use PROJ objects.
extern std::atomic<int32_t> TheProjectionCount;

// A projection computed by closed formulas instead of PROJ.
class CFastProjection {
 public:
  virtual ~CFastProjection() = default;
  // Degrees to projected metres.
  virtual PointFP ProjectHelper(const PointFP& p) const = 0;
  // Projected metres to degrees.
  virtual PointFP InverseHelper(const PointFP& p) const = 0;
};

// Web Mercator on the sphere of radius 6,378,137 m.
class CWebMercatorProjection final : public CFastProjection {
 public:
  // Throws Result 13 (KErrorProjectionOverflow) at latitudes of 89.999
  // degrees or more north or south.
  PointFP ProjectHelper(const PointFP& p) const override { return Project(p); }
  PointFP InverseHelper(const PointFP& p) const override { return Inverse(p); }
  static PointFP Project(const PointFP& p);
  static PointFP Inverse(const PointFP& p) noexcept;
};

// Parameters of a UTM projection as stored in map files.
struct TUtmEllipsoidalParam {
  int32_t zone = 1;
  bool north = true;
  int32_t ellipsoid = 0;  // 0 WGS84, 1 WGS72, any other value WGS66
  // Skips the parameter block, then reads zone, northern flag and ellipsoid
  // code as one byte each.
  void Read(InputStream& stream);
};

// Parameters of a Mercator projection: the central meridian in degrees.
struct TMercatorParam {
  double centralMeridian = 0;
  // Skips the parameter block, then reads the central meridian as a signed
  // 32-bit value in units of 10^-7 degree.
  void Read(InputStream& stream);
};

struct TMillerCylindricalParam {
  double centralMeridian = 0;
};

struct TCylindricalEquidistantParam {
  double centralMeridian = 0;
  double standardParallel = 0;
  // Skips the parameter block; nothing more is stored.
  void Read(InputStream& stream);
};

// Reads and drops the eight 32-bit values of a projection record's
// parameter block.
void SkipProjectionParam(InputStream& stream);

// A map projection. It is immutable once made and may be shared between
// threads: conversions through PROJ are serialised on the projection's own
// PROJ context.
class Projection {
 public:
  // Makes the projection from a PROJ definition; with a source definition
  // the source coordinates are in that system instead of WGS84 degrees, and
  // with a transform it is applied to source coordinates before projecting.
  // Throws Result 7 (unimplemented) when PROJ rejects a definition and
  // Result 12 when the transform has no inverse.
  Projection(const MString& definition, const MString* sourceDefinition = nullptr,
             const AffineTransform* transform = nullptr);
  // Reads the rest of a projection record of type 10 (after the type).
  explicit Projection(InputStream& stream);
  ~Projection();
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;

  // Remakes the projection (see the constructor).
  void Construct(const MString& definition, const MString* sourceDefinition = nullptr,
                 const AffineTransform* transform = nullptr);
  // Reads the rest of a projection record of type 10 and remakes the
  // projection from its definition.
  void Read(InputStream& stream);
  // Writes a whole projection record; Result 7 when a source definition or
  // a transform other than the identity was given.
  void Write(OutputStream& stream) const;

  // The PROJ definition the projection was made from.
  const String& ParameterString() const noexcept { return m_definition; }
  // The source definition; empty when the default source is used.
  const String& SourceParameterString() const noexcept { return m_source; }
  // True when the built-in Web Mercator projection is used.
  bool IsWebMercator() const noexcept { return m_fast != nullptr; }

  // Source coordinates (degrees for the default source) to projected metres.
  // Throws Result 13 on overflow and Result 57 on other PROJ errors.
  PointFP ProjectHelper(const PointFP& p) const;
  // Projected metres to source coordinates.
  PointFP InverseHelper(const PointFP& p) const;
  // Degrees to map units (1/32 metre).
  PointFP Project(const PointFP& p) const { return ProjectHelper(p) * 32.0; }
  // Map units to degrees.
  PointFP Inverse(const PointFP& p) const { return InverseHelper(p / 32.0); }
  // Degrees to map units in place for `count` points, x and y alternating:
  // the same results as Project, PROJ being asked once for all of them.
  // Throws as Project does for the first point that fails; the points
  // before it are converted, those after it are unspecified.
  void ProjectPoints(double* xy, size_t count) const;
  // Scaled degrees (degrees x 2^21) to map units; Result 13 when a result
  // lies outside the 32-bit range.
  PointFP ProjectFromScaledDegrees(const Point& p) const;
  // Map units to scaled degrees, rounded; Result 13 outside the 32-bit range.
  Point InverseToScaledDegrees(const PointFP& p) const;
  RectFP ProjectRectFromScaledDegrees(const Rect& r) const;
  Rect InverseRectToScaledDegrees(const RectFP& r) const;
  // Map units to degrees.
  RectFP InverseRect(const RectFP& r) const;
  // Scaled degrees to map units in place; every point becomes on-curve and a
  // point equal to the previous kept one is dropped.
  void ProjectContour(MWritableContour& contour) const;
  // Map units to scaled degrees in place; every point becomes on-curve.
  void UnProjectContour(MWritableContour& contour) const;
  // The x and y scale factors (projected metres per ground metre) at a
  // point in degrees.
  PointFP DistortionAtPoint(const PointFP& degrees) const;
  // A vector 1,024 map units long from the point (in degrees or map units)
  // along the heading (degrees clockwise from north); (0, 0) for other
  // coordinate types or a heading beyond +-360. The rotation of the vector
  // from map up is stored in `angle` when given.
  Point HeadingVector(double x, double y, CoordType type, double heading, double* angle) const;
  bool SourceProjectionIsLatLong() const noexcept;
  bool DestProjectionIsLatLong() const noexcept;

  static std::unique_ptr<Projection> NewUtmEllipsoidal(const TUtmEllipsoidalParam& param);
  static std::unique_ptr<Projection> NewMercator(const TMercatorParam& param);
  static std::unique_ptr<Projection> NewMillerCylindrical(const TMillerCylindricalParam& param);
  static std::unique_ptr<Projection> NewCylindricalEquidistant(const TCylindricalEquidistantParam& param);

 private:
  struct ProjObjects;
  void Release() noexcept;

  std::unique_ptr<CFastProjection> m_fast;
  std::unique_ptr<ProjObjects> m_proj;
  String m_source;
  String m_definition;
  AffineTransform m_forward;
  AffineTransform m_inverse;
};

// The projection that a conversion needs; throws KErrorNoProjection when
// there is none.
inline const Projection& RequireProjection(const std::shared_ptr<Projection>& projection) {
  if (!projection) throw Result(KErrorNoProjection);
  return *projection;
}

}  // namespace VeldspireCore
