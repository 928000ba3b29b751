#include "support/veldspire_tech_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <queue>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_router_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireTest {

namespace {

using VeldspireCore::Point;

// Big-endian and variable-length writing into a byte vector.
struct TechBytes {
  std::vector<uint8_t> data;
  void Byte(uint32_t v) { data.push_back(uint8_t(v)); }
  void Fixed(uint64_t v, int width) {
    for (int i = width - 1; i >= 0; i--) data.push_back(uint8_t(v >> (8 * i)));
  }
  void Varint(uint64_t v) {
    while (v >= 0x80) {
      data.push_back(uint8_t(v | 0x80));
      v >>= 7;
    }
    data.push_back(uint8_t(v));
  }
  void Text(const std::string& s) {
    if (s.size() < 255) {
      Byte(uint32_t(s.size()));
    } else {
      Byte(255);
      Fixed(s.size(), 4);
    }
    data.insert(data.end(), s.begin(), s.end());
  }
  void Append(const std::vector<uint8_t>& bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }
};

size_t TechVarintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    n++;
  }
  return n;
}

}  // namespace

TechGraph TechGridGraph(int columns, int rows, int32_t spacing, Point origin, uint32_t seed, uint32_t uTurnCost) {
  TechGraph graph;
  uint32_t state = seed * 2654435761u + 12345;
  const auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  // Each junction's roads: (road, the junction is the road's first point).
  std::map<std::pair<int, int>, std::vector<std::pair<size_t, bool>>> junctions;
  const auto addRoad = [&](int c0, int r0, int c1, int r1) {
    TechGraph::Road road;
    const Point a{origin.x + c0 * spacing, origin.y + r0 * spacing};
    const Point b{origin.x + c1 * spacing, origin.y + r1 * spacing};
    // A bend in the middle makes the roads' lengths differ.
    const int32_t bend = int32_t(next(uint32_t(spacing / 8 + 1)));
    const Point mid{(a.x + b.x) / 2 + (r0 == r1 ? 0 : bend), (a.y + b.y) / 2 + (r0 == r1 ? bend : 0)};
    road.points = {a, mid, b};
    const size_t index = graph.roads.size();
    graph.roads.push_back(road);
    const uint32_t cost = uint32_t(spacing) + next(uint32_t(spacing));
    graph.nodes.push_back({index, false, cost, false});
    graph.nodes.push_back({index, true, cost + next(50), false});
    junctions[{c0, r0}].push_back({index, true});
    junctions[{c1, r1}].push_back({index, false});
  };
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++) {
      if (c + 1 < columns) addRoad(c, r, c + 1, r);
      if (r + 1 < rows) addRoad(c, r, c, r + 1);
    }
  for (const auto& [where, roads] : junctions) {
    // Arriving pieces end at the junction, leaving ones start there.
    for (const auto& [inRoad, inFirst] : roads)
      for (const auto& [outRoad, outFirst] : roads) {
        const size_t from = 2 * inRoad + (inFirst ? 1 : 0);
        const size_t to = 2 * outRoad + (outFirst ? 0 : 1);
        const uint32_t cost = inRoad == outRoad ? uTurnCost : 7 + next(40);
        graph.arcs.push_back({from, to, cost});
      }
  }
  return graph;
}

