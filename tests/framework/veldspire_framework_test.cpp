// The framework object first: so that this file shows that its header
// compiles on its own.
#include "framework/veldspire_framework.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_http_test_server.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_test_server.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::CountingObserver;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::FrameworkSheet;
using VeldspireTest::LayerObjects;
using VeldspireTest::NewFramework;
using VeldspireTest::TempFile;
using VeldspireTest::TempPath;

namespace {

// The text expected in a framework that was given no style sheet. It has 43 characters, 21 in the
// start tag and 22 in the end tag.
constexpr char KEmptySheet[] = "<VeldspireStyleSheet></VeldspireStyleSheet>";

// Joins the typefaces of the engine's font resources into one list in the engine's order, so equal
// lists also mean equal order. An engine without fonts gives an empty list.
std::vector<std::string> TypefaceNames(const Framework& framework) {
  std::vector<std::string> names;
  for (const auto& resource : framework.Engine()->Engine()->TypefaceResources())
    for (const auto& typeface : resource->typefaces) names.push_back(typeface->name.CreateUtf8String());
  return names;
}

// The returned pointer keeps the observer alive for the caller, so its counts can still be read
// after the framework is gone. Notifications sent before this call are not counted.
std::shared_ptr<CountingObserver> Observe(Framework& framework) {
  auto observer = std::make_shared<CountingObserver>();
  framework.AddObserver(observer);
  return observer;
}

TEST(FrameworkTest, NewRefusesBadParameters) {
  const FrameworkMapFile map;
  // A file that exists but has the wrong contents: it must give another code than a missing file.
  const TempFile notAMap(std::string("not a map"));
  // Each case takes a valid Param and changes one value, so the resulting code can be traced to
  // that value.
  struct Case {
    const char* name;
    std::function<void(Framework::Param&)> change;
    uint32_t code;
  };
  // A view needs at least one pixel each way and must stay within the reach of display points:
  // 32768 is refused as a width, while the next test makes a framework with a height of 32767.
  const Case cases[] = {
      {"no map file", [](Framework::Param& p) { p.MapFileName = String(); }, KErrorInvalidArgument},
      {"no view width", [](Framework::Param& p) { p.ViewWidth = 0; }, KErrorInvalidArgument},
      {"negative view height", [](Framework::Param& p) { p.ViewHeight = -256; }, KErrorInvalidArgument},
      {"view wider than display points reach", [](Framework::Param& p) { p.ViewWidth = 32768; }, KErrorInvalidArgument},
      {"view taller than display points reach", [](Framework::Param& p) { p.ViewHeight = 1 << 30; },
       KErrorInvalidArgument},
      {"a missing map file", [](Framework::Param& p) { p.MapFileName = String("/nonexistent/map.vdm1"); },
       KErrorMapNotFound},
      {"a file that is no map", [&](Framework::Param& p) { p.MapFileName = String(notAMap.Path()); },
       KErrorUnknownDataFormat},
      {"a missing style-sheet file",
       [](Framework::Param& p) { p.StyleSheetFileName = String("/nonexistent/style.vdstyle"); }, KErrorNotFound},
      {"a style sheet with an XML error", [](Framework::Param& p) { p.StyleSheetText = "<VeldspireStyleSheet>"; },
       XmlErrorCode(3, 1, 21)},
  };
  for (const Case& c : cases) {
    Framework::Param param = map.Param();
    c.change(param);
    Result result;
    const std::unique_ptr<Framework> framework = Framework::New(result, param);
    EXPECT_EQ(result.Code(), c.code) << c.name << ": " << result.ToString();
    // An error code comes with a null pointer, so a caller may test either of them.
    EXPECT_EQ(framework, nullptr) << c.name;
  }
}

TEST(FrameworkTest, NewMakesAFrameworkOfTheMap) {
  const FrameworkMapFile map;
  // Starts as an error, so that finding KErrorNone afterwards proves that New has written to it.
  Result result(KErrorGeneral);
  const std::unique_ptr<Framework> framework = Framework::New(result, map.Param());
  ASSERT_EQ(result, KErrorNone);
  ASSERT_NE(framework, nullptr);

  // A default Param: a 256-pixel square view and, without a style sheet,
  // the empty sheet.
  EXPECT_EQ(framework->Map()->DisplayWidth(), 256);
  EXPECT_EQ(framework->Map()->DisplayHeight(), 256);
  EXPECT_EQ(framework->StyleSheetText(0), KEmptySheet);
  EXPECT_EQ(framework->StyleSheetText(0).size(), 43u);
  EXPECT_EQ(framework->StyleSheetDataArray().size(), 1u);
  // The second framework is made and dropped within this statement. Its record is compared by
  // address, so an equal text in a record of its own would not pass.
  EXPECT_EQ(framework->StyleSheetData(0), Framework::New(result, map.Param())->StyleSheetData(0))
      << "the empty sheet is made once";

  EXPECT_EQ(framework->DataSetName(), String("Veldhaven"));
  EXPECT_EQ(framework->MapDataSet()->MapCount(), 2u) << "the main map and the in-memory map";
  // Framework, map and data set must refer to the same objects. These checks compare addresses, so
  // a second data set or engine made along the way would be noticed.
  EXPECT_EQ(framework->Map()->DataSet(), framework->MapDataSet());
  EXPECT_EQ(framework->MapDataSet()->Engine(), framework->Engine());
  EXPECT_EQ(TypefaceNames(*framework), std::vector<std::string>{"DejaVu Sans Book"}) << "the built-in font";
  EXPECT_DOUBLE_EQ(framework->ResolutionDpi(), 144);
  EXPECT_EQ(*framework->RouteProfile(), RouteProfile(RouteProfileType::Car));
  EXPECT_TRUE(framework->MetricUnits());
  EXPECT_EQ(framework->Locale(), "");
  // The value -1 stands for no error so far; a position of 0 could be a real one.
  const FileLocation location = framework->StyleSheetErrorLocation();
  EXPECT_EQ(location.lineNumber, -1);
  EXPECT_EQ(location.columnNumber, -1);
  EXPECT_EQ(location.byteIndex, -1);
  EXPECT_TRUE(framework->DrawParam()->drawBackground);

  // The form with separate arguments, with a style-sheet file and a view
  // size.
  const TempFile sheet(FrameworkSheet("<layer name='land'/>"));
  // Both ends of the size range in one view: a width of 0 is refused, so 1 is the smallest, and
  // the height of 32767 is one less than the size refused in the test above.
  const std::unique_ptr<Framework> sized =
      Framework::New(result, String(map.Path()), String(sheet.Path()), String(), 1, 32767, nullptr);
  ASSERT_EQ(result, KErrorNone);
  EXPECT_EQ(sized->Map()->DisplayWidth(), 1);
  EXPECT_EQ(sized->Map()->DisplayHeight(), 32767);
  EXPECT_EQ(sized->StyleSheetData(0)->fileName, sheet.Path());
  EXPECT_EQ(sized->StyleSheetText(0), FrameworkSheet("<layer name='land'/>"));
}

TEST(FrameworkTest, ACopyKeepsSettingsButNoObservers) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> source = NewFramework(map, FrameworkSheet("<layer name='land'/>"));
  ASSERT_TRUE(source);
  const auto observer = Observe(*source);
  // The settings are moved away from their defaults first; a copy that left one out would show the
  // default instead.
  source->SetLocale("de");
  ASSERT_EQ(source->SetResolutionDpi(300), KErrorNone);
  ASSERT_EQ(source->SetRouteProfile(RouteProfile(RouteProfileType::Walk)), KErrorNone);
  const std::string road = FrameworkSheet("<layer name='road'/>");
  ASSERT_EQ(source->AppendStyleSheet(road.data(), road.size()), KErrorNone);
  source->SetStyleSheetVariable(String("theme"), String("dark"));
  source->SetNightMode(true);
  ASSERT_EQ(source->EnableLayer(String("road"), false), KErrorNone);
  source->DrawBackground(false);
  source->SetMetricUnits(false);
  source->Map()->SetLabelUpVector(PointFP(1, 0));
  // The changes above have themselves notified the observer, so the loop compares with this number
  // and not with zero.
  const int notifications = observer->Total();

