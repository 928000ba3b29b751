// VDM1 route tables: route layers and route profiles from the
// contraction-hierarchy, turn-expanded contraction-hierarchy and compact
// turn-expanded tables.
#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Route objects: one road labelled `label`.
Vdm1TreeNode Roads(const std::string& label) {
  // One two-point contour in a single-leaf tree is enough here: the tests find a route object by
  // its label and never look at its geometry.
  Vdm1Object road;
  road.contours = {{{100, 100}, {900, 400}}};
  road.attributes = Vdm1Attributes(label);
  // RouteLayersReadTheirObjects expects this same value back from FeatureInfo, so change the two
  // together.
  road.integerAttribute = 0x00000143;
  return Vdm1TreeNode::Leaf(1, Vdm1ObjectRecord(road));
}

// With `roads` left empty the sub-table carries no object tree at all. It still makes a route
// layer, one that loads no objects, and its profile is still read.
Vdm1RouteSubTable SubTable(uint32_t kind, const std::string& profile, const std::string& roads = "") {
  Vdm1RouteSubTable table;
  table.linkKind = kind;
  table.profile = Vdm1ProfileXml(profile);
  if (!roads.empty()) table.objects = Roads(roads);
  return table;
}

// A map with the given map layers and route tables.
Vdm1Writer RouteWriter(std::vector<Vdm1RawTable> tables, int mapLayers = 2) {
  // Map layers are named "layer0", "layer1" and so on, which is what the expected lists in the
  // tests start with before any route layer.
  std::vector<std::string> names;
  for (int i = 0; i < mapLayers; i++) names.push_back("layer" + std::to_string(i));
  Vdm1Writer writer = SimpleVdm1Writer(names, 0, 0);
  writer.extraTables = std::move(tables);
  return writer;
}

// Names come in index order, with map layers ahead of route layers. Duplicates are kept, which
// matters because several route tables can each bring a "_route".
std::vector<std::string> LayerNames(CType1MapDataBase& db) {
  std::vector<std::string> names;
  for (size_t i = 0; i < db.Layers(); i++) names.push_back(db.LayerName(i)->CreateUtf8String());
  return names;
}

std::vector<std::string> ProfileNames(const CType1MapDataBase& db) {
  std::vector<std::string> names;
  for (const RouteProfile& profile : db.RouteProfiles()) names.push_back(profile.Name);
  return names;
}

}  // namespace

// Each sub-table reached through the chain adds one layer, numbered from "_route", and its profile
// if it has one. Kinds 2 and 3 lead on to the next sub-table while kind 1 stops there, so kinds 1,
// 2 give only "_route" and the profile "one", although a second sub-table is stored.
TEST(Type1RouteTablesTest, ContractionHierarchyChainsMakeRouteLayersAndProfiles) {
  struct Case {
    const char* name;
    uint16_t type;
    std::vector<Vdm1RouteSubTable> subTables;
    std::vector<std::string> layers;
    std::vector<std::string> profiles;
  };
  // A short sub-table still counts as a route layer but brings no profile, hence the empty profile
  // list in its case.
  Vdm1RouteSubTable shortOne;
  shortOne.shortForm = true;
  const Case cases[] = {
      {"one short sub-table", KRouteTableCH, {shortOne}, {"_route"}, {}},
      {"kinds 2, 3 and 1",
       KRouteTableCH,
       {SubTable(2, "fast", "a"), SubTable(3, "slow"), SubTable(1, "walk", "c")},
       {"_route", "_route1", "_route2"},
       {"fast", "slow", "walk"}},
      {"kind 1 ends the chain", KRouteTableCHStandAlone, {SubTable(1, "one"), SubTable(2, "two")}, {"_route"}, {"one"}},
      {"tiled", KRouteTableCHTiled, {SubTable(2, "x", "a"), SubTable(0, "y", "b")}, {"_route", "_route1"}, {"x", "y"}},
  };
  for (const Case& c : cases) {
    for (int width : {4, 5}) {
      // The width is given both to the route table and, below, to the writer, so that the table
      // and the rest of the file agree on the size of a position.
      Vdm1Writer writer = RouteWriter({{c.type, Vdm1RouteTableCH(c.subTables, width, c.type == KRouteTableCHTiled)}});
      writer.positionWidth = static_cast<uint8_t>(width);
      auto db = OpenVdm1(writer);
      std::vector<std::string> expected = {"layer0", "layer1"};
      expected.insert(expected.end(), c.layers.begin(), c.layers.end());
      EXPECT_EQ(LayerNames(*db), expected) << c.name << " width " << width;
      EXPECT_EQ(ProfileNames(*db), c.profiles) << c.name << " width " << width;
      // Layers() counts the route layers as well, but the metadata record stays at the two map
      // layers from RouteWriter.
      EXPECT_EQ(db->MetaDataRecord().layerNames.size(), 2u) << c.name << ": route layers are not listed";
    }
  }
}

