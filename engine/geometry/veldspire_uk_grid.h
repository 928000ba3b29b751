// Ordnance Survey British National Grid references such as "SU 123 456":
// two letters naming a 100 km square, then equal numbers of easting and
// northing digits. Grid coordinates are eastings (x) and northings (y) in
// metres from the grid's false origin.
#pragma once

#include <memory>
#include <mutex>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

class Projection;

// The letters of the 100 km squares: the alphabet without I.
extern const char TheGridLetters[26];

// The grid's projection from WGS84 degrees, made on first use and kept
// until the process ends; once made it is used from any thread.
class CThreadSafeOrdnanceSurveyProjection {
 public:
  CThreadSafeOrdnanceSurveyProjection() noexcept;
  ~CThreadSafeOrdnanceSurveyProjection();
  CThreadSafeOrdnanceSurveyProjection(const CThreadSafeOrdnanceSurveyProjection&) = delete;
  CThreadSafeOrdnanceSurveyProjection& operator=(const CThreadSafeOrdnanceSurveyProjection&) = delete;

  // The projection, made now when there is none yet. Throws the system
  // error when the lock fails and the projection's Result when it cannot be
  // made (the next call tries again).
  const Projection& Get();
  // Whether the projection has been made.
  bool IsCreated();

 private:
  std::mutex m_mutex;
  std::unique_ptr<Projection> m_projection;
};

extern CThreadSafeOrdnanceSurveyProjection TheOrdnanceSurveyProjection;

// The reference of a grid point with up to 5 digits each for easting and
// northing (cut, not rounded; none for digits of 0 or less); empty off the
// grid or in a square outside it.
String UKGridReferenceFromMapPoint(const PointFP& point, int digits);
// The reference of a position in WGS84 degrees (x longitude, y latitude);
// empty outside longitudes -10 to 4 and latitudes 49 to 62.
String UKGridReferenceFromDegrees(const PointFP& point, int digits);
// The square a reference denotes; all four values -1 when it is invalid.
// Spaces are ignored and letters may be in either case.
RectFP MapRectFromUKGridReference(const String& reference);
// The centre of that square; (-1, -1) when the reference is invalid.
PointFP MapPointFromUKGridReference(const String& reference);
// The centre in WGS84 degrees; (0, 0) when the reference is invalid.
PointFP PointInDegreesFromUKGridReference(const String& reference);

}  // namespace VeldspireCore
