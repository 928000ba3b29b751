// English country names and their two-letter ISO 3166-1 codes.
#pragma once

namespace VeldspireCore {

class MString;
class String;

// The lower-case code of a country name (matched after lower-casing, with
// no other folding or trimming), or an empty text when the name is unknown.
String CountryToCode(const MString& country);
// The lower-case name of a two-letter code (for a code with two names the
// first in byte order), or the lower-cased input when it is not a known
// code.
String CodeToCountry(const MString& code);
// Whether two texts, each a country name or a two-letter code, denote the
// same country. Texts equal apart from case always match; a first text of
// two bytes is taken as a code, never as a name.
bool CountryMatches(const MString& text1, const MString& text2);

}  // namespace VeldspireCore
