// Turn instructions: the phrase tables of the six languages (their fixed
// rows, and the spelling of the others checked with Debian's hunspell
// dictionaries), and the builder's distances, times, speeds, road names,
// departures and turns.
#include "routing/veldspire_turn_instructions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/veldspire_engine.h"
#include "routing/veldspire_navigator_turn.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using namespace VeldspireTest;

namespace {

// Ties a locale to the phrase table it must select and the spelling dictionary for it. The table
// is held by address, so the tests read the program's own table and not a copy.
struct TLanguage {
  const char* locale;
  const TPhraseTable* table;
  // The hunspell dictionary the language's phrases are checked with.
  const char* dictionary;
};

// The order is a contract: a language's position here is also its column in TFixedRow::texts and
// the language argument of IsFixedRow. Moving Swedish, say, would compare its phrases with another
// language's column. The loops below run to a literal 5, so a sixth language needs them and the
// texts array widened too.
const TLanguage KTurnLanguages[] = {
    {"de", &TheTurnInstructionDe, "de_DE"}, {"fr", &TheTurnInstructionFr, "fr_FR"},
    {"es", &TheTurnInstructionEs, "es_ES"}, {"pt", &TheTurnInstructionPt, "pt_PT"},
    {"sv", &TheTurnInstructionSv, "sv_SE"},
};

// The rows every language must give exactly, by index: German, French,
// Spanish, Portuguese, Swedish. Empty: not fixed for that language.
struct TFixedRow {
  // Used as a subscript into a phrase table without a range check, so it must stay below
  // KTurnPhraseCount.
  size_t index;
  // An open entry has to be written as an empty string and not left out: the readers look at the
  // first character of the text, and an omitted initialiser would be a null pointer.
  const char* texts[5];
};

// Listing a text here does two things: the table test demands it byte for byte, and the dictionary
// test stops checking it for that language. This keeps phrases such as "engelska mil" out of the
// spelling check. Rows 53 and 54 leave Spanish and Portuguese open, so those phrases are
// spell-checked instead.
const TFixedRow KFixedRows[] = {
    {0, {"fahren Sie geradeaus", "allez tout droit", "siga recto", "dirija em frente", "kör rakt fram"}},
    {13,
     {"nehmen Sie Ausfahrt", "prenez la sortie numéro", "tome la salida número", "pegue saída", "ta avfart nummer"}},
    {17, {",", ",", ",", ",", ","}},
    {18, {"km", "km", "km", "km", "km"}},
    {19, {"km", "km", "km", "km", "km"}},
    {20, {"m", "m", "m", "m", "meter"}},
    {21, {"m", "m", "m", "m", "meter"}},
    {22, {"Meile", "mile", "mile", "milha", "engelska mil"}},
    {23, {"Meilen", "miles", "miles", "milhas", "engelska mil"}},
    {41, {"fahren Sie", "allez", "ve", "dirija", "kör"}},
    {42, {"fahren Sie", "allez", "ve", "và", "cykla"}},
    {43, {"geh", "allez", "ve", "và", "gå"}},
    {44, {"nach Norden", "vers le nord", "al norte", "para o norte", "norrut"}},
    {53, {"nehmen Sie die Ausfahrt", "prenez la sortie", "", "", "ta avfart"}},
    {54, {"nehmen Sie die Ausfahrt", "prenez la sortie", "", "", "ta avfarten"}},
    {56, {"mph", "mph", "mph", "mph", "mph"}},
    {57, {"km/h", "km/h", "km/h", "km/h", "km/h"}},
};

// Whether a row of a language (0 German ... 4 Swedish) is fixed.
bool IsFixedRow(size_t index, size_t language) {
  // A row that is listed but empty for the language counts as not fixed. IsFixedRow(53, 0) finds
  // the German text and gives true, while IsFixedRow(53, 2) meets the empty Spanish entry, finds
  // no other row 53 and gives false.
  for (const TFixedRow& row : KFixedRows)
    if (row.index == index && row.texts[language][0] != 0) return true;
  return false;
}

// Gives a std::string, so that comparing it with a literal compares the characters and not two
// pointers. The expected literals, "gå österut" for example, are therefore UTF-8 bytes.
std::string InstructionUtf8(const MString& text) { return text.CreateUtf8String(); }

// A builder for English (or the locale), metric, not abbreviating, for a
// motor vehicle unless a vehicle is given.
CTurnInstructionBuilder EnglishBuilder(const char* locale = "en", bool metric = true, bool abbreviate = false,
                                       const VehicleType& vehicle = VehicleType()) {
  // No engine is passed, so there is no dictionary to shorten road names with. With these builders
  // the abbreviate flag shows in the units, such as "km" for "kilometres"; the road name test
  // makes its own builders with an engine.
  return CTurnInstructionBuilder(nullptr, locale, metric, abbreviate, vehicle);
}

// Replaces the whole set of access flags and leaves the rest of the vehicle at its defaults. The
// flags decide the verb: the departure test expects phrase 41 for 0x24000000, 42 for 0x10000000
// and 43 for 0x08000000.
VehicleType VehicleWithAccess(uint32_t flags) {
  VehicleType vehicle;
  vehicle.AccessFlags = flags;
  return vehicle;
}

FeatureInfo InstructionRoadInfo(uint32_t routeType, bool oneWay = false, bool toll = false) {
  FeatureInfo info{FeatureType(routeType)};
  if (oneWay) info.SetField(FeatureInfo::Field::OneWayForward, 1);
  if (toll) info.SetField(FeatureInfo::Field::Toll, 1);
  return info;
}

}  // namespace

