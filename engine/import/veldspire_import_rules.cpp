// What each import rule does to the current output of a run, and the rule
// set's lookup by file name and its listing of variables.
#include "import/veldspire_import_rules.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "base/veldspire_stream.h"
#include "import/veldspire_dbf.h"
#include "import/veldspire_import_rules_chaiscript.h"
#include "import/veldspire_object_input.h"
#include "style/veldspire_expression.h"
#include "style/veldspire_variable_dictionary.h"

namespace VeldspireCore {
namespace ImportRules {

namespace {

// A number as the low 32 bits of its value truncated toward zero; NaN and
// numbers outside the 64-bit range give the smallest 64-bit value, whose
// low bits are 0.
uint32_t LowBitsOfTruncated(double number) noexcept {
  // This is 2^63, which a double holds exactly, so the range test has no rounding error at its
  // upper end.
  constexpr double KTwoTo63 = 9223372036854775808.0;
  // The negated form also catches NaN, for which both comparisons are false. Converting a double
  // outside the int64_t range is undefined behaviour, so the test must come before the casts.
  if (!(number > -KTwoTo63 && number < KTwoTo63)) return 0;
  // Going through the signed type keeps negative numbers defined: -1.5 truncates to -1 and gives
  // 0xFFFFFFFF, while 4294967297.0 wraps to 1.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(number)));
}

// Runs a rule list on its own: a break ends only that list.
int32_t ExecuteEnclosed(CInterpreterContext& context, const CRuleList& rules) {
  // Only KBreak is absorbed here. KExit is handed on unchanged, so that the enclosing lists see it
  // too.
  const int32_t code = context.Execute(rules);
  return code == KBreak ? KContinue : code;
}

// The one variable known before a run.
class TKnownVariable final : public MVariableDictionary {
 public:
  TKnownVariable(const MString& name, const ExpressionValue& value) noexcept : m_name(name), m_value(value) {}
  // The extra arguments are ignored, which is sound because Decide rejects a condition with a
  // PushParameter before it evaluates anything.
  bool Find(const MString& name, ExpressionValue& value, const ExpressionValue*, size_t) const override {
    if (!(name == m_name)) return false;
    value = m_value;
    return true;
  }
  bool Find(int, ExpressionValue&, const ExpressionValue*, size_t) const override { return false; }
  const MString& Name() const noexcept { return m_name; }

