// Degree squares: squares of whole degrees, identified by their south-west
// corner, that split tiled route data over several map databases. A square
// of size s has a corner on a multiple of s degrees from longitude -180 and
// latitude -90.
#pragma once

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"

namespace VeldspireCore::Router {

// The corner (x longitude, y latitude, whole degrees) of the square of size
// `size` that holds the point. KErrorInvalidArgument for a size below 1 or
// a coordinate that is not a finite number.
Point DegreeSquareSWCorner(double longitude, double latitude, int size);
// The corner of the square with the code: longitude (code - 1) mod 360 -
// 180, latitude (code - 1) div 360 - 90.
Point DecodeDegreeSquare(int code);
// The code of the square of size `size` that holds the point: 360 ×
// (corner latitude + 90) + (corner longitude + 180) + 1, which
// DecodeDegreeSquare turns back into the corner. Longitudes go round the
// globe (180 is the meridian of -180) and latitude 90 lies in the
// northernmost row. KErrorInvalidArgument as DegreeSquareSWCorner, and for
// a latitude outside -90 to 90.
int EncodeDegreeSquare(double longitude, double latitude, int size);
// The name suffix of the square with the corner: "N51W001", and for sizes
// of 2 and more the size too: "N50W002_2x2".
String DegreeSquareSuffix(int longitude, int latitude, int size);

}  // namespace VeldspireCore::Router
