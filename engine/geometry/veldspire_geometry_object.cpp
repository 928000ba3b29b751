// Geometry objects: conversion between map units and degrees, and great
// circles. The queries against map objects are in
// mapdata/veldspire_geometry_queries.cpp.
#include "geometry/veldspire_geometry_object.h"

#include "base/veldspire_arithmetic.h"
#include "geometry/veldspire_projection.h"

namespace VeldspireCore {

int32_t GeometryDetail::RoundCoordinate(double value) {
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) throw Result(KErrorOverflow);
  return RoundToInt32(value);
}

Geometry Geometry::FromMapUnits(const MPath& path, bool closed, const Projection* projection) {
  if (!projection) return Geometry();
  Geometry geometry(path, CoordType::Degree, closed);
  for (std::vector<OutlinePointFP>& contour : geometry.contours)
    for (OutlinePointFP& p : contour) {
      const PointFP degrees = projection->Inverse(PointFP(p.x, p.y));
      p = OutlinePointFP(degrees.x, degrees.y);
    }
  return geometry;
}

Outline Geometry::ConvertToMapUnits(Result& result, const Projection* projection) const {
  if (!projection || coordType == CoordType::Display) {
    result = KErrorUnimplemented;
    return Outline();
  }
  result = KErrorNone;
  if (coordType == CoordType::Degree || coordType == CoordType::MapMeter) {
    // Map units are 32 to the projected metre.
    Geometry converted = *this;
    for (std::vector<OutlinePointFP>& contour : converted.contours)
      for (OutlinePointFP& p : contour) {
        const PointFP q =
            coordType == CoordType::Degree ? projection->Project(PointFP(p.x, p.y)) : PointFP(p.x * 32, p.y * 32);
        p = OutlinePointFP(q.x, q.y);
      }
    return converted;
  }
  return *this;
}

Result Geometry::ConvertLinesToGreatCircles(double spacing) {
  if (coordType != CoordType::Degree) return KErrorUnimplemented;
  std::vector<std::vector<OutlinePointFP>> result(1);
  for (const std::vector<OutlinePointFP>& contour : contours) {
    if (contour.empty()) continue;
    if (!result.back().empty()) result.emplace_back();
    std::vector<OutlinePointFP>& out = result.back();
    // A closed contour of three or more points starts from its last point,
    // so that its closing segment becomes a great circle too.
    const OutlinePointFP* previous = closed && contour.size() >= 3 ? &contour.back() : nullptr;
    for (const OutlinePointFP& p : contour) {
      if (p.type == PointType::OnCurve && previous && previous->type == PointType::OnCurve) {
        const std::vector<PointFP> line =
            GreatCircleLine(PointFP(previous->x, previous->y), PointFP(p.x, p.y), spacing);
        for (size_t i = 1; i < line.size(); i++) out.emplace_back(line[i].x, line[i].y);
      } else {
        out.push_back(p);
      }
      previous = &p;
    }
  }
  contours = std::move(result);
  return KErrorNone;
}

}  // namespace VeldspireCore
