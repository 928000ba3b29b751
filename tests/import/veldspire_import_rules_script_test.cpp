// Script import rules: what each script function and global does to the
// run's outputs, scripts mixed with XML rules, the same decisions written as
// XML rules and as a script, and the faults that end a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_logger.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "import/veldspire_import_rules.h"
#include "import/veldspire_object_input.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_dbf_writer.h"
#include "support/veldspire_import_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::ImportRules;
using namespace VeldspireTest;

namespace {

// A "script" element; CDATA keeps "<" and "&" of the script from the XML
// reader.
std::string Script(const std::string& body) { return "<script><![CDATA[" + body + "]]></script>"; }

// Rules written outside a file element are found in FileTypeRules(), those inside one in
// FileRules(), which the DBF tests use instead. front() needs at least one array, and the result
// belongs to the set, so the set has to outlive every use of the reference.
const CRuleArrayForFile& TopLevelArray(const CRuleSet& set) { return *set.FileTypeRules().front(); }

// One row of the table test: rules that run on a copy of the shared base input with the row's own
// tags added, and the outputs they must give.
struct TRunCase {
  const char* name;
  // Rules at the top level: scripts made with Script(), and XML rules.
  std::string rules;
  // Values are given as the input holds them, lists included: for "primary, secondary" the
  // script's in("highway") gives "primary" and in("highway", 1) gives "secondary".
  std::vector<std::pair<const char*, const char*>> tags;
  // The type the run starts with: 0 is a point, 1 a line, 2 a polygon. With -1 there is none, and
  // a commit yields nothing unless a rule or the script names a type.
  int32_t objectType;
  // Compared in commit order. In the last part the text before the first ';' is the label, which
  // scripts reach as "name", and key=value entries follow. So "/0/800/L;j=5" is an empty layer, a
  // point, information 0x800, the label "L" and j set to 5. An empty vector means that nothing may
  // be committed.
  std::vector<std::string> outputs;
};

// Runs the rows one by one, each with a freshly read rule set, so no row depends on another.
// ASSERT_TRUE returns from the function, which therefore has to stay void; a rule set that cannot
// be read also ends the rows after it.
void RunCases(const std::vector<TRunCase>& cases, const TTestInput& base) {
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CRuleSet> set = ReadRuleSet(RulesDocument(c.rules));
    ASSERT_TRUE(set);
    // A copy for each row, or the tags of one row would still be there for the next and change
    // what copy("*") and exists() find.
    TTestInput input = base;
    for (const auto& [key, value] : c.tags) input.SetTag(String(key), String(value));
    // A fault in a script leaves RunRules as a thrown Result. Catching it here fails just this row
    // and lets the loop go on; uncaught, it would end the whole table.
    try {
      EXPECT_EQ(RunRules(TopLevelArray(*set), input, c.objectType), c.outputs);
    } catch (const Result& result) {
      ADD_FAILURE() << "Result " << result.Code();
    }
  }
}

