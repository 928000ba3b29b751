// Result codes: the one way the engine tells of a failure.
#pragma once

#include <cstdint>
#include <string>

namespace VeldspireCore {

// The engine's numbered codes. Codes 1 to 75 index the message table;
// composite codes (XML, SQLite and system errors) are built by the
// functions below.
enum : uint32_t {
  KErrorNone = 0,
  KErrorGeneral = 1,
  KErrorNoMemory = 2,
  KErrorEndOfData = 3,
  KErrorTextUnmodifiable = 4,
  KErrorTextTruncated = 5,
  KErrorNotFound = 6,
  KErrorUnimplemented = 7,
  KErrorInvalidOutline = 8,
  KErrorIo = 9,
  KErrorCorrupt = 10,
  KErrorUnknownDataFormat = 11,
  KErrorNoInverse = 12,
  KErrorProjectionOverflow = 13,
  KErrorCancel = 14,
  KErrorInvalidArgument = 15,
  KErrorUnknownVersion = 16,
  KErrorOverflow = 17,
  KErrorOverlap = 18,
  KErrorNoIntersection = 19,
  KErrorTextTooLong = 20,
  KErrorTextTurnTooTight = 21,
  KErrorNoPalette = 22,
  KErrorDuplicate = 23,
  KErrorNoProjection = 24,
  KErrorPaletteFull = 25,
  KErrorInvalidDashArray = 26,
  KErrorNoCentralPath = 27,
  KErrorNoRoute = 28,
  KErrorZoomLimitReached = 29,
  KErrorAlreadyProjected = 30,
  KErrorConditionsTooDeeplyNested = 31,
  KErrorNullFont = 32,
  KErrorInternetIo = 33,
  KErrorDivideByZero = 34,
  KErrorTransformFailed = 35,
  KErrorPngRead = 36,
  KErrorJpegRead = 37,
  KErrorNoIntersectionWithRegion = 38,
  KErrorInterrupted = 39,
  KErrorIncompatibleProjections = 40,
  KErrorEncryptionKeyTooShort = 41,
  KErrorNoEncryptionKey = 42,
  KErrorEmergencyMessage = 43,
  KErrorAlertMessage = 44,
  KErrorCriticalMessage = 45,
  KErrorErrorMessage = 46,
  KErrorWarningMessage = 47,
  KErrorNoticeMessage = 48,
  KErrorInfoMessage = 49,
  KErrorDebugMessage = 50,
  KErrorNotNavigating = 51,
  KErrorFrameworkObjectDoesNotExist = 52,
  KErrorFrameworkObjectAlreadyExists = 53,
  KErrorNotTransliterable = 54,
  KErrorPngWrite = 55,
  KErrorReadOnlyMapDataBase = 56,
  KErrorProjection = 57,
  KErrorNoRoadsNearStartOfRoute = 59,
  KErrorNoRoadsNearEndOfRoute = 60,
  KErrorRouteStartAndEndNotConnected = 61,
  KErrorXmlFeatureNotSupported = 62,
  KErrorMapNotFound = 63,
  KErrorFontNotFound = 64,
  KErrorStyleSheetNotFound = 65,
  KErrorNotRouteFeatureInfo = 66,
  KErrorNotNonRouteFeatureInfo = 67,
  KErrorNoRouteData = 68,
  KErrorTooManyFonts = 69,
  KErrorTooManyBoxStyles = 70,
  KErrorNoRoadForRoutePoint = 71,
  KErrorRouteOutsideMap = 72,
  KErrorMapAlreadyLoaded = 73,
  KErrorTrafficRouteNotMatched = 74,
  KErrorVariableNotAllowed = 75,
  KErrorLastEngineCode = 75
};

// Bases of the composite code ranges.
constexpr uint32_t KErrorXmlBase = 0x10000000;
constexpr uint32_t KErrorXmlLast = 0x2AFFFFFF;
constexpr uint32_t KErrorSqliteBase = 0x30000000;
constexpr uint32_t KErrorSystemBase = 0x40000000;

// A result code. Thrown by value inside the engine, returned by value at
// the API boundary.
class Result {
 public:
  constexpr Result() noexcept = default;
  constexpr Result(uint32_t code) noexcept : m_code(code) {}
  constexpr uint32_t Code() const noexcept { return m_code; }
  constexpr operator uint32_t() const noexcept { return m_code; }
  std::string ToString() const;

 private:
  uint32_t m_code = KErrorNone;
};

// The code of an XML error: kind 0 is the engine's own semantic error,
// kinds 1 to 26 are the XML parser's error numbers. Line and column are
// stored modulo 65,536 and 256.
constexpr uint32_t XmlErrorCode(uint32_t kind, uint32_t line, uint32_t column) noexcept {
  return KErrorXmlBase + kind * 0x1000000 + (column & 0xFF) * 0x10000 + (line & 0xFFFF);
}
constexpr uint32_t SqliteErrorCode(int sqliteCode) noexcept {
  return KErrorSqliteBase + (static_cast<uint32_t>(sqliteCode) & 0xFFFF);
}
constexpr uint32_t SystemErrorCode(int errorNumber) noexcept {
  return KErrorSystemBase + (static_cast<uint32_t>(errorNumber) & 0xFFFF);
}

// The message tables: 76 engine texts (entry 58 is unassigned and null) and
// 27 XML error texts, one for each kind. Their definitions check these
// sizes when compiled, so that no entry can go missing.
extern const char* const KErrorString[];
extern const char* const KXmlErrorString[];

// A text for people describing any code. Never fails.
std::string ResultString(uint32_t code);

// The code of the exception being handled, for a boundary that returns
// codes: a Result's own code, KErrorNoMemory for std::bad_alloc,
// KErrorGeneral for anything else. Called only inside a catch block.
Result CurrentExceptionResult() noexcept;

// The engine's version and build, parsed from the full version text.
class VersionAndBuild {
 public:
  explicit VersionAndBuild(const char* fullText);
  const std::string& VersionText() const noexcept { return m_version; }
  const std::string& BuildText() const noexcept { return m_build; }

 private:
  std::string m_version;
  std::string m_build;
};

extern const VersionAndBuild TheVersionAndBuild;

const char* Description() noexcept;
const char* Version() noexcept;
const char* Build() noexcept;

}  // namespace VeldspireCore
