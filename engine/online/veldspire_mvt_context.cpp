/*
 * Walks the tiles of one search with a cursor made of a tile, a layer and an object position.
 * OnSearch resets the cursor and takes its own shared references to the tiles the database loaded,
 * so they outlive a later load. Next resumes where the previous call stopped and returns null once
 * the tiles run out.
 */
#include "online/veldspire_mvt_context.h"

#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_condition.h"
#include "online/veldspire_mvt_database.h"
#include "online/veldspire_mvt_tile.h"

namespace VeldspireCore::Mvt {

Context::Context(DataBase& database) : m_database(database) {}

Context::~Context() = default;

bool Context::OnSearch() {
  m_tiles.clear();
  m_tileIndex = 0;
  m_layer = nullptr;
  m_objectIndex = 0;
  if (m_request.purpose == KPurposeFind) return false;
  m_database.LoadData(m_request.clipRegion.Rect(), m_request.scaleDenominator);
  m_tiles = m_database.LoadedData();
  return !m_tiles.empty();
}

std::unique_ptr<MapObject> Context::Next() {
  const MapDataCondition* condition = m_request.condition.get();
  // A condition without tests counts as none, so every object passes with style index 0.
  if (condition && condition->Tests().empty()) condition = nullptr;
  while (m_tileIndex < m_tiles.size()) {
    if (!m_layer) {
      m_layer = m_tiles[m_tileIndex]->FindLayer(m_request.layer);
      m_objectIndex = 0;
      if (!m_layer) {
        m_tileIndex++;
        continue;
      }
    }
    while (m_objectIndex < m_layer->objects.size()) {
      const MapObject& object = *m_layer->objects[m_objectIndex++];
      int32_t styleIndex = 0;
      if (condition) {
        styleIndex = condition->MatchedStyleIndex(object, nullptr, m_database.Projection().get());
        // No style matched; the index has already moved on, so the loop goes to the next object.
        if (styleIndex == -1) continue;
      }
      auto copy = std::make_unique<CBasicMapObject>(object, 0, 0);
      copy->SetUserData(MakeUserData(styleIndex, 0));
      return copy;
    }
    m_layer = nullptr;
    m_tileIndex++;
  }
  return nullptr;
}

}  // namespace VeldspireCore::Mvt
