// Fixtures for tests of the map object: data sets over in-memory maps in a
// chosen projection, and style-sheet lists from texts.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace VeldspireCore {
class FrameworkMapDataSet;
class StyleSheetData;
}  // namespace VeldspireCore

namespace VeldspireTest {

// A data set (with a new engine) whose main map is an empty in-memory map in
// the PROJ definition; an empty definition gives a map without projection.
std::shared_ptr<VeldspireCore::FrameworkMapDataSet> ProjectedMapDataSet(const char* definition);
// The same in spherical Web Mercator.
std::shared_ptr<VeldspireCore::FrameworkMapDataSet> WebMercatorMapDataSet();

// Style sheets made from the texts, in order.
std::vector<std::shared_ptr<VeldspireCore::StyleSheetData>> StyleSheets(std::initializer_list<std::string> texts);

}  // namespace VeldspireTest
