// The asynchronous finder and the framework's asynchronous find calls.
#include "framework/veldspire_async_finder.h"

#include <utility>

#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "find/veldspire_find.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "framework/veldspire_map_object_group.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

// Exceptions from the object find or from grouping pass through to Run, which swallows them; the
// callback is then skipped.
void CAsyncFinderTask::operator()(Framework& framework) {
  auto objects = std::make_unique<std::vector<std::unique_ptr<MapObject>>>();
  if (m_findParam) {
    const ClipRegion clip(m_findParam->m_clip);
    const ClipRegion location(m_findParam->m_location);
    *objects = Find(*framework.Map()->MapDataBaseArray(), m_findParam->m_param, clip, location);
  } else if (m_addressParam) {
    // A failure leaves the list empty, which is what the caller hears.
    (void)framework.FindAddress(*objects, m_addressParam->m_maxObjectCount, m_addressParam->m_address,
                                m_addressParam->m_fuzzy);
  }
  // Grouping needs the parameters of an object find, so an address find takes the plain callback.
  // A grouped request calls only its group callback, as AddTask was given an empty plain one.
  if (m_grouping && m_findParam) {
    auto groups = std::make_unique<std::vector<MapObjectGroup>>();
    // The locale comes from the request, since the worker's framework was copied once, at the
    // first asynchronous call, and the owner's locale may have changed since.
    framework.CreateMapObjectGroupArray(*groups, *objects, m_findParam->m_param, m_grouping->m_locale);
    m_grouping->m_callback(std::move(groups));
  } else {
    m_callback(std::move(objects));
  }
}

std::unique_ptr<CAsyncFinder> CAsyncFinder::New(Result& error, const Framework& owner) {
  // The copy has the owner's fonts: building a framework compiles its style
  // sheets, and a sheet with labels needs a typeface.
  std::unique_ptr<Framework> copy = owner.Copy(error, true, true);
  if (!copy) {
    // A null copy must not be reported with a success code: Framework::AsyncFinder returns this
    // code, and its callers use the finder pointer whenever the code is KErrorNone.
    if (!error) error = KErrorGeneral;
    return nullptr;
  }
  error = KErrorNone;
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<CAsyncFinder>(new CAsyncFinder(std::move(copy), owner.MapDataSet()));
}

CAsyncFinder::CAsyncFinder(std::unique_ptr<Framework> copy, std::shared_ptr<FrameworkMapDataSet> ownerData)
    : m_framework(std::move(copy)), m_ownerData(std::move(ownerData)) {
  // Started in the body, when the queue, mutex, condition variable and flag that Run uses at once
  // are all built.
  m_worker = std::thread([this] { Run(); });
}

CAsyncFinder::~CAsyncFinder() {
  {
    // Set under the mutex, so that a worker between its test of the flag
    // and its wait cannot miss it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wakeUp.notify_all();
  // The join comes before the queue and the framework are released, because a request still
  // running uses the framework until it returns.
  if (m_worker.joinable()) m_worker.join();
  m_queue.clear();
  m_framework.reset();
}

// A request the worker has already taken is no longer in the queue, so an override does not touch
// it: it finishes and calls back. Notifying after the lock is released spares the woken worker a
// wait for the mutex.
void CAsyncFinder::Queue(CAsyncFinderTask task, bool override) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (override) m_queue.clear();
    m_queue.push_back(std::move(task));
  }
  m_wakeUp.notify_one();
}

void CAsyncFinder::AddTask(const FindParam& param, const Outline& clip, const Outline& location,
                           AsyncFindCallback callback, bool override, std::unique_ptr<TAsyncGrouping> grouping) {
  CAsyncFinderTask task;
  // Parameters and outlines are copied into the task, which runs after this call has returned and
  // the caller's own may be gone.
  task.m_findParam = std::make_unique<TAsyncFindParam>(TAsyncFindParam{param, clip, location});
  task.m_callback = std::move(callback);
  task.m_grouping = std::move(grouping);
  Queue(std::move(task), override);
}