  for (const bool copyFonts : {false, true}) {
    Result result(KErrorGeneral);
    // Both rounds expect the same settings; among the checks, the list of typefaces alone depends
    // on copyFonts.
    const std::unique_ptr<Framework> copy = source->Copy(result, false, copyFonts);
    ASSERT_EQ(result, KErrorNone);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Locale(), "de");
    // The key is derived from the locale, so it shows that the locale has reached the copy's map
    // and not merely the copy itself.
    EXPECT_EQ(copy->Map()->LocalizedNameKey(), String("name:de"));
    EXPECT_DOUBLE_EQ(copy->ResolutionDpi(), source->ResolutionDpi());
    EXPECT_EQ(*copy->RouteProfile(), RouteProfile(RouteProfileType::Walk));
    EXPECT_EQ(copy->StyleSheetDataArray(), source->StyleSheetDataArray()) << "the same sheet records";
    EXPECT_EQ(copy->StyleSheetVariables(), source->StyleSheetVariables());
    EXPECT_TRUE(copy->NightMode()) << "night mode stays night mode, so that sheets see the variable \"night\"";
    EXPECT_FALSE(copy->LayerIsEnabled(String("road")));
    EXPECT_FALSE(copy->DrawParam()->drawBackground);
    EXPECT_NE(copy->DrawParam(), source->DrawParam()) << "switches of its own";
    EXPECT_EQ(copy->Map()->LabelUpVector(), PointFP(1, 0));
    EXPECT_EQ(copy->Map()->CustomIconList(), source->Map()->CustomIconList());
    EXPECT_EQ(copy->Map()->DisplayWidth(), 256);
    // The source was set to false, so true here proves that this setting is not carried over.
    // CreateLegendFramework, tested below, does carry it over.
    EXPECT_TRUE(copy->MetricUnits()) << "metric units start at their default";
    EXPECT_NE(copy->Engine(), source->Engine());
    EXPECT_NE(copy->MapDataSet(), source->MapDataSet());
    EXPECT_EQ(copy->DataSetName(), String("Veldhaven"));
    // Without copyFonts the copy has no typefaces at all, not even the built-in font that a
    // framework gets from New.
    EXPECT_EQ(TypefaceNames(*copy), copyFonts ? TypefaceNames(*source) : std::vector<std::string>());
    EXPECT_NE(copy->Map()->Style(), nullptr);

