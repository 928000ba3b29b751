// Reading import rules from XML: the vocabulary, rule errors, the variables
// the rules read and the lookup of rules by file name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_logger.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "import/veldspire_dbf.h"
#include "import/veldspire_import_rules.h"
#include "support/veldspire_dbf_writer.h"
#include "support/veldspire_import_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::ImportRules;
using namespace VeldspireTest;

namespace {

std::string Repeated(const std::string& text, size_t count) {
  std::string repeated;
  repeated.reserve(text.size() * count);
  for (size_t i = 0; i < count; i++) repeated += text;
  return repeated;
}

// `depth` nested elements of the form "<name attributes>".
std::string Nested(const std::string& name, const std::string& attributes, size_t depth) {
  // The attributes need a leading space: "if" with " test='1'" and depth 2 gives two start tags,
  // then two end tags, with nothing between them.
  return Repeated("<" + name + attributes + ">", depth) + Repeated("</" + name + ">", depth);
}

std::string TableFile() {
  TDbfBuilder table;
  table.Field("ID", 2).Record({"1"});
  // The table is written once, on the first call, and its file is kept until the process ends, so
  // the path can stand in documents read by several tests.
  static const TempFile file(table.Bytes());
  return file.Path();
}

}  // namespace

// Without a logger a rule error comes back as KErrorCorrupt, whatever its cause; with one, the
// same kind of fault ends the process, as the death test at the end shows.
TEST(ImportRulesXmlTest, RefusesBadDocumentsWithoutALogger) {
  struct Case {
    const char* name;
    std::string body;
  };
  const std::string dbf = "<dbf name='" + TableFile() + "' prefix='p_' key='ID'";
  // The group nesting case goes just one level past KMaxRuleNesting, and the test below reads
  // exactly that many. A leaf rule refuses a rule deeper inside it too: the unknown "note" makes
  // no rule itself but does not hide the "break" within it.
  const Case cases[] = {
      {"a document nested 100,000 deep", Nested("if", " test='1'", 100000)},
      {"if and group nested past the limit", Nested("group", "", KMaxRuleNesting + 1)},
      {"a condition that does not compile", "<commit test='1 +'/>"},
      {"a value that does not compile", "<set name='a' value='(1'/>"},
      {"if with test and else", "<if test='1' else='2'></if>"},
      {"if with neither", "<if></if>"},
      {"a rule inside a leaf rule", "<commit><set name='a' value='1'/></commit>"},
      {"a rule inside a leaf rule, deeper", "<commit><note><break/></note></commit>"},
      {"a rule inside a leaf rule, after another element", "<commit><note/><break/></commit>"},
      {"a file inside a leaf rule", "<commit><file name='x'/></commit>"},
      {"a nested root", "<VeldspireImportRules/>"},
      {"copy without name", "<copy prefix='a'/>"},
      {"set without value", "<set name='a'/>"},
      {"set_level without value", "<set_level/>"},
      {"an unknown feature type to set", "<set_feature_type name='nonsense'/>"},
      {"an unknown feature type to commit", "<commit feature_type='nonsense'/>"},
      {"file inside group", "<group><file name='x'/></group>"},
      {"file_type inside if", "<if test='1'><file_type name='x'/></if>"},
      {"file inside file", "<file name='x'><file name='y'/></file>"},
      {"dbf outside file", dbf + "/>"},
      {"dbf inside file_type", "<file_type name='x'>" + dbf + "/></file_type>"},
      {"dbf without name", "<file name='x'><dbf prefix='p_' key='ID'/></file>"},
      {"dbf without prefix", "<file name='x'><dbf name='" + TableFile() + "' key='ID'/></file>"},
      {"dbf without key", "<file name='x'><dbf name='" + TableFile() + "' prefix='p_'/></file>"},
      {"a dbf file that is missing", "<file name='x'><dbf name='/nonexistent.dbf' prefix='p_' key='ID'/></file>"},
      {"a dbf code page without a table", "<file name='x'>" + dbf + " codepage='866'/></file>"},
      {"nested scripts", "<script><script/></script>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadRulesResult(RulesDocument(c.body)), KErrorCorrupt) << c.name;

  // Malformed XML gives the parser's error.
  EXPECT_GE(ReadRulesResult("<VeldspireImportRules><commit>"), KErrorXmlBase);
}

TEST(ImportRulesXmlTest, ReadsWhatIsAllowed) {
  const std::string dbf = "<dbf name='" + TableFile() + "' prefix='p_' key='ID' codepage='1252'/>";
  const char* const bodies[] = {
      "<group></group>",
      "<note><commit/><note><set name='a' value='1'/></note></note>",
      "<commit/><commit/>",
  };
  for (const char* body : bodies) EXPECT_EQ(ReadRulesResult(RulesDocument(body)), KErrorNone) << body;
  EXPECT_EQ(ReadRulesResult(RulesDocument(Nested("group", "", KMaxRuleNesting))), KErrorNone);
  // Elements that make no rule do not count towards the nesting limit, so 100,000 of them are read
  // without an error.
  EXPECT_EQ(ReadRulesResult(RulesDocument(Nested("note", "", 100000))), KErrorNone);

  // A "dbf" inside an "if" inside a "file" attaches to the file's rule.
  std::unique_ptr<CRuleSet> set =
      ReadRuleSet(RulesDocument("<file name='x' layer='roads' codepage='1251'>"
                                "<if test='1'>" +
                                dbf + "</if></file>"));
  ASSERT_TRUE(set);
  ASSERT_EQ(set->FileRules().size(), 1u);
  const CFileRule& file = *set->FileRules().front();
  EXPECT_EQ(file.Name().CreateUtf8String(), "x");
  EXPECT_EQ(file.Layer().CreateUtf8String(), "roads");
  EXPECT_EQ(file.CodePage(), 1251);
  ASSERT_EQ(file.DbfFiles().size(), 1u);
  EXPECT_EQ(file.DbfFiles().front()->CodePage(), 1252);
  // With no external key in the document, the name of the key field is used.
  EXPECT_EQ(file.DbfFiles().front()->ExternalKey().CreateUtf8String(), "ID");
  // The one rule is the "if"; the table does not count as a rule.
  ASSERT_EQ(file.Rules().size(), 1u);
}

// The children of an unknown element are read as if they stood in its place, so the commit inside
// "note" is the first of three rules. An unknown attribute such as "foo" is passed over.
TEST(ImportRulesXmlTest, UnknownElementsMakeNoRule) {
  std::unique_ptr<CRuleSet> set =
      ReadRuleSet(RulesDocument("<note colour='red'><commit layer='a'/></note><set_layer name='b' foo='1'/><commit/>"));
  ASSERT_TRUE(set);
  const CRuleArrayForFile& rules = *set->FileTypeRules().front();
  EXPECT_EQ(rules.Rules().size(), 3u);
  EXPECT_EQ(RunRules(rules, TTestInput(), 0), (std::vector<std::string>{"a/0/800/", "b/0/800/"}));
}

// "$", "name" and a missing name set the label, while "ref" sets an attribute. A commit does not
// reset the state: the label "c" of the third output is still there in the fourth, which adds the
// ref.
TEST(ImportRulesXmlTest, SetNamesTheLabelOrAnAttribute) {
  std::unique_ptr<CRuleSet> set =
      ReadRuleSet(RulesDocument("<set name='$' value='\"a\"'/><commit/><set name='name' value='\"b\"'/><commit/>"
                                "<set value='\"c\"'/><commit/><set name='ref' value='\"d\"'/><commit/>"));
  ASSERT_TRUE(set);
  EXPECT_EQ(RunRules(*set->FileTypeRules().front(), TTestInput(), 0),
            (std::vector<std::string>{"/0/800/a", "/0/800/b", "/0/800/c", "/0/800/c;ref=d"}));
}

// Copied names with a "*" go into the patterns and plain ones into the names; "@layer" is recorded
// in neither. The rules in a "file" have a record of their own, so "layer" is missing from the
// top-level one, while "ref", read after the file element, is in it.
TEST(ImportRulesXmlTest, RecordsTheVariablesTheRulesRead) {
  std::unique_ptr<CRuleSet> set =
      ReadRuleSet(RulesDocument("<copy name='*'/><copy name='name:*'/><copy name='highway'/>"
                                "<commit test='@layer == 1 and surface'/>"
                                "<file name='f'><set_level value='layer'/></file><set name='$' value='ref'/>"));
  ASSERT_TRUE(set);
  const TVariableRecord& top = set->FileTypeRules().front()->Variables();
  EXPECT_EQ(top.patterns, (std::set<String>{String("*"), String("name:*")}));
  EXPECT_EQ(top.names, (std::set<String>{String("highway"), String("ref"), String("surface")}));
  EXPECT_TRUE(top.allVariables);
  const TVariableRecord& file = set->FileRules().front()->Variables();
  EXPECT_EQ(file.names, std::set<String>{String("layer")});
  EXPECT_TRUE(file.patterns.empty());

  set->FileName() = String("rules.xml");
  testing::internal::CaptureStdout();
  set->WriteVariables();
  // Patterns are listed before names, each group sorted, and file-type rules before file rules.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nImport rules read from file 'rules.xml'\n" + std::string(64, '-') +
                "\nVariables used by import rules for file type '*.osm'\n\t*\n\tname:*\n\thighway\n\tref\n\tsurface\n"
                "\nVariables used by import rules for file 'f'\n\tlayer\n");
}

TEST(ImportRulesXmlTest, FindsRulesByFileName) {
  // Top-level rules make one "*.osm" rule where the first of them stands.
  std::unique_ptr<CRuleSet> set =
      ReadRuleSet(RulesDocument("<file_type name='mvt' layer='m'/><commit layer='top'/><file_type name='*.mvt'/>"
                                "<file name='roads.osm'/><file_type name='*.dbf'/><file_type name='x?.dbf'/>"
                                "<commit layer='top again'/>"));
  ASSERT_TRUE(set);
  // The five entries are the four "file_type" elements and the one "*.osm" rule that collects both
  // top-level commits. The "file" element is kept in another list.
  ASSERT_EQ(set->FileTypeRules().size(), 5u);
  EXPECT_EQ(set->FileTypeRules()[1]->Name().CreateUtf8String(), "*.osm");
  EXPECT_EQ(set->FileTypeRules()[1]->Rules().size(), 2u);

  struct Case {
    const char* file;
    int rule;  // index in the file-type rules, -1 for none
  };
  // The first rule that matches wins: "x.mvt" fits 0 by extension and 2 by pattern, and "xy.dbf"
  // fits both 3 and 4. "roads.OSM" finds none, since "*.osm" is a pattern and keeps case. The file
  // rule for "roads.osm" plays no part in this lookup.
  const Case cases[] = {
      {"roads.osm", 1},   {"maps/roads.osm", 1}, {"roads.OSM", -1}, {"x.mvt", 0},  {"X.MVT", 0},
      {"tiles/x.mvt", 0}, {"x.dbf", 3},          {"xy.dbf", 3},     {"roads", -1}, {"", -1},
  };
  for (const Case& c : cases) {
    const CRuleArrayForFile* found = set->FileTypeRuleArray(String(c.file));
    const CRuleArrayForFile* expected = c.rule < 0 ? nullptr : set->FileTypeRules()[c.rule].get();
    EXPECT_EQ(found, expected) << c.file;
  }

  // "*.mvt" matches by pattern, which keeps case; "mvt" by extension.
  std::unique_ptr<CRuleSet> pattern = ReadRuleSet(RulesDocument("<file_type name='*.mvt'/>"));
  ASSERT_TRUE(pattern);
  EXPECT_NE(pattern->FileTypeRuleArray(String("x.mvt")), nullptr);
  EXPECT_EQ(pattern->FileTypeRuleArray(String("X.MVT")), nullptr);
}

TEST(ImportRulesXmlTest, ReadingReplacesTheRules) {
  CRuleSet set;
  set.FileName() = String("kept");
  // The second reading would leave two rules in each list if it added to the rules of the first.
  // The set's file name is not part of what is replaced.
  for (int i = 0; i < 2; i++) {
    const std::string xml = RulesDocument("<file name='a'/><commit/>");
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    ASSERT_EQ(ReadFromXml(set, stream, nullptr).Code(), KErrorNone);
  }
  EXPECT_EQ(set.FileRules().size(), 1u);
  EXPECT_EQ(set.FileTypeRules().size(), 1u);
  EXPECT_EQ(set.FileName().CreateUtf8String(), "kept");
  // Reading from a stream leaves no text behind; CreateStandardRuleSet below keeps the document it
  // was given.
  EXPECT_TRUE(set.RulesText().empty());

  Result result;
  EXPECT_FALSE(CRuleSet::CreateStandardRuleSet(result, "<VeldspireImportRules><if/></VeldspireImportRules>", nullptr));
  EXPECT_EQ(result.Code(), KErrorCorrupt);
  const std::string xml = RulesDocument("<commit/>");
  std::unique_ptr<CRuleSet> made = CRuleSet::CreateStandardRuleSet(result, xml, nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->RulesText(), xml);
}

TEST(ImportRulesXmlTest, ScriptsReachTheirRuleParsed) {
  // The script's text is kept whole and parsed when its element ends; a
  // fault of the text is not a fault of the document, but of each run.
  CRuleSet set;
  // The XML comment drops out and the text on both sides of it is joined, then put in braces. The
  // second script ends in the middle of a call, yet reading reports no error.
  const std::string xml =
      RulesDocument("<commit/><script test='a'> layer = \"x\";<!-- c --> commit(); </script><script>commit(</script>");
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  EXPECT_EQ(ReadFromXml(set, stream, nullptr).Code(), KErrorNone);
  ASSERT_EQ(set.FileTypeRules().size(), 1u);
  const CRuleList& rules = set.FileTypeRules().front()->Rules();
  ASSERT_EQ(rules.size(), 3u);
  const auto* script = dynamic_cast<const CScriptRule*>(rules[1].get());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->Text(), "{ layer = \"x\"; commit(); }");
  EXPECT_FALSE(script->Condition().ops.empty());
  EXPECT_NE(script->Program(), nullptr);
  const auto* faulty = dynamic_cast<const CScriptRule*>(rules[2].get());
  ASSERT_TRUE(faulty);
  EXPECT_EQ(faulty->Program(), nullptr);
}

