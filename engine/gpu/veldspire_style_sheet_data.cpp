/*
 * Set and Get copy under one mutex, so a reader gets one whole parameter set, never a mix of an
 * old and a new one.
 */
#include "gpu/veldspire_style_sheet_data.h"

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"

namespace VeldspireCore {

void TThreadSafeStyleSheetData::Set(const Framework& framework) {
  MapStyleParam param = framework.Map()->StyleParam();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_param = std::move(param);
}

void TThreadSafeStyleSheetData::Get(MapStyleParam& param) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  param = m_param;
}

}  // namespace VeldspireCore
