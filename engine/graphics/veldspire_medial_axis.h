// TMedialAxisGenerator: the polyline along the middle of a filled shape in an
// 8-bit bitmap, on which a label is written inside an area. The shape is
// thinned to a one-pixel skeleton, traced into a network of nodes and links,
// and the longest path through the network is mapped back to the shape's
// own coordinates and straightened; a wide, mostly horizontal shape gets a
// straight horizontal centre line instead.
#pragma once

#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

class BitmapView;
class GraphicsContext;

class TMedialAxisGenerator {
 public:
  // One direction of a connection between two nodes.
  struct Link {
    // Counts the pixel into the length and adds the point (already mapped
    // back) to the path, moving the last point instead where it continues
    // a straight run.
    void AppendPoint(const Point& point);

    std::unique_ptr<Contour> path;  // the traced pixels; null on the reverse direction
    int length = 0;                 // pixels traced into the path
    int reach = -1;                 // longest route to a leaf through this link; -1 until known
    int target = -1;                // the node at the other end; -1 in a free slot
  };

  struct TNode {
    Point point;  // the node's pixel
    Link links[8];
    int linkCount = 0;
    int knownCount = 0;         // links whose reach is known
    bool passedToLast = false;  // passed a reach along the one link it lacked
    bool passedToAll = false;   // passed reaches to all its neighbours
  };

  // A node of the trace whose continuations are still to be followed.
  struct TOpenNode {
    int node = 0;
    Point continuations[8];
    int count = 0;
  };

  // Works on the pixels of an 8-bit bitmap in place (a pixel is set when
  // non-zero); backTransform maps bitmap coordinates back to the shape's.
  // Throws Result 15 for a bitmap of another type. Both must outlive the
  // generator.
  TMedialAxisGenerator(BitmapView& bitmap, const AffineTransform& backTransform);
  // Works on the bitmap a graphics context draws into; Result 15 when the
  // context has none.
  TMedialAxisGenerator(GraphicsContext& context, const AffineTransform& backTransform);

  // The whole pipeline; the result is open and empty when no pixel is set.
  // Throws Result 10 when the traced network is inconsistent.
  Contour CentralPath();

  // The steps of the pipeline.
  void ClearBitmapEdges();
  bool GenerateStraightCenterPath(int percentage);
  bool CellularAutomatonPass();
  void ThinDiagonals();
  void TracePath();
  void SmoothPath();
  void GenerateNodeNetwork();
  void CalculateNodeNetworkLengths();
  void ConstructMedialAxis();
  void DeleteContours();

  // Pixel helpers.
  int GetNeighbors(const Point& pixel, uint8_t values[8]) const;
  static int Count01Sequences(const uint8_t values[8]);
  void CleanBitmap();
  void FindLongestPathOnLine(int x, int y, int count, int& start, int& length) const;
  bool FindAndClearStartPoint(Point& point);
  int GetAndClearPathContinuations(const Point& pixel, Point continuations[8]);
  void AppendPoint(Contour& contour, const Point& pixel) const;
  void AppendPoint(Link& link, const Point& pixel) const;

  const Contour& Path() const noexcept { return m_path; }
  const std::vector<TNode>& Nodes() const noexcept { return m_nodes; }

 private:
  uint8_t* Row(int y) const noexcept { return m_pixels + static_cast<ptrdiff_t>(y) * m_stride; }
  bool IsInterior(int x, int y) const noexcept { return x >= 1 && y >= 1 && x < m_width - 1 && y < m_height - 1; }
  void FindStraightBand();
  // Bit k set when neighbour k of the pixel is set.
  unsigned NeighborMask(const uint8_t* pixel) const noexcept;
  Link& LinkBack(int from, int to);

  uint8_t* m_pixels;
  ptrdiff_t m_stride;
  Contour m_path;
  const AffineTransform& m_transform;
  int m_width;
  int m_height;
  std::vector<TNode> m_nodes;
  // Thinning state: the set pixels beside a clear one, a flag per pixel
  // telling which are in that list, and the pixels marked in a step.
  bool m_boundaryValid = false;
  std::vector<Point> m_boundary;
  std::vector<uint8_t> m_onBoundary;
  std::vector<Point> m_marked;
  // The common horizontal band of the filled shape, found before thinning
  // so that the straight line can still be tried once the skeleton has been
  // traced away.
  bool m_bandKnown = false;
  int m_bandStart = 0;
  int m_bandLength = 0;
};

}  // namespace VeldspireCore
