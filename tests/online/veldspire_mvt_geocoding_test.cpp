// Searches of a vector-tile map through the Mapbox geocoding service: the
// requests as the service receives them, the GeoJSON answers turned into
// objects, reverse geocoding into addresses, and malformed answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_find_streets_param.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_provider_params.h"
#include "online/veldspire_mvt_database.h"
#include "support/veldspire_mapbox_test_service.h"
#include "support/veldspire_mvt_test_server.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::MapboxPath;
using VeldspireTest::MapboxQueryPairs;

namespace {

using GeocodingPairs = std::vector<std::pair<std::string, std::string>>;

// The coordinates and properties go in as raw JSON, unescaped. The coordinates bring their own
// brackets, while the properties are the members without the outer braces. "Point", "[1,2]" and
// "name":"A" give a geometry holding [1,2] and properties of {"name":"A"}. That lets a case pass a
// doubled key or a value of the wrong kind.
std::string GeocodingFeature(const std::string& type, const std::string& coordinates, const std::string& properties) {
  return R"({"type":"Feature","geometry":{"type":")" + type + R"(","coordinates":)" + coordinates +
         R"(},"properties":{)" + properties + "}}";
}

// Each entry is pasted as it stands and need not be a feature: "7" gives "features":[7], which the
// malformed cases rely on. An empty vector gives "features":[].
std::string GeocodingCollection(const std::vector<std::string>& features) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  for (size_t i = 0; i < features.size(); i++) text += (i ? "," : "") + features[i];
  return text + "]}";
}

// The position is fixed and differs from the points the tests ask about. Nothing compares it,
// since the address is checked against the properties alone.
std::string ReverseAnswer(const std::string& properties) {
  return GeocodingCollection({GeocodingFeature("Point", "[0.1,51.5]", properties)});
}

}  // namespace

// A vector-tile map on a loopback tile service whose searches go to a
// loopback geocoding service.
class MvtGeocodingTest : public ::testing::Test {
 protected:
  // Building the database already fetches a probe tile from m_tiles. The token holds a space and
  // an ampersand, so every expected query must show it as pk.a%20b%26c.
  MvtGeocodingTest() : m_db(m_tiles.Url("t"), "pk.a b&c") {
    // The tests change m_params after this call and expect the next request to follow, so the
    // settings must be read for each search and not copied here.
    m_db.SetOwner(m_params);
    // With an empty collection as the default answer, a test that looks only at the request gets a
    // valid reply with no objects and no error.
    m_service.SetAnswer(GeocodingCollection({}));
  }

  // Returns the objects in the order of delivery. If the search throws, the list is lost with the
  // exception, so a test that counts deliveries before an error has to pass its own callback.
  std::vector<std::unique_ptr<MapObject>> FindText(const FindTextParam& param) {
    std::vector<std::unique_ptr<MapObject>> found;
    m_db.FindText(
        [&](std::unique_ptr<MapObject> object) {
          found.push_back(std::move(object));
          // The other callbacks in these tests return true. This one returns false, and the test
          // of answer features still expects all of them.
          return false;
        },
        param, {});
    return found;
  }

  // The values stay percent-encoded and in the order sent, so a comparison checks escaping and
  // order as well as content. Only the latest request is seen: read it before the next search.
  GeocodingPairs LastQuery() const { return MapboxQueryPairs(m_service.LastTarget()); }

  // The order of these members matters. The tile server must exist before m_db, whose constructor
  // contacts it, and destruction runs in reverse, so m_db goes while both services and the
  // parameters are still there.
  VeldspireTest::MvtTestServer m_tiles;
  VeldspireTest::MapboxTestService m_service;
  std::shared_ptr<TProviderParams> m_params = std::make_shared<TProviderParams>();
  Mvt::DataBase m_db;
};

