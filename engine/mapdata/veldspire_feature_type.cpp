/*
 * Translates between 16-bit feature types and their text names, and sorts types into groups such
 * as roads, settlements, points of interest and address parts. Text is first reduced to lower-case
 * letters and digits, then read as a three-letter code or looked up in a map that is built once
 * from the name tables. The way back searches the name table by type and falls back to the packed
 * letters or the plain number. The group tests and the address-part lookup use constant tables
 * that are sorted at compile time, so apart from that one map there is no shared state and no
 * set-up call. Route types add a custom range, 32 to 63, on top of the feature types below 32.
 */
#include "mapdata/veldspire_feature_type.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>

#include "base/veldspire_string.h"

namespace VeldspireCore {

namespace {

// Lies above 27482, the packed value of "zzz", so no three-letter code can collide with it. It has
// to stay equal to KInvalidFeatureType in the header, which callers compare against.
constexpr uint16_t KUnknownFeatureType = 0x7FFF;
// Normalised names longer than this name no feature type.
constexpr size_t KMaxNormalisedNameLength = 34;

// Returns the plain number so that the tables and comparisons below work on uint16_t. "cit" gives
// 3 * 1024 + 9 * 32 + 20 = 3380. The letters are not checked, so callers must pass three
// lower-case ones; anything else would spill into the neighbouring 5-bit groups.
constexpr uint16_t Code(const char (&letters)[4]) noexcept { return ThreeLetterFeatureType(letters); }

// Shared by the name table and both alias tables. In the name table a type identifies its row; in
// the alias tables several rows may carry the same type, since those are searched by name.
struct TFeatureTypeRow {
  uint16_t type;
  const char* name;
};

// The built-in names, in ascending type order.
constexpr TFeatureTypeRow KFeatureTypeNames[] = {
    {0, "motorway"},
    {1, "motorway link"},
    {2, "trunk road"},
    {3, "trunk road link"},
    {4, "primary road"},
    {5, "primary road link"},
    {6, "secondary road"},
    {7, "secondary road link"},
    {8, "tertiary road"},
    {9, "unclassified road"},
    {10, "residential road"},
    {11, "track"},
    {12, "service road"},
    {13, "pedestrian road"},
    {14, "vehicular ferry"},
    {15, "passenger ferry"},
    {16, "living street"},
    {17, "cycleway"},
    {18, "path"},
    {19, "footway"},
    {20, "bridleway"},
    {21, "steps"},
    {22, "road"},
    {23, "unpaved road"},
    {24, "railway"},
    {25, "light railway"},
    {26, "subway"},
    {27, "aerial way"},
    {28, "ski downhill"},
    {29, "ski nordic"},
    {30, "waterway"},
    {31, "unknown route"},
    {32, "unknown non-route"},
    {Code("aaa"), "admin area 1"},
    {Code("aab"), "admin area 2"},
    {Code("aac"), "admin area 3"},
    {Code("aad"), "admin area 4"},
    {Code("aae"), "admin area 5"},
    {Code("aaf"), "admin area 6"},
    {Code("aag"), "admin area 7"},
    {Code("aah"), "admin area 8"},
    {Code("aai"), "admin area 9"},
    {Code("aaj"), "admin area 10"},
    {Code("add"), "address"},
    {Code("aer"), "aerodrome"},
    {Code("agt"), "airport gate"},
    {Code("ahp"), "airport holding position"},
    {Code("air"), "airport"},
    {Code("all"), "allotments"},
    {Code("alp"), "alpine hut"},
    {Code("amb"), "ambulance station"},
    {Code("apr"), "airport apron"},
    {Code("apy"), "aerial way pylon"},
    {Code("art"), "artwork"},
    {Code("ast"), "aerial way station"},
    {Code("ate"), "air terminal"},
    {Code("atm"), "cash dispenser"},
    {Code("att"), "attraction"},
    {Code("bar"), "bar"},
    {Code("bas"), "basin"},
    {Code("bay"), "bay"},
    {Code("bea"), "beach"},
    {Code("bec"), "beacon"},
    {Code("bed"), "bed and breakfast"},
    {Code("ben"), "bench"},
    {Code("bnk"), "bank"},
    {Code("boa"), "boatyard"},
    {Code("bor"), "borough"},
    {Code("bou"), "boundary"},
    {Code("bpk"), "bicycle parking"},
    {Code("brc"), "bare rock"},
    {Code("bre"), "bicycle rental"},
    {Code("brk"), "barracks"},
    {Code("bro"), "brownfield"},
    {Code("bsp"), "bus stop"},
    {Code("bst"), "bus station"},
    {Code("buf"), "buffer stop"},
    {Code("bui"), "building"},
    {Code("bun"), "bunker"},
    {Code("cab"), "cabin"},
    {Code("caf"), "cafe"},
    {Code("cam"), "camp site"},
    {Code("can"), "canal"},
    {Code("cav"), "cave entrance"},
    {Code("ccr"), "cable car"},
    {Code("cdc"), "cable distribution cabinet"},
    {Code("cem"), "cemetery"},
    {Code("cha"), "chairlift"},
    {Code("che"), "checkpoint"},
    {Code("chl"), "chalet"},
    {Code("cib"), "civil boundary"},
    {Code("cin"), "cinema"},
    {Code("cit"), "city"},
    {Code("clf"), "cliff"},
    {Code("cli"), "clinic"},
    {Code("cmr"), "commercial area"},
    {Code("cns"), "construction site"},
    {Code("cnv"), "conservation area"},
    {Code("coa"), "coastline"},
    {Code("col"), "college"},
    {Code("com"), "common"},
    {Code("con"), "continent"},
    {Code("cou"), "county"},
    {Code("cpk"), "car park"},
    {Code("cre"), "car rental"},
    {Code("cro"), "crossing"},
    {Code("cry"), "country"},
    {Code("csh"), "car sharing"},
    {Code("cut"), "cut line"},
    {Code("cvn"), "caravan site"},
    {Code("cwa"), "car wash"},
    {Code("cyr"), "cycling route"},
    {Code("dam"), "dam"},
    {Code("dan"), "danger area"},
    {Code("den"), "dentist"},
    {Code("dis"), "disused"},
    {Code("dit"), "ditch"},
    {Code("doc"), "dock"},
    {Code("dog"), "dog park"},
    {Code("dra"), "drain"},
    {Code("drg"), "drag lift"},
    {Code("drs"), "doctors"},
    {Code("dst"), "district"},
    {Code("evc"), "electric vehicle charging"},
    {Code("far"), "farm"},
    {Code("fay"), "farmyard"},
    {Code("fel"), "fell"},
    {Code("fet"), "ferry terminal"},
    {Code("ffd"), "fast food"},
    {Code("fie"), "fire extnguisher"},
    {Code("fif"), "fire flapper"},
    {Code("fih"), "fire hose"},
    {Code("fis"), "fire station"},
    {Code("fit"), "fitness station"},
    {Code("fiy"), "fire hydrant"},
    {Code("for"), "forestry"},
    {Code("fsh"), "fishing"},
    {Code("fue"), "fuel station"},
    {Code("fun"), "funicular"},
    {Code("gar"), "garages"},
    {Code("gat"), "gate"},
    {Code("gdn"), "garden"},
    {Code("gen"), "generator"},
    {Code("gho"), "greenhouse"},
    {Code("gla"), "glacier"},
    {Code("gol"), "golf course"},
    {Code("gon"), "gondola"},
    {Code("goo"), "goods aerial way"},
    {Code("gra"), "grass"},
    {Code("grb"), "grit bin"},
    {Code("gre"), "greenfield"},
    {Code("gry"), "graveyard"},
    {Code("gue"), "guest house"},
    {Code("hal"), "halt"},
    {Code("ham"), "hamlet"},
    {Code("han"), "hangar"},
    {Code("hea"), "heath"},
    {Code("hel"), "helipad"},
    {Code("hik"), "hiking route"},
    {Code("hlt"), "railway halt"},
    {Code("hor"), "horse riding"},
    {Code("hos"), "hospital"},
    {Code("hot"), "hotel"},
    {Code("hrr"), "horse riding route"},
    {Code("hst"), "hostel"},
    {Code("ice"), "ice rink"},
    {Code("ind"), "industrial area"},
    {Code("inf"), "information"},
    {Code("isl"), "island"},
    {Code("iso"), "isolated dwelling"},
    {Code("jct"), "junction"},
    {Code("kin"), "kindergarten"},
    {Code("lan"), "landfill"},
    {Code("lev"), "level crossing"},
    {Code("lib"), "library"},
    {Code("lnd"), "land"},
    {Code("loc"), "locality"},
    {Code("lok"), "lock gate"},
    {Code("mab"), "maritime boundary"},
    {Code("mal"), "mall"},
    {Code("mar"), "marsh"},
    {Code("mea"), "meadow"},
    {Code("mil"), "military"},
    {Code("mna"), "marina"},
    {Code("mot"), "motel"},
    {Code("mpl"), "minor power line"},
    {Code("mrg"), "miniature golf"},
    {Code("mry"), "miniature railway"},
    {Code("mud"), "mud"},
    {Code("mun"), "municipality"},
    {Code("mus"), "museum"},
    {Code("nap"), "national park"},
    {Code("nat"), "nature reserver"},
    {Code("nav"), "naval base"},
    {Code("nei"), "neighborhood"},
    {Code("nur"), "nursing home"},
    {Code("oce"), "ocean"},
    {Code("orc"), "orchard"},
    {Code("pap"), "precision approach path indicator"},
    {Code("par"), "park"},
    {Code("pbu"), "public building"},
    {Code("pbx"), "postbox"},
    {Code("pco"), "postcode"},
    {Code("pct"), "picnic table"},
    {Code("pea"), "peak"},
    {Code("pha"), "pharmacy"},
    {Code("pho"), "telephone"},
    {Code("pic"), "picnic site"},
    {Code("pie"), "pier"},
    {Code("pip"), "pipeline"},
    {Code("pke"), "parking entrance"},
    {Code("pkg"), "parking"},
    {Code("pks"), "parking space"},
    {Code("pla"), "plant nursery"},
    {Code("plf"), "platform"},
    {Code("plw"), "place of worship"},
    {Code("ply"), "playground"},
    {Code("pof"), "post office"},
    {Code("pol"), "police station"},
    {Code("pos"), "position"},
    {Code("pra"), "protected area"},
    {Code("pss"), "power substation"},
    {Code("pub"), "pub"},
    {Code("pwl"), "power line"},
    {Code("pwp"), "power pole"},
    {Code("pws"), "power station"},
    {Code("pwt"), "power tower"},
    {Code("qar"), "quarry"},
    {Code("qay"), "quay"},
    {Code("qrt"), "quarter"},
    {Code("ran"), "range"},
    {Code("rap"), "rapids"},
    {Code("rcy"), "recycling"},
    {Code("rec"), "recreation ground"},
    {Code("ree"), "reef"},
    {Code("reg"), "region"},
    {Code("ret"), "retail area"},
    {Code("rij"), "ridge"},
    {Code("riv"), "river"},
    {Code("roc"), "rock"},
    {Code("rou"), "roundhouse"},
    {Code("rsd"), "residential area"},
    {Code("rst"), "restaurant"},
    {Code("rsv"), "reservoir"},
    {Code("run"), "runway"},
    {Code("rut"), "route"},
    {Code("rvb"), "riverbank"},
    {Code("sal"), "salt pond"},
    {Code("san"), "sand"},
    {Code("sau"), "sauna"},
    {Code("scb"), "scrub"},
    {Code("sch"), "school"},
    {Code("scr"), "scree"},
    {Code("sea"), "sea"},
    {Code("ses"), "state emergency service station"},
    {Code("sho"), "shop"},
    {Code("skr"), "ski route"},
    {Code("sli"), "slipway"},
    {Code("spo"), "sports center"},
    {Code("spp"), "sports pitch"},
    {Code("spr"), "spring"},
    {Code("spt"), "sports track"},
    {Code("sta"), "state"},
    {Code("stm"), "stadium"},
    {Code("stn"), "railway station"},
    {Code("sto"), "stone"},
    {Code("stp"), "stop position"},
    {Code("str"), "stream"},
    {Code("stt"), "strait"},
    {Code("sub"), "suburb"},
    {Code("sup"), "supermarket"},
    {Code("sur"), "survey point"},
    {Code("swe"), "subway entrance"},
    {Code("swi"), "swimming pool"},
    {Code("tan"), "tank"},
    {Code("tax"), "taxi"},
    {Code("tci"), "turning circle"},
    {Code("the"), "theatre"},
    {Code("thp"), "theme park"},
    {Code("toi"), "toilet"},
    {Code("tow"), "town"},
    {Code("tpt"), "turning point"},
    {Code("tra"), "tramway"},
    {Code("tre"), "tree"},
    {Code("trf"), "traffic signals"},
    {Code("trp"), "trackpoint"},
    {Code("trr"), "row of trees"},
    {Code("trs"), "tram stop"},
    {Code("tur"), "turntable"},
    {Code("twr"), "tower"},
    {Code("twy"), "taxiway"},
    {Code("uni"), "university"},
    {Code("vas"), "visual approach slope indicator"},
    {Code("vig"), "village green"},
    {Code("vil"), "village"},
    {Code("vin"), "vineyard"},
    {Code("viw"), "viewpoint"},
    {Code("vol"), "volcano"},
    {Code("waf"), "waterfall"},
    {Code("wap"), "water park"},
    {Code("wat"), "water"},
    {Code("wer"), "weir"},
    {Code("wet"), "wetland"},
    {Code("wil"), "wilderness hut"},
    {Code("wis"), "windsock"},
    {Code("wlk"), "walking route"},
    {Code("woo"), "wood"},
    {Code("wor"), "works"},
    {Code("wpt"), "waypoint"},
    {Code("wtt"), "water tower"},
    {Code("wtw"), "water well"},
    {Code("zoo"), "zoo"},
};

// 33 rows for the types 0 to 32 plus 279 three-letter rows. Adding or removing a name means
// changing this count as well.
static_assert(sizeof(KFeatureTypeNames) / sizeof(KFeatureTypeNames[0]) == 312);
// A new row has to go in at its packed value, which for three-letter codes is plain alphabetical
// order. A misplaced row stops the build here instead of making TableName miss types at run time.
// Equal neighbours pass the check, so keep one row per type.
static_assert(std::is_sorted(std::begin(KFeatureTypeNames), std::end(KFeatureTypeNames),
                             [](const TFeatureTypeRow& a, const TFeatureTypeRow& b) { return a.type < b.type; }),
              "the names are looked up by binary search");

// Three-letter codes that stand for another type.
constexpr TFeatureTypeRow KCodeAliases[] = {
    {20, "bri"}, {17, "cyc"}, {19, "foo"}, {21, "ste"}, {24, "pry"}, {24, "rly"},
    {25, "lir"}, {25, "mon"}, {25, "nar"}, {25, "tra"}, {26, "swy"},
};

// Short road-type names, assigned after the table so that they win.
constexpr TFeatureTypeRow KNameAliases[] = {
    {24, "other0"},      {25, "other1"},      {26, "other2"},  {27, "other3"},     {28, "other4"},
    {29, "other5"},      {30, "other6"},      {31, "other7"},  {13, "pedestrian"}, {12, "service"},
    {10, "residential"}, {9, "unclassified"}, {8, "tertiary"}, {6, "secondary"},   {7, "secondarylink"},
    {4, "primary"},      {5, "primarylink"},  {2, "trunk"},    {3, "trunklink"},
};

using TNameMap = std::map<std::string, uint16_t, std::less<>>;

// Drops spaces and hyphens and keeps digits and a-z; false for any other
// character or a result longer than the longest name.
template <typename TUnit>
bool Normalise(const TUnit* units, size_t count, char* out, size_t& length) {
  // Starts from zero whatever the caller passed in. After a false return, length and out hold the
  // part handled so far and must not be used.
  length = 0;
  for (size_t i = 0; i < count; i++) {
    // Widened before the tests, so a 16-bit unit is judged by its full value: 0x0161 is rejected
    // rather than cut down to 0x61, which is 'a'.
    unsigned c = units[i];
    // Skipped before the length test, so separators do not count towards the limit: 34 letters
    // with spaces between them still fit.
    if (c == ' ' || c == '-') continue;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    // Tested before the write, so a buffer of KMaxNormalisedNameLength characters is enough. A
    // 35th kept character makes the name fail rather than be cut short, since a shortened name
    // could match a different one.
    if (length == KMaxNormalisedNameLength) return false;
    // No terminating zero is written; callers take the text together with length.
    out[length++] = static_cast<char>(c);
  }
  return true;
}

// Builds the map from normalised name to type on the first call; the language makes concurrent
// first calls wait for that one initialisation. Afterwards the map is constant, and the returned
// reference stays good until static objects are destroyed at exit.
const TNameMap& TheFeatureType() {
  static const TNameMap map = [] {
    TNameMap m;
    char buffer[KMaxNormalisedNameLength];
    for (const TFeatureTypeRow& row : KFeatureTypeNames) {
      std::string_view name(row.name);
      size_t length = 0;
      // Table names go through the same reduction as the text looked up later, so "trunk road
      // link" is stored as "trunkroadlink" and matches "trunk-road link" too. A row that fails to
      // normalise, for example one with an upper-case letter, would be left out without any error.
      if (Normalise(name.data(), name.size(), buffer, length)) m[std::string(buffer, length)] = row.type;
    }
    // These names are stored as written, without Normalise, so a new alias must already be free of
    // spaces, hyphens and capitals ("trunklink", not "trunk link") or no lookup could reach it.
    for (const TFeatureTypeRow& row : KNameAliases) m[row.name] = row.type;
    return m;
  }();
  return map;
}

}  // namespace

// Handles three letters as a code and sends other text to the name map. The order matters: a
// three-letter word does not reach the map, which works because the table names of that length,
// such as "bar", "pub" and "zoo", are spelled like their own codes.
FeatureType FeatureTypeFromName(const MString& name) {
  char buffer[KMaxNormalisedNameLength];
  size_t length = 0;
  // The length counts after separators are dropped, so "a-b" is two characters and names nothing.
  // Empty text ends here as well, and the test guarantees the three characters read further down.
  if (!Normalise(name.Data(), name.Length(), buffer, length) || length < 3) return FeatureType(KUnknownFeatureType);
  std::string_view normalised(buffer, length);
  // Three characters with a digit among them cannot be packed as a code, so they go on to the map
  // instead.
  if (length == 3 && normalised.find_first_of("0123456789") == std::string_view::npos) {
    // Aliases come before packing and replace the code's own value: "foo" gives 19, not the packed
    // 6639. "tra" gives 25, while the full name "tramway" gives the packed 21057 from its table
    // row.
    for (const TFeatureTypeRow& alias : KCodeAliases)
      if (normalised == alias.name) return FeatureType(alias.type);
    // Code takes an array of exactly four characters, hence the copy with a closing zero. The
    // letters are known to be a to z here, so the result lies between 1057 and 27482. No table is
    // consulted: "xyz" gives 25402 although no name exists for it.
    char letters[4] = {buffer[0], buffer[1], buffer[2], 0};
    return FeatureType(Code(letters));
  }
  // The map's std::less<> comparison lets find take the string_view directly, without building a
  // std::string for the lookup.
  const TNameMap& map = TheFeatureType();
  auto it = map.find(normalised);
  return FeatureType(it == map.end() ? KUnknownFeatureType : it->second);
}

namespace {

// The name the table gives a type, or null.
const char* TableName(uint16_t type) noexcept {
  const TFeatureTypeRow* end = std::end(KFeatureTypeNames);
  // lower_bound yields the first row whose type is not below the one sought, which may be a
  // different type or the end. Type 33 lands on the row for 1057 and therefore has no name; the
  // end test must come before the row is read.
  const TFeatureTypeRow* row = std::lower_bound(std::begin(KFeatureTypeNames), end, type,
                                                [](const TFeatureTypeRow& r, uint16_t t) { return r.type < t; });
  return row != end && row->type == type ? row->name : nullptr;
}

// A sorted set of feature types given by their three-letter codes.
template <size_t N>
constexpr std::array<uint16_t, N> CodeSet(const char (&codes)[N][4]) {
  // The codes may be listed in any order, because the set is packed and sorted during compilation.
  // N is taken from the list, so a new code needs no separate size. A repeated code would stay in
  // the set and be counted twice.
  std::array<uint16_t, N> set{};
  for (size_t i = 0; i < N; i++) set[i] = Code(codes[i]);
  std::sort(set.begin(), set.end());
  return set;
}

// Expects a set in ascending order, as CodeSet returns it; an unsorted array would make the binary
// search miss members.
template <size_t N>
bool InSet(const std::array<uint16_t, N>& set, FeatureType type) noexcept {
  return std::binary_search(set.begin(), set.end(), static_cast<uint16_t>(type));
}

// Settlement codes, checked through FeatureTypeIsCity. The header repeats this list in a comment,
// so change both together.
constexpr char KCityCodes[][4] = {"bor", "cit", "ham", "mun", "nei", "sub", "tow", "vil"};
constexpr auto KCities = CodeSet(KCityCodes);

constexpr char KPoiCodes[][4] = {
    "alp", "art", "ast", "att", "bar", "bea", "bed", "bnk", "boa", "bre", "brk", "cab", "caf", "cam", "cem",
    "chl", "cin", "cli", "col", "com", "cre", "cvn", "cwa", "den", "dog", "drs", "evc", "ffd", "fis", "fue",
    "gdn", "gol", "gue", "hea", "hlt", "hor", "hos", "hot", "hst", "kin", "lib", "mal", "mna", "mot", "mrg",
    "mry", "mus", "nur", "par", "pha", "pic", "pla", "plw", "ply", "pof", "pol", "pub", "rec", "rst", "sau",
    "sch", "sho", "spo", "spp", "spt", "stm", "sup", "swi", "the", "thp", "twr", "uni", "wap", "zoo"};
constexpr auto KPois = CodeSet(KPoiCodes);
// Ties the list to the count given in the header; a code added or dropped needs both numbers
// changed.
static_assert(KPois.size() == 74);

// Address-part types of the route types 0 to 31.
constexpr GeoCodeType KRouteGeoCodes[32] = {GeoCodeType::Motorway,
                                            GeoCodeType::Motorway,
                                            GeoCodeType::TrunkRoad,
                                            GeoCodeType::TrunkRoad,
                                            GeoCodeType::PrimaryRoad,
                                            GeoCodeType::PrimaryRoad,
                                            GeoCodeType::SecondaryRoad,
                                            GeoCodeType::SecondaryRoad,
                                            GeoCodeType::TertiaryRoad,
                                            GeoCodeType::UnclassifiedRoad,
                                            GeoCodeType::ResidentialRoad,
                                            GeoCodeType::Track,
                                            GeoCodeType::ServiceRoad,
                                            GeoCodeType::PedestrianRoad,
                                            GeoCodeType::FerryRoute,
                                            GeoCodeType::FerryRoute,
                                            GeoCodeType::PedestrianRoad,
                                            GeoCodeType::Cyclepath,
                                            GeoCodeType::Footpath,
                                            GeoCodeType::Footpath,
                                            GeoCodeType::Footpath,
                                            GeoCodeType::Footpath,
                                            GeoCodeType::UnclassifiedRoad,
                                            GeoCodeType::Track,
                                            GeoCodeType::Railway,
                                            GeoCodeType::Railway,
                                            GeoCodeType::Railway,
                                            GeoCodeType::Railway,
                                            GeoCodeType::SkiRoute,
                                            GeoCodeType::SkiRoute,
                                            GeoCodeType::None,
                                            GeoCodeType::None};

// The readable form of an address-part rule. The code has four characters, the last a closing
// zero, because Code needs that array type.
struct TGeoCodeRow {
  char code[4];
  GeoCodeType geoCode;
};

// Row order is free, since the rows are sorted below, but a code should appear once. The codes are
// packed directly, without the aliases of FeatureTypeFromName: "bri" here means type 2633, not
// route type 20, which takes its address part from KRouteGeoCodes. Codes without a row come out as
// None.
constexpr TGeoCodeRow KGeoCodeRows[] = {
    {"pos", GeoCodeType::Position},     {"add", GeoCodeType::Address},      {"alp", GeoCodeType::Building},
    {"ate", GeoCodeType::Building},     {"bar", GeoCodeType::Building},     {"bed", GeoCodeType::Building},
    {"bnk", GeoCodeType::Building},     {"boa", GeoCodeType::Building},     {"bui", GeoCodeType::Building},
    {"cab", GeoCodeType::Building},     {"caf", GeoCodeType::Building},     {"chl", GeoCodeType::Building},
    {"cin", GeoCodeType::Building},     {"cli", GeoCodeType::Building},     {"col", GeoCodeType::Building},
    {"ffd", GeoCodeType::Building},     {"fis", GeoCodeType::Building},     {"fue", GeoCodeType::Building},
    {"gho", GeoCodeType::Building},     {"gue", GeoCodeType::Building},     {"han", GeoCodeType::Building},
    {"hos", GeoCodeType::Building},     {"hot", GeoCodeType::Building},     {"hst", GeoCodeType::Building},
    {"iso", GeoCodeType::Building},     {"lib", GeoCodeType::Building},     {"mot", GeoCodeType::Building},
    {"mus", GeoCodeType::Building},     {"nur", GeoCodeType::Building},     {"pbu", GeoCodeType::Building},
    {"pha", GeoCodeType::Building},     {"plf", GeoCodeType::Building},     {"plw", GeoCodeType::Building},
    {"pof", GeoCodeType::Building},     {"pol", GeoCodeType::Building},     {"pub", GeoCodeType::Building},
    {"rst", GeoCodeType::Building},     {"sch", GeoCodeType::Building},     {"sho", GeoCodeType::Building},
    {"stn", GeoCodeType::Building},     {"sup", GeoCodeType::Building},     {"the", GeoCodeType::Building},
    {"uni", GeoCodeType::Building},     {"far", GeoCodeType::Farm},         {"fay", GeoCodeType::Farm},
    {"bri", GeoCodeType::Footpath},     {"foo", GeoCodeType::Footpath},     {"cyc", GeoCodeType::Cyclepath},
    {"wlk", GeoCodeType::WalkingRoute}, {"mry", GeoCodeType::Railway},      {"hik", GeoCodeType::HikingRoute},
    {"cyr", GeoCodeType::CyclingRoute}, {"aer", GeoCodeType::LandFeature},  {"air", GeoCodeType::LandFeature},
    {"all", GeoCodeType::LandFeature},  {"art", GeoCodeType::LandFeature},  {"att", GeoCodeType::LandFeature},
    {"bea", GeoCodeType::LandFeature},  {"cem", GeoCodeType::LandFeature},  {"clf", GeoCodeType::LandFeature},
    {"com", GeoCodeType::LandFeature},  {"cpk", GeoCodeType::LandFeature},  {"cvn", GeoCodeType::LandFeature},
    {"fel", GeoCodeType::LandFeature},  {"fet", GeoCodeType::LandFeature},  {"for", GeoCodeType::LandFeature},
    {"gar", GeoCodeType::LandFeature},  {"gdn", GeoCodeType::LandFeature},  {"gla", GeoCodeType::LandFeature},
    {"gol", GeoCodeType::LandFeature},  {"gry", GeoCodeType::LandFeature},  {"hea", GeoCodeType::LandFeature},
    {"inf", GeoCodeType::LandFeature},  {"kin", GeoCodeType::LandFeature},  {"lnd", GeoCodeType::LandFeature},
    {"mar", GeoCodeType::LandFeature},  {"mea", GeoCodeType::LandFeature},  {"nat", GeoCodeType::LandFeature},
    {"nav", GeoCodeType::LandFeature},  {"orc", GeoCodeType::LandFeature},  {"par", GeoCodeType::LandFeature},
    {"pea", GeoCodeType::LandFeature},  {"pic", GeoCodeType::LandFeature},  {"pkg", GeoCodeType::LandFeature},
    {"ply", GeoCodeType::LandFeature},  {"qar", GeoCodeType::LandFeature},  {"rec", GeoCodeType::LandFeature},
    {"spo", GeoCodeType::LandFeature},  {"spp", GeoCodeType::LandFeature},  {"spt", GeoCodeType::LandFeature},
    {"stm", GeoCodeType::LandFeature},  {"swi", GeoCodeType::LandFeature},  {"thp", GeoCodeType::LandFeature},
    {"tre", GeoCodeType::LandFeature},  {"vig", GeoCodeType::LandFeature},  {"viw", GeoCodeType::LandFeature},
    {"woo", GeoCodeType::LandFeature},  {"zoo", GeoCodeType::LandFeature},  {"bas", GeoCodeType::WaterFeature},
    {"bay", GeoCodeType::WaterFeature}, {"can", GeoCodeType::WaterFeature}, {"dit", GeoCodeType::WaterFeature},
    {"doc", GeoCodeType::WaterFeature}, {"dra", GeoCodeType::WaterFeature}, {"rap", GeoCodeType::WaterFeature},
    {"riv", GeoCodeType::WaterFeature}, {"rsv", GeoCodeType::WaterFeature}, {"rvb", GeoCodeType::WaterFeature},
    {"sea", GeoCodeType::WaterFeature}, {"spr", GeoCodeType::WaterFeature}, {"str", GeoCodeType::WaterFeature},
    {"wat", GeoCodeType::WaterFeature}, {"wet", GeoCodeType::WaterFeature}, {"pco", GeoCodeType::PostCode},
    {"aaj", GeoCodeType::AdminArea10},  {"aai", GeoCodeType::AdminArea9},   {"aah", GeoCodeType::AdminArea8},
    {"mun", GeoCodeType::AdminArea8},   {"aag", GeoCodeType::AdminArea7},   {"bor", GeoCodeType::AdminArea7},
    {"dst", GeoCodeType::AdminArea7},   {"loc", GeoCodeType::Locality},     {"hlt", GeoCodeType::Locality},
    {"ham", GeoCodeType::Hamlet},       {"nei", GeoCodeType::Neighborhood}, {"vil", GeoCodeType::Village},
    {"sub", GeoCodeType::Suburb},       {"isl", GeoCodeType::Island},       {"tow", GeoCodeType::Town},
    {"cit", GeoCodeType::City},         {"aaf", GeoCodeType::AdminArea6},   {"cou", GeoCodeType::AdminArea6},
    {"aae", GeoCodeType::AdminArea5},   {"reg", GeoCodeType::AdminArea5},   {"aad", GeoCodeType::AdminArea4},
    {"sta", GeoCodeType::AdminArea4},   {"aac", GeoCodeType::AdminArea3},   {"aab", GeoCodeType::AdminArea2},
    {"cry", GeoCodeType::Country},      {"aaa", GeoCodeType::AdminArea1},   {"con", GeoCodeType::Continent},
};

// The searchable form of a row, with the code already packed into its type.
struct TGeoCodeEntry {
  uint16_t type;
  GeoCodeType geoCode;
};

constexpr size_t KGeoCodeCount = sizeof(KGeoCodeRows) / sizeof(KGeoCodeRows[0]);

// The rows by feature type, sorted at compile time for binary search.
constexpr std::array<TGeoCodeEntry, KGeoCodeCount> KGeoCodes = [] {
  // The count comes from the rows, so a row added above is picked up without further change.
  std::array<TGeoCodeEntry, KGeoCodeCount> entries{};
  for (size_t i = 0; i < KGeoCodeCount; i++)
    entries[i] = TGeoCodeEntry{Code(KGeoCodeRows[i].code), KGeoCodeRows[i].geoCode};
  // Only the type is compared and std::sort does not keep the order of equal elements, so with two
  // rows for one code it would be unspecified which address part is found.
  std::sort(entries.begin(), entries.end(),
            [](const TGeoCodeEntry& a, const TGeoCodeEntry& b) { return a.type < b.type; });
  return entries;
}();

// A 5-bit group can hold 0 to 31, but only 1 to 26 stand for letters.
constexpr bool IsLetterGroup(unsigned v) noexcept { return v >= 1 && v <= 26; }

}  // namespace

// Tries the table, then the three letters, then the decimal number. An unnamed code such as 25402
// becomes "xyz", which FeatureTypeFromName turns back into 25402. Codes that are also aliases
// differ: 2633 becomes "bri", which reads back as 20.
String FeatureTypeName(FeatureType type) {
  const uint16_t t = static_cast<uint16_t>(type);
  if (const char* name = TableName(t)) return String(name);
  // The range already limits the top group, t >> 10, to 1 to 26, so just the lower two groups need
  // a test. 1088 is in range, but its last group is 0, so it is written as "1088".
  if (t >= 1057 && t <= 27482 && IsLetterGroup((t >> 5) & 31) && IsLetterGroup(t & 31)) {
    // Undoes the packing: 25402 splits into 24, 25 and 26, giving 'x', 'y' and 'z'.
    const char letters[4] = {char('a' + (t >> 10) - 1), char('a' + ((t >> 5) & 31) - 1), char('a' + (t & 31) - 1), 0};
    return String(letters);
  }
  // Reached by types such as 33, and by 0x7FFF, which is written as "32767".
  return String(std::to_string(t));
}

String RouteTypeName(uint32_t routeType) {
  // The types 0 to 31 each have a table row, so this gives a real name and not a number.
  if (routeType < 32) return FeatureTypeName(FeatureType(routeType));
  // From 32 on, route types and feature types part ways: route type 32 is "custom0", while feature
  // type 32 is "unknown non-route". Passing these values to FeatureTypeName would give the wrong
  // text.
  if (routeType < 64) return String("custom" + std::to_string(routeType - 32));
  return String("invalid");
}

// Feature-type names come first, including aliases and short codes, so "cyc" gives 17. A known
// name that is no route, such as "city", falls through to the custom test and ends as 31. As 31 is
// also the answer for "unknown route", callers cannot tell that name from a failure.
uint32_t RouteTypeFromName(const MString& name) {
  const uint16_t type = static_cast<uint16_t>(FeatureTypeFromName(name));
  if (type < 32) return type;
  // "custom" and a decimal number below 32.
  static constexpr char16_t KCustom[] = u"custom";
  constexpr size_t prefix = 6;
  const size_t length = name.Length();
  // Leaves room for one or two digits, which keeps the reads below inside the text and the number
  // at 99 or less, so it cannot overflow.
  if (length <= prefix || length > prefix + 2) return 31;
  const uint16_t* units = name.Data();
  // Compares the raw text, not the normalised one, so the prefix must be exactly "custom" in lower
  // case.
  for (size_t i = 0; i < prefix; i++)
    if (units[i] != KCustom[i]) return 31;
  uint32_t n = 0;
  for (size_t i = prefix; i < length; i++) {
    // Separators are not skipped here, unlike in feature-type names: "custom 5" fails on its
    // space.
    if (units[i] < '0' || units[i] > '9') return 31;
    n = n * 10 + (units[i] - '0');
  }
  // "custom31" gives 63 and "custom05" gives 37, while "custom32" is past the custom range and
  // gives 31.
  return n < 32 ? 32 + n : 31;
}

// Bit n of the mask is set when type n is a road: 0x3FFF covers 0 to 13, 0x10000 is 16 and
// 0xC00000 covers 22 and 23. The range test has to come first, because shifting a 32-bit value by
// 32 or more is undefined.
bool FeatureTypeIsRoad(FeatureType type) noexcept { return type <= 23 && ((0xC13FFFu >> type) & 1) != 0; }

// Route types cannot match, since the smallest code in the set is far above 31. The same holds for
// the points of interest.
bool FeatureTypeIsCity(FeatureType type) noexcept { return InSet(KCities, type); }

bool FeatureTypeIsPOI(FeatureType type) noexcept { return InSet(KPois, type); }

// Shares no type with FeatureTypeIsRoad: cycleways, footways, steps and ski runs count here, but a
// pedestrian road (13) or living street (16) counts as a road.
bool FeatureTypeIsPath(FeatureType type) noexcept { return (type >= 17 && type <= 21) || type == 28 || type == 29; }

// A link's type is that of its main road plus one, and each of the four is a road as well.
// Tertiary roads, type 8, have no link type.
bool FeatureTypeIsLink(FeatureType type) noexcept { return type == 1 || type == 3 || type == 5 || type == 7; }

// Two lookups joined at 32: route types index their table directly, and other types are searched
// among the sorted codes.
GeoCodeType GeoCodeTypeFromFeatureType(FeatureType type) noexcept {
  // This test also keeps the index inside the 32 entries of KRouteGeoCodes.
  if (type < 32) return KRouteGeoCodes[type];
  const auto it = std::lower_bound(KGeoCodes.begin(), KGeoCodes.end(), static_cast<uint16_t>(type),
                                   [](const TGeoCodeEntry& e, uint16_t t) { return e.type < t; });
  // The search may stop at a higher code or at the end, so the type is compared again. Type 32
  // stops at the entry for 1057 and 0x7FFF at the end; both give None.
  return it != KGeoCodes.end() && it->type == type ? it->geoCode : GeoCodeType::None;
}

// Folds related route types into one representative. Applying it twice changes nothing, because
// each representative maps to itself: 3 gives 4, and 4 gives 4. The groups are not those of the
// tests above: 17 and 20 pass FeatureTypeIsPath, yet keep their own type here instead of becoming
// 18.
FeatureType MajorRouteType(FeatureType type) noexcept {
  switch (static_cast<uint16_t>(type)) {
    case 0:
    case 1:
      return FeatureType(0);
    case 2:
    case 3:
    case 4:
    case 5:
      return FeatureType(4);
    case 6:
    case 7:
    case 8:
      return FeatureType(6);
    case 9:
    case 10:
    case 11:
    case 12:
    case 22:
    case 23:
      return FeatureType(9);
    case 13:
    case 16:
      return FeatureType(13);
    case 18:
    case 19:
    case 21:
    case 28:
    case 29:
      return FeatureType(18);
    // Types that stand for themselves. They are listed one by one so that the default is left with
    // 31 and above.
    case 14:
    case 15:
    case 17:
    case 20:
    case 24:
    case 25:
    case 26:
    case 27:
    case 30:
      return type;
    default:
      return KUnknownRouteFeatureType;
  }
}

}  // namespace VeldspireCore