// Feature information is in hexadecimal. An untouched output has 0x800; road setters switch to a
// road layout starting from 0x7c3. There bits 0-1 are 1 for a bridge, 2 for a tunnel and 3 for
// neither; bits 2-5 hold the level in two's complement; bits 6-10 the road type, 31 if none is
// set; bit 11 is one way, 13 roundabout, 14 toll, 26 one way backward. So 0x6ffa is a one-way toll
// roundabout in a tunnel at level -2, with 1110 in bits 2-5.
TEST(ScriptRulesTest, FunctionsAndGlobalsOnATableOfInputs) {
  // Outputs are "layer/type/feature info/attributes" (Describe).
  const std::vector<TRunCase> cases = {
      {"layer and commit() with the run's object type", Script("layer = \"roads\"\ncommit()"), {}, 1, {"roads/1/800/"}},
      {"commit() with no object type commits nothing", Script("layer = \"roads\"\ncommit()"), {}, -1, {}},
      {"object_type set by the script", Script("object_type = LINE\ncommit()"), {}, -1, {"/1/800/"}},
      {"object_type other than 0 to 2 is not kept", Script("object_type = 7\ncommit()"), {}, 2, {"/2/800/"}},
      {"commit's layer, feature type and object type",
       Script("commit(\"poi\", \"airport\", POINT)\ncommit(\"\", \"\", 5)"),
       {},
       1,
       {"poi/0/14c80/", "/1/800/"}},
      {"commit's road type on a non-road output is refused",
       Script("commit(\"r\", \"motorway\", LINE)"),
       {},
       -1,
       {"r/1/800/"}},
      {"attrib[\"name\"] is the label", Script("attrib[\"name\"] = \"X\"\ncommit()"), {}, 0, {"/0/800/X"}},
      {"numbers in their shortest form; bools and undefined are not written",
       Script("attrib[\"a\"] = 2.5; attrib[\"b\"] = 3.0; attrib[\"c\"] = -7; attrib[\"d\"] = true\n"
              "attrib[\"e\"] = attrib[\"none\"]; attrib[\"f\"] = 0.1 + 0.2; commit()"),
       {},
       0,
       {"/0/800/;a=2.5;b=3;c=-7;f=0.30000000000000004"}},
      {"in with and without an index",
       Script("attrib[\"first\"] = in(\"highway\"); attrib[\"second\"] = in(\"highway\", 1.0)\n"
              "attrib[\"third\"] = to_string(exists(\"highway\", 2)) + to_string(in(\"missing\") == attrib[\"x\"])\n"
              "commit()"),
       {{"highway", "primary, secondary"}},
       0,
       {"/0/800/;first=primary;second=secondary;third=truetrue"}},
      {"exists on \"@\" names",
       Script("attrib[\"e\"] = to_string(exists(\"@size\")) + to_string(exists(\"@size\", 1)) + "
              "to_string(exists(\"@foo\")) + to_string(exists(\"@way\"))\ncommit()"),
       {},
       0,
       {"/0/800/;e=truefalsefalsetrue"}},
      {"the input's kind, file name and size",
       Script("attrib[\"k\"] = to_string(is_osm_node()) + to_string(is_osm_way()) + to_string(is_osm_relation())\n"
              "attrib[\"f\"] = filename() + \"|\" + in(\"@filename\")\n"
              "attrib[\"s\"] = size() * 2; attrib[\"w\"] = to_string(in(\"@way\"))\ncommit()"),
       {},
       0,
       {"/0/800/;f=roads.osm|roads.osm;k=falsetruefalse;s=25;w=true"}},
      {"copy of every tag under its own key",
       Script("copy(\"*\")\ncommit()"),
       {{"highway", "primary"}, {"name", "N"}, {"ref", "A1"}},
       0,
       {"/0/800/N;highway=primary;ref=A1"}},
      {"copy with a prefix only where attrib has no text",
       Script("attrib[\"ref\"] = \"R\"; attrib[\"name\"] = \"\"\ncopy(\"osm_\", \"*\")\ncommit()"),
       {{"name", "N"}, {"ref", "A1"}, {"note", "x"}},
       0,
       {"/0/800/;osm_name=N;osm_note=x;ref=R"}},
      {"copy by a pattern", Script("copy(\"r?f\")\ncommit()"), {{"ref", "A1"}, {"reef", "x"}}, 0, {"/0/800/;ref=A1"}},
      {"set stores a value; undefined removes the key",
       Script("attrib[\"k\"] = \"1\"; set(\"k\", attrib[\"none\"]); set(\"j\", 5); set(\"name\", \"L\")\ncommit()"),
       {},
       0,
       {"/0/800/L;j=5"}},
      {"set_public_access(0) sets three no-access bits",
       Script("set_public_access(0)\ncommit()"),
       {},
       1,
       {"/1/380007c3/"}},
      {"set_public_access(1) clears them",
       Script("set_public_access(0); set_public_access(1)\ncommit()"),
       {},
       1,
       {"/1/7c3/"}},
      {"set_pedestrian_access(0) sets only the pedestrians' bit",
       Script("set_pedestrian_access(0)\ncommit()"),
       {},
       1,
       {"/1/80007c3/"}},
      {"the other access setters",
       Script("set_vehicle_access(0); commit(); set_vehicle_access(2); set_cycle_access(0); commit()\n"
              "set_cycle_access(1); set_motor_vehicle_access(0); commit(); set_motor_vehicle_access(1)\n"
              "set_emergency_vehicle_access(0); commit(); set_emergency_vehicle_access(1)\n"
              "set_other_access_restricted(); commit()"),
       {},
       1,
       {"/1/700007c3/", "/1/100007c3/", "/1/200007c3/", "/1/400007c3/", "/1/800007c3/"}},
      {"set_feature_type of a road type on a non-road output changes nothing",
       Script("set_feature_type(\"motorway\"); commit(); set_feature_type(\"airport\"); commit()"),
       {},
       1,
       {"/1/800/", "/1/14c80/"}},
      {"set_feature_type of a road type on a road",
       Script("set_two_way(); set_feature_type(\"primary\"); commit()"),
       {},
       1,
       {"/1/103/"}},
      {"road setters",
       Script("set_two_way(); set_one_way(); set_roundabout(); set_toll(); set_tunnel(); set_level(-2); commit()\n"
              "set_one_way_backward(); set_bridge(); commit(); set_one_way_forward(); set_speed_limit(50)\n"
              "commit(); set_two_way(); commit()"),
       {},
       1,
       {"/1/6ffa/", "/1/4006ff9/", "/1/196ff9/", "/1/1967f9/"}},
      {"set_osm_speed_limit only lowers a limit",
       Script("set_osm_speed_limit(\"30 mph\"); commit(); set_osm_speed_limit(\"50\"); commit()\n"
              "set_osm_speed_limit(\"none\"); commit()"),
       {},
       1,
       {"/1/1807c3/", "/1/1807c3/", "/1/7c3/"}},
      {"sub-type, raw value and set_feature_info by field number",
       Script("set_sub_type(5); commit(); set_feature_info_raw_value(4294967295); commit()\n"
              "set_feature_info(2, 3); set_feature_info(19.9, 2048); commit()"),
       {},
       0,
       {"/0/a00800/", "/0/ffffffff/", "/0/800/"}},
      {"a group restores layer and attributes",
       Script("layer = \"a\"; attrib[\"k\"] = \"1\"\nstart_group()\nlayer = \"b\"; attrib[\"k\"] = \"2\"; "
              "attrib[\"g\"] = \"x\"\ncommit()\nend_group()\ncommit()"),
       {},
       0,
       {"b/0/800/;g=x;k=2", "a/0/800/;k=1"}},
      {"feature information set in a group ends with it",
       Script("start_group(); set_toll(); commit(); end_group(); commit()"),
       {},
       1,
       {"/1/47c3/", "/1/800/"}},
      {"XML rules before a script reach it; the script's changes reach the rules after it",
       "<set_layer name='x'/><set name='t' value='\"1\"'/>" +
           Script("attrib[\"seen\"] = layer + attrib[\"t\"]; layer = \"y\"; object_type = POLYGON") + "<commit/>",
       {},
       -1,
       {"y/2/800/;seen=x1;t=1"}},
      {"a script's group left open holds for the rules after it",
       Script("layer = \"outer\"; start_group(); layer = \"inner\"") + "<commit/>",
       {},
       0,
       {"inner/0/800/"}},
      {"an XML group ends the groups a script opened in it",
       "<set_layer name='outer'/><group>" + Script("start_group(); start_group(); layer = \"inner\"") +
           "<commit/></group><commit/>",
       {},
       0,
       {"inner/0/800/", "outer/0/800/"}},
      {"a condition on a script",
       "<script test='highway'>commit(\"road\")</script><commit layer='all'/>",
       {{"highway", "primary"}},
       0,
       {"road/0/800/", "all/0/800/"}},
      {"locals are the script's own; two scripts with the same names",
       Script("var v = \"a\"; attrib[\"one\"] = v") + Script("var v = \"b\"; attrib[\"two\"] = v; commit()"),
       {},
       0,
       {"/0/800/;one=a;two=b"}},
      {"a numeric tag through set_level",
       Script("if (exists(\"level\")) { set_level(to_int(in(\"level\"))) }\ncommit()"),
       {{"level", "-1"}},
       0,
       {"/0/83c/"}},
  };
  // The fraction matters to the size row: size() * 2 is 25, a floating-point result that must be
  // written without a decimal part.
  TTestInput base({}, 12.5);
  // Type 1 is a way, so is_osm_way() and "@way" are true while the node and relation tests are
  // false.
  base.SetOsmType(1);
  // Read back in two ways, by filename() and by in("@filename"), which must agree.
  base.SetFileName(String("roads.osm"));
  // Two more parts of the road layout explain the expected values. Access restrictions are the top
  // bits: 27 pedestrians, 28 cycles, 29 motor vehicles, 30 emergency vehicles, 31 others. Closing
  // public access sets 27 to 29, or 0x38000000; closing vehicle access sets 28 to 30, or
  // 0x70000000. The speed limit starts at bit 15 in km/h: "30 mph" becomes 48, or 0x180000. A
  // later "50" is higher and leaves it, and "none" removes it.
  RunCases(cases, base);
}

