/*
 * Turns the server's builds and frames into plain records that a test can read back. A store given
 * to CreateDrawData is checked and logged, may be held at the gate, and leaves as draw data
 * carrying its spec, by which DrawFrame later identifies the tile. Build records, gate and upload
 * settings are shared between threads under m_mutex, while the frame records and icon count are
 * touched without it. DrawUntilIdle drives the server from outside and cannot succeed while the
 * closed gate holds a build.
 */
#include "support/veldspire_vector_tile_recorder.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "draw/veldspire_map_object_cache.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"

using namespace VeldspireCore;

namespace VeldspireTest {

// Counts by object address how often the groups list each object, flat and extruded apart, then
// walks the store's own objects and compares. Returns at the first mismatch.
std::string VectorTileGroupProblem(const CVectorTileMapStore& store) {
  std::map<const MapObject*, int> flat;
  std::map<const MapObject*, int> extruded;
  for (const TVectorObjectGroup& group : store.Groups()) {
    // Ranges are half-open: first 3 with end 3 is rejected as empty, while end equal to the list
    // size is fine. The null test must come first because the last test dereferences objects.
    if (!group.objects || group.first >= group.end || group.end > group.objects->size()) return "a bad object range";
    for (uint32_t i = group.first; i < group.end; i++) {
      (group.style.flags & TVectorObjectStyle::KExtruded ? extruded : flat)[(*group.objects)[i].get()]++;
    }
  }
  const CMapStyle& style = *store.Style();
  for (const CMapLevelStore& level : store.MapStore().Levels()) {
    for (const std::unique_ptr<CMapLayerStore>& layer : level.Layers()) {
      const bool route = style.layers[layer->LayerIndex()]->name == Text(KRouteVectorLayer);
      for (size_t s = 0; s < layer->ObjectStyleCount(); s++) {
        for (MapObjectType type : {MapObjectType::Line, MapObjectType::Polygon, MapObjectType::Array}) {
          for (const std::unique_ptr<MapObject>& object : layer->ObjectList(s, type)) {
            // Looking before indexing keeps operator[] from adding a zero entry for an object that
            // is in no group.
            const int count = flat.count(object.get()) ? flat[object.get()] : 0;
            if (route && count != 0) return "a route/vector object in a group";
            if (!route && count != 1) return "an object in " + std::to_string(count) + " flat groups";
            // An object in no extruded group passes, since not everything is extruded; only a
            // repeat is reported.
            if (extruded.count(object.get()) && extruded[object.get()] != 1) return "an object in two 3D groups";
          }
        }
      }
    }
  }
  return "";
}

std::unique_ptr<CTileDrawData> CRecordingVectorTileHelper::CreateDrawData(const CVectorTileMapStore& store) {
  TVectorTileRecord record;
  record.spec = store.Spec();
  record.groups = store.Groups().size();
  record.objects = store.MapStore().ObjectCount();
  record.problem = VectorTileGroupProblem(store);
  record.northAzimuth = store.NorthAzimuth();
  // The grouping check ran before this lock, so parallel builds don't hold each other up. The
  // record is stored before the wait, so Tiles and TileCalls include builds still held at the
  // gate.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_tiles.push_back(record);
  m_waiting++;
  m_changed.notify_all();
  // Waiting releases the mutex, which lets WaitForWaiting see the raised count. With the gate open
  // the mutex is kept, so the brief raise is never seen.
  m_changed.wait(lock, [this] { return !m_gateClosed; });
  m_waiting--;
  auto data = std::make_unique<TRecordedTileDrawData>();
  data->spec = store.Spec();
  // Read after the gate, so SetFailInit or SetUploadBytes called while a build is held still
  // affects that build.
  data->failInit = m_failInit;
  data->uploadBytes = m_tileUploadBytes;
  return data;
}

// Label builds don't pass the gate, so they finish even while tile builds are held.
std::unique_ptr<CLabelDrawData> CRecordingVectorTileHelper::CreateLabelDrawData(
    Framework& framework, const std::vector<CPositionedLabel>& labels, PositionedBitmap notices,
    const ViewState& viewState) {
  (void)framework;
  TLabelRecord record;
  record.viewState = viewState;
  for (const CPositionedLabel& label : labels) record.positions.push_back(label.position);
  record.notices = notices.bitmap != nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_labels.push_back(std::move(record));
  auto data = std::make_unique<TRecordedLabelDrawData>();
  data->viewState = viewState;
  data->uploadLeft = m_labelUploadBytes;
  return data;
}

// Uploads at most the budget in bytes and lowers it by what was used. With 250 left and a fresh
// budget of 100 per call, the parts are 100, 100 and 50, and the third returns KDone with 50
// unspent. A zero budget still moves one byte, so repeated calls always finish.
TUploadStep TRecordedLabelDrawData::InitStep(size_t& bytes) {
  const size_t part = std::min(uploadLeft, std::max<size_t>(bytes, 1));
  uploadLeft -= part;
  // On a zero budget part can be 1, and a plain subtraction would wrap the unsigned value.
  bytes -= std::min(bytes, part);
  parts++;
  return uploadLeft > 0 ? TUploadStep::KMore : TUploadStep::KDone;
}

void CRecordingVectorTileHelper::OnLocationIconChange(const Bitmap& icon, const RectFP& bounds) {
  (void)icon;
  (void)bounds;
  m_locationIcons++;
}

void CRecordingVectorTileHelper::OnStartDrawing(const TMapState& state, const std::vector<RectFP>& backgroundRects,
                                                Color outline, Color buildingBlend, Color border) {
  (void)state;
  (void)outline;
  (void)buildingBlend;
  (void)border;
  // Opens the record that the following DrawFrame fills in.
  m_frames.emplace_back();
  m_frames.back().background = backgroundRects;
}

void CRecordingVectorTileHelper::DrawFrame(const std::vector<CTileDrawData*>& tiles,
                                           const std::vector<const CLabelDrawData*>& labels,
                                           const std::vector<TFallbackMask>& masks, bool draw3DBuildings) {
  // Allows DrawFrame without a preceding OnStartDrawing.
  if (m_frames.empty()) m_frames.emplace_back();
  TFrameRecord& frame = m_frames.back();
  for (const CTileDrawData* data : tiles) {
    TFrameTileRecord tile;
    if (const auto* recorded = dynamic_cast<const TRecordedTileDrawData*>(data)) tile.spec = recorded->spec;
    tile.zoom = data->zoom;
    tile.scaleCorrection = data->scaleCorrection;
    tile.transform = data->transform;
    // This is the array's length, not the number of layers switched on; a null array gives 0.
    tile.enabledLayers = data->enabledLayers ? data->enabledLayers->size() : 0;
    tile.layers = data->enabledLayers;
    frame.tiles.push_back(tile);
  }
  for (const CLabelDrawData* data : labels) {
    TFrameLabelRecord label;
    if (const auto* recorded = dynamic_cast<const TRecordedLabelDrawData*>(data)) label.viewState = recorded->viewState;
    label.fadeX = data->fadeX;
    label.fadeY = data->fadeY;
    frame.labels.push_back(label);
  }
  frame.masks = masks;
  frame.draw3DBuildings = draw3DBuildings;
}

void CRecordingVectorTileHelper::SetFailInit(bool fail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failInit = fail;
}

void CRecordingVectorTileHelper::SetUploadBytes(size_t tileBytes, size_t labelBytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tileUploadBytes = tileBytes;
  m_labelUploadBytes = labelBytes;
}

bool DrawUntilIdle(CVectorTileServer& server, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    server.Draw();
    if (server.TileTasks().Idle() && server.LabelTasks().Idle() && !server.LabelUploadPending()) return true;
    // Rounds down to whole milliseconds, so less than one left counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!server.TileTasks().WaitIdle(left)) return false;
    if (!server.LabelTasks().WaitIdle(left)) return false;
  }
}

void CRecordingVectorTileHelper::CloseGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateClosed = true;
}

void CRecordingVectorTileHelper::OpenGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateClosed = false;
  // Builds and WaitForWaiting share this condition variable, so all waiters must be woken.
  m_changed.notify_all();
}

bool CRecordingVectorTileHelper::WaitForWaiting(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Returns the predicate's final value, so a count reached right at the time-out still succeeds.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_waiting >= count; });
}

std::vector<TVectorTileRecord> CRecordingVectorTileHelper::Tiles() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy is made while the lock is held, so the caller can read it while builds add more.
  return m_tiles;
}

std::vector<TLabelRecord> CRecordingVectorTileHelper::Labels() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_labels;
}

size_t CRecordingVectorTileHelper::TileCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tiles.size();
}

}  // namespace VeldspireTest
