// Small helpers shared by the routing writers and readers: plain text out
// to a stream, the code of whatever an operation throws, the attributes of
// an XML element and the access bits of the built-in vehicles.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"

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

// Calls f(name, value) for each attribute of an element, in order.
template <class F>
void ForEachAttribute(const Sax::MAttributes& attributes, F f) {
  for (size_t i = 0; i < attributes.Count(); i++) {
    Text name;
    Text value;
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    f(name, value);
  }
}

// Access bits of the built-in vehicles.
constexpr uint32_t KObeyOneWay = 0x04000000;
constexpr uint32_t KPedestrian = 0x08000000;
constexpr uint32_t KBicycle = 0x10000000;
constexpr uint32_t KMotorVehicle = 0x20000000;

}  // namespace VeldspireCore::Router