// Tags are text, but Find can also return a number. A script's in() has to turn it into a string,
// since the script appends "m" to it.
TEST(ScriptRulesTest, InReadsNumbersAsText) {
  // An input whose variables are numbers, as some inputs give them.
  class TNumberInput final : public CObjectInput {
   public:
    double Size() const override { return 0; }
    bool Find(const MString& name, ExpressionValue& value, const ExpressionValue* args,
              size_t argCount) const override {
      // Every other name, including those with "@", keeps the base class's answer.
      if (name != "width") return CObjectInput::Find(name, value, args, argCount);
      // The arguments are ignored, so any index into "width" would give 2.5 too.
      value = ExpressionValue(2.5);
      return true;
    }
  };
  std::unique_ptr<CRuleSet> set = ReadRuleSet(RulesDocument(Script("attrib[\"w\"] = in(\"width\") + \"m\"; commit()")));
  ASSERT_TRUE(set);
  // "2.5m" shows both the conversion and the shortest number form; adding a number to a string
  // would have ended the run with a fault or given other text.
  EXPECT_EQ(RunRules(TopLevelArray(*set), TNumberInput(), 0), std::vector<std::string>{"/0/800/;w=2.5m"});
}

// Joins an input to a table: the tag "id" is matched against the field ID, and a script reads the
// matching records by prefix and field name.
TEST(ScriptRulesTest, ReadsDbfRecords) {
  TDbfBuilder builder;
  builder.Field("ID", 3).Field("NAME", 8);
  // Two records share the ID 7 and must be found in table order, so index 0 is "seven" and index 1
  // "seventh". The record with ID 3 lies between them and must be passed over.
  builder.Record({"7", "seven"}).Record({"3", "three"}).Record({"7", "seventh"});
  // Kept in a named object for the whole test, because the rules refer to the table by its path.
  TempFile table(builder.Bytes());
  // Index 2 is one past the two matching records, so exists() gives false, and a prefix no table
  // was given, "x_", counts 0 records instead of failing. Together they make "0false".
  const std::string rules = "<file name='shapes'><dbf name='" + table.Path() +
                            "' prefix='dbf_' key='ID' external_key='id'/>" +
                            Script(
                                "attrib[\"n\"] = to_string(dbf_record_count(\"dbf_\")) + \" \" + "
                                "in(\"dbf_NAME\") + \" \" + in(\"dbf_NAME\", 1)\n"
                                "attrib[\"none\"] = to_string(dbf_record_count(\"x_\")) + "
                                "to_string(exists(\"dbf_NAME\", 2))\ncommit()") +
                            "</file>";
  std::unique_ptr<CRuleSet> set = ReadRuleSet(RulesDocument(rules));
  ASSERT_TRUE(set);
  TTestInput input({{"id", "7"}});
  // The array of the file element is run directly, so the input needs no file name that matches
  // 'shapes'.
  EXPECT_EQ(RunRules(*set->FileRules().front(), input, 0),
            std::vector<std::string>{"/0/800/;n=2 seven seventh;none=0false"});
}