    // No observers: changes of the copy reach nobody.
    copy->SetLocale("fr");
    // These are real changes for the copy: night mode was on, the background was off and the
    // locale was "de". An observer carried over from the source would have counted them.
    copy->SetNightMode(false);
    copy->DrawBackground(true);
    EXPECT_EQ(observer->Total(), notifications);
  }
  // The changes made in the copies must not come back to the source either, which rules out shared
  // settings.
  EXPECT_EQ(source->Locale(), "de");
  EXPECT_FALSE(source->DrawParam()->drawBackground);

  // A copy follows its source's maps with SyncMapData.
  Result result;
  const std::unique_ptr<Framework> copy = source->Copy(result, true, false);
  ASSERT_EQ(result, KErrorNone);
  // A map loaded into the source after the copy was made puts the two apart.
  const auto roads = VeldspireTest::Vdm1MapFile("roads", Rect(0, 0, 32000, 32000));
  ASSERT_EQ(source->MapDataSet()->LoadMapData(FilePolicy::Default, String(roads->Path()), "", nullptr), KErrorNone);
  EXPECT_NE(copy->MapDataGeneration(), source->MapDataGeneration());
  // Unequal generations tell that the copy's maps are out of date. This brings over both the maps
  // and the generation, after which the copy counts three maps: the main one, the one in memory
  // and the roads.
  copy->SyncMapData(*source);
  EXPECT_EQ(copy->MapDataGeneration(), source->MapDataGeneration());
  EXPECT_EQ(copy->MapDataSet()->MapCount(), 3u);
}

TEST(FrameworkTest, SetLocaleNotifiesOnlyChanges) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  const auto observer = Observe(*framework);

  framework->SetLocale("de");
  framework->SetLocale("de");
  EXPECT_EQ(observer->styles, 1) << "the same locale twice notifies once";
  EXPECT_EQ(framework->Map()->Locale(), String("de"));
  EXPECT_EQ(framework->Map()->LocalizedNameKey(), String("name:de"));

  // Null clears the locale: it reads back as an empty string, and the name key becomes empty
  // instead of staying at "name:de".
  framework->SetLocale(nullptr);
  EXPECT_EQ(observer->styles, 2);
  EXPECT_EQ(framework->Locale(), "");
  EXPECT_TRUE(framework->Map()->LocalizedNameKey().IsEmpty()) << "labels use the default name again";
  framework->SetLocale("");
  EXPECT_EQ(observer->styles, 2) << "null and empty are the same locale";
  EXPECT_EQ(observer->Total(), 2);
}

