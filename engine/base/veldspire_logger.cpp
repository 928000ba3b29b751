/*
 * Writes leveled diagnostics to standard error and ends the process after a severe one. The
 * variadic operations wrap their arguments in a va_list and hand it to LogV, which alone filters
 * by level, builds the prefix, prints the text and decides whether to exit. The setters change the
 * members LogV reads, so a new setting applies from the next message on.
 */
#include "base/veldspire_logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "base/veldspire_result.h"

namespace VeldspireCore {

namespace {

// Indexed by level, so the order must match KEmergency (0) to KDebug (7).
const char* const KLevelNames[8] = {"emergency", "alert", "critical", "error", "warning", "notice", "info", "debug"};

// Whether a code is one of the level messages "emergency message" to
// "debug message", whose text would only repeat the level.
bool IsLevelMessage(uint32_t code) noexcept { return code >= KErrorEmergencyMessage && code <= KErrorDebugMessage; }

}  // namespace

const char* CLogger::LevelName(int level) noexcept { return level >= 0 && level <= 7 ? KLevelNames[level] : nullptr; }

CLogger::CLogger(TCodeFormat levelFormat, TCodeFormat messageCodeFormat, bool timeStamp, std::string timeFormat,
                 int maxLevel)
    : m_levelFormat(levelFormat),
      m_messageCodeFormat(messageCodeFormat),
      m_timeStamp(timeStamp),
      m_timeFormat(std::move(timeFormat)),
      m_maxLevel(maxLevel) {}

// For example, 0x12E ends the process with 0x2E, which is 46, while 0x100 has low bits of 0 and
// gives KErrorGeneral instead.
int CLogger::ExitStatus(uint32_t code) noexcept {
  // The system keeps only the low 8 bits of the status; a code whose low
  // bits are 0 must not end the process as a success.
  return (code & 0xFF) != 0 ? static_cast<int>(code & 0xFF) : static_cast<int>(KErrorGeneral);
}

// With the default formats but message codes as ENumberAndText, Warn("x") has code 47 and prints
// "warning; [47,0x2f]: x". args is consumed here, so a caller must not read from it afterwards.
void CLogger::LogV(int level, uint32_t code, const char* format, va_list args) const {
  if (level <= m_maxLevel) {
    const char* name = LevelName(level);
    switch (m_levelFormat) {
      case ENumber:
        std::fprintf(stderr, "%d", level);
        break;
      case EText:
        // A level outside 0 to 7 has no name and falls back to its number.
        if (name) {
          std::fputs(name, stderr);
        } else {
          std::fprintf(stderr, "%d", level);
        }
        break;
      case ENumberAndText:
        if (name) {
          std::fprintf(stderr, "%d(%s)", level, name);
        } else {
          std::fprintf(stderr, "%d", level);
        }
        break;
      default:
        break;
    }
    if (m_timeStamp) {
      char buffer[64];
      std::time_t now = std::time(nullptr);
      std::tm local{};
      // strftime returns 0 when the result does not fit the buffer, and leaves the contents
      // unspecified. Ending the string at n then prints an empty time instead of stray bytes, as
      // it does when localtime_r fails.
      size_t n = localtime_r(&now, &local) ? std::strftime(buffer, sizeof buffer, m_timeFormat.c_str(), &local) : 0;
      buffer[n] = 0;
      std::fprintf(stderr, "; %s", buffer);
    }
    if ((m_messageCodeFormat == EText || m_messageCodeFormat == ENumberAndText) && !IsLevelMessage(code)) {
      std::fprintf(stderr, "; %s", ResultString(code).c_str());
    }
    if (m_messageCodeFormat == ENumber || m_messageCodeFormat == ENumberAndText) {
      std::fprintf(stderr, "; [%d,0x%x]", static_cast<int>(code), code);
    }
    // With every part switched off, the line is the bare message without a separator.
    if (m_levelFormat != ENone || m_messageCodeFormat != ENone || m_timeStamp) std::fputs(": ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
  }
  // Outside the filter above: with a maximum level of 2, an error prints nothing but still ends
  // the process. exit runs the atexit handlers and static destructors, but not the destructors of
  // the callers' local objects.
  if (level <= KError) {
    std::fflush(stderr);
    std::exit(ExitStatus(code));
  }
}

// Returns only for levels above KError, so it cannot be declared [[noreturn]] as Error is.
void CLogger::Log(int level, uint32_t code, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  LogV(level, code, format, args);
  va_end(args);
}

// The level operations differ only in their level and default code.
#define VELDSPIRE_LOGGER_LEVEL(Name, level, defaultCode)             \
  void CLogger::Name(uint32_t code, const char* format, ...) const { \
    va_list args;                                                    \
    va_start(args, format);                                          \
    LogV(level, code, format, args);                                 \
    va_end(args);                                                    \
  }                                                                  \
  void CLogger::Name(const char* format, ...) const {                \
    va_list args;                                                    \
    va_start(args, format);                                          \
    LogV(level, defaultCode, format, args);                          \
    va_end(args);                                                    \
  }

VELDSPIRE_LOGGER_LEVEL(Warn, KWarning, KErrorWarningMessage)
VELDSPIRE_LOGGER_LEVEL(Notice, KNotice, KErrorNoticeMessage)
VELDSPIRE_LOGGER_LEVEL(Info, KInfo, KErrorInfoMessage)
VELDSPIRE_LOGGER_LEVEL(Debug, KDebug, KErrorDebugMessage)
#undef VELDSPIRE_LOGGER_LEVEL

void CLogger::Error(uint32_t code, const char* format, ...) const {
  // LogV is not declared [[noreturn]], so the abort below is what keeps this function from having
  // a path that returns.
  va_list args;
  va_start(args, format);
  LogV(KError, code, format, args);
  va_end(args);
  std::abort();  // not reached: LogV ends the process at this level
}

void CLogger::Error(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  LogV(KError, KErrorErrorMessage, format, args);
  va_end(args);
  std::abort();  // not reached: LogV ends the process at this level
}

// As with the other setters, the caller can keep the returned value and pass it back later to
// restore the setting.
CLogger::TCodeFormat CLogger::SetLevelFormat(TCodeFormat format) noexcept {
  return std::exchange(m_levelFormat, format);
}

CLogger::TCodeFormat CLogger::SetMessageCodeFormat(TCodeFormat format) noexcept {
  return std::exchange(m_messageCodeFormat, format);
}

bool CLogger::EnableTimeStamp(bool enable) noexcept { return std::exchange(m_timeStamp, enable); }

std::string CLogger::SetTimeFormat(std::string format) { return std::exchange(m_timeFormat, std::move(format)); }

int CLogger::SetMaxLevel(int level) noexcept { return std::exchange(m_maxLevel, level); }

}  // namespace VeldspireCore
