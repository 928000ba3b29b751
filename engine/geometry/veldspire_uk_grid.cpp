/*
 * Converts between grid references, grid metres and degrees. Text is built by splitting a metre
 * position into a 500 km letter, a 100 km letter and digit groups; parsing runs the same
 * arithmetic backwards, narrowing a square digit by digit. The degree functions are thin layers
 * over the metre ones and share a single lazily built projection guarded by a mutex. Bad input is
 * reported through empty strings or sentinel values, which the outer functions test before they
 * touch the projection.
 */
#include "geometry/veldspire_uk_grid.h"

#include <cmath>
#include <cstring>
#include <system_error>

#include "base/veldspire_char.h"
#include "base/veldspire_result.h"
#include "geometry/veldspire_projection.h"

namespace VeldspireCore {

// Rows of five run west to east, the first row being the northernmost. The 25 letters leave room
// for the terminating zero that strchr relies on.
const char TheGridLetters[26] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";

CThreadSafeOrdnanceSurveyProjection TheOrdnanceSurveyProjection;

namespace {

constexpr int32_t K100Km = 100000;
constexpr int32_t K500Km = 500000;

// The 500 km squares by their lower-left corner.
struct TMajorSquare {
  char letter;
  int32_t easting;
  int32_t northing;
};
constexpr TMajorSquare KMajorSquares[] = {{'S', 0, 0},           {'T', 500000, 0},  {'N', 0, 500000},
                                          {'O', 500000, 500000}, {'H', 0, 1000000}, {'J', 500000, 1000000}};

// The 100 km squares that lie wholly off the grid's area.
bool IsOffGridSquare(char major, char minor) {
  switch (major) {
    case 'S':
      return std::strchr("ABFGL", minor) != nullptr;
    case 'N':
      return minor == 'Q' || minor == 'V';
    case 'T':
      return minor == 'W';
    default:
      return false;
  }
}

// The first d of the five digits of a value below 100,000.
void AppendDigits(String& text, int32_t value, int d) {
  char digits[6];
  // Filling from the right keeps leading zeros: 4567 becomes 04567, and d = 3 then yields " 045".
  for (int i = 4; i >= 0; i--) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  uint16_t units[6] = {' '};
  for (int i = 0; i < d; i++) units[i + 1] = static_cast<uint16_t>(digits[i]);
  text.Append(units, static_cast<size_t>(d) + 1);
}

}  // namespace

CThreadSafeOrdnanceSurveyProjection::CThreadSafeOrdnanceSurveyProjection() noexcept = default;

// Defined here, where Projection is a complete type, as the unique_ptr must be able to delete it.
CThreadSafeOrdnanceSurveyProjection::~CThreadSafeOrdnanceSurveyProjection() = default;

const Projection& CThreadSafeOrdnanceSurveyProjection::Get() {
  // Deferred so that locking happens inside the try block while the lock itself lasts until the
  // function returns.
  std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error& e) {
    throw Result(SystemErrorCode(e.code().value()));
  }
  // The pointer is set only after construction succeeds, so an exception leaves it null.
  if (!m_projection) m_projection = std::make_unique<Projection>(String(KBritishNationalGridDefinition));
  // The projection is immutable once made and serialises its own use of
  // PROJ, so conversions need no lock here.
  return *m_projection;
}

bool CThreadSafeOrdnanceSurveyProjection::IsCreated() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_projection != nullptr;
}

String UKGridReferenceFromMapPoint(const PointFP& point, int digits) {
  // Written so that NaN is off the grid too.
  if (!(point.x >= 0 && point.x < 700000 && point.y >= 0 && point.y < 1300000)) return String();
  const int32_t e = static_cast<int32_t>(std::floor(point.x));
  const int32_t n = static_cast<int32_t>(std::floor(point.y));
  char major;
  if (e < K500Km) {
    major = n < K500Km ? 'S' : n < 2 * K500Km ? 'N' : 'H';
  } else {
    major = n < K500Km ? 'T' : n < 2 * K500Km ? 'O' : 'J';
  }
  // Index 20 is V, the south-west corner; each 100 km east adds 1 and each 100 km north takes off
  // 5. For (412345, 145678) that is 4 + 20 - 5 = 19, giving U, and with three digits "SU 123 456".
  const char minor = TheGridLetters[(e % K500Km) / K100Km + 20 - 5 * ((n % K500Km) / K100Km)];
  if (IsOffGridSquare(major, minor)) return String();
  const uint16_t letters[2] = {static_cast<uint16_t>(major), static_cast<uint16_t>(minor)};
  String reference;
  reference.Append(letters, 2);
  if (digits > 0) {
    const int d = digits < 5 ? digits : 5;
    AppendDigits(reference, e % K100Km, d);
    AppendDigits(reference, n % K100Km, d);
  }
  return reference;
}

String UKGridReferenceFromDegrees(const PointFP& point, int digits) {
  if (!(point.x >= -10 && point.x <= 4 && point.y >= 49 && point.y <= 62)) return String();
  const Projection& projection = TheOrdnanceSurveyProjection.Get();
  // Project's result is divided by 32 to get metres; the inverse conversion multiplies by 32 to
  // match.
  return UKGridReferenceFromMapPoint(projection.Project(point) * (1.0 / 32.0), digits);
}

RectFP MapRectFromUKGridReference(const String& reference) {
  const RectFP invalid(-1, -1, -1, -1);
  String text;
  for (size_t i = 0; i < reference.Length(); i++) {
    if (reference[i] != ' ') text.Append(reference.Data() + i, 1);
  }
  text.SetCase(LetterCase::Upper, nullptr);
  const size_t length = text.Length();
  if (length < 2 || length % 2 != 0) return invalid;

  const TMajorSquare* major = nullptr;
  for (const TMajorSquare& square : KMajorSquares) {
    if (text[0] == static_cast<uint16_t>(square.letter)) major = &square;
  }
  const uint16_t minor = text[1];
  if (!major || minor < 'A' || minor > 'Z' || minor == 'I') return invalid;
  const int k = static_cast<int>(std::strchr(TheGridLetters, minor) - TheGridLetters);
  double easting = major->easting + (k % 5) * K100Km;
  double northing = major->northing + 4 * K100Km - (k / 5) * K100Km;

  const size_t half = (length - 2) / 2;
  double cell = K100Km;
  for (size_t i = 0; i < half; i++) {
    const uint16_t de = text[2 + i];
    const uint16_t dn = text[2 + half + i];
    if (de < '0' || de > '9' || dn < '0' || dn > '9') return invalid;
    // Each digit pair shrinks the cell tenfold: SU123456 ends at (412300, 145600) with a cell of
    // 100 m.
    cell /= 10;
    easting += (de - '0') * cell;
    northing += (dn - '0') * cell;
  }
  return RectFP(easting, northing, easting + cell, northing + cell);
}

PointFP MapPointFromUKGridReference(const String& reference) {
  const RectFP square = MapRectFromUKGridReference(reference);
  return PointFP((square.minX + square.maxX) / 2, (square.minY + square.maxY) / 2);
}

PointFP PointInDegreesFromUKGridReference(const String& reference) {
  const PointFP point = MapPointFromUKGridReference(reference);
  // A valid centre lies at least half a cell above 0, so a negative x can only be the invalid
  // marker.
  if (point.x < 0) return PointFP(0, 0);
  const Projection& projection = TheOrdnanceSurveyProjection.Get();
  return projection.Inverse(point * 32.0);
}

}  // namespace VeldspireCore
