// CImportRulesHandler: the XML event handler that turns a rule document
// into the rules of a CRuleSet (see ReadFromXml in veldspire_import_rules.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "import/veldspire_import_rules.h"
#include "mapdata/veldspire_feature_info.h"

namespace VeldspireCore {

class CLogger;

namespace ImportRules {

struct TRuleAttributes;

// Rule errors go through Error: without a logger they throw KErrorCorrupt,
// with one they are logged at level 3, which ends the process. Structural
// errors (a nested root, a rule inside a rule that holds none, "test" with
// "else", nesting deeper than KMaxRuleNesting, a missing required
// attribute, a condition or value that does not compile) throw
// KErrorCorrupt at once. Unknown elements and attributes are warnings only.
class CImportRulesHandler final : public Sax::TDefaultHandler {
 public:
  CImportRulesHandler(CRuleSet& set, CLogger* logger) noexcept : m_set(set), m_logger(logger) {}

  void Characters(const MString& text) override;
  void EndElement(const MString& uri, const MString& localName, const MString& qName) override;
  void SetDocumentLocator(const Sax::MLocator& locator) override { m_locator = &locator; }
  void StartElement(const MString& uri, const MString& localName, const MString& qName,
                    const Sax::MAttributes& attributes) override;

  void StartImportRules();
  void EndImportRules() noexcept { m_rootOpen = false; }
  // Makes a rule list the target of the rules that follow.
  void Push(CRuleList* rules);
  void Pop() noexcept { m_openLists.pop_back(); }
  // Adds a rule with its condition to the open list; a leaf rule holds no
  // rules until its end tag.
  void AppendRule(std::unique_ptr<CRule> rule, const MString& test, const MString& elseText, bool leaf = true);
  void StartIfOrGroupRule(const MString& test, const MString& elseText, bool isGroup);
  void StartFeatureInfoRule(const MString& test, const MString& elseText, FeatureInfo::Field field,
                            const MString& value, bool isAccess);
  void StartStringAttribRule(const MString& test, const MString& elseText, const MString& key, const MString& value);
  void StartLayerRule(const MString& test, const MString& elseText, const MString& layer);
  [[noreturn]] void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void StartFileRule(const TRuleAttributes& slots, bool isFile);
  void StartDbf(const TRuleAttributes& slots);
  void StartScriptRule(const TRuleAttributes& slots);
  void StartCommitRule(const TRuleAttributes& slots);
  void StartCopyRule(const TRuleAttributes& slots);
  // Compiles an expression and records the variables it reads.
  void Compile(const MString& text, RpnExpression& expression);
  // Notes the variable names an expression reads in the current record.
  void RecordVariables(const RpnExpression& expression);
  // The list that new rules go to; makes the implicit "*.osm" file-type
  // rule for rules outside every "file" and "file_type".
  CRuleList& TargetList();

  const Sax::MLocator* m_locator = nullptr;
  CRuleSet& m_set;
  CFileTypeRule* m_implicitRule = nullptr;
  std::vector<CRuleList*> m_openLists;
  bool m_rootOpen = false;
  // The element depth of the open leaf rule, or 0 when rules are allowed.
  int32_t m_leafDepth = 0;
  int32_t m_depth = 0;
  // Open "if" and "group" elements.
  int32_t m_ruleNesting = 0;
  bool m_insideFile = false;
  CScriptRule* m_currentScript = nullptr;
  TVariableRecord m_ownVariables;
  TVariableRecord* m_currentVariables = &m_ownVariables;
  CLogger* m_logger;
  uint32_t m_messageCode = KErrorErrorMessage;
};

}  // namespace ImportRules
}  // namespace VeldspireCore
