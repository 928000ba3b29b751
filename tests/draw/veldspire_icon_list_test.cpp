// The map's own icon list, shared between threads.
#include "graphics/veldspire_icon_list.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_paint.h"

using namespace VeldspireCore;

namespace {

std::unique_ptr<CIcon> NamedIcon(const char* name, double size) {
  auto icon = std::make_unique<CPathIcon>(String("M 0 0 L 1 0 L 1 1 Z"), size, Paint(0xFF000000), Paint(), 0, false);
  icon->name = String(name);
  return icon;
}

TEST(IconListTest, FindsByExactNameAndReplacesByName) {
  CThreadSafeIconList list;
  list.Load(nullptr);
  EXPECT_EQ(list.Find(Text(u"a")), nullptr);
  list.Load(NamedIcon("a", 4));
  list.Load(NamedIcon("b", 4));
  ASSERT_NE(list.Find(Text(u"a")), nullptr);
  EXPECT_EQ(list.Find(Text(u"A")), nullptr);
  EXPECT_EQ(list.Find(Text(u"ab")), nullptr);

  // A found icon survives its removal from the list.
  const std::shared_ptr<CIcon> old = list.Find(Text(u"a"));
  list.Load(NamedIcon("a", 8));
  const std::shared_ptr<CIcon> replaced = list.Find(Text(u"a"));
  ASSERT_NE(replaced, nullptr);
  EXPECT_NE(replaced, old);
  EXPECT_GT(replaced->MaxDistanceFromOrigin(), old->MaxDistanceFromOrigin());

  list.Unload(Text(u"a"));
  list.Unload(Text(u"missing"));
  EXPECT_EQ(list.Find(Text(u"a")), nullptr);
  EXPECT_NE(list.Find(Text(u"b")), nullptr);
}

TEST(IconListTest, LoadedAndFoundFromSeveralThreads) {
  CThreadSafeIconList list;
  std::thread loader([&] {
    for (int i = 0; i < 100; i++) list.Load(NamedIcon(std::to_string(i % 10).c_str(), 4));
  });
  for (int i = 0; i < 100; i++) {
    const std::shared_ptr<CIcon> icon = list.Find(Text(u"3"));
    if (icon) {
      EXPECT_EQ(icon->name, Text(u"3"));
    }
  }
  loader.join();
  for (int i = 0; i < 10; i++) EXPECT_NE(list.Find(String(std::to_string(i).c_str())), nullptr) << i;
}

TEST(IconListTest, LoadedUnloadedAndFoundFromSeveralThreads) {
  // Every thread loads, finds and unloads icons of eight shared names, and
  // keeps one icon of its own. A found icon must carry the name asked for,
  // and no name may end up with two icons.
  constexpr int KThreads = 4;
  constexpr int KNames = 8;
  CThreadSafeIconList list;
  // The threads start together, so that their calls overlap.
  std::latch start(KThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; t++) {
    threads.emplace_back([&list, &start, t] {
      const std::string own = "thread " + std::to_string(t);
      start.arrive_and_wait();
      list.Load(NamedIcon(own.c_str(), t + 1));
      for (int i = 0; i < 400; i++) {
        const std::string name = std::to_string((t + i) % KNames);
        list.Load(NamedIcon(name.c_str(), t + 1));
        const std::shared_ptr<CIcon> found = list.Find(String(name.c_str()));
        if (found) {
          EXPECT_EQ(found->name, String(name.c_str()));
        }
        list.Unload(String(std::to_string((t + i + 3) % KNames).c_str()));
        const std::shared_ptr<CIcon> mine = list.Find(String(own.c_str()));
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->name, String(own.c_str()));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < KThreads; t++) EXPECT_NE(list.Find(String(("thread " + std::to_string(t)).c_str())), nullptr);
  for (int n = 0; n < KNames; n++) {
    const String name(std::to_string(n).c_str());
    list.Unload(name);
    EXPECT_EQ(list.Find(name), nullptr) << "a second icon named " << n;
  }
}

}  // namespace
