// Turn instructions: the phrase tables of six languages and the builder
// that words a turn, a road to follow, a distance, a time or a speed from
// them. The navigator announces its turns with the builder, the framework
// words distances and times with it, and Route::Instructions writes a whole
// route with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore {

class CEngine;
class NavigatorTurn;

namespace Router {

// The number of phrases in every table.
constexpr size_t KTurnPhraseCount = 59;
// One language's phrases in UTF-8, all tables in the same order of roles
// (veldspire_turn_instruction_tables.cpp lists them).
using TPhraseTable = std::array<const char*, KTurnPhraseCount>;

extern const TPhraseTable TheTurnInstructionEn;
extern const TPhraseTable TheTurnInstructionDe;
extern const TPhraseTable TheTurnInstructionFr;
extern const TPhraseTable TheTurnInstructionEs;
extern const TPhraseTable TheTurnInstructionPt;
extern const TPhraseTable TheTurnInstructionSv;

// Phrase indexes used outside the builder.
enum TurnPhrase : size_t {
  KPhraseTurnAround = 4,
  KPhraseArrived = 16,
  KPhraseRerouting = 38,
  KPhraseThen = 39,
};

// The table of a locale by its first two characters, compared exactly in
// lower case: "de" German, "es" Spanish, "fr" French, "pt" Portuguese, "sv"
// Swedish; English for a null locale and every other one.
const TPhraseTable& TurnInstructions(const char* locale) noexcept;

// Builds one instruction phrase by phrase into its text. A value owned by
// its user; it reads only the constant tables and the engine's abbreviation
// dictionary.
class CTurnInstructionBuilder {
 public:
  // Empty text, granularity 1. `metric` chooses metres, kilometres and km/h
  // over yards, miles and mph; `abbreviate` abbreviates the unit names and
  // (through the engine's dictionary; none without an engine) road names.
  CTurnInstructionBuilder(std::shared_ptr<CEngine> engine, const char* locale, bool metric, bool abbreviate,
                          const VehicleType& vehicle);
  // The same for a motor vehicle (the default vehicle type).
  CTurnInstructionBuilder(std::shared_ptr<CEngine> engine, const char* locale, bool metric, bool abbreviate);

  // The name, or the name and " (reference)" for a road up to secondary
  // link class, or the reference alone; nothing when both are empty.
  void AppendRoadName(FeatureInfo info, const MString& name, const MString& reference);
  // Metres as "1 metre", "999 metres", "1.1 kilometres", "12 kilometres",
  // or yards and miles; short distances are rounded to the granularity.
  void AppendDistance(double metres);
  // Seconds as hours and minutes from an hour up, minutes (with seconds
  // under five minutes) below; nothing for less than a second.
  void AppendTime(double seconds);
  // The average speed, with one decimal below 10; nothing for no time.
  void AppendSpeed(double metres, double seconds);
  // "after <distance>" and " (<time>)", each only when positive.
  void AppendAfterDistanceAndTime(double metres, double seconds);
  // "stay on <road>" or "continue", a toll note, " for <distance>" and
  // " (<time>)" when positive.
  void AppendRoadInstruction(FeatureInfo info, const MString& name, const MString& reference, double metres,
                             double seconds);
  // The departure verb, the compass point of the leaving (or arriving)
  // bearing and "on <road>" for the road after (or before) the turn.
  void AppendDepartInstruction(const NavigatorTurn& turn, bool useLeavingBearing);
  // The turn: a ferry, a roundabout exit (motor vehicles only), a turn or a
  // motorway exit with its junction, the road taken when it changes, and
  // the destination.
  void AppendTurnInstruction(const NavigatorTurn& turn);
  // The departure verb's phrase: 41 motor vehicle, 42 bicycle, 43 other.
  size_t GoPhraseIndex() const noexcept;

  // The phrase of an index in the builder's language.
  const char* Phrase(size_t index) const noexcept { return (*m_phrases)[index]; }
  // Appends a phrase of the builder's language, or UTF-8 text.
  void AppendPhrase(size_t index);
  void AppendUtf8(const char* text);

  String& Text() noexcept { return m_text; }
  const String& Text() const noexcept { return m_text; }
  int32_t DistanceGranularity() const noexcept { return m_granularity; }
  // Values below 1 count as 1.
  void SetDistanceGranularity(int32_t granularity) noexcept { m_granularity = granularity < 1 ? 1 : granularity; }
  bool Metric() const noexcept { return m_metric; }
  bool Abbreviate() const noexcept { return m_abbreviate; }

 private:
  // A short distance in metres or yards, rounded to the granularity.
  void AppendShortDistance(double units, size_t singular, const char* symbol);
  // A distance in kilometres or miles, with tenths below 10.
  void AppendLongDistance(double units, size_t singular, const char* symbol);
  // "<count> <unit>" with the singular for exactly 1.
  void AppendCount(int64_t count, size_t singular);

  std::shared_ptr<CEngine> m_engine;
  String m_text;
  const TPhraseTable* m_phrases;
  bool m_metric;
  bool m_abbreviate;
  VehicleType m_vehicle;
  int32_t m_granularity = 1;
};

}  // namespace Router
}  // namespace VeldspireCore
