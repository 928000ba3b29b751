// Loads a font file through FreeType, then for every face (at most four)
// checks characters, renders glyphs at a size and slant chosen by the input
// and draws a line of text with it into a small bitmap context.
//
// The input is the font file alone, so that font files are seeds as they
// are; its length chooses the size and slant.
#include <cstdint>
#include <memory>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "fuzz_support.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_freetype_accessor.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"

using namespace VeldspireCore;

namespace {

const int KCodes[] = {'A', 'g', ' ', '1', 0xE9, 0x416, 0x5D0, 0x627, 0x4E00, 0x1F600};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const double pixelSize = static_cast<double>(size % 64 + 1);
  const double slant = (static_cast<int>(size / 64 % 9) - 4) * 0.25;

  auto engine = std::make_shared<CEngine>();
  engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
  try {
    engine->LoadTypefaceResource(data, size, true);
  } catch (const Result&) {
    return 0;
  }
  TypefaceInstance instance;
  instance.SetToSize(pixelSize);
  instance.transform.c = slant;
  const CTypefaceResource& resource = *engine->TypefaceResources().back();
  for (size_t i = 0; i < resource.typefaces.size() && i < 4; i++) {
    CTypeface& typeface = *resource.typefaces[i];
    try {
      typeface.SetInstance(instance);
      for (int code : KCodes) {
        if (!typeface.HasCharacter(code)) continue;
        std::unique_ptr<CGlyph> glyph = typeface.Glyph(code);
        if (auto* outline = dynamic_cast<CFreeTypeOutlineGlyph*>(glyph.get()))
          outline->ConvertGlyphToBitmap(instance, 17, 45);
      }
    } catch (const Result&) {
    }
  }

  C32BitColorBitmapGraphicsContext context(engine, 64, 32);
  FontSpec spec;
  spec.instance = instance;
  Font font(engine, spec);
  TextParam param;
  TextMetrics metrics;
  try {
    font.DrawText(&context, String("Ag 1\xC3\xA9\xD0\x96\xE4\xB8\x80"), Point2<double>(2, 20), param, metrics);
  } catch (const Result&) {
  }
  return 0;
}
