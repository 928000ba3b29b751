// Merging street pieces: touching pieces found by sorting their points,
// groups kept as rings of indices, and each group merged whole or chain by
// chain.
#include "find/veldspire_merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

constexpr size_t KNoPosition = size_t(-1);

// The groups of pieces: each a ring of indices (`next` leads round it back
// to the start), with a disjoint-set forest that tells in near-constant
// time whether two pieces share a ring.
class TRings {
 public:
  explicit TRings(size_t count) : m_next(count), m_parent(count) {
    for (size_t i = 0; i < count; i++) m_next[i] = m_parent[i] = i;
  }

  // Joins the rings of a and b by exchanging their links, unless they are
  // one ring already.
  void Join(size_t a, size_t b) {
    const size_t rootA = Root(a);
    const size_t rootB = Root(b);
    if (rootA == rootB) return;
    m_parent[rootB] = rootA;
    std::swap(m_next[a], m_next[b]);
  }
  size_t Next(size_t i) const noexcept { return m_next[i]; }

 private:
  size_t Root(size_t i) noexcept {
    while (m_parent[i] != i) i = m_parent[i] = m_parent[m_parent[i]];
    return i;
  }

  std::vector<size_t> m_next;
  std::vector<size_t> m_parent;
};

// A line of one contour: the pieces that can touch others.
bool IsPiece(const MapObject* object) {
  return object && object->Type() == MapObjectType::Line && object->Contours() == 1;
}

// An object of exactly one contour with at least one point: a piece that
// can go into a chain.
bool IsChainPiece(const MapObject& object) { return object.Contours() == 1 && object.ContourByIndex(0).Points() > 0; }

// Joins the rings of the pieces that share a point: points sorted, one
// entry per piece and point, and within each run of equal points every
// entry not yet taken by an earlier one compared with those after it.
void JoinTouchingPieces(const std::vector<std::unique_ptr<MapObject>>& objects, size_t first, bool endsOnly,
                        TRings& rings) {
  std::vector<TPointWithObjectIndex> entries;
  const auto add = [&entries](const OutlinePoint& p, size_t index) { entries.push_back({p.x, p.y, index}); };
  for (size_t i = first; i < objects.size(); i++) {
    if (!IsPiece(objects[i].get())) continue;
    const ContourView contour = objects[i]->ContourByIndex(0);
    const size_t n = contour.Points();
    if (n == 0) continue;
    if (endsOnly) {
      add(contour.Point(0), i - first);
      add(contour.Point(n - 1), i - first);
    } else {
      for (size_t j = 0; j < n; j++) add(contour.Point(j), i - first);
    }
  }
  if (entries.size() < 2) return;
  // A piece that passes one point several times needs one entry there: its
  // further entries would only repeat the comparisons of the first.
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

  std::vector<char> taken;
  for (size_t start = 0; start < entries.size();) {
    size_t end = start + 1;
    while (end < entries.size() && entries[end].x == entries[start].x && entries[end].y == entries[start].y) end++;
    if (end - start >= 2) {
      taken.assign(end - start, 0);
      for (size_t i = start; i < end; i++) {
        if (taken[i - start]) continue;
        const size_t a = entries[i].index;
        const MapObject& objectA = *objects[first + a];
        for (size_t j = i + 1; j < end; j++) {
          const size_t b = entries[j].index;
          if (!objectA.Mergeable(*objects[first + b])) continue;
          taken[j - start] = 1;
          rings.Join(a, b);
        }
      }
    }
    start = end;
  }
}

// The end points of a chain piece, and whether the member is one.
struct TPieceEnds {
  OutlinePoint first;
  OutlinePoint last;
  bool usable = false;
};

struct TPointLess {
  bool operator()(const OutlinePoint& a, const OutlinePoint& b) const noexcept {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.type < b.type;
  }
};

