// Small helpers shared by the routing writers and readers: plain text out
// to a stream, and the code of whatever an operation throws.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore::Router {

// Writes the bytes of the text as they are.
inline void WriteText(OutputStream& stream, std::string_view text) {
  stream.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Runs the operation: 0 when it returns, the code of a thrown Result,
// KErrorNoMemory when memory runs out and KErrorGeneral for anything else.
template <class F>
Result ResultOf(F&& operation) noexcept {
  try {
    operation();
    return KErrorNone;
  } catch (const Result& result) {
    return result;
  } catch (const std::bad_alloc&) {
    return KErrorNoMemory;
  } catch (...) {
    return KErrorGeneral;
  }
}

}  // namespace VeldspireCore::Router
