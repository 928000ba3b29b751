// Tracks: the positions recorded while navigating, one contour per track
// segment, as a map object and in their GPX 1.1 form.
#pragma once

#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

class Framework;
class OutputStream;

// A recorded position: longitude and latitude in degrees, and the time in
// seconds since 1970-01-01 00:00:00 local time (0 when unknown).
struct TrackPoint {
  double x = 0;
  double y = 0;
  double time = 0;
};

// Writes the track as a GPX 1.1 document: one track, one track segment per
// contour (an empty one too), the points with 10 significant digits and,
// where known, their time as UTC. A time that is not finite or that the
// calendar cannot hold gets no time element. Stream errors are thrown.
void WriteTrackAsXmlHelper(const GeneralGeometry<TrackPoint>& track, OutputStream& stream);

// The track as an outline in whole map units for the framework's view,
// like the framework's geometries (a closed track in display pixels is
// reversed). Conversion failures are thrown.
Outline OutlineInMapCoords(const Framework& framework, const GeneralGeometry<TrackPoint>& track);

}  // namespace VeldspireCore
