// The synthetic test towns: their objects, the VDM1 file with its text and
// street indexes, and the in-memory map of the same objects.
#include "support/veldspire_test_town.h"

#include <algorithm>
#include <random>
#include <set>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "find/veldspire_place_bounds.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_map_database.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// The values index KLayerNames and the constructor's item lists, and serve as layer numbers in the
// street index, so a change of order here needs the same change in KLayerNames.
enum TLayer : size_t { KVillage, KTownPlace, KCity, KPostCode, KBoundary, KMinorRoad, KMajorRoad, KBuilding, KAmenity };
const char* const KLayerNames[] = {"place/village", "place/town", "place/city", "postcode", "boundary/minor",
                                   "road/minor",    "road/major", "building",   "amenity"};

const char* const KStreetNames[] = {"High Street",   "Church Road",   "Mill Lane",     "Station Road",  "Park Avenue",
                                    "Victoria Road", "Green Lane",    "Manor Road",    "Queens Road",   "Kings Road",
                                    "New Road",      "School Lane",   "North Street",  "South Street",  "West Street",
                                    "East Street",   "Chapel Street", "London Road",   "Bridge Street", "Grove Road",
                                    "Orchard Close", "Meadow Way",    "Church Street", "Castle Hill"};
const char* const KTownSyllables[] = {"al",  "ber", "cor", "dun", "el",  "fen", "gar", "hol",
                                      "is",  "kel", "lin", "mar", "nor", "os",  "pen", "ros",
                                      "sel", "tor", "ul",  "ven", "wil", "yor", "ash", "bro"};

constexpr int KStreetsPerTown = 8;
// The last house of a side is centred at 4,000 + 800 + 34 * 1,600 = 59,200 and ends at 59,360; one
// more would stand beyond the street's end at 60,000.
constexpr int KHousesPerSide = 35;
// Streets run along x from 4,000 to 60,000 units into the town, in three
// pieces, 7,000 units apart from y = 5,000.
constexpr int32_t KStreetStart = 4000;
constexpr int32_t KPieceEnds[] = {4000, 22000, 42000, 60000};
constexpr int32_t KFirstStreet = 5000;
// The eight streets lie at 5,000 to 54,000. The fourth, at 26,000, and the fifth, at 33,000, leave
// the town's middle line at 32,000 free, so each street belongs to one post-code half.
constexpr int32_t KStreetGap = 7000;
// Houses stand 15 m from the street, 50 m apart, 10 m square.
constexpr int32_t KHouseOffset = 480;
constexpr int32_t KHouseStep = 1600;
constexpr int32_t KHouseHalf = 160;

FeatureInfo Feature(const char (&code)[4], uint32_t subType = 0) {
  return FeatureInfo(ThreeLetterFeatureType(code), subType);
}

std::vector<Point> Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {Point(x0, y0), Point(x1, y0), Point(x1, y1), Point(x0, y1)};
}

}  // namespace

// The common source of both maps: MapObject makes a map object for the in-memory map and the place
// rule, Record a record for the file, from the same fields.
struct TestTown::TObject {
  size_t layer;
  MapObjectType type;
  std::vector<std::vector<Point>> contours;
  FeatureInfo info;
  // UTF-8: the label, then NUL-separated key=value entries.
  std::string attributes;

  std::unique_ptr<CBasicMapObject> MapObject(std::shared_ptr<Projection> projection, uint64_t id) const {
    auto object =
        std::make_unique<CBasicMapObject>(RefCountedString(KLayerNames[layer]), type, std::move(projection), id);
    for (const std::vector<Point>& points : contours) {
      Contour& contour = object->AppendContour();
      for (const Point& p : points) contour.AppendPoint(OutlinePoint(p));
      contour.SetClosed(type == MapObjectType::Polygon);
    }
    object->SetStringAttributes(String(attributes));
    object->SetFeatureInfo(info);
    return object;
  }

