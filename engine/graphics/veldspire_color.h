// Color: the engine's 32-bit colour value, its blending arithmetic and its
// text syntax ("red", "#rrggbb", "red+0.25blue"...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace VeldspireCore {

class MString;
class String;

// A colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31 (0
// transparent, 255 opaque); channels are not premultiplied. Held and passed
// by value; converts to and from its 32-bit value, so code that decides
// whether to draw compares it with 0x00FFFFFF.
class Color {
 public:
  constexpr Color() noexcept = default;
  constexpr Color(uint32_t value) noexcept : m_value(value) {}
  // Opaque black, then Set from the text; the count Set returns is dropped.
  explicit Color(const MString& text);
  explicit Color(const String& text);

  constexpr operator uint32_t() const noexcept { return m_value; }
  constexpr uint32_t Value() const noexcept { return m_value; }
  constexpr int Red() const noexcept { return m_value & 0xFF; }
  constexpr int Green() const noexcept { return (m_value >> 8) & 0xFF; }
  constexpr int Blue() const noexcept { return (m_value >> 16) & 0xFF; }
  constexpr int Alpha() const noexcept { return m_value >> 24; }

  // Builds a colour from its four channels, each 0..255.
  static constexpr Color FromRgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) noexcept {
    return Color(red | green << 8 | blue << 16 | alpha << 24);
  }

  // Parses a colour text and stores the colour; returns the number of
  // UTF-16 units used. The text was a valid colour exactly when the result
  // is non-zero and equals the text's length. Never throws: on a failure the
  // colour becomes opaque black and the result counts the complete segments
  // before the failing one.
  size_t Set(const MString& text);
  // The same on raw UTF-16 units.
  size_t Set(const uint16_t* units, size_t length);

  // Moves this colour towards `other` by amount / 256 in each channel,
  // alpha included; amount <= 0 changes nothing, >= 255 replaces.
  constexpr void Blend(Color other, int amount) noexcept;
  // Mixes `other` in by its own alpha and keeps this colour's alpha;
  // nothing happens when either alpha is 0.
  constexpr void Blend(Color other) noexcept;
  // alpha = (alpha * factor + 255) >> 8 for an opacity factor 0..255.
  constexpr void CombineAlpha(int factor) noexcept;
  // Premultiplies red, green and blue by alpha when alpha is below 255.
  constexpr void PremultiplyAlpha() noexcept;

 private:
  uint32_t m_value = 0;
};

// Opaque black, the default paint.
inline constexpr Color KOpaqueBlack = 0xFF000000;

// The colour with its alpha replaced by `alpha` (0..255).
constexpr Color WithAlpha(Color color, int alpha) noexcept {
  return (color.Value() & 0x00FFFFFF) | static_cast<uint32_t>(alpha) << 24;
}

// The engine's product of two quantities 0..255.
constexpr int MulByte(int a, int b) noexcept { return (a * b + 255) >> 8; }

constexpr void Color::Blend(Color other, int amount) noexcept {
  if (amount <= 0) return;
  if (amount >= 255) {
    m_value = other.m_value;
    return;
  }
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int c = (m_value >> shift) & 0xFF;
    int o = (other.m_value >> shift) & 0xFF;
    // An arithmetic shift: a negative step rounds towards minus infinity.
    int step = ((o - c) * amount + 255) >> 8;
    result |= static_cast<uint32_t>((c + step) & 0xFF) << shift;
  }
  m_value = result;
}

constexpr void Color::Blend(Color other) noexcept {
  int amount = other.Alpha();
  if (amount == 0 || Alpha() == 0) return;
  Blend(Color((other.m_value & 0x00FFFFFF) | (m_value & 0xFF000000)), amount);
}

constexpr void Color::CombineAlpha(int factor) noexcept {
  // The factor is an opacity; values outside 0..255 are taken as its limits
  // so that the alpha stays a byte.
  if (factor < 0) factor = 0;
  if (factor > 255) factor = 255;
  uint32_t alpha = static_cast<uint32_t>(MulByte(Alpha(), factor));
  m_value = (m_value & 0x00FFFFFF) | alpha << 24;
}

constexpr void Color::PremultiplyAlpha() noexcept {
  int alpha = Alpha();
  if (alpha == 255) return;
  m_value = FromRgba(MulByte(Red(), alpha), MulByte(Green(), alpha), MulByte(Blue(), alpha), alpha);
}

// One entry of the named-colour table.
struct TNamedColor {
  const char* name;  // lower-case ASCII letters only
  Color color;
};

// The named colours: the SVG 1.1 keywords, four NCS colours, "none" and
// "transparent", sorted by name so that they can be searched by halving.
constexpr size_t KNamedColorCount = 153;
extern const std::array<TNamedColor, KNamedColorCount> TheColor;

// Finds a name of lower-case letters in TheColor; false when absent.
bool FindNamedColor(const uint16_t* units, size_t length, Color& color) noexcept;

}  // namespace VeldspireCore