// One param and one fixture serve all the steps, so each search inherits the method, clip region
// and permanent setting left by the step before. Moving a step changes the queries expected after
// it.
TEST_F(MvtGeocodingTest, TextSearchesSendTheTextTheOptionsAndTheToken) {
  FindTextParam param;
  // The accented letter is two bytes in UTF-8, hence %C3%A9. An ampersand sent as it is would end
  // the q value and start another parameter.
  param.text = String("Café & Bar");
  param.method = StringMatchMethod::Prefix;
  FindText(param);
  EXPECT_EQ(MapboxPath(m_service.LastTarget()), "/search/geocode/v6/forward");
  EXPECT_EQ(
      LastQuery(),
      (GeocodingPairs{{"q", "Caf%C3%A9%20%26%20Bar"}, {"autocomplete", "true"}, {"access_token", "pk.a%20b%26c"}}));

  // Permanent storage only for the exact value "true"; none once the
  // parameters are gone.
  param.method = StringMatchMethod::Exact;
  // With the exact method the autocomplete pair is absent too, which leaves only the text and the
  // token.
  m_params->Set("mapbox/geocoding/permanent", "yes");
  FindText(param);
  EXPECT_EQ(LastQuery(), (GeocodingPairs{{"q", "Caf%C3%A9%20%26%20Bar"}, {"access_token", "pk.a%20b%26c"}}));
  m_params->Set("mapbox/geocoding/permanent", "true");
  param.method = StringMatchMethod::Prefix;
  FindText(param);
  EXPECT_EQ(LastQuery(), (GeocodingPairs{{"q", "Caf%C3%A9%20%26%20Bar"},
                                         {"permanent", "true"},
                                         {"autocomplete", "true"},
                                         {"access_token", "pk.a%20b%26c"}}));

  // A clip region limits the search to its bounds in degrees.
  const Projection& projection = *m_db.Projection();
  // A clip region is in map units, so the corners are projected from degrees here, and the
  // database has to turn them back for the request.
  const PointFP southWest = projection.Project(PointFP(-1.5, 50.25));
  const PointFP northEast = projection.Project(PointFP(2.75, 53.5));
  // The casts drop the fraction of a map unit. The world is 641200267 units for 180 degrees, so
  // one unit is about 0.0000003 degrees, well inside the tolerance of 1e-5 used below.
  param.clip = ClipRegion(Rect(int32_t(southWest.x), int32_t(southWest.y), int32_t(northEast.x), int32_t(northEast.y)));
  FindText(param);
  const GeocodingPairs clipped = LastQuery();
  // The five pairs are q, permanent, autocomplete, bbox and access_token; permanent is still on
  // from the search before. The assertion also guards the indexing that follows.
  ASSERT_EQ(clipped.size(), 5u);
  EXPECT_EQ(clipped[2].first, "autocomplete");
  EXPECT_EQ(clipped[3].first, "bbox");
  double box[4] = {};
  // The box is sent as west, south, east, north. A result below 4 would leave zeros in the array,
  // so the test stops there.
  ASSERT_EQ(std::sscanf(clipped[3].second.c_str(), "%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2], &box[3]), 4);
  const double expected[4] = {-1.5, 50.25, 2.75, 53.5};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(box[i], expected[i], 1e-5) << i;

  // The query expected next has no permanent pair although "true" was set, so the database must
  // not keep the parameters alive by itself. The clip region is cleared as well, or a bbox pair
  // would remain.
  m_params.reset();
  param.clip = ClipRegion();
  FindText(param);
  EXPECT_EQ(
      LastQuery(),
      (GeocodingPairs{{"q", "Caf%C3%A9%20%26%20Bar"}, {"autocomplete", "true"}, {"access_token", "pk.a%20b%26c"}}));

  // Equal counts before and after show that an empty text is refused before anything is sent.
  const size_t requests = m_service.Http().RequestCount();
  EXPECT_EQ(ErrorOf([&] { FindText(FindTextParam()); }), KErrorInvalidArgument);
  EXPECT_EQ(m_service.Http().RequestCount(), requests);
}

TEST_F(MvtGeocodingTest, StreetSearchesSendTheAddressParts) {
  std::vector<std::unique_ptr<MapObject>> found;
  const auto collect = [&](std::unique_ptr<MapObject> object) {
    found.push_back(std::move(object));
    return true;
  };
  FindStreetsParam param;
  param.building = String("12");
  param.street = String("High Street");
  param.city = String("Ely");
  // The building was set first but is sent second, as address_number: the order of the pairs comes
  // from the database, not from the caller.
  m_db.FindStreets(collect, param, {});
  EXPECT_EQ(
      LastQuery(),
      (GeocodingPairs{
          {"street", "High%20Street"}, {"address_number", "12"}, {"place", "Ely"}, {"access_token", "pk.a%20b%26c"}}));

  // An emptied part disappears from the query altogether instead of being sent with an empty
  // value, so address_number is missing from the names below.
  param.building = String();
  param.postCode = String("CB7 4");
  param.method = StringMatchMethod::Prefix;
  param.clip = ClipRegion(Rect(0, 0, 1000, 1000));
  m_params->Set("mapbox/geocoding/permanent", "true");
  m_db.FindStreets(collect, param, {});
  const GeocodingPairs pairs = LastQuery();
  ASSERT_EQ(pairs.size(), 7u);
  // The options follow the address parts in an order of their own: bbox, autocomplete, permanent.
  // A text search sends permanent, autocomplete, bbox.
  const char* const names[] = {"street", "place", "postcode", "bbox", "autocomplete", "permanent", "access_token"};
  for (size_t i = 0; i < 7; i++) EXPECT_EQ(pairs[i].first, names[i]) << i;
  EXPECT_EQ(pairs[2].second, "CB7%204");

  EXPECT_EQ(ErrorOf([&] { m_db.FindStreets(collect, FindStreetsParam(), {}); }), KErrorInvalidArgument);
}

TEST_F(MvtGeocodingTest, AnswerFeaturesBecomePointObjectsInLayerFound) {
  struct Case {
    const char* featureType;
    FeatureInfo expected;
  };
  const auto named = [](const char* name) { return FeatureInfo(FeatureTypeFromName(String(name))); };
  // Not every type keeps its name: "place" and "locality" both become locality. A street gets the
  // unknown route type and a poi the unknown non-route type, since neither is looked up by name.
  const Case cases[] = {{"country", named("country")},
                        {"region", named("region")},
                        {"postcode", named("postcode")},
                        {"district", named("district")},
                        {"place", named("locality")},
                        {"locality", named("locality")},
                        {"neighborhood", named("neighborhood")},
                        {"street", FeatureInfo(KUnknownRouteFeatureType)},
                        {"address", named("address")},
                        {"poi", FeatureInfo(KUnknownNonRouteFeatureType)}};
  std::vector<std::string> features;
  for (const Case& c : cases) {
    // If a name in the table were not known, the expected value would be the invalid type, and a
    // search that failed to map the type could still match it.
    EXPECT_NE(c.expected.Type(), KInvalidFeatureType) << c.featureType;
    // The name key comes twice and the label must be the last one, "Rathaus". The third coordinate
    // must do no harm, and mapbox_id must not turn up among the attributes.
    features.push_back(GeocodingFeature("Point", "[13.4, 52.5, 34.0]",
                                        std::string(R"("feature_type":")") + c.featureType +
                                            R"(","name":"Old","name":"Rathaus","name_preferred":"Town Hall",)"
                                            R"("full_address":"Markt 1, Berlin","mapbox_id":"x","z":1)"));
  }
  // Without names, and with the coordinates as integers.
  features.push_back(GeocodingFeature("Point", "[13, 52]", R"("feature_type":"place")"));
  m_service.SetAnswer(GeocodingCollection(features));

  FindTextParam param;
  param.text = String("Rathaus");
  const std::vector<std::unique_ptr<MapObject>> found = FindText(param);
  // Ten table rows and the nameless feature make eleven. The loop pairs found[i] with cases[i], so
  // both the count and the order of the answer have to hold.
  ASSERT_EQ(found.size(), std::size(cases) + 1) << "every feature is delivered, whatever the callback says";
  const Projection& projection = *m_db.Projection();
  // Longitude comes first, as in GeoJSON. The expected point goes through the database's own
  // projection and is then rounded, not truncated, to whole map units.
  const PointFP point = projection.Project(PointFP(13.4, 52.5));
  for (size_t i = 0; i < std::size(cases); i++) {
    const MapObject& object = *found[i];
    EXPECT_EQ(object.LayerName()->CreateUtf8String(), "found");
    EXPECT_EQ(object.Type(), MapObjectType::Point);
    EXPECT_EQ(object.Id(), 0u);
    EXPECT_EQ(object.FeatureInfo(), cases[i].expected) << cases[i].featureType;
    EXPECT_EQ(object.Label().CreateUtf8String(), "Rathaus");
    EXPECT_EQ(object.StringAttributes().Attribute(String("alt_name")).CreateUtf8String(), "Town Hall");
    EXPECT_EQ(object.StringAttributes().Attribute(String("addr:full")).CreateUtf8String(), "Markt 1, Berlin");
    EXPECT_TRUE(object.StringAttributes().Attribute(String("mapbox_id")).IsEmpty());
    ASSERT_EQ(object.Contours(), 1u);
    ASSERT_EQ(object.ContourByIndex(0).Points(), 1u);
    EXPECT_EQ(object.ContourByIndex(0).Point(0), OutlinePoint(RoundToInt32(point.x), RoundToInt32(point.y)));
    EXPECT_EQ(object.Projection(), m_db.Projection());
  }
  const MapObject& plain = *found.back();
  EXPECT_TRUE(plain.Label().IsEmpty());
  const PointFP whole = projection.Project(PointFP(13, 52));
  EXPECT_EQ(plain.ContourByIndex(0).Point(0), OutlinePoint(RoundToInt32(whole.x), RoundToInt32(whole.y)));
}

TEST_F(MvtGeocodingTest, MalformedAnswersStopTheSearch) {
  const std::string good = GeocodingFeature("Point", "[1,2]", R"("feature_type":"place","name":"A")");
  // The brackets balance, so the text is well-formed JSON and only its depth is at fault. A parser
  // that recursed once per bracket without a limit could run out of stack here instead of
  // reporting an error.
  std::string deep = R"({"type":"FeatureCollection","features":)";
  deep += std::string(1000000, '[') + std::string(1000000, ']') + "}";
  struct Case {
    const char* name;
    std::string answer;
    uint32_t error;
    size_t delivered;
  };
  // Objects are handed over while the answer is read, so a good feature ahead of a bad one still
  // arrives: point, line string, point delivers 1, not 2. A line string is valid but unsupported,
  // hence KErrorUnimplemented where the broken answers give KErrorCorrupt. The number 1e999 does
  // not fit a double.
  const Case cases[] = {
      {"empty collection", GeocodingCollection({}), KErrorNone, 0},
      {"line string after a point",
       GeocodingCollection({good, GeocodingFeature("LineString", "[[1,2],[3,4]]", R"("feature_type":"street")"), good}),
       KErrorUnimplemented, 1},
      {"root feature", good, KErrorCorrupt, 0},
      {"not json", "Forbidden", KErrorCorrupt, 0},
      {"features not array", R"({"type":"FeatureCollection","features":{}})", KErrorCorrupt, 0},
      {"feature not object", GeocodingCollection({"7"}), KErrorCorrupt, 0},
      {"no geometry", GeocodingCollection({R"({"properties":{"feature_type":"place"}})"}), KErrorCorrupt, 0},
      {"no properties", GeocodingCollection({R"({"geometry":{"type":"Point","coordinates":[1,2]}})"}), KErrorCorrupt,
       0},
      {"no feature type", GeocodingCollection({GeocodingFeature("Point", "[1,2]", R"("name":"A")")}), KErrorCorrupt, 0},
      {"one coordinate", GeocodingCollection({GeocodingFeature("Point", "[1]", R"("feature_type":"place")")}),
       KErrorCorrupt, 0},
      {"text coordinate", GeocodingCollection({GeocodingFeature("Point", R"([1,"2"])", R"("feature_type":"place")")}),
       KErrorCorrupt, 0},
      {"longitude 181", GeocodingCollection({GeocodingFeature("Point", "[181,2]", R"("feature_type":"place")")}),
       KErrorCorrupt, 0},
      {"latitude -90.5", GeocodingCollection({GeocodingFeature("Point", "[1,-90.5]", R"("feature_type":"place")")}),
       KErrorCorrupt, 0},
      {"number too large", GeocodingCollection({GeocodingFeature("Point", "[1e999,2]", R"("feature_type":"place")")}),
       KErrorCorrupt, 0},
      {"name not text",
       GeocodingCollection({good, GeocodingFeature("Point", "[1,2]", R"("feature_type":"place","name":[])")}),
       KErrorCorrupt, 1},
      {"nested a million deep", deep, KErrorCorrupt, 0},
  };
  FindTextParam param;
  param.text = String("A");
  for (const Case& c : cases) {
    m_service.SetAnswer(c.answer);
    // The counter lives outside the call so that it survives the exception and shows how many
    // objects came before it.
    size_t delivered = 0;
    EXPECT_EQ(ErrorOf([&] {
                m_db.FindText(
                    [&](std::unique_ptr<MapObject>) {
                      delivered++;
                      return true;
                    },
                    param, {});
              }),
              c.error)
        << c.name;
    EXPECT_EQ(delivered, c.delivered) << c.name;
  }

  // The body is a usable answer, so the error can only come from the status 401.
  m_service.SetAnswer(GeocodingCollection({good}), 401);
  EXPECT_EQ(ErrorOf([&] { FindText(param); }), KErrorInternetIo);
  // The answer needs a feature, because an empty callback throws only when it is called. That
  // exception leaves FindText as it is and is not turned into a result code.
  m_service.SetAnswer(GeocodingCollection({good}));
  EXPECT_THROW(m_db.FindText(CMapDataBase::ObjectCallback(), param, {}), std::bad_function_call);
}

TEST_F(MvtGeocodingTest, ReverseGeocodingFillsTheAddressFromTheContext) {
  EXPECT_TRUE(m_db.CanReverseGeocode());
  // The names shift by one level: the service's place fills Locality, and its locality fills
  // SubLocality.
  m_service.SetAnswer(ReverseAnswer(R"("context":{"place":{"name":"Ely"},"locality":{"name":"Prickwillow"}})"));
  Address address = m_db.ReverseGeocode(0.25, 52.5, "de");
  EXPECT_EQ(address.Locality.CreateUtf8String(), "Ely");
  EXPECT_EQ(address.SubLocality.CreateUtf8String(), "Prickwillow");
  EXPECT_EQ(MapboxPath(m_service.LastTarget()), "/search/geocode/v6/reverse");
  EXPECT_EQ(LastQuery(),
            (GeocodingPairs{
                {"longitude", "0.25"}, {"latitude", "52.5"}, {"language", "de"}, {"access_token", "pk.a%20b%26c"}}));
  // A null and an empty locale both leave out the language pair. The cast gives the two list
  // elements one type, without which the loop would not compile.
  for (const char* locale : {static_cast<const char*>(nullptr), ""}) {
    m_db.ReverseGeocode(-1.5, 50, locale);
    EXPECT_EQ(LastQuery(),
              (GeocodingPairs{{"longitude", "-1.5"}, {"latitude", "50"}, {"access_token", "pk.a%20b%26c"}}));
  }
  m_params->Set("mapbox/geocoding/permanent", "true");
  m_db.ReverseGeocode(1, 2, "pt-BR&x");
  EXPECT_EQ(LastQuery(), (GeocodingPairs{{"longitude", "1"},
                                         {"latitude", "2"},
                                         {"language", "pt-BR%26x"},
                                         {"permanent", "true"},
                                         {"access_token", "pk.a%20b%26c"}}));

  // Every part of the context.
  m_service.SetAnswer(ReverseAnswer(
      R"("name":"ignored","context":{"address":{"address_number":"12","name":"12 High Street"},)"
      R"("street":{"name":"High Street"},"postcode":{"name":"CB7 4"},"district":{"name":"East Cambs"},)"
      R"("region":{"name":"England"},"country":{"name":"United Kingdom","country_code":"GB"},"other":5})"));
  address = m_db.ReverseGeocode(0.25, 52.4, nullptr);
  // The building comes from address_number and not from the name beside it, which would give "12
  // High Street". The unknown member "other" is skipped even though its value is a number.
  EXPECT_EQ(address.Building.CreateUtf8String(), "12");
  EXPECT_EQ(address.Street.CreateUtf8String(), "High Street");
  EXPECT_EQ(address.PostCode.CreateUtf8String(), "CB7 4");
  EXPECT_EQ(address.SubAdminArea.CreateUtf8String(), "East Cambs");
  EXPECT_EQ(address.AdminArea.CreateUtf8String(), "England");
  EXPECT_EQ(address.Country.CreateUtf8String(), "United Kingdom");
  // Ely from the first answer must not linger, as this context has no place. The feature's own
  // name, "ignored", must not reach the address either.
  EXPECT_TRUE(address.Locality.IsEmpty());
  EXPECT_TRUE(address.Feature.IsEmpty());
  EXPECT_TRUE(address.Island.IsEmpty());

  struct Case {
    const char* name;
    std::string answer;
    uint32_t error;
    bool empty;
  };
  // What is absent is no error: without properties, a context or an address number the address is
  // just empty. A part that is present with the wrong kind of value, or without its name, is
  // corrupt, and a collection with no features is KErrorNotFound.
  const Case cases[] = {
      {"no context", ReverseAnswer(R"("name":"Somewhere")"), KErrorNone, true},
      {"no properties", GeocodingCollection({R"({"type":"Feature"})"}), KErrorNone, true},
      {"address without number", ReverseAnswer(R"("context":{"address":{"name":"x"}})"), KErrorNone, true},
      {"nothing found", GeocodingCollection({}), KErrorNotFound, true},
      {"root feature", GeocodingFeature("Point", "[0,0]", ""), KErrorCorrupt, true},
      {"context not object", ReverseAnswer(R"("context":[])"), KErrorCorrupt, true},
      {"part without name", ReverseAnswer(R"("context":{"place":{"id":"x"}})"), KErrorCorrupt, true},
      {"part not object", ReverseAnswer(R"("context":{"street":"High Street"})"), KErrorCorrupt, true},
      {"number not text", ReverseAnswer(R"("context":{"address":{"address_number":12}})"), KErrorCorrupt, true},
      {"feature not object", GeocodingCollection({"null"}), KErrorCorrupt, true},
      {"not json", "{", KErrorCorrupt, true},
  };
  for (const Case& c : cases) {
    m_service.SetAnswer(c.answer);
    Address result;
    // Starting from a filled address makes the emptiness check mean something: it passes only if
    // the call returned an empty address. When the call throws, the assignment never happens, so
    // the result is checked only for KErrorNone.
    result.Locality = String("before");
    EXPECT_EQ(ErrorOf([&] { result = m_db.ReverseGeocode(0, 0, nullptr); }), c.error) << c.name;
    if (c.error == KErrorNone) {
      EXPECT_TRUE(result.ToStringWithLabels().IsEmpty()) << c.name;
    }
  }
  m_service.SetAnswer("", 500);
  EXPECT_EQ(ErrorOf([&] { m_db.ReverseGeocode(0, 0, nullptr); }), KErrorInternetIo);

  // A point off the globe is not asked about.
  const size_t requests = m_service.Http().RequestCount();
  // NaN compares false with every bound, so a test such as x > 180 alone would let it through.
  // HUGE_VAL stands for an infinite latitude.
  const std::pair<double, double> off[] = {{180.5, 0}, {0, -91}, {std::nan(""), 0}, {0, HUGE_VAL}};
  for (const std::pair<double, double>& point : off)
    EXPECT_EQ(ErrorOf([&] { m_db.ReverseGeocode(point.first, point.second, nullptr); }), KErrorInvalidArgument)
        << point.first << " " << point.second;
  EXPECT_EQ(m_service.Http().RequestCount(), requests);
}
