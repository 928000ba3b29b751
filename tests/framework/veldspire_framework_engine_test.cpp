// The framework engine: its first font, its accessors, copies for other
// threads and its provider parameters.
#include "framework/veldspire_framework_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_builtin_font.h"
#include "framework/veldspire_engine.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_provider_params.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_http_test_server.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

// Draws two lines of text in the engine's best sans-serif typeface: black
// at 16 pixels, blue at 24.
Bitmap DrawSample(const std::shared_ptr<CEngine>& engine, const char16_t* first, const char16_t* second) {
  C32BitColorBitmapGraphicsContext context(engine, 200, 56);
  context.SetColor(Color(0xFFFFFFFF));
  context.DrawRect(Rect(0, 0, 200, 56));
  // One spec serves both fonts, so each font must be built right after its size is set. Building
  // both after the second SetToSize would draw both lines at 24 pixels.
  FontSpec spec;
  spec.instance.SetToSize(16);
  Font small(engine, spec);
  spec.instance.SetToSize(24);
  Font large(engine, spec);
  TextParam param;
  TextMetrics metrics;
  context.SetColor(Color(0xFF000000));
  EXPECT_EQ(small.DrawText(&context, Text(first), {4, 18}, param, metrics), 0);
  context.SetColor(Color(0xFFC04000));
  EXPECT_EQ(large.DrawText(&context, Text(second), {4, 48}, param, metrics), 0);
  // The context is local to this function, so the caller is given a Bitmap object of its own.
  return Bitmap(*context.Bitmap());
}

TEST(FrameworkEngineTest, AnEmptyFontNameDrawsWithTheBuiltInFont) {
  // The braces matter: with round brackets around String() this line would declare a function
  // instead of an engine.
  FrameworkEngine engine{String()};
  const std::shared_ptr<CEngine>& context = engine.Engine();
  ASSERT_EQ(context->TypefaceResources().size(), 1u);
  const TypefaceData& data = context->TypefaceResources()[0]->data;
  // Compares addresses, not contents, so a loader that copied the font would fail here.
  EXPECT_EQ(data.data, BuiltInFontData()) << "the built-in bytes are used in place";
  EXPECT_EQ(data.length, BuiltInFontLength());
  std::shared_ptr<CTypeface> typeface = context->Typeface(FontSpec(), 'A');
  ASSERT_TRUE(typeface);
  EXPECT_EQ(typeface->name.CreateUtf8String(), "DejaVu Sans Book");

  // The second line needs accented Latin, Cyrillic and Greek glyphs as well as plain letters, so
  // the picture also shows the font's coverage.
  const Bitmap drawn = DrawSample(context, u"Veldspire Zure 1:25 000", u"High St \u00C5\u00DF\u0416\u03A9");
  const std::string difference =
      VeldspireTest::ReviewedImageDifference(drawn, "tests/framework/render/builtin_font", 8);
  EXPECT_EQ(difference, "");
}

TEST(FrameworkEngineTest, AFontThatFailsToLoadLeavesAnEngineWithoutFonts) {
  // Starts as an error so that KErrorNone below shows that New really wrote the result.
  Result result = KErrorGeneral;
  std::unique_ptr<FrameworkEngine> engine = FrameworkEngine::New(result, String("/nonexistent/font.ttf"));
  ASSERT_TRUE(engine);
  // New does not pass on the failure to load its font; the caller gets a usable engine and learns
  // of the missing font only from the empty typeface list. LoadFont, called directly with the same
  // name, does report an error.
  EXPECT_EQ(result, KErrorNone);
  EXPECT_TRUE(engine->Engine()->TypefaceResources().empty());
  EXPECT_EQ(engine->Engine()->Typeface(FontSpec(), 0), nullptr);
  EXPECT_NE(engine->LoadFont(String("/nonexistent/font.ttf")), KErrorNone);
  const uint8_t junk[16] = {1, 2, 3};
  EXPECT_NE(engine->LoadFont(junk, sizeof junk, true), KErrorNone);
  // The accessor is there: a real font loads.
  EXPECT_EQ(engine->LoadFont(BuiltInFontData(), BuiltInFontLength(), false), KErrorNone);
  // The same lookup gave null before the load, so the failed attempts have not spoilt the engine
  // for a later good font.
  EXPECT_TRUE(engine->Engine()->Typeface(FontSpec(), 0));
}

