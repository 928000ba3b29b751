#include "base/veldspire_bidi.h"

#include <algorithm>
#include <memory>

#include "base/veldspire_char.h"
#include "base/veldspire_label_codes.h"
#include "base/veldspire_result.h"
#include "base/veldspire_small_array.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

const uint16_t arabic_contextual_form[182][3] = {
    {0x0000, 0x0000, 0xFE82},
    {0x0000, 0x0000, 0xFE84},
    {0x0000, 0x0000, 0xFE86},
    {0x0000, 0x0000, 0xFE88},  // U+0622
    {0xFE8B, 0xFE8C, 0xFE8A},
    {0x0000, 0x0000, 0xFE8E},
    {0xFE91, 0xFE92, 0xFE90},
    {0x0000, 0x0000, 0xFE94},  // U+0626
    {0xFE97, 0xFE98, 0xFE96},
    {0xFE9B, 0xFE9C, 0xFE9A},
    {0xFE9F, 0xFEA0, 0xFE9E},
    {0xFEA3, 0xFEA4, 0xFEA2},  // U+062A
    {0xFEA7, 0xFEA8, 0xFEA6},
    {0x0000, 0x0000, 0xFEAA},
    {0x0000, 0x0000, 0xFEAC},
    {0x0000, 0x0000, 0xFEAE},  // U+062E
    {0x0000, 0x0000, 0xFEB0},
    {0xFEB3, 0xFEB4, 0xFEB2},
    {0xFEB7, 0xFEB8, 0xFEB6},
    {0xFEBB, 0xFEBC, 0xFEBA},  // U+0632
    {0xFEBF, 0xFEC0, 0xFEBE},
    {0xFEC3, 0xFEC4, 0xFEC2},
    {0xFEC7, 0xFEC8, 0xFEC6},
    {0xFECB, 0xFECC, 0xFECA},  // U+0636
    {0xFECF, 0xFED0, 0xFECE},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+063A
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0640, 0x0640, 0x0640},
    {0xFED3, 0xFED4, 0xFED2},  // U+063E
    {0xFED7, 0xFED8, 0xFED6},
    {0xFEDB, 0xFEDC, 0xFEDA},
    {0xFEDF, 0xFEE0, 0xFEDE},
    {0xFEE3, 0xFEE4, 0xFEE2},  // U+0642
    {0xFEE7, 0xFEE8, 0xFEE6},
    {0xFEEB, 0xFEEC, 0xFEEA},
    {0x0000, 0x0000, 0xFEEE},
    {0xFBE8, 0xFBE9, 0xFEF0},  // U+0646
    {0xFEF3, 0xFEF4, 0xFEF2},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+064A
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+064E
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+0652
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+0656
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+065A
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+065E
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+0662
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+0666
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+066A
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0xFB51},  // U+066E
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+0672
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0xFB68, 0xFB69, 0xFB67},  // U+0676
    {0xFB60, 0xFB61, 0xFB5F},
    {0xFB54, 0xFB55, 0xFB53},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+067A
    {0xFB58, 0xFB59, 0xFB57},
    {0xFB64, 0xFB65, 0xFB63},
    {0xFB5C, 0xFB5D, 0xFB5B},
    {0x0000, 0x0000, 0x0000},  // U+067E
    {0x0000, 0x0000, 0x0000},
    {0xFB78, 0xFB79, 0xFB77},
    {0xFB74, 0xFB75, 0xFB73},
    {0x0000, 0x0000, 0x0000},  // U+0682
    {0xFB7C, 0xFB7D, 0xFB7B},
    {0xFB80, 0xFB81, 0xFB7F},
    {0x0000, 0x0000, 0xFB89},
    {0x0000, 0x0000, 0x0000},  // U+0686
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0xFB85},
    {0x0000, 0x0000, 0xFB83},  // U+068A
    {0x0000, 0x0000, 0xFB87},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0xFB8D},  // U+068E
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+0692
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0xFB8B},
    {0x0000, 0x0000, 0x0000},  // U+0696
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+069A
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+069E
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0xFB6C, 0xFB6D, 0xFB6B},
    {0x0000, 0x0000, 0x0000},  // U+06A2
    {0xFB70, 0xFB71, 0xFB6F},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0xFB90, 0xFB91, 0xFB8F},  // U+06A6
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0xFBD5, 0xFBD6, 0xFBD4},  // U+06AA
    {0x0000, 0x0000, 0x0000},
    {0xFB94, 0xFB95, 0xFB93},
    {0x0000, 0x0000, 0x0000},
    {0xFB9C, 0xFB9D, 0xFB9B},  // U+06AE
    {0x0000, 0x0000, 0x0000},
    {0xFB98, 0xFB99, 0xFB97},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+06B2
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+06B6
    {0x0000, 0x0000, 0xFB9F},
    {0xFBA2, 0xFBA3, 0xFBA1},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},  // U+06BA
    {0xFBAC, 0xFBAD, 0xFBAB},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0xFBA5},
    {0xFBA8, 0xFBA9, 0xFBA7},  // U+06BE
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0xFBE1},  // U+06C2
    {0x0000, 0x0000, 0xFBDA},
    {0x0000, 0x0000, 0xFBD8},
    {0x0000, 0x0000, 0xFBDC},
    {0x0000, 0x0000, 0xFBE3},  // U+06C6
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0xFBDF},
    {0xFBFE, 0xFBFF, 0xFBFD},
    {0x0000, 0x0000, 0x0000},  // U+06CA
    {0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000},
    {0xFBE6, 0xFBE7, 0xFBE5},
    {0x0000, 0x0000, 0x0000},  // U+06CE
    {0x0000, 0x0000, 0xFBAF},
    {0x0000, 0x0000, 0xFBB1},  // U+06D2
    // The lam-alef ligatures: with alef madda, hamza above, hamza below, plain alef.
    {0x0000, 0x0000, 0xFEF6},
    {0x0000, 0x0000, 0xFEF8},
    {0x0000, 0x0000, 0xFEFA},
    {0x0000, 0x0000, 0xFEFC},
};

