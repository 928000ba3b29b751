// Import rules: the rules that decide which input objects (vector-tile
// features, OpenStreetMap elements, shape records) become map objects, in
// which layer, with which object type, feature information and attributes.
// Rules are read from XML (ReadFromXml) into a CRuleSet and run on one
// input at a time by CObjectInput::ApplyRuleArray
// (veldspire_object_input.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "style/veldspire_expression_value.h"
#include "style/veldspire_rpn_expression.h"

namespace VeldspireCore {

class CChaiScriptHandler;
class CDbf;
class CLogger;
class InputStream;

namespace ImportRules {

class CInterpreterContext;
class CScriptProgram;

// What a rule tells the list it stands in.
enum TExecutionCode : int32_t {
  KContinue = 0,
  // Leave the innermost "if" or "group", or end the run at the top level.
  KBreak = 1,
  // End the run, keeping what was committed.
  KExit = 2
};

// "if" and "group" may nest this deep; deeper documents are refused while
// reading, so that running and destroying rules cannot exhaust the stack.
constexpr int KMaxRuleNesting = 200;

class CRule;
using CRuleList = std::vector<std::unique_ptr<CRule>>;

// One step of a rule list, with an optional condition.
class CRule {
 public:
  CRule() = default;
  CRule(const CRule&) = delete;
  CRule& operator=(const CRule&) = delete;
  virtual ~CRule();

  virtual int32_t Execute(CInterpreterContext& context) const = 0;

  // Empty for an unconditional rule.
  RpnExpression& Condition() noexcept { return m_condition; }
  const RpnExpression& Condition() const noexcept { return m_condition; }
  // An else-rule runs only when no rule of its chain has run yet.
  bool IsElseRule() const noexcept { return m_elseRule; }
  void SetElseRule(bool elseRule) noexcept { m_elseRule = elseRule; }

 private:
  RpnExpression m_condition;
  bool m_elseRule = false;
};

// A rule that holds a list of rules.
class CRuleWithEmbeddedRules : public CRule {
 public:
  CRuleList& Children() noexcept { return m_children; }
  const CRuleList& Children() const noexcept { return m_children; }

 private:
  CRuleList m_children;
};

// Runs its children; a break in them ends only this rule.
class CIfRule final : public CRuleWithEmbeddedRules {
 public:
  int32_t Execute(CInterpreterContext& context) const override;
};

// Runs its children on a copy of the current output, discarded afterwards.
class CGroupRule final : public CRuleWithEmbeddedRules {
 public:
  int32_t Execute(CInterpreterContext& context) const override;
};

// Commits a copy of the current output, changed by the rule's own object
// type, feature type, sub-type and layer where they are given.
class CCommitRule final : public CRule {
 public:
  CCommitRule(const String& layer, int32_t objectType, FeatureType featureType, uint32_t subType)
      : m_layer(layer), m_objectType(objectType), m_featureType(featureType), m_subType(subType) {}
  int32_t Execute(CInterpreterContext& context) const override;

 private:
  String m_layer;
  int32_t m_objectType;       // -1: none
  FeatureType m_featureType;  // KInvalidFeatureType: none
  uint32_t m_subType;         // 0: none
};

class CBreakRule final : public CRule {
 public:
  int32_t Execute(CInterpreterContext&) const override { return KBreak; }
};

class CExitRule final : public CRule {
 public:
  int32_t Execute(CInterpreterContext&) const override { return KExit; }
};

// Sets a string attribute (the label for the empty key) to the text of an
// expression; an empty text leaves it as it was.
class CStringAttribRule final : public CRule {
 public:
  explicit CStringAttribRule(const String& key) : m_key(key) {}
  int32_t Execute(CInterpreterContext& context) const override;
  RpnExpression& Value() noexcept { return m_value; }

 private:
  String m_key;
  RpnExpression m_value;
};

// Copies the input's tags whose keys match a pattern into attributes; with
// a prefix, under the prefixed key and only where the output has no value.
class CCopyRule final : public CRule {
 public:
  CCopyRule(const String& name, const String& prefix) : m_name(name), m_prefix(prefix) {}
  int32_t Execute(CInterpreterContext& context) const override;