TEST(Type1RouteTablesTest, RouteLayersReadTheirObjects) {
  Vdm1Writer writer = RouteWriter(
      {{KRouteTableCH,
        Vdm1RouteTableCH({SubTable(2, "fast", "a"), SubTable(2, "slow"), SubTable(1, "walk", "c")}, 4, false)}},
      20);
  writer.majorVersion = 7;
  writer.minorVersion = 1;
  auto db = OpenVdm1(writer);
  // 20 map layers plus one route layer for each of the three sub-tables make 23, so the first
  // route layer has index 20.
  ASSERT_EQ(db->Layers(), 23u);
  EXPECT_EQ(db->LayerIndex(String("_route")), 20);
  EXPECT_FALSE(db->LayerMayContainRoutableObjects(20));
  EXPECT_TRUE(db->LayerMayContainRoutableObjects(0));
  EXPECT_EQ(db->RouteProfiles()[0].Speed[0], 100);

  struct Case {
    const char* layer;
    std::vector<std::string> labels;
  };
  // A sub-table without objects keeps its place in the numbering: "slow" is the empty "_route1",
  // and "c" is therefore found in "_route2".
  const Case cases[] = {{"_route", {"a"}}, {"_route1", {}}, {"_route2", {"c"}}};
  for (const Case& c : cases) {
    Vdm1Request request;
    request.layer = c.layer;
    const auto objects = Vdm1Load(*db, request);
    EXPECT_EQ(Vdm1Labels(objects), c.labels) << c.layer;
    // The checks below use the first object, which "_route1" does not have.
    if (objects.empty()) continue;
    // Route layers keep the integer attribute as the feature information
    // even in older files.
    EXPECT_EQ(objects[0]->FeatureInfo().RawValue(), 0x143u) << c.layer;
    // Goes back from the object's id to the object, showing that ids given out for route layers
    // can be resolved too.
    EXPECT_EQ(db->LoadObjectById(objects[0]->Id())->Label().CreateUtf8String(), c.labels[0]) << c.layer;
  }
}

TEST(Type1RouteTablesTest, TurnExpandedContractionHierarchies) {
  struct Case {
    const char* name;
    uint16_t type;
    uint32_t format;
    // The count written to the table is set apart from the number of sub-tables stored, so a case
    // can announce 2 while storing three; only "_route" and "_route1" are then made.
    uint32_t count;
    std::vector<Vdm1RouteSubTable> subTables;
    std::vector<std::string> layers;
  };
  std::vector<Vdm1RouteSubTable> three = {SubTable(0, "a", "a"), SubTable(0, "b", "b"), SubTable(0, "c", "c")};
  std::vector<Vdm1RouteSubTable> brokenChain = three;
  // A link of 0 in the second sub-table ends the chain after it: "a" and "b" are read, "c" is not,
  // even though the count says 3.
  brokenChain[1].link = 0;
  const Case cases[] = {
      {"format 0", KRouteTableTECH, 0, 3, three, {"_route", "_route1", "_route2"}},
      {"format 3 header", KRouteTableTECH, 3, 3, three, {"_route", "_route1", "_route2"}},
      {"tiled format 4", KRouteTableTECHTiled, 4, 3, three, {"_route", "_route1", "_route2"}},
      {"fewer announced", KRouteTableTECH, 2, 2, three, {"_route", "_route1"}},
      {"second link 0", KRouteTableTECH, 1, 3, brokenChain, {"_route", "_route1"}},
      {"no sub-tables", KRouteTableTECH, 0, 0, three, {}},
      {"unknown format", KRouteTableTECH, 5, 3, three, {}},
  };
  for (const Case& c : cases) {
    auto db = OpenVdm1(RouteWriter(
        {{c.type, Vdm1RouteTableTECH(c.subTables, 4, c.format, c.count, c.type == KRouteTableTECHTiled)}}, 1));
    std::vector<std::string> expected = {"layer0"};
    expected.insert(expected.end(), c.layers.begin(), c.layers.end());
    EXPECT_EQ(LayerNames(*db), expected) << c.name;
    // Every sub-table here has a profile, so there must be as many profiles as route layers.
    EXPECT_EQ(ProfileNames(*db).size(), c.layers.size()) << c.name;
    for (size_t i = 0; i < c.layers.size(); i++) {
      Vdm1Request request;
      request.layer = c.layers[i];
      // Sub-tables are labelled in chain order, so layer i must hold just the letter 'a' + i;
      // "_route1", for example, holds "b".
      EXPECT_EQ(Vdm1Labels(Vdm1Load(*db, request)), std::vector<std::string>({std::string(1, char('a' + i))}))
          << c.name << " " << c.layers[i];
    }
  }
}