namespace {

constexpr uint32_t KStrongLeft = KBidiL | KBidiLRE | KBidiLRO;
constexpr uint32_t KStrongRight = KBidiR | KBidiAL | KBidiRLE | KBidiRLO;
constexpr uint32_t KExplicit = KBidiLRE | KBidiLRO | KBidiRLE | KBidiRLO | KBidiPDF;
constexpr uint32_t KNeutral = KBidiB | KBidiS | KBidiWS | KBidiON;
constexpr uint16_t KLigaturePlaceholder = 0xFFFF;

using RunArray = CSmallArray<BidiRun, 8>;

inline uint32_t BidiClass(uint16_t unit) noexcept { return Char(unit).BidiType(); }

// L or R by the parity of a level.
inline int32_t Direction(int level) noexcept { return (level & 1) ? KBidiR : KBidiL; }

// The direction a resolved class counts as beside neutrals.
inline int32_t StrongDirection(int32_t type) noexcept { return type == static_cast<int32_t>(KBidiL) ? KBidiL : KBidiR; }

inline bool IsArabicMark(uint16_t c) noexcept { return c >= 0x064B && c <= 0x0655; }

// The entry of arabic_contextual_form for a unit, or -1.
inline int FormEntry(uint16_t c) noexcept {
  if (c >= 0x0622 && c <= 0x06D3) return c - 0x0622;
  switch (c) {
    case 0xFEF5:
      return 178;
    case 0xFEF7:
      return 179;
    case 0xFEF9:
      return 180;
    case 0xFEFB:
      return 181;
    default:
      return -1;
  }
}

// Whether a unit joins the letter on its left (the logically following one).
inline bool JoinsOnLeft(uint16_t c) noexcept {
  int e = FormEntry(c);
  return e >= 0 && (arabic_contextual_form[e][0] != 0 || arabic_contextual_form[e][1] != 0);
}

// Whether a unit joins the letter on its right (the logically preceding one).
inline bool JoinsOnRight(uint16_t c) noexcept {
  int e = FormEntry(c);
  return e >= 0 && (arabic_contextual_form[e][1] != 0 || arabic_contextual_form[e][2] != 0);
}

// The isolated lam-alef ligature of an alef, or 0 for any other unit.
inline uint16_t LamAlefLigature(uint16_t alef) noexcept {
  switch (alef) {
    case 0x0622:
      return 0xFEF5;
    case 0x0623:
      return 0xFEF7;
    case 0x0625:
      return 0xFEF9;
    case 0x0627:
      return 0xFEFB;
    default:
      return 0;
  }
}

// An array of n elements, inline up to N, else on the heap.
template <typename T, size_t N>
class TLocalArray {
 public:
  explicit TLocalArray(size_t n) : m_data(m_inline) {
    if (n > N) {
      m_heap = std::make_unique_for_overwrite<T[]>(n);
      m_data = m_heap.get();
    }
  }
  TLocalArray(const TLocalArray&) = delete;
  TLocalArray& operator=(const TLocalArray&) = delete;
  T* Data() noexcept { return m_data; }
  T& operator[](size_t i) noexcept { return m_data[i]; }

