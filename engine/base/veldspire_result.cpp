/*
 * Turns result codes into texts and caught exceptions into codes, and splits the engine's version
 * text. ResultString chooses by the range of the code: low codes index one table, XML codes are
 * unpacked into a kind for a second table with a line and column, and SQLite and system codes
 * carry a number in their low 16 bits. Result::ToString passes its code there. TheVersionAndBuild
 * is filled once during static initialisation, and Version and Build return pointers into its
 * strings, so they depend on it being constructed; Description reads the constant text directly.
 */
#include "base/veldspire_result.h"

#include <cstring>
#include <iterator>
#include <new>

#include <fmt/format.h>

namespace VeldspireCore {

// The position of a text is its code, so a new text goes at the end, together with a raised
// KErrorLastEngineCode. Removing the null would shift every later text by one.
const char* const KErrorString[] = {
    "no error",
    "general error",
    "out of memory",
    "end of data",
    "unmodifiable text",
    "text truncated",
    "not found",
    "unimplemented",
    "invalid outline",
    "i/o error",
    "corrupt",
    "unknown data format",
    "transform has no inverse",
    "projection overflow",
    "notification to cancel an asynchronous operation",
    "invalid function parameter",
    "unable to handle this data version",
    "fixed-point arithmetic overflow",
    "graphics objects overlap",
    "lines are parallel and do not intersect",
    "text drawn along a path is too long for it",
    "text drawn along a path has a turn that is too tight",
    "no palette provided for a bitmap needing one",
    "attempt to insert a duplicate object into a set",
    "no projection available",
    "palette is full",
    "invalid dash array for drawing strokes",
    "central path for polygon could not be created",
    "no route available",
    "map zoom limit reached",
    "cannot project map object: it is already projected",
    "style sheet conditions too deeply nested",
    "null font used to draw text",
    "internet i/o error",
    "divide by zero",
    "transform failed",
    "reading a PNG bitmap failed",
    "reading a JPEG bitmap failed",
    "object did not intersect specified region",
    "operation interrupted",
    "map projections or resolutions are incompatible",
    "encryption key is too short",
    "no encryption key has been set",
    "emergency message",
    "alert message",
    "critical message",
    "error message",
    "warning message",
    "notice message",
    "information message",
    "debug message",
    "not navigating; function not available",
    "framework object does not exist",
    "framework object already exists",
    "string was not transliterable",
    "writing a bitmap to PNG format failed",
    "attempt to write to a read-only map database",
    "error in the PROJ.4 library other than overflow",
    nullptr,  // 58 is not assigned
    "routing failed: no roads found near start of route",
    "routing failed: no roads found near end of route",
    "routing failed: start and end not connected",
    "unsupported XML parser feature requested",
    "map file was not found",
    "font file was not found",
    "style sheet was not found",
    "cannot set route attribute on non-route feature info",
    "cannot set non-route attribute on route feature info",
    "no route data is available",
    "too many fonts in style sheet",
    "too many box styles in style sheet",
    "no road found near one or more route points",
    "route is outside the map",
    "map already loaded",
    "traffic event route could not be matched to the map",
    "expression variable not allowed in current context",
};
// This checks the number of entries only; two texts in swapped places would still compile.
static_assert(std::size(KErrorString) == KErrorLastEngineCode + 1,
              "one entry for every engine code, in code order (null for the unassigned 58)");

// Indexed by the kind of the error: entry 7, "tag mismatch", serves the codes 0x17000000 to
// 0x17FFFFFF.
const char* const KXmlErrorString[] = {
    "semantic error (missing or unexpected element) or invalid expression",
    "no memory",
    "syntax",
    "no elements",
    "invalid token",
    "unclosed token",
    "partial char",
    "tag mismatch",
    "duplicate attribute",
    "junk after doc element",
    "param entity ref",
    "undefined entity",
    "recursive entity ref",
    "async entity",
    "bad char ref",
    "binary entity ref",
    "attribute external entity ref",
    "misplaced xml pi",
    "unknown encoding",
    "incorrect encoding",
    "unclosed cdata section",
    "external entity handling",
    "not standalone",
    "unexpected state",
    "entity declared in pe",
    "feature requires xml dtd",
    "can't change feature once parsing",
};
static_assert(std::size(KXmlErrorString) == ((KErrorXmlLast - KErrorXmlBase) >> 24) + 1,
              "one entry for every XML error kind");

Result CurrentExceptionResult() noexcept {
  try {
    // Throws the exception in flight again so that the handlers below can sort it by type. With
    // none in flight this statement calls std::terminate.
    throw;
  } catch (const Result& result) {
    return result;
  } catch (const std::bad_alloc&) {
    return KErrorNoMemory;
  } catch (...) {
    return KErrorGeneral;
  }
}

std::string ResultString(uint32_t code) {
  if (code <= KErrorLastEngineCode) {
    // The one unassigned engine code is described like any unknown code.
    if (const char* text = KErrorString[code]) return text;
    return fmt::format("unknown error code {}", code);
  }
  if (code >= KErrorXmlBase && code <= KErrorXmlLast) {
    uint32_t kind = (code - KErrorXmlBase) >> 24;
    uint32_t line = code & 0xFFFF;
    uint32_t column = (code >> 16) & 0xFF;
    return fmt::format("XML error: {} at line {}, column {}", KXmlErrorString[kind], line, column);
  }
  if ((code & 0xFFFF0000) == KErrorSqliteBase) return fmt::format("SQLite error {}", code & 0xFFFF);
  if ((code & 0xFFFF0000) == KErrorSystemBase) {
    int errorNumber = static_cast<int>(code & 0xFFFF);
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof(buffer));
    // The returned pointer is what counts, as the buffer may be left unfilled. The text is copied
    // into the result before the buffer goes out of scope.
    return fmt::format("System error {}: {}", errorNumber, text);
  }
  return fmt::format("unknown error code {}", code);
}

std::string Result::ToString() const { return ResultString(m_code); }

namespace {
constexpr const char KFullVersion[] = "1.0-0-g0000000";
}

// Splits at the first two dashes and drops what follows the second: "1.0-0-g0000000" gives version
// "1.0" and build "0". With no dash the whole text is the version and the build stays empty. The
// text must not be null, since a std::string is made from it.
VersionAndBuild::VersionAndBuild(const char* fullText) {
  std::string text(fullText);
  // The first character always belongs to the version.
  size_t dash = text.size() > 1 ? text.find('-', 1) : std::string::npos;
  if (dash == std::string::npos) {
    m_version = text;
    return;
  }
  m_version = text.substr(0, dash);
  size_t next = text.find('-', dash + 1);
  m_build = text.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
}

// Constructed at run time, so an initialiser of a static object in another source file may run
// earlier and must not rely on Version or Build.
const VersionAndBuild TheVersionAndBuild(KFullVersion);

const char* Description() noexcept { return KFullVersion; }
// The pointer belongs to TheVersionAndBuild, which is const, so it stays valid until static
// objects are destroyed; callers must not free it.
const char* Version() noexcept { return TheVersionAndBuild.VersionText().c_str(); }
const char* Build() noexcept { return TheVersionAndBuild.BuildText().c_str(); }

}  // namespace VeldspireCore
