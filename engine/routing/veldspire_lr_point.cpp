/*
 * Turns a map feature's type into an OpenLR road class and form of way through two tables indexed
 * by that type, after which the roundabout bit may override the form.
 */
#include "routing/veldspire_lr_point.h"

#include <iterator>

#include "mapdata/veldspire_feature_info.h"

namespace VeldspireCore::OpenLR {

std::pair<LRFunctionalRoadClass, LRFormOfWay> RoadClassAndFormOfWayFromFeatureInfo(FeatureInfo info) {
  static constexpr LRFunctionalRoadClass KClasses[] = {
      LRFunctionalRoadClass::FRC0, LRFunctionalRoadClass::FRC0, LRFunctionalRoadClass::FRC1,
      LRFunctionalRoadClass::FRC1, LRFunctionalRoadClass::FRC2, LRFunctionalRoadClass::FRC2,
      LRFunctionalRoadClass::FRC3, LRFunctionalRoadClass::FRC3, LRFunctionalRoadClass::FRC4,
      LRFunctionalRoadClass::FRC5, LRFunctionalRoadClass::FRC6};
  // Must have as many entries as KClasses, whose size alone is checked before both tables are
  // indexed.
  static constexpr LRFormOfWay KForms[] = {
      LRFormOfWay::Motorway,          LRFormOfWay::SlipRoad,          LRFormOfWay::MultipleCarriageway,
      LRFormOfWay::SlipRoad,          LRFormOfWay::SingleCarriageway, LRFormOfWay::SlipRoad,
      LRFormOfWay::SingleCarriageway, LRFormOfWay::SlipRoad,          LRFormOfWay::SingleCarriageway,
      LRFormOfWay::SingleCarriageway, LRFormOfWay::SingleCarriageway};
  const uint32_t type = static_cast<uint32_t>(info.Type());
  std::pair<LRFunctionalRoadClass, LRFormOfWay> result(LRFunctionalRoadClass::FRC7, LRFormOfWay::SingleCarriageway);
  // Types 0 to 10 are in the tables: type 3 gives FRC1 and SlipRoad. Higher ones keep the defaults
  // set above.
  if (type < std::size(KClasses)) result = {KClasses[type], KForms[type]};
  if (info.IsRoute() && (info.RawValue() & FeatureInfo::KRoundabout) != 0) result.second = LRFormOfWay::Roundabout;
  return result;
}

}  // namespace VeldspireCore::OpenLR
