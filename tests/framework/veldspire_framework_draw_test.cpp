// The framework's map picture: drawn again only after a change, cancelled
// from another thread, written as a PNG file that outside readers accept
// and that replaces an older file only once it is complete.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_object_cache.h"
#include "draw/veldspire_tile_server.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon_list.h"
#include "graphics/veldspire_label_handler.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

constexpr int KDrawViewWidth = 240;
constexpr int KDrawViewHeight = 180;

// A framework over a town of 2 x 2 towns, labelled, at 1:10,000 in the
// middle of the towns.
class FrameworkDrawTest : public ::testing::Test {
 protected:
  static const std::string& Sheet() {
    static const std::string sheet = FrameworkSheet(
        "<layer name=\"park\"><shape fill=\"#c8e6a0\" border=\"#6a9a40\" borderWidth=\"2\"/>"
        "<label font-size=\"12\" color=\"#305018\"/></layer>"
        "<layer name=\"water\"><shape fill=\"#a8c8f0\"/><label font-size=\"12\" color=\"#204080\"/></layer>"
        "<layer name=\"building\"><shape fill=\"#c8b8a8\" border=\"#806858\" borderWidth=\"1\"/></layer>"
        "<layer name=\"road/minor\"><line width=\"6\" fill=\"#ffffff\" border=\"#a09080\" borderWidth=\"1\"/>"
        "<label labelFormat=\"name\" font-size=\"10\"/></layer>"
        "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\" border=\"#b08020\" borderWidth=\"1\"/>"
        "<label labelFormat=\"name\" font-size=\"11\"/></layer>"
        "<layer name=\"poi\"><label font-size=\"10\" color=\"#202080\"/></layer>");
    return sheet;
  }
  static const TownFile& Town() {
    static TownFile town(2, true);
    return town;
  }

  void SetUp() override {
    Framework::Param param;
    param.MapFileName = String(Town().Path());
    param.StyleSheetText = Sheet();
    param.ViewWidth = KDrawViewWidth;
    param.ViewHeight = KDrawViewHeight;
    Result result;
    framework = Framework::New(result, param);
    ASSERT_EQ(result, KErrorNone);
    ASSERT_NE(framework, nullptr);
    ASSERT_EQ(framework->SetScaleDenominator(10000), KErrorNone);
    ASSERT_EQ(framework->SetViewCenter(KTownSize * 1.1, KTownSize * 1.5, CoordType::Map), KErrorNone);
    observer = std::make_shared<CountingObserver>();
    framework->AddObserver(observer);
  }

  // The draw parameters' three switches that a labels-only drawing turns
  // off.
  std::array<bool, 3> LabelSwitches() const {
    const CMapDrawParam& p = *framework->DrawParam();
    return {p.drawBackground, p.clearSurface, p.drawMapObjects};
  }

  std::unique_ptr<Framework> framework;
  std::shared_ptr<CountingObserver> observer;
};

// Records the rectangles that reach it; `onLabel`, when set, runs at each.
class FrameworkLabelRecorder final : public MLabelHandler {
 public:
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    rects.emplace_back(topLeft.x, topLeft.y, topLeft.x + int32_t(bitmap.Width()), topLeft.y + int32_t(bitmap.Height()));
    if (onLabel) onLabel();
  }
  std::vector<Rect> rects;
  std::function<void()> onLabel;
};

