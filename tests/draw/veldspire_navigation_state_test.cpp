// The navigation state legends read: what each change does to the serials,
// snapshots, states shared by legends and copied with them, and a
// navigator thread writing while another thread reads.
#include "draw/veldspire_navigation_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "draw/veldspire_legend.h"
#include "framework/veldspire_framework.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_framework_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

std::shared_ptr<Route> NavigationRoute(double distance) {
  auto route = std::make_shared<Route>(RouteProfile(RouteProfileType::Car), nullptr);
  route->Distance = distance;
  return route;
}

// A turn whose numbers all carry the marker.
NavigatorTurn MarkedNavigatorTurn(int marker) {
  NavigatorTurn turn;
  turn.Turn.Type = TurnType::Right;
  turn.Index = marker;
  turn.Distance = marker;
  turn.ToName = String(std::to_string(marker));
  return turn;
}

}  // namespace

TEST(NavigationStateTest, ChangesRaiseTheSerialsTheyShouldRaise) {
  struct Case {
    const char* name;
    std::function<void(ThreadSafeNavigationState&)> change;
    uint32_t serial;
    uint32_t routeSerial;
  };
  const NavigatorTurn turn = MarkedNavigatorTurn(1);
  const Case cases[] = {
      {"a route", [](ThreadSafeNavigationState& s) { s.SetRoute(NavigationRoute(5)); }, 1, 1},
      {"no route", [](ThreadSafeNavigationState& s) { s.SetRoute(nullptr); }, 1, 1},
      {"turns", [&](ThreadSafeNavigationState& s) { s.SetTurn(turn, nullptr, nullptr, 10, 20); }, 1, 0},
      {"an instruction", [](ThreadSafeNavigationState& s) { s.SetTurnInstruction(String("Go")); }, 1, 0},
      // The state's own texts ("rerouting...", arrival) are shown, so a new
      // state is a change the legend must redraw for.
      {"a new state", [](ThreadSafeNavigationState& s) { s.SetState(NavigationState::Routing); }, 1, 0},
      {"the same state",
       [](ThreadSafeNavigationState& s) {
         s.SetState(NavigationState::Arrival);
         s.SetState(NavigationState::Arrival);
       },
       1, 0},
      {"the initial state again", [](ThreadSafeNavigationState& s) { s.SetState(NavigationState::None); }, 0, 0},
  };
  for (const Case& c : cases) {
    ThreadSafeNavigationState state;
    EXPECT_EQ(state.Serial(), 0u) << c.name;
    EXPECT_EQ(state.RouteSerial(), 0u) << c.name;
    c.change(state);
    EXPECT_EQ(state.Serial(), c.serial) << c.name;
    EXPECT_EQ(state.RouteSerial(), c.routeSerial) << c.name;
  }
}

TEST(NavigationStateTest, SnapshotsCopyEveryFieldAndMissingTurnsAreEmpty) {
  ThreadSafeNavigationState state;
  const LegendNavigationState empty = state.Get();
  EXPECT_EQ(empty.route, nullptr);
  EXPECT_EQ(empty.state, NavigationState::None);
  EXPECT_EQ(empty.firstTurn.Index, -1);
  EXPECT_EQ(empty.distanceToDestination, 0);
  EXPECT_TRUE(empty.instruction.IsEmpty());

  const auto route = NavigationRoute(1000);
  state.SetRoute(route);
  state.SetState(NavigationState::Turn);
  const NavigatorTurn first = MarkedNavigatorTurn(1);
  const NavigatorTurn second = MarkedNavigatorTurn(2);
  const NavigatorTurn third = MarkedNavigatorTurn(3);
  state.SetTurn(first, &second, &third, 900, 60);
  state.SetTurnInstruction(String("Keep right"));
  LegendNavigationState snapshot = state.Get();
  EXPECT_EQ(snapshot.route, route);
  EXPECT_EQ(snapshot.state, NavigationState::Turn);
  EXPECT_EQ(snapshot.firstTurn.Index, 1);
  EXPECT_EQ(snapshot.secondTurn.ToName, String("2"));
  EXPECT_EQ(snapshot.thirdTurn.Index, 3);
  EXPECT_EQ(snapshot.distanceToDestination, 900);
  EXPECT_EQ(snapshot.timeToDestination, 60);
  EXPECT_EQ(snapshot.instruction, String("Keep right"));
  EXPECT_EQ(state.TurnInstruction(), String("Keep right"));

  // Null second and third turns replace the earlier ones by empty turns.
  state.SetTurn(MarkedNavigatorTurn(4), nullptr, nullptr, 500, 30);
  snapshot = state.Get();
  EXPECT_EQ(snapshot.firstTurn.Index, 4);
  EXPECT_EQ(snapshot.secondTurn.Index, -1);
  EXPECT_EQ(snapshot.secondTurn.Turn.Type, TurnType::None);
  EXPECT_TRUE(snapshot.secondTurn.ToName.IsEmpty());
  EXPECT_EQ(snapshot.thirdTurn.Index, -1);
  EXPECT_EQ(snapshot.distanceToDestination, 500);

  // A state made from a snapshot holds its contents with serials from 0.
  ThreadSafeNavigationState copy(snapshot);
  EXPECT_EQ(copy.Serial(), 0u);
  EXPECT_EQ(copy.RouteSerial(), 0u);
  EXPECT_EQ(copy.Get().firstTurn.Index, 4);
  EXPECT_EQ(copy.Get().route, route);
  EXPECT_NE(state.Serial(), 0u);
}

