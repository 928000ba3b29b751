// Merging street pieces: map data store a street as many line pieces;
// Merge finds, in a list of found objects, the lines that touch and may be
// merged (same type, layer and feature type, and the same label or "ref"),
// and replaces each group of them by one object with the joined geometry
// and the attributes the pieces agree on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace VeldspireCore {

class MapObject;

// A point of a piece and the piece's index in the list; ordered by x, then
// y, then index.
struct TPointWithObjectIndex {
  int32_t x = 0;
  int32_t y = 0;
  size_t index = 0;

  friend bool operator<(const TPointWithObjectIndex& a, const TPointWithObjectIndex& b) noexcept {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.index < b.index;
  }
  friend bool operator==(const TPointWithObjectIndex&, const TPointWithObjectIndex&) noexcept = default;
};

// Merges the groups of touching, mergeable lines of one contour among the
// objects from index `first` on, in place; earlier objects are left alone.
// Without `endsOnly` pieces touch at any of their points and a group is
// merged in the order its pieces were joined; with it they touch at their
// ends only and each group is merged chain by chain, a chain being pieces
// that follow one another end to start. A merged object takes the slot and
// the user data of the first piece merged into it; the user data of every
// other object is left as it was, also when a failure ends the merging,
// and the emptied slots are always removed.
void Merge(std::vector<std::unique_ptr<MapObject>>& objects, size_t first, bool endsOnly);

// Merges the objects in the slots (at least two) into one object in the
// first slot and empties the others: a basic object with the first
// member's layer, type, id and projection, user data -1 and the plain
// feature info of its feature type (a route keeps the drive-on-left flag
// only when every member has it). Each member's contours continue the
// current contour when they start at its last point and start a new one
// otherwise. An attribute takes the members' value while they agree and is
// emptied, for good, at the first member that differs; "_merged" holds the
// number of members. The slots are changed only once the merged object is
// complete.
void MergePossiblyContiguousGroup(const std::vector<std::unique_ptr<MapObject>*>& group);

}  // namespace VeldspireCore
