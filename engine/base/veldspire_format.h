// fmt's formatting for the engine's files that write into buffers of their
// own (fmt::format_to, fmt::format_to_n). Those calls reach fmt's formatting
// core, a function template over the character type whose body holds the
// formatting of every argument type (integers, floats with their shortest
// and fixed-precision algorithms, strings, pointers): each file that used
// one compiled the whole core again, under the sanitizers about a tenth of
// such a file's compile time. The core for `char` is compiled once, in
// veldspire_format.cpp, and declared here as compiled there. Include this
// header instead of <fmt/format.h> in a file that formats into a buffer of
// its own.
#pragma once

#include <fmt/format.h>

#if !defined(FMT_HEADER_ONLY) && FMT_VERSION >= 90000 && FMT_VERSION < 100000
#define VELDSPIRE_FMT_CORE_APART 1
FMT_BEGIN_NAMESPACE
FMT_BEGIN_DETAIL_NAMESPACE
extern template void vformat_to<char>(buffer<char>& buf, basic_string_view<char> fmt,
                                      basic_format_args<FMT_BUFFER_CONTEXT(char)> args, locale_ref loc);
FMT_END_DETAIL_NAMESPACE
FMT_END_NAMESPACE
#endif