// Compares addresses, so a lookup that returned an equal copy of a table would fail. The match is
// case-sensitive and needs two letters: "DE", "d", an empty and a null locale all fall back to
// English, as does a language without a table, while "de_CH" ignores what follows "de".
TEST(TurnInstructionsTest, LocalesChooseTheirLanguageByTheFirstTwoLowerCaseLetters) {
  const struct {
    const char* locale;
    const TPhraseTable* table;
  } cases[] = {
      {"de_CH", &TheTurnInstructionDe}, {"de", &TheTurnInstructionDe},    {"es_MX", &TheTurnInstructionEs},
      {"fr", &TheTurnInstructionFr},    {"pt_BR", &TheTurnInstructionPt}, {"sv_SE", &TheTurnInstructionSv},
      {"DE", &TheTurnInstructionEn},    {"en", &TheTurnInstructionEn},    {nullptr, &TheTurnInstructionEn},
      {"", &TheTurnInstructionEn},      {"d", &TheTurnInstructionEn},     {"nl_NL", &TheTurnInstructionEn},
  };
  for (const auto& c : cases) EXPECT_EQ(&TurnInstructions(c.locale), c.table) << (c.locale ? c.locale : "null");
}

TEST(TurnInstructionsTest, EveryTableHasEveryRoleAndTheFixedRowsExactly) {
  for (const TLanguage& language : KTurnLanguages) {
    for (size_t i = 0; i < KTurnPhraseCount; i++) {
      // Has to stop the test on a null entry, because the next line builds a std::string from the
      // pointer, which is undefined for null.
      ASSERT_NE((*language.table)[i], nullptr) << language.locale << " " << i;
      EXPECT_NE(std::string((*language.table)[i]), "") << language.locale << " " << i;
    }
  }
  for (const TFixedRow& row : KFixedRows) {
    for (size_t l = 0; l < 5; l++) {
      // Open entries are skipped here, since an empty expected text would contradict the loop
      // above, which demands a text in every row.
      if (row.texts[l][0] == 0) continue;
      EXPECT_EQ(std::string((*KTurnLanguages[l].table)[row.index]), row.texts[l])
          << KTurnLanguages[l].locale << " " << row.index;
    }
  }
  // The English table as its roles read; texts stand without punctuation
  // of their own.
  EXPECT_EQ(std::string(TheTurnInstructionEn[4]), "turn around where possible");
  EXPECT_EQ(std::string(TheTurnInstructionEn[38]), "rerouting...");
  EXPECT_EQ(std::string(TheTurnInstructionEn[58]), "take the ferry");
}

