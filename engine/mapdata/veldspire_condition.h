// Style conditions: MapObjectTest (one compiled condition with the style it
// selects and its depth in the condition tree, plus fast forms for tests on
// the object type, feature type and sub-type), MapDataCondition (the tests
// of one layer in tree order) and MapDataConditionMatcher (the walk that
// picks the deepest matching test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/veldspire_small_array.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_object_dictionary.h"
#include "style/veldspire_rpn_expression.h"

namespace VeldspireCore {

class CLayerStyle;
class InputStream;
class OutputStream;
class Projection;
class Rect;

// One condition. Immutable once made; shared between threads.
class MapObjectTest {
 public:
  // How the test decides.
  enum class Kind : int32_t {
    Expression = 0,  // the expression is evaluated in full
    Equal = 1,       // the selected value equals Value()
    Set = 2,         // the selected value is one of Numbers()
    Ranges = 3,      // the selected value lies within a (low, high) pair of Numbers()
    Never = 4,
    Always = 5
  };
  // Which value of the object the fast kinds test.
  enum class Selector : int32_t { ObjectType = 0, FeatureType = 1, SubType = 2 };

  // Compiles the expression; an empty text always matches. Throws
  // KErrorCorrupt for text after the expression and
  // KErrorVariableNotAllowed for an unknown "@" variable.
  MapObjectTest(const MString& expression, int32_t styleIndex, int32_t nestingLevel,
                ExpressionNumberParser numberParser = {});
  // Reads the wire form: style index, nesting level, expression.
  explicit MapObjectTest(InputStream& stream);
  // Writes the wire form; Never and Always as the single number 0 or 1.
  void Write(OutputStream& stream) const;

  // Derives kind, selector, value, numbers and flags from the expression.
  void ConstructFromExpression();

  bool Matches(const MapObject& object, const Rect* rect) const;
  bool Matches(const CMapObjectDictionary& dictionary) const;

  int32_t StyleIndex() const noexcept { return m_styleIndex; }
  int32_t NestingLevel() const noexcept { return m_nestingLevel; }
  // Set by the style code: the style index once a layer's styles are
  // numbered, and the never-true or always-true kind, which keeps no
  // expression.
  void SetStyleIndex(int32_t index) noexcept { m_styleIndex = index; }
  void SetKind(Kind kind) {
    m_kind = kind;
    if (kind == Kind::Never || kind == Kind::Always) {
      m_expression.ops.clear();
      m_usesStringAttributes = false;
      m_usesAreaOrLength = false;
    }
  }
  const RpnExpression& Expression() const noexcept { return m_expression; }
  bool UsesStringAttributes() const noexcept { return m_usesStringAttributes; }
  bool UsesAreaOrLength() const noexcept { return m_usesAreaOrLength; }
  Selector TestSelector() const noexcept { return m_selector; }
  Kind TestKind() const noexcept { return m_kind; }
  int32_t Value() const noexcept { return m_value; }
  const CSmallArray<uint32_t, 4>& Numbers() const noexcept { return m_numbers; }

 private:
  // The fast kinds on the object type and feature word.
  bool MatchesValue(MapObjectType type, VeldspireCore::FeatureInfo info) const noexcept;

  int32_t m_styleIndex = 0;
  int32_t m_nestingLevel = 0;
  RpnExpression m_expression;
  bool m_usesStringAttributes = false;
  bool m_usesAreaOrLength = false;
  Selector m_selector = Selector::ObjectType;
  Kind m_kind = Kind::Always;
  int32_t m_value = 0;
  CSmallArray<uint32_t, 4> m_numbers;
};

// The tests of one layer in tree order: each test followed by the tests
// nested in it, which have greater nesting levels.
class MapDataCondition {
 public:
  MapDataCondition() = default;
  // No tests for an empty text, else one test with style index 0 at level 0.
  explicit MapDataCondition(const MString& expression);
  // The given tests, in tree order.
  explicit MapDataCondition(std::vector<MapObjectTest> tests);
  // The tests of a layer style, in their order.
  explicit MapDataCondition(const CLayerStyle& style);
  // Reads the wire form: the test count, then the tests.
  explicit MapDataCondition(InputStream& stream);
  void Write(OutputStream& stream) const;

  // True when every test never matches (also when there are none).
  bool AllTestsFail() const noexcept;
  // The style index of the matched test, or -1.
  int32_t MatchedStyleIndex(const MapObject& object, const Rect* rect,
                            const VeldspireCore::Projection* projection) const;
  // The same for an object given by its parts; "@area" and "@length" are
  // not available and "@size" comes from `bounds`.
  int32_t MatchedStyleIndex(uint64_t id, MapObjectType type, const MString& layer, VeldspireCore::FeatureInfo info,
                            const MString& attributes, const Rect& bounds) const;

  const std::vector<MapObjectTest>& Tests() const noexcept { return m_tests; }
  // Some test reads string attributes, or area or length; data sources read
  // these to decide what they must load before testing.
  bool UsesStringAttributes() const noexcept { return m_usesStringAttributes; }
  bool UsesAreaOrLength() const noexcept { return m_usesAreaOrLength; }

 private:
  void SetFlags() noexcept;

  std::vector<MapObjectTest> m_tests;
  bool m_usesStringAttributes = false;
  bool m_usesAreaOrLength = false;
};

// Applies the matching rule of condition trees with one object's
// dictionary: the first matching test of a level wins over its later
// siblings, and the deepest matching descendant wins over its ancestors.
class MapDataConditionMatcher {
 public:
  explicit MapDataConditionMatcher(const CMapObjectDictionary& dictionary) noexcept : m_dictionary(dictionary) {}

  // The matched test among [first, end), or null.
  const MapObjectTest* MatchedTest(const MapObjectTest* first, const MapObjectTest* end) const;
  // Its style index, or -1.
  int32_t MatchedStyleIndex(const MapObjectTest* first, const MapObjectTest* end) const;

 private:
  CMapObjectDictionary m_dictionary;
};

}  // namespace VeldspireCore
