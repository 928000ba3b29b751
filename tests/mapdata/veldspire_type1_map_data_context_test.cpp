// The VDM1 query context: layer queries over spatial trees of several
// levels in both split rules, clip rules, data-set choice by scale, the
// order of visits, "map-border" and copies on other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/veldspire_result.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_data_context.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A small deterministic generator.
class Lcg {
 public:
  uint32_t Next() {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(m_state >> 33);
  }
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t m_state = 12345;
};

// Objects of every kind scattered over the extent, each labelled with its
// tag.
std::vector<Vdm1Object> ScatteredObjects(const Rect& extent, int count) {
  Lcg random;
  std::vector<Vdm1Object> objects;
  for (int i = 0; i < count; i++) {
    const int32_t x = extent.minX + random.Below(int32_t(extent.Width()) - 2000);
    const int32_t y = extent.minY + random.Below(int32_t(extent.Height()) - 2000);
    const int32_t size = 1 + random.Below(i % 10 == 0 ? 1999 : 200);
    Vdm1Object o = Vdm1ShapedObject(i % 4, x, y, size);
    o.attributes = Vdm1Attributes(std::to_string(i));
    objects.push_back(o);
  }
  return objects;
}

struct TreeFile {
  Vdm1File file;
  std::vector<Vdm1Item> items;
  // The tags in the order in which their records lie in the file.
  std::vector<int32_t> fileOrder;
  int depth = 0;
};

int Depth(const Vdm1TreeNode& node) {
  int depth = 0;
  for (const auto& child : node.children)
    if (child.node) depth = std::max(depth, Depth(*child.node));
  return depth + 1;
}

TreeFile MakeTreeFile(uint16_t major, uint16_t minor, uint8_t width, int entries, const Rect& extent,
                      uint8_t pointFormat = 8) {
  TreeFile tree;
  const std::vector<Vdm1Object> objects = ScatteredObjects(extent, 600);
  for (size_t i = 0; i < objects.size(); i++) tree.items.push_back(Vdm1MakeItem(int32_t(i), objects[i]));
  const bool longer = major > 5 || (major == 5 && minor != 0);
  Vdm1TreeNode root = Vdm1BuildTree(tree.items, extent, 8, longer, entries);
  root.AppendTagsInFileOrder(tree.fileOrder);
  tree.depth = Depth(root);
  Vdm1Writer writer;
  writer.majorVersion = major;
  writer.minorVersion = minor;
  writer.positionWidth = width;
  writer.global->extent = extent;
  writer.global->pointFormat = pointFormat;
  Vdm1Layer layer;
  layer.name = "test";
  layer.data = std::move(root);
  writer.layers.push_back(std::move(layer));
  tree.file = writer.Write();
  return tree;
}

// The labels of the objects whose bounds (in map units) meet the clip, in
// file order.
std::vector<std::string> Expected(const TreeFile& tree, const Rect& clip, int scale = 1) {
  std::vector<std::string> labels;
  for (int32_t tag : tree.fileOrder) {
    const Rect& b = tree.items[size_t(tag)].bounds;
    const Rect bounds(b.minX * scale, b.minY * scale, b.maxX * scale, b.maxY * scale);
    if (clip.IsEmpty() || bounds.Intersects(clip)) labels.push_back(std::to_string(tag));
  }
  return labels;
}

}  // namespace