// ---------------------------------------------------------------------------
// The same decisions as XML rules and as a script.

// Roads, points of interest, shape records joined to a DBF table by the
// tag "id", buildings, and everything else.
std::string XmlRules(const std::string& table) {
  // The path goes into a single-quoted attribute as it is, so it must not hold an apostrophe or
  // XML markup. The order of the rules counts: roads and amenities leave by exit, while a shape
  // record goes on to the building rule and the final commit. The copy with else='1' depends on
  // the building commit right before it, and the group drops the attribute 'big' before the point
  // is committed.
  return "<file name='shapes'><dbf name='" + table + R"(' prefix='dbf_' key='ID' external_key='id'/>
<if test='highway'>
  <set_layer name='road'/>
  <set_feature_type test='highway == "motorway"' name='motorway'/>
  <set_feature_type else='highway == "primary"' name='primary'/>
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
  <group test='@size > 100'><set name='big' value='"yes"'/><commit feature_type='airport'/></group>
  <commit type='point'/>
  <exit/>
</if>
<if test='dbf_NAME'>
  <set_layer name='shape'/>
  <set name='$' value='dbf_NAME'/>
  <set name='class' value='dbf_CLASS'/>
  <set name='second' value='dbf_NAME[1]'/>
  <commit/>
</if>
<commit test='building' layer='building' type='polygon'/>
<copy else='1' name='*' prefix='osm_'/>
<commit layer='other'/>
</file>)";
}

