// Mvt::DataBase: text search, street search and reverse geocoding through
// the Mapbox geocoding service. Every text put into a URL is
// percent-encoded.
#include <cmath>

#include <fmt/format.h>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_find_streets_param.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_provider_params.h"
#include "online/veldspire_mapbox_json.h"
#include "online/veldspire_mapbox_service.h"
#include "online/veldspire_mvt_client.h"
#include "online/veldspire_mvt_database.h"

namespace VeldspireCore::Mvt {

namespace {

// Builds the path and query of a request from search parameters or a point, has
// Mapbox::ReadService fetch it and hands the answer to a parser: found objects go to the caller's
// callback, an address comes back as the return value. The helpers for the parts that requests
// share return a piece starting with "&" or nothing, so they can only follow a path that already
// holds its "?" and first parameter.
constexpr const char* KPermanentParam = "mapbox/geocoding/permanent";

bool PrefixSearch(StringMatchMethod method) { return method.AnyAreSet(StringMatchMethodFlag::Prefix); }

}  // namespace

std::string DataBase::GeocodingPermanent() const {
  // Only the exact value "true" asks for it.
  const std::shared_ptr<TProviderParams> params = Owner().lock();
  // The owner is only weakly referenced, so the lock can come back empty; the parameter is then
  // left out.
  return params && params->Value(KPermanentParam) == "true" ? "&permanent=true" : "";
}

std::string DataBase::GeocodingToken() const {
  // A raw "&" in the key would end the parameter early; encoded as %26 it stays part of the value.
  return fmt::format("&access_token={}", String(m_client->Key()).PercentEncode());
}

std::string DataBase::GeocodingBox(const Rect& bounds) const {
  // Bounds of zero width or height count as empty too, and the search then runs without a box.
  if (!(bounds.minX < bounds.maxX && bounds.minY < bounds.maxY)) return {};
  const RectFP degrees = m_projection->InverseRect(RectFP(bounds));
  return fmt::format("&bbox={},{},{},{}", degrees.minX, degrees.minY, degrees.maxX, degrees.maxY);
}

void DataBase::FindText(ObjectCallback callback, const FindTextParam& param, Deadline) {
  if (param.text.Length() == 0) throw Result(KErrorInvalidArgument);
  std::string query = fmt::format("/search/geocode/v6/forward?q={}", param.text.PercentEncode());
  query += GeocodingPermanent();
  if (PrefixSearch(param.method)) query += "&autocomplete=true";
  query += GeocodingBox(param.clip.Rect());
  query += GeocodingToken();
  // The answer is read whole before parsing starts, so a refused request delivers no objects at
  // all.
  ParseGeoJSONFeatureCollection(Mapbox::ReadService(query), callback);
}

void DataBase::FindStreets(ObjectCallback callback, const FindStreetsParam& param, const AbbreviationDictionary&) {
  if (param.street.Length() == 0) throw Result(KErrorInvalidArgument);
  std::string query = fmt::format("/search/geocode/v6/forward?street={}", param.street.PercentEncode());
  // Only the street is required; an empty part is left out rather than sent as a blank value.
  if (param.building.Length() != 0) query += fmt::format("&address_number={}", param.building.PercentEncode());
  if (param.city.Length() != 0) query += fmt::format("&place={}", param.city.PercentEncode());
  if (param.postCode.Length() != 0) query += fmt::format("&postcode={}", param.postCode.PercentEncode());
  query += GeocodingBox(param.clip.Rect());
  if (PrefixSearch(param.method)) query += "&autocomplete=true";
  query += GeocodingPermanent() + GeocodingToken();
  ParseGeoJSONFeatureCollection(Mapbox::ReadService(query), callback);
}

Address DataBase::ReverseGeocode(double longitude, double latitude, const char* locale) {
  // The range test is negated so that NaN, which fails both comparisons, is refused as well; 180
  // and 90 themselves pass.
  if (!(std::abs(longitude) <= 180 && std::abs(latitude) <= 90)) throw Result(KErrorInvalidArgument);
  std::string query = fmt::format("/search/geocode/v6/reverse?longitude={}&latitude={}", longitude, latitude);
  if (locale && *locale) query += fmt::format("&language={}", String(locale).PercentEncode());
  query += GeocodingPermanent() + GeocodingToken();
  return Mapbox::ReadReverseGeocodeAnswer(Mapbox::ReadService(query));
}

}  // namespace VeldspireCore::Mvt
