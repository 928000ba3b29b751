// The bodies of the vector-tile server's worker threads: CDrawTileTask
// (one per tile thread, with its own copy of the map data set) and
// CDrawLabelTask (the label thread, with its own framework copy), and
// CLabelHandler, which collects the label bitmaps of one drawing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/veldspire_view_state.h"
#include "gpu/veldspire_vector_tile_helper.h"
#include "graphics/veldspire_label_handler.h"

namespace VeldspireCore {

class CVectorTileServer;
class Framework;
class FrameworkMapDataSet;

class CDrawTileTask {
 public:
  CDrawTileTask(CVectorTileServer& server, std::unique_ptr<FrameworkMapDataSet> dataSet);
  ~CDrawTileTask();
  CDrawTileTask(const CDrawTileTask&) = delete;
  CDrawTileTask& operator=(const CDrawTileTask&) = delete;
  // Builds tile keys until a stop key comes.
  void operator()();
  // Builds one key; no tile when the server stops meanwhile. Failures are
  // thrown.
  std::shared_ptr<CVectorTile> Build(VectorTileSpec key);

 private:
  CVectorTileServer& m_server;
  std::unique_ptr<FrameworkMapDataSet> m_dataSet;
};

class CDrawLabelTask {
 public:
  CDrawLabelTask(CVectorTileServer& server, std::unique_ptr<Framework> framework);
  ~CDrawLabelTask();
  CDrawLabelTask(const CDrawLabelTask&) = delete;
  CDrawLabelTask& operator=(const CDrawLabelTask&) = delete;
  // Builds label keys, at most one a period, until a stop key comes.
  void operator()();

 private:
  void Build(const TLabelSetSpec& key);

  CVectorTileServer& m_server;
  std::unique_ptr<Framework> m_framework;
  int32_t m_styleGeneration = 0;
  int32_t m_layerGeneration = 0;
};

class CLabelHandler : public MLabelHandler {
 public:
  explicit CLabelHandler(Framework& framework) : m_framework(framework) {}
  void operator()(const BitmapView& bitmap, const Point& position) override;
  std::vector<CPositionedLabel>& Labels() noexcept { return m_labels; }

 private:
  // The framework whose labels it receives; the labels arrive as bitmaps
  // and need nothing more of it.
  [[maybe_unused]] Framework& m_framework;
  std::vector<CPositionedLabel> m_labels;
};

// Puts the calling thread under the batch policy: a worker that wakes does
// not preempt a frame drawing on the same processor.
void SetWorkerThreadPolicy() noexcept;

void RunDrawTileThread(CDrawTileTask* task);
void RunDrawLabelBitmapThread(CDrawLabelTask* task);

// The label thread's period for a label frame rate: 500 ms outside 1 to 30.
std::chrono::milliseconds LabelPeriod(double fps) noexcept;

// The view that fixed labels are drawn on: twice the width, and twice the
// height or, in perspective, (1 / r + 1) times it (r the first frustum
// value), with the shift (dx, dy) from it back to the view. A frustum
// value that is not positive and finite, or a view that would exceed the
// largest view size, gives the view itself and no shift.
ViewState FixedLabelView(const ViewState& view, bool perspective, const PerspectiveParam& param, Point& shift);

}  // namespace VeldspireCore