TEST(ImportRulesXmlDeathTest, ALoggerReportsRuleErrorsAndEndsTheProcess) {
  // In this style the child process starts the test program anew and runs this test from its
  // start, so TableFile makes a table there again. The path in the message need not be the
  // parent's, and a pattern matches it below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CLogger logger;
  // When no error is found the lambda returns, and EXPECT_EXIT then fails, since the process has
  // not exited.
  auto read = [&](const std::string& body) {
    CRuleSet set;
    const std::string xml = RulesDocument(body);
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    ReadFromXml(set, stream, &logger);
  };
  EXPECT_EXIT(read("<group><file name='x'/></group>"), testing::ExitedWithCode(46),
              "the 'file' import rule command cannot occur inside another command");
  // The DBF reader's code becomes the message's code.
  EXPECT_EXIT(read("<file name='x'><dbf name='" + TableFile() + "' prefix='p_' key='ID' codepage='866'/></file>"),
              testing::ExitedWithCode(KErrorInvalidArgument), "could not import the DBF file '.*'");
  // The same document read without a logger gives KErrorCorrupt, so the code of the table's reader
  // shows up here through the logger.
  EXPECT_EXIT(read("<file name='x'><dbf name='/nonexistent.dbf' prefix='p_' key='ID'/></file>"),
              testing::ExitedWithCode(KErrorNotFound), "could not import the DBF file '/nonexistent.dbf'");
}
