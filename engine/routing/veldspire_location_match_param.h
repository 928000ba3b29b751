// LocationMatchParam: how a route point or a position is matched to a road.
// Every user normalises its own copy before matching.
#pragma once

namespace VeldspireCore {

class LocationMatchParam {
 public:
  // Metres: roads whose distances from the point differ by no more than
  // this count as equally near, and the heading decides between them.
  double PositionTolerance = 0;
  // Degrees: the largest difference between the point's heading and a
  // road's direction for the road to match the heading.
  double HeadingTolerance = 0;
  // Metres: roads farther than this from the point are not considered.
  double MaxRoadDistance = 0;

  // Replaces each unset (0) value by its default (8 m, 22.5 degrees,
  // 100 m) and clamps the others to 1..1000 m, 0.1..90 degrees and
  // 5..10000 m; a value that is not a number takes the default.
  void Normalize() noexcept;
};

}  // namespace VeldspireCore
