// CAsyncFinder: searches for a framework on a worker thread. Requests are
// queued; the worker searches on its own copy of the framework, brought up
// to date with the owner's maps before every request, and hands the result
// to the request's callback on the worker thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_result.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_address.h"

namespace VeldspireCore {

class Framework;
class FrameworkMapDataSet;
class MapObject;
class MapObjectGroup;

using AsyncFindCallback = std::function<void(std::unique_ptr<std::vector<std::unique_ptr<MapObject>>>)>;
using AsyncGroupFindCallback = std::function<void(std::unique_ptr<std::vector<MapObjectGroup>>)>;

// An object find: the caller's parameters and their clip and location in
// map units for the view at the time of the request.
struct TAsyncFindParam {
  FindParam m_param;
  Outline m_clip;
  Outline m_location;
};

// An address find.
struct TAsyncFindAddressParam {
  VeldspireCore::Address m_address;
  uint64_t m_maxObjectCount = 0;
  bool m_fuzzy = false;
};

// The grouping of an object find's result: the callback that takes the
// groups, and the locale of the requesting framework when it asked.
struct TAsyncGrouping {
  AsyncGroupFindCallback m_callback;
  std::string m_locale;
};

// One request.
class CAsyncFinderTask {
 public:
  // Runs on the worker with its framework copy: an object find that fails
  // calls nothing back; an address find calls back even when it fails, with
  // an empty list.
  void operator()(Framework& framework);

  std::unique_ptr<TAsyncFindParam> m_findParam;
  std::unique_ptr<TAsyncFindAddressParam> m_addressParam;
  AsyncFindCallback m_callback;
  std::unique_ptr<TAsyncGrouping> m_grouping;
};

class CAsyncFinder {
 public:
  // A finder with a copy of the framework and its worker started; null
  // with the copy's code in `error` when the framework cannot be copied.
  static std::unique_ptr<CAsyncFinder> New(Result& error, const Framework& owner);
  // Drops the waiting requests without calling them back, lets a running
  // one finish (and call back), then ends the worker.
  ~CAsyncFinder();
  CAsyncFinder(const CAsyncFinder&) = delete;
  CAsyncFinder& operator=(const CAsyncFinder&) = delete;

  // Queues an object find; with `override` every request still waiting is
  // dropped first. `grouping` (may be null) makes it a grouped find.
  void AddTask(const FindParam& param, const Outline& clip, const Outline& location, AsyncFindCallback callback,
               bool override, std::unique_ptr<TAsyncGrouping> grouping = nullptr);
  void AddAddressTask(const VeldspireCore::Address& address, uint64_t maxObjectCount, bool fuzzy,
                      AsyncFindCallback callback, bool override);
  // True once destruction has begun: the worker takes no further request.
  bool Stopping();

 private:
  CAsyncFinder(std::unique_ptr<Framework> copy, std::shared_ptr<FrameworkMapDataSet> ownerData);
  void Queue(CAsyncFinderTask task, bool override);
  void Run() noexcept;

  std::unique_ptr<Framework> m_framework;
  // The owner's maps, which the copy follows.
  std::shared_ptr<FrameworkMapDataSet> m_ownerData;
  std::deque<CAsyncFinderTask> m_queue;
  std::mutex m_mutex;
  std::condition_variable m_wakeUp;
  bool m_stop = false;
  std::thread m_worker;
};

}  // namespace VeldspireCore