 private:
  String m_name;
  String m_prefix;
};

// Sets a feature-information field from the number of an expression; in
// access form the number says whether access is allowed.
class CFeatureInfoRule final : public CRule {
 public:
  CFeatureInfoRule(FeatureInfo::Field field, bool accessForm) : m_field(field), m_accessForm(accessForm) {}
  int32_t Execute(CInterpreterContext& context) const override;
  RpnExpression& Value() noexcept { return m_value; }

 private:
  FeatureInfo::Field m_field;
  RpnExpression m_value;
  bool m_accessForm;
};

// Sets a feature-information field to a constant.
class CFeatureInfoConstantRule final : public CRule {
 public:
  CFeatureInfoConstantRule(FeatureInfo::Field field, uint32_t value) : m_field(field), m_value(value) {}
  int32_t Execute(CInterpreterContext& context) const override;

 private:
  FeatureInfo::Field m_field;
  uint32_t m_value;
};

// Lowers the speed limit of the information, or sets one where there is
// none, from an OpenStreetMap "maxspeed" value (in km/h, rounded; a value
// it cannot read gives 0).
void LowerOsmSpeedLimit(FeatureInfo& info, const MString& maxSpeed);

// Lowers the speed limit, or sets one where there is none, from the
// OpenStreetMap "maxspeed" values of a tag.
class COsmSpeedLimitRule final : public CRule {
 public:
  explicit COsmSpeedLimitRule(const String& tagName) : m_tagName(tagName) {}
  int32_t Execute(CInterpreterContext& context) const override;

 private:
  String m_tagName;
};

class CLayerRule final : public CRule {
 public:
  explicit CLayerRule(const String& layer) : m_layer(layer) {}
  int32_t Execute(CInterpreterContext& context) const override;

 private:
  String m_layer;
};

// Sets the current output's object type.
class CObjectTypeRule : public CRule {
 public:
  explicit CObjectTypeRule(int32_t objectType) : m_objectType(objectType) {}
  int32_t Execute(CInterpreterContext& context) const override;

 private:
  int32_t m_objectType;
};

class CPointRule final : public CObjectTypeRule {
 public:
  CPointRule() : CObjectTypeRule(0) {}
};

class CLineRule final : public CObjectTypeRule {
 public:
  CLineRule() : CObjectTypeRule(1) {}
};

class CPolygonRule final : public CObjectTypeRule {
 public:
  CPolygonRule() : CObjectTypeRule(2) {}
};

// A script that works on the current output (veldspire_import_rules_chaiscript.h).
// Its text is "{", the script, "}"; it is parsed once when its rule has been
// read, and run by the rule array's script handler.
class CScriptRule final : public CRule {
 public:
  explicit CScriptRule(CLogger* logger) : m_text("{"), m_logger(logger) {}
  ~CScriptRule() override;
  int32_t Execute(CInterpreterContext& context) const override;

  const std::string& Text() const noexcept { return m_text; }
  void AppendText(const std::string& text) { m_text += text; }
  CLogger* Logger() const noexcept { return m_logger; }
  // Parses the text and keeps the parsed program. A text with a fault
  // leaves none: the fault is reported when the rule runs.
  void Parse();
  // Null until Parse succeeded.
  const CScriptProgram* Program() const noexcept { return m_program.get(); }

 private:
  std::string m_text;
  CLogger* m_logger;
  std::shared_ptr<const CScriptProgram> m_program;
};

// The names of the input variables that rules read, for listings.
struct TVariableRecord {
  std::set<String> names;
  std::set<String> patterns;
  // A "copy" of every tag reads all variables.
  bool allVariables = false;
};

// The rules for one kind of input file, with the DBF tables joined to it.
class CRuleArrayForFile {
 public:
  CRuleArrayForFile();
  CRuleArrayForFile(const CRuleArrayForFile&) = delete;
  CRuleArrayForFile& operator=(const CRuleArrayForFile&) = delete;
  ~CRuleArrayForFile();

