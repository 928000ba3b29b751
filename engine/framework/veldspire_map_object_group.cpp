// Framework: the grouped find, which gathers found objects under display
// names and orders the groups by their most relevant object.
#include "framework/veldspire_map_object_group.h"

#include <algorithm>

#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_map_object_match.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "mapdata/veldspire_address.h"

namespace VeldspireCore {

namespace {

// Compares the same code units as MapObjectGroupNameLess, so names equal here are neighbours once
// sorted.
bool GroupNameEqual(const MString& a, const MString& b) {
  return std::equal(a.Data(), a.Data() + a.Length(), b.Data(), b.Data() + b.Length());
}

// Needs a group whose first object is there; CreateMapObjectGroupArray ensures this by skipping
// null objects.
UserData FirstUserData(const MapObjectGroup& group) { return group.MapObjectArray.front()->UserData(); }

String AsText(const char* utf8) { return String(utf8); }

}  // namespace

bool MapObjectGroupNameLess(const MString& a, const MString& b) {
  return std::lexicographical_compare(a.Data(), a.Data() + a.Length(), b.Data(), b.Data() + b.Length());
}

// Tries one source after another until a name is not empty: the address, the match of the search
// text, the label, and last the generic name in braces.
String Framework::GroupName(const MapObject& object, const FindParam& param, const std::string& locale) const {
  bool haveAddress = false;
  const VeldspireCore::Address address = m_map->GetAddressFast(haveAddress, object, locale.c_str());
  if (haveAddress) {
    String name = address.ToString(false, nullptr);
    if (name.Length()) return name;
  }
  if (param.Text.Length()) {
    const MapObjectMatch match = object.Match(param.Text, param.StringMatchMethod,
                                              param.Attributes.Length() ? &param.Attributes : nullptr, true);
    if (match.found) {
      String name;
      if (match.key.Length()) {
        // A match with key name and value Oak gives [name=Oak]; without a key the value stands
        // alone.
        name = AsText("[");
        name.Append(match.key);
        name.Append(AsText("="));
        name.Append(match.value);
        name.Append(AsText("]"));
      } else {
        name = match.value;
      }
      if (name.Length()) return name;
    }
  }
  String label(object.Label());
  if (label.Length()) return label;
  String name = AsText("{");
  name.Append(object.GenericName(nullptr));
  name.Append(AsText("}"));
  return name;
}

void Framework::CreateMapObjectGroupArray(std::vector<MapObjectGroup>& groups,
                                          std::vector<std::unique_ptr<MapObject>>& objects,
                                          const FindParam& param) const {
  CreateMapObjectGroupArray(groups, objects, param, m_locale);
}

void Framework::CreateMapObjectGroupArray(std::vector<MapObjectGroup>& groups,
                                          std::vector<std::unique_ptr<MapObject>>& objects, const FindParam& param,
                                          const std::string& locale) const {
  // Groups already in the vector stay in front: sorting and merging touch only those from `first`
  // on.
  groups.reserve(groups.size() + objects.size());
  const size_t first = groups.size();
  for (std::unique_ptr<MapObject>& object : objects) {
    if (!object) continue;
    String name = GroupName(*object, param, locale);
    // Each object starts as a group of its own, and its pointer in `objects` is left null.
    groups.emplace_back(std::move(name), std::move(object));
  }
  const auto begin = groups.begin() + static_cast<std::ptrdiff_t>(first);
  std::sort(begin, groups.end(), [](const MapObjectGroup& a, const MapObjectGroup& b) {
    // Name first, to bring equal names together, then user data, so that each merged group has its
    // lowest value in front.
    if (MapObjectGroupNameLess(a.Name, b.Name)) return true;
    if (MapObjectGroupNameLess(b.Name, a.Name)) return false;
    return FirstUserData(a) < FirstUserData(b);
  });

  // Each run of one name into its first group, the objects keeping their
  // sorted order.
  auto kept = begin;
  if (begin != groups.end()) {
    for (auto it = begin + 1; it != groups.end(); ++it) {
      // For the names A, A, B the second A joins the first; B then moves from slot 2 to slot 1,
      // and slot 2 onward is erased. The check against `it` avoids moving a group onto itself.
      if (GroupNameEqual(kept->Name, it->Name)) {
        for (std::unique_ptr<MapObject>& object : it->MapObjectArray) kept->MapObjectArray.push_back(std::move(object));
      } else if (++kept != it) {
        *kept = std::move(*it);
      }
    }
    ++kept;
  }
  groups.erase(kept, groups.end());

  // Each front object holds its group's lowest user data, so this puts the group with the most
  // relevant object first.
  std::sort(begin, groups.end(),
            [](const MapObjectGroup& a, const MapObjectGroup& b) { return FirstUserData(a) < FirstUserData(b); });
}

Result Framework::Find(std::vector<MapObjectGroup>& groups, const FindParam& param) const {
  // Cleared before the search, so a failing one leaves no groups from an earlier call.
  groups.clear();
  return AtBoundary([&] {
    std::vector<std::unique_ptr<MapObject>> objects = m_map->Find(param, PerspectiveGc());
    CreateMapObjectGroupArray(groups, objects, param);
  });
}

}  // namespace VeldspireCore
