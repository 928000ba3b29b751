// Running import rules on input objects: chains of conditions, groups,
// break and exit, the setters of layer, type, feature information and
// attributes, the input's variables and DBF tables joined by key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "import/veldspire_dbf.h"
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

// The rules written at the top level of a document.
std::unique_ptr<CRuleSet> TopLevelRules(const std::string& body) { return ReadRuleSet(RulesDocument(body)); }

// The result is a reference into the set, so the set has to outlive it. Top-level rules make one
// "*.osm" entry among the file-type rules, and it is the first one as long as no "file_type"
// element stands before them.
const CRuleArrayForFile& TopLevelRules(const CRuleSet& set) { return *set.FileTypeRules().front(); }

// Tags are a vector of pairs and not a map, because some cases depend on the order of the tags and
// on a key given twice. An object type of -1 stands for an input whose type is not known.
struct RunCase {
  const char* name;
  const char* rules;
  std::vector<std::pair<const char*, const char*>> tags;
  int32_t objectType;
  std::vector<std::string> outputs;
};

}  // namespace

TEST(ImportRulesTest, RunsRulesOnATableOfInputs) {
  // Outputs are "layer/type/feature info/attributes".
  const char* const chain =
      "<set_layer test='kind == 1' name='one'/><set_layer else='kind == 2' name='two'/>"
      "<set_layer else='1' name='other'/><commit type='point'/>";
  // An unconditional rule does not count as a test that held, so the first else opens a chain of
  // its own. With kind 1 the layer goes from "a" to "b" and the last else is skipped; with kind 2
  // the first else fails and the last one sets "c".
  const char* const afterUnconditional =
      "<set_layer name='a'/><set_layer else='kind == 1' name='b'/><set_layer else='1' name='c'/><commit/>";
  // The feature information is in hexadecimal. Access and speed rules on an input of type 1 give
  // values built on 7c3 in place of 800: a no-access bit of 8000000 gives 80007c3, three such bits
  // give 380007c3, and 48 km/h adds 180000, which is 48 shifted left by 15 bits. Attributes follow
  // the label, each after a semicolon.
  const RunCase cases[] = {
      {"a test with two else rules: the test", chain, {{"kind", "1"}}, -1, {"one/0/800/"}},
      {"a test with two else rules: the first else", chain, {{"kind", "2"}}, -1, {"two/0/800/"}},
      {"a test with two else rules: the last else", chain, {{"kind", "3"}}, -1, {"other/0/800/"}},
      {"an else after an unconditional rule starts a chain", afterUnconditional, {{"kind", "1"}}, 0, {"b/0/800/"}},
      {"an else after an unconditional rule, false", afterUnconditional, {{"kind", "2"}}, 0, {"c/0/800/"}},
      {"break leaves the innermost if",
       "<if test='1'><if test='1'><commit layer='a'/><break/><commit layer='x'/></if><commit layer='b'/></if>"
       "<commit layer='c'/>",
       {},
       1,
       {"a/1/800/", "b/1/800/", "c/1/800/"}},
      {"break leaves a group",
       "<group><commit layer='a'/><break/><commit layer='x'/></group><commit layer='b'/>",
       {},
       1,
       {"a/1/800/", "b/1/800/"}},
      {"break at the top level ends the run", "<commit layer='a'/><break/><commit layer='x'/>", {}, 1, {"a/1/800/"}},
      {"exit in nested groups ends the run and keeps its commits",
       "<group><group><commit layer='a'/><exit/></group><commit layer='x'/></group><commit layer='y'/>",
       {},
       1,
       {"a/1/800/"}},
      {"a group's layer does not leak past it",
       "<set_layer name='outer'/><group><set_layer name='inner'/><commit/></group><commit/>",
       {},
       2,
       {"inner/2/800/", "outer/2/800/"}},
      {"a commit's type on an input of unknown type", "<commit type='line'/><commit/>", {}, -1, {"/1/800/"}},
      {"a commit's feature type and sub-type on a non-road",
       "<commit feature_type='airport' sub_type='5'/>",
       {},
       0,
       {"/0/a14c80/"}},
      {"a sub-type on a road is ignored", "<commit road_type='motorway' sub_type='5'/>", {}, 1, {"/1/3/"}},
      {"an access rule with 0 sets its no-access bit",
       "<set_pedestrian_access value='0'/><commit/>",
       {},
       1,
       {"/1/80007c3/"}},
      {"an access rule with 1 clears it",
       "<set_pedestrian_access value='0'/><set_pedestrian_access value='1'/><commit/>",
       {},
       1,
       {"/1/7c3/"}},
      {"public access sets three bits",
       "<set_public_access value='access == \"yes\"'/><commit/>",
       {{"access", "no"}},
       1,
       {"/1/380007c3/"}},
      {"an empty value leaves the attribute",
       "<set name='ref' value='ref'/><set name='ref' value='missing'/><set name='$' value='\"\"'/><commit/>",
       {{"ref", "A1"}},
       0,
       {"/0/800/;ref=A1"}},
      {"copy with a prefix sets the prefixed key without a label",
       "<copy name='name' prefix='osm:'/><commit/>",
       {{"name", "X"}},
       0,
       {"/0/800/;osm:name=X"}},
      {"copy with a prefix skips a key the output has",
       "<set name='name' value='\"L\"'/><copy name='name' prefix='osm:'/><commit/>",
       {{"name", "X"}},
       0,
       {"/0/800/L"}},
      {"copy by pattern, later tags overwrite",
       "<copy name='a*'/><commit/>",
       {{"name", "N"}, {"ab", "1"}, {"ac", "2"}, {"ab", "3"}},
       0,
       {"/0/800/;ab=3;ac=2"}},
      {"30 mph sets 48 km/h where there is no limit",
       "<set_osm_speed_limit name='maxspeed'/><commit/>",
       {{"maxspeed", "30 mph"}},
       1,
       {"/1/1807c3/"}},
      {"a lower limit replaces a higher one",
       "<set_speed_limit value='50'/><set_osm_speed_limit name='maxspeed'/><commit/>",
       {{"maxspeed", "30 mph"}},
       1,
       {"/1/1807c3/"}},
      {"a value that cannot be read sets 0",
       "<set_speed_limit value='50'/><set_osm_speed_limit name='maxspeed'/><commit/>",
       {{"maxspeed", "none"}},
       1,
       {"/1/7c3/"}},
      {"a tag's token and its whole text",
       "<set name='t' value='list[1]'/><set name='w' value='list'/><set name='s' value='@size + @way'/><commit/>",
       {{"list", "A, B"}},
       0,
       {"/0/800/;t=B;w=A, B;s=0"}},
      {"the first of repeated tags counts",
       "<set name='k' value='k'/><commit/>",
       {{"k", "1"}, {"k", "2"}},
       0,
       {"/0/800/;k=1"}},
      {"feature type, level, one-way, roundabout, toll, tunnel",
       "<set_feature_type name='primary'/><set_level value='-2'/><set_one_way/><set_roundabout/><set_toll/>"
       "<set_tunnel/><set_point/><commit/>",
       {},
       1,
       {"/0/693a/"}},
  };
  for (const RunCase& c : cases) {
    std::unique_ptr<CRuleSet> set = TopLevelRules(c.rules);
    ASSERT_TRUE(set) << c.name;
    TTestInput input;
    // Setting a key twice keeps both tags. Reading "k" from 1 and 2 then finds the first, 1, while
    // copying "a*" goes through ab=1, ac=2, ab=3 in turn and ends with ab=3.
    for (const auto& [key, value] : c.tags) input.SetTag(String(key), String(value));
    EXPECT_EQ(RunRules(TopLevelRules(*set), input, c.objectType), c.outputs) << c.name;
  }
}

