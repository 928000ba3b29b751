// OnlineType1Context: one server request per layer search.
#include "online/veldspire_online_type1_context.h"

#include "base/veldspire_result.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "online/veldspire_online_type1_database.h"

namespace VeldspireCore {

OnlineType1Context::OnlineType1Context(OnlineType1DataBase& database) : m_database(database) {}

OnlineType1Context::~OnlineType1Context() = default;

bool OnlineType1Context::OnSearch() {
  // The results of the last search go before any early return or throw, so Next() finds nothing
  // left over when this search misses the extent or fails.
  m_objects.clear();
  m_next = 0;

  Rect rect = m_request.clipRegion.Rect();
  const Rect extent = m_request.layer == "map-border" ? m_database.MapBorderExtent() : m_database.Extent();
  if (!rect.IsEmpty() && !extent.Intersects(rect)) return false;
  if (rect.IsEmpty()) rect = extent;
  if (m_request.clipOperation != 0) throw Result(KErrorUnimplemented);

  MultiLayerDataParam param;
  LayerDataParam& item = param.items.emplace_back(m_request);
  // The item sends only the rectangle, which is the extent when the request gave none; the request
  // itself keeps its own clip region for a later search.
  item.clipRegion = ClipRegion(rect);
  item.clipOperation = TMapDataClipOperation{};
  m_database.LoadObjects(
      [this](std::unique_ptr<MapObject> object) {
        m_objects.push_back(std::move(object));
        return true;
      },
      param, nullptr, nullptr);
  return !m_objects.empty();
}

std::unique_ptr<MapObject> OnlineType1Context::Next() {
  const MapDataCondition* condition = m_request.condition.get();
  // A condition without tests counts as no condition, so its objects pass with style index -1
  // instead of being dropped below.
  if (condition && condition->Tests().empty()) condition = nullptr;
  while (m_next < m_objects.size()) {
    // The position moves on before the condition is tested, so a rejected object is passed over
    // once and its slot is left null.
    std::unique_ptr<MapObject> object = std::move(m_objects[m_next++]);
    int32_t styleIndex = -1;
    if (condition) {
      styleIndex = condition->MatchedStyleIndex(*object, nullptr, nullptr);
      if (styleIndex == -1) continue;
    }
    // Only the style index is new; the layer request index is read from the old user data and
    // packed in again.
    object->SetUserData(MakeUserData(styleIndex, UserDataLayerRequestIndex(object->UserData())));
    return object;
  }
  return nullptr;
}

}  // namespace VeldspireCore
