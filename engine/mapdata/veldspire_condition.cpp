// Style conditions: compiling, fast forms, matching, condition trees and
// the wire form.
#include "mapdata/veldspire_condition.h"

#include <cmath>
#include <memory>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "style/veldspire_expression.h"
#include "style/veldspire_layer_style.h"

namespace VeldspireCore {

namespace {

// The object against which expressions are evaluated while they compile,
// so that an unknown "@" variable fails at once: a point with id 123 in
// layer "test" under a spherical Mercator projection. Built once for the
// whole program.
struct TCompileObject {
  TCompileObject() {
    std::shared_ptr<Projection> projection = Projection::NewMercator(TMercatorParam());
    object = std::make_unique<CBasicMapObject>(Point(0, 0), RefCountedString("test"), std::move(projection), 0, 123);
  }
  std::unique_ptr<CBasicMapObject> object;
};

const MapObject& CompileObject() {
  static const TCompileObject compileObject;
  return *compileObject.object;
}

// The integer a fast form compares with, when the operation is a number
// literal holding one within [low, high]. The type variables are numbers, so
// a text literal compared with them counts by its number (a feature type's
// name by the type's number): with `texts` such a literal is taken too.
bool IntegerLiteral(const ExpressionOp& op, double low, double high, int64_t& value, bool texts = false) noexcept {
  if (op.type != ExpressionOpType::PushNumber && !(texts && op.type == ExpressionOpType::PushString)) return false;
  const double number = op.value;
  if (!(number >= low && number <= high) || std::trunc(number) != number) return false;
  value = static_cast<int64_t>(number);
  return true;
}

// Reads the literals [first, last) compared with a type variable into
// `numbers` as unsigned values; false when any is not a literal
// non-negative 32-bit integer.
bool UnsignedLiterals(const std::vector<ExpressionOp>& ops, size_t first, size_t last,
                      CSmallArray<uint32_t, 4>& numbers) {
  for (size_t i = first; i < last; i++) {
    int64_t value;
    if (!IntegerLiteral(ops[i], 0, 4294967295.0, value, true)) return false;
    numbers.Append(static_cast<uint32_t>(value));
  }
  return true;
}

// The value that the fast kinds test.
uint32_t SelectedValue(MapObjectTest::Selector selector, MapObjectType type, FeatureInfo info) noexcept {
  const uint32_t word = info.RawValue();
  const bool road = (word & 3) != 0;
  switch (selector) {
    case MapObjectTest::Selector::ObjectType:
      return static_cast<uint32_t>(type);
    case MapObjectTest::Selector::FeatureType:
      return road ? (word >> 6) & 31 : (word >> 6) & 0x7FFF;
    case MapObjectTest::Selector::SubType:
      return road ? 0 : word >> 21;
  }
  return 0;
}

}  // namespace

// Tests.

MapObjectTest::MapObjectTest(const MString& expression, int32_t styleIndex, int32_t nestingLevel,
                             ExpressionNumberParser numberParser)
    : m_styleIndex(styleIndex), m_nestingLevel(nestingLevel) {
  if (expression.IsEmpty()) return;
  // A dictionary of its own for each compilation, so that its caches are
  // never shared between threads.
  const CMapObjectDictionary dictionary(CompileObject());
  ExpressionEvaluator evaluator(&dictionary, std::move(numberParser));
  evaluator.Compile(expression, m_expression);
  ConstructFromExpression();
}

MapObjectTest::MapObjectTest(InputStream& stream) {
  m_styleIndex = stream.ReadIntMax32();
  m_nestingLevel = static_cast<int32_t>(stream.ReadUintMax32());
  m_expression.Read(stream);
  const std::vector<ExpressionOp>& ops = m_expression.ops;
  if (ops.size() == 1 && ops[0].type == ExpressionOpType::PushNumber && (ops[0].value == 0 || ops[0].value == 1)) {
    m_kind = ops[0].value == 0 ? Kind::Never : Kind::Always;
    m_expression.ops.clear();
    return;
  }
  ConstructFromExpression();
}

void MapObjectTest::Write(OutputStream& stream) const {
  stream.WriteInt(m_styleIndex);
  stream.WriteUint(static_cast<uint64_t>(static_cast<int64_t>(m_nestingLevel)));
  if (m_kind == Kind::Never || m_kind == Kind::Always) {
    RpnExpression constant;
    constant.ops.emplace_back(m_kind == Kind::Never ? 0.0 : 1.0);
    constant.Write(stream);
  } else {
    m_expression.Write(stream);
  }
}

void MapObjectTest::ConstructFromExpression() {
  std::vector<ExpressionOp>& ops = m_expression.ops;
  const size_t n = ops.size();
  m_usesStringAttributes = false;
  m_usesAreaOrLength = false;
  m_selector = Selector::ObjectType;
  m_kind = Kind::Expression;
  m_value = 0;
  m_numbers = CSmallArray<uint32_t, 4>();

  // @ == number.
  int64_t literal;
  if (n == 3 && ops[0].type == ExpressionOpType::PushVariable && ops[0].StringText() == Text(u"@") &&
      ops[2].type == ExpressionOpType::Equal && IntegerLiteral(ops[1], INT32_MIN, INT32_MAX, literal)) {
    m_kind = Kind::Equal;
    m_value = static_cast<int32_t>(literal);
    return;
  }

  // Variables: give the type variables their dictionary index, so that the
  // evaluator reads them without a name lookup, and note what the
  // expression reads.
  size_t firstSelector = n;
  size_t selectorCount = 0;
  for (size_t i = 0; i < n; i++) {
    ExpressionOp& op = ops[i];
    if (op.type != ExpressionOpType::PushVariable) continue;
    const Text name = op.StringText();
    if (name.IsEmpty()) continue;
    int selector = -1;
    if (name == Text(u"@type")) {
      selector = 0;
    } else if (name == Text(u"@feature_type") || name == Text(u"OsmType") || name == Text(u"RoadType")) {
      selector = 1;
    } else if (name == Text(u"@sub_type") || name == Text(u"Type")) {
      selector = 2;
    } else if (name == Text(u"@size")) {
      op.value = 3;
    } else if (name == Text(u"@area") || name == Text(u"@length")) {
      m_usesAreaOrLength = true;
    } else if (name[0] != '@') {
      m_usesStringAttributes = true;
    }
    if (selector >= 0) {
      op.value = selector;
      m_selector = static_cast<Selector>(selector);
      if (firstSelector == n) firstSelector = i;
      selectorCount++;
    }
  }
  // The fast forms take a single type variable first and number literals
  // after it; anything else is evaluated in full.
  if (firstSelector != 0 || selectorCount != 1) return;

  if (n == 3 && ops[2].type == ExpressionOpType::Equal) {
    if (IntegerLiteral(ops[1], INT32_MIN, INT32_MAX, literal, true)) {
      m_kind = Kind::Equal;
      m_value = static_cast<int32_t>(literal);
    }
    return;
  }
  if (n < 2) return;
  int64_t count;
  switch (ops[n - 1].type) {
    case ExpressionOpType::InSet:
      // x, members, member count.
      if (n >= 3 && IntegerLiteral(ops[n - 2], 0, 4294967295.0, count) && count == static_cast<int64_t>(n - 3) &&
          UnsignedLiterals(ops, 1, n - 2, m_numbers))
        m_kind = Kind::Set;
      break;
    case ExpressionOpType::InRange:
      // x, low, high.
      if (n == 4 && UnsignedLiterals(ops, 1, 3, m_numbers)) m_kind = Kind::Ranges;
      break;
    case ExpressionOpType::InRanges:
      // x, pairs of bounds, pair count.
      if (n >= 3 && IntegerLiteral(ops[n - 2], 0, 4294967295.0, count) && count * 2 == static_cast<int64_t>(n - 3) &&
          UnsignedLiterals(ops, 1, n - 2, m_numbers))
        m_kind = Kind::Ranges;
      break;
    default:
      break;
  }
  if (m_kind == Kind::Expression) m_numbers = CSmallArray<uint32_t, 4>();
}

bool MapObjectTest::MatchesValue(MapObjectType type, VeldspireCore::FeatureInfo info) const noexcept {
  const uint32_t value = SelectedValue(m_selector, type, info);
  switch (m_kind) {
    case Kind::Equal:
      return static_cast<int64_t>(static_cast<int32_t>(value)) == m_value;
    case Kind::Set:
      for (uint32_t member : m_numbers)
        if (member == value) return true;
      return false;
    case Kind::Ranges: {
      const size_t size = m_numbers.Size();
      for (size_t i = 0; i + 1 < size; i += 2)
        if (m_numbers[i] <= value && value <= m_numbers[i + 1]) return true;
      return false;
    }
    default:
      return false;
  }
}

bool MapObjectTest::Matches(const MapObject& object, const Rect* rect) const {
  switch (m_kind) {
    case Kind::Never:
      return false;
    case Kind::Always:
      return true;
    case Kind::Expression: {
      const CMapObjectDictionary dictionary(object, rect);
      return ExpressionEvaluator(&dictionary).EvaluateLogical(m_expression);
    }
    default:
      return MatchesValue(object.Type(), object.FeatureInfo());
  }
}

bool MapObjectTest::Matches(const CMapObjectDictionary& dictionary) const {
  switch (m_kind) {
    case Kind::Never:
      return false;
    case Kind::Always:
      return true;
    case Kind::Expression:
      return ExpressionEvaluator(&dictionary).EvaluateLogical(m_expression);
    default:
      return MatchesValue(dictionary.Type(), dictionary.FeatureInfo());
  }
}

// Conditions.

MapDataCondition::MapDataCondition(const MString& expression) {
  if (!expression.IsEmpty()) m_tests.emplace_back(expression, 0, 0);
  SetFlags();
}

MapDataCondition::MapDataCondition(std::vector<MapObjectTest> tests) : m_tests(std::move(tests)) { SetFlags(); }

MapDataCondition::MapDataCondition(const CLayerStyle& style) : MapDataCondition(style.Tests()) {}

MapDataCondition::MapDataCondition(InputStream& stream) {
  const uint64_t count = stream.ReadUint();
  // Tests are read one by one, so that a count larger than the data ends in
  // the stream's own error instead of a huge allocation.
  for (uint64_t i = 0; i < count; i++) m_tests.emplace_back(stream);
  SetFlags();
}

void MapDataCondition::Write(OutputStream& stream) const {
  stream.WriteUint(static_cast<uint64_t>(m_tests.size()));
  for (const MapObjectTest& test : m_tests) test.Write(stream);
}

void MapDataCondition::SetFlags() noexcept {
  m_usesStringAttributes = false;
  m_usesAreaOrLength = false;
  for (const MapObjectTest& test : m_tests) {
    m_usesStringAttributes |= test.UsesStringAttributes();
    m_usesAreaOrLength |= test.UsesAreaOrLength();
  }
}

bool MapDataCondition::AllTestsFail() const noexcept {
  for (const MapObjectTest& test : m_tests)
    if (test.TestKind() != MapObjectTest::Kind::Never) return false;
  return true;
}

int32_t MapDataCondition::MatchedStyleIndex(const MapObject& object, const Rect* rect,
                                            const VeldspireCore::Projection* projection) const {
  const CMapObjectDictionary dictionary(object, rect, projection);
  const MapObjectTest* first = m_tests.data();
  return MapDataConditionMatcher(dictionary).MatchedStyleIndex(first, first + m_tests.size());
}

int32_t MapDataCondition::MatchedStyleIndex(uint64_t id, MapObjectType type, const MString& layer,
                                            VeldspireCore::FeatureInfo info, const MString& attributes,
                                            const Rect& bounds) const {
  const CMapObjectDictionary dictionary(id, type, Text(layer), info, Text(attributes), nullptr, &bounds, nullptr);
  const MapObjectTest* first = m_tests.data();
  return MapDataConditionMatcher(dictionary).MatchedStyleIndex(first, first + m_tests.size());
}

// Condition trees.

const MapObjectTest* MapDataConditionMatcher::MatchedTest(const MapObjectTest* first, const MapObjectTest* end) const {
  // Walked without recursion, so that deep trees read from outside cannot
  // exhaust the stack: a matching test becomes the answer and the search
  // goes on among its children only.
  const MapObjectTest* matched = nullptr;
  while (first < end) {
    const MapObjectTest* next = first + 1;
    while (next < end && next->NestingLevel() > first->NestingLevel()) next++;
    if (first->Matches(m_dictionary)) {
      matched = first;
      end = next;
      first++;
    } else {
      first = next;
    }
  }
  return matched;
}

int32_t MapDataConditionMatcher::MatchedStyleIndex(const MapObjectTest* first, const MapObjectTest* end) const {
  const MapObjectTest* test = MatchedTest(first, end);
  return test ? test->StyleIndex() : -1;
}

}  // namespace VeldspireCore
