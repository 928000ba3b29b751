#include "framework/veldspire_async_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_map_object_group.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::NewFramework;

// What the callbacks were given, in the order they came; a callback may be
// held inside until the test lets it go.
class AsyncAnswers {
 public:
  using Objects = std::unique_ptr<std::vector<std::unique_ptr<MapObject>>>;

  // A callback recording `tag` and the number of objects; with `hold` it
  // waits for Release before it returns.
  Framework::AsyncFindCallback Callback(int tag, bool hold = false) {
    return [this, tag, hold](Objects objects) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_answers.push_back({tag, objects ? objects->size() : size_t(-1)});
      m_changed.notify_all();
      if (hold) m_changed.wait(lock, [this] { return m_released; });
      m_finished++;
      m_changed.notify_all();
    };
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  // Waits until `count` callbacks have finished.
  void WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_finished >= count; });
  }
  // Waits until `count` callbacks have started.
  void WaitForStart(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_answers.size() >= count; });
  }
  std::vector<int> Tags() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> tags;
    for (const auto& answer : m_answers) tags.push_back(answer.first);
    return tags;
  }
  std::vector<size_t> Counts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<size_t> counts;
    for (const auto& answer : m_answers) counts.push_back(answer.second);
    return counts;
  }
  size_t Finished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<int, size_t>> m_answers;
  size_t m_finished = 0;
  bool m_released = false;
};

struct AsyncFinderTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map);
    ASSERT_TRUE(framework);
    landParam.Layers = String("land");
  }

  FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
  FindParam landParam;
  AsyncAnswers answers;
};

TEST_F(AsyncFinderTest, OverrideDropsTheWaitingRequests) {
  for (const bool override : {true, false}) {
    AsyncAnswers answers;
    ASSERT_EQ(framework->FindAsync(answers.Callback(1, true), landParam, override), KErrorNone);
    answers.WaitForStart(1);
    ASSERT_EQ(framework->FindAsync(answers.Callback(2), landParam, override), KErrorNone);
    ASSERT_EQ(framework->FindAsync(answers.Callback(3), landParam, override), KErrorNone);
    answers.Release();
    answers.WaitFor(override ? 2 : 3);
    // A request behind the last would come after it: this one drops
    // nothing when the queue is empty, and it is answered last.
    ASSERT_EQ(framework->FindAsync(answers.Callback(4), landParam, false), KErrorNone);
    answers.WaitFor(override ? 3 : 4);
    EXPECT_EQ(answers.Tags(), override ? (std::vector<int>{1, 3, 4}) : (std::vector<int>{1, 2, 3, 4}));
    for (const size_t count : answers.Counts()) EXPECT_EQ(count, 1u);
  }
}

TEST_F(AsyncFinderTest, EmptyCallbacksAreRefused) {
  EXPECT_EQ(framework->FindAsync(Framework::AsyncFindCallback(), landParam, true), KErrorInvalidArgument);
  EXPECT_EQ(framework->FindAsync(Framework::AsyncGroupFindCallback(), landParam, true), KErrorInvalidArgument);
  EXPECT_EQ(framework->FindAddressAsync(Framework::AsyncFindCallback(), 10, Address(), false, true),
            KErrorInvalidArgument);
}