// Every phrase that is not fixed is spelled as the language's dictionary
// spells it; unit symbols are no words and are left out.
TEST(TurnInstructionsTest, TheTranslatedPhrasesPassTheLanguagesDictionaries) {
  VELDSPIRE_REQUIRE_TOOL("hunspell");
  // Looked up with the whole phrase, so only a row that is nothing but a symbol is left out. A
  // symbol inside a longer phrase would still go to the dictionary.
  const std::set<std::string> symbols = {"km", "m", "yd", "mi", "mph", "km/h"};
  for (size_t l = 0; l < 5; l++) {
    const TLanguage& language = KTurnLanguages[l];
    std::string lines;
    for (size_t i = 0; i < KTurnPhraseCount; i++) {
      if (IsFixedRow(i, l) || symbols.count((*language.table)[i])) continue;
      lines += (*language.table)[i];
      lines += '\n';
    }
    // A named object, so it lives to the end of the loop body and thus past the hunspell run that
    // reads the file by its path.
    const TempFile file(lines);
    // Without its dictionary hunspell checks nothing, so an empty list of misspelt words would
    // prove nothing. The assertion ends the test at the first language whose dictionary is absent.
    ASSERT_TRUE(std::filesystem::exists(std::string("/usr/share/hunspell/") + language.dictionary + ".dic"))
        << "no hunspell dictionary " << language.dictionary << " (scripts/setup.sh installs it)";
    // With -l hunspell prints just the words it does not know, so empty output means that every
    // phrase passed. The -i option must match the encoding of the phrases, or accented words would
    // be reported.
    const std::string misspelt =
        CommandOutput(std::string("hunspell -i UTF-8 -d ") + language.dictionary + " -l " + file.Path());
    EXPECT_EQ(misspelt, "") << language.locale;
  }
}

TEST(TurnInstructionsTest, DistancesRoundByTheirRangeAndGranularity) {
  // The unit follows the unrounded distance: 999.6 stays in metres and reads "1000 metres", while
  // 1000 is "1 kilometre". Kilometres have one decimal below ten, dropped when it is zero: 1050
  // gives 1.1, 1049 gives 1, and 9950 rounds up to a plain 10. In yards, 400 m is 437.4 and reads
  // 437; 403 m is just over a quarter of a mile and reads 0.3 miles.
  const struct {
    const char* locale;
    bool metric;
    bool abbreviate;
    // The step to which metres are rounded. With 100, 160 becomes 200, but 40 would become 0 and
    // is therefore expected to stay 40; 0.4 has no whole metre to fall back on and reads 0.
    int32_t granularity;
    double metres;
    const char* text;
  } cases[] = {
      {"en", true, false, 1, 1, "1 metre"},
      {"en", true, false, 1, 999.4, "999 metres"},
      {"en", true, false, 1, 999.6, "1000 metres"},
      {"en", true, false, 1, 1000, "1 kilometre"},
      {"en", true, false, 1, 1049, "1 kilometre"},
      {"en", true, false, 1, 1050, "1.1 kilometres"},
      {"en", true, false, 1, 9950, "10 kilometres"},
      {"en", true, false, 1, 10499, "10 kilometres"},
      {"en", true, false, 1, 10500, "11 kilometres"},
      {"de", true, false, 1, 1050, "1,1 km"},
      {"sv", true, false, 1, 250, "250 meter"},
      {"en", true, false, 100, 40, "40 metres"},
      {"en", true, false, 100, 4, "4 metres"},
      {"en", true, false, 100, 160, "200 metres"},
      {"en", true, false, 100, 0.4, "0 metres"},
      // A granularity below 1 rounds to whole metres instead of dividing
      // by zero.
      {"en", true, false, 0, 12.4, "12 metres"},
      {"en", false, false, 1, 400, "437 yards"},
      {"en", false, false, 1, 403, "0.3 miles"},
      {"en", false, false, 1, 1609.344, "1 mile"},
      {"en", false, false, 1, 20000, "12 miles"},
      {"en", true, true, 1, 1, "1 m"},
      {"en", true, true, 1, 1050, "1.1 km"},
      {"en", true, true, 1, 2000, "2 km"},
      {"en", true, true, 1, 25000, "25 km"},
      {"en", false, true, 1, 400, "437 yd"},
      {"en", false, true, 1, 403, "0.3 mi"},
  };
  for (const auto& c : cases) {
    // Each case needs a new builder, because the Append methods add to the text already there. The
    // granularity is set before the distance is appended, since the rounding happens then.
    CTurnInstructionBuilder builder = EnglishBuilder(c.locale, c.metric, c.abbreviate);
    builder.SetDistanceGranularity(c.granularity);
    builder.AppendDistance(c.metres);
    EXPECT_EQ(InstructionUtf8(builder.Text()), c.text)
        << c.locale << " " << c.metres << " granularity " << c.granularity;
  }
}

