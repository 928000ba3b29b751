/*
 * Builds the XML in one string: nodes, then ways that name them by id, then a turn restriction
 * that names two ways. Nodes must precede ways, since ReadOsmRoads collects locations in the same
 * pass that reads the ways.
 */
#include "osm2vdm1/veldspire_osm_grid_town.h"

#include <cstdio>
#include <vector>

namespace VeldspireTest {

std::string OsmGridTownXml() {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><osm version="0.6" generator="grid">)";
  // Ids run row by row from 1 to 12: column 2 of row 1 is 1 + 1 * 4 + 2 = 7. Streets join by
  // sharing them.
  const auto node = [](int column, int row) { return std::to_string(1 + row * 4 + column); };
  for (int row = 0; row < 3; row++)
    for (int column = 0; column < 4; column++) {
      char text[160];
      std::snprintf(text, sizeof text, R"(<node id="%s" version="1" lat="%.4f" lon="%.4f">)", node(column, row).c_str(),
                    47.1 + 0.001 * row, 8.9985 + 0.001 * column);
      xml += text;
      if (row == 1 && column == 2) xml += R"(<tag k="highway" v="traffic_signals"/>)";
      xml += "</node>";
    }
  // Ids follow the order of the addWay calls; the relation has 100 and 105 written in, so
  // inserting an earlier way would shift its targets.
  int way = 100;
  const auto addWay = [&](const std::vector<std::string>& nodes, const std::string& tags) {
    xml += "<way id=\"" + std::to_string(way++) + "\" version=\"1\">";
    for (const std::string& n : nodes) xml += "<nd ref=\"" + n + "\"/>";
    xml += tags + "</way>";
  };
  const auto residential = [](const std::string& name) {
    return R"(<tag k="highway" v="residential"/><tag k="name" v=")" + name + R"("/>)";
  };
  addWay({node(0, 0), node(1, 0)}, residential("South Street"));              // 100
  addWay({node(1, 0), node(2, 0), node(3, 0)}, residential("South Street"));  // 101
  addWay({node(0, 1), node(1, 1), node(2, 1), node(3, 1)},
         residential("Middle Street") + R"(<tag k="oneway" v="yes"/>)");
  addWay({node(0, 2), node(1, 2), node(2, 2), node(3, 2)}, residential("North Street"));  // 103
  for (int column = 0; column < 4; column++)
    addWay({node(column, 0), node(column, 1), node(column, 2)},
           column == 2 ? R"(<tag k="highway" v="tertiary"/><tag k="name" v="High Street"/>)"
                       : residential("Lane " + std::to_string(column)));  // 104 to 107
  // Way 100 ends at node 2, where way 105 (column 1) starts northwards. FileRoads only uses
  // restrictions whose via node ends both ways.
  xml += R"(<relation id="300" version="1"><member type="way" ref="100" role="from"/>)"
         R"(<member type="node" ref=")" +
         node(1, 0) +
         R"(" role="via"/><member type="way" ref="105" role="to"/>)"
         R"(<tag k="type" v="restriction"/><tag k="restriction" v="no_left_turn"/></relation></osm>)";
  return xml;
}

}  // namespace VeldspireTest
