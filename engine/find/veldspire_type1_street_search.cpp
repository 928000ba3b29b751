// CType1MapDataBase: reading the street index and answering street
// searches through the text and street indexes. The street index keys each
// street by its packed id (IdToString) under the attribute "sc" (the places
// that contain the street) or "sp" (the post-code areas that contain it)
// and lists the ids of those places, so that a street's places are known
// without reading any geometry.
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "base/veldspire_stream.h"
#include "find/veldspire_address_relevance.h"
#include "find/veldspire_find_streets_param.h"
#include "find/veldspire_object_id_text.h"
#include "find/veldspire_street_search.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_text_index.h"

namespace VeldspireCore {

namespace {

using TObjectMap = std::map<uint64_t, std::unique_ptr<MapObject>>;

const std::vector<String>& PlaceAttribute() {
  static const std::vector<String> attribute{String("sc")};
  return attribute;
}

const std::vector<String>& PostCodeAttribute() {
  static const std::vector<String> attribute{String("sp")};
  return attribute;
}

}  // namespace

void CType1MapDataBase::ReadStreetIndex() {
  const TTableInfo table = PresentTable(KStreetIndexTable);
  m_streetIndex.reset();
  if (!table.start) return;
  m_stream->Seek(table.start);
  const bool asGiven = m_formatVersionMajor > 8 || (m_formatVersionMajor == 8 && m_formatVersionMinor >= 2);
  m_streetIndex = std::make_unique<CType1TextIndex>(
      *m_stream, table.end, 0, asGiven ? TextIndexSearchTermFormat::AsGiven : TextIndexSearchTermFormat::LowerCase);
}

void CType1MapDataBase::FindStreets(ObjectCallback callback, const FindStreetsParam& param,
                                    const AbbreviationDictionary& dictionary) {
  if (param.street.IsEmpty()) return;
  if (!m_textIndex || !m_streetIndex) {
    CMapDataBase::FindStreets(std::move(callback), param, dictionary);
    return;
  }

  // The places and post-code objects named, by id, read once for the
  // whole search.
  const auto findPlaces = [this](const char* pattern, const MString& text, StringMatchMethod method,
                                 TObjectMap& found) {
    for (size_t layer = 0; layer < m_type1Layers.size(); layer++) {
      if (!m_type1Layers[layer]->name->LayerMatch(pattern)) continue;
      Type1Reader::Handle reader = OpenReader(layer, nullptr);
      const uint64_t layerIndex = layer;
      for (uint64_t id : m_textIndex->FindObjectIds(text, method, &layerIndex, 1, nullptr))
        if (std::unique_ptr<MapObject> object = ReadIndexedObject(layer, id, *reader)) found[id] = std::move(object);
    }
  };
  const bool cityGiven = !param.city.IsEmpty();
  const bool postCodeGiven = !param.postCode.IsEmpty();
  TObjectMap places;
  TObjectMap postCodes;
  if (cityGiven) findPlaces("place/", param.city, param.method, places);
  if (postCodeGiven) findPlaces("postcode/", param.postCode, StringMatchMethod::Loose, postCodes);

  AddressRelevanceSetter setter(dictionary, param.city, param.street, param.building, param.postCode);
  std::vector<std::unique_ptr<MapObject>> streets;
  for (size_t layer = 0; layer < m_type1Layers.size(); layer++) {
    if (!LayerMayContainRoutableObjects(layer)) continue;
    Type1Reader::Handle reader = OpenReader(layer, &param.clip);
    const uint64_t layerIndex = layer;
    const std::vector<uint64_t> ids = m_textIndex->FindObjectIds(param.street, param.method, &layerIndex, 1, nullptr);
    // A street found through several words of its name is rated once.
    std::unordered_set<uint64_t> handled;
    for (const uint64_t id : ids) {
      if (!handled.insert(id).second) continue;
      // Reads the street and rates it in the place and post code; false
      // when the reader passes it over (outside the clip region).
      const auto rate = [&](const MapObject* place, const MapObject* postCode) {
        std::unique_ptr<MapObject> street = ReadIndexedObject(layer, id, *reader);
        if (!street) return false;
        if (setter.SetStreetRelevance(*street, place, postCode)) streets.push_back(std::move(street));
        return true;
      };
      // A place or post code that names nothing in the map restricts
      // nothing: the street is then found by its name alone, as the
      // generic search does, rather than not at all.
      if (places.empty() && postCodes.empty()) {
        rate(nullptr, nullptr);
        continue;
      }
      const String key = IdToString(id);
      const std::vector<uint64_t> placeIds =
          m_streetIndex->FindKeyIds(key, &PlaceAttribute(), [&places](uint64_t p) { return places.count(p) != 0; });
      const std::vector<uint64_t> postCodeIds = m_streetIndex->FindKeyIds(
          key, &PostCodeAttribute(), [&postCodes](uint64_t p) { return postCodes.count(p) != 0; });
      if (!placeIds.empty()) {
        for (const uint64_t placeId : placeIds) {
          const MapObject* place = places[placeId].get();
          if (postCodeIds.empty()) {
            if (!rate(place, nullptr)) break;
            continue;
          }
          bool inside = true;
          for (const uint64_t postCodeId : postCodeIds)
            if (!(inside = rate(place, postCodes[postCodeId].get()))) break;
          if (!inside) break;
        }
      } else {
        for (const uint64_t postCodeId : postCodeIds)
          if (!rate(nullptr, postCodes[postCodeId].get())) break;
      }
    }
  }
  ReportStreetsOrBuildings(*this, callback, streets, param, dictionary, setter);
}

}  // namespace VeldspireCore