std::string TechCarProfileXml() {
  VeldspireCore::MemoryOutputStream out;
  if (VeldspireCore::RouteProfile(VeldspireCore::RouteProfileType::Car).WriteAsXml(out) != 0)
    throw std::logic_error("the car profile does not write");
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

TechHierarchy TechFlatHierarchy(const TechGraph& graph) {
  TechHierarchy h;
  h.out.resize(graph.nodes.size());
  h.in.resize(graph.nodes.size());
  for (const TechGraph::Arc& arc : graph.arcs) {
    h.out[arc.from].push_back(h.arcs.size());
    h.in[arc.to].push_back(h.arcs.size());
    h.arcs.push_back({arc.from, arc.to, arc.cost});
  }
  return h;
}

TechHierarchy TechContract(const TechGraph& graph) {
  const size_t n = graph.nodes.size();
  TechHierarchy h;
  h.out.resize(n);
  h.in.resize(n);
  // The remaining graph: for each node its arcs to and from other
  // remaining nodes, the cheapest per pair.
  std::vector<std::map<size_t, size_t>> outs(n);
  std::vector<std::map<size_t, size_t>> ins(n);
  const auto add = [&](TechHierarchy::Arc arc) {
    const auto found = outs[arc.from].find(arc.to);
    if (found != outs[arc.from].end() && h.arcs[found->second].cost <= arc.cost) return;
    const size_t index = h.arcs.size();
    h.arcs.push_back(arc);
    outs[arc.from][arc.to] = index;
    ins[arc.to][arc.from] = index;
  };
  for (const TechGraph::Arc& arc : graph.arcs)
    if (arc.from != arc.to && graph.nodes[arc.to].cost != UINT32_MAX && graph.nodes[arc.from].cost != UINT32_MAX)
      add({arc.from, arc.to, arc.cost});
  std::vector<bool> done(n, false);
  // Witness search: the cheapest way from `u` to the entry of each target
  // among the remaining nodes other than `x`, within a few settled nodes
  // (an arc adds its cost and the cost of the node it enters).
  std::map<size_t, uint64_t> reach;
  const auto witness = [&](size_t u, size_t x, uint64_t limit) {
    reach.clear();
    using Entry = std::pair<uint64_t, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    reach[u] = 0;
    queue.push({0, u});
    for (int settled = 0; !queue.empty() && settled < 1000; settled++) {
      const auto [c, v] = queue.top();
      queue.pop();
      if (c > limit) break;
      if (c != reach[v]) continue;
      for (const auto& [w, a] : outs[v]) {
        if (w == x || graph.nodes[w].restricted) continue;
        const uint64_t next = c + h.arcs[a].cost + graph.nodes[w].cost;
        const auto found = reach.find(w);
        if (found == reach.end() || next < found->second) {
          reach[w] = next;
          queue.push({next, w});
        }
      }
    }
  };
  const auto shortcuts = [&](size_t x, bool apply) {
    size_t count = 0;
    const uint32_t through = graph.nodes[x].cost;
    for (const auto& [u, a] : ins[x]) {
      uint64_t limit = 0;
      for (const auto& [w, b] : outs[x])
        limit = std::max<uint64_t>(limit, uint64_t(h.arcs[a].cost) + through + h.arcs[b].cost + graph.nodes[w].cost);
      witness(u, x, limit);
      for (const auto& [w, b] : outs[x]) {
        if (u == w) continue;
        const uint64_t cost = uint64_t(h.arcs[a].cost) + through + h.arcs[b].cost;
        const auto found = reach.find(w);
        if (found != reach.end() && found->second <= cost + graph.nodes[w].cost) continue;
        count++;
        if (apply) add({u, w, uint32_t(std::min<uint64_t>(cost, UINT32_MAX - 1)), int64_t(a), int64_t(b)});
      }
    }
    return count;
  };
  // Restricted pieces come last, so that no shortcut between two public
  // pieces runs through them.
  const auto priority = [&](size_t x) {
    return int64_t(shortcuts(x, false)) - int64_t(ins[x].size() + outs[x].size()) +
           (graph.nodes[x].restricted ? int64_t(1) << 40 : 0);
  };
  using Candidate = std::pair<int64_t, size_t>;
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> order;
  for (size_t v = 0; v < n; v++) order.push({priority(v), v});
  std::vector<size_t> rank(n, 0);
  size_t step = 0;
  while (!order.empty()) {
    const size_t x = order.top().second;
    order.pop();
    if (done[x]) continue;
    // Lazy update: a node whose priority grew waits its turn again.
    const int64_t now = priority(x);
    if (!order.empty() && now > order.top().first) {
      order.push({now, x});
      continue;
    }
    rank[x] = step++;
    done[x] = true;
    if (graph.nodes[x].cost != UINT32_MAX) shortcuts(x, true);
    for (const auto& [u, a] : ins[x]) outs[u].erase(x);
    for (const auto& [w, b] : outs[x]) ins[w].erase(x);
    ins[x].clear();
    outs[x].clear();
  }
  for (size_t i = 0; i < h.arcs.size(); i++) {
    const TechHierarchy::Arc& arc = h.arcs[i];
    if (rank[arc.from] < rank[arc.to])
      h.out[arc.from].push_back(i);
    else
      h.in[arc.to].push_back(i);
  }
  return h;
}

TechTables TechWriteTables(const TechGraph& graph, const TechHierarchy& h, const TechTableSpec& spec) {
  const int w = spec.positionWidth;
  const int rw = spec.tiled ? w + 2 : w;
  const TechLabels* labels = spec.version >= 3 ? spec.labels : nullptr;
  const auto labelSize = [&](size_t v) {
    uint64_t size = 0;
    for (const auto* list : {&labels->forward[v], &labels->backward[v]}) {
      size += TechVarintSize(list->size());
      for (const TechLabelEntry& e : *list)
        size += TechVarintSize(e.hub) + TechVarintSize(e.cost) + TechVarintSize(e.time) + TechVarintSize(e.distance);
    }
    return size;
  };
  const int shift = spec.tiled ? (w == 5 ? 40 : 32) : 0;
  const size_t tiles = spec.tiled ? 2 : 1;
  const auto tileOfRoad = [&](size_t road) {
    return spec.tiled && graph.roads[road].points.front().x >= spec.split ? size_t(1) : size_t(0);
  };
  const auto tileOfNode = [&](size_t node) { return tileOfRoad(graph.nodes[node].road); };
  // An arc's record lies in the tile of its from node.
  const auto tileOfArc = [&](size_t arc) { return tileOfNode(h.arcs[arc].from); };

  TechTables result;
  for (size_t tile = 0; tile < tiles; tile++) {
    TechBytes header;
    header.Varint(spec.version);
    if (spec.version <= 2) {
      header.Varint(spec.profiles.size());
    } else {
      header.Fixed(spec.headerSize, 4);
      header.Fixed(spec.profiles.size(), 2);
      header.Fixed(labels ? spec.labelFlag : 0, 2);
      for (uint32_t i = 8; i < spec.headerSize; i++) header.Byte(0xEE);
    }
    if (spec.tiled) {
      header.Fixed(12, 4);
      header.Fixed(spec.tileSets[tile], 4);
      header.Fixed(spec.squares[tile], 2);
      header.Byte(1);
      header.Byte(1);
    }
    result.tables.push_back(header.data);
    result.roads.emplace_back();
  }
  // Positions relative to the profile record: the same in every record.
  std::vector<uint64_t> nodePos(graph.nodes.size());
  std::vector<uint64_t> arcPos(h.arcs.size());
  std::vector<uint64_t> roadPos(graph.roads.size());
  std::vector<uint64_t> labelPos(graph.nodes.size());
  const auto reference = [&](size_t tile, uint64_t position) {
    return spec.tiled ? (uint64_t(spec.squares[tile]) << shift) | position : position;
  };
  std::vector<std::vector<size_t>> nodesOfRoad(graph.roads.size());
  for (size_t v = 0; v < graph.nodes.size(); v++) nodesOfRoad[graph.nodes[v].road].push_back(v);
  for (size_t p = 0; p < spec.profiles.size(); p++) {
    const std::string& profile = spec.profiles[p];
    // Every tile is laid out before any is written: arcs refer across
    // tiles.
    std::vector<uint64_t> treeAts(tiles);
    for (size_t tile = 0; tile < tiles; tile++) {
      uint64_t at = uint64_t(2 * w) + (profile.size() < 255 ? 1 : 5) + profile.size();
      for (size_t v = 0; v < graph.nodes.size(); v++) {
        if (tileOfNode(v) != tile) continue;
        nodePos[v] = at;
        at += uint64_t(w) + TechVarintSize(graph.nodes[v].cost) + 1 + TechVarintSize(h.out[v].size()) +
              h.out[v].size() * uint64_t(rw) + TechVarintSize(h.in[v].size()) + h.in[v].size() * uint64_t(rw) +
              (labels ? uint64_t(w) : 0);
      }
      for (size_t a = 0; a < h.arcs.size(); a++) {
        if (tileOfArc(a) != tile) continue;
        arcPos[a] = at;
        at += uint64_t(2 * rw) + TechVarintSize(h.arcs[a].cost) + 1 + (h.arcs[a].first >= 0 ? 2 * rw : 0);
      }
      for (size_t v = 0; labels && v < graph.nodes.size(); v++) {
        if (tileOfNode(v) != tile) continue;
        labelPos[v] = at;
        at += labelSize(v);
      }
      treeAts[tile] = at;
    }
    for (size_t tile = 0; tile < tiles; tile++) {
      // The road objects, as a spatial tree over the map's extent.
      const uint64_t treeAt = treeAts[tile];
      std::vector<Vdm1Item> items;
      std::map<int32_t, size_t> recordSizes;
      for (size_t r = 0; r < graph.roads.size(); r++) {
        if (tileOfRoad(r) != tile) continue;
        const std::vector<size_t>& pieces = nodesOfRoad[r];
        std::string nodes = "_p=" + std::to_string(pieces.empty() ? 0 : nodePos[pieces[0]]);
        if (pieces.size() > 1) nodes += "|" + std::to_string(nodePos[pieces[1]]);
        std::vector<std::string> attributes{nodes};
        if (graph.roads[r].gradient >= 0) attributes.push_back("_g=" + std::to_string(graph.roads[r].gradient));
        Vdm1Object object;
        object.type = 1;
        object.contours = {graph.roads[r].points};
        object.integerAttribute = graph.roads[r].featureWord;
        object.attributes = Vdm1Attributes("r" + std::to_string(r), attributes);
        items.push_back(Vdm1MakeItem(int32_t(r), object));
        recordSizes[int32_t(r)] = items.back().record.size();
        if (p == 0)
          result.roads[tile].push_back(
              {"r" + std::to_string(r), graph.roads[r].points, {}, graph.roads[r].featureWord});
      }
      const Vdm1TreeNode tree = Vdm1BuildTree(std::move(items), spec.extent, 64, false);
      // Where each road's record lands: a node's records follow its
      // header, its children's subtrees follow its records.
      std::vector<std::pair<const Vdm1TreeNode*, uint64_t>> stack{{&tree, treeAt}};
      while (!stack.empty()) {
        const auto [node, offset] = stack.back();
        stack.pop_back();
        uint64_t at = offset + 2 + node->children.size() * uint64_t(4 + w) + 4;
        for (int32_t tag : node->tags) {
          roadPos[size_t(tag)] = at;
          at += recordSizes.at(tag);
        }
        for (const auto& child : node->children) {
          if (!child.node) continue;
          stack.push_back({child.node.get(), at});
          at += child.node->TreeSize(w);
        }
      }
      TechBytes sub;
      sub.Fixed(treeAt, w);
      sub.Fixed(0, w);  // the next record's offset, set below
      sub.Text(profile);
      for (size_t v = 0; v < graph.nodes.size(); v++) {
        if (tileOfNode(v) != tile) continue;
        if (sub.data.size() != nodePos[v]) throw std::logic_error("node record misplaced");
        const TechGraph::Node& node = graph.nodes[v];
        sub.Fixed(roadPos[node.road], w);
        sub.Varint(node.cost);
        sub.Byte((node.restricted ? 1 : 0) | (node.reversed ? 2 : 0) | node.extraFlags);
        for (const std::vector<size_t>* arcs : {&h.out[v], &h.in[v]}) {
          sub.Varint(arcs->size());
          for (size_t a : *arcs) sub.Fixed(reference(tileOfArc(a), arcPos[a]), rw);
        }
        if (labels) sub.Fixed(labelPos[v], w);
      }
      for (size_t a = 0; a < h.arcs.size(); a++) {
        if (tileOfArc(a) != tile) continue;
        if (sub.data.size() != arcPos[a]) throw std::logic_error("arc record misplaced");
        const TechHierarchy::Arc& arc = h.arcs[a];
        sub.Fixed(reference(tileOfNode(arc.from), nodePos[arc.from]), rw);
        sub.Fixed(reference(tileOfNode(arc.to), nodePos[arc.to]), rw);
        sub.Varint(arc.cost);
        sub.Byte(arc.first >= 0 ? 1 : 0);
        if (arc.first >= 0) {
          sub.Fixed(reference(tileOfArc(size_t(arc.first)), arcPos[size_t(arc.first)]), rw);
          sub.Fixed(reference(tileOfArc(size_t(arc.second)), arcPos[size_t(arc.second)]), rw);
        }
      }
      for (size_t v = 0; labels && v < graph.nodes.size(); v++) {
        if (tileOfNode(v) != tile) continue;
        if (sub.data.size() != labelPos[v]) throw std::logic_error("label record misplaced");
        for (const auto* list : {&labels->forward[v], &labels->backward[v]}) {
          sub.Varint(list->size());
          for (const TechLabelEntry& e : *list) {
            sub.Varint(e.hub);
            sub.Varint(e.cost);
            sub.Varint(e.time);
            sub.Varint(e.distance);
          }
        }
      }
      sub.Append(Vdm1TreeBytes(tree, treeAt, w));
      if (p + 1 < spec.profiles.size() && int(p) != spec.zeroLink) {
        const uint64_t size = sub.data.size();
        for (int i = 0; i < w; i++) sub.data[size_t(w + i)] = uint8_t(size >> (8 * (w - 1 - i)));
      }
      result.tables[tile].insert(result.tables[tile].end(), sub.data.begin(), sub.data.end());
    }
  }
  for (size_t v = 0; v < graph.nodes.size(); v++)
    result.nodeReferences.push_back(int64_t(reference(tileOfNode(v), nodePos[v])));
  return result;
}

RoadMapSpec TechRoadMap(const TechTables& tables, size_t tile, bool tiled, const VeldspireCore::Rect& extent) {
  RoadMapSpec spec;
  spec.extent = extent;
  spec.roads = tables.roads[tile];
  spec.routeTables.push_back({uint16_t(tiled ? 17 : 15), tables.tables[tile]});
  return spec;
}

TechLabels TechHubLabels(const TechGraph& graph, const TechHierarchy& h, const std::vector<double>& seconds,
                         const std::vector<double>& metres) {
  const size_t n = graph.nodes.size();
  // What an arc adds besides the piece it enters: nothing for a plain arc,
  // its parts and the piece between them for a shortcut (whose parts come
  // before it).
  std::vector<double> arcSeconds(h.arcs.size(), 0);
  std::vector<double> arcMetres(h.arcs.size(), 0);
  for (size_t a = 0; a < h.arcs.size(); a++) {
    const TechHierarchy::Arc& arc = h.arcs[a];
    if (arc.first < 0) continue;
    const size_t first = size_t(arc.first);
    const size_t second = size_t(arc.second);
    const size_t middle = h.arcs[first].to;
    arcSeconds[a] = arcSeconds[first] + seconds[middle] + arcSeconds[second];
    arcMetres[a] = arcMetres[first] + metres[middle] + arcMetres[second];
  }
  const auto impassable = [&](size_t v) { return graph.nodes[v].cost == UINT32_MAX; };
  struct Reached {
    uint64_t cost = UINT64_MAX;
    double time = 0;
    double distance = 0;
  };
  std::vector<Reached> reached(n);
  std::vector<size_t> touched;
  const auto search = [&](size_t v, bool forward) {
    for (size_t t : touched) reached[t] = Reached();
    touched.clear();
    std::vector<TechLabelEntry> list;
    if (impassable(v)) return list;
    using Entry = std::pair<uint64_t, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    reached[v] = {0, 0, 0};
    touched.push_back(v);
    queue.push({0, v});
    while (!queue.empty()) {
      const auto [c, x] = queue.top();
      queue.pop();
      if (c != reached[x].cost) continue;
      const auto whole = [](double value) { return uint32_t(std::min(std::round(value), double(UINT32_MAX - 1))); };
      list.push_back({uint32_t(x + 1), uint32_t(std::min<uint64_t>(c, UINT32_MAX - 1)), whole(reached[x].time),
                      whole(reached[x].distance)});
      // Backward, the piece expanded is entered by the route: a
      // restricted one (other than the node's own) ends the way there.
      if (!forward && x != v && graph.nodes[x].restricted) continue;
      for (size_t a : forward ? h.out[x] : h.in[x]) {
        const TechHierarchy::Arc& arc = h.arcs[a];
        const size_t y = forward ? arc.to : arc.from;
        const size_t entered = forward ? y : x;
        if (impassable(y) || (forward && graph.nodes[y].restricted)) continue;
        const uint64_t next = c + arc.cost + graph.nodes[entered].cost;
        if (next >= reached[y].cost) continue;
        if (reached[y].cost == UINT64_MAX) touched.push_back(y);
        reached[y] = {next, reached[x].time + arcSeconds[a] + seconds[entered],
                      reached[x].distance + arcMetres[a] + metres[entered]};
        queue.push({next, y});
      }
    }
    std::sort(list.begin(), list.end(), [](const TechLabelEntry& a, const TechLabelEntry& b) { return a.hub < b.hub; });
    return list;
  };
  TechLabels labels;
  for (size_t v = 0; v < n; v++) {
    labels.forward.push_back(search(v, true));
    labels.backward.push_back(search(v, false));
  }
  return labels;
}

uint64_t TechOracleCost(const TechGraph& graph, const std::vector<std::pair<size_t, uint64_t>>& sources,
                        const std::vector<std::pair<size_t, uint64_t>>& targets, const std::vector<size_t>& allowed) {
  const size_t n = graph.nodes.size();
  std::vector<std::vector<size_t>> out(n);
  for (size_t a = 0; a < graph.arcs.size(); a++) out[graph.arcs[a].from].push_back(a);
  const std::set<size_t> open(allowed.begin(), allowed.end());
  const auto usable = [&](size_t v) {
    return graph.nodes[v].cost != UINT32_MAX && (!graph.nodes[v].restricted || open.count(v));
  };
  std::vector<uint64_t> cost(n, UINT64_MAX);
  using Entry = std::pair<uint64_t, size_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  for (const auto& [v, c] : sources) {
    if (!usable(v) || c >= cost[v]) continue;
    cost[v] = c;
    queue.push({c, v});
  }
  while (!queue.empty()) {
    const auto [c, v] = queue.top();
    queue.pop();
    if (c != cost[v]) continue;
    for (size_t a : out[v]) {
      const size_t t = graph.arcs[a].to;
      if (!usable(t)) continue;
      const uint64_t reached = c + graph.arcs[a].cost + graph.nodes[t].cost;
      if (reached < cost[t]) {
        cost[t] = reached;
        queue.push({reached, t});
      }
    }
  }
  // A target is entered from a settled piece before it, or is itself a
  // source piece that the route leaves and comes back to.
  uint64_t best = UINT64_MAX;
  for (const auto& [t, c] : targets) {
    if (!usable(t)) continue;
    for (size_t a = 0; a < graph.arcs.size(); a++) {
      const TechGraph::Arc& arc = graph.arcs[a];
      if (arc.to != t || cost[arc.from] == UINT64_MAX) continue;
      best = std::min(best, cost[arc.from] + arc.cost + c);
    }
  }
  return best;
}

double TechGroundLength(const std::vector<Point>& points, const VeldspireCore::CMapDataBase& db) {
  VeldspireCore::Contour line;
  for (const Point& p : points) line.AppendPoint(p.x, p.y, VeldspireCore::PointType::OnCurve);
  double length = 0;
  line.GetSphericalAreaAndLength(*db.Projection(), nullptr, &length);
  return length;
}

TechLabelledMap::TechLabelledMap(TechGraph g, TechHierarchy h, const TechTableSpec& s, bool withLabels)
    : graph(std::move(g)), hierarchy(std::move(h)), spec(s) {
  spec.labels = nullptr;
  Build();
  if (!withLabels) return;
  const std::unique_ptr<VeldspireCore::Router::CTECHRouter> router = Router();
  std::vector<double> seconds;
  std::vector<double> metres;
  for (const TechGraph::Node& node : graph.nodes) {
    const TechGraph::Road& road = graph.roads[node.road];
    const double length = TechGroundLength(road.points, *databases[0]);
    metres.push_back(length);
    VeldspireCore::FeatureInfo word;
    word.SetField(VeldspireCore::FeatureInfo::Field::RawValue, road.featureWord);
    const double whole = std::round(length);
    seconds.push_back(whole < 1 ? 0
                                : router->ProfileInternal().ArcTime(
                                      nullptr, VeldspireCore::Router::TExtendedRoadType(word), int32_t(whole), true));
  }
  labels = TechHubLabels(graph, hierarchy, seconds, metres);
  spec.labels = &labels;
  Build();
}

TechLabelledMap::~TechLabelledMap() = default;

void TechLabelledMap::Build() {
  tables = TechWriteTables(graph, hierarchy, spec);
  databases.clear();
  for (size_t tile = 0; tile < tables.tables.size(); tile++) databases.push_back(Database(tile));
  map = RoadMap(Database(0));
}

std::unique_ptr<VeldspireCore::CMapDataBase> TechLabelledMap::Database(size_t tile) const {
  Vdm1Writer writer = Vdm1RoadMapWriter(TechRoadMap(tables, tile, spec.tiled, spec.extent));
  writer.positionWidth = uint8_t(spec.positionWidth);
  return std::make_unique<VeldspireCore::CType1MapDataBase>(writer.Write().Stream());
}

std::unique_ptr<VeldspireCore::Router::CTECHRouter> TechLabelledMap::Router() const {
  std::vector<VeldspireCore::CMapDataBase*> list;
  for (const auto& db : databases) list.push_back(db.get());
  return std::make_unique<VeldspireCore::Router::CTECHRouter>(map, list, spec.tiled ? 17 : 15);
}

}  // namespace VeldspireTest
