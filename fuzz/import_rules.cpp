// Reads an import-rule document and runs every rule array it made (also
// those made before a failure) on sample inputs of each object type,
// checking that each committed output has an object type and that no run
// commits more outputs than the rules hold commits.
//
// Input: the document.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"
#include "import/veldspire_import_rules.h"
#include "import/veldspire_object_input.h"
#include "mapdata/veldspire_map_object.h"

using namespace VeldspireCore;
using namespace VeldspireCore::ImportRules;

namespace {

class CSampleInput final : public CObjectInput {
 public:
  explicit CSampleInput(double size) : m_size(size) {}
  double Size() const override { return m_size; }

 private:
  double m_size;
};

// The rules of a list and of the lists inside it; a script counts as a
// rule for each of its characters, since it may commit once per call.
size_t CountRules(const CRuleList& rules) {
  size_t count = rules.size();
  for (const std::unique_ptr<CRule>& rule : rules) {
    if (const auto* container = dynamic_cast<const CRuleWithEmbeddedRules*>(rule.get()))
      count += CountRules(container->Children());
    else if (const auto* script = dynamic_cast<const CScriptRule*>(rule.get()))
      count += script->Text().size();
  }
  return count;
}

std::vector<CSampleInput> SampleInputs() {
  std::vector<CSampleInput> inputs;
  CSampleInput road(120.5);
  road.SetTag(String("highway"), String("primary"));
  road.SetTag(String("name"), String("Mill Lane"));
  road.SetTag(String("maxspeed"), String("30 mph"));
  road.SetTag(String("oneway"), String("yes"));
  road.SetTag(String("ref"), String("B12, A4"));
  road.SetTag(String("layer"), 1.0);
  road.SetOsmType(1);
  road.SetFileName(String("roads.osm"));
  inputs.push_back(road);
  CSampleInput point(0);
  point.SetTag(String("amenity"), String("cafe"));
  point.SetTag(String("name"), String("Ölmühle"));
  point.SetTag(String("ID"), 7ul);
  inputs.push_back(point);
  inputs.emplace_back(0);
  return inputs;
}

void RunArray(const CRuleArrayForFile& rules, const std::vector<CSampleInput>& inputs) {
  const size_t ruleCount = CountRules(rules.Rules());
  std::vector<std::unique_ptr<CObjectOutput>> outputs;
  for (const CSampleInput& input : inputs) {
    for (int32_t type = -1; type <= 2; type++) {
      try {
        input.ApplyRuleArray(rules, outputs, static_cast<MapObjectType>(type));
      } catch (const Result& result) {
        VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
        VELDSPIRE_FUZZ_CHECK(outputs.empty());
        continue;
      }
      VELDSPIRE_FUZZ_CHECK(outputs.size() <= ruleCount);
      for (const std::unique_ptr<CObjectOutput>& output : outputs)
        VELDSPIRE_FUZZ_CHECK(output->objectType >= 0 && output->objectType <= 2);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<CSampleInput> inputs = SampleInputs();
  CRuleSet set;
  MemoryInputStream stream(data, size);
  ReadFromXml(set, stream, nullptr);
  for (const std::unique_ptr<CFileTypeRule>& rule : set.FileTypeRules()) RunArray(*rule, inputs);
  for (const std::unique_ptr<CFileRule>& rule : set.FileRules()) RunArray(*rule, inputs);
  for (const char* name : {"x.mvt", "roads.osm", "a/b.OSM"}) set.FileTypeRuleArray(String(name));
  return 0;
}
