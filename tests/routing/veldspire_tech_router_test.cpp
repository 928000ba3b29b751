#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_tech_writer.h"

namespace {

using VeldspireCore::CMapDataBase;
using VeldspireCore::Point;
using VeldspireCore::Result;
using VeldspireCore::RoutePointInternal;
using VeldspireCore::Router::CTECHRouter;
using VeldspireCore::Router::CTECHRouterForProfile;
using VeldspireTest::TechGraph;
using VeldspireTest::TechTables;
using VeldspireTest::TechTableSpec;

constexpr int32_t KTechSpacing = 3200;  // 100 m
const Point KTechOrigin{16000, 16000};

RoutePointInternal TechPoint(int32_t x, int32_t y) {
  RoutePointInternal p;
  p.Point = {x, y};
  return p;
}

int32_t TechResultOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Result& result) {
    return int32_t(result);
  }
  return 0;
}

}  // namespace

// The databases of one written table (one per tile) and a router over them.
class TechFixture {
 public:
  TechFixture(const TechGraph& graph, bool contracted, const TechTableSpec& spec)
      : hierarchy(contracted ? VeldspireTest::TechContract(graph) : VeldspireTest::TechFlatHierarchy(graph)),
        tables(VeldspireTest::TechWriteTables(graph, hierarchy, spec)) {
    for (size_t tile = 0; tile < tables.tables.size(); tile++) databases.push_back(Database(tile, spec));
    // The map's main database is a copy of the first tile's.
    map = VeldspireTest::RoadMap(Database(0, spec));
    kind = spec.tiled ? 17 : 15;
  }
  std::unique_ptr<CMapDataBase> Database(size_t tile, const TechTableSpec& spec) const {
    VeldspireTest::Vdm1Writer writer =
        VeldspireTest::Vdm1RoadMapWriter(VeldspireTest::TechRoadMap(tables, tile, spec.tiled));
    writer.positionWidth = uint8_t(spec.positionWidth);
    return std::make_unique<VeldspireCore::CType1MapDataBase>(writer.Write().Stream());
  }
  std::unique_ptr<CTECHRouter> Router(size_t count = SIZE_MAX) {
    std::vector<CMapDataBase*> list;
    for (size_t i = 0; i < databases.size() && i < count; i++) list.push_back(databases[i].get());
    return std::make_unique<CTECHRouter>(map, list, kind);
  }
  size_t NodeIndex(int64_t reference) const {
    for (size_t i = 0; i < tables.nodeReferences.size(); i++)
      if (tables.nodeReferences[i] == reference) return i;
    ADD_FAILURE() << "no node " << reference;
    return 0;
  }

  VeldspireTest::TechHierarchy hierarchy;
  TechTables tables;
  std::vector<std::unique_ptr<CMapDataBase>> databases;
  std::shared_ptr<VeldspireCore::CMap> map;
  int32_t kind = 15;
};

// The cost the oracle finds between the router's start and end records.
uint64_t TechExpectedCost(const TechFixture& f, const TechGraph& graph, const CTECHRouterForProfile& r,
                          const std::vector<size_t>& allowed = {}) {
  std::vector<std::pair<size_t, uint64_t>> sources;
  std::vector<std::pair<size_t, uint64_t>> targets;
  const auto& s = r.StartPoint();
  const auto& e = r.EndPoint();
  if (s.FirstNode) sources.push_back({f.NodeIndex(s.FirstNode), s.FirstCost});
  if (s.SecondNode) sources.push_back({f.NodeIndex(s.SecondNode), s.SecondCost});
  if (e.FirstNode) targets.push_back({f.NodeIndex(e.FirstNode), e.FirstCost});
  if (e.SecondNode) targets.push_back({f.NodeIndex(e.SecondNode), e.SecondCost});
  uint64_t best = VeldspireTest::TechOracleCost(graph, sources, targets, allowed);
  // Along one piece from the start to an end further on.
  for (const auto& [a, b] : {std::pair{s.FirstNode, e.FirstNode}, std::pair{s.SecondNode, e.SecondNode}}) {
    if (!a || a != b) continue;
    const TechGraph::Node& node = graph.nodes[f.NodeIndex(a)];
    double fs = s.Fraction;
    double fe = e.Fraction;
    if (node.reversed) {
      fs = 1 - fs;
      fe = 1 - fe;
    }
    if (fe >= fs)
      best =
          std::min<uint64_t>(best, uint64_t(std::round((fe - fs) * node.cost)) + s.ConnectionCost + e.ConnectionCost);
  }
  return best;
}

