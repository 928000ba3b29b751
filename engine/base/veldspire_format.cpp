// fmt's formatting core for `char`, compiled once for the engine (see
// veldspire_format.h).
#include "base/veldspire_format.h"

#ifdef VELDSPIRE_FMT_CORE_APART
FMT_BEGIN_NAMESPACE
FMT_BEGIN_DETAIL_NAMESPACE
template void vformat_to<char>(buffer<char>& buf, basic_string_view<char> fmt,
                               basic_format_args<FMT_BUFFER_CONTEXT(char)> args, locale_ref loc);
FMT_END_DETAIL_NAMESPACE
FMT_END_NAMESPACE
#endif
