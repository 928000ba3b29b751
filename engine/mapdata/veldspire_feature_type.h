// Feature types: what a map object is, as a 16-bit code, and their names.
#pragma once

#include <cstdint>

namespace VeldspireCore {

class MString;

// A feature type. 0 to 31 are the route types, 32 is the unknown non-route
// type, and 1057 to 27482 hold three-letter codes (a = 1 ... z = 26, packed
// as l1 * 1024 + l2 * 32 + l3). 0x7FFF names no feature type.
enum FeatureType : uint16_t {};

// The feature type named by a feature-type name (spaces and hyphens are
// ignored, "trunk road" and "trunk-road" are the same name), a short
// road-type alias such as "primary", or a three-letter code; 0x7FFF when the
// text names no feature type. Upper-case letters and any character other
// than a-z, 0-9, space and hyphen never name one.
FeatureType FeatureTypeFromName(const MString& name);

}  // namespace VeldspireCore