std::string ScriptRules(const std::string& table) {
  // Must decide exactly as XmlRules does, so a change to one needs the same change in the other.
  // The if and else branches stand in for the XML exit rules. in("ref") returns the first list
  // entry, as ref[0] does: "A1, E4" gives "A1". start_group() and end_group() keep "big" out of
  // the point that follows.
  return "<file name='shapes'><dbf name='" + table + "' prefix='dbf_' key='ID' external_key='id'/>" + Script(R"(
if (exists("highway")) {
  layer = "road"
  // A non-road output takes a road type only once it is a road.
  set_two_way()
  var highway = in("highway")
  if (highway == "motorway") { set_feature_type("motorway") }
  else if (highway == "primary") { set_feature_type("primary") }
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
  if (size() > 100) {
    start_group()
    attrib["big"] = "yes"
    commit("", "airport")
    end_group()
  }
  commit("", "", POINT)
} else {
  if (exists("dbf_NAME")) {
    layer = "shape"
    attrib["name"] = in("dbf_NAME")
    attrib["class"] = in("dbf_CLASS")
    attrib["second"] = in("dbf_NAME", 1)
    commit()
  }
  if (exists("building")) { commit("building", "", POLYGON) } else { copy("osm_", "*") }
  commit("other")
}
)") + "</file>";
}