TEST(FrameworkTest, ConfigureNotifiesOnlyOnSuccess) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  const auto observer = Observe(*framework);

  // Two ways to fail: this file is found but ends inside its elements, and the next path leads to
  // no file.
  const TempFile broken(std::string("<VeldspireConfig><abbreviations>"));
  EXPECT_NE(framework->Configure(String(broken.Path())), KErrorNone);
  EXPECT_NE(framework->Configure(String("/nonexistent/config.xml")), KErrorNone);
  EXPECT_EQ(observer->Total(), 0) << "a failing configuration notifies nobody";

  const TempFile config(
      std::string("<VeldspireConfig><abbreviations clear='yes'><abbrev long='Lane' "
                  "short='Ln'/></abbreviations></VeldspireConfig>"));
  EXPECT_EQ(framework->Configure(String(config.Path())), KErrorNone);
  // A configuration counts as a change of the maps, not of the styles, and is announced once.
  EXPECT_EQ(observer->maps, 1);
  EXPECT_EQ(observer->Total(), 1);
}

TEST(FrameworkTest, ResolutionAndBackgroundAreViewChanges) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  const auto observer = Observe(*framework);

  EXPECT_EQ(framework->SetResolutionDpi(254), KErrorNone);
  // Near and not equal, because the map holds the size of a pixel and the resolution is worked out
  // from it, which can round.
  EXPECT_NEAR(framework->ResolutionDpi(), 254, 1e-9);
  EXPECT_EQ(observer->views, 1);

  // Values that are no resolution are refused, not clamped to an extreme.
  for (const double dpi : {0.0, -96.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(framework->SetResolutionDpi(dpi), KErrorInvalidArgument) << dpi;
    EXPECT_NEAR(framework->ResolutionDpi(), 254, 1e-9) << dpi;
  }
  EXPECT_EQ(observer->views, 1);
  // The map keeps the pixel size within 1/256 to 256 points.
  EXPECT_EQ(framework->SetResolutionDpi(1e9), KErrorNone);
  // An inch has 72 points, so the smallest pixel, 1/256 point, gives 72 * 256 = 18432 dpi. A
  // finite value that is too large is thus limited and accepted, unlike the values refused above.
  EXPECT_DOUBLE_EQ(framework->ResolutionDpi(), 72.0 * 256);

  // The background switch notifies only when it changes.
  EXPECT_TRUE(framework->DrawBackground(false));
  EXPECT_FALSE(framework->DrawBackground(false));
  EXPECT_FALSE(framework->DrawParam()->drawBackground);
  // Two accepted resolutions and one real change of the background make three; the repeated call
  // and the refused values add nothing.
  EXPECT_EQ(observer->views, 3);
  EXPECT_FALSE(framework->DrawBackground(true));
  EXPECT_EQ(observer->views, 4);
  EXPECT_EQ(observer->Total(), 4);
}