 private:
  T m_inline[N];
  std::unique_ptr<T[]> m_heap;
  T* m_data;
};

// Splits the text into runs of one class; see BidiEngine::Order.
void MakeRuns(const uint16_t* text, size_t length, RunArray& runs, bool& anyArabic, bool& anyRemovable) {
  uint32_t next = length > 0 ? BidiClass(text[0]) : 0;
  for (size_t i = 0; i < length; i++) {
    uint32_t type = next;
    next = i + 1 < length ? BidiClass(text[i + 1]) : 0;
    if (type == KBidiAL) anyArabic = true;
    if (type & (KExplicit | KBidiBN)) anyRemovable = true;
    BidiRun* last = runs.IsEmpty() ? nullptr : &runs[runs.Size() - 1];
    if (type == KBidiWS && last && (last->type & (KBidiL | KBidiR | KBidiAL)) &&
        next == static_cast<uint32_t>(last->type)) {
      // A single space between two words of one direction stays in their run.
      last->length++;
      continue;
    }
    if (last && static_cast<uint32_t>(last->type) == type && type != KBidiCS && type != KBidiES) {
      last->length++;
      continue;
    }
    runs.Append(BidiRun{1, static_cast<int32_t>(type), 0});
  }
}

// Removes the units (and values) of the BN runs; returns the new run count.
size_t RemoveBoundaryNeutrals(uint16_t* text, int* values, BidiRun* runs, size_t runCount, size_t& length) {
  size_t source = 0;
  size_t dest = 0;
  size_t kept = 0;
  for (size_t r = 0; r < runCount; r++) {
    size_t n = static_cast<size_t>(runs[r].length);
    if (runs[r].type == static_cast<int32_t>(KBidiBN)) {
      source += n;
      continue;
    }
    if (source != dest) {
      std::copy(text + source, text + source + n, text + dest);
      if (values) std::copy(values + source, values + source + n, values + dest);
    }
    source += n;
    dest += n;
    runs[kept++] = runs[r];
  }
  length = dest;
  return kept;
}

// The weak-type rules, in one pass over the runs and a second for EN after L.
void ResolveWeakTypes(BidiRun* run, size_t n, int paragraphLevel) {
  int32_t lastStrong = KBidiL;
  // The class of the previous run in the level run before the rules below
  // changed it (after a mark took its class), or the start-of-sequence type.
  uint32_t previousClass = KBidiL;
  for (size_t i = 0; i < n; i++) {
    if (i == 0 || run[i].level != run[i - 1].level) {
      lastStrong = Direction(std::max(i == 0 ? paragraphLevel : run[i - 1].level, run[i].level));
      previousClass = static_cast<uint32_t>(lastStrong);
    }
    uint32_t type = static_cast<uint32_t>(run[i].type);
    if (type == KBidiNSM) type = previousClass;
    previousClass = type;
    if (type == KBidiL || type == KBidiR) {
      lastStrong = static_cast<int32_t>(type);
    } else if (type == KBidiAL) {
      lastStrong = KBidiAL;
      type = KBidiR;
    } else if (type == KBidiEN) {
      if (lastStrong == static_cast<int32_t>(KBidiAL)) type = KBidiAN;
    } else if (type == KBidiES || type == KBidiCS) {
      // The previous run as resolved already, the next one as it was.
      uint32_t previous = i > 0 ? static_cast<uint32_t>(run[i - 1].type) : 0;
      uint32_t following = i + 1 < n ? static_cast<uint32_t>(run[i + 1].type) : 0;
      if (i == 0 || i + 1 == n) {
        type = KBidiON;
      } else if (previous == KBidiEN && following == KBidiEN) {
        type = KBidiEN;
      } else if (type == KBidiCS && previous == KBidiAN && following == KBidiAN) {
        type = KBidiAN;
      } else {
        type = KBidiON;
      }
    } else if (type == KBidiET) {
      if (i > 0 && run[i - 1].type == static_cast<int32_t>(KBidiEN)) {
        type = KBidiEN;
      } else {
        size_t j = i + 1;
        while (j < n && run[j].type == static_cast<int32_t>(KBidiET)) j++;
        type = j < n && run[j].type == static_cast<int32_t>(KBidiEN) ? KBidiEN : KBidiON;
      }
    }
    run[i].type = static_cast<int32_t>(type);
  }

  for (size_t i = 0; i < n; i++) {
    if (i == 0 || run[i].level != run[i - 1].level) {
      lastStrong = Direction(std::max(i == 0 ? paragraphLevel : run[i - 1].level, run[i].level));
    }
    int32_t type = run[i].type;
    if (type == static_cast<int32_t>(KBidiL) || type == static_cast<int32_t>(KBidiR)) {
      lastStrong = type;
    } else if (type == static_cast<int32_t>(KBidiEN) && lastStrong == static_cast<int32_t>(KBidiL)) {
      run[i].type = KBidiL;
    }
  }
}

inline bool IsNeutral(int32_t type) noexcept { return (static_cast<uint32_t>(type) & KNeutral) != 0; }

// The neutral rules: each sequence of neutrals at one level takes the
// direction of both its neighbours when they agree, else its level's.
void ResolveNeutralTypes(BidiRun* run, size_t n, int paragraphLevel) {
  size_t i = 0;
  while (i < n) {
    if (!IsNeutral(run[i].type)) {
      i++;
      continue;
    }
    int level = run[i].level;
    size_t j = i;
    while (j < n && run[j].level == level && IsNeutral(run[j].type)) j++;
    int32_t before;
    if (i == 0 || run[i - 1].level != level) {
      before = Direction(std::max(i == 0 ? paragraphLevel : run[i - 1].level, level));
    } else {
      before = StrongDirection(run[i - 1].type);
    }
    int32_t after;
    if (j == n) {
      after = Direction(std::max(level, paragraphLevel));
    } else if (run[j].level != level) {
      after = Direction(std::max(level, run[j].level));
    } else {
      after = StrongDirection(run[j].type);
    }
    int32_t type = before == after ? before : Direction(level);
    for (size_t k = i; k < j; k++) run[k].type = type;
    i = j;
  }
}

// The implicit levels, then the reversal of every sequence at each level
// from the highest down to the lowest odd one.
void ResolveLevelsAndReorder(uint16_t* text, int* values, BidiRun* run, size_t n) {
  if (n == 0) return;
  int highest = 0;
  int lowest = INT32_MAX;
  for (size_t i = 0; i < n; i++) {
    int level = run[i].level;
    uint32_t type = static_cast<uint32_t>(run[i].type);
    if ((level & 1) == 0) {
      if (type == KBidiR) {
        level += 1;
      } else if (type == KBidiEN || type == KBidiAN) {
        level += 2;
      }
    } else if (type == KBidiL || type == KBidiEN || type == KBidiAN) {
      level += 1;
    }
    run[i].level = level;
    highest = std::max(highest, level);
    lowest = std::min(lowest, level);
  }
  // Reversing at every level down to 1 is the same as stopping at the
  // lowest level present, made odd: the lower reversals cancel in pairs.
  int lowestOdd = lowest | 1;
  for (int level = highest; level >= lowestOdd; level--) {
    size_t offset = 0;
    size_t i = 0;
    while (i < n) {
      if (run[i].level < level) {
        offset += static_cast<size_t>(run[i].length);
        i++;
        continue;
      }
      size_t j = i;
      size_t end = offset;
      while (j < n && run[j].level >= level) end += static_cast<size_t>(run[j++].length);
      std::reverse(text + offset, text + end);
      if (values) std::reverse(values + offset, values + end);
      std::reverse(run + i, run + j);
      offset = end;
      i = j;
    }
  }
  for (size_t i = 0; i < n; i++) run[i].type = Direction(run[i].level);
}

// Whether a text holds a unit that needs bidirectional processing.
bool NeedsBidi(const uint16_t* text, size_t length) noexcept {
  for (size_t i = 0; i < length; i++) {
    uint16_t c = text[i];
    if ((c >= 0x05BE && c <= 0x0900) || c == 0x200F || c == 0x202B || c == 0x202E || c > 0xFB1C) return true;
  }
  return false;
}

}  // namespace

