// CLogger: leveled diagnostic messages on standard error with syslog-style
// level names, an optional local time stamp and the engine's result code of
// the message. Messages of level 3 (error) and more severe end the process.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace VeldspireCore {

class CLogger {
 public:
  // How the level and the message code are written: not at all, as a
  // number, as a text, or both.
  enum TCodeFormat : int32_t { ENone = 0, ENumber = 1, EText = 2, ENumberAndText = 3 };

  // The levels, most severe first.
  static constexpr int KEmergency = 0;
  static constexpr int KAlert = 1;
  static constexpr int KCritical = 2;
  static constexpr int KError = 3;
  static constexpr int KWarning = 4;
  static constexpr int KNotice = 5;
  static constexpr int KInfo = 6;
  static constexpr int KDebug = 7;

  // The name of a level 0 to 7 ("emergency" to "debug"); null for others.
  static const char* LevelName(int level) noexcept;

  // The settings: level names, no message code, no time stamp, the time
  // format "%Y-%m-%d %H:%M:%S", and every level written.
  CLogger() = default;
  CLogger(TCodeFormat levelFormat, TCodeFormat messageCodeFormat, bool timeStamp, std::string timeFormat, int maxLevel);

  // Writes one line when the level is at most the maximum level; then, for
  // a level of 3 or less, ends the process with the code as exit status
  // (1 when the code's low 8 bits are 0, which would read as success).
  void LogV(int level, uint32_t code, const char* format, va_list args) const;
  void Log(int level, uint32_t code, const char* format, ...) const __attribute__((format(printf, 4, 5)));

  // Levels 3 to 7 with the caller's code.
  [[noreturn]] void Error(uint32_t code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  void Warn(uint32_t code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  void Notice(uint32_t code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  void Info(uint32_t code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  void Debug(uint32_t code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  // Levels 3 to 7 with the codes of their level messages, 46 to 50.
  [[noreturn]] void Error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Warn(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Notice(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // Settings; each returns the previous value.
  TCodeFormat SetLevelFormat(TCodeFormat format) noexcept;
  TCodeFormat SetMessageCodeFormat(TCodeFormat format) noexcept;
  bool EnableTimeStamp(bool enable) noexcept;
  std::string SetTimeFormat(std::string format);
  int SetMaxLevel(int level) noexcept;

  // The exit status that a message of level 3 or less with this code ends
  // the process with.
  static int ExitStatus(uint32_t code) noexcept;

 private:
  TCodeFormat m_levelFormat = EText;
  TCodeFormat m_messageCodeFormat = ENone;
  bool m_timeStamp = false;
  std::string m_timeFormat = "%Y-%m-%d %H:%M:%S";
  int32_t m_maxLevel = KDebug;
};

}  // namespace VeldspireCore
