// OnlineType1Context: the search cursor of the online VDM1 database. Each
// search is one "objects" request to the server; the objects received are
// handed out in reply order, filtered by the request's condition.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

class OnlineType1DataBase;

class OnlineType1Context : public CMapDataContext {
 public:
  explicit OnlineType1Context(OnlineType1DataBase& database);
  ~OnlineType1Context() override;

  // Sends nothing when the clip rectangle misses the extent (the
  // map-border extent for the layer "map-border"); an empty clip rectangle
  // asks for the whole extent. A clip operation other than 0 throws
  // KErrorUnimplemented: the server does not clip.
  bool OnSearch() override;
  // Each received object that meets the condition, with its style index
  // (-1 without a condition).
  std::unique_ptr<MapObject> Next() override;

 private:
  OnlineType1DataBase& m_database;
  std::vector<std::unique_ptr<MapObject>> m_objects;
  size_t m_next = 0;
};

}  // namespace VeldspireCore
