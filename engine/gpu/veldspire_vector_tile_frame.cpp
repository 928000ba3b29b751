// CVectorTileServer's frame: the tiles and label sets of one picture, the
// tile cache and the substitutes for tiles not yet built.
#include <algorithm>
#include <cmath>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "mapdata/veldspire_map_data.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

namespace {

constexpr int32_t KFrameMaxZoom = 19;
// Ancestor levels tried for a missing tile.
constexpr int KFrameAncestorLevels = 4;
constexpr auto KLabelFadeTime = std::chrono::milliseconds(200);

TFrameTileRange FrameRangeAtZoom(const RectFP& bounds, int32_t zoom) {
  const VectorTileXYZ low(PointFP(bounds.minX - 1, bounds.minY - 1), zoom);
  const VectorTileXYZ high(PointFP(bounds.maxX + 1, bounds.maxY + 1), zoom);
  return TFrameTileRange{zoom, low.x, low.y, high.x, high.y};
}

}  // namespace

TFrameTileRange VectorTileFrameRange(const RectFP& viewBounds, int32_t zoom, int64_t maxTiles) {
  zoom = std::clamp(zoom, 0, KFrameMaxZoom);
  TFrameTileRange range = FrameRangeAtZoom(viewBounds, zoom);
  while (range.Count() > maxTiles && range.zoom > 0) range = FrameRangeAtZoom(viewBounds, range.zoom - 1);
  return range;
}

Transform3D VectorTileTransform(const VectorTileXYZ& tile, const TMapState& state) {
  const RectFP bounds = tile.Bounds();
  const double s = (bounds.maxX - bounds.minX) / 32768;
  const double width = std::max(state.viewState.Width, 1);
  const double height = std::max(state.viewState.Height, 1);
  Transform3D transform;
  transform.Translate(16384, 16384, 0);
  transform.Scale(s, s, s);
  transform.Translate(bounds.minX, bounds.minY, 0);
  transform.Concat(state.mapTransform3D);
  transform.ReflectY(0);
  transform.Scale(2 / width, 2 / height, 1);
  transform.Translate(-1, 1, 0);
  return transform;
}