TEST_F(FrameworkDrawTest, TheMapIsDrawnAgainOnlyAfterAChange) {
  Result result;
  bool redrawn = false;
  const BitmapView* first = framework->MapBitmap(result, &redrawn);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_TRUE(redrawn);
  EXPECT_EQ(first->Width(), uint32_t(KDrawViewWidth));
  EXPECT_EQ(first->Height(), uint32_t(KDrawViewHeight));
  EXPECT_TRUE(MatchesReviewedImage(*first, "tests/framework/render/map_bitmap"));

  // A mark in the picture survives a call without a change: nothing drew.
  uint8_t* corner = first->Data();
  std::memset(corner, 0x5A, 4);
  const BitmapView* second = framework->MapBitmap(result, &redrawn);
  EXPECT_EQ(second, first);
  EXPECT_FALSE(redrawn);
  EXPECT_EQ(corner[0], 0x5A);

  // Any change of the picture draws again; notices are no such change.
  ASSERT_EQ(framework->Pan(1, 0), KErrorNone);
  framework->MapBitmap(result, &redrawn);
  EXPECT_TRUE(redrawn);
  EXPECT_NE(corner[0], 0x5A);
  framework->MapBitmap(result, &redrawn);
  EXPECT_FALSE(redrawn);
  framework->NoticeChanged();
  framework->MapBitmap(result, &redrawn);
  EXPECT_FALSE(redrawn);
  EXPECT_EQ(framework->Gc(), framework->MapGraphicsContext().get());
}

TEST_F(FrameworkDrawTest, AChangeWhileTheMapIsDrawnLeavesItOutOfDate) {
  // The change comes while the labels are placed, after the background was
  // drawn: the picture may not show it, so the next call draws again.
  FrameworkLabelRecorder recorder;
  recorder.onLabel = [&] {
    if (recorder.rects.size() == 1) framework->DrawBackground(false);
  };
  framework->Map()->LabelGc()->SetLabelHandler(&recorder);
  Result result;
  bool redrawn = false;
  EXPECT_NE(framework->MapBitmap(result, &redrawn), nullptr);
  framework->Map()->LabelGc()->SetLabelHandler(nullptr);
  ASSERT_FALSE(recorder.rects.empty());
  framework->MapBitmap(result, &redrawn);
  EXPECT_TRUE(redrawn);
  framework->MapBitmap(result, &redrawn);
  EXPECT_FALSE(redrawn);
}

TEST_F(FrameworkDrawTest, InPerspectiveTheMapIsDrawnThroughTheCamera) {
  Result result;
  const BitmapView* plan = framework->MapBitmap(result, nullptr);
  ASSERT_NE(plan, nullptr);
  const TRgbaImage planImage = RgbaOf(*plan);
  ASSERT_EQ(framework->SetPerspective(true), KErrorNone);
  bool redrawn = false;
  const BitmapView* tilted = framework->MapBitmap(result, &redrawn);
  ASSERT_NE(tilted, nullptr);
  EXPECT_TRUE(redrawn);
  EXPECT_EQ(tilted->Width(), uint32_t(KDrawViewWidth));
  EXPECT_EQ(tilted->Height(), uint32_t(KDrawViewHeight));
  EXPECT_GT(CompareRgba(RgbaOf(*tilted), planImage).differingPixels, size_t(KDrawViewWidth * KDrawViewHeight / 10));
}

TEST_F(FrameworkDrawTest, CancellingFromAnotherThreadStopsTheDrawingAndTheNextCallDraws) {
  // The drawing hands its labels to a handler that waits, at the first
  // label, until another thread has cancelled: the cancel lands inside a
  // running drawing every time.
  FrameworkLabelRecorder recorder;
  std::promise<void> started;
  std::promise<void> cancelled;
  bool signalled = false;
  recorder.onLabel = [&] {
    if (signalled) return;
    signalled = true;
    started.set_value();
    cancelled.get_future().wait();
  };
  std::thread canceller([&] {
    started.get_future().wait();
    framework->CancelDrawing();
    cancelled.set_value();
  });
  C32BitColorBitmapGraphicsContext* labelGc = framework->Map()->LabelGc();
  labelGc->SetLabelHandler(&recorder);
  Result result;
  bool redrawn = false;
  EXPECT_EQ(framework->MapBitmap(result, &redrawn), nullptr);
  canceller.join();
  EXPECT_EQ(result, KErrorInterrupted);
  EXPECT_TRUE(signalled);
  const size_t labelsBeforeCancel = recorder.rects.size();
  EXPECT_GE(labelsBeforeCancel, 1u);

  labelGc->SetLabelHandler(nullptr);
  const BitmapView* bitmap = framework->MapBitmap(result, &redrawn);
  EXPECT_NE(bitmap, nullptr);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_TRUE(redrawn);
  framework->MapBitmap(result, &redrawn);
  EXPECT_FALSE(redrawn);
}