TEST(Type1MapDataContextTest, QueriesReturnTheObjectsMeetingTheClipInFileOrder) {
  struct Version {
    const char* name;
    uint16_t major;
    uint16_t minor;
    uint8_t width;
    int entries;
  };
  const Version versions[] = {{"8.3, longer side, two bands", 8, 3, 4, 2},
                              {"5.1, longer side, four bands, 5-byte positions", 5, 1, 5, 4},
                              {"5.0, alternating, two bands", 5, 0, 4, 2},
                              {"4.2, alternating, three bands", 4, 2, 4, 3}};
  const Rect extent(-100000, 50000, 220000, 250000);
  const Rect clips[] = {
      Rect(),                               // the whole layer
      Rect(0, 100000, 1000, 101000),        // a small area
      Rect(-100000, 50000, -90000, 60000),  // a corner
      Rect(20000, 60000, 140000, 240000),   // a large part
      Rect(-200000, 0, 400000, 300000),     // more than the map
      Rect(60000, 150000, 60001, 150001),   // one unit
  };
  for (const Version& v : versions) {
    const TreeFile tree = MakeTreeFile(v.major, v.minor, v.width, v.entries, extent);
    auto db = OpenVdm1(tree.file);
    for (const Rect& clip : clips) {
      const std::string name = std::string(v.name) + " clip " + std::to_string(clip.minX) + "," +
                               std::to_string(clip.minY) + " " + std::to_string(clip.maxX) + "," +
                               std::to_string(clip.maxY);
      for (bool stack : {false, true}) {
        const auto allocator = stack ? std::make_shared<MapDataStackAllocator>() : nullptr;
        EXPECT_EQ(Vdm1Labels(Vdm1Load(*db, Vdm1ClipRequest(clip), allocator)), Expected(tree, clip))
            << name << (stack ? " (stack)" : "");
      }
    }
    EXPECT_EQ(Expected(tree, Rect()).size(), 600u) << v.name;
    EXPECT_GE(tree.depth, 4) << v.name;
  }
}

TEST(Type1MapDataContextTest, ClippingRequestsCutTheObjectsToTheRegion) {
  // Operation 0 gives the objects meeting the clip whole; 1 and 2 give
  // only their parts inside it (objects whose box meets the clip but whose
  // geometry does not are left out), in the same order, with their labels
  // and style index.
  const Rect extent(-100000, 50000, 220000, 250000);
  const TreeFile tree = MakeTreeFile(8, 3, 4, 2, extent);
  auto db = OpenVdm1(tree.file);
  const Rect clip(20000, 60000, 140000, 240000);
  auto inside = [&clip](const Rect& box) {
    return box.minX >= clip.minX && box.minY >= clip.minY && box.maxX <= clip.maxX && box.maxY <= clip.maxY;
  };
  Vdm1Request request = Vdm1ClipRequest(clip);
  const auto whole = Vdm1Load(*db, request);
  ASSERT_TRUE(std::any_of(whole.begin(), whole.end(), [&](const auto& object) { return !inside(object->CBox()); }));
  const std::vector<std::string> wholeLabels = Vdm1Labels(whole);
  for (uint32_t operation : {1u, 2u}) {
    request.clipOperation = operation;
    const auto clipped = Vdm1Load(*db, request);
    ASSERT_FALSE(clipped.empty()) << operation;
    for (const auto& object : clipped) {
      EXPECT_TRUE(inside(object->CBox())) << operation;
      EXPECT_EQ(UserDataStyleIndex(object->UserData()), 0) << operation;
    }
    // The labels come in the order of the whole objects'.
    auto next = wholeLabels.begin();
    for (const std::string& label : Vdm1Labels(clipped)) {
      next = std::find(next, wholeLabels.end(), label);
      ASSERT_NE(next, wholeLabels.end()) << operation << ": " << label;
    }
  }
}

TEST(Type1MapDataContextTest, SubtreesOutsideTheClipAreNotRead) {
  const TreeFile tree = MakeTreeFile(8, 3, 4, 2, Rect(0, 0, 320000, 320000));
  auto stream = std::make_unique<ChunkedInputStream>(tree.file.bytes, 64);
  ChunkedInputStream& counted = *stream;
  CType1MapDataBase db(std::move(stream));
  const auto reads = [&](const Rect& clip) {
    counted.m_reads = 0;
    Vdm1Load(db, Vdm1ClipRequest(clip));
    return counted.m_reads;
  };
  const int all = reads(Rect());
  const int small = reads(Rect(100000, 100000, 101000, 101000));
  EXPECT_LT(small * 10, all) << small << " of " << all;
}

