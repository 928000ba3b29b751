// VDM1 layers: names, full-detail and low-resolution data sets, content
// flags and the choice of data set for a scale.
#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

std::unique_ptr<CType1MapDataBase> Open(const Vdm1Writer& writer) {
  return std::make_unique<CType1MapDataBase>(writer.Write().Stream());
}

Vdm1TreeNode Leaf(size_t bytes) { return Vdm1TreeNode::Leaf(1, std::vector<uint8_t>(bytes, 7)); }

}  // namespace

TEST(Type1LayersTest, DataSetsCoverEachLayersTreeInTheLayerTable) {
  Vdm1Writer writer = SimpleVdm1Writer({"road", "empty", "water"});
  writer.layers[1].data.reset();
  // A tree with two children, one absent, written after the first layer.
  Vdm1TreeNode root = Leaf(6);
  root.children = {
      {100, std::make_shared<Vdm1TreeNode>(Leaf(9))}, {200, nullptr}, {300, std::make_shared<Vdm1TreeNode>(Leaf(3))}};
  writer.layers[0].data = root;
  const Vdm1File file = writer.Write();
  auto db = std::make_unique<CType1MapDataBase>(file.Stream());

  const int width = writer.Width();
  const int64_t table = file.TablePosition(KLayerTable);
  const int64_t tableEnd = file.TablePosition(KProjectionTable);
  const auto& layers = db->Type1Layers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(*layers[0]->name, String("road"));
  EXPECT_EQ(*layers[1]->name, String("empty"));
  EXPECT_TRUE(layers[0]->mapLayer);
  ASSERT_EQ(layers[0]->dataSets.size(), 1u);
  EXPECT_TRUE(layers[1]->dataSets.empty());
  ASSERT_EQ(layers[2]->dataSets.size(), 1u);

  const TDataSet& road = layers[0]->dataSets[0];
  const TDataSet& water = layers[2]->dataSets[0];
  EXPECT_EQ(road.base, table);
  EXPECT_EQ(road.end, tableEnd);
  EXPECT_EQ(road.length, int64_t(root.TreeSize(width)));
  EXPECT_EQ(water.offset, road.offset + road.length);
  EXPECT_EQ(water.offset + water.length, tableEnd - table);
  EXPECT_EQ(road.scaleThreshold, 0);
  EXPECT_EQ(road.contentFlags, 0xFFFFFFFFu);
  // The root node begins where the data set says.
  db->Stream()->Seek(road.base + road.offset);
  EXPECT_EQ(db->Stream()->ReadUint16(), 2u);
  EXPECT_EQ(int32_t(db->Stream()->ReadUint32()), 100);

  // The layer names are the objects every layer user shares.
  EXPECT_EQ(layers[2]->name, db->LayerName(2));
  EXPECT_EQ(db->LayerIndex(String("water")), 2);
  EXPECT_EQ(db->MetaDataRecord().layerNames, (std::vector<std::string>{"road", "empty", "water"}));

  // Without a low-resolution table every layer with data may hold routes.
  EXPECT_EQ(db->LayerContentTypeFlags(0), 0xFFFFFFFFu);
  EXPECT_TRUE(db->LayerMayContainRoutableObjects(0));
  EXPECT_EQ(db->LayerContentTypeFlags(1), 0u);
  EXPECT_FALSE(db->LayerMayContainRoutableObjects(1));
  EXPECT_FALSE(db->LayerMayContainRoutableObjects(7));
  EXPECT_TRUE(db->GetLayerData(1, 0).IsEmpty());
  EXPECT_TRUE(db->GetLayerData(9, 0).IsEmpty());
  for (int scale : {0, 5, 1000}) EXPECT_EQ(db->GetLayerData(0, scale).offset, road.offset) << scale;
}

TEST(Type1LayersTest, NoLayerTableMeansNoLayers) {
  Vdm1Writer writer;
  writer.layerTable = false;
  auto db = Open(writer);
  EXPECT_EQ(db->Layers(), 0u);
  EXPECT_TRUE(db->MetaDataRecord().layerNames.empty());
}

