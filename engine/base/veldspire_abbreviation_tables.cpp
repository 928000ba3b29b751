// The built-in abbreviations of street and place names, one table per
// language, and the words that title case keeps in lower or upper case.
#include <cstring>
#include <iterator>

#include "base/veldspire_string_tokenizer.h"

namespace VeldspireCore {

namespace {
// Short aliases that keep a table row on one line. The unnamed namespace confines these very
// general names to this source file.
constexpr AbbreviationType Any = AbbreviationType::Any;
constexpr AbbreviationType First = AbbreviationType::First;
constexpr AbbreviationType Last = AbbreviationType::Last;
constexpr AbbreviationType Ending = AbbreviationType::Ending;
}  // namespace

// The size is written out, so a new row needs a new number: too many rows do not compile, while
// too few leave value-initialised rows at the end that std::size still counts. Short forms are not
// unique: "saint" (First) and "street" (Last) both give "st", and "green" and "grove" both give
// "gr", so a short form cannot be turned back into its word by this table alone.
const AbbreviationEntry TheAbbrevEn[61] = {
    {"in", "", Any},
    {"industrial", "ind", Any},
    {"international", "intl", Any},
    {"lake", "l", Any},
    {"of", "", Any},
    {"on", "", Any},
    {"river", "r", Any},
    {"the", "", Any},
    {"back", "bk", First},
    {"east", "e", First},
    {"great", "gt", First},
    {"little", "lt", First},
    {"lower", "lwr", First},
    {"middle", "mid", First},
    {"mount", "mt", First},
    {"north", "n", First},
    {"northeast", "ne", First},
    {"northwest", "nw", First},
    {"saint", "st", First},
    {"south", "s", First},
    {"southeast", "se", First},
    {"southwest", "sw", First},
    {"upper", "upr", First},
    {"west", "w", First},
    {"avenue", "ave", Last},
    {"bridge", "br", Last},
    {"boulevard", "bvd", Last},
    {"buildings", "bldgs", Last},
    {"center", "cen", Last},
    {"centre", "cen", Last},
    {"church", "ch", Last},
    {"close", "cl", Last},
    {"court", "ct", Last},
    {"creek", "ck", Last},
    {"crescent", "cr", Last},
    {"drive", "dr", Last},
    {"expressway", "expy", Last},
    {"freeway", "fwy", Last},
    {"gardens", "gdns", Last},
    {"green", "gr", Last},
    {"grove", "gr", Last},
    {"highway", "hwy", Last},
    {"hospital", "hosp", Last},
    {"house", "ho", Last},
    {"island", "i", Last},
    {"lane", "la", Last},
    {"mews", "mw", Last},
    {"mountain", "mtn", Last},
    {"museum", "mus", Last},
    {"park", "pk", Last},
    {"place", "pl", Last},
    {"plaza", "pl", Last},
    {"point", "pt", Last},
    {"road", "rd", Last},
    {"school", "sch", Last},
    {"square", "sq", Last},
    {"station", "stn", Last},
    {"street", "st", Last},
    {"terrace", "ter", Last},
    {"walk", "wk", Last},
    {"yard", "yd", Last},
};

// Spelled in lower case, the form these words keep in a title. Some of them, such as "of", "on"
// and "the", also have a row in TheAbbrevEn; the two lists are separate, so a change to one does
// not reach the other.
const char* const TheLowerTitleCaseEn[25] = {
    "a",  "an", "and", "as",  "at",   "but", "by", "down",  "for", "from", "in",   "into",   "next",
    "of", "on", "or",  "out", "over", "the", "to", "under", "up",  "upon", "with", "within",
};

// Country and compass abbreviations and Roman numerals, spelled as they are to appear. Unlike the
// keys of TheAbbrevEn, these are in upper case.
const char* const TheUpperTitleCaseEn[14] = {
    "US", "SE", "SW", "NE", "NW", "II", "III", "IV", "VI", "VII", "VIII", "IX", "XI", "XII",
};

// The letters outside ASCII, here and in the tables below, stand in plain narrow literals. Their
// bytes therefore follow the encoding in which this file is saved and compiled, and text compared
// byte by byte has to use the same one.
const AbbreviationEntry TheAbbrevCa[9] = {
    {"autopista", "auto.", Any}, {"autovia", "autov.", Any}, {"avinguda", "av.", Any},
    {"carrer", "c.", Any},       {"carreró", "cró.", Any},   {"passatge", "ptge.", Any},
    {"passeig", "pg.", Any},     {"plaça", "p", Any},        {"rambla", "rbla.", Any},
};

// All rows have the type Any, as in the Catalan and Spanish tables.
const AbbreviationEntry TheAbbrevDa[5] = {
    {"gammel", "g", Any}, {"lille", "l", Any}, {"nordre", "ndr", Any}, {"søndre", "sdr", Any}, {"store", "st", Any},
};

// A word may have several rows that differ in type: "straße" is listed as Any and as Ending,
// "berg" and "gasse" as Last and as Ending, and "burg" as Ending alone. A changed short form has
// to be changed in each of them. Inflected forms ("kleine", "kleiner", "kleines") and the
// spellings "straße" and "strasse" have rows of their own.
const AbbreviationEntry TheAbbrevDe[39] = {
    {"bach", "b.", Any},
    {"bad", "b.", Any},
    {"bahnhof", "bhf", Any},
    {"bezirk", "bez.", Any},
    {"brücke", "br.", Any},
    {"chaussee", "ch.", Any},
    {"das", "", Any},
    {"der", "", Any},
    {"die", "", Any},
    {"dorf", "df.", Any},
    {"große", "gr.", Any},
    {"großer", "gr.", Any},
    {"großes", "gr.", Any},
    {"hauptbahnhof", "hbf", Any},
    {"heiligen", "hl.", Any},
    {"kleine", "kl.", Any},
    {"kleiner", "kl.", Any},
    {"kleines", "kl.", Any},
    {"obere", "ob.", Any},
    {"oberer", "ob.", Any},
    {"oberes", "ob.", Any},
    {"sankt", "st.", Any},
    {"straße", "str.", Any},
    {"strasse", "str.", Any},
    {"untere", "u.", Any},
    {"unterer", "u.", Any},
    {"unteres", "u.", Any},
    {"von", "v.", Any},
    {"zum", "z.", Any},
    {"berg", "b.", Last},
    {"gasse", "g.", Last},
    {"bach", "b.", Ending},
    {"berg", "b.", Ending},
    {"brücke", "br.", Ending},
    {"burg", "bg", Ending},
    {"dorf", "df.", Ending},
    {"gasse", "g.", Ending},
    {"straße", "str.", Ending},
    {"strasse", "str.", Ending},
};

// Only the accented spellings of "autovía", "fábrica" and "urbanización" have rows; an unaccented
// spelling would need its own.
const AbbreviationEntry TheAbbrevEs[26] = {
    {"apartamentos", "aptos.", Any},
    {"autopista", "auto.", Any},
    {"autovía", "autov.", Any},
    {"avenida", "av.", Any},
    {"banda", "b.", Any},
    {"barrio", "bo.", Any},
    {"calle", "c.", Any},
    {"camino", "cno.", Any},
    {"carrera", "cra.", Any},
    {"carrero", "cro.", Any},
    {"colonia", "col.", Any},
    {"de", "", Any},
    {"el", "", Any},
    {"fábrica", "fca.", Any},
    {"glorieta", "gta.", Any},
    {"la", "", Any},
    {"las", "", Any},
    {"los", "", Any},
    {"parque", "pque.", Any},
    {"plaza", "pl.", Any},
    {"puerta", "pta.", Any},
    {"puerto", "pto.", Any},
    {"san", "s.", Any},
    {"santa", "sta.", Any},
    {"urbanización", "urb.", Any},
    {"y", "", Any},
};

// Street types are First here, where the English table has them as Last, since French puts them
// before the name: "rue" against "street". Singular and plural are separate rows with the same
// short form, as with "rue" and "rues".
const AbbreviationEntry TheAbbrevFr[31] = {
    {"de", "", Any},
    {"des", "", Any},
    {"du", "", Any},
    {"en", "", Any},
    {"le", "", Any},
    {"la", "", Any},
    {"les", "", Any},
    {"lotissement", "lot.", Any},
    {"lotissements", "lot.", Any},
    {"avenue", "av.", First},
    {"boulevard", "bd", First},
    {"chemin", "ch.", First},
    {"enceinte", "en.", First},
    {"esplanade", "esp.", First},
    {"esplanades", "esp.", First},
    {"faubourg", "fg", First},
    {"hameau", "ham", First},
    {"hameaux", "ham", First},
    {"impasse", "imp.", First},
    {"mont", "mt", First},
    {"passage", "pas.", First},
    {"place", "pl.", First},
    {"promenade", "prom.", First},
    {"quai", "qu.", First},
    {"rue", "r.", First},
    {"rues", "r.", First},
    {"résidence", "rés.", First},
    {"résidences", "rés.", First},
    {"saint", "st.", First},
    {"sainte", "ste", First},
    {"square", "sq.", First},
};

// The eight street-type words, such as "väg" and its definite form "vägen", appear twice, as Any
// and as Ending, and the two rows should stay alike. Adjectives such as "gamla" and "lilla" have
// the Any row alone.
const AbbreviationEntry TheAbbrevSe[23] = {
    {"väg", "v.", Any},        {"vägen", "v.", Any},     {"gata", "g.", Any},        {"gatan", "g.", Any},
    {"gamla", "g:la", Any},    {"södra", "s.", Any},     {"norra", "n. ", Any},      {"östra", "o. ", Any},
    {"västra", "v. ", Any},    {"stig", "st.", Any},     {"stigen", "st.", Any},     {"plats", "pl.", Any},
    {"platsen", "pl.", Any},   {"lilla", "l.", Any},     {"stora", "st. ", Any},     {"väg", "v.", Ending},
    {"vägen", "v.", Ending},   {"gata", "g.", Ending},   {"gatan", "g.", Ending},    {"stig", "st.", Ending},
    {"stigen", "st.", Ending}, {"plats", "pl.", Ending}, {"platsen", "pl.", Ending},
};

// Ties each language code to its abbreviations, lower-case words and upper-case words, each as a
// pointer with a count. std::size takes the counts from the arrays, so resizing a table needs no
// change here. Only English has title-case words; the other rows hold null with a count of 0, so
// readers must go by the count before they touch the pointer. A new language needs a row here to
// be found, and the array size raised with it.
const AbbreviationInfo TheAbbrevInfo[7] = {
    {"en", TheAbbrevEn, std::size(TheAbbrevEn), TheLowerTitleCaseEn, std::size(TheLowerTitleCaseEn),
     TheUpperTitleCaseEn, std::size(TheUpperTitleCaseEn)},
    {"ca", TheAbbrevCa, std::size(TheAbbrevCa), nullptr, 0, nullptr, 0},
    {"da", TheAbbrevDa, std::size(TheAbbrevDa), nullptr, 0, nullptr, 0},
    {"de", TheAbbrevDe, std::size(TheAbbrevDe), nullptr, 0, nullptr, 0},
    {"es", TheAbbrevEs, std::size(TheAbbrevEs), nullptr, 0, nullptr, 0},
    {"fr", TheAbbrevFr, std::size(TheAbbrevFr), nullptr, 0, nullptr, 0},
    {"se", TheAbbrevSe, std::size(TheAbbrevSe), nullptr, 0, nullptr, 0},
};

// Searches the few rows from the top. The result points into the constant table above, so it stays
// valid for the whole run and must not be freed.
const AbbreviationInfo* AbbreviationInfoForLocale(const char* locale) {
  // The order of the tests matters: null is ruled out before the first character is read, and the
  // empty string before the second, so nothing is read past the terminator. A one-letter code ends
  // here too.
  if (locale == nullptr || locale[0] == 0 || locale[1] == 0) return nullptr;
  for (const AbbreviationInfo& info : TheAbbrevInfo) {
    // The whole string has to match, case included: "de" finds the fourth row, while "DE" and
    // "de-AT" find none. Callers with a longer locale name must cut it down to the language code
    // first.
    if (std::strcmp(info.locale, locale) == 0) return &info;
  }
  // Null is the normal answer for a language without a table, so callers have to test for it.
  return nullptr;
}

}  // namespace VeldspireCore
