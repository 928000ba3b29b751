// CVectorTileHelper, the back end of the vector-tile server, and the
// records that pass between the server's worker threads and the GUI
// thread: tiles, label sets and their draw data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "draw/veldspire_placed_label.h"
#include "framework/veldspire_view_state.h"
#include "geometry/veldspire_transform.h"
#include "gpu/veldspire_task_manager.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_positioned_bitmap.h"

namespace VeldspireCore {

class CMapStyle;
class CVectorTileMapStore;
class Framework;
class TMapState;

// Where a substitute tile may draw: the area it must cover (the bounds of
// the missing tile for an ancestor, the child's own bounds for a child),
// map units, and the substitute's zoom level.
struct TFallbackMask {
  RectFP rect;
  int32_t zoom = 0;
};

// How far a piecewise upload has come.
enum class TUploadStep { KMore, KDone, KFailed };

// A tile's draw data as a back end makes it; the tile task records what
// the frame needs to judge it. Init uploads it on the GUI thread.
class CTileDrawData {
 public:
  virtual ~CTileDrawData() = default;
  // False when the data cannot be used.
  virtual bool Init() { return true; }
  // The bytes Init will hand to GL (0 once uploaded): the frame weighs its
  // uploads by it.
  virtual size_t UploadBytes() const noexcept { return 0; }

  // Written by the frame before every draw: the frame's zoom level, tile
  // coordinates to clip space, the enabled style layers (one flag per
  // layer of the style) and 1 / 2^(frame zoom - tile zoom).
  int32_t zoom = 0;
  Transform3D transform;
  std::shared_ptr<const std::vector<bool>> enabledLayers;
  float scaleCorrection = 1.0f;

  std::shared_ptr<CMapStyle> style;
  // The data-set generation the objects were loaded from.
  uint32_t mapDataGeneration = 0;
  // The CombinedHandleAndState of each database read, ascending.
  std::vector<uint64_t> mapStates;
  // The tile's bounds widened by the style's margin, map units.
  Rect dataRect;
  // What a successful Init left to free; the server hands it to a worker.
  std::unique_ptr<TUploadLeftovers> leftovers;
  // Tells this draw data apart from every other one of the process, also
  // from one made later at the same address.
  const uint64_t serial = NextSerial();

 private:
  static uint64_t NextSerial() noexcept {
    static std::atomic<uint64_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
  }
};

// A label set's draw data as a back end makes it.
class CLabelDrawData {
 public:
  virtual ~CLabelDrawData() = default;
  virtual bool Init() { return true; }
  // Uploads a part of about `bytes` bytes (at least one piece, however
  // large) and takes them off `bytes`; KDone once all is uploaded, as
  // Init would have it. By default all at once through Init.
  virtual TUploadStep InitStep(size_t& bytes) {
    (void)bytes;
    return Init() ? TUploadStep::KDone : TUploadStep::KFailed;
  }

  // The label shader's fade: (t, 0) fades in, (1 - t, t) cross-fades out;
  // written by the frame.
  float fadeX = 1.0f;
  float fadeY = 0.0f;
  // What a completed upload left to free; the server hands it to a worker.
  std::unique_ptr<TUploadLeftovers> leftovers;
};

// One drawn label: its bitmap and the display position of its top-left
// corner in the view it was drawn for.
struct CPositionedLabel {
  VeldspireCore::Bitmap bitmap;
  Point position;
};

class CVectorTile {
 public:
  CVectorTile(const VectorTileSpec& spec, std::unique_ptr<CTileDrawData> drawData)
      : m_spec(spec), m_drawData(std::move(drawData)) {}
  const VectorTileSpec& Spec() const noexcept { return m_spec; }
  CTileDrawData* DrawData() const noexcept { return m_drawData.get(); }
  // Marks the tile stale: never an exact hit again, still a fallback.
  void Invalidate() noexcept { m_spec.generation = 0; }

 private:
  VectorTileSpec m_spec;
  std::unique_ptr<CTileDrawData> m_drawData;
};

class CLabelSet {
 public:
  CLabelSet(const TLabelSetSpec& spec, std::unique_ptr<CLabelDrawData> drawData, std::vector<TPlacedLabel> placed = {})
      : m_spec(spec), m_drawData(std::move(drawData)), m_placed(std::move(placed)) {}
  const TLabelSetSpec& Spec() const noexcept { return m_spec; }
  CLabelDrawData* DrawData() const noexcept { return m_drawData.get(); }
  // The set's index: its labels and icons as the label thread placed them,
  // in display pixels of the set's view.
  const std::vector<TPlacedLabel>& Placed() const noexcept { return m_placed; }

 private:
  TLabelSetSpec m_spec;
  std::unique_ptr<CLabelDrawData> m_drawData;
  std::vector<TPlacedLabel> m_placed;
};

// The back end: everything that needs the GPU. CreateDrawData runs on the
// tile threads and CreateLabelDrawData on the label thread; the others on
// the GUI thread.
class CVectorTileHelper {
 public:
  virtual ~CVectorTileHelper() = default;
  // One tile's grouped objects as draw data still to be uploaded.
  virtual std::unique_ptr<CTileDrawData> CreateDrawData(const CVectorTileMapStore& store) = 0;
  // The labels and notices of one view as draw data; none by default.
  virtual std::unique_ptr<CLabelDrawData> CreateLabelDrawData(Framework& framework,
                                                              const std::vector<CPositionedLabel>& labels,
                                                              PositionedBitmap notices, const ViewState& viewState) {
    (void)framework;
    (void)labels;
    (void)notices;
    (void)viewState;
    return nullptr;
  }
  virtual void OnLocationIconChange(const VeldspireCore::Bitmap& icon, const RectFP& bounds) = 0;
  virtual void OnStartDrawing(const TMapState& state, const std::vector<RectFP>& backgroundRects, Color outline,
                              Color buildingBlend, Color border) {
    (void)state;
    (void)backgroundRects;
    (void)outline;
    (void)buildingBlend;
    (void)border;
  }
  virtual void DrawFrame(const std::vector<CTileDrawData*>& tiles, const std::vector<const CLabelDrawData*>& labels,
                         const std::vector<TFallbackMask>& masks, bool draw3DBuildings) {
    (void)tiles;
    (void)labels;
    (void)masks;
    (void)draw3DBuildings;
  }

  // Whether the server asks for label sets.
  bool drawLabels = false;
};

}  // namespace VeldspireCore
