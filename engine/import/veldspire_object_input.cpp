// Running import rules on an input object: the run's context with its chain
// of conditions, and the variables an input gives to expressions.
#include "import/veldspire_object_input.h"

#include <fmt/format.h>

#include "base/veldspire_result.h"
#include "import/veldspire_dbf.h"
#include "import/veldspire_import_rules_chaiscript.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_expression.h"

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
    const int32_t code = rule->Execute(*this);
    if (code != KContinue) return code;
  }
  return KContinue;
}

bool CInterpreterContext::EvaluateCondition(const RpnExpression& expression) const {
  ExpressionEvaluator evaluator(&m_input);
  return evaluator.EvaluateLogical(expression);
}

double CInterpreterContext::EvaluateNumber(const RpnExpression& expression) const {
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
