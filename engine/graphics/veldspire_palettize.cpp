// Palettize: reduces a 24- or 32-bit colour bitmap to at most 256 colours,
// exactly when it has at most 255, otherwise through an octree quantiser.
#include <array>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <vector>

#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

constexpr int KMaxTreeDepth = 5;
constexpr uint32_t KNoNode = std::numeric_limits<uint32_t>::max();

// A node of the quantiser's octree; children are indexed by
// 8 x red bit + 4 x green bit + 2 x blue bit + alpha bit. The nodes live in
// one flat array and refer to each other by index.
struct ColorTreeNode {
  int32_t depth = 0;
  int32_t count = 0;
  int64_t redSum = 0, greenSum = 0, blueSum = 0, alphaSum = 0;
  std::array<uint32_t, 16> children;
  uint64_t paletteIndex = 0;
  uint32_t order = 0;    // position in a depth-first walk, children in index order
  bool removed = false;  // pruned away with an ancestor
  bool hasChildren = false;

  ColorTreeNode() { children.fill(KNoNode); }
};

int ChildIndex(Color c, int depth) {
  int bit = 7 - depth;
  return ((c.Red() >> bit) & 1) << 3 | ((c.Green() >> bit) & 1) << 2 | ((c.Blue() >> bit) & 1) << 1 |
         ((c.Alpha() >> bit) & 1);
}

// The colour of a pixel: for type 96 its four bytes (premultiplied), alpha 0
// meaning transparent; for type 88 opaque.
Color PixelColor(const uint8_t* p, bool colour32) {
  return colour32 ? Color::FromRgba(p[3], p[2], p[1], p[0]) : Color::FromRgba(p[2], p[1], p[0], 255);
}

class ColorTree {
 public:
  ColorTree() { m_nodes.emplace_back(); }

  void Insert(Color c) {
    uint32_t node = 0;
    for (;;) {
      Add(m_nodes[node], c);
      if (m_nodes[node].depth == KMaxTreeDepth) return;
      int child = ChildIndex(c, m_nodes[node].depth);
      uint32_t next = m_nodes[node].children[child];
      if (next == KNoNode) {
        next = static_cast<uint32_t>(m_nodes.size());
        ColorTreeNode created;
        created.depth = m_nodes[node].depth + 1;
        Add(created, c);
        m_nodes.push_back(created);
        m_nodes[node].children[child] = next;
        m_nodes[node].hasChildren = true;
        return;
      }
      node = next;
    }
  }

  // Prunes the least popular nodes with children (ties: the first in
  // depth-first order) until fewer than 256 leaves remain.
  void Reduce() {
    uint32_t order = 0;
    size_t leaves = Number(0, order);
    using Candidate = std::tuple<int32_t, uint32_t, uint32_t>;  // count, order, node
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> candidates;
    for (uint32_t i = 1; i < m_nodes.size(); i++) {
      if (m_nodes[i].hasChildren) candidates.emplace(m_nodes[i].count, m_nodes[i].order, i);
    }
    while (leaves >= 256 && !candidates.empty()) {
      uint32_t node = std::get<2>(candidates.top());
      candidates.pop();
      if (m_nodes[node].removed) continue;
      size_t below = RemoveChildren(node);
      leaves -= below - 1;
    }
  }

  // Gives each leaf the next palette entry, depth first, children in index
  // order: the mean of its pixels.
  void AssignPaletteEntries(Palette& palette) { Assign(0, palette); }

  // The palette index of a colour: the walk follows the colour's own
  // children; where it stops at a node that has children (the colour made
  // that node and stopped there), it goes on to the child whose mean colour
  // is nearest, so that every colour ends at a leaf with an entry.
  uint8_t Map(Color c) const {
    uint32_t node = 0;
    while (m_nodes[node].hasChildren) {
      const ColorTreeNode& n = m_nodes[node];
      uint32_t next = n.depth < KMaxTreeDepth ? n.children[ChildIndex(c, n.depth)] : KNoNode;
      if (next == KNoNode) next = NearestChild(n, c);
      node = next;
    }
    return static_cast<uint8_t>(m_nodes[node].paletteIndex);
  }

 private:
  static void Add(ColorTreeNode& node, Color c) {
    node.count++;
    node.redSum += c.Red();
    node.greenSum += c.Green();
    node.blueSum += c.Blue();
    node.alphaSum += c.Alpha();
  }

  // Numbers the nodes depth first and returns the number of leaves.
  size_t Number(uint32_t node, uint32_t& order) {
    m_nodes[node].order = order++;
    if (!m_nodes[node].hasChildren) return 1;
    size_t leaves = 0;
    for (uint32_t child : m_nodes[node].children) {
      if (child != KNoNode) leaves += Number(child, order);
    }
    return leaves;
  }

