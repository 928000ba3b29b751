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
};

}  // namespace VeldspireTest
