// CEngine: the engine context shared by pointer among maps, styles,
// graphics contexts and fonts. It holds the scratch memory of drawing: the
// anti-aliasing cell pool and the scan converter working on it.
#pragma once

#include <cstdint>

#include "graphics/veldspire_aa_render.h"

namespace VeldspireCore {

class CEngine {
 public:
  // The bytes of the anti-aliasing cell pool.
  static constexpr int KCellPoolSize = 65536;

  CEngine();
  CEngine(const CEngine&) = delete;
  CEngine& operator=(const CEngine&) = delete;

  // The one scan converter of the engine: every bitmap context made on this
  // engine fills, tests and reserves shapes with it, so contexts that share
  // an engine draw shapes one at a time, on one thread.
  TAntiAliasRender& AntiAliasRender() noexcept { return m_aa_render; }

 private:
  alignas(16) uint8_t m_cell_pool[KCellPoolSize];
  TAntiAliasRender m_aa_render;
};

}  // namespace VeldspireCore