// The outputs of a run, each described with its attribute entries sorted:
// XML rules add entries in the order they run, a script writes them in key
// order.
std::vector<std::string> RunSorted(const CRuleArrayForFile& rules, const CObjectInput& input, int32_t objectType) {
  // Calls ApplyRuleArray itself instead of RunRules, because the attributes have to be reordered
  // on the output objects before Describe turns them into text.
  std::vector<std::unique_ptr<CObjectOutput>> outputs;
  input.ApplyRuleArray(rules, outputs, static_cast<MapObjectType>(objectType));
  std::vector<std::string> described;
  for (const auto& output : outputs) {
    // The value under the empty key is the label. The new attribute string starts from it, and the
    // loop below skips that key so that the label is not entered twice.
    String attributes(output->stringAttributes.Attribute(String()));
    std::vector<std::pair<std::string, std::string>> entries;
    // NextAttribute moves this position forward on each call and returns false when no entry is
    // left.
    size_t position = 0;
    Text key;
    Text value;
    while (output->stringAttributes.NextAttribute(position, key, value))
      if (!key.IsEmpty()) entries.emplace_back(key.CreateUtf8String(), value.CreateUtf8String());
    // Pairs sort by key first, so a road with the entries name and ref compares equal whichever
    // was added first.
    std::sort(entries.begin(), entries.end());
    // A copy keeps the layer, type and feature information of the output; just the attributes are
    // replaced.
    CObjectOutput sorted = *output;
    for (const auto& [k, v] : entries) attributes.SetAttribute(String(k), String(v));
    sorted.stringAttributes = attributes;
    described.push_back(Describe(sorted));
  }
  return described;
}

// Runs both rule sets on the same inputs, with each object type, and requires equal outputs. The
// XML result serves as the expected one, so the test shows that the two agree, not that either has
// a particular value.
TEST(ScriptRulesTest, TheSameDecisionsAsXmlRules) {
  TDbfBuilder builder;
  builder.Field("ID", 3).Field("NAME", 10).Field("CLASS", 2);
  // The ID 7 matches two records, which gives 'second' a value; the ID 3 matches one that has no
  // CLASS, so an empty field and a missing second record are compared too.
  builder.Record({"7", "seven", "A"}).Record({"3", "three"}).Record({"7", "seventh", "B"});
  TempFile table(builder.Bytes());
  std::unique_ptr<CRuleSet> xml = ReadRuleSet(RulesDocument(XmlRules(table.Path())));
  std::unique_ptr<CRuleSet> script = ReadRuleSet(RulesDocument(ScriptRules(table.Path())));
  ASSERT_TRUE(xml && script);

  struct TInput {
    std::vector<std::pair<const char*, const char*>> tags;
    double size;
  };
  // The inputs are chosen by branch: three roads, an amenity on each side of the size limit of
  // 100, a shape with and without a building, a building alone, an unknown tag and no tags. The
  // parking of size 250 enters the group and gives an extra airport output; the cafe of size 0
  // does not.
  const TInput inputs[] = {
      {{{"highway", "motorway"}, {"maxspeed", "100"}, {"oneway", "yes"}, {"ref", "A1, E4"}, {"name", "North Road"}},
       900},
      {{{"highway", "primary"}, {"bridge", "yes"}, {"foot", "no"}, {"maxspeed", "30 mph"}}, 120},
      {{{"highway", "track"}, {"foot", "yes"}, {"name", "Lane, Old"}}, 40},
      {{{"amenity", "cafe"}, {"name", "Ölmühle"}, {"level", "2"}}, 0},
      {{{"amenity", "parking"}, {"level", "-1"}}, 250},
      {{{"id", "7"}}, 10},
      {{{"id", "3"}, {"building", "yes"}, {"name", "Hall"}}, 10},
      {{{"building", "house"}, {"name", "B"}}, 10},
      {{{"shop", "bakery"}, {"name", "X"}, {"brand", "Y"}}, 0},
      {{}, 0},
  };
  // Counts the XML outputs, because two empty lists would also compare equal and a run that
  // commits nothing would pass unnoticed.
  size_t outputCount = 0;
  for (const TInput& entry : inputs) {
    TTestInput input({}, entry.size);
    for (const auto& [key, value] : entry.tags) input.SetTag(String(key), String(value));
    // Starts at -1, where a commit that names no type yields nothing, while the road, amenity
    // point and building commits still do.
    for (int32_t type = -1; type <= 2; type++) {
      // An input without tags needs its own label, since front() of an empty vector is undefined.
      SCOPED_TRACE(testing::Message() << (entry.tags.empty() ? "no tags" : entry.tags.front().second) << ", type "
                                      << type);
      const std::vector<std::string> expected = RunSorted(*xml->FileRules().front(), input, type);
      EXPECT_EQ(RunSorted(*script->FileRules().front(), input, type), expected);
      outputCount += expected.size();
    }
  }
  // Every branch commits something.
  EXPECT_GE(outputCount, 40u);
}