// MayCommit decides the conditions that read only the one known variable
// ("kind" here) and takes any other as possibly true. Where it says no
// commit can be reached, runs on inputs with that value must commit
// nothing, whatever their other tags.
TEST(ImportRulesTest, MayCommitKnowsWhichRunsCommitNothing) {
  // The cases with an else need the state of the whole chain. With kind 1, after an unknown test
  // and then "kind == 1", one of the two has held whatever "other" is, so the last else cannot run
  // and the answer is no.
  const struct {
    const char* name;
    const char* rules;
    const char* kind;
    bool mayCommit;
  } cases[] = {
      {"a decided test", "<commit test='kind == 1'/>", "1", true},
      {"a decided test, false", "<commit test='kind == 1'/>", "2", false},
      {"a chain of decided tests, none true", "<if test='kind == 1'><commit/></if><if else='kind == 2'><commit/></if>",
       "3", false},
      {"a chain of decided tests, the else true",
       "<if test='kind == 1'><commit/></if><if else='kind == 2'><commit/></if>", "2", true},
      {"an else after a test that holds never runs", "<set_layer test='kind == 1' name='a'/><commit else='1'/>", "1",
       false},
      {"an else after a test that fails runs", "<set_layer test='kind == 1' name='a'/><commit else='1'/>", "2", true},
      {"an else after an unknown test may run", "<set_layer test='other == 1' name='a'/><commit else='1'/>", "1", true},
      {"an else after an unknown test, itself false",
       "<set_layer test='other == 1' name='a'/><commit else='kind == 2'/>", "1", false},
      {"an else after an unknown test and a true one",
       "<set_layer test='other == 1' name='a'/><set_layer else='kind == 1' name='b'/><commit else='1'/>", "1", false},
      {"an unconditional rule ends the chain",
       "<set_layer test='kind == 1' name='a'/><set_layer name='b'/><commit else='1'/>", "1", true},
      {"a group that cannot run", "<group test='kind == 1'><commit test='other == 2'/></group>", "2", false},
      {"a group whose commit may run", "<group test='kind == 1'><commit test='other == 2'/></group>", "1", true},
      {"a chain inside a group",
       "<group test='1'><set_layer test='kind == 1' name='a'/><commit else='kind != 3'/></group>", "1", false},
      {"a test of the known and another variable", "<commit test='kind == 2 or other == 2'/>", "1", true},
      {"no commit at all", "<set_layer name='a'/><set name='x' value='kind'/>", "1", false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CRuleSet> set = TopLevelRules(c.rules);
    ASSERT_TRUE(set) << c.name;
    const String kind(c.kind);
    // The value is given as text with no number, yet "kind == 1" has to hold for the text "1".
    EXPECT_EQ(
        MayCommit(TopLevelRules(*set).Rules(), Text(u"kind"), ExpressionValue(Text(kind), KExpressionNumberNotGiven)),
        c.mayCommit)
        << c.name;
    // A yes promises nothing: a test such as "other == 1" may turn out either way, so a run may
    // still commit nothing. Just a no can be checked by running.
    if (c.mayCommit) continue;
    for (const char* other : {"1", "2", "3"})
      EXPECT_TRUE(RunRules(TopLevelRules(*set), TTestInput({{"kind", c.kind}, {"other", other}}), 1).empty()) << c.name;
  }
  // A script may commit whatever the conditions before it.
  CRuleArrayForFile scripted;
  scripted.Rules().push_back(std::make_unique<CScriptRule>(nullptr));
  EXPECT_TRUE(MayCommit(scripted.Rules(), Text(u"kind"), ExpressionValue(Text(String("1")), 1)));
  // One script rule is enough for the array's runs not to count as pure; the plain commit with a
  // test further down leaves them pure.
  EXPECT_FALSE(HasPureRuns(scripted));
  std::unique_ptr<CRuleSet> plain = TopLevelRules("<commit test='kind == 1'/>");
  EXPECT_TRUE(HasPureRuns(TopLevelRules(*plain)));
}

TEST(ImportRulesTest, SpecialVariablesOfTheInput) {
  std::unique_ptr<CRuleSet> set = TopLevelRules(
      "<set name='n' value='@node'/><set name='w' value='@way'/><set name='r' value='@relation'/>"
      "<set name='s' value='@size'/><set name='f' value='@filename'/><commit/>");
  TTestInput input({}, 12.5);
  // OSM type 1 is a way: "@way" reads 1 while "@node" and "@relation" read 0.
  input.SetOsmType(1);
  input.SetFileName(String("roads.osm"));
  EXPECT_EQ(RunRules(TopLevelRules(*set), input, 1),
            std::vector<std::string>{"/1/800/;n=0;w=1;r=0;s=12.5;f=roads.osm"});

  // "@filename" without a file name is unknown, like any other "@" name.
  input.SetFileName(String());
  EXPECT_EQ(ErrorOf([&] { RunRules(TopLevelRules(*set), input); }), KErrorVariableNotAllowed);
  input.Clear();
  EXPECT_TRUE(input.Tags().empty());
  EXPECT_EQ(input.OsmType(), 0);
}

// The commit comes before the rule that fails: "@colour" is unknown, which shows up when the "if"
// is reached in the run, after the point has been committed. Reading the document does not refuse
// the name.
TEST(ImportRulesTest, AFailedRunCommitsNothing) {
  std::unique_ptr<CRuleSet> set = TopLevelRules("<commit type='point'/><if test='@colour'><commit/></if>");
  TTestInput input;
  std::vector<std::unique_ptr<CObjectOutput>> outputs;
  // An output is already in the list before the run, so the empty list at the end shows that
  // neither it nor the committed point is left.
  outputs.push_back(std::make_unique<CObjectOutput>());
  // ApplyRuleArray is called directly, since the list of outputs has to be looked at after the
  // error.
  EXPECT_EQ(ErrorOf([&] { input.ApplyRuleArray(TopLevelRules(*set), outputs, MapObjectType::Point); }),
            KErrorVariableNotAllowed);
  EXPECT_TRUE(outputs.empty());
}

// A whole number is written without decimals, so 3.0 becomes "3". In the level, the tag d reads as
// a number again: 2.5 * 2 is 5, and 5 shifted left by 2 bits is hexadecimal 14, which turns 800
// into 814.
TEST(ImportRulesTest, NumbersAsTags) {
  TTestInput input;
  input.SetTag(String("d"), 2.5);
  input.SetTag(String("e"), 3.0);
  input.SetTag(String("u"), 42ul);
  std::unique_ptr<CRuleSet> set = TopLevelRules("<copy name='*'/><set_level value='d * 2'/><commit/>");
  EXPECT_EQ(RunRules(TopLevelRules(*set), input, 0), std::vector<std::string>{"/0/814/;d=2.5;e=3;u=42"});
}

TEST(ImportRulesTest, AScriptRuleRunMakesTheArraysHandler) {
  CRuleArrayForFile array;
  // A rule made here is not parsed: its text, "{" alone, is parsed when it
  // runs, and fails.
  array.Rules().push_back(std::make_unique<CScriptRule>(nullptr));
  TTestInput input;
  // The handler remains after the failure: the error comes from the script's text, and by then the
  // array has its handler.
  EXPECT_EQ(ErrorOf([&] { RunRules(array, input); }), KErrorCorrupt);
  EXPECT_TRUE(array.ScriptHandler()) << "the first script rule run makes the array's handler";
}

namespace {

// A table keyed by ID, two records for 7, one with a blank key.
std::vector<uint8_t> NamesTable() {
  // The records stand out of key order and 7 occurs twice, so a lookup must find them by key and
  // not by place, and must keep the order of equal keys: "seven" before "seventh".
  TDbfBuilder table;
  table.Field("ID", 3).Field("NAME", 8).Field("KEY2", 3);
  table.Record({"7", "seven", "dbf"}).Record({"3", "three"}).Record({"7", "seventh"}).Record({"", "blank"});
  return table.Bytes();
}

// A "dbf" element is accepted just inside a "file" element, so table and body go into one file
// rule. It is found among the set's file rules, not its file-type rules.
std::string FileRules(const std::string& dbf, const std::string& body) {
  return RulesDocument("<file name='shapes'>" + dbf + body + "</file>");
}

}  // namespace

TEST(ImportRulesTest, JoinsDbfRecordsByKey) {
  // The file has to be there when the rules are read, since a table that is missing makes reading
  // fail.
  TempFile table(NamesTable());
  const std::string path = table.Path();
  // A plain field name reads the first record found and "[1]" the second. For key 7 that is
  // "seven" and "seventh"; key 3 has one record, so "second" comes out empty and is not set.
  const std::string body =
      "<set name='$' value='dbf_NAME'/><set name='second' value='dbf_NAME[1]'/>"
      "<set name='id' value='dbf_ID'/><commit type='point'/>";
  struct Case {
    const char* name;
    std::string dbf;
    std::vector<std::pair<const char*, const char*>> tags;
    std::vector<std::string> outputs;
  };
  // Without an external key, the key field's own name is the tag that is looked up. With "*" all
  // four records are joined, sorted by key: the blank key comes first and 3 second, which gives
  // "blank" and "three", and the blank ID leaves "id" unset. Where a tag is named dbf_NAME, its
  // text "t" has no second token, so "second" stays unset too.
  const Case cases[] = {
      {"by the key's own name",
       "<dbf name='" + path + "' prefix='dbf_' key='ID'/>",
       {{"ID", "7"}},
       {"/0/800/seven;second=seventh;id=7"}},
      {"by another tag",
       "<dbf name='" + path + "' prefix='dbf_' key='ID' external_key='ref'/>",
       {{"ref", "3"}},
       {"/0/800/three;id=3"}},
      {"a tag hides the field",
       "<dbf name='" + path + "' prefix='dbf_' key='ID'/>",
       {{"ID", "3"}, {"dbf_NAME", "t"}},
       {"/0/800/t;id=3"}},
      {"no key, no record", "<dbf name='" + path + "' prefix='dbf_' key='ID'/>", {}, {"/0/800/"}},
      {"all records in key order",
       "<dbf name='" + path + "' prefix='dbf_' key='ID' external_key='*'/>",
       {},
       {"/0/800/blank;second=three"}},
      // A key that names a variable of its own table cannot look itself up.
      {"a key read from the table itself",
       "<dbf name='" + path + "' prefix='dbf_' key='ID' external_key='dbf_KEY2'/>",
       {},
       {"/0/800/"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CRuleSet> set = ReadRuleSet(FileRules(c.dbf, body));
    ASSERT_TRUE(set) << c.name;
    TTestInput input;
    for (const auto& [key, value] : c.tags) input.SetTag(String(key), String(value));
    EXPECT_EQ(RunRules(*set->FileRules().front(), input), c.outputs) << c.name;
    EXPECT_EQ(input.DbfRecordCount(String("dbf_")), 0u) << "outside a run the input sees no table";
  }
}

TEST(ImportRulesTest, CountsDbfRecordsOfTheInput) {
  TempFile table(NamesTable());
  // The same file is joined twice, and the prefixes keep the two joins apart.
  std::unique_ptr<CRuleSet> set =
      ReadRuleSet(FileRules("<dbf name='" + table.Path() + "' prefix='a_' key='ID'/><dbf name='" + table.Path() +
                                "' prefix='b_' key='ID' external_key='*'/>",
                            ""));
  ASSERT_TRUE(set);
  CRuleArrayForFile& array = *set->FileRules().front();
  // Counting reads the tables during a run; a rule array whose only rule
  // counts stands in for a script.
  class CCountRule final : public CRule {
   public:
    int32_t Execute(CInterpreterContext& context) const override {
      for (const char* prefix : {"a_", "b_", "c_"}) counts.push_back(context.Input().DbfRecordCount(String(prefix)));
      return KContinue;
    }
    mutable std::vector<size_t> counts;
  };
  auto rule = std::make_unique<CCountRule>();
  // The array takes over the rule below, so a plain pointer is kept to read the counts. It stays
  // valid as long as the set lives and the rule is in its array.
  CCountRule* counter = rule.get();
  array.Rules().push_back(std::move(rule));
  RunRules(array, TTestInput({{"ID", "7"}}));
  // Key 7 finds two records, "*" joins all four including the one with the blank key, and no table
  // has the prefix "c_".
  EXPECT_EQ(counter->counts, (std::vector<size_t>{2, 4, 0}));
}
