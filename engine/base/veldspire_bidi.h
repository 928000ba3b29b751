// Bidirectional ordering of UTF-16 text from logical to display order, with
// contextual shaping of Arabic letters (and lam-alef ligatures) and mirroring
// of characters in right-to-left runs. The ordering follows the Unicode
// bidirectional algorithm without isolates; BidiEngine keeps the embedding
// state so that the pieces of one paragraph can be ordered in turn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VeldspireCore {

// The override of an embedding level.
enum class BidiOverride : uint8_t { None = 0, LeftToRight = 1, RightToLeft = 2 };

// The direction of a paragraph: taken from its first strong character (with
// a default for text without one), or fixed.
enum class BidiParDir : int {
  LeftToRightDefault = 0,  // from the text, left to right without a strong character
  RightToLeftDefault = 1,  // from the text, right to left without a strong character
  LeftToRight = 2,
  RightToLeft = 3
};

// One run of text: a unit count, a bidi class bit (KBidiL and so on, from
// base/veldspire_char.h) and an embedding level.
struct BidiRun {
  int32_t length;
  int32_t type;
  int32_t level;
};

// The contextual forms (initial, medial, final; 0 where a form does not
// exist) of the Arabic letters U+0622 to U+06D3 (entries 0 to 177) and of
// the four lam-alef ligatures U+FEF5, U+FEF7, U+FEF9 and U+FEFB (178 to 181).
extern const uint16_t arabic_contextual_form[182][3];

class BidiEngine {
 public:
  // The embedding stack holds at most this many entries.
  static constexpr int KMaxStackDepth = 64;
  // The highest embedding level.
  static constexpr int KMaxLevel = 61;

  // One entry: the paragraph's base level and no override.
  BidiEngine() noexcept;

  // Pushes an embedding: the least odd (right to left) or even (left to
  // right) level above the current one, with the given override. A level
  // above 61 is not pushed.
  void Push(bool rightToLeft, BidiOverride override) noexcept;
  // The level of the base entry, the paragraph's level.
  int ParagraphLevel() const noexcept { return m_stack[0].level; }
  // The level of the top entry, the current embedding level.
  int Level() const noexcept { return m_stack[m_top].level; }

  // Reorders text[0, length) in place from logical to display order, then
  // shapes Arabic runs and mirrors right-to-left runs. newLength receives
  // the length left after explicit formatting and BN characters and
  // ligature placeholders are removed. values, when not null, holds one
  // value per unit and is permuted and compacted with the units. A new
  // paragraph resets the embedding stack first.
  void Order(uint16_t* text, size_t length, size_t& newLength, BidiParDir direction, bool newParagraph, int* values);

  // The last stage of Order over the runs [first, last), which cover the
  // text in display order: shapes every run of more than one unit when
  // shapeArabic is set, mirrors the units of right-to-left runs, and removes
  // the placeholders of ligatures (length and values follow).
  static void ShapeAndMirror(uint16_t* text, size_t& length, bool shapeArabic, int* values, BidiRun* first,
                             BidiRun* last);

  // Gives the Arabic letters of one run in display order their contextual
  // forms and forms lam-alef ligatures (the alef becomes the placeholder
  // 0xFFFF). Returns the number of ligatures.
  static size_t ShapeArabic(uint16_t* text, size_t length);

 private:
  struct Entry {
    uint8_t level;
    BidiOverride override;
  };

  void Reset() noexcept;
  // Pops the top entry; the base entry stays.
  void Pop() noexcept;

  Entry m_stack[KMaxStackDepth];
  int32_t m_top = 0;
};

}  // namespace VeldspireCore