// ---------------------------------------------------------------------------
// Faults.

std::string Repeat(const std::string& text, size_t count) {
  // Used to build scripts too large to write out. Twenty doublings of a 16-character string would
  // reach 16 * 2^20, or 16,777,216 characters.
  std::string result;
  for (size_t i = 0; i < count; i++) result += text;
  return result;
}

struct TFaultCase {
  const char* name;
  // Most bodies commit once before they fail, so the test can tell whether an earlier output
  // survives the fault.
  std::string body;
};

std::vector<TFaultCase> FaultCases() {
  // The faults differ in when they can be noticed: syntax errors and unsupported words before
  // anything runs, wrong values only at the call, a key with '=' or a value with NUL only when
  // attributes are taken over. The caller sees the same error for all of them.
  return {
      {"a syntax error", "commit(\"a\")\nlayer = = \"x\""},
      {"an unknown name", "commit(\"a\")\nlayer = highway"},
      {"an unknown function", "commit(\"a\")\nfetch(\"x\")"},
      {"a wrong argument type", "commit(\"a\")\nset_level(\"3\")"},
      {"an argument out of range", "commit(\"a\")\nset_sub_type(-1)"},
      {"a field number out of range", "commit(\"a\")\nset_feature_info(20, 1)"},
      {"undefined where a string is needed", "commit(\"a\")\ncommit(in(\"missing\"))"},
      {"a wrong number of arguments", "commit(\"a\")\ncopy()"},
      {"use", "commit(\"a\")\nuse(\"other.chai\")"},
      {"eval", "commit(\"a\")\neval(\"commit()\")"},
      {"while", "commit(\"a\")\nwhile (true) { commit() }"},
      {"def", "commit(\"a\")\ndef f() { commit() }"},
      {"10,000 nested parentheses", "commit(\"a\")\nlayer = " + Repeat("(", 10000) + "\"x\"" + Repeat(")", 10000)},
      {"a doubling string", "commit(\"a\")\nvar s = \"0123456789abcdef\"\n" + Repeat("s = s + s\n", 20) + "commit(s)"},
      {"a layer that is not a string", "commit(\"a\")\nlayer = 1"},
      {"a key that is not a string", "commit(\"a\")\nattrib[1] = \"x\""},
      {"a key holding '='", "attrib[\"a=b\"] = \"x\"\ncommit()"},
      {"a value holding NUL", "copy(\"*\")\ncommit()"},
      {"end_group without start_group", "commit(\"a\")\nend_group()"},
      {"an error after a group", "commit(\"a\")\nstart_group()\ncommit(\"b\")\nset_level(\"x\")"},
      {"integer overflow", "commit(\"a\")\nset_level(9223372036854775807 + 1)"},
      {"division by zero", "commit(\"a\")\nset_level(1 / 0)"},
      {"a text that is not a number", "commit(\"a\")\nset_level(to_int(\"two\"))"},
  };
}