// Whether the file holds a PNG that pngcheck accepts and PIL reads at the
// size.
::testing::AssertionResult OutsideReadersAcceptPng(const std::string& path, int width, int height) {
  if (!ExpectToolInstalled("pngcheck") || !ExpectToolInstalled("python3"))
    return ::testing::AssertionFailure() << "tools missing";
  if (std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()) != 0)
    return ::testing::AssertionFailure() << "pngcheck rejects " << path;
  const std::string size = CommandOutput(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "im.load(); print(im.size[0], im.size[1], im.mode)' '" +
      path + "'");
  const std::string expected = std::to_string(width) + " " + std::to_string(height);
  if (size.rfind(expected + " ", 0) != 0)
    return ::testing::AssertionFailure() << "PIL reads \"" << size << "\", not " << expected;
  return ::testing::AssertionSuccess() << size;
}

TEST_F(FrameworkDrawTest, TheImageFileIsAPngThatOutsideReadersAccept) {
  TempPath plain;
  TempPath palettised;
  ASSERT_EQ(framework->WriteMapImage(String(plain.Path()), FileType::Png, false), KErrorNone);
  ASSERT_EQ(framework->WriteMapImage(String(palettised.Path()), FileType::Png, true), KErrorNone);
  EXPECT_TRUE(OutsideReadersAcceptPng(plain.Path(), KDrawViewWidth, KDrawViewHeight));
  EXPECT_TRUE(OutsideReadersAcceptPng(palettised.Path(), KDrawViewWidth, KDrawViewHeight));
  EXPECT_NE(
      CommandOutput("/usr/bin/python3 -c 'import sys; from PIL import Image; print(Image.open(sys.argv[1]).mode)' '" +
                    palettised.Path() + "'"),
      "RGBA\n");
  // The plain file holds the map's own pixels.
  Result result;
  const BitmapView* bitmap = framework->MapBitmap(result, nullptr);
  ASSERT_NE(bitmap, nullptr);
  TRgbaImage decoded;
  ASSERT_TRUE(DecodePngToRgba(ReadFileBytes(plain.Path()), decoded));
  EXPECT_EQ(CompareRgba(decoded, RgbaOf(*bitmap)).differingPixels, 0u);
}

TEST_F(FrameworkDrawTest, ImageFileArgumentsThatAreRefusedWriteNothing) {
  TempPath path;
  EXPECT_EQ(framework->WriteMapImage(String(path.Path()), FileType::Kml, false), KErrorUnimplemented);
  EXPECT_FALSE(std::filesystem::exists(path.Path()));
  EXPECT_EQ(framework->WriteMapImage(String(), FileType::Png, false), KErrorInvalidArgument);
  // A folder that does not exist: a system error, and nothing made.
  const std::string missing = path.Path() + "/no/such/image.png";
  EXPECT_NE(framework->WriteMapImage(String(missing), FileType::Png, false), KErrorNone);
  EXPECT_FALSE(std::filesystem::exists(path.Path()));
}

TEST_F(FrameworkDrawTest, AWriteCutShortLeavesTheOldImageAsItWas) {
  TempPath target;
  ASSERT_EQ(framework->WriteMapImage(String(target.Path()), FileType::Png, false), KErrorNone);
  const std::string complete = ReadFileBytes(target.Path());
  ASSERT_GT(complete.size(), 2048u);
  const std::string old = "an older image that must survive";
  WriteFileBytes(target.Path(), reinterpret_cast<const uint8_t*>(old.data()), old.size());
  const std::filesystem::path folder = std::filesystem::path(target.Path()).parent_path();
  const auto entries = [&] {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
  };
  const size_t before = entries();

  // The child may write no more than half the image: the write fails with
  // EFBIG (the signal that would end it is ignored).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = complete.size() / 2;
    const rlimit cut{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &cut) != 0) _exit(100);
    const Result result = framework->WriteMapImage(String(target.Path()), FileType::Png, false);
    _exit(result == KErrorNone ? 0 : result == KErrorGeneral ? 101 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: the write succeeded; 100: no limit; 101: a failure of unknown kind";
  EXPECT_EQ(ReadFileBytes(target.Path()), old);
  EXPECT_EQ(entries(), before) << "a temporary file was left beside the image";

  // Without the limit the image replaces the old file.
  ASSERT_EQ(framework->WriteMapImage(String(target.Path()), FileType::Png, false), KErrorNone);
  EXPECT_EQ(ReadFileBytes(target.Path()), complete);
  EXPECT_EQ(entries(), before);
}

