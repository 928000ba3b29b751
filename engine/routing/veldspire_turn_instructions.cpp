// The turn-instruction builder: distances, times, speeds, road names and
// turns worded from the phrase table of a language.
#include "routing/veldspire_turn_instructions.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "framework/veldspire_engine.h"
#include "routing/veldspire_navigator_turn.h"

namespace VeldspireCore::Router {

namespace {

// Words navigation instructions by appending phrases, numbers and road names to one growing text.
// The constructor picks a language's phrase table once, and the code then addresses phrases by the
// fixed indexes below, so these must match the order of the tables in each language. The larger
// methods (departure, turn, road to follow) are composed from the small ones for names, distances
// and times. Nothing here empties the text between calls, so what a caller gets depends on the
// order of its calls.
constexpr size_t KPhraseFirstTurn = 0;
// Five ordinal phrases, 8 to 12, for exits 1 to 5; a higher number is written after the phrase at
// 13.
constexpr size_t KPhraseFirstExit = 8;
constexpr size_t KPhraseExitNumber = 13;
constexpr size_t KPhraseEnterRoundabout = 14;
constexpr size_t KPhraseLeaveRoundabout = 15;
constexpr size_t KPhraseDecimalSeparator = 17;
// Unit phrases come in pairs with the plural directly after the singular: 18 and 19 here, likewise
// for the other distance units and for hours, minutes and seconds. Code that passes a singular
// index relies on this.
constexpr size_t KPhraseKilometre = 18;
constexpr size_t KPhraseMetre = 20;
constexpr size_t KPhraseMile = 22;
constexpr size_t KPhraseYard = 24;
constexpr size_t KPhraseFor = 26;
constexpr size_t KPhraseAfter = 27;
constexpr size_t KPhraseStayOn = 28;
constexpr size_t KPhraseContinue = 29;
constexpr size_t KPhraseAnd = 30;
constexpr size_t KPhraseToll = 31;
constexpr size_t KPhraseHour = 32;
constexpr size_t KPhraseMinute = 34;
constexpr size_t KPhraseSecond = 36;
constexpr size_t KPhraseOnTo = 40;
constexpr size_t KPhraseDriveOff = 41;
constexpr size_t KPhraseCycleOff = 42;
constexpr size_t KPhraseWalkOff = 43;
// The first of eight compass phrases, 44 to 51, in clockwise order, one for each 45 degrees.
constexpr size_t KPhraseNorth = 44;
constexpr size_t KPhraseOn = 52;
constexpr size_t KPhraseExitAtJunction = 53;
constexpr size_t KPhraseTakeTheExit = 54;
constexpr size_t KPhraseTo = 55;
constexpr size_t KPhraseMph = 56;
constexpr size_t KPhraseKmh = 57;
constexpr size_t KPhraseFerry = 58;

constexpr uint32_t KMotorVehicleAccess = 0x20000000;
constexpr uint32_t KBicycleAccess = 0x10000000;

constexpr double KYardsPerMetre = 1.093613298;
constexpr double KYardsPerMile = 1760;
constexpr double KKilometresPerMile = 1.609344;

// Road and feature types of the turn rules.
constexpr uint32_t KMotorway = 0;
constexpr uint32_t KTrunkRoad = 2;
// The highest type number whose name is followed by its reference in brackets. The test is a
// numeric comparison, so it depends on the order of the type numbers.
constexpr uint32_t KLastReferencedClass = 7;
constexpr uint32_t KFerryType = 14;
constexpr uint32_t KFerryLinkType = 15;

// Rounded to the nearest integer, halves away from zero.
double RoundHalfAway(double value) noexcept { return std::round(value); }
// The integer part after adding a half.
double Whole(double value) noexcept { return std::trunc(value + 0.5); }

// A count that fits the text: values beyond 64 bits (or not a number) are
// clamped, so that huge inputs give a long number instead of undefined
// behaviour.
int64_t ToCount(double value) noexcept {
  // Only a NaN differs from itself; it would slip through both comparisons below and reach the
  // cast.
  if (!(value == value)) return 0;
  // 9.0e18 lies below the 64-bit limit of about 9.22e18, so the cast at the end only sees values
  // it can represent, and infinities are caught as well.
  if (value >= 9.0e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.0e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

bool HasRoad(const MString& name, const MString& reference) noexcept { return !name.IsEmpty() || !reference.IsEmpty(); }

}  // namespace

const TPhraseTable& TurnInstructions(const char* locale) noexcept {
  // The order matters: the second character is read only when the first is not the terminator, so
  // an empty or one-letter locale is never read past its end.
  if (!locale || !locale[0] || !locale[1]) return TheTurnInstructionEn;
  const char a = locale[0];
  const char b = locale[1];
  if (a == 'd' && b == 'e') return TheTurnInstructionDe;
  if (a == 'e' && b == 's') return TheTurnInstructionEs;
  if (a == 'f' && b == 'r') return TheTurnInstructionFr;
  if (a == 'p' && b == 't') return TheTurnInstructionPt;
  if (a == 's' && b == 'v') return TheTurnInstructionSv;
  return TheTurnInstructionEn;
}

// The table is held by pointer, not copied; this works because the tables are global constants
// that outlive the builder.
CTurnInstructionBuilder::CTurnInstructionBuilder(std::shared_ptr<CEngine> engine, const char* locale, bool metric,
                                                 bool abbreviate, const VehicleType& vehicle)
    : m_engine(std::move(engine)),
      m_phrases(&TurnInstructions(locale)),
      m_metric(metric),
      m_abbreviate(abbreviate),
      m_vehicle(vehicle) {}

CTurnInstructionBuilder::CTurnInstructionBuilder(std::shared_ptr<CEngine> engine, const char* locale, bool metric,
                                                 bool abbreviate)
    : CTurnInstructionBuilder(std::move(engine), locale, metric, abbreviate, VehicleType()) {}

void CTurnInstructionBuilder::AppendPhrase(size_t index) { AppendUtf8(Phrase(index)); }

void CTurnInstructionBuilder::AppendUtf8(const char* text) { m_text.Append(String(text)); }

void CTurnInstructionBuilder::AppendRoadName(FeatureInfo info, const MString& name, const MString& reference) {
  // A copy, so that abbreviating leaves the caller's name as it is.
  String shown(name);
  if (m_abbreviate && m_engine && !shown.IsEmpty()) shown.Abbreviate(m_engine->Abbreviations(), false);
  if (!shown.IsEmpty()) {
    m_text.Append(shown);
    // A longer name-only result is deliberate for minor roads: their reference is dropped when
    // there is a name, but still shown when it is all there is.
    if (!reference.IsEmpty() && static_cast<uint32_t>(info.Type()) <= KLastReferencedClass) {
      AppendUtf8(" (");
      m_text.Append(reference);
      AppendUtf8(")");
    }
  } else if (!reference.IsEmpty()) {
    m_text.Append(reference);
  }
}

// Zero takes the plural, as in "0 minutes" after a full hour.
void CTurnInstructionBuilder::AppendCount(int64_t count, size_t singular) {
  AppendUtf8(fmt::format("{} ", count).c_str());
  AppendPhrase(count == 1 ? singular : singular + 1);
}

void CTurnInstructionBuilder::AppendShortDistance(double units, size_t singular, const char* symbol) {
  const double granularity = m_granularity;
  // The setter keeps the granularity at 1 or more, so this never divides by zero. With granularity
  // 50, 130 units give 50 * round(2.6) = 150.
  double v = granularity * RoundHalfAway(units / granularity);
  bool plural = false;
  // A coarse granularity can round a short distance to nothing, so tens are tried next: at
  // granularity 50, 20 units first give 0 and then 20. At 10 or below, tens would be no finer than
  // the step already tried.
  if (v == 0 && granularity > 10) {
    v = 10 * RoundHalfAway(units / 10);
    plural = v != 0;
  }
  // Last resort, single units: at granularity 50, 4 units give 0 twice and then 4. Only distances
  // under half a unit remain 0.
  if (v == 0) v = RoundHalfAway(units);
  const int64_t count = ToCount(v);
  AppendUtf8(fmt::format("{} ", count).c_str());
  if (m_abbreviate)
    AppendUtf8(symbol);
  else
    AppendPhrase(count == 1 && !plural ? singular : singular + 1);
}

void CTurnInstructionBuilder::AppendLongDistance(double units, size_t singular, const char* symbol) {
  if (units < 10) {
    // Rounding to tenths happens before the split into whole and fraction, so the carry comes out
    // right: 9.96 gives 100 tenths and is written as 10, without a decimal.
    const int64_t tenths = ToCount(Whole(units * 10));
    const int64_t whole = tenths / 10;
    // A fraction always takes the plural, even below one: 0.3 is written with the plural unit.
    // 1.04 rounds to 10 tenths, falls through and gets the singular.
    if (tenths % 10 != 0) {
      AppendUtf8(fmt::format("{}", whole).c_str());
      AppendPhrase(KPhraseDecimalSeparator);
      AppendUtf8(fmt::format("{} ", tenths % 10).c_str());
      if (m_abbreviate)
        AppendUtf8(symbol);
      else
        AppendPhrase(singular + 1);
      return;
    }
    if (m_abbreviate)
      AppendUtf8(fmt::format("{} {}", whole, symbol).c_str());
    else
      AppendCount(whole, singular);
    return;
  }
  const int64_t whole = ToCount(Whole(units));
  if (m_abbreviate)
    AppendUtf8(fmt::format("{} {}", whole, symbol).c_str());
  else
    AppendCount(whole, singular);
}

void CTurnInstructionBuilder::AppendDistance(double metres) {
  if (m_metric) {
    if (metres < 1000)
      AppendShortDistance(metres, KPhraseMetre, "m");
    else
      AppendLongDistance(metres / 1000, KPhraseKilometre, "km");
    return;
  }
  const double yards = metres * KYardsPerMetre;
  // 440 yards is a quarter of a mile. Just above it the text changes to tenths of a mile: 441
  // yards are 0.2506 miles, written as 0.3.
  if (yards <= 440)
    AppendShortDistance(yards, KPhraseYard, "yd");
  else
    AppendLongDistance(yards / KYardsPerMile, KPhraseMile, "mi");
}

void CTurnInstructionBuilder::AppendTime(double seconds) {
  // Written as a negated test so that a NaN returns here too.
  if (!(seconds >= 1)) return;
  const int64_t s = ToCount(seconds);
  int64_t hours = s / 3600;
  int64_t minutes = (s / 60) % 60;
  const int64_t secs = s % 60;
  bool showSeconds = false;
  if (hours == 0) {
    // Seconds are shown only below five minutes: 90 s gives 1 minute 30 seconds, while 330 s is
    // rounded to 6 minutes.
    showSeconds = minutes <= 4 && secs > 0;
    if (minutes == 0) {
      AppendCount(secs, KPhraseSecond);
      return;
    }
  }
  // Rounds up only when the seconds are not shown themselves, or they would be counted twice.
  if (!showSeconds && secs >= 30) minutes++;
  // Rounding up the minutes may make a whole hour: 59 min 30 s is 1 hour
  // 0 minutes, 1 h 59 min 45 s is 2 hours 0 minutes.
  if (minutes == 60) {
    hours++;
    minutes = 0;
  }
  if (hours > 0) {
    AppendCount(hours, KPhraseHour);
    AppendUtf8(" ");
  }
  AppendCount(minutes, KPhraseMinute);
  if (showSeconds) {
    AppendUtf8(" ");
    AppendCount(secs, KPhraseSecond);
  }
}

void CTurnInstructionBuilder::AppendSpeed(double metres, double seconds) {
  if (!(seconds > 0)) return;
  // Metres per second times 3.6 is km/h: 1000 m in 60 s is 60 km/h, or 37 mph after the division
  // by 1.609344.
  double v = metres / seconds * 3.6;
  if (!m_metric) v /= KKilometresPerMile;
  const char* unit = Phrase(m_metric ? KPhraseKmh : KPhraseMph);
  AppendUtf8((v < 10 ? fmt::format("{:.1f} {}", v, unit) : fmt::format("{:.0f} {}", v, unit)).c_str());
}

void CTurnInstructionBuilder::AppendAfterDistanceAndTime(double metres, double seconds) {
  if (metres > 0) {
    AppendPhrase(KPhraseAfter);
    AppendUtf8(" ");
    AppendDistance(metres);
  }
  if (seconds > 0) {
    AppendUtf8(" (");
    AppendTime(seconds);
    AppendUtf8(")");
  }
}

void CTurnInstructionBuilder::AppendRoadInstruction(FeatureInfo info, const MString& name, const MString& reference,
                                                    double metres, double seconds) {
  if (HasRoad(name, reference)) {
    AppendPhrase(KPhraseStayOn);
    AppendUtf8(" ");
    AppendRoadName(info, name, reference);
  } else {
    AppendPhrase(KPhraseContinue);
  }
  // Each optional part brings its own leading space, so leaving one out never leaves a double
  // space.
  if (info.Toll()) {
    AppendUtf8(" (");
    AppendPhrase(KPhraseToll);
    AppendUtf8(")");
  }
  if (metres > 0) {
    AppendUtf8(" ");
    AppendPhrase(KPhraseFor);
    AppendUtf8(" ");
    AppendDistance(metres);
  }
  if (seconds > 0) {
    AppendUtf8(" (");
    AppendTime(seconds);
    AppendUtf8(")");
  }
}

size_t CTurnInstructionBuilder::GoPhraseIndex() const noexcept {
  // Motor access is tested first, so a vehicle with both flags drives off.
  if (m_vehicle.AccessFlags & KMotorVehicleAccess) return KPhraseDriveOff;
  if (m_vehicle.AccessFlags & KBicycleAccess) return KPhraseCycleOff;
  return KPhraseWalkOff;
}

void CTurnInstructionBuilder::AppendDepartInstruction(const NavigatorTurn& turn, bool useLeavingBearing) {
  AppendPhrase(GoPhraseIndex());
  AppendUtf8(" ");
  const double bearing = useLeavingBearing ? turn.Turn.OutDirection : turn.Turn.InDirection;
  // Adding half a sector centres each 45-degree sector on its compass point: 350 becomes 12.5,
  // sector 0 (north), and 100 becomes 122.5, sector 2.
  double reduced = std::fmod(bearing + 22.5, 360.0);
  // The remainder keeps the sign of the bearing: -30 gives -7.5, which becomes 352.5 and sector 7.
  if (reduced < 0) reduced += 360;
  // Not a number, or a remainder that rounds up to 360, falls back to north.
  const int sector = reduced >= 0 && reduced < 360 ? static_cast<int>(reduced) / 45 : 0;
  AppendPhrase(KPhraseNorth + static_cast<size_t>(sector));
  const String& name = useLeavingBearing ? turn.ToName : turn.FromName;
  const String& reference = useLeavingBearing ? turn.ToRef : turn.FromRef;
  const FeatureInfo info = useLeavingBearing ? turn.ToFeatureInfo : turn.FromFeatureInfo;
  if (HasRoad(name, reference)) {
    AppendUtf8(" ");
    AppendPhrase(KPhraseOn);
    AppendUtf8(" ");
    AppendRoadName(info, name, reference);
  }
}

void CTurnInstructionBuilder::AppendTurnInstruction(const NavigatorTurn& turn) {
  const Turn& t = turn.Turn;
  const uint32_t toType = static_cast<uint32_t>(turn.ToFeatureInfo.Type());
  // A ferry replaces both the turn and the road name; only the destination can still follow.
  if (toType == KFerryType || toType == KFerryLinkType) {
    AppendPhrase(KPhraseFerry);
  } else {
    // For other vehicles the roundabout state is ignored and the turn type below is worded
    // instead.
    if ((m_vehicle.AccessFlags & KMotorVehicleAccess) && t.Roundabout != RoundaboutState::None) {
      if (t.Roundabout == RoundaboutState::Enter) {
        AppendPhrase(KPhraseEnterRoundabout);
        AppendUtf8(" ");
        AppendPhrase(KPhraseAnd);
        AppendUtf8(" ");
      }
      if (t.Roundabout == RoundaboutState::Enter || t.Roundabout == RoundaboutState::Continue) {
        // Exit 3 takes phrase 8 + 2 = 10. The range check also keeps the index within the five
        // ordinals.
        if (t.ExitNumber >= 1 && t.ExitNumber <= 5)
          AppendPhrase(KPhraseFirstExit + static_cast<size_t>(t.ExitNumber - 1));
        else
          AppendUtf8(fmt::format("{} {}", Phrase(KPhraseExitNumber), t.ExitNumber).c_str());
      } else if (t.Roundabout == RoundaboutState::Exit) {
        AppendPhrase(KPhraseLeaveRoundabout);
      }
    } else if (t.Type != TurnType::None) {
      const uint32_t fromType = static_cast<uint32_t>(turn.FromFeatureInfo.Type());
      // An exit means turning off a one-way road of type 0 or 2 exactly; type 1 does not count.
      const bool exit = t.TurnOff && turn.FromFeatureInfo.OneWay() && (fromType == KMotorway || fromType == KTrunkRoad);
      const bool slight = t.Type == TurnType::Ahead || t.Type == TurnType::BearRight || t.Type == TurnType::BearLeft;
      const bool namedJunction = !t.JunctionName.IsEmpty() || !t.JunctionRef.IsEmpty();
      // Turn types are numbered from 1 and the phrases from 0, so type 5 takes phrase 4. The
      // branch above has excluded None, which would wrap below zero here.
      const size_t own = KPhraseFirstTurn + static_cast<size_t>(t.Type) - 1;
      // Only a slight turn gives way to the exit wording; a sharper one keeps its own phrase, and
      // the junction is still added below.
      if (slight && exit)
        AppendPhrase(namedJunction ? KPhraseExitAtJunction : KPhraseTakeTheExit);
      else
        AppendPhrase(own);
      if (namedJunction && exit) {
        AppendUtf8(" ");
        m_text.Append(t.JunctionRef);
        if (!t.JunctionRef.IsEmpty() && !t.JunctionName.IsEmpty()) AppendUtf8(", ");
        m_text.Append(t.JunctionName);
      }
    }

    // The road taken, when it is another road than the one left.
    const bool namesEqual = turn.ToName == turn.FromName;
    // Three cases count as a change: a new name, a road with only a reference after a named one,
    // and equal names (also both empty) with different references.
    const bool differs = (!turn.ToName.IsEmpty() && !namesEqual) ||
                         (turn.ToName.IsEmpty() && !turn.ToRef.IsEmpty() && !turn.FromName.IsEmpty()) ||
                         (namesEqual && !(turn.ToRef == turn.FromRef));
    // Two unnamed roads differ when the reference ends, yet the new road then has nothing to show;
    // without the second test the phrase would be left dangling.
    if (differs && HasRoad(turn.ToName, turn.ToRef)) {
      AppendUtf8(" ");
      AppendPhrase(KPhraseOnTo);
      AppendUtf8(" ");
      AppendRoadName(turn.ToFeatureInfo, turn.ToName, turn.ToRef);
    }
  }

  // Outside the branches above, so a ferry or a roundabout gets its destination too.
  if (!turn.ToDestination.IsEmpty()) {
    AppendUtf8(" ");
    AppendPhrase(KPhraseTo);
    AppendUtf8(" ");
    m_text.Append(turn.ToDestination);
  }
}

}  // namespace VeldspireCore::Router
