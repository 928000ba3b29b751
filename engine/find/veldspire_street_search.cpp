// The street search of a map database without a street index of its own:
// the places and post codes named first, then the streets near each of
// them, or by name in the whole database when none is named or found.
#include "find/veldspire_street_search.h"

#include <chrono>

#include "find/veldspire_address_relevance.h"
#include "find/veldspire_building_search.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_layer_search.h"
#include "find/veldspire_merge.h"
#include "find/veldspire_place_bounds.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// How long the search by name may take when no place is found.
constexpr std::chrono::seconds KStreetSearchTime(2);
// How long the buildings of all streets may be looked for.
constexpr std::chrono::seconds KBuildingSearchTime(1);

}  // namespace

void ReportStreetsOrBuildings(CMapDataBase& database, const std::function<bool(std::unique_ptr<MapObject>)>& callback,
                              std::vector<std::unique_ptr<MapObject>>& streets, const FindStreetsParam& param,
                              const AbbreviationDictionary& dictionary, AddressRelevanceSetter& setter) {
  const bool buildingWanted = !param.building.IsEmpty();
  Merge(streets, 0, buildingWanted);
  if (buildingWanted) {
    FindBuildingsNearStreetParam buildingParam;
    buildingParam.building = param.building;
    bool found = false;
    bool stopped = false;
    const auto deadline = std::chrono::system_clock::now() + KBuildingSearchTime;
    for (const std::unique_ptr<MapObject>& street : streets) {
      if (stopped || std::chrono::system_clock::now() > deadline) break;
      database.FindBuildingsNearStreet(
          [&](std::unique_ptr<MapObject> building) {
            found = true;
            stopped = !callback(std::move(building));
            return !stopped;
          },
          *street, buildingParam, dictionary, setter);
    }
    if (found) {
      streets.clear();
      return;
    }
  }
  for (std::unique_ptr<MapObject>& street : streets)
    if (!callback(std::move(street))) break;
  streets.clear();
}

void CMapDataBase::FindStreets(ObjectCallback callback, const FindStreetsParam& param,
                               const AbbreviationDictionary& dictionary) {
  if (param.street.IsEmpty()) return;
  const std::vector<CMapDataBase*> list{this};
  std::vector<std::unique_ptr<MapObject>> places;
  std::vector<std::unique_ptr<MapObject>> postCodes;
  if (!param.city.IsEmpty()) places = FindCities(list, param.method, param.city, param.clip, dictionary);
  if (!param.postCode.IsEmpty()) postCodes = FindPostCodes(list, param.postCode, param.clip);

  AddressRelevanceSetter setter(dictionary, param.city, param.street, param.building, param.postCode);
  std::vector<std::unique_ptr<MapObject>> streets;
  const MapObject* place = nullptr;
  const MapObject* postCode = nullptr;
  const auto collect = [&](std::unique_ptr<MapObject> street) {
    if (street && setter.SetStreetRelevance(*street, place, postCode)) streets.push_back(std::move(street));
    return true;
  };
  for (const std::unique_ptr<MapObject>& found : places) {
    place = found.get();
    FindStreetsNearPlace(list, collect, *found, param.method, param.street, param.clip);
  }
  place = nullptr;
  for (const std::unique_ptr<MapObject>& found : postCodes) {
    postCode = found.get();
    FindStreetsNearPlace(list, collect, *found, param.method, param.street, param.clip);
  }
  postCode = nullptr;

  // Nothing named, or nothing found of what was named: the streets of that
  // name anywhere in the database.
  if (places.empty() && postCodes.empty()) {
    FindTextParam text;
    text.text = param.street;
    text.layers.emplace_back(u"road/");
    text.method = param.method;
    FindText(collect, text, std::chrono::system_clock::now() + KStreetSearchTime);
  }
  ReportStreetsOrBuildings(*this, callback, streets, param, dictionary, setter);
}

}  // namespace VeldspireCore