bool RectsMeet(const Rect& a, const Rect& b) {
  return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

TEST_F(FrameworkDrawTest, LabelsGoToTheHandlerAloneAndEverythingIsRestored) {
  Result result;
  const BitmapView* bitmap = framework->MapBitmap(result, nullptr);
  ASSERT_NE(bitmap, nullptr);
  const std::string picture(reinterpret_cast<const char*>(bitmap->Data()), bitmap->ByteCount());
  C32BitColorBitmapGraphicsContext* labelGc = framework->Map()->LabelGc();
  FrameworkLabelRecorder previous;
  labelGc->SetLabelHandler(&previous);
  const std::array<bool, 3> switches = LabelSwitches();

  FrameworkLabelRecorder recorder;
  EXPECT_EQ(framework->DrawLabelsToLabelHandler(recorder), KErrorNone);
  ASSERT_GE(recorder.rects.size(), 3u);
  const Rect view(0, 0, KDrawViewWidth, KDrawViewHeight);
  for (const Rect& rect : recorder.rects) EXPECT_TRUE(RectsMeet(rect, view));
  // No map object, background or clearing reached the map's picture.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap->Data()), bitmap->ByteCount()), picture);
  EXPECT_EQ(labelGc->LabelHandler(), &previous);
  EXPECT_TRUE(previous.rects.empty());
  EXPECT_EQ(LabelSwitches(), switches);

  // A drawing cancelled at its first label restores them as well.
  recorder.rects.clear();
  recorder.onLabel = [&] { framework->CancelDrawing(); };
  EXPECT_EQ(framework->DrawLabelsToLabelHandler(recorder), KErrorInterrupted);
  EXPECT_EQ(recorder.rects.size(), 1u);
  EXPECT_EQ(labelGc->LabelHandler(), &previous);
  EXPECT_EQ(LabelSwitches(), switches);
  labelGc->SetLabelHandler(nullptr);
}

TEST_F(FrameworkDrawTest, LabelsAreChosenAsForTheNearestWholeTileZoomLevel) {
  // The exclusion scale, at the view centre's distortion, is that of a
  // whole zoom level for the display's pixel size, whichever scale of the
  // level is shown; also at another resolution.
  // It holds for those labels only: the map's own drawings go on choosing
  // by their own scale.
  const auto zoomOfExclusion = [&] {
    FrameworkLabelRecorder recorder;
    double exclusion = 0;
    recorder.onLabel = [&] { exclusion = framework->Map()->ExclusionScale(); };
    EXPECT_EQ(framework->DrawLabelsToLabelHandler(recorder), KErrorNone);
    const CMap& map = *framework->Map();
    EXPECT_EQ(map.ExclusionScale(), 0) << "the exclusion scale stays with the labels";
    return VectorTileZoomLevelFromScaleDenominator(exclusion * map.DistortionFactor(), map.PixelSize());
  };
  for (double dpi : {72.0, 144.0}) {
    SCOPED_TRACE(dpi);
    ASSERT_EQ(framework->SetResolutionDpi(dpi), KErrorNone);
    ASSERT_EQ(framework->SetScaleDenominator(10000), KErrorNone);
    const double zoom = zoomOfExclusion();
    EXPECT_NEAR(zoom, std::round(zoom), 1e-6);
    const double exact =
        VectorTileZoomLevelFromScaleDenominator(framework->Map()->ScaleDenominator(), framework->Map()->PixelSize());
    EXPECT_LE(std::abs(zoom - exact), 0.5 + 1e-6);
    ASSERT_EQ(framework->SetScaleDenominator(10000 * std::exp2(std::round(exact) - exact + 0.2)), KErrorNone);
    EXPECT_NEAR(zoomOfExclusion(), zoom, 1e-6);
  }
}

TEST_F(FrameworkDrawTest, SwitchesStoreTheirValuesAndTellOnlyWhatChangesThePicture) {
  Result result;
  bool redrawn = false;
  framework->MapBitmap(result, nullptr);
  EXPECT_TRUE(framework->DrawBackground(false));
  EXPECT_FALSE(framework->DrawBackground(false));
  EXPECT_EQ(observer->views, 1);
  EXPECT_EQ(observer->Total(), 1);
  framework->MapBitmap(result, &redrawn);
  EXPECT_TRUE(redrawn);

  EXPECT_FALSE(framework->ClipBackgroundToMapBounds(true));
  EXPECT_TRUE(framework->ClipBackgroundToMapBounds(true));
  framework->MapBitmap(result, &redrawn);
  EXPECT_TRUE(redrawn);
  EXPECT_EQ(observer->Total(), 1);

  // Stored only: neither drawn again nor told.
  EXPECT_FALSE(framework->SetFixedLabels(true));
  EXPECT_TRUE(framework->FixedLabels());
  EXPECT_FALSE(framework->SetAnimateTransitions(true));
  EXPECT_TRUE(framework->AnimateTransitions());
  EXPECT_EQ(framework->SetLabelFPS(0), 2);
  EXPECT_EQ(framework->LabelFPS(), 1);
  EXPECT_EQ(framework->SetLabelFPS(100), 1);
  EXPECT_EQ(framework->LabelFPS(), 30);
  framework->SetLabelFPS(std::nan(""));
  EXPECT_EQ(framework->LabelFPS(), 1);
  framework->SetLabelFPS(12.5);
  EXPECT_EQ(framework->LabelFPS(), 12.5);
  framework->MapBitmap(result, &redrawn);
  EXPECT_FALSE(redrawn);
  EXPECT_EQ(observer->Total(), 1);

  // A copy draws with the same switches.
  Result copied;
  std::unique_ptr<Framework> copy = framework->Copy(copied, false, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->LabelFPS(), 12.5);
  EXPECT_TRUE(copy->AnimateTransitions());
}

TEST_F(FrameworkDrawTest, WhetherAnObjectWouldBeDrawnFollowsTheStyleAndTheSwitches) {
  struct TCase {
    const char* layer;
    MapObjectType type;
    bool drawn;
  };
  for (const TCase& c : {TCase{"park", MapObjectType::Polygon, true}, TCase{"nowhere", MapObjectType::Polygon, false},
                         TCase{"road/minor", MapObjectType::Line, true}}) {
    SCOPED_TRACE(c.layer);
    Result result;
    EXPECT_EQ(framework->ObjectWouldBeDrawn(result, 7, c.type, String(c.layer), FeatureInfo(), String()), c.drawn);
    EXPECT_EQ(result, KErrorNone);
  }
  framework->DrawParam()->drawMapObjects = false;
  Result result;
  EXPECT_FALSE(
      framework->ObjectWouldBeDrawn(result, 7, MapObjectType::Polygon, String("park"), FeatureInfo(), String()));
  EXPECT_EQ(result, KErrorNone);
  framework->DrawParam()->drawMapObjects = true;
}

TEST_F(FrameworkDrawTest, FontsAndIconsCompileTheStyleAgainOnlyWhenTheyLoad) {
  TempFile text(std::string("not an image at all"));
  struct TCase {
    std::string file;
    const char* id;
    Result expected;
  };
  for (const TCase& c : {TCase{text.Path(), "", KErrorInvalidArgument}, TCase{"", "shop", KErrorInvalidArgument},
                         TCase{text.Path(), "shop", KErrorUnknownDataFormat}}) {
    SCOPED_TRACE(c.file + "|" + c.id);
    EXPECT_EQ(framework->LoadIcon(String(c.file), String(c.id), Point(4, 4), Point(8, 0)), c.expected);
  }
  EXPECT_NE(framework->LoadIcon(String(text.Path() + ".missing"), String("shop"), Point(), Point()), KErrorNone);
  EXPECT_NE(framework->LoadFont(String(text.Path())), KErrorNone);
  EXPECT_EQ(observer->Total(), 0);

  Result result;
  bool redrawn = false;
  framework->MapBitmap(result, nullptr);
  Bitmap square(BitmapType::KColor32Bit, 8, 8);
  std::memset(square.Data(), 0xFF, square.ByteCount());
  MemoryOutputStream png;
  ASSERT_EQ(square.WritePng(png, false), KErrorNone);
  TempFile icon(png.Bytes());
  EXPECT_EQ(framework->LoadIcon(String(icon.Path()), String("shop"), Point(4, 4), Point(8, 0)), KErrorNone);
  EXPECT_NE(framework->Map()->CustomIconList()->Find(String("shop")), nullptr);
  EXPECT_EQ(observer->styles, 1);
  framework->MapBitmap(result, &redrawn);
  EXPECT_TRUE(redrawn);
  EXPECT_EQ(framework->UnloadIcon(String("shop")), KErrorNone);
  EXPECT_EQ(framework->UnloadIcon(String("shop")), KErrorNone);
  EXPECT_EQ(framework->Map()->CustomIconList()->Find(String("shop")), nullptr);
  EXPECT_EQ(observer->styles, 2);

  framework->MapBitmap(result, nullptr);
  EXPECT_EQ(framework->LoadFont(String("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")), KErrorNone);
  EXPECT_EQ(observer->styles, 3);
  framework->MapBitmap(result, &redrawn);
  EXPECT_TRUE(redrawn);
  EXPECT_EQ(observer->Total(), 3);
}

TEST_F(FrameworkDrawTest, TheCallersContextsBitmapsAndStores) {
  for (const auto& [width, height] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{32768, 1}, std::pair{-5, 5}}) {
    try {
      framework->CreateGraphicsContext(width, height);
      ADD_FAILURE() << width << " x " << height << " was made";
    } catch (const Result& failure) {
      EXPECT_EQ(failure, KErrorInvalidArgument);
    }
  }
  std::unique_ptr<C32BitColorBitmapGraphicsContext> gc = framework->CreateGraphicsContext(3, 2);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->Bitmap()->Width(), 3u);
  EXPECT_EQ(gc->Bitmap()->Height(), 2u);
  EXPECT_EQ(gc->Engine(), framework->Map()->Engine());

  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
      "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"#ff0000\"/></svg>";
  struct TCase {
    std::string text;
    int32_t width;
    uint32_t expectedHeight;  // 0: no bitmap
  };
  // The last: proportions that would ask for a bitmap of 32,767 x 3.3
  // million pixels.
  for (const TCase& c : {TCase{svg, 40, 20}, TCase{svg, 0, 0}, TCase{svg, 32768, 0}, TCase{svg, -1, 0},
                         TCase{"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"100\"/>", 32767, 0}}) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.text);
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    FileLocation location;
    std::unique_ptr<Bitmap> bitmap = framework->CreateBitmapFromSvg(stream, location, c.width);
    if (c.expectedHeight == 0) {
      EXPECT_EQ(bitmap, nullptr);
      continue;
    }
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), uint32_t(c.width));
    EXPECT_EQ(bitmap->Height(), c.expectedHeight);
  }
  const std::string broken = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\">\n<rect></svg>";
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(broken.data()), broken.size());
  FileLocation location;
  EXPECT_EQ(framework->CreateBitmapFromSvg(stream, location, 20), nullptr);
  EXPECT_EQ(location.lineNumber, 2);

  const VeldspireCore::Font font = framework->Font(FontSpec());
  EXPECT_EQ(font.engine, framework->Map()->Engine());

  // The loaded maps (not the writable one) of the view's area.
  RectFP view;
  ASSERT_EQ(framework->GetView(view, CoordType::Map), KErrorNone);
  const auto objects = [](const CMapStore& store) {
    size_t count = 0;
    for (const CMapLevelStore& level : store.Levels())
      for (const auto& layer : level.Layers())
        for (size_t s = 0; s < layer->ObjectStyleCount(); s++)
          for (MapObjectType type : {MapObjectType::Point, MapObjectType::Line, MapObjectType::Polygon})
            count += layer->ObjectList(s, type).size();
    return count;
  };
  const Rect area(view);
  std::unique_ptr<CMapStore> store = framework->NewMapStore(framework->Map()->Style(), area, false);
  ASSERT_NE(store, nullptr);
  EXPECT_GT(objects(*store), 20u);
  EXPECT_EQ(objects(*framework->NewMapStore(framework->Map()->Style(), area, true)), 0u);
}

