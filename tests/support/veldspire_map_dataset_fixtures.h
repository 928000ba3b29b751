// Map data set fixtures: a framework data set over in-memory maps, and the
// objects of one layer of a map.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_stream_fixtures.h"

namespace VeldspireCore {
class CMapDataBase;
class FrameworkEngine;
class Projection;
}  // namespace VeldspireCore

namespace VeldspireTest {

struct Vdm1Projection;

// A new framework engine with the built-in font and accessors.
std::shared_ptr<VeldspireCore::FrameworkEngine> MakeFrameworkEngine();

// A data set (with a new engine) whose main map is an empty in-memory
// map in the projection (which may be null); its in-memory map takes the
// same projection.
std::shared_ptr<VeldspireCore::FrameworkMapDataSet> MakeMemoryMapDataSet(
    std::shared_ptr<VeldspireCore::Projection> projection);

// Every object of the layer, in ascending id order.
std::vector<std::unique_ptr<VeldspireCore::MapObject>> LayerObjects(VeldspireCore::CMapDataBase& map,
                                                                    const char* layer);

// A VDM1 file of one layer holding one polygon that fills the extent
// given, with the data-set name given, in the projection (null: Web
// Mercator).
std::unique_ptr<TempFile> Vdm1MapFile(const std::string& layer, const VeldspireCore::Rect& extent,
                                      const std::string& dataSetName = "Test map",
                                      const Vdm1Projection* projection = nullptr);

}  // namespace VeldspireTest