TEST(Type1MapDataContextTest, ClipRulesAtTheMapsEdgeAndMissingData) {
  const Rect extent(0, 0, 100000, 100000);
  const TreeFile tree = MakeTreeFile(8, 3, 4, 2, extent);
  auto db = OpenVdm1(tree.file);
  // A clip touching the extent only along an edge finds nothing, though
  // objects lie on that edge's side.
  EXPECT_TRUE(Vdm1Load(*db, Vdm1ClipRequest(Rect(100000, 0, 200000, 100000))).empty());
  EXPECT_TRUE(Vdm1Load(*db, Vdm1ClipRequest(Rect(-5, -5, 0, 100))).empty());
  EXPECT_FALSE(Vdm1Load(*db, Vdm1ClipRequest(Rect(-5, -5, 50000, 50000))).empty());
  // Layers the file lacks, and empty layer names, give nothing.
  std::unique_ptr<CMapDataContext> context = db->NewContext();
  LayerDataParam request;
  request.layer = String("water");
  EXPECT_FALSE(context->Search(request));
  request.layer = String();
  EXPECT_FALSE(context->Search(request));
  request.layer = String("test");
  EXPECT_TRUE(context->Search(request));
}

TEST(Type1MapDataContextTest, NodesAreVisitedInOrderOfTheirOffsets) {
  auto db = OpenVdm1(MakeTreeFile(8, 3, 4, 2, Rect(0, 0, 1000, 1000)).file);
  CType1MapDataContext context(*db);
  for (int64_t offset : {300, 100, 250, 200, 101}) context.AddContextToQueue(Rect(0, 0, 1, 1), true, offset);
  std::vector<int64_t> order;
  Rect rect;
  bool axis = false;
  int64_t offset = 0;
  while (context.GetContextFromQueue(rect, axis, offset)) order.push_back(offset);
  EXPECT_EQ(order, (std::vector<int64_t>{100, 101, 200, 250, 300}));
}

TEST(Type1MapDataContextTest, WholeMetreFilesSearchInMetres) {
  // The extent is stored in metres; objects and clips are in map units.
  const Rect extent(0, 0, 20000, 20000);
  const TreeFile tree = MakeTreeFile(8, 3, 4, 2, extent, 2);
  auto db = OpenVdm1(tree.file);
  EXPECT_EQ(db->Extent(), Rect(0, 0, 640000, 640000));
  for (const Rect& clip : {Rect(0, 0, 320, 320), Rect(32000, 64000, 96000, 320000), Rect()}) {
    EXPECT_EQ(Vdm1Labels(Vdm1Load(*db, Vdm1ClipRequest(clip))), Expected(tree, clip, 32))
        << clip.minX << "," << clip.minY << " " << clip.maxX << "," << clip.maxY;
  }
}

TEST(Type1MapDataContextTest, TheScaleChoosesTheDataSet) {
  // Full detail, then levels from threshold 4 (scale 24,000) and 10.
  const auto leaf = [](const std::string& label) {
    Vdm1Object o;
    o.contours = {{{10, 10}, {20, 20}}};
    o.attributes = Vdm1Attributes(label);
    return Vdm1TreeNode::Leaf(1, Vdm1ObjectRecord(o));
  };
  Vdm1Writer writer;
  Vdm1Layer layer;
  layer.name = "test";
  layer.data = leaf("full");
  writer.layers.push_back(layer);
  writer.lowResolutionTable = true;
  writer.levels = {{4, {{0, leaf("level 4")}}}, {10, {{0, leaf("level 10")}}}};
  auto db = OpenVdm1(writer);
  struct Case {
    int32_t scale;
    const char* label;
  };
  const Case cases[] = {{0, "full"},        {5999, "full"},     {23999, "full"},
                        {25000, "level 4"}, {59999, "level 4"}, {60000, "level 10"}};
  for (const Case& c : cases) {
    Vdm1Request request;
    request.scaleDenominator = c.scale;
    EXPECT_EQ(Vdm1Labels(Vdm1Load(*db, request)), std::vector<std::string>({c.label})) << c.scale;
  }
}

