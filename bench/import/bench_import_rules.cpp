// Time per input object of import rules: a typical rule set written as XML
// rules and the same decisions written as one script rule.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "import/veldspire_import_rules.h"
#include "import/veldspire_object_input.h"
#include "mapdata/veldspire_map_object.h"

using namespace VeldspireCore;
using namespace VeldspireCore::ImportRules;

namespace {

// The input the rules are run on: its tags are held by the base class and set through SetTag, and
// only the size is supplied here.
class TBenchInput final : public CObjectInput {
 public:
  explicit TBenchInput(double size) : m_size(size) {}
  double Size() const override { return m_size; }

 private:
  double m_size;
};

// Roads, points of interest, buildings and everything else.
const char KXmlRules[] = R"(<VeldspireImportRules>
<if test='highway'>
  <set_layer name='road'/>
  <set_feature_type test='highway == "motorway"' name='motorway'/>
  <set_feature_type else='highway == "primary"' name='primary'/>
  <set_feature_type else='highway == "residential"' name='residential'/>
  <set_feature_type else='1' name='track'/>
  <set_osm_speed_limit name='maxspeed'/>
  <set_one_way test='oneway == "yes"'/>
  <set_bridge test='bridge == "yes"'/>
  <set_pedestrian_access test='foot' value='foot != "no"'/>
  <set name='ref' test='ref' value='ref[0]'/>
  <copy name='name'/>
  <commit type='line'/>
  <exit/>
</if>
<if test='amenity'>
  <set_layer name='poi'/>
  <copy name='name'/>
  <set name='kind' value='amenity'/>
  <set_level test='level' value='level'/>
  <commit type='point'/>
  <exit/>
</if>
<commit test='building' layer='building' type='polygon'/>
<copy else='1' name='*' prefix='osm_'/>
<commit layer='other'/>
</VeldspireImportRules>)";

// The if / else if chain does the work of the exit elements in the XML form: an object with a
// highway tag never reaches the amenity or building branch. In the last branch the commit to
// "other" follows both arms, so a building passes two commits, as it does in the XML rules. Keep
// the two rule sets in step when changing either, or their times no longer compare the same
// decisions.
const char KScriptRules[] = R"(<VeldspireImportRules><script><![CDATA[
if (exists("highway")) {
  layer = "road"
  set_two_way()
  var highway = in("highway")
  if (highway == "motorway") { set_feature_type("motorway") }
  else if (highway == "primary") { set_feature_type("primary") }
  else if (highway == "residential") { set_feature_type("residential") }
  else { set_feature_type("track") }
  if (exists("maxspeed")) { set_osm_speed_limit(in("maxspeed")) }
  if (in("oneway") == "yes") { set_one_way() }
  if (in("bridge") == "yes") { set_bridge() }
  if (exists("foot")) {
    if (in("foot") != "no") { set_pedestrian_access(1) } else { set_pedestrian_access(0) }
  }
  if (exists("ref")) { attrib["ref"] = in("ref") }
  copy("name")
  commit("", "", LINE)
} else if (exists("amenity")) {
  layer = "poi"
  copy("name")
  attrib["kind"] = in("amenity")
  if (exists("level")) { set_level(to_int(in("level"))) }
  commit("", "", POINT)
} else {
  if (exists("building")) { commit("building", "", POLYGON) } else { copy("osm_", "*") }
  commit("other")
}
]]></script></VeldspireImportRules>)";

