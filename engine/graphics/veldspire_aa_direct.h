// The scan converter blending straight into a raster it knows: the sweep of
// a marked grid compiled for the raster, so that each run found is blended
// inline where it is found.
#pragma once

#include <bit>
#include <cstdint>

#include "graphics/veldspire_aa_render.h"

namespace VeldspireCore {

template <class TRaster>
void TAntiAliasRender::RenderDirect(const MPath& path, TRaster& raster) {
  RenderWith(path, raster,
             [](TAntiAliasRender& render, MRaster& target) { render.SweepMarkedInto(static_cast<TRaster&>(target)); });
}

// The runs of each row of the marked grid, as GraySweepIfNoSortNeeded finds
// them, each blended as soon as it is found.
template <class TRaster>
void TAntiAliasRender::SweepMarkedInto(TRaster& raster) {
  if (m_mode == KModeMarkedInside)
    SweepMarkedRows<true>(raster);
  else
    SweepMarkedRows<false>(raster);
}

// KInside: no cell lies left of the clip.
template <bool KInside, class TRaster>
void TAntiAliasRender::SweepMarkedRows(TRaster& raster) {
  const int rows = m_maxEy - m_minEy;
  const int right = m_maxEx - m_minEx;  // the right edge, relative to the minimum column
  const int minEx = m_minEx;
  const int width = m_width;
  const uint64_t* const used = m_denseUsed;
  for (int y = 0; y < rows; y++) {
    const auto row = raster.Row(y + m_minEy);
    // A run of count pixels from column x whose doubled area (in 64ths
    // squared) is `area`.
    const auto run = [&](int x, int64_t area, int count) {
      int64_t coverage = area >> 5;
      if (coverage < 0) coverage = -coverage;
      if (coverage == 0) return;
      if (coverage > 255) coverage = 255;
      raster.Run(row, x + minEx, count, static_cast<uint32_t>(coverage));
    };
    const int begin = y * width;
    const int last = begin + width - 1;
    // The row's cells by column; column -1 collects what lies left of the
    // clip.
    const TDenseCell* const cells = m_dense + begin + 1;
    int64_t cover = 0;
    int next = 0;  // the first column not yet swept
    for (int w = begin >> 6; w <= last >> 6; w++) {
      uint64_t bits = used[w];
      if (w == begin >> 6) bits &= ~uint64_t{0} << (begin & 63);
      if (w == last >> 6) bits &= ~uint64_t{0} >> (63 - (last & 63));
      const int base = w * 64 - begin - 1;  // the column of the word's first bit
      while (bits != 0) {
        const int x = base + std::countr_zero(bits);
        bits &= bits - 1;
        if (cover != 0 && x > next) run(next, cover * (KPixel * 2), x - next);
        cover += cells[x].cover;
        const int64_t area = cells[x].area;
        if (KInside) {
          next = x;
          if (area != 0) {
            run(x, cover * (KPixel * 2) - area, 1);
            next = x + 1;
          }
        } else {
          next = x;
          if (area != 0 && x >= 0) {
            run(x, cover * (KPixel * 2) - area, 1);
            next = x + 1;
          }
          if (next < 0) next = 0;
        }
      }
    }
    if (cover != 0 && next < right) run(next, cover * (KPixel * 2), right - next);
  }
}

}  // namespace VeldspireCore
