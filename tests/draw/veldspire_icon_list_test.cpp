// The map's own icon list, shared between threads.
#include "draw/veldspire_icon_list.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

}  // namespace
