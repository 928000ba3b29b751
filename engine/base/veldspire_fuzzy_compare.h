// The edit-distance comparison of two code-point sequences read through
// iterators, as a template, so that callers with their own readers (the
// text index walking its tree) read without virtual calls. A reader has
// `Result Next(int&)` (KErrorEndOfData at the end); the value -1 stands for
// the end.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/veldspire_result.h"

namespace VeldspireCore {

namespace FuzzyCompare {

inline constexpr int KEnd = -1;

// The sliding window of the edit-distance comparison covers 9 code points of
// each sequence and moves on by 4, so it follows at most 4 edits.
inline constexpr int KWindow = 9;
inline constexpr int KSlide = 4;
inline constexpr int KMaxFuzzyDistance = 4;
inline constexpr int KUnknownEnd = INT_MAX;

// Optimal-string-alignment distance inside a band around the diagonal,
// over a window that slides along both sequences; maxDistance is at least 1.
template <typename A, typename B>
inline int FuzzyWindowCompare(A& a, B& b, int maxDistance) {
  maxDistance = std::min(maxDistance, KMaxFuzzyDistance);
  uint8_t d[KWindow][KWindow];
  std::memset(d, 255, sizeof d);
  for (int k = 0; k < KWindow; k++) d[0][k] = d[k][0] = static_cast<uint8_t>(k);
  int ca[KWindow], cb[KWindow];
  int ea = KUnknownEnd, eb = KUnknownEnd;
  int firstDifference = 0;
  int fillFrom = 0;
  // Cells carried over from the previous window keep their values, so a
  // swap of neighbours found there still counts as one edit.
  int carried = 0;
  for (;;) {
    for (int n = fillFrom; n < KWindow; n++) {
      ca[n] = KEnd;
      if (ea == KUnknownEnd && a.Next(ca[n]) != KErrorNone) {
        ca[n] = KEnd;
        ea = n;
      }
      cb[n] = KEnd;
      if (eb == KUnknownEnd && b.Next(cb[n]) != KErrorNone) {
        cb[n] = KEnd;
        eb = n;
      }
      if (firstDifference == 0) firstDifference = ca[n] - cb[n];
    }
    const int rows = std::min(ea, KWindow - 1), columns = std::min(eb, KWindow - 1);
    // Only the band is computed: a cell beyond it (row and column 1 or
    // more) keeps 255 from the start and from every slide.
    for (int i = 1; i <= rows; i++) {
      const int last = std::min(columns, i + maxDistance);
      for (int j = std::max(1, i - maxDistance); j <= last; j++) {
        if (i <= carried && j <= carried) continue;
        int cost = ca[i - 1] != cb[j - 1];
        int v = std::min({d[i - 1][j - 1] + cost, d[i - 1][j] + 1, d[i][j - 1] + 1});
        if (i > 1 && j > 1 && ca[i - 1] == cb[j - 2] && ca[i - 2] == cb[j - 1]) v = std::min(v, d[i - 2][j - 2] + cost);
        d[i][j] = static_cast<uint8_t>(std::min(v, 255));
      }
    }
    if (ea != KUnknownEnd && eb != KUnknownEnd) {
      if (d[ea][eb] <= maxDistance) return 0;
      if (ea < eb) {
        for (int j = ea; j < eb; j++) {
          if (d[ea][j] <= maxDistance) return -1;
        }
      } else if (eb < ea) {
        for (int i = eb; i < ea; i++) {
          if (d[i][eb] <= maxDistance) return 1;
        }
      }
      return firstDifference < 0 ? -2 : 2;
    }
    bool open = false;
    for (int i = 0; i <= rows && !open; i++) open = d[i][columns] <= maxDistance;
    if (columns > 0) {
      for (int j = 0; j < columns && !open; j++) open = d[rows][j] <= maxDistance;
    }
    // A sequence that ended in the first part of the window cannot slide:
    // what remains lies beyond the band, so only the ordering is left.
    if (!open || ea < KSlide || eb < KSlide) {
      if (ea != eb) return ea < eb ? -1 : 1;
      return firstDifference < 0 ? -2 : 2;
    }
    for (int i = 0; i <= KSlide; i++) {
      for (int j = 0; j <= KSlide; j++) d[i][j] = d[KSlide + i][KSlide + j];
      ca[i] = ca[KSlide + i];
      cb[i] = cb[KSlide + i];
    }
    for (int k = KSlide + 1; k < KWindow; k++) d[0][k] = d[k][0] = 255;
    carried = KSlide;
    if (ea != KUnknownEnd) ea -= KSlide;
    if (eb != KUnknownEnd) eb -= KSlide;
    fillFrom = KSlide + 1;
  }
}

}  // namespace FuzzyCompare

}  // namespace VeldspireCore