// 1,000 inputs: half roads, a fifth points of interest, a fifth buildings,
// the rest other objects, each with the tags such objects carry.
std::vector<TBenchInput> MakeInputs() {
  // "service" has no test of its own in either rule set, so it takes the catch-all and becomes
  // "track", like the "track" entry beside it.
  const char* const highways[] = {"motorway", "primary", "residential", "track", "service"};
  const char* const names[] = {"High Street", "Station Road", "Mill Lane", "North Way"};
  const char* const amenities[] = {"cafe", "school", "parking", "pharmacy"};
  std::vector<TBenchInput> inputs;
  auto tag = [](TBenchInput& input, const char* key, const char* value) { input.SetTag(String(key), String(value)); };
  for (int i = 0; i < 1000; i++) {
    // Sizes run from 0 to 299 and then start again, so input 300 has size 0.
    TBenchInput input(i % 300);
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        // Within these cases i % 5 equals i % 10, so case 0 is always a motorway and case 4 always
        // a service road, 100 inputs of each kind.
        tag(input, "highway", highways[i % 5]);
        if (i % 3 == 0) tag(input, "name", names[i % 4]);
        // Both spellings of a limit occur: input 4 gets "50" and input 8 gets "30 mph", so the
        // speed limit rule meets a value with a unit and one without.
        if (i % 4 == 0) tag(input, "maxspeed", i % 8 == 0 ? "30 mph" : "50");
        if (i % 6 == 0) tag(input, "oneway", "yes");
        // Two references in one value; the XML rule takes ref[0] from it.
        if (i % 7 == 0) tag(input, "ref", "A1, E4");
        if (i % 9 == 0) tag(input, "foot", "no");
        tag(input, "surface", "asphalt");
        break;
      case 5:
      case 6:
        // Name and amenity share the index i % 4, so a cafe is always in "High Street" and a
        // school always in "Station Road".
        tag(input, "amenity", amenities[i % 4]);
        tag(input, "name", names[i % 4]);
        if (i % 3 == 0) tag(input, "level", "1");
        break;
      case 7:
      case 8:
        tag(input, "building", "yes");
        tag(input, "addr:housenumber", "12");
        break;
      default:
        // With no highway, amenity or building tag, these inputs fall through to the last rules,
        // which copy all tags with the osm_ prefix and commit to "other".
        tag(input, "natural", "tree");
        tag(input, "leaf_type", "broadleaved");
        break;
    }
    // Cycles through 0, 1 and 2; RunRuleSet derives the object type it passes from this.
    input.SetOsmType(i % 3);
    inputs.push_back(input);
  }
  return inputs;
}

void RunRuleSet(benchmark::State& state, const char* xml) {
  Result result;
  // The rules are read once, before the timed loop, so the result holds the cost of applying them
  // and not of parsing them.
  std::unique_ptr<CRuleSet> set = CRuleSet::CreateStandardRuleSet(result, xml, nullptr);
  if (!set) {
    state.SkipWithError("the rules cannot be read");
    return;
  }
  // A reference into the rule set, so set must stay alive until the loop has ended.
  const CRuleArrayForFile& rules = *set->FileTypeRules().front();
  const std::vector<TBenchInput> inputs = MakeInputs();
  // One vector serves all calls, so its storage can be reused from one input to the next.
  std::vector<std::unique_ptr<CObjectOutput>> outputs;
  size_t committed = 0;
  for (auto _ : state) {
    for (const TBenchInput& input : inputs) {
      // Inputs with OSM type 0 pass object type 0 and the others pass -1; inputs 0, 3 and 6 are of
      // the first kind.
      input.ApplyRuleArray(rules, outputs, static_cast<MapObjectType>(input.OsmType() == 0 ? 0 : -1));
      committed += outputs.size();
    }
  }
  // Outputs committed per input: the same for both forms of the rules.
  state.counters["outputs"] = static_cast<double>(committed) / static_cast<double>(state.iterations() * inputs.size());
  // One iteration goes through all 1,000 inputs, so the rate is in inputs and not in passes over
  // the list.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}

void BM_ImportRules_Xml(benchmark::State& state) { RunRuleSet(state, KXmlRules); }
void BM_ImportRules_Script(benchmark::State& state) { RunRuleSet(state, KScriptRules); }

// As an iteration covers 1,000 inputs, a time in microseconds reads directly as nanoseconds per
// input: 500 microseconds per pass is 500 nanoseconds for each.
BENCHMARK(BM_ImportRules_Xml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportRules_Script)->Unit(benchmark::kMicrosecond);

}  // namespace
