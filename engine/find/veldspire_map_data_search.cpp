// The generic text search of map databases that have no text index of
// their own: it walks the objects of the matching layers through the
// database's own contexts.
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "find/veldspire_find_param.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// Whether a value matches the text: with the prefix flag the value must
// begin with the text, otherwise the text may lie anywhere in it.
bool ValueMatches(const MString& value, const MString& text, StringMatchMethod method) {
  if (method.AnyAreSet(StringMatchMethodFlag::Prefix)) return value.Compare(text, method) == 0;
  return value.Find(text, method) != size_t(-1);
}

// The first matching value decides: every attribute and the label when no
// names are given, else the named ones in order (the empty name is the
// label).
bool ObjectMatches(const MapObject& object, const FindTextParam& param) {
  const Text attributes = object.StringAttributes();
  if (param.attributes.empty()) {
    if (attributes.IsEmpty()) return false;
    size_t position = 0;
    Text key;
    Text value;
    while (object.NextStringAttribute(position, key, value))
      if (ValueMatches(value, param.text, param.method)) return true;
    return false;
  }
  for (const String& name : param.attributes)
    if (ValueMatches(attributes.Attribute(name), param.text, param.method)) return true;
  return false;
}

}  // namespace

void CMapDataBase::FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) {
  const size_t layerCount = Layers();
  std::vector<bool> searched(layerCount, false);

  const Rect& clip = param.clip.Rect();
  if (!clip.IsEmpty() && !clip.Intersects(MapBorderExtent())) return;

  std::vector<String> patterns = param.layers;
  if (patterns.empty()) patterns.emplace_back(u"*");

  for (const String& pattern : patterns) {
    // A layer that several patterns match is searched once, for the first.
    for (size_t layer = 0; layer < layerCount; layer++) {
      if (searched[layer] || !LayerName(layer)->LayerMatch(pattern)) continue;
      searched[layer] = true;

      LayerDataParam request;
      request.layer = *LayerName(layer);
      request.clipRegion = param.clip;
      request.purpose = KPurposeFind;
      std::unique_ptr<CMapDataContext> context = NewContext();
      if (!context->Search(request)) continue;
      for (;;) {
        if (std::chrono::system_clock::now() > deadline) return;
        std::unique_ptr<MapObject> object = context->Next();
        if (!object) break;
        if (ObjectMatches(*object, param) && !callback(std::move(object))) return;
      }
    }
  }
}

}  // namespace VeldspireCore