TEST(TurnInstructionsTest, TimesShowHoursAndMinutesAndCarryRoundedMinutesIntoTheHours) {
  // Seconds are shown below 300 only: 299 is "4 minutes 59 seconds". From 300 on, time is rounded
  // to whole minutes before it is split into hours: 329 gives 5 minutes, 330 gives 6, and 3570 is
  // 59.5 minutes, rounded to 60 and shown as "1 hour 0 minutes", never as 60 minutes. Zero takes
  // the plural, one the singular.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, ""},
      {0.6, ""},
      {1, "1 second"},
      {45, "45 seconds"},
      {60, "1 minute"},
      {61, "1 minute 1 second"},
      {299, "4 minutes 59 seconds"},
      {300, "5 minutes"},
      {330, "6 minutes"},
      {329, "5 minutes"},
      {3570, "1 hour 0 minutes"},
      {3569, "59 minutes"},
      {3600, "1 hour 0 minutes"},
      {3661, "1 hour 1 minute"},
      {5400, "1 hour 30 minutes"},
      {7185, "2 hours 0 minutes"},
      {7200, "2 hours 0 minutes"},
  };
  for (const auto& c : cases) {
    CTurnInstructionBuilder builder = EnglishBuilder();
    builder.AppendTime(c.seconds);
    EXPECT_EQ(InstructionUtf8(builder.Text()), c.text) << c.seconds;
  }
  CTurnInstructionBuilder german = EnglishBuilder("de");
  german.AppendTime(7185);
  EXPECT_EQ(InstructionUtf8(german.Text()), "2 Stunden 0 Minuten");
}

TEST(TurnInstructionsTest, SpeedsHaveOneDecimalBelowTen) {
  // 1000 m in 400 s is 2.5 m/s, so 9.0 km/h or 5.6 mph; 3218.688 m is two miles, which in 360 s, a
  // tenth of an hour, makes 20 mph. A time of zero or less gives no text, which also keeps the
  // division from a zero divisor.
  const struct {
    bool metric;
    double metres;
    double seconds;
    const char* text;
  } cases[] = {
      {true, 1000, 400, "9.0 km/h"}, {true, 1000, 100, "36 km/h"}, {false, 3218.688, 360, "20 mph"},
      {false, 1000, 400, "5.6 mph"}, {true, 1000, 0, ""},          {true, 1000, -5, ""},
  };
  for (const auto& c : cases) {
    // The metric cases run in French, so "9.0 km/h" also fixes that speeds keep the decimal point,
    // although row 17 of that table is a comma.
    CTurnInstructionBuilder builder = EnglishBuilder(c.metric ? "fr" : "en", c.metric);
    builder.AppendSpeed(c.metres, c.seconds);
    EXPECT_EQ(InstructionUtf8(builder.Text()), c.text) << c.metres << " in " << c.seconds;
  }
}

TEST(TurnInstructionsTest, RoadNamesShowTheReferenceOfMajorRoadsAndAbbreviateThroughTheEngine) {
  // The reference joins the name up to route type 7 and is dropped from type 8 on. A road without
  // a name shows its reference whatever its type, as type 10 does here, and with neither the
  // builder's text stays empty.
  const struct {
    FeatureInfo info;
    const char* name;
    const char* reference;
    const char* text;
  } cases[] = {
      {InstructionRoadInfo(0), "Northern Motorway", "M1", "Northern Motorway (M1)"},
      {InstructionRoadInfo(7), "Link Street", "A1", "Link Street (A1)"},
      {InstructionRoadInfo(8), "Mill Street", "C12", "Mill Street"},
      {InstructionRoadInfo(10), "", "C12", "C12"},
      {InstructionRoadInfo(10), "", "", ""},
  };
  for (const auto& c : cases) {
    CTurnInstructionBuilder builder = EnglishBuilder();
    builder.AppendRoadName(c.info, String(c.name), String(c.reference));
    EXPECT_EQ(InstructionUtf8(builder.Text()), c.text) << c.name;
  }

  // The engine's dictionary shortens names, never references.
  auto engine = std::make_shared<CEngine>();
  // Emptied first, so that the expected text rests on the one abbreviation added next.
  engine->ClearAbbreviations();
  engine->AddAbbreviation(String("Street"), String("St"), AbbreviationType::Any);
  CTurnInstructionBuilder abbreviating(engine, "en", true, true);
  // The word "Street" stands in both name and reference, so the expected "Mill St (Street 5)"
  // shows which of them was shortened. Type 4 is among the types whose reference is shown.
  abbreviating.AppendRoadName(InstructionRoadInfo(4), String("Mill Street"), String("Street 5"));
  EXPECT_EQ(InstructionUtf8(abbreviating.Text()), "Mill St (Street 5)");
  // Has the same engine but the flag off: the flag, not the presence of a dictionary, decides
  // whether names are shortened.
  CTurnInstructionBuilder plain(engine, "en", true, false);
  plain.AppendRoadName(InstructionRoadInfo(4), String("Mill Street"), String());
  EXPECT_EQ(InstructionUtf8(plain.Text()), "Mill Street");
}