void CAsyncFinder::AddAddressTask(const VeldspireCore::Address& address, uint64_t maxObjectCount, bool fuzzy,
                                  AsyncFindCallback callback, bool override) {
  CAsyncFinderTask task;
  // With m_findParam left null, the task takes the address branch when it runs.
  task.m_addressParam =
      std::make_unique<TAsyncFindAddressParam>(TAsyncFindAddressParam{address, maxObjectCount, fuzzy});
  task.m_callback = std::move(callback);
  Queue(std::move(task), override);
}

bool CAsyncFinder::Stopping() {
  // The flag is a plain bool written by the destructor on another thread, so reading it needs the
  // mutex too.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stop;
}

// Takes requests one at a time from the front of the queue. The mutex is held only while a task is
// taken, so new requests can be queued during a search. An exception leaving this noexcept
// function would end the process, hence the catch blocks.
void CAsyncFinder::Run() noexcept {
  for (;;) {
    CAsyncFinderTask task;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // The condition is tested before sleeping and after each wake-up, so a request queued while
      // the worker was busy is not missed and a spurious wake-up does no harm.
      m_wakeUp.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      // Stopping goes before waiting requests, which stay in the queue for the destructor to drop.
      if (m_stop) return;
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // The copy searches the maps the owner has now; when that fails it
    // searches those it had.
    try {
      m_framework->MapDataSet()->Sync(*m_ownerData);
    } catch (...) {
    }
    // Neither a search nor a callback may end the worker.
    try {
      task(*m_framework);
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------
// The framework's asynchronous calls

Result Framework::AsyncFinder(CAsyncFinder*& finder) {
  // The finder is made at the first asynchronous call and kept. After a failure the member stays
  // null, so the next call tries again. The pointer handed out remains owned by the framework.
  if (!m_asyncFinder) {
    Result error;
    m_asyncFinder = CAsyncFinder::New(error, *this);
    if (!m_asyncFinder) return error;
  }
  finder = m_asyncFinder.get();
  return KErrorNone;
}

Result Framework::FindAsync(const AsyncFindCallback& callback, const FindParam& param, bool override) {
  return FindAsyncInternal(callback, param, override, nullptr);
}

Result Framework::FindAsync(const AsyncGroupFindCallback& callback, const FindParam& param, bool override) {
  // An empty group callback has to be refused here, because FindAsyncInternal only sees that a
  // grouping is present.
  if (!callback) return KErrorInvalidArgument;
  return AtBoundary([&] {
    auto grouping = std::make_unique<TAsyncGrouping>();
    grouping->m_callback = callback;
    grouping->m_locale = m_locale;
    return FindAsyncInternal(AsyncFindCallback(), param, override, std::move(grouping));
  });
}

Result Framework::FindAsyncInternal(const AsyncFindCallback& callback, const FindParam& param, bool override,
                                    std::unique_ptr<TAsyncGrouping> grouping) {
  if (!callback && !grouping) return KErrorInvalidArgument;
  return AtBoundary([&] {
    // Display coordinates refer to the view at the time of the request.
    const Outline clip = m_map->GetClip(param.Clip, PerspectiveGc(), false);
    const Outline location = m_map->GetClip(param.Location, PerspectiveGc(), false);
    CAsyncFinder* finder = nullptr;
    const Result result = AsyncFinder(finder);
    if (result) return result;
    finder->AddTask(param, clip, location, callback, override, std::move(grouping));
    // Success means only that the request is queued; the result of the search goes to the
    // callback.
    return Result(KErrorNone);
  });
}

// Unlike an object find, an address find has no clip or location to convert, so the view plays no
// part in it.
Result Framework::FindAddressAsync(const AsyncFindCallback& callback, uint64_t maxObjectCount,
                                   const VeldspireCore::Address& address, bool fuzzy, bool override) {
  if (!callback) return KErrorInvalidArgument;
  return AtBoundary([&] {
    CAsyncFinder* finder = nullptr;
    const Result result = AsyncFinder(finder);
    if (result) return result;
    finder->AddAddressTask(address, maxObjectCount, fuzzy, callback, override);
    return Result(KErrorNone);
  });
}

}  // namespace VeldspireCore