  CRuleList& Rules() noexcept { return m_rules; }
  const CRuleList& Rules() const noexcept { return m_rules; }
  // The layer named by the "file" or "file_type" element; not read by the
  // interpreter, a caller may use it as the default layer.
  String& Layer() noexcept { return m_layer; }
  const String& Layer() const noexcept { return m_layer; }
  std::vector<std::unique_ptr<CDbf>>& DbfFiles() noexcept { return m_dbfFiles; }
  const std::vector<std::unique_ptr<CDbf>>& DbfFiles() const noexcept { return m_dbfFiles; }
  TVariableRecord& Variables() noexcept { return m_variables; }
  const TVariableRecord& Variables() const noexcept { return m_variables; }
  // The script handler, made by the first script rule that runs on this
  // array and kept for later runs. Runs of an array with scripts must not
  // overlap; runs of one without scripts touch nothing of the array but
  // its DBF tables, whose lookups are locked.
  std::unique_ptr<CChaiScriptHandler>& ScriptHandler() const noexcept { return m_scriptHandler; }

 private:
  CRuleList m_rules;
  String m_layer;
  std::vector<std::unique_ptr<CDbf>> m_dbfFiles;
  TVariableRecord m_variables;
  mutable std::unique_ptr<CChaiScriptHandler> m_scriptHandler;
};

// The rules for files whose names match a pattern or an extension.
class CFileTypeRule final : public CRule, public CRuleArrayForFile {
 public:
  explicit CFileTypeRule(const String& name) : m_name(name) {}
  int32_t Execute(CInterpreterContext&) const override { return KContinue; }
  const String& Name() const noexcept { return m_name; }

 private:
  String m_name;
};

// The rules for one named file, with its DBF tables.
class CFileRule final : public CRule, public CRuleArrayForFile {
 public:
  CFileRule(const String& name, int32_t codePage) : m_codePage(codePage), m_name(name) {}
  int32_t Execute(CInterpreterContext&) const override { return KContinue; }
  int32_t CodePage() const noexcept { return m_codePage; }
  const String& Name() const noexcept { return m_name; }

 private:
  int32_t m_codePage;
  String m_name;
};

// A whole rule document. Read-only once read, so that one set may be shared.
class CRuleSet {
 public:
  // Reads a rule set from XML text; null, with the code in `result`, when
  // reading failed.
  static std::unique_ptr<CRuleSet> CreateStandardRuleSet(Result& result, const std::string& xml, CLogger* logger);

  // The rule array of the first file-type rule that matches the file name:
  // by wild match of the whole name or of the name without its folder, or
  // by its extension ignoring case. Null when none matches.
  const CRuleArrayForFile* FileTypeRuleArray(const String& fileName) const;
  // Prints the variables the rules read to standard output.
  void WriteVariables() const;

  std::vector<std::unique_ptr<CFileTypeRule>>& FileTypeRules() noexcept { return m_fileTypeRules; }
  const std::vector<std::unique_ptr<CFileTypeRule>>& FileTypeRules() const noexcept { return m_fileTypeRules; }
  std::vector<std::unique_ptr<CFileRule>>& FileRules() noexcept { return m_fileRules; }
  const std::vector<std::unique_ptr<CFileRule>>& FileRules() const noexcept { return m_fileRules; }
  std::string& RulesText() noexcept { return m_rulesText; }
  const std::string& RulesText() const noexcept { return m_rulesText; }
  // The file the rules came from, for WriteVariables; set by the owner.
  String& FileName() noexcept { return m_fileName; }
  const String& FileName() const noexcept { return m_fileName; }

 private:
  std::vector<std::unique_ptr<CFileTypeRule>> m_fileTypeRules;
  std::vector<std::unique_ptr<CFileRule>> m_fileRules;
  std::string m_rulesText;
  String m_fileName;
};

// Whether a run of the rules on an input whose variable `name` has `value`
// may commit an output or run a script. Conditions that read no variable
// but that one are decided; any other condition may hold. False only when
// no such run can produce an output, so that the caller may leave the
// input out (rules that would fail on an expression error are assumed to
// be free of them).
bool MayCommit(const CRuleList& rules, const MString& name, const ExpressionValue& value);
// True when runs of the array depend on their input alone: it holds no
// script and no DBF table, so that inputs with the same variables give the
// same outputs.
bool HasPureRuns(const CRuleArrayForFile& rules);

// Reads a rule document (root element "VeldspireImportRules") into the set,
// replacing its rules; returns 0 or the code that ended reading (an XML
// error, or KErrorCorrupt for a rule error without a logger). Rules made
// before a failure stay in the set. With a logger, rule errors are logged
// at level 3, which ends the process.
Result ReadFromXml(CRuleSet& set, InputStream& stream, CLogger* logger);

}  // namespace ImportRules
}  // namespace VeldspireCore