// A run is all or nothing: a fault discards the outputs of the script and also those of XML rules
// that ran before it.
TEST(ScriptRulesTest, FaultsEndTheRunWithNothingCommitted) {
  for (const TFaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.name);
    // An XML commit before the script and one after it.
    std::unique_ptr<CRuleSet> set = ReadRuleSet(RulesDocument("<commit/>" + Script(c.body) + "<commit/>"));
    // Reading succeeds even for a body with a syntax error; the fault belongs to the run, not to
    // the reader.
    ASSERT_TRUE(set);
    TTestInput input;
    // The length 3 is needed, as a string made from the literal alone would stop at the NUL and
    // hold just "a". The tag is there for the copy("*") case.
    input.SetTag(String("bad"), String(std::string("a\0b", 3)));
    std::vector<std::unique_ptr<CObjectOutput>> outputs;
    EXPECT_EQ(ErrorOf([&] { input.ApplyRuleArray(TopLevelArray(*set), outputs, MapObjectType::Point); }),
              KErrorCorrupt);
    // The first XML commit names no layer and the run has the type Point, so without the fault
    // there would be at least one output here.
    EXPECT_TRUE(outputs.empty());
    // The handler stays usable: the next run of the array fails the same way.
    EXPECT_EQ(ErrorOf([&] { input.ApplyRuleArray(TopLevelArray(*set), outputs, MapObjectType::Point); }),
              KErrorCorrupt);
  }
}

// A script that cannot be parsed must not spoil the rule set: it costs nothing while its condition
// is false and fails whenever the condition holds.
TEST(ScriptRulesTest, AFaultyScriptIsReadAndFailsEachRun) {
  std::unique_ptr<CRuleSet> set =
      ReadRuleSet(RulesDocument("<script test='bad'>commit(</script><commit type='point'/>"));
  ASSERT_TRUE(set);
  // Not run: the other rules work.
  EXPECT_EQ(RunRules(TopLevelArray(*set), TTestInput()), std::vector<std::string>{"/0/800/"});
  TTestInput bad({{"bad", "1"}});
  EXPECT_EQ(ErrorOf([&] { RunRules(TopLevelArray(*set), bad); }), KErrorCorrupt);
  // Repeated on the same set, so that a failed first attempt is not taken for a script with
  // nothing to do.
  EXPECT_EQ(ErrorOf([&] { RunRules(TopLevelArray(*set), bad); }), KErrorCorrupt);
}

// With a logger, a script error ends the process with the message, so each check runs in a child
// process. The suite name ends in DeathTest, which makes googletest run it before the other
// suites.
TEST(ScriptRulesDeathTest, ALoggerReportsTheLineColumnAndReason) {
  // In this style the child runs the test binary anew up to the checked statement, instead of
  // continuing from a fork, which is unreliable if threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CLogger logger;
  // The script goes in without CDATA, so the texts used here must not contain "<" or "&".
  auto run = [&](const std::string& script) {
    CRuleSet set;
    const std::string xml = RulesDocument("<script>" + script + "</script>");
    // The stream is given a pointer to the bytes of xml, so that string is kept in a variable for
    // as long as the stream is read.
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    // A return here means the child did not exit, and EXPECT_EXIT reports that as a failure; an
    // unreadable document cannot pass.
    if (ReadFromXml(set, stream, &logger) != KErrorNone) return;
    TTestInput input;
    RunRules(TopLevelArray(set), input, 0);
  };
  // The script's text begins with "{" and the element's content.
  EXPECT_EXIT(run("\ncommit()\n  layer = 2\n"), testing::ExitedWithCode(KErrorErrorMessage),
              "ChaiScript line 3, column 3: 'layer' cannot hold integer");
  // The pattern is a regular expression, hence the escaped parentheses around the argument type.
  EXPECT_EXIT(run("\n  set_level(\"x\")"), testing::ExitedWithCode(KErrorErrorMessage),
              "ChaiScript line 2, column 3: 'set_level' cannot take \\(string\\)");
  // With no leading line break the text starts as "{while", which puts the word in column 2.
  EXPECT_EXIT(run("while (true) { }"), testing::ExitedWithCode(KErrorErrorMessage),
              "ChaiScript line 1, column 2: 'while' is not supported");
  EXPECT_EXIT(run("attrib[\"a=b\"] = \"x\"\n"), testing::ExitedWithCode(KErrorErrorMessage),
              "ChaiScript line 2, column 1: the attribute key \"a=b\" holds '='");
}

}  // namespace