void CVectorTileServer::Draw(TClock::time_point now) {
  if (!m_helper) return;
  m_tileUploadLeft = m_tileUploadBudget;
  m_labelUploadLeft = m_labelUploadBudget;
  RefreshSnapshots();
  // 1. The automatic map loader, at most once a second.
  if (!m_autoLoaderRan || now - m_lastAutoLoaderRun > std::chrono::seconds(1)) {
    m_autoLoaderRan = true;
    m_lastAutoLoaderRun = now;
    m_framework.RunAutoMapLoader();
  }
  // 2. The view to draw, animated.
  m_mapState.Get(m_framework, m_frameMapState, now);
  const TMapState& state = m_frameMapState;
  // 3. Tiles whose databases changed are stale.
  RevalidateTiles();

  // 4, 5. Zoom level and tile range.
  const ContourViewFP view = state.view.View();
  const RectFP bounds = view.Bounds();
  const double zoomLevel = std::round(ZoomLevelFromScaleDenominator(state.viewState.ScaleDenominator));
  const int32_t requestedZoom = zoomLevel >= 0 ? int32_t(std::min<double>(zoomLevel, KFrameMaxZoom)) : 0;
  const TFrameTileRange range = VectorTileFrameRange(bounds, requestedZoom, KMaxFrameTiles);
  const int32_t z = range.zoom;
  RectFP extent;
  if (m_framework.GetMapExtent(extent, CoordType::Map) != KErrorNone) extent = RectFP();

  // 6. Requests, the writable maps' tiles first, after the intake of the
  // finished tiles within the frame's budget.
  TakeInFinishedTiles();
  std::vector<std::shared_ptr<CVectorTile>> tiles;
  tiles.reserve(size_t(2 * range.Count()));
  std::vector<VectorTileSpec> missing;
  size_t requests = 0;
  const int32_t generation = m_styleGeneration.load();
  for (int32_t kind : {1, 0}) {
    for (int32_t x = range.x0; x <= range.x1; x++) {
      for (int32_t y = range.y0; y <= range.y1; y++) {
        if (!view.Intersects(VectorTileXYZ(x, y, z).Bounds())) continue;
        requests++;
        const VectorTileSpec key{x, y, z, kind, generation};
        if (std::shared_ptr<CVectorTile> tile = LookUpTile(key, true)) {
          tiles.push_back(std::move(tile));
        } else if (kind == 0) {
          missing.push_back(key);
        }
      }
    }
  }

  // 7. Background and substitutes for the missing tiles.
  std::vector<RectFP> background;
  std::vector<TFallbackMask> masks;
  for (const VectorTileSpec& key : missing) {
    const RectFP tileBounds = key.Address().Bounds();
    const RectFP inside(std::max(tileBounds.minX, extent.minX), std::max(tileBounds.minY, extent.minY),
                        std::min(tileBounds.maxX, extent.maxX), std::min(tileBounds.maxY, extent.maxY));
    if (inside.maxX > inside.minX && inside.maxY > inside.minY) background.push_back(inside);

    bool found = false;
    VectorTileSpec ancestor = key;
    for (int level = 0; level < KFrameAncestorLevels && !found; level++) {
      if (ancestor.zoom <= 0) break;
      ancestor.zoom--;
      ancestor.x >>= 1;  // floor(x / 2), also for negative columns
      ancestor.y >>= 1;
      const bool inFrame = std::any_of(tiles.begin(), tiles.end(), [&](const std::shared_ptr<CVectorTile>& tile) {
        return tile->Spec() == ancestor;
      });
      if (inFrame) {
        masks.push_back(TFallbackMask{tileBounds, ancestor.zoom});
        found = true;
      } else if (std::shared_ptr<CVectorTile> tile = LookUpTile(ancestor, false)) {
        masks.push_back(TFallbackMask{tileBounds, tile->Spec().zoom});
        tiles.insert(tiles.begin(), std::move(tile));
        found = true;
      }
    }
    if (found) continue;
    for (int32_t i = 0; i < 2; i++) {
      for (int32_t j = 0; j < 2; j++) {
        const VectorTileSpec child{2 * key.x + i, 2 * key.y + j, key.zoom + 1, key.dataKind, key.generation};
        const RectFP childBounds = child.Address().Bounds();
        if (!view.Intersects(childBounds)) continue;
        if (std::shared_ptr<CVectorTile> tile = LookUpTile(child, false)) {
          tiles.push_back(std::move(tile));
          masks.push_back(TFallbackMask{childBounds, child.zoom});
        }
      }
    }
  }

  // 8. Frame start. The window is cleared with the map's background as
  // the software painter fills it, taken from the style of a tile of the
  // frame (or of the zoom), and with the map-border colour before any
  // style exists.
  Color clear = m_mapBorderColor;
  std::shared_ptr<CMapStyle> frameStyle = StyleOfSlot(z);
  for (const std::shared_ptr<CVectorTile>& tile : tiles) {
    if (frameStyle) break;
    if (tile->DrawData()) frameStyle = tile->DrawData()->style;
  }
  if (frameStyle) clear = frameStyle->BackgroundPaint().color;
  m_helper->OnStartDrawing(state, background, m_outlineColor, BuildingBlendColor(), clear);
  // 9. The location icon of the frame's style, once a style exists. Tiles
  // take the style of the slot their scale falls in, which the projection's
  // distortion may move off z (at high latitudes z + 1): the slot z itself
  // may never be compiled, and the icon would never be shown.
  if (z != m_locationIconZoom && frameStyle) {
    m_helper->OnLocationIconChange(frameStyle->locationIcon, RectFP(frameStyle->locationIconBounds));
    m_locationIconZoom = z;
  }

  // 10. Each tile's place in the frame.
  std::vector<CTileDrawData*> drawData;
  drawData.reserve(tiles.size());
  const uint64_t layerVersion = m_drawParam.Version();
  for (TEnabledLayers& entry : m_enabledLayers) entry.used = false;
  for (const std::shared_ptr<CVectorTile>& tile : tiles) {
    CTileDrawData* data = tile->DrawData();
    const int32_t tileZoom = tile->Spec().zoom;
    data->zoom = tileZoom;
    data->transform = VectorTileTransform(tile->Spec().Address(), state);
    data->scaleCorrection = float(1 / std::exp2(double(z) - double(tileZoom)));
    if (data->style) data->enabledLayers = FrameEnabledLayers(data->style, layerVersion);
    drawData.push_back(data);
  }
  // Styles no tile of this frame uses are let go.
  std::erase_if(m_enabledLayers, [](const TEnabledLayers& entry) { return !entry.used; });

  // 11. Labels.
  std::vector<const CLabelDrawData*> labels;
  if (m_helper->drawLabels) AddFrameLabels(labels, now);

  // 12, 13.
  m_helper->DrawFrame(drawData, labels, masks, m_framework.Draw3DBuildings());
  m_tileCacheLimit = std::max<size_t>(64, 6 * requests);
}

