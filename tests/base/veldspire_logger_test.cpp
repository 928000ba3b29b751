/*
 * Checks the exact text a logger writes to standard error and how the severe levels end the
 * process. A table of small lambdas drives one call per row through a freshly built logger while
 * stderr is captured, and the whole line is compared, separators included. The setters are checked
 * through the previous values they hand back. Calls that exit run as death tests in a child
 * process, so the parent's logger lives on and its settings carry over to the later checks.
 */
#include "base/veldspire_logger.h"

#include <string>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"

using namespace VeldspireCore;

namespace {

using Format = CLogger::TCodeFormat;

// Code text and bracketed number keep their "; " even when the level is left out, as in "; not
// found: i". With neither level nor code shown, the colon goes too and the message stands alone. A
// call without a code still carries one: Info shows 49, which is 0x31.
TEST(LoggerTest, LineFormats) {
  struct Case {
    const char* name;
    Format levelFormat;
    Format codeFormat;
    int maxLevel;
    // A lambda without captures converts to this plain function pointer, so the logger has to come
    // in as the argument.
    void (*log)(const CLogger&);
    std::string expected;
  } cases[] = {
      {"both formats in full", CLogger::ENumberAndText, CLogger::ENumberAndText, 7,
       [](const CLogger& l) { l.Warn(12, "bad %c", 'x'); }, "4(warning); transform has no inverse; [12,0xc]: bad x\n"},
      {"message alone", CLogger::ENone, CLogger::ENone, 7, [](const CLogger& l) { l.Warn(12, "bad x"); }, "bad x\n"},
      {"level number", CLogger::ENumber, CLogger::ENone, 7, [](const CLogger& l) { l.Notice("n=%d", 5); }, "5: n=5\n"},
      {"level name", CLogger::EText, CLogger::ENone, 7, [](const CLogger& l) { l.Debug("d"); }, "debug: d\n"},
      {"level codes give no code text", CLogger::EText, CLogger::EText, 7, [](const CLogger& l) { l.Info("i"); },
       "info: i\n"},
      {"code text", CLogger::ENone, CLogger::EText, 7, [](const CLogger& l) { l.Info(6, "i"); }, "; not found: i\n"},
      {"code number of a level code", CLogger::ENone, CLogger::ENumber, 7, [](const CLogger& l) { l.Info("i"); },
       "; [49,0x31]: i\n"},
      {"system error code", CLogger::ENone, CLogger::ENumber, 7,
       [](const CLogger& l) { l.Warn(KErrorSystemBase + 2, "w"); }, "; [1073741826,0x40000002]: w\n"},
      {"level outside the names as a number", CLogger::EText, CLogger::ENone, 9,
       [](const CLogger& l) { l.Log(9, 0, "x"); }, "9: x\n"},
      {"level outside the names, both", CLogger::ENumberAndText, CLogger::ENone, 9,
       [](const CLogger& l) { l.Log(9, 0, "x"); }, "9: x\n"},
      {"above the maximum level nothing", CLogger::EText, CLogger::ENone, 2, [](const CLogger& l) { l.Warn("w"); }, ""},
      {"at the maximum level written", CLogger::EText, CLogger::ENone, 4, [](const CLogger& l) { l.Warn("w"); },
       "warning: w\n"},
  };
  for (const Case& k : cases) {
    // Time stamps are off, so "%Y" has no effect and the expected lines do not depend on the
    // clock.
    CLogger logger(k.levelFormat, k.codeFormat, false, "%Y", k.maxLevel);
    testing::internal::CaptureStderr();
    k.log(logger);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.expected) << k.name;
  }
}

TEST(LoggerTest, TimeStamp) {
  CLogger logger(CLogger::ENone, CLogger::ENone, true, "<%Y>", 7);
  testing::internal::CaptureStderr();
  logger.Info("m");
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(testing::internal::RE::FullMatch(line, testing::internal::RE("; <[0-9][0-9][0-9][0-9]>: m\n"))) << line;

  // A time text longer than the 64-byte buffer is left out.
  logger.SetTimeFormat(std::string(80, 'x'));
  testing::internal::CaptureStderr();
  logger.Info("m");
  // The separator and the colon stay even though the time between them is missing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "; : m\n");
}

TEST(LoggerTest, SettersReturnThePreviousValue) {
  CLogger logger;
  // Each expected value is what an earlier line left in place, so the order matters. The first
  // call of each setter shows the default.
  EXPECT_EQ(logger.SetLevelFormat(CLogger::ENumber), CLogger::EText);
  EXPECT_EQ(logger.SetLevelFormat(CLogger::ENone), CLogger::ENumber);
  EXPECT_EQ(logger.SetMessageCodeFormat(CLogger::ENumberAndText), CLogger::ENone);
  EXPECT_FALSE(logger.EnableTimeStamp(true));
  EXPECT_TRUE(logger.EnableTimeStamp(false));
  EXPECT_EQ(logger.SetTimeFormat("%H"), "%Y-%m-%d %H:%M:%S");
  EXPECT_EQ(logger.SetTimeFormat("%M"), "%H");
  EXPECT_EQ(logger.SetMaxLevel(3), 7);
  EXPECT_EQ(logger.SetMaxLevel(5), 3);
}

TEST(LoggerTest, ExitStatusIsNeverSuccess) {
  struct Case {
    uint32_t code;
    int status;
  } cases[] = {{46, 46}, {1, 1}, {255, 255}, {256, 1}, {0, 1}, {512 + 10, 10}, {KErrorXmlBase, 1}};
  // A POSIX parent sees the low 8 bits of an exit status: 522 - 512 gives 10, while 256 would give
  // 0 and is raised to 1.
  for (const Case& k : cases) EXPECT_EQ(CLogger::ExitStatus(k.code), k.status) << k.code;
}

TEST(LoggerDeathTest, SevereLevelsEndTheProcess) {
  CLogger logger(CLogger::EText, CLogger::ENone, false, "%Y", 7);
  // Error without a code of its own exits with 46.
  EXPECT_EXIT(logger.Error("bad %s", "input"), testing::ExitedWithCode(46), "^error: bad input\n$");
  EXPECT_EXIT(logger.Error(24, "e"), testing::ExitedWithCode(24), "^error: e\n$");
  EXPECT_EXIT(logger.Log(0, 44, "e"), testing::ExitedWithCode(44), "^emergency: e\n$");
  EXPECT_EXIT(logger.Log(2, 45, "c"), testing::ExitedWithCode(45), "^critical: c\n$");
  // A code whose low 8 bits are 0 would read as success: the status is 1.
  EXPECT_EXIT(logger.Error(256, "e"), testing::ExitedWithCode(1), "^error: e\n$");
  EXPECT_EXIT(logger.Log(1, 0, "a"), testing::ExitedWithCode(1), "^alert: a\n$");
  // Below the maximum level nothing is written, and the process still ends.
  logger.SetMaxLevel(2);
  EXPECT_EXIT(logger.Error(46, "hidden"), testing::ExitedWithCode(46), "^$");
  // Warnings return.
  EXPECT_EXIT(
      {
        logger.Warn(47, "w");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
