// A recording back end for the vector-tile server: it makes empty draw
// data and records what it was given, and can hold builds back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/veldspire_vector_tile_helper.h"
#include "gpu/veldspire_vector_tile_server.h"

namespace VeldspireTest {

// What one tile build handed to the back end.
struct TVectorTileRecord {
  VeldspireCore::VectorTileSpec spec;
  size_t groups = 0;
  size_t objects = 0;
  // Empty when every line, polygon and array object lies in exactly one
  // flat group (extruded ones again in one 3D group) and the layer
  // "route/vector" has none; else what is wrong.
  std::string problem;
  double northAzimuth = 0;
};

// What one label build handed to the back end.
struct TLabelRecord {
  VeldspireCore::ViewState viewState;
  std::vector<VeldspireCore::Point> positions;
  bool notices = false;
};

// The draw data the recorder makes: they know their key or view.
// Their uploads weigh what the helper was told (nothing by default); a
// label set's upload takes as many parts as its bytes need.
struct TRecordedTileDrawData : VeldspireCore::CTileDrawData {
  bool Init() override {
    uploaded = true;
    return !failInit;
  }
  size_t UploadBytes() const noexcept override { return uploaded ? 0 : uploadBytes; }
  VeldspireCore::VectorTileSpec spec;
  bool failInit = false;
  bool uploaded = false;
  size_t uploadBytes = 0;
};
struct TRecordedLabelDrawData : VeldspireCore::CLabelDrawData {
  VeldspireCore::TUploadStep InitStep(size_t& bytes) override;
  VeldspireCore::ViewState viewState;
  size_t uploadLeft = 0;
  int parts = 0;
};

// One tile of a drawn frame, as the frame prepared it.
struct TFrameTileRecord {
  VeldspireCore::VectorTileSpec spec;
  int32_t zoom = 0;
  float scaleCorrection = 0;
  VeldspireCore::Transform3D transform;
  size_t enabledLayers = 0;
  // The enabled-layer array itself, as the frame handed it on.
  std::shared_ptr<const std::vector<bool>> layers;
};
struct TFrameLabelRecord {
  VeldspireCore::ViewState viewState;
  float fadeX = 0;
  float fadeY = 0;
};
// What one frame handed to the back end.
struct TFrameRecord {
  std::vector<VeldspireCore::RectFP> background;
  std::vector<TFrameTileRecord> tiles;
  std::vector<TFrameLabelRecord> labels;
  std::vector<VeldspireCore::TFallbackMask> masks;
  bool draw3DBuildings = false;
};

// Checks the grouping of a store (see TVectorTileRecord::problem).
std::string VectorTileGroupProblem(const VeldspireCore::CVectorTileMapStore& store);

// Thread-safe: the server calls it from its worker threads.
class CRecordingVectorTileHelper : public VeldspireCore::CVectorTileHelper {
 public:
  CRecordingVectorTileHelper() { drawLabels = true; }

  std::unique_ptr<VeldspireCore::CTileDrawData> CreateDrawData(
      const VeldspireCore::CVectorTileMapStore& store) override;
  std::unique_ptr<VeldspireCore::CLabelDrawData> CreateLabelDrawData(
      VeldspireCore::Framework& framework, const std::vector<VeldspireCore::CPositionedLabel>& labels,
      VeldspireCore::PositionedBitmap notices, const VeldspireCore::ViewState& viewState) override;
  void OnLocationIconChange(const VeldspireCore::Bitmap& icon, const VeldspireCore::RectFP& bounds) override;
  void OnStartDrawing(const VeldspireCore::TMapState& state, const std::vector<VeldspireCore::RectFP>& backgroundRects,
                      VeldspireCore::Color outline, VeldspireCore::Color buildingBlend,
                      VeldspireCore::Color border) override;
  void DrawFrame(const std::vector<VeldspireCore::CTileDrawData*>& tiles,
                 const std::vector<const VeldspireCore::CLabelDrawData*>& labels,
                 const std::vector<VeldspireCore::TFallbackMask>& masks, bool draw3DBuildings) override;

  // Frames drawn (GUI thread only) and location icons received.
  const std::vector<TFrameRecord>& Frames() const noexcept { return m_frames; }
  size_t LocationIconChanges() const noexcept { return m_locationIcons; }
  // Draw data made from now on fail their Init.
  void SetFailInit(bool fail);
  // What the uploads of draw data made from now on weigh.
  void SetUploadBytes(size_t tileBytes, size_t labelBytes);

  // While closed, every tile build waits in CreateDrawData.
  void CloseGate();
  void OpenGate();
  // Waits until `count` tile builds are waiting at the closed gate; false
  // after the time-out.
  bool WaitForWaiting(size_t count, int timeoutMs);

  std::vector<TVectorTileRecord> Tiles() const;
  std::vector<TLabelRecord> Labels() const;
  size_t TileCalls() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_gateClosed = false;
  size_t m_waiting = 0;
  std::vector<TVectorTileRecord> m_tiles;
  std::vector<TLabelRecord> m_labels;
  bool m_failInit = false;
  size_t m_tileUploadBytes = 0;
  size_t m_labelUploadBytes = 0;
  std::vector<TFrameRecord> m_frames;
  size_t m_locationIcons = 0;
};

// Draws frames until the server has nothing left to do: no key waiting or
// being built, nothing finished waiting for a frame and no label set
// partly uploaded. Waits on the task
// queues between frames; false after the time-out.
bool DrawUntilIdle(VeldspireCore::CVectorTileServer& server, int timeoutMs = 20000);

}  // namespace VeldspireTest