// The worker's copy follows the owner's maps: a map loaded after the first
// search is searched by the next, and an unloaded one no longer.
TEST_F(AsyncFinderTest, TheCopyFollowsTheLoadedMaps) {
  FindParam both;
  both.Layers = String("water");
  const auto synchronousCount = [&] {
    std::vector<std::unique_ptr<MapObject>> objects;
    EXPECT_EQ(framework->Find(objects, both), KErrorNone);
    return objects.size();
  };
  std::vector<size_t> expected;
  ASSERT_EQ(framework->FindAsync(answers.Callback(1), both, false), KErrorNone);
  answers.WaitFor(1);
  expected.push_back(synchronousCount());
  const std::unique_ptr<VeldspireTest::TempFile> second = VeldspireTest::Vdm1MapFile("water", Rect(0, 0, 64000, 64000));
  ASSERT_EQ(framework->LoadMap(String(second->Path()), nullptr, FilePolicy::Default), KErrorNone);
  expected.push_back(synchronousCount());
  ASSERT_GT(expected[1], expected[0]);
  ASSERT_EQ(framework->FindAsync(answers.Callback(2), both, false), KErrorNone);
  answers.WaitFor(2);
  ASSERT_EQ(framework->UnloadMapByHandle(framework->LastMapHandle()), KErrorNone);
  expected.push_back(synchronousCount());
  ASSERT_EQ(framework->FindAsync(answers.Callback(3), both, false), KErrorNone);
  answers.WaitFor(3);
  EXPECT_EQ(answers.Counts(), expected);
}

// Neither a failing search nor a throwing callback ends the worker: a
// failing object find calls nothing back, a failing address find calls back
// with an empty list.
TEST_F(AsyncFinderTest, FailuresDoNotEndTheWorker) {
  FindParam bad;
  bad.Condition = String("((");
  ASSERT_EQ(framework->FindAsync(answers.Callback(1), bad, false), KErrorNone);
  ASSERT_EQ(framework->FindAsync([](AsyncAnswers::Objects) { throw std::runtime_error("callback"); }, landParam, false),
            KErrorNone);
  Address nowhere;
  nowhere.Locality = String("Nowhere");
  ASSERT_EQ(framework->FindAddressAsync(answers.Callback(2), 10, nowhere, false, false), KErrorNone);
  ASSERT_EQ(framework->FindAsync(answers.Callback(3), landParam, false), KErrorNone);
  answers.WaitFor(2);
  EXPECT_EQ(answers.Tags(), (std::vector<int>{2, 3}));
  EXPECT_EQ(answers.Counts(), (std::vector<size_t>{0, 1}));
}