TEST(NavigationStateTest, LegendsShareAStateAndCopiesGetTheirOwn) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  Result result;
  const std::unique_ptr<Legend> a = Legend::New(result, *framework, 0);
  ASSERT_TRUE(a) << result.ToString();
  const std::unique_ptr<Legend> b = Legend::New(result, *framework, 0);
  ASSERT_TRUE(b) << result.ToString();
  EXPECT_NE(a->NavigationState(), b->NavigationState()) << "each legend starts with its own state";

  b->SetNavigationState(a->NavigationState());
  EXPECT_EQ(a->NavigationState(), b->NavigationState());
  const NavigatorTurn turn = MarkedNavigatorTurn(7);
  b->OnTurn(turn, nullptr, nullptr, 70, 7);
  EXPECT_EQ(a->NavigationState()->Get().firstTurn.Index, 7) << "a turn set through b";
  a->OnTurn(MarkedNavigatorTurn(8), nullptr, nullptr, 80, 8);
  EXPECT_EQ(b->NavigationState()->Get().firstTurn.Index, 8) << "a turn set through a";
  EXPECT_EQ(a->Serial(), 2u);
  EXPECT_EQ(b->Serial(), 2u);
  // A null state would leave the navigator's calls nothing to write to:
  // the legend keeps the state it has.
  b->SetNavigationState(nullptr);
  EXPECT_EQ(b->NavigationState(), a->NavigationState());

  const auto route = NavigationRoute(300);
  a->OnRoute(route);
  a->OnState(NavigationState::Arrival);
  a->SetTurnInstruction(String("Arrive"));
  EXPECT_EQ(b->TurnInstruction(), String("Arrive"));
  const std::unique_ptr<Legend> copy = Legend::Copy(result, *a);
  ASSERT_TRUE(copy) << result.ToString();
  EXPECT_NE(copy->NavigationState(), a->NavigationState());
  EXPECT_EQ(copy->Serial(), 0u);
  EXPECT_EQ(copy->NavigationState()->RouteSerial(), 0u);
  const LegendNavigationState copied = copy->NavigationState()->Get();
  EXPECT_EQ(copied.route, route);
  EXPECT_EQ(copied.state, NavigationState::Arrival);
  EXPECT_EQ(copied.firstTurn.Index, 8);
  EXPECT_EQ(copied.distanceToDestination, 80);
  EXPECT_EQ(copied.instruction, String("Arrive"));
  copy->OnTurn(MarkedNavigatorTurn(9), nullptr, nullptr, 90, 9);
  EXPECT_EQ(a->NavigationState()->Get().firstTurn.Index, 8) << "the copy's state is its own";
}

// The navigator's thread notifies the framework, which passes route, turns
// and state on to the legend, while the legend's thread takes snapshots and
// reads the serials without the lock, and gives the legend a new state now
// and then. Every update carries one marker in all its numbers: a snapshot
// that mixed two updates would show two markers. Run under ThreadSanitizer
// by the test command.
TEST(NavigationStateTest, SnapshotsNeverMixUpdatesOfTheNavigatorThread) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  Result result;
  const std::shared_ptr<Legend> legend = Legend::New(result, *framework, 0);
  ASSERT_TRUE(legend) << result.ToString();
  framework->AddObserver(legend);

  constexpr int KUpdates = 3000;
  std::atomic<bool> done{false};
  std::thread navigator([&] {
    for (int i = 1; i <= KUpdates; i++) {
      if (i % 100 == 0) framework->OnRoute(NavigationRoute(i));
      const NavigatorTurn first = MarkedNavigatorTurn(i);
      const NavigatorTurn second = MarkedNavigatorTurn(i);
      const NavigatorTurn third = MarkedNavigatorTurn(i);
      framework->OnTurn(first, &second, i % 2 ? &third : nullptr, i, i);
      framework->OnState(i % 3 ? NavigationState::Turn : NavigationState::OffRoute);
    }
    done = true;
  });

  int snapshots = 0;
  int mixed = 0;
  uint32_t lastSerial = 0;
  bool serialWentBack = false;
  while (!done || snapshots < 10) {
    const uint32_t serial = legend->Serial();
    if (serial < lastSerial) serialWentBack = true;
    lastSerial = serial;
    const LegendNavigationState s = legend->NavigationState()->Get();
    const int marker = s.firstTurn.Index;
    const bool thirdMatches = s.thirdTurn.Index == -1 ? marker % 2 == 0 : s.thirdTurn.Index == marker;
    if (marker != -1 && (s.secondTurn.Index != marker || s.secondTurn.ToName != s.firstTurn.ToName ||
                         s.distanceToDestination != marker || s.timeToDestination != marker || !thirdMatches))
      mixed++;
    // Sharing a new state with the same contents while the navigator
    // writes: the navigator's next call goes to one or the other.
    if (++snapshots % 500 == 0) {
      auto fresh = std::make_shared<ThreadSafeNavigationState>(s);
      legend->SetNavigationState(fresh);
      lastSerial = 0;
    }
  }
  navigator.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_FALSE(serialWentBack);
  // The legend's thread may have shared a state made from an older
  // snapshot last; the next update reaches the state the legend has now.
  framework->OnRoute(NavigationRoute(KUpdates + 1));
  framework->OnTurn(MarkedNavigatorTurn(KUpdates + 1), nullptr, nullptr, 0, 0);
  const LegendNavigationState last = legend->NavigationState()->Get();
  EXPECT_EQ(last.firstTurn.Index, KUpdates + 1);
  ASSERT_NE(last.route, nullptr);
  EXPECT_EQ(last.route->Distance, KUpdates + 1);
}
