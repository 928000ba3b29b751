// COpenGLESLabelDrawData: one label set of the OpenGL ES back end, its
// label bitmaps packed into one texture and drawn as screen-aligned quads
// fixed to map positions, and its notices fixed to the window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/veldspire_transform.h"
#include "gpu/veldspire_vector_tile_helper.h"
#include "graphics/veldspire_positioned_bitmap.h"

namespace VeldspireCore {

class CLabelTextureShader;
class Framework;

class COpenGLESLabelDrawData : public CLabelDrawData {
 public:
  // The CPU-side data made on the label thread, released by Init.
  struct TTempData {
    std::unique_ptr<Bitmap> atlas;
    std::vector<float> positions;
    std::vector<float> textureCoords;
    std::unique_ptr<Bitmap> notices;
    Point noticePosition;
  };

  // Label thread, no GL: packs the labels into an atlas of at most
  // `maxTextureSize` pixels each way (labels that do not fit are left
  // out) and computes the quads. A notice bitmap larger than that is not
  // shown.
  COpenGLESLabelDrawData(Framework& framework, const std::vector<CPositionedLabel>& labels, PositionedBitmap notices,
                         const ViewState& viewState, std::shared_ptr<CLabelTextureShader> shader,
                         int32_t maxTextureSize);
  // Deletes its GL objects, and makes GL calls only when it holds some: a
  // set never uploaded may die on any thread.
  ~COpenGLESLabelDrawData() override;
  COpenGLESLabelDrawData(const COpenGLESLabelDrawData&) = delete;
  COpenGLESLabelDrawData& operator=(const COpenGLESLabelDrawData&) = delete;

  // GUI thread: uploads and frees the CPU data; false on a GL error.
  bool Init() override;
  // Draws the labels with the frame's transform (map units to clip space).
  void Draw(const Transform3D& frameTransform) const;
  // Draws the notices.
  void DrawNotices() const;

  uint64_t LabelVertexCount() const noexcept { return m_labelVertexCount; }
  uint64_t NoticeVertexCount() const noexcept { return m_noticeVertexCount; }
  const TTempData* TempData() const noexcept { return m_temp.get(); }
  const Transform3D& LabelTransform() const noexcept { return m_labelTransform; }
  uint32_t AtlasTexture() const noexcept { return m_atlasTexture; }
  uint32_t NoticeTexture() const noexcept { return m_noticeTexture; }
  // The atlas size chosen.
  int32_t AtlasWidth() const noexcept { return m_atlasWidth; }
  int32_t AtlasHeight() const noexcept { return m_atlasHeight; }

 private:
  void DrawRange(const Transform3D& transform, uint32_t texture, uint64_t first, uint64_t count) const;

  std::unique_ptr<TTempData> m_temp;
  Transform3D m_labelTransform;
  uint32_t m_atlasTexture = 0;
  uint32_t m_positionBuffer = 0;
  uint32_t m_textureCoordBuffer = 0;
  std::shared_ptr<CLabelTextureShader> m_shader;
  uint64_t m_labelVertexCount = 0;
  uint64_t m_noticeVertexCount = 0;
  uint32_t m_noticeTexture = 0;
  int32_t m_atlasWidth = 0;
  int32_t m_atlasHeight = 0;
};

}  // namespace VeldspireCore