TEST_F(AsyncFinderTest, GroupedResultsMatchTheSynchronousFind) {
  for (const char* name : {"Mill", "Mill", "Forge", "Mill Lane"}) {
    uint64_t id = 0;
    ASSERT_EQ(
        framework->InsertPointMapObject(Framework::MemoryMapHandle(), String("poi"), 0.01, 0.01, CoordType::Degree,
                                        VeldspireTest::Attributes(name), FeatureInfo(), id, false),
        KErrorNone);
  }
  FindParam param;
  param.Text = String("Mill");
  param.StringMatchMethod = StringMatchMethod(StringMatchMethodFlag::Prefix);
  std::vector<MapObjectGroup> expected;
  ASSERT_EQ(framework->Find(expected, param), KErrorNone);
  ASSERT_EQ(expected.size(), 2u);

  std::mutex mutex;
  std::condition_variable done;
  std::unique_ptr<std::vector<MapObjectGroup>> groups;
  ASSERT_EQ(framework->FindAsync(
                [&](std::unique_ptr<std::vector<MapObjectGroup>> found) {
                  std::lock_guard<std::mutex> lock(mutex);
                  groups = std::move(found);
                  done.notify_all();
                },
                param, true),
            KErrorNone);
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return groups != nullptr; });
  const auto describe = [](const std::vector<MapObjectGroup>& list) {
    std::vector<std::string> lines;
    for (const MapObjectGroup& group : list) {
      std::vector<uint64_t> ids;
      for (const auto& object : group.MapObjectArray) ids.push_back(object->Id());
      std::sort(ids.begin(), ids.end());
      std::string line = group.Name.CreateUtf8String();
      for (const uint64_t id : ids) line += " " + std::to_string(id);
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(describe(*groups), describe(expected));
}

// Destroying the framework while a request runs: the destructor returns
// after it has called back.
TEST_F(AsyncFinderTest, DestroyingTheFrameworkWaitsForTheRunningRequest) {
  ASSERT_EQ(framework->FindAsync(answers.Callback(1, true), landParam, false), KErrorNone);
  answers.WaitForStart(1);
  std::thread destroyer([&] { framework.reset(); });
  answers.Release();
  destroyer.join();
  EXPECT_EQ(answers.Finished(), 1u);
}

// Destroying the finder while one request runs and another waits: the
// running one finishes, the waiting one is never answered.
TEST_F(AsyncFinderTest, DestroyingTheFinderDropsTheWaitingRequests) {
  Result error;
  std::unique_ptr<CAsyncFinder> finder = CAsyncFinder::New(error, *framework);
  ASSERT_TRUE(finder) << error;
  CAsyncFinder* const running = finder.get();
  running->AddTask(landParam, Outline(), Outline(), answers.Callback(1, true), false);
  answers.WaitForStart(1);
  running->AddTask(landParam, Outline(), Outline(), answers.Callback(2), false);
  std::thread destroyer([&] { finder.reset(); });
  // The destructor cannot end before the held callback returns, so the
  // finder is still there to be asked.
  while (!running->Stopping()) std::this_thread::yield();
  answers.Release();
  destroyer.join();
  EXPECT_EQ(answers.Finished(), 1u);
  EXPECT_EQ(answers.Tags(), (std::vector<int>{1}));
}

// A framework destroyed with requests waiting behind none running answers
// nothing more and does not hang.
TEST_F(AsyncFinderTest, DestroyingRightAfterQueueingDoesNotHang) {
  for (int round = 0; round < 20; round++) {
    auto other = NewFramework(map);
    ASSERT_TRUE(other);
    AsyncAnswers local;
    ASSERT_EQ(other->FindAsync(local.Callback(round), landParam, false), KErrorNone);
    other.reset();
    EXPECT_LE(local.Finished(), 1u);
  }
}

// A framework that cannot be copied (its SQLite map file has been replaced
// by one SQLite cannot open) refuses the requests with the copy's code and
// never calls back; the requests after the file is mended are answered.
TEST_F(AsyncFinderTest, AFailedCopyRefusesTheRequest) {
  VeldspireTest::TempPath path;
  ASSERT_EQ(framework->CreateWritableMap(WritableMapType::Sqlite, String(path.Path())), KErrorNone);
  // The framework keeps its open file; the copy would open the junk.
  const std::string kept = path.Path() + ".kept";
  std::filesystem::rename(path.Path(), kept);
  const std::string junk(4096, 'x');
  VeldspireTest::WriteFileBytes(path.Path(), reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
  const Result refused = framework->FindAsync(answers.Callback(1), landParam, false);
  EXPECT_NE(refused, KErrorNone);
  EXPECT_EQ(framework->FindAddressAsync(answers.Callback(2), 10, Address(), false, false), refused);

  std::filesystem::rename(kept, path.Path());
  ASSERT_EQ(framework->FindAsync(answers.Callback(3), landParam, false), KErrorNone);
  answers.WaitFor(1);
  EXPECT_EQ(answers.Tags(), (std::vector<int>{3}));
}

// The worker's copy is built with the owner's fonts: the standard style
// sheet cannot be compiled without a typeface, and the search must not be
// refused for it.
TEST(AsyncFinderFontTest, StandardStyleSheetIsSearchedToo) {
  std::ifstream file(VeldspireTest::SourceDir() + "/style/standard.vdstyle", std::ios::binary);
  const std::string sheet((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(sheet.empty());
  FrameworkMapFile map;
  std::unique_ptr<Framework> framework = NewFramework(map, sheet);
  ASSERT_TRUE(framework);
  FindParam param;
  param.Layers = String("land");
  AsyncAnswers answers;
  ASSERT_EQ(framework->FindAsync(answers.Callback(1), param, true), KErrorNone);
  answers.WaitFor(1);
  EXPECT_EQ(answers.Tags(), std::vector<int>{1});
}
