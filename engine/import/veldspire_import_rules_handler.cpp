// Reading import rules from XML: the elements and attributes of a rule
// document, and ReadFromXml, which drives the handler.
#include "import/veldspire_import_rules_handler.h"

#include <cstdarg>

#include "base/veldspire_logger.h"
#include "base/veldspire_stream.h"
#include "import/veldspire_dbf.h"
#include "style/veldspire_expression.h"

namespace VeldspireCore {
namespace ImportRules {

// The attributes of one start tag; texts view the reader's buffers.
struct TRuleAttributes {
  // An absent attribute leaves its slot empty, so the handlers can't tell `test=""` from no test
  // at all. Whatever a rule keeps must be copied out of these views, as the String(...)
  // conversions in the Start methods do.
  Text test;
  Text elseText;
  Text value;
  Text name;
  Text layer;
  Text type;
  Text featureType;
  Text prefix;
  Text key;
  Text externalKey;
  uint32_t subType = 0;
  int32_t codePage = 0;
};

namespace {

struct TTextAttribute {
  const char* name;
  // Pointer to member, so that a single loop in StartElement can fill whichever slot the attribute
  // name selects.
  Text TRuleAttributes::*slot;
};

// "feature_type", "road_type" and "osm_type" fill one slot.
constexpr TTextAttribute KTextAttributes[] = {
    {"test", &TRuleAttributes::test},
    {"else", &TRuleAttributes::elseText},
    {"value", &TRuleAttributes::value},
    {"name", &TRuleAttributes::name},
    {"layer", &TRuleAttributes::layer},
    {"type", &TRuleAttributes::type},
    {"feature_type", &TRuleAttributes::featureType},
    {"road_type", &TRuleAttributes::featureType},
    {"osm_type", &TRuleAttributes::featureType},
    {"prefix", &TRuleAttributes::prefix},
    {"key", &TRuleAttributes::key},
    {"external_key", &TRuleAttributes::externalKey},
};

// Elements that set a feature-information field to a constant.
struct TConstantElement {
  const char* name;
  FeatureInfo::Field field;
  uint32_t value;
};

// Bridge and tunnel share one field with the values 1 and 2, and set_two_way is the forward
// one-way field set to 0. A "value" attribute on these elements has no effect, since only test and
// else are passed on.
constexpr TConstantElement KConstantElements[] = {
    {"set_one_way", FeatureInfo::Field::OneWayForward, 1},
    {"set_one_way_forward", FeatureInfo::Field::OneWayForward, 1},
    {"set_two_way", FeatureInfo::Field::OneWayForward, 0},
    {"set_one_way_backward", FeatureInfo::Field::OneWayBackward, 1},
    {"set_roundabout", FeatureInfo::Field::Roundabout, 1},
    {"set_toll", FeatureInfo::Field::Toll, 1},
    {"set_bridge", FeatureInfo::Field::BridgeTunnel, 1},
    {"set_tunnel", FeatureInfo::Field::BridgeTunnel, 2},
    {"set_other_access_restricted", FeatureInfo::Field::OtherAccessRestricted, 1},
};

// Elements that set a feature-information field from a "value"; in access
// form the value says whether access is allowed.
struct TValuedElement {
  const char* name;
  FeatureInfo::Field field;
  // The access fields are stored negated (NoCycles, NoPedestrians), while the element's value says
  // that access is allowed. The flag tells CFeatureInfoRule which of the two meanings its value
  // has.
  bool access;
};

constexpr TValuedElement KValuedElements[] = {
    {"set_level", FeatureInfo::Field::Level, false},
    {"set_sub_type", FeatureInfo::Field::SubType, false},
    {"set_speed_limit", FeatureInfo::Field::SpeedLimit, false},
    {"set_feature_info_raw_value", FeatureInfo::Field::RawValue, false},
    {"set_public_access", FeatureInfo::Field::NoPublicAccess, true},
    {"set_vehicle_access", FeatureInfo::Field::NoVehicleAccess, true},
    {"set_pedestrian_access", FeatureInfo::Field::NoPedestrians, true},
    {"set_cycle_access", FeatureInfo::Field::NoCycles, true},
    {"set_motor_vehicle_access", FeatureInfo::Field::NoMotorVehicles, true},
    {"set_emergency_vehicle_access", FeatureInfo::Field::NoEmergencyVehicles, true},
};

// The numbers match the POINT, LINE and POLYGON constants of scripts. A missing type and an
// unknown word both give -1, which the commit rule receives as it is.
int32_t ObjectTypeOf(const MString& type) {
  if (type == "point") return 0;
  if (type == "line") return 1;
  if (type == "polygon") return 2;
  return -1;
}

// Decides whether a copy rule's name is recorded as a pattern or as a plain variable name.
bool HasWildcard(const MString& name) {
  for (size_t i = 0; i < name.Length(); i++)
    if (name[i] == '*' || name[i] == '?') return true;
  return false;
}

}  // namespace

void CImportRulesHandler::StartElement(const MString&, const MString&, const MString& qName,
                                       const Sax::MAttributes& attributes) {
  // Counted for every element, the root and unknown ones included, because EndElement decrements
  // for every end tag and m_leafDepth is compared with this count.
  m_depth++;
  if (qName == "VeldspireImportRules") {
    StartImportRules();
    return;
  }

  TRuleAttributes slots;
  for (size_t i = 0; i < attributes.Count(); i++) {
    Text name;
    Text value;
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    bool known = false;
    // If a tag carries two names of one slot, such as feature_type and osm_type, the attribute
    // with the higher index wins.
    for (const TTextAttribute& attribute : KTextAttributes) {
      if (name == attribute.name) {
        slots.*attribute.slot = value;
        known = true;
      }
    }
    // The two numeric attributes are handled apart because the table can only address Text slots.
    if (name == "sub_type") {
      slots.subType = value.ToUint32(nullptr, 10);
      known = true;
    } else if (name == "codepage") {
      slots.codePage = value.ToInt32(nullptr, 10);
      known = true;
    }
    // An unknown attribute only causes a warning; the rule is still built from the attributes that
    // were recognised.
    if (!known && m_logger) m_logger->Warn("unknown attribute '%s' in import rules", name.CreateUtf8String().c_str());
  }

  for (const TConstantElement& element : KConstantElements) {
    if (qName == element.name) {
      AppendRule(std::make_unique<CFeatureInfoConstantRule>(element.field, element.value), slots.test, slots.elseText);
      return;
    }
  }
  for (const TValuedElement& element : KValuedElements) {
    if (qName == element.name) {
      StartFeatureInfoRule(slots.test, slots.elseText, element.field, slots.value, element.access);
      return;
    }
  }
  if (qName == "file" || qName == "file_type") {
    StartFileRule(slots, qName == "file");
  } else if (qName == "dbf") {
    StartDbf(slots);
  } else if (qName == "if" || qName == "group") {
    StartIfOrGroupRule(slots.test, slots.elseText, qName == "group");
  } else if (qName == "commit") {
    StartCommitRule(slots);
  } else if (qName == "break") {
    AppendRule(std::make_unique<CBreakRule>(), slots.test, slots.elseText);
  } else if (qName == "exit") {
    AppendRule(std::make_unique<CExitRule>(), slots.test, slots.elseText);
  } else if (qName == "set") {
    // "$" and "name" stand for the label.
    const bool label = slots.name == "$" || slots.name == "name";
    // The empty key stands for the label, so a set element without a name attribute writes the
    // label too.
    StartStringAttribRule(slots.test, slots.elseText, label ? Text() : slots.name, slots.value);
  } else if (qName == "copy") {
    StartCopyRule(slots);
  } else if (qName == "set_layer") {
    StartLayerRule(slots.test, slots.elseText, slots.name);
  } else if (qName == "set_point") {
    AppendRule(std::make_unique<CPointRule>(), slots.test, slots.elseText);
  } else if (qName == "set_line") {
    AppendRule(std::make_unique<CLineRule>(), slots.test, slots.elseText);
  } else if (qName == "set_polygon") {
    AppendRule(std::make_unique<CPolygonRule>(), slots.test, slots.elseText);
  } else if (qName == "set_feature_type") {
    const FeatureType type = FeatureTypeFromName(slots.name);
    // Unlike a bad feature type in a commit, a bad or missing name here ends the reading without a
    // logged message.
    if (type == KInvalidFeatureType) throw Result(KErrorCorrupt);
    AppendRule(std::make_unique<CFeatureInfoConstantRule>(FeatureInfo::Field::Type, type), slots.test, slots.elseText);
  } else if (qName == "set_osm_speed_limit") {
    AppendRule(std::make_unique<COsmSpeedLimitRule>(String(slots.name)), slots.test, slots.elseText);
  } else if (qName == "script") {
    StartScriptRule(slots);
  } else if (m_logger) {
    // An unknown element opens no list and marks no leaf, so rules nested in it are appended to
    // the list that encloses it, as if its tags were not there.
    m_logger->Warn("unknown element <%s> in import rules", qName.CreateUtf8String().c_str());
  }
}

void CImportRulesHandler::EndElement(const MString&, const MString&, const MString& qName) {
  // Must come before the decrement. A set_toll directly below the root has depth 2 and sets
  // m_leafDepth to 2; its end tag arrives with m_depth still 2 and lifts the ban. An unknown
  // element inside it ends at depth 3 and leaves the ban in place.
  if (m_depth == m_leafDepth) m_leafDepth = 0;
  m_depth--;
  if (qName == "VeldspireImportRules") {
    EndImportRules();
  } else if (qName == "if" || qName == "group") {
    // Undoes the Push of StartIfOrGroupRule, so later siblings go to the enclosing list again.
    Pop();
    m_ruleNesting--;
  } else if (qName == "file" || qName == "file_type") {
    Pop();
    // Rules that follow outside any file element belong to the implicit rule, so their variables
    // must be recorded there, or in m_ownVariables as long as that rule has not been created.
    m_currentVariables = m_implicitRule ? &m_implicitRule->Variables() : &m_ownVariables;
    if (qName == "file") m_insideFile = false;
  } else if (qName == "script" && m_currentScript) {
    CScriptRule* script = m_currentScript;
    m_currentScript = nullptr;
    // Closes the block that the script text opens with "{". Parsing has to wait until here, when
    // all the text has been collected.
    script->AppendText("}");
    script->Parse();
  }
}

void CImportRulesHandler::Characters(const MString& text) {
  // A SAX reader may deliver one text in several pieces, hence appending. Text outside a script
  // element is dropped.
  if (m_currentScript) m_currentScript->AppendText(text.CreateUtf8String());
}

void CImportRulesHandler::StartImportRules() {
  // A root element inside the root, or a second one while the first counts as open, is rejected.
  if (m_rootOpen) throw Result(KErrorCorrupt);
  m_rootOpen = true;
  m_openLists.clear();
}

void CImportRulesHandler::Push(CRuleList* rules) { m_openLists.push_back(rules); }

// Gives the innermost open list. With none open, the rule stands directly below the root and goes
// to an implicit rule for "*.osm", created on first need and shared by all later rules of that
// kind.
CRuleList& CImportRulesHandler::TargetList() {
  if (!m_openLists.empty()) return *m_openLists.back();
  if (!m_implicitRule) {
    auto rule = std::make_unique<CFileTypeRule>(String("*.osm"));
    // AppendRule compiles a condition before it asks for the list, so the first such rule has
    // already recorded its names in m_ownVariables. For a first rule with `test="highway"`,
    // highway is moved over here; without the move it would be missing from the implicit rule's
    // record.
    rule->Variables() = std::move(m_ownVariables);
    m_ownVariables = TVariableRecord();
    m_currentVariables = &rule->Variables();
    // The rule set owns the rule. The plain pointer stays valid when the vector grows, because
    // only the unique_ptr moves, not the rule.
    m_implicitRule = rule.get();
    m_set.FileTypeRules().push_back(std::move(rule));
  }
  return m_implicitRule->Rules();
}

// Common end of every Start method that makes a rule: checks the nesting, compiles the condition
// and hands the rule to the open list. `leaf` is false only for if and group, which may hold
// further rules.
void CImportRulesHandler::AppendRule(std::unique_ptr<CRule> rule, const MString& test, const MString& elseText,
                                     bool leaf) {
  // No rule may stand inside a rule that holds none, however deep.
  if (m_leafDepth != 0) throw Result(KErrorCorrupt);
  // From here until this element's end tag, any further AppendRule or StartFileRule throws.
  if (leaf) m_leafDepth = m_depth;
  // A rule has a single condition, filled from either test or else, so giving both is an error.
  // With neither, the condition stays empty.
  if (!test.IsEmpty() && !elseText.IsEmpty()) throw Result(KErrorCorrupt);
  if (!elseText.IsEmpty()) {
    rule->SetElseRule(true);
    Compile(elseText, rule->Condition());
  } else if (!test.IsEmpty()) {
    Compile(test, rule->Condition());
  }
  TargetList().push_back(std::move(rule));
}

void CImportRulesHandler::StartIfOrGroupRule(const MString& test, const MString& elseText, bool isGroup) {
  // An if without a condition is refused, while a group may stand without one.
  if (!isGroup && test.IsEmpty() && elseText.IsEmpty()) throw Result(KErrorCorrupt);
  // Running and destroying nested rules recurse.
  if (m_ruleNesting >= KMaxRuleNesting) throw Result(KErrorCorrupt);
  std::unique_ptr<CRuleWithEmbeddedRules> rule;
  if (isGroup)
    rule = std::make_unique<CGroupRule>();
  else
    rule = std::make_unique<CIfRule>();
  // Taken before the rule is moved into the list, since `rule` is null afterwards.
  CRuleList* children = &rule->Children();
  // Appending has to precede Push; the other way round, TargetList would return the rule's own
  // child list and the rule would be put into itself.
  AppendRule(std::move(rule), test, elseText, false);
  Push(children);
  m_ruleNesting++;
}

void CImportRulesHandler::StartFeatureInfoRule(const MString& test, const MString& elseText, FeatureInfo::Field field,
                                               const MString& value, bool isAccess) {
  // The value is an expression compiled now and stored in the rule, so an empty one is refused
  // while reading and not left to a run.
  if (value.IsEmpty()) throw Result(KErrorCorrupt);
  auto rule = std::make_unique<CFeatureInfoRule>(field, isAccess);
  Compile(value, rule->Value());
  AppendRule(std::move(rule), test, elseText);
}

void CImportRulesHandler::StartStringAttribRule(const MString& test, const MString& elseText, const MString& key,
                                                const MString& value) {
  if (value.IsEmpty()) throw Result(KErrorCorrupt);
  auto rule = std::make_unique<CStringAttribRule>(String(key));
  Compile(value, rule->Value());
  AppendRule(std::move(rule), test, elseText);
}

void CImportRulesHandler::StartLayerRule(const MString& test, const MString& elseText, const MString& layer) {
  // The layer is taken as literal text, not compiled as an expression like the value of a set
  // element.
  AppendRule(std::make_unique<CLayerRule>(String(layer)), test, elseText);
}

void CImportRulesHandler::StartCommitRule(const TRuleAttributes& slots) {
  // Each commit attribute may be left out; the rule then gets KInvalidFeatureType, object type -1,
  // sub type 0 or an empty layer. Only a feature type that is given but unknown is an error.
  FeatureType featureType = KInvalidFeatureType;
  if (!slots.featureType.IsEmpty()) {
    featureType = FeatureTypeFromName(slots.featureType);
    if (featureType == KInvalidFeatureType)
      Error("invalid feature type name %s", slots.featureType.CreateUtf8String().c_str());
  }
  AppendRule(std::make_unique<CCommitRule>(String(slots.layer), ObjectTypeOf(slots.type), featureType, slots.subType),
             slots.test, slots.elseText);
}

void CImportRulesHandler::StartCopyRule(const TRuleAttributes& slots) {
  if (slots.name.IsEmpty()) throw Result(KErrorCorrupt);
  const String name(slots.name);
  if (HasWildcard(name)) {
    // A copy names its input attributes outside any expression, so RecordVariables can't see them
    // and they are recorded here. "name:*" goes to the patterns, "highway" to the names.
    m_currentVariables->patterns.insert(name);
    // Only the exact text "*" sets this flag; "**" is recorded as a pattern and nothing more.
    if (name == "*") m_currentVariables->allVariables = true;
  } else {
    m_currentVariables->names.insert(name);
  }
  AppendRule(std::make_unique<CCopyRule>(name, String(slots.prefix)), slots.test, slots.elseText);
}

void CImportRulesHandler::StartFileRule(const TRuleAttributes& slots, bool isFile) {
  // File rules stand only at the top level. Any open list means an enclosing if, group, file or
  // file_type.
  if (!m_openLists.empty()) {
    if (isFile) Error("the 'file' import rule command cannot occur inside another command like 'if' or 'group'");
    Error("the 'file_type' import rule command cannot occur inside another command like 'if' or 'group'");
  }
  // Catches a file inside a leaf rule such as set_toll, which opens no list and so passes the
  // check above.
  if (m_leafDepth != 0) throw Result(KErrorCorrupt);
  CRuleArrayForFile* array;
  if (isFile) {
    auto rule = std::make_unique<CFileRule>(String(slots.name), slots.codePage);
    array = rule.get();
    m_set.FileRules().push_back(std::move(rule));
    m_insideFile = true;
  } else {
    auto rule = std::make_unique<CFileTypeRule>(String(slots.name));
    array = rule.get();
    m_set.FileTypeRules().push_back(std::move(rule));
  }
  array->Layer() = slots.layer;
  Push(&array->Rules());
  // Conditions and copies read until the end tag are recorded for this file rule alone.
  m_currentVariables = &array->Variables();
}

void CImportRulesHandler::StartDbf(const TRuleAttributes& slots) {
  // Tests the flag and not the innermost list, so a dbf inside an if or group within a file is
  // accepted too.
  if (!m_insideFile) Error("the 'dbf' import rule command is legal only inside a 'file' command");
  if (slots.name.IsEmpty()) Error("'dbf' import rule command has no 'name' attribute");
  if (slots.prefix.IsEmpty()) Error("'dbf' import rule command has no 'prefix' attribute");
  if (slots.key.IsEmpty()) Error("'dbf' import rule command has no 'key' attribute");
  std::unique_ptr<CDbf> dbf;
  try {
    dbf = std::make_unique<CDbf>(String(slots.name), String(slots.prefix), String(slots.key), String(slots.externalKey),
                                 slots.codePage);
  } catch (const Result& result) {
    // The logged message carries the DBF reader's own code, while the Result that Error throws is
    // always KErrorCorrupt.
    m_messageCode = result.Code();
    Error("could not import the DBF file '%s'", slots.name.CreateUtf8String().c_str());
  }
  // The last file rule is the open one, because StartFileRule refuses a file inside another.
  m_set.FileRules().back()->DbfFiles().push_back(std::move(dbf));
}

void CImportRulesHandler::StartScriptRule(const TRuleAttributes& slots) {
  // Checked ahead of AppendRule, which would also refuse a nested script but without a message.
  if (m_currentScript) Error("'script' import rules cannot be nested");
  auto rule = std::make_unique<CScriptRule>(m_logger);
  CScriptRule* script = rule.get();
  AppendRule(std::move(rule), slots.test, slots.elseText);
  // Set only once the rule has been accepted; from now on Characters feeds it, until the end tag
  // clears the pointer. The rule list owns the object.
  m_currentScript = script;
}

void CImportRulesHandler::Compile(const MString& text, RpnExpression& expression) {
  ExpressionEvaluator evaluator(nullptr);
  evaluator.Compile(text, expression);
  // Each condition and value expression passes through here, so its variables land in the record
  // of the file rule being read.
  RecordVariables(expression);
}

void CImportRulesHandler::RecordVariables(const RpnExpression& expression) {
  for (const ExpressionOp& op : expression.ops) {
    if (op.type != ExpressionOpType::PushVariable) continue;
    const Text name = op.StringText();
    // "@" names are the input's special variables.
    if (!name.IsEmpty() && name[0] != '@') m_currentVariables->names.insert(String(name));
  }
}

// Never returns, and callers rely on that: StartDbf, for one, goes on to use attributes it has
// just checked with no return after the call.
void CImportRulesHandler::Error(const char* format, ...) {
  if (m_logger) {
    va_list args;
    va_start(args, format);
    m_logger->LogV(CLogger::KError, m_messageCode, format, args);
    va_end(args);
  }
  // The logger ends the process; without one the error ends the reading.
  throw Result(KErrorCorrupt);
}

Result ReadFromXml(CRuleSet& set, InputStream& stream, CLogger* logger) {
  // Old contents are dropped before reading starts, so a failed read doesn't bring them back.
  set.FileTypeRules().clear();
  set.FileRules().clear();
  set.RulesText().clear();
  CImportRulesHandler handler(set, logger);
  Sax::CXmlReader reader;
  reader.SetContentHandler(handler);
  try {
    reader.Parse(stream, nullptr);
  } catch (const Result& result) {
    // Rules appended before the error are still in the set, so the caller has to look at the
    // result before using it. Only a Result is caught; other exceptions pass through.
    return result;
  }
  return KErrorNone;
}

}  // namespace ImportRules
}  // namespace VeldspireCore