TEST(FrameworkTest, TheLegendFrameworkDrawsOnOnePolygonWithTheMainSheet) {
  const FrameworkMapFile map;
  TempPath sheetPath;
  {
    // The stream lives within these braces, so the text is in the file before the sheet is loaded.
    std::ofstream out(sheetPath.Path());
    out << FrameworkSheet("<layer name='&surface;'/>");
  }
  // The sheet uses a variable as an entity: the legend needs the variables
  // too.
  const std::unique_ptr<Framework> source = NewFramework(map);
  ASSERT_TRUE(source);
  // Must come before the sheet is set, because compiling the sheet takes the layer's name from
  // this variable.
  source->SetStyleSheetVariable(String("surface"), String("_dummy"));
  ASSERT_EQ(source->SetStyleSheet(String(sheetPath.Path()), 0), KErrorNone);
  source->SetLocale("nl");
  ASSERT_EQ(source->SetResolutionDpi(96), KErrorNone);
  source->SetMetricUnits(false);
  const std::string road = FrameworkSheet("<layer name='road'/>");
  // Stacked on the main sheet so that there is a sheet which the legend has to leave out.
  ASSERT_EQ(source->AppendStyleSheet(road.data(), road.size()), KErrorNone);

  // The sheet's file changes and then goes: the legend still gets the sheet
  // the map is drawn with.
  {
    // Malformed text first, then no file at all: a legend that opened the path again would fail
    // either way.
    std::ofstream out(sheetPath.Path());
    out << "<VeldspireStyleSheet>";
  }
  std::remove(sheetPath.Path().c_str());

  Result result(KErrorGeneral);
  const std::unique_ptr<Framework> legend = source->CreateLegendFramework(result);
  ASSERT_EQ(result, KErrorNone) << result.ToString();
  ASSERT_NE(legend, nullptr);
  ASSERT_EQ(legend->StyleSheetDataArray().size(), 1u) << "the main sheet only";
  EXPECT_EQ(legend->StyleSheetData(0), source->StyleSheetData(0)) << "the same record";
  EXPECT_EQ(legend->StyleSheetVariables(), source->StyleSheetVariables());
  ASSERT_EQ(legend->Map()->Style()->layers.size(), 1u);
  EXPECT_EQ(legend->Map()->Style()->layers[0]->name, String("_dummy")) << "the sheet's entity, from the variable";
  EXPECT_EQ(legend->Locale(), "nl");
  EXPECT_EQ(legend->Map()->LocalizedNameKey(), String("name:nl"));
  EXPECT_NEAR(legend->ResolutionDpi(), 96, 1e-9);
  // Carried over from the source, where Copy starts again at the default of metric units.
  EXPECT_FALSE(legend->MetricUnits());
  EXPECT_EQ(legend->Map()->DisplayWidth(), 256);
  EXPECT_EQ(legend->Map()->DisplayHeight(), 256);

  // Its engine is a copy with the fonts.
  EXPECT_NE(legend->Engine(), source->Engine());
  // The outer engine and the one inside it are both separate objects, so equal typeface lists in
  // the next check mean that the fonts were copied and not shared through a common engine.
  EXPECT_NE(legend->Engine()->Engine(), source->Engine()->Engine());
  EXPECT_EQ(TypefaceNames(*legend), TypefaceNames(*source));

  // One polygon in layer "_dummy" covering 10,000 km each way, in a
  // Mercator map.
  EXPECT_EQ(legend->LayerNames(), std::vector<String>{String("_dummy")});
  size_t objects = 0;
  // Counts over the databases of the whole set, while the next step looks at the main one. One
  // object in both counts means that it lies in the main map and that the others have none in this
  // layer.
  for (const auto& db : *legend->MapDataSet()->MapDataBaseArray(nullptr)) objects += LayerObjects(*db, "_dummy").size();
  EXPECT_EQ(objects, 1u);
  const auto polygons = LayerObjects(*legend->MapDataSet()->MainDb(), "_dummy");
  ASSERT_EQ(polygons.size(), 1u);
  // Refers to an object held through polygons, which must stay alive for the checks that follow.
  const MapObject& polygon = *polygons[0];
  EXPECT_EQ(polygon.Type(), MapObjectType::Polygon);
  EXPECT_EQ(polygon.FeatureInfo().RawValue(), 2048u);
  EXPECT_TRUE(polygon.StringAttributes().IsEmpty());
  // Map units are 1/32 metre, so 10,000,000 m * 32 = 320,000,000 on each side of the origin. That
  // is well below 2,147,483,647, the limit of a signed 32-bit integer.
  EXPECT_EQ(polygon.CBox(), Rect(-320000000, -320000000, 320000000, 320000000));
  EXPECT_NE(legend->MapDataSet()->MainDb()->Projection(), nullptr);
  // Turns the right edge back into degrees. The distance divided by the earth's radius, 10,000,000
  // / 6,378,137, is about 1.5679 radians or 89.83 degrees. A wrong unit size or a wrong projection
  // would both show here.
  const PointFP corner = legend->Map()->MapCoordinatesToDegrees(PointFP(10000000 * 32.0, 0));
  EXPECT_NEAR(corner.x, 10000000 / 6378137.0 * 180 / M_PI, 1e-6) << "spherical Mercator on the equator";

  // The legend framework is independent: changes reach the source's
  // observers never.
  const auto observer = Observe(*source);
  legend->SetLocale("fr");
  EXPECT_EQ(observer->Total(), 0);
  EXPECT_EQ(source->Locale(), "nl");
}

