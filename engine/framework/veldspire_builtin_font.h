// The sans-serif TrueType font built into the program, used when a
// framework engine is made without a font file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VeldspireCore {

// The font's bytes; they live as long as the program.
const uint8_t* BuiltInFontData() noexcept;
size_t BuiltInFontLength() noexcept;

}  // namespace VeldspireCore