BidiEngine::BidiEngine() noexcept { Reset(); }

void BidiEngine::Reset() noexcept {
  m_stack[0] = Entry{0, BidiOverride::None};
  m_top = 0;
}

void BidiEngine::Push(bool rightToLeft, BidiOverride override) noexcept {
  int level = m_stack[m_top].level;
  level = rightToLeft ? (level + 1) | 1 : (level + 2) & ~1;
  if (level > KMaxLevel || m_top + 1 >= KMaxStackDepth) return;
  m_stack[++m_top] = Entry{static_cast<uint8_t>(level), override};
}

void BidiEngine::Pop() noexcept {
  if (m_top > 0) m_top--;
}

void BidiEngine::Order(uint16_t* text, size_t length, size_t& newLength, BidiParDir direction, bool newParagraph,
                       int* values) {
  newLength = length;
  if (newParagraph) Reset();

  RunArray runs;
  bool anyArabic = false;
  bool anyRemovable = false;
  MakeRuns(text, length, runs, anyArabic, anyRemovable);

  // One run in the base embedding: all left to right, or all reversed.
  if (runs.Size() == 1 && m_top == 0) {
    uint32_t type = static_cast<uint32_t>(runs[0].type);
    if (type & KStrongLeft) return;
    if (type & KStrongRight) {
      if (newParagraph) m_stack[0].level = 1;
      std::reverse(text, text + length);
      if (values) std::reverse(values, values + length);
      runs[0].type = KBidiR;
      runs[0].level = 1;
      ShapeAndMirror(text, newLength, anyArabic, values, runs.begin(), runs.end());
      return;
    }
  }

  if (newParagraph) {
    int level;
    if (direction == BidiParDir::LeftToRight) {
      level = 0;
    } else if (direction == BidiParDir::RightToLeft) {
      level = 1;
    } else {
      level = direction == BidiParDir::RightToLeftDefault ? 1 : 0;
      for (const BidiRun& run : runs) {
        uint32_t type = static_cast<uint32_t>(run.type);
        if (type & (KStrongLeft | KStrongRight)) {
          level = (type & KStrongRight) ? 1 : 0;
          break;
        }
      }
    }
    m_stack[0].level = static_cast<uint8_t>(level);
  }

  // Explicit embeddings and overrides.
  for (BidiRun& run : runs) {
    uint32_t type = static_cast<uint32_t>(run.type);
    if (type & KExplicit) {
      for (int32_t k = 0; k < run.length; k++) {
        switch (type) {
          case KBidiRLO:
            Push(true, BidiOverride::RightToLeft);
            break;
          case KBidiLRE:
            Push(false, BidiOverride::None);
            break;
          case KBidiLRO:
            Push(false, BidiOverride::LeftToRight);
            break;
          case KBidiRLE:
            Push(true, BidiOverride::None);
            break;
          default:
            Pop();
            break;
        }
      }
      run.type = KBidiBN;
    } else if (type != KBidiBN) {
      BidiOverride override = m_stack[m_top].override;
      if (override == BidiOverride::LeftToRight) {
        run.type = KBidiL;
      } else if (override == BidiOverride::RightToLeft) {
        run.type = KBidiR;
      }
    }
    run.level = m_stack[m_top].level;
  }

  BidiRun* run = runs.Data();
  size_t runCount = runs.Size();
  if (anyRemovable) runCount = RemoveBoundaryNeutrals(text, values, run, runCount, newLength);

  int paragraphLevel = m_stack[0].level;
  ResolveWeakTypes(run, runCount, paragraphLevel);
  ResolveNeutralTypes(run, runCount, paragraphLevel);
  ResolveLevelsAndReorder(text, values, run, runCount);
  ShapeAndMirror(text, newLength, anyArabic, values, run, run + runCount);
}

