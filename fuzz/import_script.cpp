// Parses a rule script and runs it as a script rule on sample inputs of
// each object type: a run either ends with KErrorCorrupt and no outputs, or
// commits outputs that each have an object type. The language has no loops,
// so every run ends.
//
// Input: the script's content, without the "{" and "}" around it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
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

std::vector<CSampleInput> SampleInputs() {
  std::vector<CSampleInput> inputs;
  CSampleInput road(120.5);
  road.SetTag(String("highway"), String("primary"));
  road.SetTag(String("name"), String("Mill Lane"));
  road.SetTag(String("maxspeed"), String("30 mph"));
  road.SetTag(String("ref"), String("B12, A4"));
  road.SetTag(String("level"), String("-1"));
  road.SetTag(String("nul"), String(std::string("a\0b=c", 5)));
  road.SetOsmType(1);
  road.SetFileName(String("roads.osm"));
  inputs.push_back(road);
  inputs.emplace_back(0);
  return inputs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<CSampleInput> inputs = SampleInputs();
  CRuleArrayForFile rules;
  auto script = std::make_unique<CScriptRule>(nullptr);
  script->AppendText(std::string(reinterpret_cast<const char*>(data), size));
  script->AppendText("}");
  script->Parse();
  rules.Rules().push_back(std::move(script));
  std::vector<std::unique_ptr<CObjectOutput>> outputs;
  for (const CSampleInput& input : inputs) {
    for (int32_t type = -1; type <= 2; type++) {
      try {
        input.ApplyRuleArray(rules, outputs, static_cast<MapObjectType>(type));
      } catch (const Result& result) {
        VELDSPIRE_FUZZ_CHECK(result.Code() == KErrorCorrupt);
        VELDSPIRE_FUZZ_CHECK(outputs.empty());
        continue;
      }
      for (const std::unique_ptr<CObjectOutput>& output : outputs)
        VELDSPIRE_FUZZ_CHECK(output->objectType >= 0 && output->objectType <= 2);
    }
  }
  return 0;
}
