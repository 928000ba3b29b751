// Searches over a list of map databases by layer.
#include "find/veldspire_layer_search.h"

#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

void FindInLayers(const std::vector<CMapDataBase*>& databases, const MString& layers, const ClipRegion& region,
                  const std::function<bool(std::unique_ptr<MapObject>)>& callback, const MString* condition) {
  // One request per layer name, all sharing the region and the condition.
  LayerDataParam request;
  request.clipRegion = region.IsEmpty() ? ClipRegion(Rect::Largest()) : region;
  request.purpose = KPurposeFind;
  if (condition) request.condition = std::make_shared<MapDataCondition>(*condition);

  MultiLayerDataParam requests;
  TStringTokenizer tokenizer(layers, u" ,", nullptr, false);
  while (tokenizer.HasMoreTokens()) {
    const Text name = tokenizer.NextToken();
    if (name.IsEmpty()) break;
    LayerDataParam& item = requests.items.emplace_back(request);
    item.layer = name;
  }
  if (requests.items.empty()) return;

  for (CMapDataBase* database : databases) database->LoadObjects(callback, requests, nullptr, nullptr);
}

}  // namespace VeldspireCore