 private:
  // Both members refer to the caller's objects, so an instance must not outlive them. MayCommit
  // uses it only as a temporary within one call.
  const MString& m_name;
  const ExpressionValue& m_value;
};

enum class TTruth { False, True, Unknown };

// A condition that reads only the known variable, decided; any other is
// unknown.
TTruth Decide(const RpnExpression& condition, const TKnownVariable& known) {
  // One operation that needs anything but the known variable makes the whole condition unknown,
  // even where the rest would settle it.
  for (const ExpressionOp& op : condition.ops) {
    if (op.type == ExpressionOpType::PushParameter) return TTruth::Unknown;
    if (op.type == ExpressionOpType::PushVariable && (!(op.value < 0) || !(op.StringText() == known.Name())))
      return TTruth::Unknown;
  }
  try {
    ExpressionEvaluator evaluator(&known);
    return evaluator.EvaluateLogical(condition) ? TTruth::True : TTruth::False;
  } catch (const Result&) {
    // An evaluation that throws a Result counts as unknown, so the rule is still taken as one that
    // may run.
    return TTruth::Unknown;
  }
}

// Walks a list as CInterpreterContext::Execute runs it, with the chain of a
// "test" and its else-rules in three states: no rule taken, one taken, or
// not known.
bool ListMayCommit(const CRuleList& rules, const TKnownVariable& known) {
  // None means that no chain is under way, Open that each condition so far was false, Taken that
  // some rule has surely run, and Maybe that one may have.
  enum class TChain { None, Open, Taken, Maybe };
  TChain chain = TChain::None;
  for (const std::unique_ptr<CRule>& rule : rules) {
    bool mayRun = true;
    // A rule without a condition counts as running and ends the chain, so an else-rule after it is
    // judged by its own condition alone.
    if (rule->Condition().ops.empty()) {
      chain = TChain::None;
    } else if (chain == TChain::Taken && rule->IsElseRule()) {
      mayRun = false;
    } else {
      // An unknown "test" followed by a false else-rule stays Maybe, since the first may have run.
      // If a true else-rule follows, the chain becomes Taken: either an earlier rule ran or this
      // one does, and later else-rules are skipped.
      const bool continues = rule->IsElseRule() && chain != TChain::None;
      const TTruth truth = Decide(rule->Condition(), known);
      mayRun = truth != TTruth::False;
      if (truth == TTruth::True)
        chain = TChain::Taken;
      else if (truth == TTruth::Unknown || (continues && chain == TChain::Maybe))
        chain = TChain::Maybe;
      else
        chain = TChain::Open;
    }
    if (!mayRun) continue;
    const CRule* r = rule.get();
    // A script counts as a commit because it can call "commit" itself. Break and exit rules are
    // not followed, so a commit after one still gives true; the answer errs towards keeping the
    // input.
    if (dynamic_cast<const CCommitRule*>(r) || dynamic_cast<const CScriptRule*>(r)) return true;
    if (const auto* embedded = dynamic_cast<const CRuleWithEmbeddedRules*>(r))
      if (ListMayCommit(embedded->Children(), known)) return true;
  }
  return false;
}

// Conditions are not looked at: a script under a condition that fails still counts.
bool ListHasScripts(const CRuleList& rules) {
  for (const std::unique_ptr<CRule>& rule : rules) {
    if (dynamic_cast<const CScriptRule*>(rule.get())) return true;
    if (const auto* embedded = dynamic_cast<const CRuleWithEmbeddedRules*>(rule.get()))
      if (ListHasScripts(embedded->Children())) return true;
  }
  return false;
}

}  // namespace

bool MayCommit(const CRuleList& rules, const MString& name, const ExpressionValue& value) {
  return ListMayCommit(rules, TKnownVariable(name, value));
}

bool HasPureRuns(const CRuleArrayForFile& rules) { return rules.DbfFiles().empty() && !ListHasScripts(rules.Rules()); }

CRule::~CRule() = default;

int32_t CIfRule::Execute(CInterpreterContext& context) const { return ExecuteEnclosed(context, Children()); }

int32_t CGroupRule::Execute(CInterpreterContext& context) const {
  auto& stack = context.OutputStack();
  // The depth is taken before the push, so that the resize below removes the group's own copy
  // along with anything pushed above it.
  const size_t depth = stack.size();
  stack.push_back(std::make_unique<CObjectOutput>(context.CurrentOutput()));
  const int32_t code = ExecuteEnclosed(context, Children());
  // Whatever the group opened ends with it, also groups a script left open.
  stack.resize(depth);
  return code;
}

int32_t CCommitRule::Execute(CInterpreterContext& context) const {
  const CObjectOutput& current = context.CurrentOutput();
  // Without an object type from the output or from the rule nothing is committed, and the run goes
  // on.
  if (current.objectType == -1 && m_objectType == -1) return KContinue;
  // The rule's changes go to a copy, so they do not show in the current output that later rules
  // work on.
  auto output = std::make_unique<CObjectOutput>(current);
  if (m_objectType != -1) output->objectType = m_objectType;
  if (m_featureType != KInvalidFeatureType) output->featureInfo.SetField(FeatureInfo::Field::Type, m_featureType);
  // The word is read after the feature type was set, because the route test below must see the new
  // type. For a non-route word the low 21 bits are kept, and the bits above them are dropped
  // before the shifted sub-type is put in.
  const uint32_t word = output->featureInfo.RawValue();
  if (m_subType != 0 && (word & FeatureInfo::KRouteMask) == 0)
    output->featureInfo.SetField(FeatureInfo::Field::RawValue,
                                 (m_subType << FeatureInfo::KSubTypeShift) | (word & 0x1FFFFF));
  if (!m_layer.IsEmpty()) output->layer = m_layer;
  context.CommittedOutputs().push_back(std::move(output));
  return KContinue;
}

int32_t CStringAttribRule::Execute(CInterpreterContext& context) const {
  context.SetAttributeFromExpression(m_key, m_value);
  return KContinue;
}

int32_t CCopyRule::Execute(CInterpreterContext& context) const {
  String& attributes = context.CurrentOutput().stringAttributes;
  for (const Tag& tag : context.Input().Tags()) {
    if (!tag.key.WildMatch(m_name)) continue;
    // The tag "name" is the label.
    const Text key = tag.key == "name" ? Text() : Text(tag.key);
    const Text value(tag.value);
    // Without a prefix a tag overwrites what the attribute had. With one, the test looks at the
    // unprefixed key but the value goes under the prefixed key: for prefix "alt_" and tag "name",
    // "alt_name" is set only while the label is empty.
    if (m_prefix.IsEmpty()) {
      attributes.SetAttribute(key, value);
    } else if (attributes.Attribute(key).IsEmpty()) {
      String prefixed(m_prefix);
      prefixed.Append(tag.key);
      attributes.SetAttribute(prefixed, tag.value);
    }
  }
  return KContinue;
}

int32_t CFeatureInfoRule::Execute(CInterpreterContext& context) const {
  const double number = context.EvaluateNumber(m_value);
  // The largest double stands for a result that sets nothing, so the field keeps its value.
  if (number == std::numeric_limits<double>::max()) return KContinue;
  uint32_t value = LowBitsOfTruncated(number);
  // The field holds no-access bits; the value says whether access is
  // allowed.
  if (m_accessForm) value = value == 0 ? 0xFFFFFFFF : 0;
  context.CurrentOutput().featureInfo.SetField(m_field, value);
  return KContinue;
}

int32_t CFeatureInfoConstantRule::Execute(CInterpreterContext& context) const {
  context.CurrentOutput().featureInfo.SetField(m_field, m_value);
  return KContinue;
}

void LowerOsmSpeedLimit(FeatureInfo& info, const MString& maxSpeed) {
  // Rounded half away from zero; a value it cannot read gives 0.
  const double limit = std::round(OsmSpeedLimit(maxSpeed));
  // Written as a negation so that NaN is turned away as well; the cast below then sees only 0 to
  // 255.
  if (!(limit >= 0 && limit <= 255)) return;
  const uint32_t wanted = static_cast<uint32_t>(limit);
  const uint32_t current = info.SpeedLimit();
  // A current limit of 0 counts as none. With 80 set, 50 lowers it to 50; with 50 set, 80 changes
  // nothing.
  if (current == 0 || wanted < current) info.SetField(FeatureInfo::Field::SpeedLimit, wanted);
}

int32_t COsmSpeedLimitRule::Execute(CInterpreterContext& context) const {
  FeatureInfo& info = context.CurrentOutput().featureInfo;
  // The loop does not stop at the first match: if the key occurs more than once, the lowest value
  // wins, whatever the order of the tags.
  for (const Tag& tag : context.Input().Tags()) {
    if (tag.key == m_tagName) LowerOsmSpeedLimit(info, tag.value);
  }
  return KContinue;
}

int32_t CLayerRule::Execute(CInterpreterContext& context) const {
  context.CurrentOutput().layer = m_layer;
  return KContinue;
}

int32_t CObjectTypeRule::Execute(CInterpreterContext& context) const {
  context.CurrentOutput().objectType = m_objectType;
  return KContinue;
}

CScriptRule::~CScriptRule() = default;

void CScriptRule::Parse() { m_program = CChaiScriptHandler::Parse(m_text); }

int32_t CScriptRule::Execute(CInterpreterContext& context) const {
  std::unique_ptr<CChaiScriptHandler>& handler = context.ScriptHandler();
  // The handler is created with the logger of the first script rule that runs; later script rules
  // sharing the handler report through that one.
  if (!handler) handler = std::make_unique<CChaiScriptHandler>(m_logger);
  handler->Execute(context, *this);
  return KContinue;
}

// Constructor and destructor are defined here because the header only declares CDbf and
// CChaiScriptHandler, and destroying the unique_ptr members needs the complete types.
CRuleArrayForFile::CRuleArrayForFile() = default;
CRuleArrayForFile::~CRuleArrayForFile() = default;

// ---------------------------------------------------------------------------
// CRuleSet

std::unique_ptr<CRuleSet> CRuleSet::CreateStandardRuleSet(Result& result, const std::string& xml, CLogger* logger) {
  result = KErrorNone;
  auto set = std::make_unique<CRuleSet>();
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  result = ReadFromXml(*set, stream, logger);
  // Rules read before the failure are discarded with the set, and the caller finds the code in
  // `result`.
  if (result != KErrorNone) return nullptr;
  set->m_rulesText = xml;
  return set;
}

const CRuleArrayForFile* CRuleSet::FileTypeRuleArray(const String& fileName) const {
  Text extension = fileName.PathExtension();
  // The first character, the dot, is cut off, so rule names give an extension without it:
  // "roads.SHP" is compared as "SHP" and matches a rule named "shp".
  if (!extension.IsEmpty()) extension = extension.Last(extension.Length() - 1);
  const Text base = fileName.PathFileName();
  // The first match wins, so the order of the rules matters: a broad pattern hides narrower ones
  // after it.
  for (const std::unique_ptr<CFileTypeRule>& rule : m_fileTypeRules) {
    const String& name = rule->Name();
    if (fileName.WildMatch(name) || extension.Compare(name, StringMatchMethod::FoldCase) == 0 ||
        (!base.IsEmpty() && base[0] != '*' && base.WildMatch(name)))
      return rule.get();
  }
  return nullptr;
}

void CRuleSet::WriteVariables() const {
  const std::string dashes(64, '-');
  if (!m_fileName.IsEmpty())
    std::printf("\nImport rules read from file '%s'\n%s", m_fileName.CreateUtf8String().c_str(), dashes.c_str());
  else
    std::printf("\nStandard import rules\n%s", dashes.c_str());
  // The heading is used as the printf format, so it must be a literal with exactly one %s. Names
  // and patterns are passed as arguments, which keeps a percent sign in them from being read as a
  // format.
  auto list = [](const char* heading, const String& name, const TVariableRecord& variables) {
    std::printf(heading, name.CreateUtf8String().c_str());
    for (const String& pattern : variables.patterns) std::printf("\t%s\n", pattern.CreateUtf8String().c_str());
    for (const String& variable : variables.names) std::printf("\t%s\n", variable.CreateUtf8String().c_str());
  };
  for (const auto& rule : m_fileTypeRules)
    list("\nVariables used by import rules for file type '%s'\n", rule->Name(), rule->Variables());
  for (const auto& rule : m_fileRules)
    list("\nVariables used by import rules for file '%s'\n", rule->Name(), rule->Variables());
}

}  // namespace ImportRules
}  // namespace VeldspireCore