TEST(Type1LayersTest, LowResolutionLevelsChooseTheDataSetForAScale) {
  // Layer 0: levels at 10 and 40. Layer 1: no data at 10. Layer 2: read
  // only from full detail. Layer 3: no full-detail data.
  Vdm1Writer writer = SimpleVdm1Writer({"a", "b", "c", "d"});
  writer.lowResolutionTable = true;
  writer.layers[0].contentFlags = 0x2;
  writer.layers[1].contentFlags = 0x4;
  writer.layers[2].contentFlags = 0x3;
  writer.layers[3].data.reset();
  writer.layers[3].contentFlags = 0x2;
  Vdm1Level ten{10, {{0x10, Leaf(4)}, {0x11, std::nullopt}, {0x12, Leaf(4)}, {0x13, Leaf(4)}}};
  Vdm1Level forty{40, {{0x20, Leaf(5)}, {0x21, Leaf(5)}, {0x22, Leaf(5)}, {0x23, std::nullopt}}};
  writer.levels = {ten, forty};
  const Vdm1File file = writer.Write();
  auto db = std::make_unique<CType1MapDataBase>(file.Stream());
  const auto& layers = db->Type1Layers();

  ASSERT_EQ(layers[0]->dataSets.size(), 3u);
  ASSERT_EQ(layers[1]->dataSets.size(), 2u);
  ASSERT_EQ(layers[3]->dataSets.size(), 1u);
  const TDataSet& full = layers[0]->dataSets[0];
  EXPECT_EQ(full.scaleThreshold, 0);
  EXPECT_EQ(full.contentFlags, 0x2u);
  const TDataSet& level10 = layers[0]->dataSets[1];
  EXPECT_EQ(level10.scaleThreshold, 10);
  EXPECT_EQ(level10.contentFlags, 0x10u);
  EXPECT_EQ(level10.base, file.TablePosition(KLowResolutionLayerTable));
  // The level data follow one another: a's level 10 copy runs up to c's.
  EXPECT_EQ(level10.offset + level10.length, layers[2]->dataSets[1].offset);
  // The last copy runs to the end of the table.
  EXPECT_EQ(layers[2]->dataSets[2].offset + layers[2]->dataSets[2].length,
            layers[2]->dataSets[2].end - layers[2]->dataSets[2].base);

  struct Case {
    size_t layer;
    int scale;
    int32_t threshold;  // of the data set chosen
    uint32_t flags;
  };
  const Case cases[] = {{0, 0, 0, 0x2},    {0, 9, 0, 0x2},        {0, 10, 10, 0x10}, {0, 39, 10, 0x10},
                        {0, 40, 40, 0x20}, {0, 100000, 40, 0x20}, {0, -5, 0, 0x2},   {1, 20, 0, 0x4},
                        {1, 40, 40, 0x21}, {2, 0, 0, 0x3},        {2, 40, 0, 0x3},   {3, 0, 10, 0x13},
                        {3, 50, 10, 0x13}};
  for (const Case& c : cases) {
    const TDataSet chosen = db->GetLayerData(c.layer, c.scale);
    EXPECT_EQ(chosen.scaleThreshold, c.threshold) << "layer " << c.layer << " scale " << c.scale;
    EXPECT_EQ(chosen.contentFlags, c.flags) << "layer " << c.layer << " scale " << c.scale;
  }

  // Content flags come from the first data set; bit 1 marks routable data.
  EXPECT_EQ(db->LayerContentTypeFlags(0), 0x2u);
  EXPECT_TRUE(db->LayerMayContainRoutableObjects(0));
  EXPECT_FALSE(db->LayerMayContainRoutableObjects(1));
  // Layer d has no full-detail copy: its first data set is level 10's.
  EXPECT_EQ(db->LayerContentTypeFlags(3), 0x13u);
  EXPECT_TRUE(db->LayerMayContainRoutableObjects(3));
}

TEST(Type1LayersTest, LowResolutionTableTooShortForItsLevelsIsCorrupt) {
  Vdm1Writer writer = SimpleVdm1Writer({"a", "b"});
  writer.lowResolutionTable = true;
  writer.levels = {{10, {{1, Leaf(4)}, {1, Leaf(4)}}}};
  Vdm1File file = writer.Write();
  // Claim 200 levels.
  const size_t levelCount = size_t(file.TablePosition(KLowResolutionLayerTable)) + 2 * 8;
  file.bytes[levelCount] = 200;
  try {
    CType1MapDataBase db(file.Stream());
    FAIL() << "opened";
  } catch (const Result& error) {
    EXPECT_EQ(error.Code(), KErrorCorrupt);
  }
}