// Route costs against a turn-expanded Dijkstra search on the graph the
// table was made from, for flat and contracted tables, plain and tiled,
// between random points near the roads.
TEST(TechRouterTest, CostsEqualTheTurnExpandedOracle) {
  const TechGraph graph = VeldspireTest::TechGridGraph(7, 6, KTechSpacing, KTechOrigin, 5);
  struct Case {
    const char* name;
    bool contracted;
    bool tiled;
    int width;
  };
  const Case cases[] = {{"flat plain", false, false, 4},
                        {"contracted plain", true, false, 5},
                        {"flat tiled", false, true, 4},
                        {"contracted tiled", true, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TechTableSpec spec;
    spec.tiled = c.tiled;
    spec.positionWidth = c.width;
    spec.split = KTechOrigin.x + 3 * KTechSpacing;
    TechFixture f(graph, c.contracted, spec);
    std::unique_ptr<CTECHRouter> router = f.Router();
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> road(0, graph.roads.size() - 1);
    std::uniform_real_distribution<double> along(0.02, 0.98);
    std::uniform_int_distribution<int32_t> off(-150, 150);
    const auto pointOnRoad = [&] {
      const auto& points = graph.roads[road(random)].points;
      const double t = along(random);
      const Point& a = t < 0.5 ? points[0] : points[1];
      const Point& b = t < 0.5 ? points[1] : points[2];
      const double u = t < 0.5 ? 2 * t : 2 * t - 1;
      return TechPoint(int32_t(a.x + u * (b.x - a.x)) + off(random), int32_t(a.y + u * (b.y - a.y)) + off(random));
    };
    int mismatches = 0;
    for (int i = 0; i < 2000 && mismatches < 5; i++) {
      const RoutePointInternal start = pointOnRoad();
      const RoutePointInternal end = pointOnRoad();
      uint64_t cost = 0;
      const int32_t code = TechResultOf([&] { router->CalculateRoute(start, end, false, &cost, nullptr); });
      ASSERT_EQ(code, 0) << "pair " << i;
      const uint64_t expected = TechExpectedCost(f, graph, router->Current());
      if (cost != expected) {
        mismatches++;
        ADD_FAILURE() << "pair " << i << ": " << cost << " against " << expected;
      }
      ASSERT_FALSE(router->Current().RouteNodes().empty());
    }
  }
}

// Start and end on one piece, the end further along: the direct route
// competes with the search, which wins a tie.
TEST(TechRouterTest, DirectRouteAlongOnePiece) {
  TechGraph graph;
  graph.roads.push_back({{{16000, 16000}, {19200, 16000}}});
  graph.nodes.push_back({0, false, 1000, false});
  TechFixture f(graph, false, TechTableSpec());
  std::unique_ptr<CTECHRouter> router = f.Router();
  uint64_t cost = 0;
  router->CalculateRoute(TechPoint(16800, 16000), TechPoint(18400, 16000), false, &cost, nullptr);
  EXPECT_EQ(cost, 500u);
  EXPECT_TRUE(router->Current().DirectRoute());
  ASSERT_EQ(router->Current().RouteNodes().size(), 1u);
  // The end behind the start on a one-way piece with no way round.
  EXPECT_EQ(TechResultOf([&] {
              router->CalculateRoute(TechPoint(18400, 16000), TechPoint(16800, 16000), false, &cost, nullptr);
            }),
            int32_t(VeldspireCore::KErrorRouteStartAndEndNotConnected));
}

// A database that holds nothing but one route table.
class TechTableDataBase : public VeldspireTest::FixtureMapDataBase {
 public:
  TechTableDataBase(std::vector<uint8_t> bytes, int32_t kind, int width = 4, bool drivingSideKnown = false)
      : FixtureMapDataBase(nullptr, {}),
        m_bytes(std::move(bytes)),
        m_stream(m_bytes.data(), m_bytes.size()),
        m_kind(kind),
        m_drivingSideKnown(drivingSideKnown) {
    m_stream.SetFilePosBytes(width);
  }
  VeldspireCore::InputStream* RouteInfoStream(int kind) override {
    if (kind != m_kind) return nullptr;
    m_stream.Seek(0);
    return &m_stream;
  }
  bool DrivingSideKnown() override { return m_drivingSideKnown; }

 private:
  std::vector<uint8_t> m_bytes;
  VeldspireCore::MemoryInputStream m_stream;
  int32_t m_kind;
  bool m_drivingSideKnown;
};

namespace {

// A table of a one-road graph.
std::vector<uint8_t> TechSmallTable(const TechTableSpec& spec, size_t tile = 0) {
  TechGraph graph;
  graph.roads.push_back({{{16000, 16000}, {19200, 16000}}});
  graph.nodes.push_back({0, false, 1000, false});
  graph.nodes.push_back({0, true, 1000, false});
  graph.arcs.push_back({0, 1, 5});
  return VeldspireTest::TechWriteTables(graph, VeldspireTest::TechFlatHierarchy(graph), spec).tables[tile];
}

std::unique_ptr<CTECHRouter> TechTableRouter(std::vector<std::unique_ptr<TechTableDataBase>>& dbs, int32_t kind) {
  std::vector<CMapDataBase*> list;
  for (auto& db : dbs) list.push_back(db.get());
  return std::make_unique<CTECHRouter>(nullptr, list, kind);
}

}  // namespace

// The table and profile headers: versions, header sizes, the profile
// chain and the bounds of what a header announces.
TEST(TechTableTest, HeadersAndProfileChains) {
  const std::vector<std::string> two = {VeldspireTest::Vdm1ProfileXml("car"), VeldspireTest::Vdm1ProfileXml("bike")};
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> table;
    int32_t code;
    uint64_t profiles;
  };
  const auto spec = [&](uint32_t version, std::vector<std::string> profiles = {}) {
    TechTableSpec s;
    s.version = version;
    s.profiles = profiles.empty() ? two : profiles;
    return s;
  };
  const Case cases[] = {
      {"version 5",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4));
         t[0] = 5;
         return t;
       },
       VeldspireCore::KErrorUnknownVersion, 0},
      {"version 0", [&] { return TechSmallTable(spec(0)); }, 0, 2},
      {"version 1", [&] { return TechSmallTable(spec(1)); }, 0, 2},
      {"version 2", [&] { return TechSmallTable(spec(2)); }, 0, 2},
      {"version 3, header size 12",
       [&] {
         TechTableSpec s = spec(3);
         s.headerSize = 12;
         return TechSmallTable(s);
       },
       0, 2},
      {"second of three records links nowhere",
       [&] {
         TechTableSpec s = spec(4, {two[0], two[1], two[0]});
         s.zeroLink = 1;
         return TechSmallTable(s);
       },
       VeldspireCore::KErrorCorrupt, 0},
      {"no records",
       [&] {
         TechTableSpec s = spec(4);
         s.profiles.clear();
         return TechSmallTable(s);
       },
       VeldspireCore::KErrorNotFound, 0},
      {"more records than bytes",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4));
         t[5] = 0xFF;
         t[6] = 0xFF;
         return t;
       },
       VeldspireCore::KErrorCorrupt, 0},
      {"long profile text past the end",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4, {VeldspireTest::Vdm1ProfileXml(std::string(300, 'n'))}));
         // The record starts after the 9 header bytes; its text's length
         // follows two positions and the byte 255.
         for (size_t i = 0; i < 4; i++) t[9 + 8 + 1 + i] = 0x7F;
         return t;
       },
       VeldspireCore::KErrorCorrupt, 0},
      {"first record's next offset leaves the table",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4));
         for (size_t i = 0; i < 4; i++) t[9 + 4 + i] = 0xFF;
         return t;
       },
       VeldspireCore::KErrorCorrupt, 0},
      {"cut inside the header",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4));
         t.resize(4);
         return t;
       },
       VeldspireCore::KErrorCorrupt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(c.table(), 15));
    std::unique_ptr<CTECHRouter> router;
    EXPECT_EQ(TechResultOf([&] { router = TechTableRouter(dbs, 15); }), c.code);
    if (router) {
      EXPECT_EQ(router->BuiltInProfileCount(), c.profiles);
      EXPECT_EQ(router->BuiltInProfile(1)->Name, "bike");
      EXPECT_EQ(router->BuiltInProfile(2), nullptr);
      EXPECT_EQ(TechResultOf([&] { router->SetBuiltInProfile(2); }), int32_t(VeldspireCore::KErrorNotFound));
      EXPECT_EQ(router->BuiltInProfileIndex(), 0u);
      router->SetBuiltInProfile(1);
      EXPECT_EQ(router->Current().LayerName(), VeldspireCore::String("_route1"));
      EXPECT_EQ(router->Profile().Name, "bike");
    }
  }
}