  Vdm1Object Record() const {
    Vdm1Object record;
    record.type = static_cast<uint32_t>(type);
    record.contours = contours;
    record.integerAttribute = info.RawValue();
    record.attributes = attributes;
    return record;
  }
};

TestTown::TestTown(const TestTownParam& param) : m_param(param) {
  // The projection of every file the writer makes (its default record).
  {
    // A throwaway file is written and opened just to read its projection. This comes first because
    // StreetIndexEntries and MemoryMap need m_projection to build their objects.
    const Vdm1File plain = SimpleVdm1Writer({"x"}).Write();
    m_projection = CType1MapDataBase(plain.Stream()).Projection();
  }
  std::mt19937 random(param.seed);
  // The first number drawn is the first town's seed, and AddTown raises it by one per town, so
  // each town has a generator of its own.
  uint32_t seed = static_cast<uint32_t>(random());
  for (int ty = 0; ty < param.townsPerSide; ty++)
    for (int tx = 0; tx < param.townsPerSide; tx++) AddTown(tx, ty, seed);

  Vdm1Writer writer;
  writer.majorVersion = param.majorVersion;
  writer.minorVersion = param.minorVersion;
  const int32_t side = KTownSize * param.townsPerSide;
  writer.global->extent = Rect(0, 0, side, side);
  writer.lowResolutionTable = true;
  // Layers without objects get a list too, so that layer numbers match TLayer: a single town is a
  // village and leaves the town, city and boundary layers empty.
  std::vector<std::vector<Vdm1Item>> items(std::size(KLayerNames));
  Vdm1TextIndex textIndex;
  textIndex.attributeNames = {"pco"};
  for (size_t i = 0; i < m_objects.size(); i++) {
    const TObject& object = m_objects[i];
    // The position in m_objects is the object's tag in the tree, the text index and the street
    // index, so m_objects must keep its order once these are built.
    items[object.layer].push_back(Vdm1MakeItem(static_cast<int32_t>(i), object.Record()));
    for (Vdm1IndexedText& text :
         Vdm1IndexTexts(object.layer, static_cast<int32_t>(i), object.attributes, textIndex.attributeNames))
      textIndex.texts.push_back(std::move(text));
  }
  for (size_t l = 0; l < items.size(); l++) {
    Vdm1Layer layer;
    layer.name = KLayerNames[l];
    layer.data = Vdm1BuildTree(std::move(items[l]), writer.global->extent, 32, true);
    layer.contentFlags = l == KMinorRoad || l == KMajorRoad ? 0x2 : 0x1;
    writer.layers.push_back(std::move(layer));
  }
  writer.textIndex = std::move(textIndex);
  // The first file is written before the street index is set and the second after it, with the
  // writer otherwise unchanged, so the street index is all that is added between them.
  m_withoutStreetIndex = writer.Write();
  Vdm1StreetIndex streetIndex;
  streetIndex.entries = StreetIndexEntries();
  m_entryCount = streetIndex.entries.size();
  writer.streetIndex = std::move(streetIndex);
  m_indexed = writer.Write();
}

// Defined here because destroying m_objects needs the full TObject, which the header only
// declares.
TestTown::~TestTown() = default;

size_t TestTown::ObjectCount() const noexcept { return m_objects.size(); }