// Whether a bitmap holds more than one colour.
bool HasSeveralColours(const BitmapView& bitmap) {
  const TRgbaImage image = RgbaOf(bitmap);
  for (size_t i = 4; i < image.pixels.size(); i += 4)
    if (std::memcmp(&image.pixels[i], &image.pixels[0], 4) != 0) return true;
  return false;
}

TEST_F(FrameworkDrawTest, TilesComeFromAServerOfTheirSizeAndMetaTileLevel) {
  Result result;
  // Sizes that reach no allocation: none, negative, or a meta tile beyond
  // the largest context.
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{-1, 256}, std::pair{16384, 16}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    EXPECT_TRUE(framework->TileBitmap(result, width, 0, 0, 0, nullptr).IsEmpty());
    EXPECT_EQ(result, KErrorInvalidArgument);
    EXPECT_TRUE(
        framework->TileBitmap(result, width, height, RectFP(0, 0, 1000, 1000), CoordType::Map, nullptr).IsEmpty());
    EXPECT_EQ(result, KErrorInvalidArgument);
  }
  EXPECT_EQ(framework->TileServer(), nullptr);

  // The zoom-0 tile by quadkey, and a tile in the middle of the towns.
  const Bitmap world = framework->TileBitmap(result, 256, String(""), nullptr);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_EQ(world.Width(), 256u);
  EXPECT_TRUE(framework->TileBitmap(result, 256, String("0123012301230123012301"), nullptr).IsEmpty());
  EXPECT_EQ(result, KErrorInvalidArgument);
  std::shared_ptr<CTileServer> server = framework->TileServer();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->ContextSize(), 512);

  // A level of 3 changes nothing; the tile size and a level of 2 make new
  // servers.
  EXPECT_EQ(framework->SetTileOverSizeZoomLevels(3), 1);
  EXPECT_EQ(framework->TileOverSizeZoomLevels(), 1);
  framework->TileBitmap(result, 256, 1, 0, 0, nullptr);
  EXPECT_EQ(framework->TileServer(), server);
  EXPECT_EQ(framework->SetTileOverSizeZoomLevels(2), 1);
  framework->TileBitmap(result, 256, 1, 0, 0, nullptr);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_NE(framework->TileServer(), server);
  EXPECT_EQ(framework->TileServer()->ContextSize(), 1024);
  server = framework->TileServer();
  framework->TileBitmap(result, 128, 1, 0, 0, nullptr);
  EXPECT_NE(framework->TileServer(), server);
  EXPECT_EQ(framework->TileServer()->ContextSize(), 512);

  // A rectangle of the view in degrees, drawn at its own size.
  RectFP view;
  ASSERT_EQ(framework->GetView(view, CoordType::Degree), KErrorNone);
  const Bitmap area = framework->TileBitmap(result, 300, 200, view, CoordType::Degree, nullptr);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_EQ(area.Width(), 300u);
  EXPECT_EQ(area.Height(), 200u);
  EXPECT_TRUE(HasSeveralColours(area));

  // A copy makes its own server with the same level; a new resolution
  // drops the server.
  Result copied;
  std::unique_ptr<Framework> copy = framework->Copy(copied, false, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->TileOverSizeZoomLevels(), 2);
  EXPECT_EQ(copy->TileServer(), nullptr);
  ASSERT_EQ(framework->SetResolutionDpi(144), KErrorNone);
  EXPECT_EQ(framework->TileServer(), nullptr);
}
