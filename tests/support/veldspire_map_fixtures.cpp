/*
 * Makes map data sets from a projection definition and style sheets from texts, leaving the data
 * set itself to MakeMemoryMapDataSet.
 */
#include "support/veldspire_map_fixtures.h"

#include "base/veldspire_string.h"
#include "geometry/veldspire_projection.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_map_dataset_fixtures.h"

using namespace VeldspireCore;

namespace VeldspireTest {

std::shared_ptr<FrameworkMapDataSet> ProjectedMapDataSet(const char* definition) {
  std::shared_ptr<Projection> projection;
  // A null definition is treated like an empty one: the pointer stays null and the data set is
  // made without a projection. The null test must come first, since the second test reads the
  // character.
  if (definition && *definition) projection = std::make_shared<Projection>(String(definition));
  return MakeMemoryMapDataSet(std::move(projection));
}

std::shared_ptr<FrameworkMapDataSet> WebMercatorMapDataSet() { return ProjectedMapDataSet(KWebMercatorDefinition); }

std::vector<std::shared_ptr<StyleSheetData>> StyleSheets(std::initializer_list<std::string> texts) {
  std::vector<std::shared_ptr<StyleSheetData>> sheets;
  for (const std::string& text : texts) sheets.push_back(std::make_shared<StyleSheetData>(text.data(), text.size()));
  return sheets;
}

}  // namespace VeldspireTest
