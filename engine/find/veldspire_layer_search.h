// Searches over a list of map databases that the find driver and the
// address searches build on: the settlements that match a name, the
// post-code objects that carry a post code, every object of named layers
// inside a region, and the street search of every database of a map.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/veldspire_string_match_method.h"

namespace VeldspireCore {

class AbbreviationDictionary;
class ClipRegion;
class CMapDataBase;
class FindStreetsParam;
class MapObject;
class MString;

// The places (layer "place" and the layers below it) whose attributes hold
// the text under the method, in the region (empty: everywhere), best match
// first: each object's user data is set to its match grade
// (MapObject::MatchType with the abbreviations). Only those graded 3 or 4
// are kept when there are any, else at most the first 4. The search of
// every database ends 2 seconds after the call began. An empty text throws
// KErrorInvalidArgument.
std::vector<std::unique_ptr<MapObject>> FindCities(const std::vector<CMapDataBase*>& databases,
                                                   StringMatchMethod method, const MString& text,
                                                   const ClipRegion& clip, const AbbreviationDictionary& abbreviations);

// Every object of the layer "postcode" and the layers below it whose "pco"
// attribute holds the text exactly (anywhere in the value), in the region
// (empty: everywhere), in the order found. The search of every database
// ends 2 seconds after the call began. An empty text throws
// KErrorInvalidArgument.
std::vector<std::unique_ptr<MapObject>> FindPostCodes(const std::vector<CMapDataBase*>& databases, const MString& text,
                                                      const ClipRegion& clip);

// Hands every object of the named layers that meets the region to the
// callback, which takes it over and returns false to end the search of the
// current database (the following databases are still asked). The layer
// text holds names separated by spaces or commas; a name ending in '/' also
// takes the layers below it. A region with an empty rectangle stands for the
// whole plane. A non-null condition is compiled and filters the objects; an
// empty condition lets every object pass. The databases are asked in order.
void FindInLayers(const std::vector<CMapDataBase*>& databases, const MString& layers, const ClipRegion& region,
                  const std::function<bool(std::unique_ptr<MapObject>)>& callback, const MString* condition);

// The streets that each database's street search finds, the first
// database's first, each database's in the order it handed them over.
std::vector<std::unique_ptr<MapObject>> FindStreets(const std::vector<std::shared_ptr<CMapDataBase>>& databases,
                                                    const FindStreetsParam& param,
                                                    const AbbreviationDictionary& abbreviations);

}  // namespace VeldspireCore
