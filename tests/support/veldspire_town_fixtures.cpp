/*
 * Writes a map file holding a square grid of towns that are alike but for their position and tags,
 * all from fixed arithmetic. The TownFile constructor makes one item list per layer, lets AddTown
 * fill them town by town, then builds a tree from each list and writes the result to its path. One
 * running tag numbers the objects over all towns and layers and ends as the object count. AddTown
 * addresses layers by fixed position, so the name arrays must keep their order.
 */
#include "support/veldspire_town_fixtures.h"

#include <iterator>

using namespace VeldspireCore;

namespace VeldspireTest {

const char* const KTownLayers[4] = {"building", "road/minor", "poi", "park"};
const char* const KDrawingTownLayers[6] = {"building", "road/minor", "poi", "park", "road/major", "water"};

// Appends 100 objects, or 102 for drawing, and advances tag by as many. The layers are indexed
// without a check, so the caller must supply at least four lists, or six for drawing.
void AddTown(std::vector<std::vector<Vdm1Item>>& layers, int32_t ox, int32_t oy, int32_t& tag, bool forDrawing) {
  for (int i = 0; i < 40; i++) {
    const int32_t x = ox + 800 * (i % 8) + 200;
    const int32_t y = oy + 6000 * (i / 8) + 300;
    Vdm1Object b;
    b.type = 2;
    b.deltas = true;
    b.contours = {{{x, y}, {x + 500, y}, {x + 500, y + 400}, {x + 250, y + 600}, {x, y + 400}}};
    b.integerAttribute = 0x00000A00;
    std::vector<std::string> entries;
    if (i % 4 == 0) entries.push_back("addr:housenumber=" + std::to_string(i + 1));
    // The remainder is taken before the product, so the values are 6, 10, 14, 18 and 22: building
    // 7 gets 6 + 2 * 4 = 14.
    if (forDrawing && i % 3 != 2) entries.push_back("_t=" + std::to_string(6 + i % 5 * 4));
    if (!entries.empty()) b.attributes = Vdm1Attributes("", entries);
    layers[0].push_back(Vdm1MakeItem(tag++, b));
  }
  for (int i = 0; i < 30; i++) {
    Vdm1Object r;
    r.deltas = true;
    const int32_t x = ox + 1000 * i + 100;
    r.contours = {{{x, oy + 100},
                   {x + 40, oy + 6000},
                   {x - 30, oy + 12000},
                   {x + 20, oy + 18000},
                   {x, oy + 24000},
                   {x + 10, oy + 31000}}};
    r.integerAttribute = 0x00000283;
    r.attributes = Vdm1Attributes("", {"maxspeed=30"});
    // An index into the writer's strings, which the constructor fills with 30 street names, so
    // road i has the same name in every town. The two loops must keep the same count.
    r.stringReferences = {static_cast<uint32_t>(i)};
    size_t layer = 1;
    if (forDrawing) {
      // Every fifth road is a major one-way road; every seventh a bridge and
      // every eleventh a tunnel.
      if (i % 5 == 0) {
        layer = 4;
        r.integerAttribute = 0x00000B03;
      }
      // Only the low two bits are replaced, so a major road stays one: road 10 goes from 0xB03 to
      // 0xB01, and road 5 below to 0xB02. Below 30 no road meets both conditions.
      if (i % 7 == 3) r.integerAttribute = (*r.integerAttribute & ~3u) | 1;
      if (i % 11 == 5) r.integerAttribute = (*r.integerAttribute & ~3u) | 2;
    }
    layers[layer].push_back(Vdm1MakeItem(tag++, r));
  }
  for (int i = 0; i < 20; i++) {
    Vdm1Object p;
    p.type = 0;
    p.contours = {{{ox + 1500 * i + 700, oy + 16000 + 400 * i}}};
    p.attributes = Vdm1Attributes("Shop " + std::to_string(i), {"shop=bakery"});
    layers[2].push_back(Vdm1MakeItem(tag++, p));
  }
  for (int i = 0; i < 10; i++) {
    const int32_t x = ox + 3000 * i + 300;
    const int32_t y = oy + 26000;
    Vdm1Object park;
    park.type = 2;
    park.multiple = true;
    park.deltas = true;
    park.contours = {{{x, y}, {x + 2400, y}, {x + 2400, y + 2400}, {x, y + 2400}},
                     {{x + 800, y + 800}, {x + 1200, y + 800}, {x + 1200, y + 1200}, {x + 800, y + 1200}}};
    park.attributes = Vdm1Attributes("Park " + std::to_string(i), {"leisure=park"});
    layers[3].push_back(Vdm1MakeItem(tag++, park));
  }
  if (forDrawing) {
    // A lake and a cross street over the middle of the town.
    Vdm1Object lake;
    lake.type = 2;
    lake.deltas = true;
    lake.contours = {{{ox + 20000, oy + 20000},
                      {ox + 26000, oy + 19000},
                      {ox + 27000, oy + 23000},
                      {ox + 22000, oy + 25000},
                      {ox + 19000, oy + 22500}}};
    lake.attributes = Vdm1Attributes("Lake", {"natural=water"});
    layers[5].push_back(Vdm1MakeItem(tag++, lake));
    Vdm1Object street;
    street.deltas = true;
    street.contours = {{{ox + 100, oy + 15000}, {ox + 16000, oy + 15200}, {ox + 31000, oy + 15000}}};
    street.integerAttribute = 0x00000303;
    layers[4].push_back(Vdm1MakeItem(tag++, street));
  }
}

TownFile::TownFile(int townsPerSide, bool forDrawing)
    : m_extent(0, 0, KTownSize * townsPerSide, KTownSize * townsPerSide) {
  const char* const* names = forDrawing ? KDrawingTownLayers : KTownLayers;
  // Sized from the same array that names is taken from, because the loop over items reads names at
  // each index.
  std::vector<std::vector<Vdm1Item>> items(forDrawing ? std::size(KDrawingTownLayers) : std::size(KTownLayers));
  int32_t tag = 0;
  for (int ty = 0; ty < townsPerSide; ty++)
    for (int tx = 0; tx < townsPerSide; tx++) AddTown(items, tx * KTownSize, ty * KTownSize, tag, forDrawing);
  m_objects = tag;
  Vdm1Writer writer;
  writer.global->extent = m_extent;
  std::vector<std::string> streets;
  for (int i = 0; i < 30; i++) streets.push_back("name=Street " + std::to_string(i));
  writer.strings = streets;
  for (size_t i = 0; i < items.size(); i++) {
    Vdm1Layer layer;
    layer.name = names[i];
    layer.data = Vdm1BuildTree(std::move(items[i]), m_extent, 64, true);
    writer.layers.push_back(std::move(layer));
  }
  const Vdm1File file = writer.Write();
  WriteFileBytes(m_path.Path(), file.bytes.data(), file.bytes.size());
}

}  // namespace VeldspireTest
