#include "framework/veldspire_engine.h"

namespace VeldspireCore {

CEngine::CEngine() : m_cell_pool(), m_aa_render(m_cell_pool, KCellPoolSize) {}

}  // namespace VeldspireCore