// Adds the objects to m_objects and the names and numbers behind them to m_towns. A town has 509
// objects, 480 of them buildings and 24 street pieces, and every third town a boundary as well;
// the default four towns make 2,037.
void TestTown::AddTown(int tx, int ty, uint32_t& seed) {
  std::mt19937 random(seed++);
  const int32_t ox = tx * KTownSize;
  const int32_t oy = ty * KTownSize;
  const int32_t cx = ox + KTownSize / 2;
  const int32_t cy = oy + KTownSize / 2;
  const size_t index = m_towns.size();
  TTown& town = m_towns.emplace_back();

  // A name no other town has.
  std::set<std::string> names;
  for (const TTown& other : m_towns) names.insert(other.name);
  do {
    town.name.clear();
    for (int s = 0; s < 3; s++) town.name += KTownSyllables[random() % std::size(KTownSyllables)];
    town.name[0] = static_cast<char>(town.name[0] - 'a' + 'A');
  } while (names.count(town.name));

  // The kinds take turns by town index: four towns are a village, a town polygon, a city with its
  // boundary, and a village again.
  switch (index % 3) {
    case 0:
      m_objects.push_back({KVillage, MapObjectType::Point, {{Point(cx, cy)}}, Feature("vil"), town.name});
      break;
    case 1:
      m_objects.push_back({KTownPlace,
                           MapObjectType::Polygon,
                           {Square(cx - 28000, cy - 28000, cx + 28000, cy + 28000)},
                           Feature("tow"),
                           town.name});
      break;
    default:
      m_objects.push_back({KCity, MapObjectType::Point, {{Point(cx, cy)}}, Feature("cit"), town.name});
      m_objects.push_back({KBoundary,
                           MapObjectType::Polygon,
                           {Square(cx - 30000, cy - 30000, cx + 30000, cy + 30000)},
                           Feature("bou", 8),
                           town.name});
      break;
  }

  const std::string prefix = town.name.substr(0, 2);
  for (int half = 0; half < 2; half++) {
    std::string& code = town.postCodes[half];
    // The index keeps codes apart when two names begin alike. A town 0 named Albercor gets AL0 1N
    // and AL0 1S after the upper-casing below.
    code = prefix + std::to_string(index) + (half == 0 ? " 1N" : " 1S");
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<Point> area = half == 0 ? Square(ox + 1000, cy, ox + KTownSize - 1000, oy + KTownSize - 1000)
                                              : Square(ox + 1000, oy + 1000, ox + KTownSize - 1000, cy);
    m_objects.push_back(
        {KPostCode, MapObjectType::Polygon, {area}, Feature("pco"), Vdm1Attributes(code, {"pco=" + code})});
  }

  std::vector<const char*> streetNames(std::begin(KStreetNames), std::end(KStreetNames));
  // Taking the first eight of a shuffled list gives no name twice within a town, but four towns
  // need 32 of 24 names, so some recur between towns. The standard leaves open how std::shuffle
  // uses the generator, so the choice may differ between libraries.
  std::shuffle(streetNames.begin(), streetNames.end(), random);
  for (int k = 0; k < KStreetsPerTown; k++) {
    TStreet& street = town.streets.emplace_back();
    street.name = streetNames[k];
    const int32_t y = oy + KFirstStreet + KStreetGap * k;
    street.postCode = town.postCodes[y > cy ? 0 : 1];
    const bool major = k == 3;
    // The three pieces are separate objects with one name, and StreetIndexEntries decides on each
    // piece by itself.
    for (int p = 0; p < 3; p++)
      m_objects.push_back({major ? KMajorRoad : KMinorRoad,
                           MapObjectType::Line,
                           {{Point(ox + KPieceEnds[p], y), Point(ox + KPieceEnds[p + 1], y)}},
                           FeatureInfo(FeatureType(major ? 4 : 10)),
                           street.name});
    for (int i = 0; i < KHousesPerSide; i++) {
      const int32_t x = ox + KStreetStart + KHouseStep / 2 + KHouseStep * i;
      for (int side = 0; side < 2; side++) {
        // Odd numbers on the left (north), even on the right.
        const int number = 2 * i + 1 + side;
        // A number left out keeps its gap, as x comes from i and not from a count of houses. Of 1
        // to 70 the ten multiples of 7 go to missing, and 60 buildings remain per street.
        if (number % 7 == 0) {
          street.missing.push_back(number);
          continue;
        }
        street.numbers.push_back(number);
        const int32_t hy = side == 0 ? y + KHouseOffset : y - KHouseOffset;
        std::vector<std::string> entries{"addr:housenumber=" + std::to_string(number)};
        if (number % 5 == 0) entries.push_back("addr:street=" + street.name);
        m_objects.push_back({KBuilding,
                             MapObjectType::Polygon,
                             {Square(x - KHouseHalf, hy - KHouseHalf, x + KHouseHalf, hy + KHouseHalf)},
                             Feature("bui"),
                             Vdm1Attributes("", entries)});
      }
    }
  }
  // The bypass spans the full town width, so those of towns side by side join. Its type 0 keeps it
  // out of the street index although it has a name and crosses the northern post-code area.
  m_objects.push_back({KMajorRoad,
                       MapObjectType::Line,
                       {{Point(ox, oy + 62000), Point(ox + KTownSize, oy + 62000)}},
                       FeatureInfo(FeatureType(0)),
                       town.name + " Bypass"});
  m_objects.push_back({KAmenity, MapObjectType::Point, {{Point(cx + 1000, cy + 1000)}}, Feature("pbu"), "Town Hall"});
}

