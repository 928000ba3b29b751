// TThreadSafeStyleSheetData: a locked copy of a framework's style-sheet
// parameters, from which the vector-tile threads compile their styles.
#pragma once

#include <mutex>

#include "style/veldspire_style_sheet.h"

namespace VeldspireCore {

class Framework;

class TThreadSafeStyleSheetData {
 public:
  // Replaces the copy by the style parameters of the framework's map. The
  // parameters are gathered before the lock is taken.
  void Set(const Framework& framework);
  // Overwrites `param` with the copy.
  void Get(MapStyleParam& param) const;

 private:
  mutable std::mutex m_mutex;
  MapStyleParam m_param;
};

}  // namespace VeldspireCore