void BidiEngine::ShapeAndMirror(uint16_t* text, size_t& length, bool shapeArabic, int* values, BidiRun* first,
                                BidiRun* last) {
  size_t ligatures = 0;
  size_t offset = 0;
  for (BidiRun* run = first; run != last; run++) {
    uint16_t* units = text + offset;
    size_t n = static_cast<size_t>(run->length);
    if (shapeArabic && n > 1) ligatures += ShapeArabic(units, n);
    if (run->type == static_cast<int32_t>(KBidiR)) {
      for (size_t k = 0; k < n; k++) units[k] = static_cast<uint16_t>(Char(units[k]).Mirrored());
    }
    offset += n;
  }
  if (ligatures == 0) return;
  // A removed placeholder's value slot goes to the unit that follows it.
  size_t kept = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] == KLigaturePlaceholder) continue;
    text[kept] = text[i];
    if (values) values[kept] = values[i];
    kept++;
  }
  length = kept;
}

size_t BidiEngine::ShapeArabic(uint16_t* text, size_t length) {
  // Lam-alef: in display order the lam stands to the right of its alef.
  size_t ligatures = 0;
  for (size_t i = 0; i < length; i++) {
    uint16_t ligature = LamAlefLigature(text[i]);
    if (ligature == 0) continue;
    size_t j = i + 1;
    while (j < length && IsArabicMark(text[j])) j++;
    if (j < length && text[j] == 0x0644) {
      text[i] = KLigaturePlaceholder;
      text[j] = ligature;
      ligatures++;
    }
  }

  // Contextual forms, left to right; leftJoins tells whether the unit to the
  // left (before it was changed) joins on its right side.
  bool leftJoins = false;
  for (size_t i = 0; i < length; i++) {
    uint16_t c = text[i];
    if (IsArabicMark(c)) continue;
    int entry = FormEntry(c);
    if (entry >= 0) {
      size_t j = i + 1;
      while (j < length && IsArabicMark(text[j])) j++;
      bool rightJoins = j < length && JoinsOnLeft(text[j]);
      const uint16_t* forms = arabic_contextual_form[entry];
      uint16_t form = 0;
      if (leftJoins && rightJoins) {
        form = forms[1] != 0 ? forms[1] : forms[2];
      } else if (leftJoins) {
        form = forms[0];
      } else if (rightJoins) {
        form = forms[2];
      }
      if (form != 0) text[i] = form;
    }
    leftJoins = JoinsOnRight(c);
  }
  return ligatures;
}

