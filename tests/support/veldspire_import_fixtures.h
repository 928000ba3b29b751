// Import-rule fixtures: rule sets read from XML text, inputs with tags, and
// runs of rules described as text for comparisons.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "import/veldspire_import_rules.h"
#include "import/veldspire_object_input.h"

namespace VeldspireTest {

// Reads a rule set; a failure to read is reported to the test and gives
// null.
std::unique_ptr<VeldspireCore::ImportRules::CRuleSet> ReadRuleSet(const std::string& xml);

// The code with which reading the document ends (0 when it is read).
uint32_t ReadRulesResult(const std::string& xml);

// "<VeldspireImportRules>" + body + "</VeldspireImportRules>".
std::string RulesDocument(const std::string& body);

// An input with tags and a size.
class TTestInput final : public VeldspireCore::ImportRules::CObjectInput {
 public:
  TTestInput() = default;
  TTestInput(std::initializer_list<std::pair<const char*, const char*>> tags, double size = 0);
  double Size() const override { return m_size; }

 private:
  double m_size = 0;
};

// One output as "layer/type/feature info in hexadecimal/attributes", the
// attributes with ';' for each NUL.
std::string Describe(const VeldspireCore::ImportRules::CObjectOutput& output);

// Runs the rules on the input and describes the committed outputs.
std::vector<std::string> RunRules(const VeldspireCore::ImportRules::CRuleArrayForFile& rules,
                                  const VeldspireCore::ImportRules::CObjectInput& input, int32_t objectType = -1);

}  // namespace VeldspireTest
