// The framework's finds: grouping 10,000 found objects under their names,
// and the time an asynchronous find takes from the request to its callback
// against the same find made on the calling thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_map_object_group.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KFindBenchTowns = 4;
// Both the cap on the find and the target of the copying loop, so the grouping is handed exactly
// this many objects as long as the find returns no more than its cap.
constexpr size_t KGroupedObjects = 10000;

std::unique_ptr<Framework> FindBenchFramework(benchmark::State& state) {
  // The town file is made on the first call and shared by the later ones, so it outlives each
  // framework opened over it. The framework itself is new for every call.
  static TownFile town(KFindBenchTowns, true);
  Framework::Param param;
  param.MapFileName = String(town.Path());
  param.ViewWidth = 1024;
  param.ViewHeight = 768;
  Result result;
  std::unique_ptr<Framework> framework = Framework::New(result, param);
  // SkipWithError only marks the run and does not leave the function, so a null pointer is
  // returned here and each caller has to check it before its timing loop.
  if (!framework) state.SkipWithError("the framework could not be made");
  return framework;
}

// 10,000 objects: those of the town (about 1,600), copied in turn until
// there are enough, each with a user data value as the ranking gives it (0
// to 10,000).
std::vector<std::unique_ptr<MapObject>> FoundObjects(const Framework& framework) {
  FindParam param;
  param.MaxObjectCount = KGroupedObjects;
  param.TimeOut = 0;
  std::vector<std::unique_ptr<MapObject>> objects;
  // A Result that tests true means failure. Failure and an empty find both give an empty vector,
  // which the caller reports as nothing found.
  if (framework.Find(objects, param) || objects.empty()) return {};
  const size_t found = objects.size();
  // The index wraps at the number found before copying began, so only originals are copied. With
  // 1,600 found, i = 1,600 takes object 0 again, and the loop ends after 8,400 copies.
  for (size_t i = 0; objects.size() < KGroupedObjects; i++) {
    Result result;
    std::unique_ptr<MapObject> copy = objects[i % found]->Copy(result);
    if (!copy) return {};
    objects.push_back(std::move(copy));
  }
  // The fixed seed gives the same relevance values on each run of a build, so that timings can be
  // compared.
  std::mt19937 random(14);
  std::uniform_int_distribution<int> relevance(0, 10000);
  for (const auto& object : objects) object->SetUserData(relevance(random));
  return objects;
}

void BM_CreateMapObjectGroupArray(benchmark::State& state) {
  const std::unique_ptr<Framework> framework = FindBenchFramework(state);
  if (!framework) return;
  std::vector<std::unique_ptr<MapObject>> objects = FoundObjects(*framework);
  if (objects.empty()) {
    state.SkipWithError("nothing found");
    return;
  }
  const FindParam param;
  for (auto _ : state) {
    std::vector<MapObjectGroup> groups;
    framework->CreateMapObjectGroupArray(groups, objects, param);
    benchmark::DoNotOptimize(groups.data());
    // The groups own the objects after the call, so they are moved back, untimed, to feed the next
    // round. From the second round on, the input is therefore in group order. The emptied groups
    // are destroyed after timing resumes.
    state.PauseTiming();
    objects.clear();
    for (MapObjectGroup& group : groups) {
      for (auto& object : group.MapObjectArray) objects.push_back(std::move(object));
    }
    state.ResumeTiming();
  }
  // Counted after the last round, so an object lost in grouping would show as a total below
  // 10,000.
  state.counters["objects"] = static_cast<double>(objects.size());
}
BENCHMARK(BM_CreateMapObjectGroupArray)->Unit(benchmark::kMillisecond);

// A street-name search of the town, at most 20 objects.
FindParam StreetSearch() {
  FindParam param;
  param.Text = String("Street");
  param.StringMatchMethod = StringMatchMethod(StringMatchMethodFlag::Prefix);
  param.MaxObjectCount = 20;
  param.TimeOut = 0;
  return param;
}

void BM_FindOnCallingThread(benchmark::State& state) {
  const std::unique_ptr<Framework> framework = FindBenchFramework(state);
  if (!framework) return;
  const FindParam param = StreetSearch();
  std::vector<std::unique_ptr<MapObject>> objects;
  for (auto _ : state) {
    if (framework->Find(objects, param)) state.SkipWithError("the find failed");
    benchmark::DoNotOptimize(objects.data());
  }
}
// Wall-clock time, as for the asynchronous find below: there the calling thread mostly sleeps, and
// its CPU time would leave out the work being waited for.
BENCHMARK(BM_FindOnCallingThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FindAsyncToCallback(benchmark::State& state) {
  const std::unique_ptr<Framework> framework = FindBenchFramework(state);
  if (!framework) return;
  const FindParam param = StreetSearch();
  std::mutex mutex;
  std::condition_variable answered;
  size_t answers = 0;
  const Framework::AsyncFindCallback callback = [&](std::unique_ptr<std::vector<std::unique_ptr<MapObject>>>) {
    // Notifying under the lock means the waiter cannot return, and destroy the mutex and condition
    // variable captured by reference, before notify_all has finished.
    std::lock_guard<std::mutex> lock(mutex);
    answers++;
    answered.notify_all();
  };
  // The first request makes the worker and its copy of the framework.
  size_t expected = 1;
  if (framework->FindAsync(callback, param, false)) state.SkipWithError("the request failed");
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers an answer that arrives before the wait begins, as well as spurious
    // wake-ups.
    answered.wait(lock, [&] { return answers >= expected; });
  }
  for (auto _ : state) {
    // The count of answers is never reset, so the target rises with each request: the untimed
    // request brought it to 1, and the first timed round waits for 2. One request is under way at
    // a time.
    expected++;
    if (framework->FindAsync(callback, param, false)) state.SkipWithError("the request failed");
    std::unique_lock<std::mutex> lock(mutex);
    answered.wait(lock, [&] { return answers >= expected; });
  }
}
BENCHMARK(BM_FindAsyncToCallback)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