TEST(FrameworkEngineTest, CopiesHaveTheirOwnEngineDictionariesAndNoParameters) {
  FrameworkEngine source{String()};
  // Gives the source one parameter, so that the empty set expected in the copies means something.
  ASSERT_EQ(source.SetProviderParam("mapbox/geocoding/permanent", "true"), KErrorNone);
  // The configuration clears the abbreviations and then defines just one, Lane to Ln. That makes a
  // copy of the configured dictionary easy to tell from a default one.
  VeldspireTest::TempFile config(
      std::string("<VeldspireConfig><abbreviations clear='yes'><abbrev long='Lane' short='Ln'/>"
                  "</abbreviations></VeldspireConfig>"));
  ASSERT_EQ(source.Configure(String(config.Path())), KErrorNone);

  for (bool withFonts : {false, true}) {
    SCOPED_TRACE(withFonts ? "with fonts" : "without fonts");
    Result result = KErrorGeneral;
    std::unique_ptr<FrameworkEngine> copy = source.Copy(result, withFonts);
    ASSERT_TRUE(copy);
    EXPECT_EQ(result, KErrorNone);
    // A separate engine object is what lets a copy be used on another thread beside its source.
    EXPECT_NE(copy->Engine(), source.Engine());
    EXPECT_EQ(copy->ProviderParams()->Size(), 0u) << "provider parameters are not copied";
    EXPECT_EQ(copy->Engine()->MapDataAccessorCount(), source.Engine()->MapDataAccessorCount());
    String road("Green Lane");
    road.Abbreviate(copy->Engine()->Abbreviations(), false);
    EXPECT_EQ(road.CreateUtf8String(), "Green Ln") << "the configured dictionary is kept";
    // Street has no entry in the configured dictionary, so the name stays whole. A copy that had
    // gone back to a dictionary with Street in it would shorten it.
    String street("High Street");
    street.Abbreviate(copy->Engine()->Abbreviations(), false);
    EXPECT_EQ(street.CreateUtf8String(), "High Street");
    EXPECT_EQ(copy->Engine()->CaseWords(), source.Engine()->CaseWords());

    if (withFonts) {
      EXPECT_EQ(copy->Engine()->TypefaceAccessorCount(), 1u);
      ASSERT_EQ(copy->Engine()->TypefaceResources().size(), 1u);
      // The addresses are equal, so the bytes must outlive both engines; the built-in font's do.
      EXPECT_EQ(copy->Engine()->TypefaceResources()[0]->data.data, BuiltInFontData()) << "font bytes are shared";
    } else {
      EXPECT_EQ(copy->Engine()->TypefaceAccessorCount(), 0u);
      EXPECT_TRUE(copy->Engine()->TypefaceResources().empty());
      EXPECT_EQ(copy->Engine()->Typeface(FontSpec(), 0), nullptr);
      // The bytes are good, but without a typeface accessor nothing recognises them. This differs
      // from an engine whose first font failed to load, which keeps its accessor and can load a
      // font later.
      EXPECT_EQ(copy->LoadFont(BuiltInFontData(), BuiltInFontLength(), false), KErrorUnknownDataFormat)
          << "a fontless copy can load no font";
    }
  }
}

TEST(FrameworkEngineTest, ProviderParametersAreSetReplacedAndRemoved) {
  FrameworkEngine engine{String()};
  // Refers to the engine's own parameter set, so each later SetProviderParam shows through it.
  TProviderParams& params = *engine.ProviderParams();
  EXPECT_EQ(engine.SetProviderParam("mapbox/geocoding/permanent", "true"), KErrorNone);
  EXPECT_EQ(engine.SetProviderParam("key", "a"), KErrorNone);
  EXPECT_EQ(engine.SetProviderParam("key", "b"), KErrorNone);
  EXPECT_EQ(params.Value("key"), "b");
  // The second value for key replaced the first: three calls leave two entries.
  EXPECT_EQ(params.Size(), 2u);
  // An empty value removes the entry instead of storing an empty string. Value gives an empty
  // string for a missing key too, so Contains is needed to tell that the key has gone.
  EXPECT_EQ(engine.SetProviderParam("key", ""), KErrorNone);
  EXPECT_FALSE(params.Contains("key"));
  EXPECT_EQ(params.Value("key"), "");
  EXPECT_EQ(params.Value("mapbox/geocoding/permanent"), "true");
  // Removing a key that is not there counts as success.
  EXPECT_EQ(engine.SetProviderParam("never set", ""), KErrorNone);
}