TEST(FrameworkTest, DestructionTellsTheObserversAndLeavesTheDataSet) {
  const FrameworkMapFile map;
  std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  const auto observer = Observe(*framework);
  // This pointer keeps the data set alive after the framework is gone, which is the situation
  // under test.
  const std::shared_ptr<FrameworkMapDataSet> dataSet = framework->MapDataSet();

  uint64_t id = 0;
  // The change is made on the data set itself, not through the framework, which then passes it on
  // to its own observers.
  dataSet->InsertPointMapObject(0, String("pushpin"), Point(10, 10), String(), FeatureInfo(), id, false);
  EXPECT_EQ(observer->maps, 1) << "a map change reaches the observers";

  framework.reset();
  EXPECT_EQ(observer->destroyed, 1);
  // A data set still linked to the destroyed framework would call into freed memory here, so
  // destruction has to undo the link.
  dataSet->InsertPointMapObject(0, String("pushpin"), Point(20, 20), String(), FeatureInfo(), id, false);
  EXPECT_EQ(observer->maps, 1) << "once destroyed, map changes reach no framework";
  // One map change and one destruction; nothing else was sent.
  EXPECT_EQ(observer->Total(), 2);
}

TEST(FrameworkTest, ReadFromUrlSendsAGetOrAPostOfOctetStreams) {
  // The reply repeats the method and the body, so the returned string shows what the server
  // received. The path "/missing" gets status 404 together with such a body.
  VeldspireTest::HttpTestServer server([](const VeldspireTest::HttpTestRequest& request) {
    VeldspireTest::HttpTestReply reply;
    reply.status = request.target == "/missing" ? 404 : 200;
    reply.body = request.method + " " + request.body;
    return reply;
  });

  // Starts at a value that none of the calls below should give, so the first status checked must
  // have been written by the call.
  int status = -1;
  // An empty body selects GET, and the reply is then the method and a space with nothing after it.
  // A body with contents selects POST.
  EXPECT_EQ(Framework::ReadFromUrl(server.Url("/tiles"), "", status), "GET ");
  EXPECT_EQ(status, 200);
  const std::string body("\x01\x00binary", 8);
  EXPECT_EQ(Framework::ReadFromUrl(server.Url("/route"), body, status), "POST " + body);
  EXPECT_EQ(status, 200);
  // An HTTP error is not a failed transfer: the body of the 404 reply is still returned, and the
  // status alone tells the caller about it.
  EXPECT_EQ(Framework::ReadFromUrl(server.Url("/missing"), "", status), "GET ");
  EXPECT_EQ(status, 404);

  const std::vector<VeldspireTest::HttpTestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Accept"), "application/octet-stream");
  // A GET carries no body, so there is no type to state; the Accept header goes with both methods.
  EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].Header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(requests[1].body, body);

  // A transfer that fails gives status 0, not a hang.
  const std::string closed = "http://127.0.0.1:" + std::to_string(VeldspireTest::ClosedLoopbackPort()) + "/";
  // The connection is refused because nothing listens on this port. The status must change from
  // the 404 of the last call to 0, which is no HTTP status, so callers can tell it from a server's
  // answer.
  EXPECT_EQ(Framework::ReadFromUrl(closed, "", status), "");
  EXPECT_EQ(status, 0);
}

TEST(FrameworkTest, ReadUrlUnpacksTheMapServersReply) {
  // The handler ignores the request and sends the same packed body for any path, so differing
  // results below must come from the client.
  VeldspireTest::HttpTestServer server([](const VeldspireTest::HttpTestRequest&) {
    VeldspireTest::HttpTestReply reply;
    reply.body = VeldspireTest::MapTestServer::Pack("the whole resource");
    return reply;
  });
  // Pack wraps the text in the form in which a map server sends it, and ReadUrl has to undo this
  // before it returns.
  EXPECT_EQ(ReadUrl(server.Url("/region.vdm1").c_str()), "the whole resource");
  // ReadUrl takes neither a Result nor a status argument, so its errors are obtained through
  // ErrorOf and compared as codes.
  EXPECT_EQ(VeldspireTest::ErrorOf([] { ReadUrl(nullptr); }), KErrorInvalidArgument);
  // The server would send a body that unpacks here too. The refusal therefore rests on the path,
  // "/data.bin" instead of "/region.vdm1", and not on the contents.
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { ReadUrl(server.Url("/data.bin").c_str()); }), KErrorUnknownDataFormat)
      << "the client reads map servers' files only";
}

}  // namespace
