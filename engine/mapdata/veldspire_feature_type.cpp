#include "mapdata/veldspire_feature_type.h"

#include <map>
#include <string>
#include <string_view>

#include "base/veldspire_string.h"

namespace VeldspireCore {

namespace {

constexpr uint16_t KUnknownFeatureType = 0x7FFF;
// Normalised names longer than this name no feature type.
constexpr size_t KMaxNormalisedNameLength = 34;

constexpr uint16_t Code(const char (&letters)[4]) {
  return static_cast<uint16_t>((letters[0] - 'a' + 1) * 1024 + (letters[1] - 'a' + 1) * 32 +
                               (letters[2] - 'a' + 1));
}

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

static_assert(sizeof(KFeatureTypeNames) / sizeof(KFeatureTypeNames[0]) == 312);

// Three-letter codes that stand for another type.
constexpr TFeatureTypeRow KCodeAliases[] = {
    {20, "bri"}, {17, "cyc"}, {19, "foo"}, {21, "ste"}, {24, "pry"}, {24, "rly"},
    {25, "lir"}, {25, "mon"}, {25, "nar"}, {25, "tra"}, {26, "swy"},
};

// Short road-type names, assigned after the table so that they win.
constexpr TFeatureTypeRow KNameAliases[] = {
    {24, "other0"}, {25, "other1"},       {26, "other2"},     {27, "other3"},
    {28, "other4"}, {29, "other5"},       {30, "other6"},     {31, "other7"},
    {13, "pedestrian"}, {12, "service"},  {10, "residential"}, {9, "unclassified"},
    {8, "tertiary"}, {6, "secondary"},    {7, "secondarylink"}, {4, "primary"},
    {5, "primarylink"}, {2, "trunk"},     {3, "trunklink"},
};

using TNameMap = std::map<std::string, uint16_t, std::less<>>;

// Drops spaces and hyphens and keeps digits and a-z; false for any other
// character or a result longer than the longest name.
template <typename TUnit>
bool Normalise(const TUnit* units, size_t count, char* out, size_t& length) {
  length = 0;
  for (size_t i = 0; i < count; i++) {
    unsigned c = units[i];
    if (c == ' ' || c == '-') continue;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    if (length == KMaxNormalisedNameLength) return false;
    out[length++] = static_cast<char>(c);
  }
  return true;
}

const TNameMap& TheFeatureType() {
  static const TNameMap map = [] {
    TNameMap m;
    char buffer[KMaxNormalisedNameLength];
    for (const TFeatureTypeRow& row : KFeatureTypeNames) {
      std::string_view name(row.name);
      size_t length = 0;
      if (Normalise(name.data(), name.size(), buffer, length))
        m[std::string(buffer, length)] = row.type;
    }
    for (const TFeatureTypeRow& row : KNameAliases) m[row.name] = row.type;
    return m;
  }();
  return map;
}

}  // namespace

FeatureType FeatureTypeFromName(const MString& name) {
  char buffer[KMaxNormalisedNameLength];
  size_t length = 0;
  if (!Normalise(name.Data(), name.Length(), buffer, length) || length < 3)
    return FeatureType(KUnknownFeatureType);
  std::string_view normalised(buffer, length);
  if (length == 3 && normalised.find_first_of("0123456789") == std::string_view::npos) {
    for (const TFeatureTypeRow& alias : KCodeAliases)
      if (normalised == alias.name) return FeatureType(alias.type);
    char letters[4] = {buffer[0], buffer[1], buffer[2], 0};
    return FeatureType(Code(letters));
  }
  const TNameMap& map = TheFeatureType();
  auto it = map.find(normalised);
  return FeatureType(it == map.end() ? KUnknownFeatureType : it->second);
}

}  // namespace VeldspireCore
