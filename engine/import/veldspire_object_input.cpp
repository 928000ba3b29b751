// Running import rules on an input object: the run's context with its chain
// of conditions, and the variables an input gives to expressions.
#include "import/veldspire_object_input.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/veldspire_result.h"
#include "import/veldspire_dbf.h"
#include "import/veldspire_import_rules_chaiscript.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_expression.h"
#include "style/veldspire_expression_operations.h"

namespace VeldspireCore {
namespace ImportRules {

namespace {

// Where a list stands in a chain of a "test" rule and its else-rules.
enum class TChain { None, Open, Taken };

// An argument's number held to the 32-bit range and truncated; NaN gives 0.
int32_t ClampedIndex(double number) noexcept {
  if (!(number == number)) return 0;
  if (number <= -2147483648.0) return INT32_MIN;
  if (number >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(number);
}

// A string value viewing text of the input, with the number it reads as.
ExpressionValue TextValue(const MString& text) { return ExpressionValue(Text(text), KExpressionNumberNotGiven); }

// Sets a flag for the lifetime of the object.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) noexcept : m_flag(flag) { m_flag = true; }
  ~TFlagScope() { m_flag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& m_flag;
};

}  // namespace

// ---------------------------------------------------------------------------
// CInterpreterContext

int32_t CInterpreterContext::Execute(const CRuleList& rules) {
  if (m_outputStack.empty()) {
    auto output = std::make_unique<CObjectOutput>();
    output->objectType = m_objectType;
    m_outputStack.push_back(std::move(output));
  }
  TChain chain = TChain::None;
  for (const std::unique_ptr<CRule>& rule : rules) {
    bool run = false;
    if (rule->Condition().ops.empty()) {
      run = true;
      chain = TChain::None;
    } else if (!rule->IsElseRule() || chain == TChain::None) {
      chain = TChain::Open;
      run = EvaluateCondition(rule->Condition());
    } else if (chain == TChain::Open) {
      run = EvaluateCondition(rule->Condition());
    }
    if (!run) continue;
    if (chain == TChain::Open) chain = TChain::Taken;
    // Kept variables serve only conditions between two rule runs.
    m_cachedCount = 0;
    const int32_t code = rule->Execute(*this);
    m_cachedCount = 0;
    if (code != KContinue) return code;
  }
  return KContinue;
}

const ExpressionValue& CInterpreterContext::CachedVariable(const MString& name) {
  if (m_caching) {
    for (size_t i = 0; i < m_cachedCount; i++)
      if (m_cache[i].name.Length() == name.Length() && m_cache[i].name == name) return m_cache[i].value;
  }
  // Filled in turn once all are used, so that any one stays until the
  // next rule runs or KCachedVariables others have been read. An entry
  // takes its name only once its variable has been found (Find may throw);
  // an empty name reads as undefined anyway.
  const bool append = m_caching && m_cachedCount < KCachedVariables;
  TCachedVariable& entry = m_cache[!m_caching ? 0 : append ? m_cachedCount : m_nextCacheSlot];
  entry.name = Text();
  entry.value = ExpressionValue();
  m_input.Find(name, entry.value, nullptr, 0);
  entry.name = Text(name);
  if (append)
    m_cachedCount++;
  else if (m_caching)
    m_nextCacheSlot = (m_nextCacheSlot + 1) % KCachedVariables;
  return entry.value;
}

bool CInterpreterContext::IsConstant(const ExpressionOp& op) noexcept {
  return op.type == ExpressionOpType::PushString || op.type == ExpressionOpType::PushNumber;
}

bool CInterpreterContext::EqualsConstant(const ExpressionValue& x, const ExpressionOp& constant) {
  // As the evaluator compares: texts when both are strings, else numbers.
  if (constant.type == ExpressionOpType::PushString) {
    if (x.IsString()) {
      const Text text = constant.StringText();
      return x.text.Length() == text.Length() && std::equal(x.text.Data(), x.text.Data() + text.Length(), text.Data());
    }
    return x.number == ExpressionValue(constant.StringText(), constant.value).number;
  }
  return x.number == constant.value;
}

const ExpressionValue* CInterpreterContext::VariableOperand(const ExpressionOp& op) {
  // As the evaluator reads it: by name only for a negative index.
  if (op.type != ExpressionOpType::PushVariable || !(op.value < 0)) return nullptr;
  return &CachedVariable(op.StringText());
}

bool CInterpreterContext::EvaluateSimpleCondition(const std::vector<ExpressionOp>& ops, bool& truth) {
  const size_t count = ops.size();
  if (count == 1) {
    const ExpressionOp& op = ops[0];
    if (op.type == ExpressionOpType::PushNumber) {
      truth = ExpressionValue(op.value).IsTrue();
    } else if (op.type == ExpressionOpType::PushString) {
      truth = op.StringText().Length() != 0;
    } else if (const ExpressionValue* x = VariableOperand(op)) {
      truth = x->IsTrue();
    } else {
      return false;
    }
    return true;
  }
  // A variable compared with constants: x == c, x != c, x eqw c, and
  // x in {c1, ..., cn} as x, the members, their number n, the operation.
  const ExpressionOpType last = ops[count - 1].type;
  if (count == 3 && (last == ExpressionOpType::Equal || last == ExpressionOpType::NotEqual ||
                     last == ExpressionOpType::MatchWildcard)) {
    if (!IsConstant(ops[1])) return false;
    const ExpressionValue* x = VariableOperand(ops[0]);
    if (!x) return false;
    if (last == ExpressionOpType::MatchWildcard) {
      const ExpressionValue y(ops[1].type == ExpressionOpType::PushString
                                  ? ExpressionValue(ops[1].StringText(), ops[1].value)
                                  : ExpressionValue(ops[1].value));
      truth = x->IsString() && y.IsString() ? x->text.WildMatch(y.text) : x->number == y.number;
    } else {
      truth = EqualsConstant(*x, ops[1]) != (last == ExpressionOpType::NotEqual);
    }
    return true;
  }
  if (count >= 4 && (last == ExpressionOpType::InSet || last == ExpressionOpType::NotInSet)) {
    const ExpressionOp& members = ops[count - 2];
    if (members.type != ExpressionOpType::PushNumber || members.value != static_cast<double>(count - 3)) return false;
    for (size_t i = 1; i + 2 < count; i++)
      if (!IsConstant(ops[i])) return false;
    const ExpressionValue* x = VariableOperand(ops[0]);
    if (!x) return false;
    bool found = false;
    for (size_t i = 1; i + 2 < count && !found; i++) found = EqualsConstant(*x, ops[i]);
    truth = found != (last == ExpressionOpType::NotInSet);
    return true;
  }
  return false;
}

bool CInterpreterContext::EvaluateCondition(const RpnExpression& expression) {
  bool truth = false;
  if (EvaluateSimpleCondition(expression.ops, truth)) return truth;
  ExpressionEvaluator evaluator(&m_input);
  return evaluator.EvaluateLogical(expression);
}

void CInterpreterContext::SetAttributeFromExpression(const MString& key, const RpnExpression& expression) {
  // A variable alone or a text constant: its text as it stands, when it
  // is a string value (numbers are formatted by the evaluator).
  if (expression.ops.size() == 1) {
    const ExpressionOp& op = expression.ops[0];
    ExpressionValue value;
    bool simple = true;
    if (op.type == ExpressionOpType::PushString) {
      value = ExpressionValue(op.StringText(), 0);
    } else if (op.type == ExpressionOpType::PushVariable && op.value < 0) {
      m_input.Find(op.StringText(), value, nullptr, 0);
      simple = value.type != ExpressionValueType::Number;
    } else {
      simple = false;
    }
    if (simple) {
      if (value.IsString() && value.text.Length() != 0) CurrentOutput().stringAttributes.SetAttribute(key, value.text);
      return;
    }
  }
  String text;
  EvaluateText(expression, text);
  if (!text.IsEmpty()) CurrentOutput().stringAttributes.SetAttribute(key, static_cast<const MString&>(text));
}

double CInterpreterContext::EvaluateNumber(const RpnExpression& expression) const {
  if (expression.ops.size() == 1) {
    const ExpressionOp& op = expression.ops[0];
    if (op.type == ExpressionOpType::PushNumber) return op.value;
    if (op.type == ExpressionOpType::PushVariable && op.value < 0) {
      ExpressionValue value;
      m_input.Find(op.StringText(), value, nullptr, 0);
      return value.number;
    }
  }
  ExpressionEvaluator evaluator(&m_input);
  double number = 0;
  evaluator.Evaluate(expression, &number, nullptr, nullptr);
  return number;
}

void CInterpreterContext::EvaluateText(const RpnExpression& expression, String& text) const {
  ExpressionEvaluator evaluator(&m_input);
  evaluator.Evaluate(expression, nullptr, &text, nullptr);
}

// ---------------------------------------------------------------------------
// CObjectInput

CObjectInput::~CObjectInput() = default;

void CObjectInput::Clear() {
  m_tags.clear();
  m_fileName.Clear();
  m_osmType = 0;
}

void CObjectInput::SetTag(const MString& key, const MString& value) {
  m_tags.push_back(Tag{String(key), String(value)});
}

void CObjectInput::SetTag(const MString& key, double value) { SetTag(key, String(fmt::format("{}", value))); }

void CObjectInput::SetTag(const MString& key, unsigned long value) { SetTag(key, String(fmt::format("{}", value))); }

void CObjectInput::ApplyRuleArray(const CRuleArrayForFile& rules, std::vector<std::unique_ptr<CObjectOutput>>& outputs,
                                  MapObjectType type) const {
  outputs.clear();
  CInterpreterContext context(*this, static_cast<int32_t>(type), rules.ScriptHandler());
  context.SetCachingVariables(rules.DbfFiles().empty());
  // The input sees the array's DBF tables only during the run, also when
  // it fails.
  struct TDbfScope {
    const CObjectInput& input;
    ~TDbfScope() { input.m_dbfFiles = nullptr; }
  } scope{*this};
  if (!rules.DbfFiles().empty()) m_dbfFiles = &rules.DbfFiles();
  context.Execute(rules.Rules());
  outputs = std::move(context.CommittedOutputs());
}

bool CObjectInput::Find(int, ExpressionValue&, const ExpressionValue*, size_t) const { return false; }

bool CObjectInput::Find(const MString& name, ExpressionValue& value, const ExpressionValue* args,
                        size_t argCount) const {
  if (name.IsEmpty()) {
    value = ExpressionValue();
    return false;
  }
  if (name[0] == '@') return FindSpecial(name, value);

  for (const Tag& tag : m_tags) {
    if (tag.key != name) continue;
    if (argCount == 0) {
      value = TextValue(tag.value);
      return true;
    }
    const int32_t index = ClampedIndex(args[0].number);
    const MString* separators = argCount >= 2 && args[1].IsString() ? &args[1].text : nullptr;
    const MString* singletons = argCount >= 3 && args[2].IsString() ? &args[2].text : nullptr;
    value = TextValue(index < 0 ? Text() : tag.value.Token(static_cast<size_t>(index), separators, singletons));
    return true;
  }
  if (argCount < 2 && m_dbfFiles) return FindInDbfFiles(name, value, args, argCount);
  return false;
}

bool CObjectInput::FindSpecial(const MString& name, ExpressionValue& value) const {
  constexpr const char* KOsmKinds[] = {"@node", "@way", "@relation"};
  for (int32_t kind = 0; kind < 3; kind++) {
    if (name == KOsmKinds[kind]) {
      value = ExpressionValue(m_osmType == kind ? 1.0 : 0.0);
      return true;
    }
  }
  if (name == "@filename" && !m_fileName.IsEmpty()) {
    value = TextValue(m_fileName);
    return true;
  }
  if (name == "@size") {
    value = ExpressionValue(Size());
    return true;
  }
  throw Result(KErrorVariableNotAllowed);
}

bool CObjectInput::FindInDbfFiles(const MString& name, ExpressionValue& value, const ExpressionValue* args,
                                  size_t argCount) const {
  const int32_t index = argCount == 1 ? ClampedIndex(args[0].number) : 0;
  if (index < 0) return false;
  for (const std::unique_ptr<CDbf>& dbf : *m_dbfFiles) {
    if (name.Length() <= dbf->Prefix().Length() || name.First(dbf->Prefix().Length()) != dbf->Prefix()) continue;
    const String* field = nullptr;
    if (dbf->ExternalKey() == "*") {
      field = dbf->Find(Text(u"*"), name, static_cast<size_t>(index));
    } else {
      // The key comes from the input's own variables; a key that names a
      // DBF variable would otherwise look itself up without end.
      if (m_findingDbfKey) continue;
      ExpressionValue key;
      TFlagScope finding(m_findingDbfKey);
      if (!Find(dbf->ExternalKey(), key, nullptr, 0) || !key.IsString()) continue;
      field = dbf->Find(key.text, name, static_cast<size_t>(index));
    }
    if (field) {
      value = TextValue(*field);
      return true;
    }
  }
  return false;
}

size_t CObjectInput::DbfRecordCount(const MString& prefix) const {
  if (!m_dbfFiles) return 0;
  for (const std::unique_ptr<CDbf>& dbf : *m_dbfFiles) {
    if (dbf->Prefix() != prefix) continue;
    if (dbf->ExternalKey() == "*") return dbf->RecordCount(Text(u"*"));
    for (const Tag& tag : m_tags)
      if (tag.key == dbf->ExternalKey()) return dbf->RecordCount(tag.value);
  }
  return 0;
}

}  // namespace ImportRules
}  // namespace VeldspireCore