TEST(Type1MapDataContextTest, MapBorderUsesTheBorderExtent) {
  Vdm1Object frame;
  frame.type = 2;
  frame.contours = {{{-50000, -50000}, {150000, -50000}, {150000, 150000}, {-50000, 150000}}};
  frame.attributes = Vdm1Attributes("frame");
  Vdm1Writer writer = Vdm1ObjectWriter({frame}, "map-border");
  writer.global->extent = Rect(0, 0, 100000, 100000);
  auto db = OpenVdm1(writer);
  // Outside the extent but inside the border extent, grown by the extent's
  // size on every side.
  EXPECT_EQ(Vdm1Labels(Vdm1Load(*db, Vdm1ClipRequest(Rect(-40000, -40000, -30000, -30000), "map-border"))),
            std::vector<std::string>({"frame"}));
  EXPECT_TRUE(Vdm1Load(*db, Vdm1ClipRequest(Rect(-300000, -300000, -200000, -200000), "map-border")).empty());
}

TEST(Type1MapDataContextTest, ThreeBandsInAlternatingFilesStartTheThirdHalfway) {
  // A root cut along y into bands ending at 400, 600 and 1000; the object in
  // the third child lies at y 250 to 260, inside the third band as files
  // that alternate the axis give it: from (0 + 400) / 2 = 200.
  Vdm1Object low;
  low.contours = {{{10, 250}, {20, 260}}};
  low.attributes = Vdm1Attributes("third");
  auto child = std::make_shared<Vdm1TreeNode>(Vdm1TreeNode::Leaf(1, Vdm1ObjectRecord(low)));
  Vdm1TreeNode root;
  root.children = {{400, nullptr}, {600, nullptr}, {1000, child}};
  for (uint16_t minor : {0, 1}) {
    Vdm1Writer writer;
    writer.majorVersion = 5;
    writer.minorVersion = minor;
    writer.global->extent = Rect(0, 0, 1000, 1000);
    Vdm1Layer layer;
    layer.name = "test";
    layer.data = root;
    writer.layers.push_back(layer);
    auto db = OpenVdm1(writer);
    const auto found = Vdm1Load(*db, Vdm1ClipRequest(Rect(0, 240, 100, 270)));
    EXPECT_EQ(found.size(), minor == 0 ? 1u : 0u) << "5." << minor;
  }
}

TEST(Type1MapDataContextTest, CopiesQueryOnTheirOwnThreads) {
  const Rect extent(0, 0, 200000, 200000);
  const TreeFile tree = MakeTreeFile(8, 3, 4, 2, extent);
  auto db = OpenVdm1(tree.file);
  std::vector<std::unique_ptr<CMapDataBase>> copies;
  for (int i = 0; i < 4; i++) copies.push_back(db->ThreadSafeCopy(false));
  std::vector<std::vector<std::string>> results(copies.size());
  std::vector<Rect> clips;
  for (int i = 0; i < 4; i++) clips.emplace_back(i * 40000, i * 30000, i * 40000 + 80000, i * 30000 + 90000);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < copies.size(); i++) {
    threads.emplace_back([&, i] {
      auto& copy = static_cast<CType1MapDataBase&>(*copies[i]);
      for (int round = 0; round < 5; round++) {
        const auto allocator = std::make_shared<MapDataStackAllocator>();
        results[i] = Vdm1Labels(Vdm1Load(copy, Vdm1ClipRequest(clips[i]), allocator));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < copies.size(); i++) EXPECT_EQ(results[i], Expected(tree, clips[i])) << i;
}
