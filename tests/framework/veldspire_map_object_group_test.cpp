/*
 * Groups hand-made map objects through the framework and compares the result as text. A test
 * queues objects in the fixture and then makes the grouping call, which moves them into groups
 * that each carry one name. The user data has two uses here: it identifies an object in the
 * printed lines, and lower values come first in the expected order.
 */
#include "framework/veldspire_map_object_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::AddressSquare;
using VeldspireTest::FeatureOf;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::NewFramework;

struct MapObjectGroupTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map);
    ASSERT_TRUE(framework);
  }
  // A point object with the attributes ('|' for NUL) and user data.
  void Add(const char* attributes, UserData data) {
    auto object = VeldspireTest::MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, attributes);
    object->SetUserData(data);
    objects.push_back(std::move(object));
  }
  void AddObject(std::unique_ptr<MapObject> object, UserData data) {
    object->SetUserData(data);
    objects.push_back(std::move(object));
  }
  // The groups as "name: user data, ..." lines.
  std::vector<std::string> Grouped(const FindParam& param = FindParam()) {
    std::vector<MapObjectGroup> groups;
    framework->CreateMapObjectGroupArray(groups, objects, param);
    // The call takes ownership, so no pointer still in the array may own an object. The fixture
    // never clears the array itself, so a later call in the same test may be handed null slots
    // along with new objects.
    for (const auto& object : objects) EXPECT_FALSE(object);
    std::vector<std::string> lines;
    for (const MapObjectGroup& group : groups) {
      std::string line = group.Name.CreateUtf8String() + ":";
      for (const auto& object : group.MapObjectArray) line += " " + std::to_string(object->UserData());
      lines.push_back(line);
    }
    return lines;
  }

  // Members are destroyed in reverse order: leftover objects first, then the framework, and the
  // map file last.
  FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
  std::vector<std::unique_ptr<MapObject>> objects;
};

TEST_F(MapObjectGroupTest, PiecesOfOneNameJoinTheirGroupInOrderOfRelevance) {
  Add("High Street", 120);
  Add("High Street Arms", 10);
  Add("High Street", 40);
  Add("High Street", 300);
  // The value 10 puts the Arms group first although it was added second, and 120, 40, 300 come out
  // as 40, 120, 300.
  EXPECT_EQ(Grouped(), (std::vector<std::string>{"High Street Arms: 10", "High Street: 40 120 300"}));
}

TEST_F(MapObjectGroupTest, NamesComeFromAddressMatchLabelOrGenericName) {
  FindParam param;
  param.Text = String("A1");
  param.Attributes = String("ref");
  Add("Great North Road|ref=A1", 5);
  AddObject(
      AddressSquare(0, 0, 5, FeatureOf("bui"),
                    "A1 House|ref=A1|addr:housenumber=4|addr:street=Mill Lane|addr:city=Ashford|_c=GB", "building"),
      7);
  std::vector<std::string> lines = Grouped(param);
  // Sorting makes the check independent of group order; "A" (0x41) comes before "[" (0x5B).
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"A1 House, 4, Mill Lane, Ashford: 7", "[ref=A1]: 5"}));

  // Without a text: the label, else the generic name in braces.
  Add("Old Mill", 1);
  Add("", 2);
  // The generic name must be read before grouping, because the pointer is null afterwards.
  const std::string generic = "{" + objects.back()->GenericName(nullptr).CreateUtf8String() + "}";
  // More than two characters means that there is text between the braces.
  ASSERT_GT(generic.size(), 2u);
  EXPECT_EQ(Grouped(), (std::vector<std::string>{"Old Mill: 1", generic + ": 2"}));
}

TEST_F(MapObjectGroupTest, NamesCompareByCodeUnits) {
  EXPECT_TRUE(Grouped().empty());
  Add("Oak", 3);
  EXPECT_EQ(Grouped(), (std::vector<std::string>{"Oak: 3"}));

  // Equal relevance everywhere: the merged groups keep the order of the
  // names' code units (case kept apart, a prefix first, Z before a).
  for (const char* name : {"oak", "Oak Lane", "a", "Oak", "Z", "Oak"}) Add(name, 0);
  std::vector<MapObjectGroup> groups;
  framework->CreateMapObjectGroupArray(groups, objects, FindParam());
  std::vector<std::string> names;
  for (const MapObjectGroup& group : groups) names.push_back(group.Name.CreateUtf8String());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Oak", "Oak Lane", "Z", "a", "oak"}));
  const auto oak =
      std::find_if(groups.begin(), groups.end(), [](const MapObjectGroup& g) { return g.Name == String("Oak"); });
  ASSERT_NE(oak, groups.end());
  // Two, not three: the Oak with user data 3 left with the earlier call's groups.
  EXPECT_EQ(oak->MapObjectArray.size(), 2u);

  // The first sort's order: code units as unsigned numbers, a proper
  // prefix first.
  const struct {
    const char16_t* a;
    const char16_t* b;
    bool less;
  } cases[] = {{u"Oak", u"Oak Lane", true}, {u"Oak Lane", u"Oak", false}, {u"Z", u"a", true}, {u"a", u"Z", false},
               {u"Oak", u"Oak", false},     {u"\u00e9", u"\uffff", true}, {u"", u"a", true}};
  // The pair 0x00E9 and 0xFFFF catches a signed comparison: as a signed 16-bit number 0xFFFF is -1
  // and would sort first.
  for (const auto& c : cases) EXPECT_EQ(MapObjectGroupNameLess(String(c.a), String(c.b)), c.less);
}