// Which databases count, which input a tiled reference names, and what
// the reader keeps of flag bytes and driving sides.
TEST(TechTableTest, InputsReferencesAndFlags) {
  {
    SCOPED_TRACE("a plain table in a second database is never read");
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(TechSmallTable(TechTableSpec()), 15));
    dbs.push_back(std::make_unique<TechTableDataBase>(std::vector<uint8_t>{9, 9, 9}, 15));
    EXPECT_EQ(TechTableRouter(dbs, 15)->Inputs().size(), 1u);
  }
  {
    SCOPED_TRACE("a tile of another tile set is left out");
    TechTableSpec spec;
    spec.tiled = true;
    spec.split = 17000;
    spec.tileSets[1] = 8;
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(TechSmallTable(spec, 0), 17));
    dbs.push_back(std::make_unique<TechTableDataBase>(TechSmallTable(spec, 1), 17));
    const std::unique_ptr<CTECHRouter> router = TechTableRouter(dbs, 17);
    EXPECT_EQ(router->Inputs().size(), 1u);
    EXPECT_EQ(router->TileSetId(), 7u);
  }
  {
    SCOPED_TRACE("5-byte positions: degree square 3, low bits 0x1000");
    TechTableSpec spec;
    spec.tiled = true;
    spec.positionWidth = 5;
    spec.split = 17000;
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    for (size_t tile = 0; tile < 2; tile++) {
      std::vector<uint8_t> table = TechSmallTable(spec, tile);
      table.resize(0x2000, 0);
      dbs.push_back(std::make_unique<TechTableDataBase>(table, 17, 5));
    }
    const std::unique_ptr<CTECHRouter> router = TechTableRouter(dbs, 17);
    ASSERT_EQ(router->Inputs().size(), 2u);
    const auto [input, position] = router->Current().InputAndFilePos((int64_t(3) << 40) | 0x1000);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->DegreeSquare, 3);
    EXPECT_EQ(position, input->Profiles[0].Start + 0x1000);
    EXPECT_EQ(router->Current().InputAndFilePos((int64_t(4) << 40) | 0x10).first->DegreeSquare, 4);
    EXPECT_EQ(router->Current().InputAndFilePos((int64_t(9) << 40) | 0x10).first, nullptr);
    EXPECT_EQ(TechResultOf([&] { router->Current().InputAndFilePos((int64_t(3) << 40) | 0x3000); }),
              int32_t(VeldspireCore::KErrorCorrupt));
    EXPECT_EQ(router->Current().Node((int64_t(9) << 40) | 0x10, true), nullptr);
    EXPECT_EQ(TechResultOf([&] { router->Current().Node((int64_t(9) << 40) | 0x10, false); }),
              int32_t(VeldspireCore::KErrorRouteStartAndEndNotConnected));
  }
  {
    SCOPED_TRACE("a flag byte 0xFF keeps bits 0 and 1");
    TechGraph graph;
    graph.roads.push_back({{{16000, 16000}, {19200, 16000}}});
    graph.nodes.push_back({0, true, 1000, true, 0xFC});
    const TechTables tables = VeldspireTest::TechWriteTables(graph, VeldspireTest::TechFlatHierarchy(graph), {});
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(tables.tables[0], 15));
    const std::unique_ptr<CTECHRouter> router = TechTableRouter(dbs, 15);
    EXPECT_EQ(router->Current().Node(tables.nodeReferences[0], false)->Flags, 3);
    EXPECT_EQ(router->Current().Node(tables.nodeReferences[0], false)->Cost, 1000u);
  }
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "driving side known" : "driving side unknown");
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(TechSmallTable(TechTableSpec()), 15, 4, known));
    const std::unique_ptr<CTECHRouter> router = TechTableRouter(dbs, 15);
    const VeldspireCore::RouteProfile& profile = *router->BuiltInProfile(0);
    EXPECT_EQ(profile.CrossTrafficTurnTime, known ? 12 : profile.TurnTime);
  }
}
