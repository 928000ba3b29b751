// The street search of a map database: the streets whose names match a
// street name, in a named place or post code when asked, rated by address
// relevance, their pieces joined, and, when a building is asked for, the
// buildings on them instead. CMapDataBase::FindStreets, the search of a
// database without a street index, is defined in
// veldspire_street_search.cpp; databases with an index of their own find
// the streets their way and end with ReportStreetsOrBuildings.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace VeldspireCore {

class AbbreviationDictionary;
class AddressRelevanceSetter;
class CMapDataBase;
class FindStreetsParam;
class MapObject;

// The end of every street search, over the rated streets found: joins the
// pieces of each street (at their ends only when a building is asked for);
// with a building text, looks for the building beside each street in turn
// for at most a second (tested before each street), handing every building
// found to the callback, and drops the streets when any was found;
// otherwise hands the streets over in order. The callback's false ends
// the search, in the building phase too.
void ReportStreetsOrBuildings(CMapDataBase& database, const std::function<bool(std::unique_ptr<MapObject>)>& callback,
                              std::vector<std::unique_ptr<MapObject>>& streets, const FindStreetsParam& param,
                              const AbbreviationDictionary& dictionary, AddressRelevanceSetter& setter);

}  // namespace VeldspireCore