TEST(TurnInstructionsTest, RoadInstructionsAndDistancesToATurn) {
  CTurnInstructionBuilder named = EnglishBuilder();
  // The 450 seconds are 7.5 minutes and read "8 minutes" by the rounding of AppendTime. The toll
  // note stands between the road and the distance.
  named.AppendRoadInstruction(InstructionRoadInfo(0, true, true), String("Northern Motorway"), String("M1"), 12000,
                              450);
  EXPECT_EQ(InstructionUtf8(named.Text()), "stay on Northern Motorway (M1) (toll) for 12 kilometres (8 minutes)");

  CTurnInstructionBuilder unnamed = EnglishBuilder("de");
  // A negative time means that it is unknown: the brackets are left out altogether. Without name
  // and reference the phrase for following the road takes the place of the one that names it.
  unnamed.AppendRoadInstruction(InstructionRoadInfo(10), String(), String(), 300, -1);
  EXPECT_EQ(InstructionUtf8(unnamed.Text()), "folgen Sie dem Straßenverlauf für 300 m");

  CTurnInstructionBuilder after = EnglishBuilder();
  after.AppendAfterDistanceAndTime(250, 20);
  EXPECT_EQ(InstructionUtf8(after.Text()), "after 250 metres (20 seconds)");
  CTurnInstructionBuilder nothing = EnglishBuilder();
  // With neither a distance nor a time not even the word "after" may be written.
  nothing.AppendAfterDistanceAndTime(0, -1);
  EXPECT_EQ(InstructionUtf8(nothing.Text()), "");
}

TEST(TurnInstructionsTest, DeparturesNameTheVerbOfTheVehicleTheCompassPointAndTheRoad) {
  // Compass points are sectors of 45 degrees centred on their direction, so north ends just before
  // 22.5: 22.4 is north and 22.5 northeast. Bearings outside 0 to 360 are wrapped: -30 is 330,
  // northwest, and 630 is 270, west.
  const struct {
    uint32_t access;
    size_t goPhrase;
    double bearing;
    const char* text;
  } cases[] = {
      {0x24000000, 41, 0, "drive north on Mill Lane"},       {0x10000000, 42, 22.4, "go north on Mill Lane"},
      {0x08000000, 43, 22.5, "go northeast on Mill Lane"},   {0x24000000, 41, 180, "drive south on Mill Lane"},
      {0x24000000, 41, -30, "drive northwest on Mill Lane"}, {0x24000000, 41, 630, "drive west on Mill Lane"},
  };
  for (const auto& c : cases) {
    CTurnInstructionBuilder builder = EnglishBuilder("en", true, false, VehicleWithAccess(c.access));
    EXPECT_EQ(builder.GoPhraseIndex(), c.goPhrase);
    NavigatorTurn turn;
    turn.Turn.OutDirection = c.bearing;
    // The arriving bearing and road differ from the departing ones on purpose: a builder that took
    // the wrong side would say east instead of north, or name Station Road, and fail.
    turn.Turn.InDirection = c.bearing + 90;
    turn.ToName = String("Mill Lane");
    turn.FromName = String("Station Road");
    builder.AppendDepartInstruction(turn, true);
    EXPECT_EQ(InstructionUtf8(builder.Text()), c.text) << c.bearing;
  }

  // The arriving bearing and the road before the turn; a road without name
  // or reference is not named.
  NavigatorTurn turn;
  turn.Turn.InDirection = 90;
  turn.FromName = String("Station Road");
  CTurnInstructionBuilder arriving = EnglishBuilder("sv", true, false, VehicleWithAccess(0x08000000));
  arriving.AppendDepartInstruction(turn, false);
  EXPECT_EQ(InstructionUtf8(arriving.Text()), "gå österut på Station Road");
  CTurnInstructionBuilder unnamed = EnglishBuilder("fr");
  // The same turn read from its departing side: OutDirection was not set and is expected to read
  // as north, and ToName is empty, so the text ends after the compass point.
  unnamed.AppendDepartInstruction(turn, true);
  EXPECT_EQ(InstructionUtf8(unnamed.Text()), "allez vers le nord");
}

