// The built-in font: the build embeds the file VELDSPIRE_BUILTIN_FONT_FILE
// (DejaVu Sans from Debian's fonts-dejavu-core) as read-only data; it is
// never kept in the source tree.
#include "framework/veldspire_builtin_font.h"

#ifndef VELDSPIRE_BUILTIN_FONT_FILE
#error "VELDSPIRE_BUILTIN_FONT_FILE names the font file to embed"
#endif

// The bytes, then their count as a 64-bit number worked out by the
// assembler.
__asm__(
    ".pushsection .rodata\n"
    ".balign 16\n"
    ".globl veldspire_builtin_font_bytes\n"
    ".type veldspire_builtin_font_bytes, @object\n"
    "veldspire_builtin_font_bytes:\n"
    ".incbin \"" VELDSPIRE_BUILTIN_FONT_FILE
    "\"\n"
    "veldspire_builtin_font_bytes_end:\n"
    ".balign 8\n"
    ".globl veldspire_builtin_font_length\n"
    ".type veldspire_builtin_font_length, @object\n"
    "veldspire_builtin_font_length:\n"
    ".quad veldspire_builtin_font_bytes_end - veldspire_builtin_font_bytes\n"
    ".popsection\n");

extern "C" const uint8_t veldspire_builtin_font_bytes[];
extern "C" const uint64_t veldspire_builtin_font_length;

namespace VeldspireCore {

const uint8_t* BuiltInFontData() noexcept { return veldspire_builtin_font_bytes; }

size_t BuiltInFontLength() noexcept { return static_cast<size_t>(veldspire_builtin_font_length); }

}  // namespace VeldspireCore
