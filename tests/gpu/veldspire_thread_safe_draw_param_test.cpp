// The worker threads' copy of the disabled layers.
#include "gpu/veldspire_thread_safe_draw_param.h"

#include <gtest/gtest.h>

#include <thread>

#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"

using namespace VeldspireCore;

namespace {

TEST(ThreadSafeDrawParamTest, SetReportsChanges) {
  TThreadSafeDrawParam shared;
  CMapDrawParam param;
  // A new shared copy has no disabled layers, so default parameters change nothing.
  EXPECT_FALSE(shared.Set(param));
  param.DisableLayer(String("roads"));
  EXPECT_TRUE(shared.Set(param));
  EXPECT_FALSE(shared.Set(param));
  // One name replaces another, so the number of disabled layers stays at one and only comparing
  // the names shows the change.
  param.EnableLayer(String("roads"));
  param.DisableLayer(String("Roads"));
  EXPECT_TRUE(shared.Set(param)) << "names compare exactly";
  const auto disabled = shared.DisabledLayers();
  ASSERT_EQ(disabled.size(), 1u);
  EXPECT_EQ(*disabled.begin(), Text(u"Roads"));
}

TEST(ThreadSafeDrawParamTest, EnabledLayerArrayUsesLayerPatterns) {
  MapStyleParam styleParam;
  CMapStyle style(styleParam, nullptr);
  for (const char* name : {"road/", "water", "road/minor", "road"}) {
    auto layer = std::make_shared<CLayerStyle>();
    layer->name = String(name);
    style.layers.push_back(layer);
  }
  TThreadSafeDrawParam shared;
  EXPECT_EQ(*shared.CreateEnabledLayerArray(style), std::vector<bool>({true, true, true, true}));
  CMapDrawParam param;
  param.DisableLayer(String("road/minor"));
  shared.Set(param);
  // The result follows the order of style.layers. Disabling "road/minor" also turns off "road/",
  // whose name ends in a slash, but leaves the plain "road" on until it is disabled by its own
  // name.
  EXPECT_EQ(*shared.CreateEnabledLayerArray(style), std::vector<bool>({false, true, false, true}));
  param.DisableLayer(String("road"));
  shared.Set(param);
  EXPECT_EQ(*shared.CreateEnabledLayerArray(style), std::vector<bool>({false, true, false, false}));
}

TEST(ThreadSafeDrawParamTest, ReadAndWrittenFromSeveralThreads) {
  TThreadSafeDrawParam shared;
  std::thread writer([&] {
    // The parameters belong to the writer alone; the two threads meet only in the shared object.
    // Layers are added and none is enabled again, so a reader must never see the count fall.
    CMapDrawParam param;
    for (int i = 0; i < 200; i++) {
      param.DisableLayer(String(std::to_string(i)));
      shared.Set(param);
    }
  });
  size_t last = 0;
  for (int i = 0; i < 200; i++) {
    const size_t count = shared.DisabledLayers().size();
    EXPECT_GE(count, last);
    last = count;
  }
  // Joining first makes sure that the last Set has happened before the final count.
  writer.join();
  EXPECT_EQ(shared.DisabledLayers().size(), 200u);
}

}  // namespace
