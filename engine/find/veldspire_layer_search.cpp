// Searches over a list of map databases: places, post codes, layers and
// streets.
#include "find/veldspire_layer_search.h"

#include <algorithm>
#include <chrono>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_map_object_match.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// How long the place and post-code searches may take, from the call on.
constexpr std::chrono::seconds KPlaceSearchTime(2);
// The most places kept when none matches at word boundaries or better.
constexpr size_t KMostWeakPlaces = 4;
// Grades above this match at word boundaries or the whole name.
constexpr int32_t KWeakGrade = 2;

// Runs the text search of every database in order with one deadline,
// handing every object found to `found`.
void FindTextInEach(const std::vector<CMapDataBase*>& databases, const FindTextParam& param,
                    const std::function<void(std::unique_ptr<MapObject>)>& found) {
  // The deadline is fixed once for the whole list, not per database: if the first takes 1.5 s, the
  // second has 0.5 s left.
  const CMapDataBase::Deadline deadline = std::chrono::system_clock::now() + KPlaceSearchTime;
  for (CMapDataBase* database : databases)
    database->FindText(
        [&found](std::unique_ptr<MapObject> object) {
          // Null objects are dropped here, so the receivers may use what they get without a test.
          // The callback returns true whatever it was given, so it does not cut a search short.
          if (object) found(std::move(object));
          return true;
        },
        param, deadline);
}

}  // namespace

// Collects the places from all databases first and grades them afterwards, since the choice
// between strong and weak matches needs the whole set. An empty text throws before any database is
// asked.
std::vector<std::unique_ptr<MapObject>> FindCities(const std::vector<CMapDataBase*>& databases,
                                                   StringMatchMethod method, const MString& text,
                                                   const ClipRegion& clip,
                                                   const AbbreviationDictionary& abbreviations) {
  if (text.IsEmpty()) throw Result(KErrorInvalidArgument);
  FindTextParam param;
  param.text = text;
  param.layers.emplace_back(u"place/");
  param.clip = clip;
  param.method = method;

  std::vector<std::unique_ptr<MapObject>> places;
  // Built once from the text and the abbreviations, then used to grade every place found.
  const MatchTypeQuery query(text, &abbreviations);
  FindTextInEach(databases, param, [&](std::unique_ptr<MapObject> place) {
    // The grade travels in the object's user data, where the sort and the count below read it; it
    // replaces any earlier value and is still there when the caller gets the place.
    place->SetUserData(query.Grade(*place));
    places.push_back(std::move(place));
  });
  // Best grade first. The sort is not stable, so places of equal grade come in no particular
  // order.
  std::sort(places.begin(), places.end(), [](const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) {
    return a->UserData() > b->UserData();
  });
  // After the sort, the places counted here are exactly the first ones in the list, which lets the
  // resize keep them by number alone.
  const size_t strong = static_cast<size_t>(std::count_if(
      places.begin(), places.end(), [](const std::unique_ptr<MapObject>& p) { return p->UserData() > KWeakGrade; }));
  // One strong match drops all the weak ones: grades 3, 3, 2, 1 keep two places. With none, grades
  // 2, 2, 1, 1, 1 keep the first four. The minimum stops the resize from adding null entries to a
  // shorter list.
  places.resize(strong ? strong : std::min(places.size(), KMostWeakPlaces));
  return places;
}

// Unlike FindCities, this neither grades, sorts nor caps: the objects stay in the order in which
// the databases deliver them. An empty text throws.
std::vector<std::unique_ptr<MapObject>> FindPostCodes(const std::vector<CMapDataBase*>& databases, const MString& text,
                                                      const ClipRegion& clip) {
  if (text.IsEmpty()) throw Result(KErrorInvalidArgument);
  FindTextParam param;
  param.text = text;
  param.layers.emplace_back(u"postcode/");
  // Limits the match to this one attribute; with no attribute named, the label and all the others
  // would be searched too.
  param.attributes.emplace_back(u"pco");
  param.clip = clip;
  param.method = StringMatchMethod::Exact;

  std::vector<std::unique_ptr<MapObject>> postCodes;
  FindTextInEach(databases, param,
                 [&postCodes](std::unique_ptr<MapObject> postCode) { postCodes.push_back(std::move(postCode)); });
  return postCodes;
}

void FindInLayers(const std::vector<CMapDataBase*>& databases, const MString& layers, const ClipRegion& region,
                  const std::function<bool(std::unique_ptr<MapObject>)>& callback, const MString* condition) {
  // One request per layer name, all sharing the region and the condition.
  LayerDataParam request;
  // An empty region means no limit, so it is replaced by the largest rectangle.
  request.clipRegion = region.IsEmpty() ? ClipRegion(Rect::Largest()) : region;
  request.purpose = KPurposeFind;
  // The condition object is made once, and the copies of the request below share it through the
  // pointer.
  if (condition) request.condition = std::make_shared<MapDataCondition>(*condition);

  MultiLayerDataParam requests;
  TStringTokenizer tokenizer(layers, u" ,", nullptr, false);
  while (tokenizer.HasMoreTokens()) {
    const Text name = tokenizer.NextToken();
    // An empty token ends the reading, so no request goes out with an empty layer name.
    if (name.IsEmpty()) break;
    LayerDataParam& item = requests.items.emplace_back(request);
    item.layer = name;
  }
  // Without a layer name no database is asked at all.
  if (requests.items.empty()) return;

  // Each database gets all the layers in one call, so objects arrive grouped by database. The
  // callback is passed on as it is, without the null check that the text searches make.
  for (CMapDataBase* database : databases) database->LoadObjects(callback, requests, nullptr, nullptr);
}

std::vector<std::unique_ptr<MapObject>> FindStreets(const std::vector<std::shared_ptr<CMapDataBase>>& databases,
                                                    const FindStreetsParam& param,
                                                    const AbbreviationDictionary& abbreviations) {
  std::vector<std::unique_ptr<MapObject>> streets;
  std::vector<std::unique_ptr<MapObject>> found;
  for (const std::shared_ptr<CMapDataBase>& database : databases) {
    // The move below leaves null pointers behind in `found`; without clearing, they would be added
    // to the result again after the next database.
    found.clear();
    database->FindStreets(
        [&found](std::unique_ptr<MapObject> street) {
          if (street) found.push_back(std::move(street));
          return true;
        },
        param, abbreviations);
    // Keeps the order of the databases, and within each the order of delivery; streets found in
    // two databases are not merged here.
    for (std::unique_ptr<MapObject>& street : found) streets.push_back(std::move(street));
  }
  return streets;
}

}  // namespace VeldspireCore