// Builds the chains of one group. A chain is seeded by the first remaining
// piece (never the group's last member); passes over the later remaining
// pieces in group order then insert each piece that fits at the first
// position where it follows its predecessor (ending where it starts) and
// precedes its successor (starting where it ends). Passes are repeated
// until one inserts nothing, so that a piece met before the piece it joins
// still finds its place: a street whose pieces chain end to start becomes
// one chain in whatever order the group holds them.
//
// The passes are followed without walking every piece each time: a piece
// can fit only at the chain's front (it ends at the front node), at its end
// (it starts at the end node), or, starting and ending at one point, at a
// node of the chain. The pieces indexed by their end points are taken into
// an ordered set of candidates when such a node appears, and each step of a
// pass takes the next candidate in group order that still fits.
class TChainBuilder {
 public:
  TChainBuilder(const std::vector<std::unique_ptr<MapObject>>& objects, size_t first, const std::vector<size_t>& group)
      : m_ends(group.size()), m_used(group.size(), 0) {
    for (size_t k = 0; k < group.size(); k++) {
      const MapObject& object = *objects[first + group[k]];
      if (!IsChainPiece(object)) continue;
      const ContourView contour = object.ContourByIndex(0);
      TPieceEnds& ends = m_ends[k];
      ends = {contour.Point(0), contour.Point(contour.Points() - 1), true};
      m_byFirst[ends.first].push_back(k);
      m_byLast[ends.last].push_back(k);
      if (ends.first == ends.last) m_loops[ends.first].push_back(k);
    }
  }

  // The next chain, as group positions in chain order; empty when no seed
  // is left.
  const std::vector<size_t>& NextChain() {
    m_chain.clear();
    size_t seed = m_seedFrom;
    while (seed + 1 < m_ends.size() && (m_used[seed] || !m_ends[seed].usable)) seed++;
    if (seed + 1 >= m_ends.size()) return m_chain;
    m_seedFrom = seed + 1;
    m_used[seed] = 1;
    m_chain.push_back(seed);
    m_candidates.clear();
    NewFront(m_ends[seed].first);
    NewEnd(m_ends[seed].last);

    size_t cursor = seed;
    bool inserted = false;
    for (;;) {
      size_t position = KNoPosition;
      size_t piece = KNoPosition;
      for (auto it = m_candidates.upper_bound(cursor); it != m_candidates.end();) {
        position = m_used[*it] ? KNoPosition : Position(*it);
        if (position != KNoPosition) {
          piece = *it;
          break;
        }
        it = m_candidates.erase(it);
      }
      if (piece == KNoPosition) {
        if (!inserted) break;
        // Another pass from the start.
        inserted = false;
        cursor = seed;
        continue;
      }
      m_used[piece] = 1;
      m_candidates.erase(piece);
      m_chain.insert(m_chain.begin() + static_cast<ptrdiff_t>(position), piece);
      if (position == 0) NewFront(m_ends[piece].first);
      if (position + 1 == m_chain.size()) NewEnd(m_ends[piece].last);
      inserted = true;
      cursor = piece;
    }
    return m_chain;
  }

 private:
  using TIndex = std::map<OutlinePoint, std::vector<size_t>, TPointLess>;

  // The first position in the chain where the piece fits; KNoPosition when
  // none.
  size_t Position(size_t piece) const {
    const TPieceEnds& ends = m_ends[piece];
    for (size_t position = 0; position <= m_chain.size(); position++) {
      if (position > 0 && !(m_ends[m_chain[position - 1]].last == ends.first)) continue;
      if (position < m_chain.size() && !(ends.last == m_ends[m_chain[position]].first)) continue;
      return position;
    }
    return KNoPosition;
  }

  void Take(const TIndex& index, const OutlinePoint& point) {
    const auto found = index.find(point);
    if (found == index.end()) return;
    for (size_t piece : found->second)
      if (!m_used[piece]) m_candidates.insert(piece);
  }
  // The chain's front, or its end, is a new node: the pieces that end, or
  // start, there may fit, and so may the loops at it.
  void NewFront(const OutlinePoint& node) {
    Take(m_byLast, node);
    Take(m_loops, node);
  }
  void NewEnd(const OutlinePoint& node) {
    Take(m_byFirst, node);
    Take(m_loops, node);
  }

  std::vector<TPieceEnds> m_ends;
  std::vector<char> m_used;
  TIndex m_byFirst;
  TIndex m_byLast;
  TIndex m_loops;
  std::set<size_t> m_candidates;
  std::vector<size_t> m_chain;
  size_t m_seedFrom = 0;
};

// Merges the group chain by chain; each merged chain takes the slot and
// the user data of its first piece.
void MergeChains(std::vector<std::unique_ptr<MapObject>>& objects, size_t first, const std::vector<size_t>& group,
                 const std::vector<UserData>& saved) {
  TChainBuilder builder(objects, first, group);
  std::vector<std::unique_ptr<MapObject>*> slots;
  for (;;) {
    const std::vector<size_t>& chain = builder.NextChain();
    if (chain.empty()) return;
    if (chain.size() < 2) continue;
    slots.clear();
    for (size_t position : chain) slots.push_back(&objects[first + group[position]]);
    MergePossiblyContiguousGroup(slots);
    objects[first + group[chain[0]]]->SetUserData(saved[group[chain[0]]]);
  }
}

