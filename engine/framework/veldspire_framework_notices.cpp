// Framework: the framework legends draw through.
#include <cstdint>
#include <utility>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"

namespace VeldspireCore {

namespace {

// Half the side of the legend map's one polygon in map units: 10,000 km.
constexpr int32_t KLegendMapHalfSide = 320000000;

// A Mercator map holding one polygon, in layer "_dummy", that covers more
// than the world: the legend draws its samples with the map's style on it.
std::unique_ptr<CMemoryMapDataBase> LegendMap() {
  CWritableDataBaseParam param;
  param.projection = Projection::NewMercator(TMercatorParam());
  auto map = std::make_unique<CMemoryMapDataBase>(param);
  Contour square;
  constexpr int32_t h = KLegendMapHalfSide;
  for (const OutlinePoint& corner :
       {OutlinePoint(-h, -h), OutlinePoint(h, -h), OutlinePoint(h, h), OutlinePoint(-h, h)})
    square.AppendPoint(corner);
  square.SetClosed(true);
  uint64_t id = 0;
  map->InsertMapObject(MapObjectType::Polygon, Text(u"_dummy"), square, Text(), FeatureInfo(), id, false);
  return map;
}

}  // namespace

std::unique_ptr<Framework> Framework::CreateLegendFramework(Result& result) const {
  std::unique_ptr<Framework> legend;
  result = AtBoundary([&]() -> Result {
    std::unique_ptr<CMemoryMapDataBase> map = LegendMap();
    Result copyResult;
    std::shared_ptr<FrameworkEngine> engine = m_engine->Copy(copyResult, true);
    if (!engine) return copyResult;
    auto dataSet = std::make_shared<FrameworkMapDataSet>(engine, std::move(map));

    // The main sheet's own record: the legend matches the map even after
    // the sheet's file has changed or gone. The variables go with it, since
    // the sheet may use them as entities.
    const StyleSheetList sheets{m_map->StyleSheets().front()};
    legend.reset(new Framework());
    const Result constructed = legend->Construct(Param(), std::move(engine), std::move(dataSet), &sheets,
                                                 &m_map->StyleSheetVariables(), nullptr);
    if (constructed) return constructed;
    legend->m_map->SetPixelSize(m_map->PixelSize());
    legend->SetLocale(m_locale.c_str());
    legend->m_metricUnits = m_metricUnits;
    return KErrorNone;
  });
  if (result) legend.reset();
  return legend;
}

}  // namespace VeldspireCore
