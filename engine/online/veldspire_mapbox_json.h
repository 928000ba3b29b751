// Reading the JSON answers of the Mapbox services that are not kept in a
// class of their own: the reverse-geocoding answer. The directions answer
// is read by MapboxRouter::ParseRoute and the search answers by
// Mvt::DataBase::ParseGeoJSONFeatureCollection (all in
// veldspire_mapbox_json.cpp, the one place that parses JSON).
//
// Answers come from outside: they are parsed without recursion, so that
// deep nesting cannot exhaust the stack, and every member read is checked
// for presence and type before use.
#pragma once

#include <string>

namespace VeldspireCore {

class Address;

namespace Mapbox {

// The address of a reverse-geocoding answer's first feature, from the
// members of its "context". KErrorCorrupt for text that is not JSON, a root
// that is not a "FeatureCollection" with a "features" array, a first
// feature that is not an object, a context that is not an object, or a
// listed context member that is not an object holding its text;
// KErrorNotFound for an empty "features" array. Without "properties" or
// "context" the address is empty.
Address ReadReverseGeocodeAnswer(const std::string& json);

}  // namespace Mapbox
}  // namespace VeldspireCore
