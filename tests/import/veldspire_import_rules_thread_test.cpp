// One rule set shared by several threads, as the vector-tile database's
// tile threads share theirs: each thread runs the same rule arrays on
// inputs of its own. Run under ThreadSanitizer, this shows that runs of
// rules without scripts share no state but the DBF tables' locked lookups,
// and that arrays with scripts, each run on a thread of its own, share none.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "import/veldspire_import_rules.h"
#include "import/veldspire_object_input.h"
#include "support/veldspire_dbf_writer.h"
#include "support/veldspire_import_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::ImportRules;
using namespace VeldspireTest;

namespace {

constexpr int KThreads = 4;
constexpr int KRounds = 200;

const char* const KRules =
    "<set_layer test='highway' name='roads'/><set_layer else='1' name='other'/>"
    "<if test='highway in {\"primary\", \"secondary\"}'>"
    "  <set_feature_type name='primary'/><set_osm_speed_limit name='maxspeed'/>"
    "  <set_one_way test='oneway == \"yes\"'/><set_pedestrian_access value='foot != \"no\"'/>"
    "</if>"
    "<group test='building'><set_layer name='buildings'/><set_polygon/><copy name='name' prefix='osm:'/>"
    "  <set name='levels' value='building:levels[0]'/><commit feature_type='airport' sub_type='3'/><break/></group>"
    "<copy name='name'/><set name='ref' value='ref'/><set_level value='layer'/><commit type='line'/>";

}  // namespace

TEST(ImportRulesThreadsTest, ThreadsShareOneRuleSet) {
  TDbfBuilder table;
  table.Field("ID", 3).Field("NAME", 8);
  for (int i = 0; i < 50; i++) table.Record({std::to_string(i % 10), "name" + std::to_string(i)});
  TempFile dbf(table.Bytes());
  const std::unique_ptr<CRuleSet> set = ReadRuleSet(
      RulesDocument(std::string(KRules) + "<file name='shapes'><dbf name='" + dbf.Path() +
                    "' prefix='d_' key='ID'/><set name='$' value='d_NAME[id2]'/><commit type='point'/></file>"));
  ASSERT_TRUE(set);
  const CRuleArrayForFile& tags = *set->FileTypeRules().front();
  const CRuleArrayForFile& joined = *set->FileRules().front();

  // Inputs of every kind the rules tell apart, and their outputs when run
  // on one thread.
  std::vector<TTestInput> inputs;
  for (int i = 0; i < 40; i++) {
    TTestInput input({{"name", "Road"}, {"ref", "A1"}});
    const std::string n = std::to_string(i);
    input.SetTag(String("highway"), String(i % 3 == 0 ? "primary" : i % 3 == 1 ? "track" : ""));
    input.SetTag(String("maxspeed"), String(i % 2 ? "30 mph" : "50"));
    input.SetTag(String("oneway"), String(i % 4 ? "yes" : "no"));
    if (i % 5 == 0) input.SetTag(String("building"), String("yes"));
    input.SetTag(String("building:levels"), String(n + ",2"));
    input.SetTag(String("layer"), String(std::to_string(i % 3 - 1)));
    input.SetTag(String("ID"), String(std::to_string(i % 12)));
    input.SetTag(String("id2"), String(std::to_string(i % 6)));
    inputs.push_back(input);
  }
  std::vector<std::vector<std::string>> expected;
  for (const TTestInput& input : inputs) {
    std::vector<std::string> outputs = RunRules(tags, input, 1);
    for (std::string& joinedOutput : RunRules(joined, input, 1)) outputs.push_back(joinedOutput);
    expected.push_back(outputs);
  }

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; t++) {
    threads.emplace_back([&, t] {
      // Each thread has inputs of its own; the rule set is shared.
      std::vector<TTestInput> own = inputs;
      for (int round = 0; round < KRounds; round++) {
        const size_t i = static_cast<size_t>(round * 7 + t) % own.size();
        std::vector<std::string> outputs = RunRules(tags, own[i], 1);
        for (std::string& joinedOutput : RunRules(joined, own[i], 1)) outputs.push_back(joinedOutput);
        if (outputs != expected[i]) mismatches++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_FALSE(tags.ScriptHandler());
  EXPECT_FALSE(joined.ScriptHandler());
}

TEST(ImportRulesThreadsTest, ArraysWithScriptsEachOnAThreadOfTheirOwn) {
  // Runs of one array with scripts are serialized by its user; arrays of
  // one set may run at once, each with the script handler it makes.
  std::string rules;
  for (int t = 0; t < KThreads; t++)
    rules += "<file_type name='t" + std::to_string(t) +
             "'><script><![CDATA["
             "if (exists(\"highway\")) { layer = \"roads\"; set_two_way(); set_feature_type(in(\"highway\")) }\n"
             "copy(\"osm_\", \"*\"); attrib[\"n\"] = to_string(size() * 2)\n"
             "start_group(); attrib[\"g\"] = \"1\"; commit(\"\", \"\", LINE); end_group(); commit()"
             "]]></script></file_type>";
  const std::unique_ptr<CRuleSet> set = ReadRuleSet(RulesDocument(rules));
  ASSERT_TRUE(set);
  ASSERT_EQ(set->FileTypeRules().size(), size_t(KThreads));
  std::vector<TTestInput> inputs;
  for (int i = 0; i < 20; i++) {
    TTestInput input({{"name", "Road"}}, i);
    if (i % 2) input.SetTag(String("highway"), String(i % 4 == 1 ? "primary" : "track"));
    inputs.push_back(input);
  }
  std::vector<std::vector<std::string>> expected;
  for (const TTestInput& input : inputs) expected.push_back(RunRules(*set->FileTypeRules().front(), input, 0));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; t++) {
    threads.emplace_back([&, t] {
      const CRuleArrayForFile& array = *set->FileTypeRules()[static_cast<size_t>(t)];
      // An input belongs to one run at a time.
      std::vector<TTestInput> own = inputs;
      for (int round = 0; round < KRounds; round++) {
        const size_t i = static_cast<size_t>(round * 3 + t) % own.size();
        if (RunRules(array, own[i], 0) != expected[i]) mismatches++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(expected[1], (std::vector<std::string>{"roads/1/103/;g=1;n=2;osm_highway=primary;osm_name=Road",
                                                   "roads/0/103/;n=2;osm_highway=primary;osm_name=Road"}));
}