std::vector<Vdm1StreetIndexEntry> TestTown::StreetIndexEntries() const {
  // The places' bounds as the generic search makes them, over a map of the
  // same objects, where it looks for their boundaries.
  const std::unique_ptr<CMemoryMapDataBase> map = MemoryMap();
  const std::vector<CMapDataBase*> databases{map.get()};
  struct TPlace {
    size_t index;
    uint16_t attribute;
    std::unique_ptr<CBasicMapObject> object;
    std::unique_ptr<PlaceBounds> bounds;
  };
  std::vector<TPlace> places;
  for (size_t i = 0; i < m_objects.size(); i++) {
    const size_t layer = m_objects[i].layer;
    if (layer != KVillage && layer != KTownPlace && layer != KCity && layer != KPostCode) continue;
    TPlace& place = places.emplace_back();
    place.index = i;
    place.attribute = layer == KPostCode ? 2 : 1;
    // Held by pointer, so the object given to PlaceBounds keeps its address when places grows and
    // moves its elements.
    place.object = m_objects[i].MapObject(m_projection, i + 1);
    place.bounds = std::make_unique<PlaceBounds>(*place.object, &databases, nullptr);
  }
  std::vector<Vdm1StreetIndexEntry> entries;
  for (size_t i = 0; i < m_objects.size(); i++) {
    const TObject& object = m_objects[i];
    const FeatureType type = object.info.Type();
    // The streets a search near a place can find: named roads other than
    // motorways and their links.
    if ((object.layer != KMinorRoad && object.layer != KMajorRoad) || type <= 1 || !FeatureTypeIsRoad(type) ||
        object.attributes.empty())
      continue;
    const std::unique_ptr<CBasicMapObject> street = object.MapObject(m_projection, i + 1);
    // A piece gets an entry for each place that holds it, so it may have several, or none. Four
    // towns mean up to 96 pieces against 12 places, 1,152 tests.
    for (const TPlace& place : places)
      if (StreetIsInPlace(*place.bounds, *street))
        entries.push_back({object.layer, static_cast<int32_t>(i), std::nullopt, place.attribute,
                           m_objects[place.index].layer, static_cast<int32_t>(place.index), std::nullopt});
  }
  return entries;
}

std::unique_ptr<CType1MapDataBase> TestTown::OpenIndexed() const {
  return std::make_unique<CType1MapDataBase>(m_indexed.Stream());
}

// Builds a new map on each call, owned by the caller. The constructor already reaches it through
// StreetIndexEntries, so it may rely on m_projection and m_objects but not on m_indexed.
std::unique_ptr<CMemoryMapDataBase> TestTown::MemoryMap() const {
  CWritableDataBaseParam param;
  param.projection = m_projection;
  auto map = std::make_unique<CMemoryMapDataBase>(param);
  for (size_t i = 0; i < m_objects.size(); i++) {
    const std::unique_ptr<CBasicMapObject> object = m_objects[i].MapObject(m_projection, 0);
    uint64_t id = 0;
    map->InsertMapObject(object->Type(), *object->LayerName(), *object, object->StringAttributes(),
                         object->FeatureInfo(), id, false);
  }
  return map;
}

}  // namespace VeldspireTest