// The turn off a one-way motorway at a junction: its reference and name
// follow the exit phrase, then the link road when it is another road.
TEST(TurnInstructionsTest, LeavingAMotorwayAtAJunctionNamesTheJunction) {
  NavigatorTurn turn;
  turn.Turn.Type = TurnType::BearLeft;
  turn.Turn.TurnOff = true;
  turn.Turn.JunctionRef = String("12");
  turn.Turn.JunctionName = String("Bramley Cross");
  turn.FromFeatureInfo = InstructionRoadInfo(0, true);
  turn.FromName = String("Northern Motorway");
  turn.FromRef = String("M1");
  turn.ToFeatureInfo = InstructionRoadInfo(1, true);
  turn.ToRef = String("A61");

  const struct {
    const char* locale;
    const char* text;
  } withJunction[] = {
      {"en", "exit at junction 12, Bramley Cross on to A61"},
      {"de", "nehmen Sie die Ausfahrt 12, Bramley Cross auf A61"},
      {"sv", "ta avfart 12, Bramley Cross in på A61"},
  };
  for (const auto& c : withJunction) {
    CTurnInstructionBuilder builder = EnglishBuilder(c.locale);
    builder.AppendTurnInstruction(turn);
    EXPECT_EQ(InstructionUtf8(builder.Text()), c.text) << c.locale;
  }

  // The reference alone, the name alone.
  NavigatorTurn referenceOnly = turn;
  referenceOnly.Turn.JunctionName.Clear();
  referenceOnly.FromName.Clear();
  // Gives the road taken the reference of the road left. With both names empty the two count as
  // one road, so nothing may follow the junction; with A61 the text would go on with "on to A61".
  referenceOnly.ToRef = String("M1");
  CTurnInstructionBuilder reference = EnglishBuilder();
  reference.AppendTurnInstruction(referenceOnly);
  EXPECT_EQ(InstructionUtf8(reference.Text()), "exit at junction 12");
  NavigatorTurn nameOnly = turn;
  nameOnly.Turn.JunctionRef.Clear();
  CTurnInstructionBuilder name = EnglishBuilder();
  name.AppendTurnInstruction(nameOnly);
  EXPECT_EQ(InstructionUtf8(name.Text()), "exit at junction Bramley Cross on to A61");

  // Without name or reference: the take-the-exit phrase alone.
  NavigatorTurn bare = turn;
  bare.Turn.JunctionRef.Clear();
  bare.Turn.JunctionName.Clear();
  bare.FromName.Clear();
  // As above, equal references and no names keep the road out of the text, which leaves the exit
  // phrase by itself. Swedish shows that this is a phrase of its own: "ta avfarten" (row 54)
  // against "ta avfart" (row 53) before a junction.
  bare.ToRef = String("M1");
  CTurnInstructionBuilder plain = EnglishBuilder("sv");
  plain.AppendTurnInstruction(bare);
  EXPECT_EQ(InstructionUtf8(plain.Text()), "ta avfarten");

  // A two-way road is left by an ordinary bear left; a right turn off the
  // motorway keeps its own phrase before the junction.
  NavigatorTurn twoWay = turn;
  twoWay.FromFeatureInfo = InstructionRoadInfo(0, false);
  CTurnInstructionBuilder ordinary = EnglishBuilder();
  ordinary.AppendTurnInstruction(twoWay);
  EXPECT_EQ(InstructionUtf8(ordinary.Text()), "turn slightly left on to A61");
  NavigatorTurn right = turn;
  right.Turn.Type = TurnType::Right;
  CTurnInstructionBuilder rightTurn = EnglishBuilder();
  rightTurn.AppendTurnInstruction(right);
  EXPECT_EQ(InstructionUtf8(rightTurn.Text()), "turn right 12, Bramley Cross on to A61");
}