void MString::Shape(BidiParDir direction, BidiEngine* engine, bool newParagraph, bool styleMarkers) {
  const size_t length = Length();
  if (!NeedsBidi(Data(), length)) return;
  if (!Writable()) throw Result(KErrorTextUnmodifiable);
  BidiEngine localEngine;
  if (!engine) {
    engine = &localEngine;
    newParagraph = true;
  }

  size_t markers = 0;
  if (styleMarkers) {
    const uint16_t* units = Data();
    for (size_t i = 0; i < length; i++) markers += IsLabelFontCode(units[i]) ? 1 : 0;
  }
  if (markers == 0) {
    size_t newLength = length;
    engine->Order(WritableText(), length, newLength, direction, newParagraph, nullptr);
    if (newLength != length) ResizeBuffer(newLength);
    return;
  }

  // The markers are taken out before ordering, so that they cannot change
  // the order; each unit carries the marker in force before it (U+F3FF
  // before the first), and markers are put back where the style changes in
  // display order.
  const uint16_t* source = Data();
  size_t count = length - markers;
  TLocalArray<uint16_t, 64> units(count);
  TLocalArray<int, 64> styles(count);
  int style = KLabelBaseFontCode;
  for (size_t i = 0, k = 0; i < length; i++) {
    if (IsLabelFontCode(source[i])) {
      style = source[i];
      continue;
    }
    units[k] = source[i];
    styles[k++] = style;
  }
  size_t ordered = count;
  engine->Order(units.Data(), count, ordered, direction, newParagraph, styles.Data());

  size_t total = ordered;
  int previous = KLabelBaseFontCode;
  for (size_t i = 0; i < ordered; i++) {
    if (styles[i] != previous) total++;
    previous = styles[i];
  }
  ResizeBuffer(total);
  if (Length() != total) {
    // The text keeps its original units when it cannot hold the result.
    ResizeBuffer(length);
    throw Result(KErrorTextTruncated);
  }
  uint16_t* out = WritableText();
  previous = KLabelBaseFontCode;
  for (size_t i = 0; i < ordered; i++) {
    if (styles[i] != previous) *out++ = static_cast<uint16_t>(styles[i]);
    previous = styles[i];
    *out++ = units[i];
  }
}

}  // namespace VeldspireCore
