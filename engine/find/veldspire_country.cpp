// The built-in country table: 265 English names, lower case and UTF-8,
// with their ISO 3166-1 alpha-2 codes; sixteen codes have two names.
#include "find/veldspire_country.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "base/veldspire_string.h"

namespace VeldspireCore {

namespace {

// Translates between country names and two-letter codes, and decides whether two texts mean the
// same country, all from one constant table. Input is first lower-cased and turned into UTF-8 so
// that it can be compared byte for byte with the rows. Going from name to code is a binary search,
// which relies on the order of the rows; going from code to name walks the rows from the top, so
// there the order decides which of two names wins. The comparison of two texts reduces both to
// codes and uses the same binary search. Nothing here changes after compilation, so the calls need
// no set-up and no particular order.
struct TCountryAndCode {
  // Both views refer to string literals, which last as long as the program, so a view copied out
  // of a row stays valid after the lookup returns.
  std::string_view name;
  std::string_view code;
};

// Ordered by the bytes of the names; constant, so any thread may read it.
constexpr TCountryAndCode TheCountryAndCode[] = {
    {"afghanistan", "af"},
    {"albania", "al"},
    {"algeria", "dz"},
    {"american samoa", "as"},
    {"andorra", "ad"},
    {"angola", "ao"},
    {"anguilla", "ai"},
    {"antarctica", "aq"},
    {"antigua and barbuda", "ag"},
    {"argentina", "ar"},
    {"armenia", "am"},
    {"aruba", "aw"},
    {"australia", "au"},
    {"austria", "at"},
    {"azerbaijan", "az"},
    {"bahamas", "bs"},
    {"bahrain", "bh"},
    {"bangladesh", "bd"},
    {"barbados", "bb"},
    {"belarus", "by"},
    {"belgium", "be"},
    {"belize", "bz"},
    {"benin", "bj"},
    {"bermuda", "bm"},
    {"bhutan", "bt"},
    {"bolivia", "bo"},
    {"bonaire, sint eustatius and saba", "bq"},
    {"bosnia and herzegovina", "ba"},
    {"botswana", "bw"},
    {"bouvet island", "bv"},
    {"brazil", "br"},
    {"british indian ocean territory", "io"},
    {"british virgin islands", "vg"},
    {"brunei", "bn"},
    {"brunei darussalam", "bn"},
    {"bulgaria", "bg"},
    {"burkina faso", "bf"},
    {"burundi", "bi"},
    {"cambodia", "kh"},
    {"cameroon", "cm"},
    {"canada", "ca"},
    {"cape verde", "cv"},
    {"cayman islands", "ky"},
    {"central african republic", "cf"},
    {"chad", "td"},
    {"chile", "cl"},
    {"china", "cn"},
    {"christmas island", "cx"},
    {"cocos (keeling) islands", "cc"},
    {"colombia", "co"},
    {"comoros", "km"},
    {"congo", "cg"},
    {"cook islands", "ck"},
    {"costa rica", "cr"},
    {"croatia", "hr"},
    {"cuba", "cu"},
    {"curaçao", "cw"},
    {"cyprus", "cy"},
    {"czech republic", "cz"},
    {"côte d'ivoire", "ci"},
    {"democratic people's republic of korea", "kp"},
    {"democratic republic of the congo", "cd"},
    {"denmark", "dk"},
    {"djibouti", "dj"},
    {"dominica", "dm"},
    {"dominican republic", "do"},
    {"east timor", "tl"},
    {"ecuador", "ec"},
    {"egypt", "eg"},
    {"el salvador", "sv"},
    {"equatorial guinea", "gq"},
    {"eritrea", "er"},
    {"estonia", "ee"},
    {"ethiopia", "et"},
    {"falkland islands", "fk"},
    {"faroe islands", "fo"},
    {"federated states of micronesia", "fm"},
    {"fiji", "fj"},
    {"finland", "fi"},
    {"former yugoslav republic of macedonia", "mk"},
    {"france", "fr"},
    {"french guiana", "gf"},
    {"french polynesia", "pf"},
    {"french southern territories", "tf"},
    {"gabon", "ga"},
    {"gambia", "gm"},
    {"georgia", "ge"},
    {"germany", "de"},
    {"ghana", "gh"},
    {"gibraltar", "gi"},
    {"great britain", "gb"},
    {"greece", "gr"},
    {"greenland", "gl"},
    {"grenada", "gd"},
    {"guadeloupe", "gp"},
    {"guam", "gu"},
    {"guatemala", "gt"},
    {"guernsey", "gg"},
    {"guinea", "gn"},
    {"guinea-bissau", "gw"},
    {"guyana", "gy"},
    {"haiti", "ht"},
    {"heard island and mcdonald islands", "hm"},
    {"holy see", "va"},
    {"honduras", "hn"},
    {"hong kong", "hk"},
    {"hungary", "hu"},
    {"iceland", "is"},
    {"india", "in"},
    {"indonesia", "id"},
    {"iran", "ir"},
    {"iraq", "iq"},
    {"ireland", "ie"},
    {"isle of man", "im"},
    {"israel", "il"},
    {"italy", "it"},
    {"ivory coast", "ci"},
    {"jamaica", "jm"},
    {"japan", "jp"},
    {"jersey", "je"},
    {"jordan", "jo"},
    {"kazakhstan", "kz"},
    {"kenya", "ke"},
    {"kiribati", "ki"},
    {"kuwait", "kw"},
    {"kyrgyzstan", "kg"},
    {"laos", "la"},
    {"latvia", "lv"},
    {"lebanon", "lb"},
    {"lesotho", "ls"},
    {"liberia", "lr"},
    {"libya", "ly"},
    {"liechtenstein", "li"},
    {"lithuania", "lt"},
    {"luxembourg", "lu"},
    {"macao", "mo"},
    {"macedonia", "mk"},
    {"madagascar", "mg"},
    {"malawi", "mw"},
    {"malaysia", "my"},
    {"maldives", "mv"},
    {"mali", "ml"},
    {"malta", "mt"},
    {"marshall islands", "mh"},
    {"martinique", "mq"},
    {"mauritania", "mr"},
    {"mauritius", "mu"},
    {"mayotte", "yt"},
    {"mexico", "mx"},
    {"micronesia", "fm"},
    {"moldova", "md"},
    {"monaco", "mc"},
    {"mongolia", "mn"},
    {"montenegro", "me"},
    {"montserrat", "ms"},
    {"morocco", "ma"},
    {"mozambique", "mz"},
    {"myanmar", "mm"},
    {"namibia", "na"},
    {"nauru", "nr"},
    {"nepal", "np"},
    {"netherlands", "nl"},
    {"new caledonia", "nc"},
    {"new zealand", "nz"},
    {"nicaragua", "ni"},
    {"niger", "ne"},
    {"nigeria", "ng"},
    {"niue", "nu"},
    {"norfolk island", "nf"},
    {"north korea", "kp"},
    {"northern mariana islands", "mp"},
    {"norway", "no"},
    {"oman", "om"},
    {"pakistan", "pk"},
    {"palau", "pw"},
    {"palestine", "ps"},
    {"panama", "pa"},
    {"papua new guinea", "pg"},
    {"paraguay", "py"},
    {"peru", "pe"},
    {"philippines", "ph"},
    {"pitcairn", "pn"},
    {"poland", "pl"},
    {"portugal", "pt"},
    {"puerto rico", "pr"},
    {"qatar", "qa"},
    {"republic of korea", "kr"},
    {"romania", "ro"},
    {"russia", "ru"},
    {"russian federation", "ru"},
    {"rwanda", "rw"},
    {"réunion", "re"},
    {"saint barthélemy", "bl"},
    {"saint helena, ascension and tristan da cunha", "sh"},
    {"saint kitts and nevis", "kn"},
    {"saint lucia", "lc"},
    {"saint martin", "mf"},
    {"saint pierre and miquelon", "pm"},
    {"saint vincent", "vc"},
    {"samoa", "ws"},
    {"san marino", "sm"},
    {"sao tome and principe", "st"},
    {"saudi arabia", "sa"},
    {"senegal", "sn"},
    {"serbia", "rs"},
    {"seychelles", "sc"},
    {"sierra leone", "sl"},
    {"singapore", "sg"},
    {"sint maarten", "sx"},
    {"slovakia", "sk"},
    {"slovenia", "si"},
    {"solomon islands", "sb"},
    {"somalia", "so"},
    {"south africa", "za"},
    {"south georgia and the south sandwich islands", "gs"},
    {"south korea", "kr"},
    {"south sudan", "ss"},
    {"spain", "es"},
    {"sri lanka", "lk"},
    {"st helena, ascension and tristan da cunha", "sh"},
    {"st kitts and nevis", "kn"},
    {"st lucia", "lc"},
    {"st martin", "mf"},
    {"st pierre and miquelon", "pm"},
    {"st vincent", "vc"},
    {"sudan", "sd"},
    {"suriname", "sr"},
    {"svalbard and jan mayen", "sj"},
    {"swaziland", "sz"},
    {"sweden", "se"},
    {"switzerland", "ch"},
    {"syria", "sy"},
    {"taiwan", "tw"},
    {"tajikistan", "tj"},
    {"tanzania", "tz"},
    {"thailand", "th"},
    {"timor-leste", "tl"},
    {"togo", "tg"},
    {"tokelau", "tk"},
    {"tonga", "to"},
    {"trinidad and tobago", "tt"},
    {"tunisia", "tn"},
    {"turkey", "tr"},
    {"turkmenistan", "tm"},
    {"turks and caicos islands", "tc"},
    {"tuvalu", "tv"},
    {"u.s. virgin islands", "vi"},
    {"uganda", "ug"},
    {"ukraine", "ua"},
    {"united arab emirates", "ae"},
    {"united kingdom", "gb"},
    {"united states", "us"},
    {"united states minor outlying islands", "um"},
    {"uruguay", "uy"},
    {"uzbekistan", "uz"},
    {"vanuatu", "vu"},
    {"vatican city", "va"},
    {"venezuela", "ve"},
    {"vietnam", "vn"},
    {"wallis and futuna", "wf"},
    {"western sahara", "eh"},
    {"yemen", "ye"},
    {"zambia", "zm"},
    {"zimbabwe", "zw"},
    {"åland", "ax"},
};

// The array takes its size from its rows, so adding or dropping a row stops the build until this
// number is changed with it.
static_assert(std::size(TheCountryAndCode) == 265);
// The binary search in CodeOfName needs this order, and a misplaced row would make some names
// impossible to find. Bytes compare as unsigned values, so accented letters come after all ASCII
// ones: "côte d'ivoire" follows "czech republic", and "åland" stands last, after "zimbabwe". Two
// equal names side by side would pass this check.
static_assert(std::is_sorted(std::begin(TheCountryAndCode), std::end(TheCountryAndCode),
                             [](const TCountryAndCode& a, const TCountryAndCode& b) { return a.name < b.name; }));

// The text lower-cased and converted to UTF-8.
std::string LowerCaseUtf8(const MString& text) {
  // SetCase changes the text in place, so it works on a copy and the caller's text keeps its case.
  String copy(text);
  copy.SetCase(LetterCase::Lower);
  return copy.CreateUtf8String();
}

// The code for an exact lower-case name, or an empty view.
std::string_view CodeOfName(std::string_view name) {
  // Finds the first row whose name is not less than the one sought, which need not be an equal
  // one: "ivory" lands on "ivory coast". An empty name lands on the first row.
  const auto* entry = std::lower_bound(std::begin(TheCountryAndCode), std::end(TheCountryAndCode), name,
                                       [](const TCountryAndCode& a, std::string_view b) { return a.name < b; });
  // The end test must come first, because a name that sorts after every row, such as "österreich",
  // yields the end pointer, which must not be read. The second test turns away near misses such as
  // "ivory".
  if (entry == std::end(TheCountryAndCode) || entry->name != name) return {};
  return entry->code;
}

}  // namespace

String CountryToCode(const MString& country) {
  // The converted string is a temporary that is gone after this statement; the code stays usable
  // because it views the table, not that string.
  const std::string_view code = CodeOfName(LowerCaseUtf8(country));
  // An unknown name gives a default view whose data pointer is null, so it is answered with an
  // empty String instead of being passed to the pointer and size constructor.
  return code.empty() ? String() : String(code.data(), code.size());
}

String CodeToCountry(const MString& code) {
  String copy(code);
  copy.SetCase(LetterCase::Lower);
  // Anything not two units long cannot be a code and goes back lower-cased without a search, so
  // "Germany" gives "germany".
  if (copy.Length() != 2) return copy;
  // Rows are not ordered by code, hence the walk below instead of a binary search. A name need not
  // survive the round trip: "united kingdom" gives "gb", and "gb" gives "great britain", which
  // stands earlier.
  const std::string utf8 = copy.CreateUtf8String();
  // The table is in name order, so the first entry found gives the first
  // name of a code that has two.
  for (const TCountryAndCode& entry : TheCountryAndCode)
    if (entry.code == utf8) return String(entry.name.data(), entry.name.size());
  // An unknown pair such as "XX" comes back as "xx", so a caller cannot tell failure by an empty
  // result.
  return copy;
}

bool CountryMatches(const MString& text1, const MString& text2) {
  // Lets names that the table lacks match themselves, and spares equal texts the conversions and
  // lookups.
  if (text1.Compare(text2, StringMatchMethod::FoldCase) == 0) return true;
  // Kept in a named variable because the code below may be a view into this string and must not
  // outlive it.
  const std::string a = LowerCaseUtf8(text1);
  const std::string b = LowerCaseUtf8(text2);
  // Two bytes are taken as a code without checking that the table has it. An unknown "xx" still
  // cannot match a country name, since names yield only codes from the table.
  const std::string_view code = a.size() == 2 ? std::string_view(a) : CodeOfName(a);
  // Without this, an unknown name would go on with an empty code, although it denotes no known
  // country.
  if (code.empty()) return false;
  // "Ivory Coast" against "CI" ends here: the first becomes "ci" through the table, the second by
  // lower-casing alone.
  if (b.size() == 2) return b == code;
  const std::string_view otherCode = CodeOfName(b);
  // Two different names match when they share a code: "north korea" and "democratic people's
  // republic of korea" both give "kp", while "congo" gives "cg" and "democratic republic of the
  // congo" gives "cd".
  return !otherCode.empty() && otherCode == code;
}

}  // namespace VeldspireCore
