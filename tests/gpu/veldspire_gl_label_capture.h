// The OpenGL ES back end keeping the labels of the last label set that the
// label thread made, as its label handler placed them, followed by its
// notices (which lie over them).
#pragma once

#include <mutex>
#include <vector>

#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "support/veldspire_label_check.h"

namespace VeldspireTest {

class CGLLabelCaptureHelper : public VeldspireCore::COpenGLESVectorTileHelper {
 public:
  std::unique_ptr<VeldspireCore::CLabelDrawData> CreateLabelDrawData(
      VeldspireCore::Framework& framework, const std::vector<VeldspireCore::CPositionedLabel>& labels,
      VeldspireCore::PositionedBitmap notices, const VeldspireCore::ViewState& viewState) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_labels.clear();
      for (const VeldspireCore::CPositionedLabel& label : labels)
        m_labels.push_back(TLabelBitmap{label.bitmap, label.position});
      if (notices.bitmap) m_labels.push_back(TLabelBitmap{*notices.bitmap, notices.position});
    }
    return COpenGLESVectorTileHelper::CreateLabelDrawData(framework, labels, std::move(notices), viewState);
  }
  std::vector<TLabelBitmap> Labels() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_labels;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<TLabelBitmap> m_labels;
};

}  // namespace VeldspireTest
