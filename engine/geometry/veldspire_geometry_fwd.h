// Forward declarations of the geometry types, for headers that only pass
// them by reference or pointer.
#pragma once

#include <cstdint>

namespace VeldspireCore {

enum class PointType : int32_t;
enum class CoordType : int32_t;
struct OutlinePoint;
struct OutlinePointFP;
class MPath;
class MContour;
class MWritableContour;
class ContourView;
class Contour;
class OnCurveContour;
class Outline;
struct IntersectionType;
struct Line;
struct LineFP;
class AffineTransform;
class Transform3D;
class MapTransform;
class Projection;
class ClipRegion;
class ContourFP;
class CFlatPath;
class TFlattenTraverser;
class MPointTransformer;
struct TVertex;

}  // namespace VeldspireCore
