// Mvt::Context: the search cursor of a vector-tile database. A search loads
// the tiles of the requested area and scale and hands out a copy of every
// object of the requested layer in every loaded tile, so that an object
// crossing tile edges comes once from each tile.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore::Mvt {

class DataBase;
class Layer;
class Tile;

class Context final : public CMapDataContext {
 public:
  explicit Context(DataBase& database);
  ~Context() override;

  // False without loading anything for a search of purpose 3 (finding);
  // otherwise loads the tiles and tells whether there are any.
  bool OnSearch() override;
  // The next object of the requested layer that meets the request's
  // condition, its style index set from the condition (0 without one).
  std::unique_ptr<MapObject> Next() override;

 private:
  DataBase& m_database;
  std::vector<std::shared_ptr<Tile>> m_tiles;
  size_t m_tileIndex = 0;
  const Layer* m_layer = nullptr;
  size_t m_objectIndex = 0;
};

}  // namespace VeldspireCore::Mvt