// Appends the points of the contour to the merged object: continuing the
// current contour when it ends where this one starts (x, y and type),
// else as a new contour.
void AppendPoints(CBasicMapObject& merged, const ContourView& contour) {
  const size_t n = contour.Points();
  std::vector<Contour>& contours = merged.ContourVector();
  size_t from = 0;
  if (!contours.empty() && contours.back().Points() > 0 &&
      contours.back().Point(contours.back().Points() - 1) == contour.Point(0))
    from = 1;
  else
    merged.AppendContour();
  Contour& current = contours.back();
  const size_t old = current.Points();
  current.SetSize(old + n - from);
  OutlinePoint* out = current.OutlinePointData() + old;
  for (size_t j = from; j < n; j++) *out++ = contour.Point(j);
}

}  // namespace

void Merge(std::vector<std::unique_ptr<MapObject>>& objects, size_t first, bool endsOnly) {
  if (objects.size() < first + 2) return;
  // The slots that merging empties are removed however the merging ends.
  struct TCompact {
    std::vector<std::unique_ptr<MapObject>>& objects;
    size_t first;
    ~TCompact() {
      objects.erase(std::remove(objects.begin() + static_cast<ptrdiff_t>(first), objects.end(), nullptr),
                    objects.end());
    }
  } compact{objects, first};

  const size_t count = objects.size() - first;
  // Merged objects take the user data of the first piece merged; the others
  // are never changed.
  std::vector<UserData> saved(count);
  for (size_t i = 0; i < count; i++)
    if (objects[first + i]) saved[i] = objects[first + i]->UserData();

  TRings rings(count);
  JoinTouchingPieces(objects, first, endsOnly, rings);

  std::vector<char> handled(count, 0);
  std::vector<size_t> group;
  std::vector<std::unique_ptr<MapObject>*> slots;
  for (size_t i = 0; i < count; i++) {
    if (!objects[first + i] || handled[i]) continue;
    group.clear();
    size_t member = i;
    do {
      group.push_back(member);
      handled[member] = 1;
      member = rings.Next(member);
    } while (member != i);
    if (group.size() < 2) continue;
    if (endsOnly) {
      MergeChains(objects, first, group, saved);
    } else {
      slots.clear();
      for (size_t index : group) slots.push_back(&objects[first + index]);
      MergePossiblyContiguousGroup(slots);
      objects[first + group[0]]->SetUserData(saved[group[0]]);
    }
  }
}

void MergePossiblyContiguousGroup(const std::vector<std::unique_ptr<MapObject>*>& group) {
  if (group.size() < 2) return;
  const MapObject& head = **group[0];
  auto merged = std::make_unique<CBasicMapObject>(head.LayerName(), head.Type(), head.Projection(), head.Id());
  merged->SetUserData(-1);

  // The plain form of the feature type: no bridge, tunnel, level, one-way,
  // speed or access bits; the side of the road driven on is kept when every
  // piece agrees on the left.
  FeatureInfo info(head.FeatureInfo().Type());
  if (head.FeatureInfo().IsRoute() &&
      std::all_of(group.begin(), group.end(), [](const auto* slot) { return (*slot)->FeatureInfo().DriveOnLeft(); }))
    info.SetField(FeatureInfo::Field::DriveOnLeft, 1);
  merged->SetFeatureInfo(info);

  // Keys the members disagree on; they stay empty.
  std::vector<String> disagreed;
  for (const std::unique_ptr<MapObject>* slot : group) {
    const MapObject& member = **slot;
    for (size_t c = 0; c < member.Contours(); c++) {
      const ContourView contour = member.ContourByIndex(c);
      if (contour.Points() > 0) AppendPoints(*merged, contour);
    }
    size_t position = 0;
    Text key;
    Text value;
    while (member.NextStringAttribute(position, key, value)) {
      if (std::find(disagreed.begin(), disagreed.end(), key) != disagreed.end()) continue;
      const Text current = merged->StringAttributes().Attribute(key);
      if (current.IsEmpty()) {
        merged->SetStringAttribute(key, value);
      } else if (!(current == value)) {
        merged->SetStringAttribute(key, Text());
        disagreed.emplace_back(key);
      }
    }
  }
  merged->SetStringAttribute(Text(u"_merged"), String(std::to_string(group.size())));

  for (size_t k = 1; k < group.size(); k++) group[k]->reset();
  *group[0] = std::move(merged);
}

}  // namespace VeldspireCore