std::shared_ptr<const std::vector<bool>> CVectorTileServer::FrameEnabledLayers(const std::shared_ptr<CMapStyle>& style,
                                                                               uint64_t version) {
  for (TEnabledLayers& entry : m_enabledLayers) {
    if (entry.style != style) continue;
    if (entry.version != version) {
      entry.flags = std::shared_ptr<const std::vector<bool>>(m_drawParam.CreateEnabledLayerArray(*style));
      entry.version = version;
    }
    entry.used = true;
    return entry.flags;
  }
  TEnabledLayers& entry = m_enabledLayers.emplace_back();
  entry.style = style;
  entry.version = version;
  entry.flags = std::shared_ptr<const std::vector<bool>>(m_drawParam.CreateEnabledLayerArray(*style));
  entry.used = true;
  return entry.flags;
}

void CVectorTileServer::AddFrameLabels(std::vector<const CLabelDrawData*>& labels, TClock::time_point now) {
  m_frameLabelSets.clear();
  const std::shared_ptr<CLabelSet> set =
      GetLabelSet(TLabelSetSpec{m_frameMapState.viewState, m_labelGeneration.load()}, now);
  m_labelSetShown = false;
  if (!set || !set->DrawData()) return;
  const double s = m_frameMapState.viewState.ScaleDenominator;
  const double setScale = set->Spec().viewState.ScaleDenominator;
  // A set drawn for a scale more than 4 times away is not shown.
  if (!(s > 0) || !(setScale > 0) || s / setScale < 0.25 || s / setScale > 4) return;
  // One label set a frame. A set that takes the place of one shown in the
  // frame before is shown whole at once: two sets at a time would show
  // their labels twice, a little apart. Where none was shown it fades in.
  CLabelDrawData& data = *set->DrawData();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_labelInstallTime);
  if (m_labelFadeIn && elapsed < KLabelFadeTime) {
    data.fadeX = float(double(elapsed.count()) / double(KLabelFadeTime.count()));
  } else {
    data.fadeX = 1;
    m_labelFadeIn = false;
  }
  data.fadeY = 0;
  labels.push_back(&data);
  m_frameLabelSets.push_back(set);
  m_labelSetShown = true;
  m_previousLabelSet.reset();
}

void CVectorTileServer::RevalidateTiles() {
  uint32_t generation = 0;
  const std::shared_ptr<CMapDataBaseArray> databases = m_dataSet->MapDataBaseArray(&generation);
  // Nothing to do while the data set is the one every kept tile was
  // checked against.
  if (!m_tilesSinceRevalidation && generation == m_revalidatedGeneration) return;
  std::vector<uint64_t> states;
  for (CVectorTileCache::TEntry& entry : m_tileCache.Entries()) {
    const CVectorTile& tile = *entry.tile;
    const CTileDrawData* data = tile.DrawData();
    if (!data || data->mapDataGeneration == generation) continue;
    if (entry.checked && entry.checkedGeneration == generation) continue;
    states.clear();
    if (databases) {
      for (const std::shared_ptr<CMapDataBase>& database : *databases) {
        if (!database || !database->Enabled()) continue;
        if (!data->dataRect.Intersects(database->Extent())) continue;
        const bool writable = database->GetWritableDataBaseInterface() != nullptr;
        if (writable != (tile.Spec().dataKind == 1)) continue;
        states.push_back(database->CombinedHandleAndState());
      }
    }
    std::sort(states.begin(), states.end());
    if (states != data->mapStates) m_tileCache.Invalidate(entry);
    entry.checked = true;
    entry.checkedGeneration = generation;
  }
  m_tilesSinceRevalidation = false;
  m_revalidatedGeneration = generation;
}

