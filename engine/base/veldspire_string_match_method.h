// How texts are compared: a small set of flags passed by value to every
// text comparison, search and layer match.
#pragma once

#include <cstdint>

namespace VeldspireCore {

enum class StringMatchMethodFlag : uint16_t {
  None = 0,
  Prefix = 1,            // the second text may match a prefix of the first
  IgnoreSymbols = 2,     // skip what is neither letter, number nor white space
  FoldAccents = 4,       // compare without accents
  Fuzzy = 8,             // allow an edit distance of up to 2
  FoldCase = 16,         // compare in lower case
  IgnoreWhitespace = 32  // skip white space
};

class StringMatchMethod {
 public:
  using Flag = StringMatchMethodFlag;

  constexpr StringMatchMethod() noexcept = default;
  // The union of up to six flags.
  constexpr StringMatchMethod(Flag f1, Flag f2 = Flag::None, Flag f3 = Flag::None, Flag f4 = Flag::None,
                              Flag f5 = Flag::None, Flag f6 = Flag::None) noexcept
      : m_bits(Bit(f1) | Bit(f2) | Bit(f3) | Bit(f4) | Bit(f5) | Bit(f6)) {}
  // A method from its stored 16-bit value.
  static constexpr StringMatchMethod FromBits(uint16_t bits) noexcept {
    StringMatchMethod m;
    m.m_bits = bits;
    return m;
  }
  constexpr uint16_t Bits() const noexcept { return m_bits; }

  // Whether any of the given flags is set.
  constexpr bool AnyAreSet(Flag f1, Flag f2 = Flag::None, Flag f3 = Flag::None, Flag f4 = Flag::None,
                           Flag f5 = Flag::None, Flag f6 = Flag::None) const noexcept {
    return (m_bits & (Bit(f1) | Bit(f2) | Bit(f3) | Bit(f4) | Bit(f5) | Bit(f6))) != 0;
  }
  // Whether the method skips the code point: white space under
  // IgnoreWhitespace, other non-alphanumeric characters under IgnoreSymbols.
  bool Ignore(int codePoint) const noexcept;

  constexpr bool operator==(const StringMatchMethod&) const noexcept = default;

  static const StringMatchMethod Exact;
  static const StringMatchMethod Prefix;
  static const StringMatchMethod FoldAccents;
  static const StringMatchMethod FoldCase;
  static const StringMatchMethod Fold;
  static const StringMatchMethod Loose;
  static const StringMatchMethod Fuzzy;

 private:
  static constexpr uint16_t Bit(Flag f) noexcept { return static_cast<uint16_t>(f); }

  uint16_t m_bits = 0;
};

inline constexpr StringMatchMethod StringMatchMethod::Exact{};
inline constexpr StringMatchMethod StringMatchMethod::Prefix{Flag::Prefix};
inline constexpr StringMatchMethod StringMatchMethod::FoldAccents{Flag::FoldAccents};
inline constexpr StringMatchMethod StringMatchMethod::FoldCase{Flag::FoldCase};
inline constexpr StringMatchMethod StringMatchMethod::Fold{Flag::FoldCase, Flag::FoldAccents};
inline constexpr StringMatchMethod StringMatchMethod::Loose{Flag::IgnoreSymbols, Flag::IgnoreWhitespace,
                                                            Flag::FoldAccents, Flag::FoldCase};
inline constexpr StringMatchMethod StringMatchMethod::Fuzzy{Flag::IgnoreSymbols, Flag::IgnoreWhitespace,
                                                            Flag::FoldAccents, Flag::Fuzzy, Flag::FoldCase};

}  // namespace VeldspireCore
