// Arithmetic of the two raster tile grids: Web Mercator tiles (EPSG 3857)
// and plate carrée tiles (EPSG 4326), converting between tile numbers,
// degrees and map units. Zoom levels run from 0 to 21 (n = 2^zoom); a zoom,
// tile number, longitude, latitude or fractional-bits value out of range
// throws Result 15 (KErrorInvalidArgument).
#pragma once

#include "base/veldspire_rect.h"

namespace VeldspireCore::TileUtils {

// Web Mercator: n columns and n rows over the square of +-20,037,508.34278922
// projected metres; rows are counted from the north.

// The north-west corner of tile (x, y); x and y may be 0 to n (n being the
// far edge).
void MercatorTileToDegrees(int zoom, int x, int y, double& longitude, double& latitude);
// The tile holding a point in degrees; points on the far edges or the poles
// give the nearest tile of the grid.
void MercatorDegreesToTile(double longitude, double latitude, int zoom, int& x, int& y);
// The rectangle of tile (x, y) in map units (1/32 metre); x and y 0 to n - 1.
RectFP MercatorTileToMapCoords(int zoom, int x, int y);
// The tile holding a map point with `fractionalBits` (at most 6) fractional
// bits.
void MercatorMapCoordsToTile(int mapX, int mapY, int fractionalBits, int zoom, int& x, int& y);
// The tile width in map units with `fractionalBits` fractional bits.
double MercatorTileSize(int zoom, int fractionalBits) noexcept;

// Plate carrée: 2n columns and n rows over longitudes -180 to 180 and
// latitudes 90 to -90; the plane spans 40,075,016.68557844 by
// 20,037,508.34278922 units.

// The north-west corner of tile (x, y); x may be 0 to 2n and y 0 to n.
void PlateCarreeTileToDegrees(int zoom, int x, int y, double& longitude, double& latitude);
// The tile holding a point in degrees; points on the far edges give the
// nearest tile of the grid.
void PlateCarreeDegreesToTile(double longitude, double latitude, int zoom, int& x, int& y);
// The north-west corner of tile (x, y) in the plate carrée plane with
// `fractionalBits` (at most 6) fractional bits.
void PlateCarreeTileToMapCoords(int zoom, int x, int y, int fractionalBits, int& mapX, int& mapY);
// The tile holding a point of the plate carrée plane.
void PlateCarreeMapCoordsToTile(int mapX, int mapY, int fractionalBits, int zoom, int& x, int& y);
// The tile width in plane units with `fractionalBits` fractional bits.
double PlateCarreeTileSize(int zoom, int fractionalBits) noexcept;

}  // namespace VeldspireCore::TileUtils
