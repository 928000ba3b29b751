// COpenGLESLabelDrawData: one label set of the OpenGL ES back end, its
// label bitmaps packed into one texture and drawn as screen-aligned quads
// fixed to map positions, and its notices fixed to the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/veldspire_transform.h"
#include "gpu/veldspire_vector_tile_helper.h"
#include "graphics/veldspire_positioned_bitmap.h"

namespace VeldspireCore {

class CLabelTextureShader;
class Framework;

// Atlas textures of label sets that are gone, kept for the next sets of
// the same size: a new set then writes its rows into storage the driver
// already has, instead of the driver allocating and freeing an atlas-sized
// block with every set. GUI thread only; holds at most two.
class CLabelTexturePool {
 public:
  CLabelTexturePool() = default;
  // Deletes the textures kept (the context must be current).
  ~CLabelTexturePool();
  CLabelTexturePool(const CLabelTexturePool&) = delete;
  CLabelTexturePool& operator=(const CLabelTexturePool&) = delete;
  // A kept texture of that size, taken out of the pool, or 0.
  uint32_t Take(int32_t width, int32_t height);
  // Keeps the texture, or deletes it when the pool is full.
  void Give(uint32_t texture, int32_t width, int32_t height);
  size_t Size() const noexcept { return m_textures.size(); }

 private:
  struct TEntry {
    uint32_t texture = 0;
    int32_t width = 0;
    int32_t height = 0;
  };
  std::vector<TEntry> m_textures;
};

class COpenGLESLabelDrawData : public CLabelDrawData {
 public:
  // The CPU-side data made on the label thread; a completed upload moves
  // it to `leftovers`.
  struct TTempData : TUploadLeftovers {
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
                         int32_t maxTextureSize, std::shared_ptr<CLabelTexturePool> texturePool = nullptr);
  // Deletes its GL objects (its atlas goes to the pool, when there is
  // one), and makes GL calls only when it holds some: a set never uploaded
  // may die on any thread.
  ~COpenGLESLabelDrawData() override;
  COpenGLESLabelDrawData(const COpenGLESLabelDrawData&) = delete;
  COpenGLESLabelDrawData& operator=(const COpenGLESLabelDrawData&) = delete;

  // GUI thread: uploads and frees the CPU data; false on a GL error.
  bool Init() override;
  // GUI thread: the same in parts. The first part makes the buffers and
  // the texture (its storage without pixels) and uploads the notices;
  // then the atlas follows in bands of rows of about `bytes` bytes (at
  // least one row) per call. Rows below the lowest label (and one empty
  // row under it, which filtering at the labels' lower edges reads) hold
  // nothing and are not uploaded.
  TUploadStep InitStep(size_t& bytes) override;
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
  // The atlas rows that hold labels, with the empty row under them: the
  // rows uploaded.
  int32_t AtlasUsedRows() const noexcept { return m_atlasUsedRows; }

 private:
  void DrawRange(const Transform3D& transform, uint32_t texture, uint64_t first, uint64_t count) const;

  std::unique_ptr<TTempData> m_temp;
  Transform3D m_labelTransform;
  uint32_t m_atlasTexture = 0;
  uint32_t m_positionBuffer = 0;
  uint32_t m_textureCoordBuffer = 0;
  std::shared_ptr<CLabelTextureShader> m_shader;
  std::shared_ptr<CLabelTexturePool> m_texturePool;
  uint64_t m_labelVertexCount = 0;
  uint64_t m_noticeVertexCount = 0;
  uint32_t m_noticeTexture = 0;
  int32_t m_atlasWidth = 0;
  int32_t m_atlasHeight = 0;
  int32_t m_atlasUsedRows = 0;
  // Atlas rows uploaded so far; -1 before the first part.
  int32_t m_rowsUploaded = -1;
  bool m_uploadFailed = false;
};

}  // namespace VeldspireCore