void CVectorTileServer::TakeInFinishedTiles() {
  // Finished tiles are uploaded here, on the GL thread, as many as the
  // frame's budget allows; one whose upload fails is dropped and asked for
  // again by a later frame.
  std::vector<std::unique_ptr<TUploadLeftovers>> leftovers;
  while (m_tileUploadLeft > 0) {
    // A tile larger than what is left waits for the next frame, unless it
    // would be the frame's first.
    const bool first = m_tileUploadLeft == m_tileUploadBudget;
    std::shared_ptr<CVectorTile> finished = m_tileTasks.TakeResultIf([&](const CVectorTile& tile) {
      return first || !tile.DrawData() || tile.DrawData()->UploadBytes() + KTileUploadOverhead <= m_tileUploadLeft;
    });
    if (!finished) break;
    const size_t bytes = (finished->DrawData() ? finished->DrawData()->UploadBytes() : 0) + KTileUploadOverhead;
    m_tileUploadLeft = m_tileUploadLeft > bytes ? m_tileUploadLeft - bytes : 0;
    bool ready = false;
    try {
      ready = finished->DrawData() && finished->DrawData()->Init();
    } catch (...) {
      ready = false;
    }
    if (ready) {
      if (finished->DrawData()->leftovers) leftovers.push_back(std::move(finished->DrawData()->leftovers));
      m_tileCache.Insert(std::move(finished));
      m_tilesSinceRevalidation = true;
    } else {
      // Remembered as failed until the next style or map-data change, so
      // that it is not built and uploaded again on every frame.
      m_tileTasks.FailTask(finished->Spec(), m_failureEpoch.load());
    }
  }
  m_tileTasks.AddLeftovers(leftovers);
}

std::shared_ptr<CVectorTile> CVectorTileServer::GetTile(const VectorTileSpec& key, bool addTask) {
  TakeInFinishedTiles();
  return LookUpTile(key, addTask);
}

std::shared_ptr<CVectorTile> CVectorTileServer::LookUpTile(const VectorTileSpec& key, bool addTask) {
  std::shared_ptr<CVectorTile> fallback;
  if (std::shared_ptr<CVectorTile> tile = m_tileCache.Find(key, &fallback)) {
    m_tileCache.Trim(m_tileCacheLimit);
    m_tileCache.EraseOlder(key);
    return tile;
  }
  m_tileCache.Trim(m_tileCacheLimit);
  if (addTask) m_tileTasks.AddTask(key, m_failureEpoch.load());
  return fallback;
}

std::shared_ptr<CLabelSet> CVectorTileServer::GetLabelSet(const TLabelSetSpec& key, TClock::time_point now) {
  const auto shows = [&](const std::shared_ptr<CLabelSet>& set) { return set && set->Spec() == key; };
  // A set is taken in only when the one shown is not the key's, and one at
  // a time: it is uploaded in parts over as many frames as it needs.
  if (!m_uploadingLabelSet && !shows(m_currentLabelSet)) m_uploadingLabelSet = m_labelTasks.TakeResult();
  if (m_uploadingLabelSet) {
    TUploadStep step = TUploadStep::KFailed;
    try {
      if (m_uploadingLabelSet->DrawData()) step = m_uploadingLabelSet->DrawData()->InitStep(m_labelUploadLeft);
    } catch (...) {
      step = TUploadStep::KFailed;
    }
    if (step == TUploadStep::KDone) {
      if (std::unique_ptr<TUploadLeftovers> leftovers = std::move(m_uploadingLabelSet->DrawData()->leftovers)) {
        std::vector<std::unique_ptr<TUploadLeftovers>> handed;
        handed.push_back(std::move(leftovers));
        m_tileTasks.AddLeftovers(handed);
      }
      m_previousLabelSet = std::move(m_currentLabelSet);
      m_currentLabelSet = std::move(m_uploadingLabelSet);
      m_labelInstallTime = now;
      m_labelFadeIn = !m_labelSetShown;
      return m_currentLabelSet;
    }
    if (step == TUploadStep::KFailed) {
      m_labelTasks.FailTask(m_uploadingLabelSet->Spec(), m_failureEpoch.load());
      m_uploadingLabelSet.reset();
    }
  }
  if (!shows(m_currentLabelSet) && !shows(m_uploadingLabelSet)) m_labelTasks.AddTask(key, m_failureEpoch.load());
  return m_currentLabelSet ? m_currentLabelSet : m_previousLabelSet;
}

void CVectorTileServer::SetUploadBudgets(size_t tileBytes, size_t labelBytes) noexcept {
  m_tileUploadBudget = std::max<size_t>(tileBytes, 1);
  m_labelUploadBudget = std::max<size_t>(labelBytes, 1);
  m_tileUploadLeft = m_tileUploadBudget;
  m_labelUploadLeft = m_labelUploadBudget;
}

}  // namespace VeldspireCore
