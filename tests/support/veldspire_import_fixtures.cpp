/*
 * Turns import-rule XML and tagged inputs into values that a test can compare. RulesDocument wraps
 * a body in the root element, ReadRuleSet or ReadRulesResult parses the text, and RunRules applies
 * a rule array to one input and passes each output through Describe. The functions share no state,
 * so they can be called in any order.
 */
#include "support/veldspire_import_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_object.h"

using namespace VeldspireCore;
using namespace VeldspireCore::ImportRules;

namespace VeldspireTest {

std::unique_ptr<CRuleSet> ReadRuleSet(const std::string& xml) {
  Result result;
  std::unique_ptr<CRuleSet> set = CRuleSet::CreateStandardRuleSet(result, xml, nullptr);
  // EXPECT_EQ records the failure with the XML but does not end the test, so the caller still gets
  // the pointer back.
  EXPECT_EQ(result.Code(), KErrorNone) << xml;
  return set;
}

uint32_t ReadRulesResult(const std::string& xml) {
  CRuleSet set;
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  return ReadFromXml(set, stream, nullptr).Code();
}

std::string RulesDocument(const std::string& body) {
  return "<VeldspireImportRules>" + body + "</VeldspireImportRules>";
}

TTestInput::TTestInput(std::initializer_list<std::pair<const char*, const char*>> tags, double size) : m_size(size) {
  for (const auto& [key, value] : tags) SetTag(String(key), String(value));
}

std::string Describe(const CObjectOutput& output) {
  std::string attributes = output.stringAttributes.CreateUtf8String();
  // A NUL would be lost to the eye in a failure message: "Main", NUL, "ref=A1" becomes
  // "Main;ref=A1".
  for (char& c : attributes)
    if (c == 0) c = ';';
  return fmt::format("{}/{}/{:x}/{}", output.layer.CreateUtf8String(), output.objectType, output.featureInfo.RawValue(),
                     attributes);
}

std::vector<std::string> RunRules(const CRuleArrayForFile& rules, const CObjectInput& input, int32_t objectType) {
  std::vector<std::unique_ptr<CObjectOutput>> outputs;
  input.ApplyRuleArray(rules, outputs, static_cast<MapObjectType>(objectType));
  std::vector<std::string> described;
  for (const auto& output : outputs) described.push_back(Describe(*output));
  return described;
}

}  // namespace VeldspireTest