TEST(FrameworkEngineTest, OnlineNamesNeverReachAFileReader) {
  FrameworkEngine engine{String()};
  // The file readers would report a missing file; an online name is
  // offered only to the online accessors: a ".vdm1" URL becomes an online
  // database and any other a vector-tile database, each failing when the
  // server does not answer (on a closed loopback port); a vector-tile
  // template that is neither https nor http to a loopback host is refused
  // before anything is sent, since its access token would travel in clear.
  const std::string host = "http://127.0.0.1:" + std::to_string(VeldspireTest::ClosedLoopbackPort());
  const struct {
    std::string name;
    uint32_t code;
  } cases[] = {{host + "/world.vdm1", KErrorInternetIo},
               {host + "/tiles", KErrorInternetIo},
               {"http://192.0.2.1/tiles", KErrorInvalidArgument},
               {"https:", KErrorInvalidArgument}};
  // The database itself is dropped inside the lambda; only the error that the attempt ends in is
  // compared. KErrorInternetIo means that the name got as far as a connection,
  // KErrorInvalidArgument that it was refused before one.
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { engine.Engine()->NewDataBase(FilePolicy::Default, String(c.name), ""); }), c.code)
        << c.name;
  // The scheme's colon decides: a bare "https:" is handled as an online name in the table above,
  // while this name has no colon after its first letters and goes to the file readers.
  EXPECT_EQ(ErrorOf([&] { engine.Engine()->NewDataBase(FilePolicy::Default, String("httpx.vdm1"), ""); }),
            KErrorMapNotFound)
      << "a file whose name begins \"http\" is a file, and a missing one is not found (6) as a map (63)";
}

// Two engines, the second a copy of the first, draw text from one DejaVu
// file read through a stream (it is larger than the fonts read into
// memory) on two threads at once.
TEST(FrameworkEngineTest, CopiesDrawFromOneStreamedFontOnTwoThreads) {
  VELDSPIRE_REQUIRE_FILE(VeldspireTest::KDejaVuSans);
  FrameworkEngine source{String(VeldspireTest::KDejaVuSans)};
  ASSERT_EQ(source.Engine()->TypefaceResources().size(), 1u);
  // A precondition of the test: with a font held in memory the two threads would not be reading a
  // file at all.
  ASSERT_TRUE(source.Engine()->TypefaceResources()[0]->data.stream) << "the font is read through a stream";
  Result result;
  std::unique_ptr<FrameworkEngine> copy = source.Copy(result, true);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->Engine()->TypefaceResources().size(), 1u);
  // A stream has a current position, so two threads reading through one could move it under each
  // other.
  EXPECT_NE(copy->Engine()->TypefaceResources()[0]->data.stream, source.Engine()->TypefaceResources()[0]->data.stream)
      << "each engine reads the file through its own stream";

  // Many different characters, so that both threads load glyphs from the
  // file while the other does.
  std::u16string first;
  std::u16string second;
  // The first string has the 94 visible ASCII characters. The second has 192 accented and extended
  // Latin ones, then Greek and Cyrillic.
  for (char16_t c = 0x21; c < 0x7F; c++) first += c;
  for (char16_t c = 0xC0; c < 0x180; c++) second += c;
  for (char16_t c = 0x391; c < 0x3CA; c++) second += c;
  for (char16_t c = 0x410; c < 0x450; c++) second += c;

  std::atomic<int> ready{0};
  // Sized before the threads start, so each thread assigns only its own element and the vector
  // never reallocates under them.
  std::vector<Bitmap> drawn(2);
  auto draw = [&](int index, std::shared_ptr<CEngine> engine) {
    // Each thread counts itself in and then waits until both have arrived, so that neither
    // finishes its drawing before the other has begun.
    ready++;
    while (ready.load() < 2) std::this_thread::yield();
    drawn[index] = DrawSample(engine, first.c_str(), second.c_str());
  };
  std::thread a(draw, 0, source.Engine());
  std::thread b(draw, 1, copy->Engine());
  // Both threads must have ended before their bitmaps are read and before the source engine is
  // used again below.
  a.join();
  b.join();
  // The reference is drawn by the source engine with no other thread running, so any difference
  // comes from drawing at the same time or from the copy.
  const Bitmap alone = DrawSample(source.Engine(), first.c_str(), second.c_str());
  for (const Bitmap& bitmap : drawn) {
    ASSERT_EQ(bitmap.Height(), alone.Height());
    // Rows are compared one at a time over the pixels alone, 200 * 4 = 800 bytes, so any padding
    // after a row plays no part.
    for (uint32_t y = 0; y < alone.Height(); y++)
      ASSERT_EQ(std::memcmp(bitmap.Row(y), alone.Row(y), alone.Width() * 4), 0) << "row " << y;
  }
}

}  // namespace