  // Makes the node a leaf; returns the number of leaves it had below it.
  size_t RemoveChildren(uint32_t node) {
    size_t leaves = 0;
    for (uint32_t& child : m_nodes[node].children) {
      if (child == KNoNode) continue;
      m_nodes[child].removed = true;
      leaves += m_nodes[child].hasChildren ? RemoveChildren(child) : 1;
      child = KNoNode;
    }
    m_nodes[node].hasChildren = false;
    return leaves;
  }

  void Assign(uint32_t node, Palette& palette) {
    ColorTreeNode& n = m_nodes[node];
    if (!n.hasChildren) {
      if (palette.size() <= 255 && n.count > 0) {
        n.paletteIndex = palette.size();
        palette.push_back(
            Color::FromRgba(static_cast<uint32_t>(n.redSum / n.count), static_cast<uint32_t>(n.greenSum / n.count),
                            static_cast<uint32_t>(n.blueSum / n.count), static_cast<uint32_t>(n.alphaSum / n.count)));
      }
      return;
    }
    for (uint32_t child : n.children) {
      if (child != KNoNode) Assign(child, palette);
    }
  }

  uint32_t NearestChild(const ColorTreeNode& n, Color c) const {
    uint32_t best = KNoNode;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (uint32_t child : n.children) {
      if (child == KNoNode) continue;
      const ColorTreeNode& m = m_nodes[child];
      int64_t dr = m.redSum / m.count - c.Red(), dg = m.greenSum / m.count - c.Green();
      int64_t db = m.blueSum / m.count - c.Blue(), da = m.alphaSum / m.count - c.Alpha();
      int64_t distance = dr * dr + dg * dg + db * db + da * da;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = child;
      }
    }
    return best;
  }

  std::vector<ColorTreeNode> m_nodes;
};

// A small open-addressing table from colour to palette index for the exact
// pass.
class ExactPalette {
 public:
  ExactPalette() { m_slots.fill(0); }

  // The index of the colour, appending it when new; -1 when a new colour
  // arrives with 256 entries already taken.
  int IndexOf(Color c, Palette& palette) {
    uint32_t value = c.Value();
    uint32_t slot = (value * 2654435761u) >> 23;  // 9 bits: 512 slots
    for (;;) {
      uint16_t entry = m_slots[slot];
      if (entry == 0) break;
      if (palette[entry].Value() == value) return entry;
      slot = (slot + 1) & 511;
    }
    if (palette.size() >= 256) return -1;
    m_slots[slot] = static_cast<uint16_t>(palette.size());
    palette.push_back(c);
    return static_cast<int>(palette.size() - 1);
  }

 private:
  std::array<uint16_t, 512> m_slots;  // palette index, 0 for a free slot
};

}  // namespace

Bitmap BitmapView::Palettize() const {
  if (m_type != BitmapType::KColor24Bit && m_type != BitmapType::KColor32Bit) return Copy(0);
  bool colour32 = m_type == BitmapType::KColor32Bit;
  size_t bytesPerPixel = colour32 ? 4 : 3;
  int width = static_cast<int>(m_width);
  int height = static_cast<int>(m_height);
  auto palette = std::make_shared<Palette>(1, Color(0));
  palette->reserve(256);
  Bitmap result(BitmapType::KPalette8Bit, width, height, width, palette);
  if (!m_data) return result;

  // Exact pass.
  ExactPalette exact;
  bool fits = true;
  for (uint32_t y = 0; y < m_height && fits; y++) {
    const uint8_t* p = Row(y);
    uint8_t* d = result.Row(y);
    Color last(0);
    int lastIndex = 0;
    for (uint32_t x = 0; x < m_width; x++, p += bytesPerPixel) {
      Color c = PixelColor(p, colour32);
      if (c.Alpha() == 0) {
        d[x] = 0;
        continue;
      }
      if (c != last || lastIndex == 0) {
        lastIndex = exact.IndexOf(c, *palette);
        last = c;
        if (lastIndex < 0) {
          fits = false;
          break;
        }
      }
      d[x] = static_cast<uint8_t>(lastIndex);
    }
  }

  if (!fits) {
    // Octree pass.
    ColorTree tree;
    for (uint32_t y = 0; y < m_height; y++) {
      const uint8_t* p = Row(y);
      for (uint32_t x = 0; x < m_width; x++, p += bytesPerPixel) {
        Color c = PixelColor(p, colour32);
        if (c.Alpha() != 0) tree.Insert(c);
      }
    }
    tree.Reduce();
    palette->assign(1, Color(0));
    tree.AssignPaletteEntries(*palette);
    for (uint32_t y = 0; y < m_height; y++) {
      const uint8_t* p = Row(y);
      uint8_t* d = result.Row(y);
      for (uint32_t x = 0; x < m_width; x++, p += bytesPerPixel) {
        Color c = PixelColor(p, colour32);
        d[x] = c.Alpha() == 0 ? 0 : tree.Map(c);
      }
    }
  }
  return result;
}

}  // namespace VeldspireCore
