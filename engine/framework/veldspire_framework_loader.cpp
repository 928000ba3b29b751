// The asynchronous map loader, and the data set's side of background and
// automatic loading.
#include "framework/veldspire_framework_loader.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/veldspire_file_buffer.h"
#include "framework/veldspire_framework_map_dataset.h"

namespace VeldspireCore {

namespace {

// Set on a loader's thread, so that the framework can tell a map change
// made there from one made by its owner.
thread_local bool TheOnLoaderThread = false;

// Automatic loading keeps at most this many tile maps that the last round
// did not want.
constexpr size_t KMaxUnwantedTileMaps = 32;

}  // namespace

// ---- AsyncMapLoader ----

AsyncMapLoader::AsyncMapLoader(FrameworkMapDataSet& owner) : m_owner(owner) {
  m_thread = std::thread([this] { Run(); });
}

AsyncMapLoader::~AsyncMapLoader() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
    m_queue.clear();
  }
  m_wakeUp.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool AsyncMapLoader::OnLoaderThread() noexcept { return TheOnLoaderThread; }

void AsyncMapLoader::LoadMap(FilePolicy policy, MapLoadCallback callback, const MString& fileName,
                             const std::string& key, const TileXYZ* tile) {
  AsyncMapLoaderTask task;
  task.Policy = policy;
  task.Callback = std::move(callback);
  task.FileName = String(fileName);
  task.Key = key;
  if (tile) task.Tile = *tile;
  {
    const std::lock_guard lock(m_mutex);
    if (m_stop) throw Result(KErrorCancel);
    const auto same = [&](const AsyncMapLoaderTask& other) { return !(task < other) && !(other < task); };
    if (m_inProgress.count(task) || std::any_of(m_queue.begin(), m_queue.end(), same)) return;
    m_queue.push_back(std::move(task));
  }
  m_wakeUp.notify_one();
}

bool AsyncMapLoader::WaitUntilIdle(int milliseconds) {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [&] { return m_stop || (m_queue.empty() && m_inProgress.empty()); });
}

void AsyncMapLoader::Run() {
  TheOnLoaderThread = true;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wakeUp.wait(lock, [&] { return m_stop || !m_queue.empty(); });
    if (m_stop) break;
    AsyncMapLoaderTask task = std::move(m_queue.front());
    m_queue.pop_front();
    // Inserting may run out of memory: the task is then dropped.
    bool taken = false;
    try {
      taken = m_inProgress.insert(task).second;
    } catch (...) {
    }
    if (!taken) continue;
    lock.unlock();
    Load(task);
    lock.lock();
    m_inProgress.erase(task);
    if (m_queue.empty() && m_inProgress.empty()) m_idle.notify_all();
  }
  m_idle.notify_all();
}

void AsyncMapLoader::Load(const AsyncMapLoaderTask& task) noexcept {
  // LoadMapData turns its own failures into codes; the callback is the
  // caller's code, and nothing it throws may end the thread.
  const Result result =
      m_owner.LoadMapData(task.Policy, task.FileName, task.Key, task.Tile.zoom >= 0 ? &task.Tile : nullptr);
  if (!task.Callback) return;
  try {
    task.Callback(result, task.FileName, task.Key);
  } catch (...) {
  }
}

// ---- The data set's side ----

void FrameworkMapDataSet::LoadMapDataAsync(FilePolicy policy,
                                           std::function<void(Result, const String&, const std::string&)> callback,
                                           const String& fileName, const std::string& key, const TileXYZ* tile) {
  const std::lock_guard lock(m_asyncLoaderMutex);
  if (m_asyncLoadingStopped) throw Result(KErrorCancel);
  if (!m_asyncLoader) m_asyncLoader = std::make_unique<AsyncMapLoader>(*this);
  m_asyncLoader->LoadMap(policy, std::move(callback), fileName, key, tile);
}

void FrameworkMapDataSet::StopAsyncMapLoading() {
  std::unique_ptr<AsyncMapLoader> loader;
  {
    const std::lock_guard lock(m_asyncLoaderMutex);
    m_asyncLoadingStopped = true;
    loader = std::move(m_asyncLoader);
  }
  // Joined without the mutex: a callback in flight may queue another load,
  // which then fails with KErrorCancel instead of waiting for this thread.
  loader.reset();
}

bool FrameworkMapDataSet::WaitForAsyncMapLoads(int milliseconds) {
  AsyncMapLoader* loader = nullptr;
  {
    const std::lock_guard lock(m_asyncLoaderMutex);
    loader = m_asyncLoader.get();
  }
  // Only the owner's thread, which also calls this, destroys the loader.
  return !loader || loader->WaitUntilIdle(milliseconds);
}

bool FrameworkMapDataSet::LoadMaps(int32_t zoom, const TileParam& param, const std::vector<TileFileInfo>& files) {
  const auto fits = [&](const CMapDataBase& map) {
    return std::any_of(param.TileSets.begin(), param.TileSets.end(), [&](const TileSet& set) {
      return set.TileZoom == map.Tile().zoom && set.MinZoom <= zoom && set.MaxZoom >= zoom;
    });
  };
  std::vector<const TileFileInfo*> toLoad;
  MapChange change;
  bool enabledOrDisabled = false;
  bool unloaded = false;
  {
    const std::lock_guard lock(m_mutex);
    const uint32_t round = ++m_loadRound;
    for (const TileFileInfo& file : files) {
      const auto found =
          std::find_if(m_maps->begin(), m_maps->end(), [&](const auto& map) { return map->Name() == file.FileName; });
      if (found == m_maps->end()) {
        toLoad.push_back(&file);
        continue;
      }
      (*found)->SetLastWantedPass(round);
      if (!(*found)->Enabled()) {
        (*found)->SetEnabled(true);
        m_generation++;
        enabledOrDisabled = true;
      }
    }

    // Tile maps the round did not want are kept up to a limit; beyond it
    // the least recently wanted go.
    const size_t unwanted = size_t(std::count_if(m_maps->begin() + std::min<size_t>(2, m_maps->size()), m_maps->end(),
                                                 [&](const auto& map) { return map->LastWantedPass() != round; }));
    if (unwanted > KMaxUnwantedTileMaps) {
      auto maps = std::make_shared<CMapDataBaseArray>(*m_maps);
      // Wrapping round numbers compare by their distance from this round.
      std::stable_sort(maps->begin() + 2, maps->end(), [&](const auto& a, const auto& b) {
        return uint32_t(round - a->LastWantedPass()) < uint32_t(round - b->LastWantedPass());
      });
      maps->resize(maps->size() - (unwanted - KMaxUnwantedTileMaps));
      m_maps = std::move(maps);
      m_generation++;
      change.ExtentChanged = UpdateMapExtent();
      change.MapsChanged = true;
      unloaded = true;
    }

    for (size_t i = 2; i < m_maps->size(); i++) {
      CMapDataBase& map = *(*m_maps)[i];
      if (map.Enabled() && !fits(map)) {
        map.SetEnabled(false);
        m_generation++;
        enabledOrDisabled = true;
      }
    }
  }
  // One report for the round.
  if (unloaded || enabledOrDisabled) HandleMapChange(change);

  for (const TileFileInfo* file : toLoad) {
    const TileXYZ tile{file->Column, file->Row, file->Zoom};
    LoadMapDataAsync(FilePolicy::TileLoader, nullptr, String(file->FileName), std::string(), &tile);
  }
  return enabledOrDisabled;
}

}  // namespace VeldspireCore