TEST(TurnInstructionsTest, RoundaboutExitsAreForMotorVehiclesOnly) {
  NavigatorTurn turn;
  turn.Turn.Type = TurnType::Right;
  turn.Turn.Roundabout = RoundaboutState::Enter;
  turn.Turn.ExitNumber = 2;
  turn.FromName = String("Mill Lane");
  turn.ToName = String("Station Road");

  // Exit numbers 2 and 5 are spelled out, while 7 and also 0 use the form with a figure. On
  // leaving the roundabout the number is ignored: 2 still gives "the next exit". For the other two
  // access flags the text falls back to the turn's own type, here a right turn.
  const struct {
    uint32_t access;
    RoundaboutState state;
    int32_t exit;
    const char* text;
  } cases[] = {
      {0x24000000, RoundaboutState::Enter, 2, "enter the roundabout and take the second exit on to Station Road"},
      {0x24000000, RoundaboutState::Continue, 5, "take the fifth exit on to Station Road"},
      {0x24000000, RoundaboutState::Continue, 7, "take exit number 7 on to Station Road"},
      {0x24000000, RoundaboutState::Continue, 0, "take exit number 0 on to Station Road"},
      {0x24000000, RoundaboutState::Exit, 2, "take the next exit on to Station Road"},
      {0x10000000, RoundaboutState::Enter, 2, "turn right on to Station Road"},
      {0x08000000, RoundaboutState::Continue, 7, "turn right on to Station Road"},
  };
  for (const auto& c : cases) {
    NavigatorTurn t = turn;
    t.Turn.Roundabout = c.state;
    t.Turn.ExitNumber = c.exit;
    CTurnInstructionBuilder builder = EnglishBuilder("en", true, false, VehicleWithAccess(c.access));
    builder.AppendTurnInstruction(t);
    EXPECT_EQ(InstructionUtf8(builder.Text()), c.text) << c.access << " " << static_cast<int>(c.state) << " " << c.exit;
  }
}

TEST(TurnInstructionsTest, TheRoadTakenIsNamedWhenItChangesAndAFerryIsTaken) {
  const struct {
    const char* fromName;
    const char* fromRef;
    const char* toName;
    const char* toRef;
    const char* text;
  } cases[] = {
      {"Mill Lane", "", "Station Road", "", "turn left on to Station Road"},
      {"Mill Lane", "", "Mill Lane", "", "turn left"},
      {"Mill Lane", "B12", "Mill Lane", "B13", "turn left on to Mill Lane"},
      {"Mill Lane", "", "", "B13", "turn left on to B13"},
      {"", "B12", "", "B13", "turn left on to B13"},
      {"", "B12", "", "B12", "turn left"},
      {"Mill Lane", "", "", "", "turn left"},
  };
  for (const auto& c : cases) {
    NavigatorTurn turn;
    turn.Turn.Type = TurnType::Left;
    turn.FromName = String(c.fromName);
    turn.FromRef = String(c.fromRef);
    turn.ToName = String(c.toName);
    turn.ToRef = String(c.toRef);
    CTurnInstructionBuilder builder = EnglishBuilder();
    builder.AppendTurnInstruction(turn);
    EXPECT_EQ(InstructionUtf8(builder.Text()), c.text)
        << c.fromName << "/" << c.fromRef << " -> " << c.toName << "/" << c.toRef;
  }

  // Route type 14 overrides the turn: neither "right" nor the name Isle Ferry may appear, just the
  // ferry phrase and the destination.
  NavigatorTurn ferry;
  ferry.Turn.Type = TurnType::Right;
  ferry.ToFeatureInfo = InstructionRoadInfo(14);
  ferry.ToName = String("Isle Ferry");
  ferry.ToDestination = String("Harbour");
  CTurnInstructionBuilder builder = EnglishBuilder();
  builder.AppendTurnInstruction(ferry);
  EXPECT_EQ(InstructionUtf8(builder.Text()), "take the ferry to Harbour");
  CTurnInstructionBuilder spanish = EnglishBuilder("es");
  spanish.AppendTurnInstruction(ferry);
  EXPECT_EQ(InstructionUtf8(spanish.Text()), "tome el ferry dirección Harbour");
}
