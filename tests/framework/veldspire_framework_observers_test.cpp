#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_framework_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::CountingObserver;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::NewFramework;

namespace {

// Records the order in which observers are called.
class NamedObserver final : public MFrameworkObserver {
 public:
  NamedObserver(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
  void OnMapChange() override { m_log.push_back(m_name); }

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

struct FrameworkObserverTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map);
    ASSERT_TRUE(framework);
  }
  std::shared_ptr<CountingObserver> Add() {
    auto observer = std::make_shared<CountingObserver>();
    framework->AddObserver(observer);
    return observer;
  }
  FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
};

TEST_F(FrameworkObserverTest, EachNotifierCallsItsOwnSlot) {
  struct Case {
    const char* name;
    void (Framework::*notify)();
    std::atomic<int> CountingObserver::*count;
  };
  const Case cases[] = {
      {"ViewChanged", &Framework::ViewChanged, &CountingObserver::views},
      {"MapChanged", &Framework::MapChanged, &CountingObserver::maps},
      {"StyleChanged", &Framework::StyleChanged, &CountingObserver::styles},
      {"LayerChanged", &Framework::LayerChanged, &CountingObserver::layers},
      {"NoticeChanged", &Framework::NoticeChanged, &CountingObserver::notices},
      {"FrameworkDestroyed", &Framework::FrameworkDestroyed, &CountingObserver::destroyed},
  };
  for (const Case& c : cases) {
    const auto observer = Add();
    // An observer that overrides nothing hears nothing and breaks nothing.
    const auto silent = std::make_shared<MFrameworkObserver>();
    framework->AddObserver(silent);
    (framework.get()->*c.notify)();
    EXPECT_EQ((*observer).*c.count, 1) << c.name;
    EXPECT_EQ(observer->Total(), 1) << c.name;
    framework->RemoveObserver(observer);
    framework->RemoveObserver(silent);
  }

  // The navigator's events go on to the observers with their arguments.
  const auto observer = Add();
  auto route = std::make_shared<Route>(RouteProfile(RouteProfileType::Cycle), nullptr);
  framework->OnRoute(route);
  framework->OnState(NavigationState::OffRoute);
  framework->OnRouteAsync();
  EXPECT_EQ(observer->routes, 1);
  EXPECT_EQ(observer->lastRoute, route);
  EXPECT_EQ(observer->states, 1);
  EXPECT_EQ(observer->lastState, NavigationState::OffRoute);
  // A new route's objects are written anew in the in-memory map: one map
  // change.
  EXPECT_EQ(observer->maps, 1);
  EXPECT_EQ(observer->Total(), 3) << "an asynchronous route's end is not passed on";
}

TEST_F(FrameworkObserverTest, TheListHoldsEachLiveObserverOnce) {
  std::vector<std::string> log;
  auto first = std::make_shared<NamedObserver>("first", log);
  auto second = std::make_shared<NamedObserver>("second", log);
  auto third = std::make_shared<NamedObserver>("third", log);
  framework->AddObserver(first);
  framework->AddObserver(second);
  framework->AddObserver(first);
  framework->AddObserver(third);
  framework->AddObserver(std::weak_ptr<MFrameworkObserver>());
  framework->AddObserver(std::make_shared<NamedObserver>("expired at once", log));
  framework->MapChanged();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"})) << "once each, in registration order";

  // An observer whose owner is gone is skipped, and dropped.
  log.clear();
  second.reset();
  framework->MapChanged();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));

  // Removing an observer that is not registered removes only expired
  // entries; removing a registered one keeps the order of the rest.
  log.clear();
  auto stranger = std::make_shared<NamedObserver>("stranger", log);
  auto fourth = std::make_shared<NamedObserver>("fourth", log);
  framework->AddObserver(fourth);
  third.reset();
  framework->RemoveObserver(stranger);
  framework->RemoveObserver(std::weak_ptr<MFrameworkObserver>());
  framework->MapChanged();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "fourth"}));
  log.clear();
  framework->RemoveObserver(first);
  framework->MapChanged();
  EXPECT_EQ(log, (std::vector<std::string>{"fourth"}));
}

TEST_F(FrameworkObserverTest, NotificationsWithoutObserversDoNothing) {
  framework->NotifyObservers({});
  framework->MapChanged();
  // With an observer, an empty function is a usage error.
  const auto observer = Add();
  EXPECT_THROW(framework->NotifyObservers({}), std::bad_function_call);
  EXPECT_EQ(observer->Total(), 0);
}

TEST_F(FrameworkObserverTest, ObserversMayChangeTheListWhileTheyAreCalled) {
  // One observer removes itself and adds a newcomer: the newcomer is first
  // called by the next notification, and the remover not again.
  const auto remover = Add();
  const auto stayer = Add();
  const auto newcomer = std::make_shared<CountingObserver>();
  remover->action = [&] {
    framework->RemoveObserver(remover);
    framework->AddObserver(newcomer);
  };
  framework->MapChanged();
  EXPECT_EQ(remover->maps, 1);
  EXPECT_EQ(stayer->maps, 1);
  EXPECT_EQ(newcomer->maps, 0);
  framework->MapChanged();
  EXPECT_EQ(remover->maps, 1);
  EXPECT_EQ(stayer->maps, 2);
  EXPECT_EQ(newcomer->maps, 1);

  // An observer may drop another's last reference during a notification:
  // the observer already taken for this notification is still called.
  std::shared_ptr<CountingObserver> victim = Add();
  std::weak_ptr<CountingObserver> watch = victim;
  stayer->action = [&] { victim.reset(); };
  framework->MapChanged();
  EXPECT_TRUE(watch.expired());
  stayer->action = nullptr;
  framework->MapChanged();
  EXPECT_EQ(stayer->maps, 4);
}

TEST_F(FrameworkObserverTest, MapChangesOfAnotherThreadMeetTheOwnersChanges) {
  // The asynchronous loader changes the maps on its own thread, which
  // notifies the observers there, while the owner adds and removes
  // observers. Observers registered throughout hear every change.
  const auto steady = Add();
  const std::shared_ptr<FrameworkMapDataSet> dataSet = framework->MapDataSet();
  constexpr int KEdits = 400;
  std::atomic<bool> done{false};
  // The loader begins once the owner is changing the list, so that the two
  // overlap however the threads are scheduled.
  std::atomic<bool> owning{false};
  std::thread loader([&] {
    while (!owning) std::this_thread::yield();
    for (int i = 0; i < KEdits; i++) {
      uint64_t id = 0;
      dataSet->InsertPointMapObject(0, String("loaded"), Point(i, i), String(), FeatureInfo(), id, false);
    }
    done = true;
  });

  int rounds = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    auto transient = Add();
    auto dropped = Add();
    framework->AddObserver(transient);
    dropped.reset();
    framework->RemoveObserver(transient);
    if (rounds % 8 == 0) framework->DeleteNullObservers();
    rounds++;
    owning = true;
  }
  loader.join();
  EXPECT_TRUE(done);
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(steady->maps, KEdits);
  EXPECT_EQ(steady->Total(), KEdits);

  framework->DeleteNullObservers();
  const auto last = Add();
  framework->MapChanged();
  EXPECT_EQ(last->maps, 1);
  EXPECT_EQ(steady->maps, KEdits + 1);
}

}  // namespace
