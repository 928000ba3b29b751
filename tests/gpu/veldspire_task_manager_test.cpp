// The queues between the vector-tile server's GUI thread and its workers,
// the label thread's period and the view fixed labels are drawn on.
#include "gpu/veldspire_task_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "gpu/veldspire_vector_tile_helper.h"
#include "gpu/veldspire_vector_tile_workers.h"

using namespace VeldspireCore;

namespace {

using TTileTasks = TaskManager<VectorTileSpec, CVectorTile>;
using TLabelTasks = TaskManager<TLabelSetSpec, CLabelSet>;

// The second and fourth members stay constant, so two keys differ only in x, zoom and generation,
// the parts these tests vary.
VectorTileSpec TaskTestKey(int32_t x, int32_t zoom, int32_t generation) {
  return VectorTileSpec{x, 7, zoom, 0, generation};
}

TLabelSetSpec TaskTestLabelKey(int32_t width, int32_t generation) {
  TLabelSetSpec key;
  key.viewState.Width = width;
  key.generation = generation;
  return key;
}

TEST(TaskManagerTest, TileKeysArePrunedByZoomAndGeneration) {
  TTileTasks tasks;
  EXPECT_TRUE(tasks.AddTask(TaskTestKey(1, 12, 5)));
  EXPECT_TRUE(tasks.AddTask(TaskTestKey(2, 12, 5)));
  EXPECT_TRUE(tasks.AddTask(TaskTestKey(3, 13, 5)));
  EXPECT_EQ(tasks.PendingKeys(), std::vector<VectorTileSpec>({TaskTestKey(3, 13, 5)})) << "zoom 12 dropped";

  TTileTasks generations;
  // Adding generation 6 drops the pending 4 because it is older. Adding 5 afterwards drops
  // nothing, since 6 is newer, and 5 itself is still accepted, so the two remain in the order they
  // were added.
  generations.AddTask(TaskTestKey(1, 13, 4));
  generations.AddTask(TaskTestKey(2, 13, 6));
  generations.AddTask(TaskTestKey(3, 13, 5));
  EXPECT_EQ(generations.PendingKeys(), std::vector<VectorTileSpec>({TaskTestKey(2, 13, 6), TaskTestKey(3, 13, 5)}))
      << "generation 4 dropped, 6 kept";
  // Generations compare unsigned: a wrapped generation counts as newer.
  generations.AddTask(TaskTestKey(4, 13, -5));
  // As an unsigned number -5 is 4294967291, newer than both 6 and 5, so both are dropped.
  EXPECT_EQ(generations.PendingKeys(), std::vector<VectorTileSpec>({TaskTestKey(4, 13, -5)}));
  EXPECT_FALSE(generations.AddTask(TaskTestKey(4, 13, -5))) << "a pending key is not queued twice";
}

TEST(TaskManagerTest, NewestKeyIsStartedFirstAndInProgressKeysAreNotQueuedAgain) {
  TTileTasks tasks;
  for (int32_t x : {1, 2, 3}) tasks.AddTask(TaskTestKey(x, 14, 1));
  EXPECT_EQ(tasks.StartTask().x, 3);
  EXPECT_EQ(tasks.StartTask().x, 2);
  EXPECT_FALSE(tasks.AddTask(TaskTestKey(3, 14, 1))) << "in progress";
  EXPECT_EQ(tasks.StartTask().x, 1);
  EXPECT_EQ(tasks.InProgressCount(), 3u);
  // Starting a key only moves it from pending to in progress; until EndTask the queue refuses it,
  // which keeps two workers from building the same tile.
  tasks.EndTask(TaskTestKey(3, 14, 1));
  EXPECT_TRUE(tasks.AddTask(TaskTestKey(3, 14, 1))) << "released";
}

TEST(TaskManagerTest, OnlyTheLatestLabelKeySurvives) {
  TLabelTasks tasks;
  EXPECT_TRUE(tasks.AddTask(TaskTestLabelKey(100, 1)));
  // This key replaces the pending one of width 100 instead of joining it, so a single key is left
  // to start.
  EXPECT_TRUE(tasks.AddTask(TaskTestLabelKey(200, 1)));
  EXPECT_FALSE(tasks.AddTask(TaskTestLabelKey(200, 1)));
  ASSERT_EQ(tasks.PendingKeys().size(), 1u);
  EXPECT_EQ(tasks.PendingKeys()[0].viewState.Width, 200);

  const TLabelSetSpec started = tasks.StartTask();
  EXPECT_FALSE(tasks.AddTask(TaskTestLabelKey(200, 2))) << "the same view is in progress, whatever the generation";
  tasks.EndTask(started);
  EXPECT_TRUE(tasks.AddTask(TaskTestLabelKey(200, 2)));
}

TEST(TaskManagerTest, FailedKeysWaitForTheNextEpoch) {
  TTileTasks tasks;
  const VectorTileSpec key = TaskTestKey(1, 15, 1);
  tasks.AddTask(key, 7);
  // FailTask also ends the task: the key is no longer in progress, and what refuses it below is
  // the failure remembered for epoch 7.
  tasks.FailTask(tasks.StartTask(), 7);
  for (int frame = 0; frame < 30; frame++) EXPECT_FALSE(tasks.AddTask(key, 7)) << frame;
  EXPECT_TRUE(tasks.AddTask(TaskTestKey(2, 15, 1), 7)) << "other keys are queued";
  EXPECT_TRUE(tasks.AddTask(key, 8)) << "a new epoch tries it again";
}

TEST(TaskManagerTest, StopKeyDropsPendingKeysAndReachesEveryWorker) {
  TTileTasks tasks;
  for (int32_t x : {1, 2, 3}) tasks.AddTask(TaskTestKey(x, 14, 1));
  std::vector<std::thread> workers;
  std::atomic<int> stopped{0};
  // Each worker passes the stop key on, as the tile threads do.
  for (int i = 0; i < 4; i++) {
    workers.emplace_back([&] {
      for (;;) {
        const VectorTileSpec key = tasks.StartTask();
        // The stop key has to be ended before it is added again, because a key in progress is
        // refused and the next worker would then wait for ever. How many of the three ordinary
        // keys get taken first depends on timing, so the test makes no claim about them.
        tasks.EndTask(key);
        if (key.IsStopKey()) {
          tasks.AddTask(key);
          stopped++;
          return;
        }
      }
    });
  }
  tasks.AddTask(VectorTileSpec::StopKey());
  EXPECT_FALSE(tasks.AddTask(TaskTestKey(9, 14, 1))) << "nothing but the stop key once stopping";
  // The workers use tasks and stopped by reference, so they have to be joined before either goes
  // out of scope. A worker that missed the stop key would show as a hang here.
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(stopped.load(), 4);
}

TEST(TaskManagerTest, SleepEndsAtTheStopKey) {
  TLabelTasks tasks;
  const auto start = std::chrono::steady_clock::now();
  // The deadline is an hour away, so only the stop key can end this wait within the 10 seconds
  // allowed below. If the thread is slow to start, the stop key is already there and the result is
  // the same.
  std::thread sleeper([&] { EXPECT_TRUE(tasks.WaitUntil(start + std::chrono::hours(1))); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  tasks.AddTask(TLabelSetSpec::StopKey());
  sleeper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Without a stop key the wait runs to its deadline and returns false.
  EXPECT_FALSE(TLabelTasks().WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
}

TEST(TaskManagerTest, KeyOrder) {
  EXPECT_LT(TaskTestKey(9, 3, 1), TaskTestKey(0, 4, 1)) << "zoom first";
  EXPECT_LT(TaskTestKey(1, 4, 1), TaskTestKey(2, 4, 1));
  EXPECT_LT(TaskTestKey(1, 4, 1), TaskTestKey(1, 4, -1)) << "generation unsigned";
  EXPECT_TRUE(VectorTileSpec::StopKey().IsStopKey());
  EXPECT_TRUE(TLabelSetSpec::StopKey().IsStopKey());
  EXPECT_FALSE(TaskTestLabelKey(1, 0).IsStopKey());
}

TEST(LabelWorkerTest, PeriodFollowsTheLabelRate) {
  // Rates from 1 to 30 give 1000 / fps rounded to the nearest millisecond, so 7 gives 142.86 and
  // then 143. The other rates here, 0, 0.5, 40 and NaN, fall back to 500 ms instead of being
  // clamped: 0.5 would otherwise give 2000 and 40 would give 25.
  const struct {
    double fps;
    int64_t ms;
  } cases[] = {{0.5, 500}, {40, 500}, {30, 33}, {7, 143}, {0, 500}, {1, 1000}, {std::nan(""), 500}};
  for (const auto& c : cases) EXPECT_EQ(LabelPeriod(c.fps).count(), c.ms) << c.fps;
}

TEST(LabelWorkerTest, FixedLabelsAreDrawnOnAnEnlargedView) {
  ViewState view;
  view.Width = 1000;
  view.Height = 600;
  PerspectiveParam flat;
  PerspectiveParam steep;
  steep.DeclinationDegrees = 10;
  steep.FieldOfViewDegrees = 170;  // wider than twice the declination: no frustum
  // The shift is half of the size added on each axis, which keeps the original view centred: (2000
  // - 1000) / 2 = 500 and (864 - 600) / 2 = 132. Where no enlarged view can be used, the size
  // stays as it was and the shift is 0.
  const struct {
    const char* name;
    int32_t width;
    int32_t height;
    bool perspective;
    PerspectiveParam param;
    ViewState expected;
    Point shift;
  } cases[] = {
      {"plain", 1000, 600, false, flat,
       [] {
         ViewState v;
         v.Width = 2000;
         v.Height = 1200;
         return v;
       }(),
       Point(500, 300)},
      {"perspective", 1000, 600, true, flat,
       [] {
         ViewState v;
         v.Width = 2000;
         v.Height = 864;
         return v;
       }(),
       Point(500, 132)},
      {"no frustum", 1000, 600, true, steep,
       [] {
         ViewState v;
         v.Width = 1000;
         v.Height = 600;
         return v;
       }(),
       Point(0, 0)},
      {"too large", 20000, 600, false, flat,
       [] {
         ViewState v;
         v.Width = 20000;
         v.Height = 600;
         return v;
       }(),
       Point(0, 0)},
  };
  for (const auto& c : cases) {
    ViewState in;
    in.Width = c.width;
    in.Height = c.height;
    // Starting from (-1, -1) shows that the function writes the shift even when it leaves the view
    // unchanged.
    Point shift(-1, -1);
    const ViewState out = FixedLabelView(in, c.perspective, c.param, shift);
    EXPECT_EQ(out.Width, c.expected.Width) << c.name;
    EXPECT_EQ(out.Height, c.expected.Height) << c.name;
    EXPECT_EQ(shift, c.shift) << c.name;
  }
}

}  // namespace
