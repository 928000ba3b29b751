// Folding of code points for loose text comparison: skipping symbols and
// white space, stripping accents and lower-casing, as a match method asks.
#pragma once

#include "base/veldspire_char.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"

namespace VeldspireCore {

// Reads the code points of another iterator (any type with Next and Back)
// as a match method folds them. The comparison code uses it directly over
// concrete iterators; FoldingIterator wraps it for any MIter<int>.
template <typename Iter>
class TFoldingReader {
 public:
  TFoldingReader(Iter& iter, StringMatchMethod method) noexcept
      : m_iter(&iter),
        m_method(method),
        m_foldAccents(method.AnyAreSet(StringMatchMethodFlag::FoldAccents)),
        m_foldCase(method.AnyAreSet(StringMatchMethodFlag::FoldCase)),
        m_ignores(method.AnyAreSet(StringMatchMethodFlag::IgnoreSymbols, StringMatchMethodFlag::IgnoreWhitespace)) {}
  // A reader over iter, a copy of the iterator that `state` reads, going on
  // from where `state` stands.
  TFoldingReader(Iter& iter, const TFoldingReader& state) noexcept : TFoldingReader(state) { m_iter = &iter; }

  // Gives the next folded code point and returns 0; when the underlying
  // iterator ends or fails, stores -1 and returns its result.
  Result Next(int& codePoint) {
    if (m_pendingNext < m_pendingCount) {
      codePoint = m_pending[m_pendingNext++];
      return KErrorNone;
    }
    int c;
    for (;;) {
      Result result = m_iter->Next(c);
      if (result != KErrorNone) {
        codePoint = -1;
        return result;
      }
      if (!m_ignores || !m_method.Ignore(c)) break;
    }
    if (m_foldAccents) c = Char(c).AccentStripped();
    if (m_foldCase) {
      Char(c).GetLowerCase(m_pending, m_pendingCount);
      m_pendingNext = 1;
      c = m_pending[0];
    }
    codePoint = c;
    return KErrorNone;
  }
  // Folding cannot be undone.
  [[noreturn]] void Back() { throw Result(KErrorUnimplemented); }

 private:
  TFoldingReader(const TFoldingReader&) noexcept = default;

  Iter* m_iter;
  StringMatchMethod m_method;
  bool m_foldAccents;
  bool m_foldCase;
  bool m_ignores;
  // Lower-casing may give more than one code point; the rest wait here.
  int m_pending[2] = {0, 0};
  int m_pendingCount = 0;
  int m_pendingNext = 0;
};

// A code-point iterator that folds another as a match method asks. Back is
// not supported and throws KErrorUnimplemented.
class FoldingIterator final : public MIter<int> {
 public:
  FoldingIterator(MIter<int>& iter, StringMatchMethod method) noexcept : m_reader(iter, method) {}
  Result Next(int& codePoint) override { return m_reader.Next(codePoint); }
  void Back() override { m_reader.Back(); }

 private:
  TFoldingReader<MIter<int>> m_reader;
};

}  // namespace VeldspireCore
