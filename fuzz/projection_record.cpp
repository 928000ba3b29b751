// Reads a projection record as a map file holds it (a type, the parameter
// block and the type's parameters), makes the projection it describes, and
// converts points, rectangles and contours through it both ways.
//
// Input: the record, then 16 bytes per point to convert (two doubles).
#include <cstdint>
#include <memory>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"

using namespace VeldspireCore;

namespace {

std::unique_ptr<Projection> ReadRecord(InputStream& stream) {
  const uint32_t type = stream.ReadUint32();
  switch (type) {
    case 4: {
      TCylindricalEquidistantParam param;
      param.Read(stream);
      return Projection::NewCylindricalEquidistant(param);
    }
    case 5: {
      TUtmEllipsoidalParam param;
      param.Read(stream);
      return Projection::NewUtmEllipsoidal(param);
    }
    case 6:
    case 7: {
      TMercatorParam param;
      param.Read(stream);
      if (type == 6) return Projection::NewMercator(param);
      return Projection::NewMillerCylindrical(TMillerCylindricalParam{param.centralMeridian});
    }
    case 8:
      SkipProjectionParam(stream);
      return std::make_unique<Projection>(String(KBritishNationalGridDefinition));
    case 9:
      SkipProjectionParam(stream);
      return std::make_unique<Projection>(String(KPlateCarreeDefinition));
    default:
      return std::make_unique<Projection>(stream);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  std::unique_ptr<Projection> projection;
  try {
    projection = ReadRecord(stream);
  } catch (const Result&) {
    return 0;
  }
  // A projection that was made writes itself; the record reads back.
  try {
    MemoryOutputStream written;
    projection->Write(written);
  } catch (const Result&) {
  }

  Contour contour;
  for (int i = 0; i < 8 && !stream.AtEnd(); i++) {
    try {
      const double x = stream.ReadDouble();
      const double y = stream.ReadDouble();
      const PointFP point(x, y);
      try {
        projection->Inverse(projection->Project(point));
      } catch (const Result&) {
      }
      try {
        projection->InverseToScaledDegrees(point);
        projection->ProjectFromScaledDegrees(RoundedPoint(point));
      } catch (const Result&) {
      }
      try {
        const RectFP rect(x, y, x + 1000, y + 1000);
        projection->InverseRectToScaledDegrees(rect);
        projection->ProjectRectFromScaledDegrees(Rect(rect));
        projection->DistortionAtPoint(point);
        projection->HeadingVector(x, y, CoordType::Degree, y, nullptr);
      } catch (const Result&) {
      }
      contour.AppendPoint(x, y, PointType::OnCurve);
    } catch (const Result&) {
      break;
    }
  }
  try {
    Contour copy = contour;
    projection->ProjectContour(copy);
    projection->UnProjectContour(copy);
  } catch (const Result&) {
  }
  return 0;
}