TEST(Type1RouteTablesTest, CompactTablesAndTheChoiceOfTable) {
  struct Case {
    const char* name;
    std::vector<Vdm1RawTable> tables;
    std::vector<std::string> routeLayers;
  };
  // The two tables differ in length, one sub-table against two, so the number of route layers
  // shows which of them was read.
  const std::vector<uint8_t> chA = Vdm1RouteTableCH({SubTable(1, "a", "a")}, 4, false);
  const std::vector<uint8_t> chB = Vdm1RouteTableCH({SubTable(2, "b"), SubTable(1, "c")}, 4, true);
  const Case cases[] = {
      {"version 7", {{KRouteTableTurnExpandedCompact, Vdm1RouteTableCompact(7, 0, Roads("r"), 4)}}, {}},
      {"version 8", {{KRouteTableTurnExpandedCompact, Vdm1RouteTableCompact(8, 0, Roads("r"), 4)}}, {"_route"}},
      {"second word not 0", {{KRouteTableTurnExpandedCompact, Vdm1RouteTableCompact(9, 1, Roads("r"), 4)}}, {}},
      {"no route objects",
       {{KRouteTableTurnExpandedCompact, Vdm1RouteTableCompact(8, 0, std::nullopt, 4)}},
       {"_route"}},
      {"types 11 and 16: only 11", {{KRouteTableCH, chA}, {KRouteTableCHTiled, chB}}, {"_route"}},
      {"every kind",
       {{KRouteTableCHTiled, chB},
        {KRouteTableTECH, Vdm1RouteTableTECH({SubTable(0, "t", "t")}, 4, 0, 1, false)},
        {KRouteTableTurnExpandedCompact, Vdm1RouteTableCompact(8, 0, Roads("r"), 4)}},
       {"_route", "_route1", "_route", "_route"}},
  };
  // Numbering starts again for each table. In "every kind" the chain of two gives "_route" and
  // "_route1", then the other two tables each add their own "_route".
  for (const Case& c : cases) {
    auto db = OpenVdm1(RouteWriter(c.tables, 1));
    std::vector<std::string> expected = {"layer0"};
    expected.insert(expected.end(), c.routeLayers.begin(), c.routeLayers.end());
    EXPECT_EQ(LayerNames(*db), expected) << c.name;
  }
  auto compact = OpenVdm1(RouteWriter({{KRouteTableTurnExpandedCompact, Vdm1RouteTableCompact(8, 0, Roads("r"), 4)}}));
  Vdm1Request request;
  request.layer = "_route";
  EXPECT_EQ(Vdm1Labels(Vdm1Load(*compact, request)), std::vector<std::string>({"r"}));
  // The compact table adds a route layer with its objects but no profile.
  EXPECT_TRUE(compact->RouteProfiles().empty());
}

// Damage has two outcomes: a bad link kind or unreadable profile makes opening throw, while a
// chain that leaves the file costs only that table.
TEST(Type1RouteTablesTest, DamagedTables) {
  // A link kind above 3.
  std::vector<uint8_t> badKind = Vdm1RouteTableCH({SubTable(4, "x")}, 4, false);
  try {
    OpenVdm1(RouteWriter({{KRouteTableCH, badKind}}));
    // Reached only if opening succeeded, which would otherwise let the test pass without checking
    // any error code.
    ADD_FAILURE() << "link kind 4";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorUnknownDataFormat);
  }
  // A profile that is no XML ends the opening with the reader's code.
  Vdm1RouteSubTable garbled = SubTable(1, "x");
  // The tag is never closed, so the XML reader has to fail. Only the lower bound of its codes is
  // checked, not the exact one.
  garbled.profile = "<VeldspireRouteProfile";
  try {
    OpenVdm1(RouteWriter({{KRouteTableCH, Vdm1RouteTableCH({garbled}, 4, false)}}));
    ADD_FAILURE() << "garbled profile";
  } catch (const Result& error) {
    EXPECT_GE(error.Code(), KErrorXmlBase);
  }
  // A chain leading past the end of the file makes no route layer, and the
  // profiles read on the way are dropped with it.
  std::vector<Vdm1RouteSubTable> lost = {SubTable(2, "a"), SubTable(1, "b")};
  // The first sub-table itself is intact and its profile "a" is read before the link is followed,
  // so "a" missing from the result proves the profiles are dropped.
  lost[0].link = 1000000;
  // The second, intact table shows that reading goes on after the lost one: its layer takes the
  // name "_route", and "t" is the only profile left.
  auto db = OpenVdm1(RouteWriter({{KRouteTableCH, Vdm1RouteTableCH(lost, 4, false)},
                                  {KRouteTableTECH, Vdm1RouteTableTECH({SubTable(0, "t")}, 4, 0, 1, false)}}));
  EXPECT_EQ(LayerNames(*db), (std::vector<std::string>{"layer0", "layer1", "_route"}));
  EXPECT_EQ(ProfileNames(*db), std::vector<std::string>({"t"}));
}
