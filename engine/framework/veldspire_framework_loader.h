// Loading maps without making the caller wait.
//
// AsyncMapLoader: one worker thread per map data set that opens queued map
// files and adds them to the set. A file and key queued while the same pair
// waits or loads is dropped (its callback never runs). Destroying the loader
// drops the waiting tasks without their callbacks, lets the load in flight
// finish (with its callback) and joins the thread.
//
// AutoMapLoader: covers a framework's view with tiled map files. Each run
// works out the zoom level of the view and the tiles of each tile set that
// the view needs, and hands them to the data set, which enables the loaded
// ones, queues the others and disables or unloads those not wanted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

class Framework;
class FrameworkMapDataSet;
enum class FilePolicy : int32_t;

// Told the result of a queued load, the file name and the key, on the
// loader's thread.
using MapLoadCallback = std::function<void(Result, const String&, const std::string&)>;

// One queued load. Tasks are ordered by file name (UTF-16 units, a prefix
// first), then by key (bytes); equal name and key make the same task.
struct AsyncMapLoaderTask {
  FilePolicy Policy{};
  MapLoadCallback Callback;
  String FileName;
  std::string Key;
  // Zoom -1: not a tile.
  TileXYZ Tile;

  friend bool operator<(const AsyncMapLoaderTask& a, const AsyncMapLoaderTask& b) {
    const int order = a.FileName.Compare(b.FileName);
    if (order != 0) return order < 0;
    return a.Key < b.Key;
  }
};

class AsyncMapLoader {
 public:
  // Starts the thread, which loads into `owner`.
  explicit AsyncMapLoader(FrameworkMapDataSet& owner);
  // Drops the waiting tasks, finishes the load in flight, joins the thread.
  ~AsyncMapLoader();
  AsyncMapLoader(const AsyncMapLoader&) = delete;
  AsyncMapLoader& operator=(const AsyncMapLoader&) = delete;

  // Queues a load of the file with the key (empty for none), for the tile
  // when one is given; the callback may be empty.
  void LoadMap(FilePolicy policy, MapLoadCallback callback, const MString& fileName, const std::string& key,
               const TileXYZ* tile);
  // Waits until nothing waits or loads, at most `milliseconds`; false when
  // the time ran out first.
  bool WaitUntilIdle(int milliseconds);
  // Whether the calling thread is a loader's thread.
  static bool OnLoaderThread() noexcept;

 private:
  // The thread: takes tasks until stopped. Nothing a load or a callback
  // throws leaves it.
  void Run();
  // One task: the load, then the callback.
  void Load(const AsyncMapLoaderTask& task) noexcept;

  FrameworkMapDataSet& m_owner;
  std::deque<AsyncMapLoaderTask> m_queue;
  std::set<AsyncMapLoaderTask> m_inProgress;
  std::mutex m_mutex;
  std::condition_variable m_wakeUp;
  // Signalled when the loader falls idle.
  std::condition_variable m_idle;
  bool m_stop = false;
  std::thread m_thread;
};

// A family of tile map files.
struct TileSet {
  // The file names, as fmt format text taking the tile zoom, the column and
  // the row, in this order (for example "tiles/{}/{}/{}.vdm1").
  std::string NameFormat;
  // The columns and rows that exist, inclusive: (minimum column, minimum
  // row, maximum column, maximum row).
  Rect TileRange;
  // The zoom level of the tiles, and the display zoom levels at which the
  // set is used.
  int32_t TileZoom = 0;
  int32_t MinZoom = 0;
  int32_t MaxZoom = 0;
};

struct TileParam {
  std::vector<TileSet> TileSets;
};

// One tile map file a view needs.
struct TileFileInfo {
  std::string FileName;
  int32_t Column = 0;
  int32_t Row = 0;
  int32_t Zoom = 0;
};

class AutoMapLoader {
 public:
  // A set listing more tiles than this for one view adds none: a view of
  // the whole world over fine tiles would name millions of files.
  static constexpr int64_t KMaxTilesPerSet = 4096;

  // Throws KErrorInvalidArgument for a name format that fmt cannot format
  // with three integers, so that Run never meets one.
  AutoMapLoader(Framework& framework, const TileParam& param);

  // Works out the view's zoom level and tiles and hands them to the data
  // set. Never throws: a failure (a view that cannot be converted) gives
  // its code and changes nothing.
  Result Run() noexcept;
  // Appends the files of the set that a view at `zoom` needs.
  void GetFilesForFileSet(const TileSet& set, int32_t zoom, std::vector<TileFileInfo>& files) const;
  // 3857 for the main map's Web Mercator, 4326 for its plate carrée, else
  // 0 (the vector-tile grid).
  int32_t TileScheme() const noexcept { return m_tileScheme; }
  // The zoom level of the framework's view, 0 to 21.
  int32_t ViewZoom() const;

 private:
  Framework& m_framework;
  TileParam m_param;
  int32_t m_tileScheme = 0;
};

}  // namespace VeldspireCore
