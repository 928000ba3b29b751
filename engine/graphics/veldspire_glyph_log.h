// CGlyphLog: a ring of the glyphs drawn last, where each went and in which
// colour, so that accepted label text can be drawn again, or measured, from
// the glyphs its drawing logged.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "base/veldspire_point.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class Bitmap;

// One entry of the glyph log: the glyph, the rendering of it that was
// drawn (a glyph keeps only its latest rendering, which a later size or
// sub-pixel position replaces) and where its top-left pixel went.
struct TLoggedGlyph {
  std::shared_ptr<const CGlyph> glyph;
  std::shared_ptr<const Bitmap> bitmap;
  Point position;
  Color color{0xFF000000};
};

class CGlyphLog {
 public:
  // The number of entries of the ring.
  static constexpr size_t KSize = 1025;

  // Records a drawn glyph at the next index.
  void Log(const CGlyph& glyph, const Point& position, Color color) {
    TLoggedGlyph& entry = m_entries[m_index];
    entry.glyph = glyph.weak_from_this().lock();
    entry.bitmap = glyph.bitmap;
    entry.position = position;
    entry.color = color;
    m_index = m_index == static_cast<int>(KSize) - 1 ? 0 : m_index + 1;
  }
  const TLoggedGlyph& Entry(size_t index) const noexcept { return m_entries[index]; }
  // The index the next glyph is logged at.
  int Index() const noexcept { return m_index; }
  // Drops the glyphs held (and so the typefaces they keep alive).
  void Clear() noexcept {
    for (TLoggedGlyph& entry : m_entries) entry.glyph.reset();
  }

  // Calls `f` with each entry from `start` up to the current index that
  // holds a bitmap; nothing for a start outside the log.
  template <typename F>
  void ForEachSince(int start, F&& f) const {
    constexpr int size = static_cast<int>(KSize);
    if (start < 0 || start >= size) return;
    int count = m_index - start;
    if (count < 0) count += size;
    for (int i = 0, index = start; i < count; i++, index = index + 1 == size ? 0 : index + 1) {
      const TLoggedGlyph& entry = m_entries[static_cast<size_t>(index)];
      if (entry.bitmap) f(entry);
    }
  }

 private:
  std::array<TLoggedGlyph, KSize> m_entries;
  int m_index = 0;
};

}  // namespace VeldspireCore
