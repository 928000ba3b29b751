// Converting a decoded vector tile into map objects through the database's
// built-in import rules.
#include <fmt/format.h>

#include <memory>
#include <vector>

#include "base/veldspire_result.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_tile_utils.h"
#include "geometry/veldspire_transform.h"
#include "import/veldspire_object_input.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "online/veldspire_mvt_database.h"
#include "online/veldspire_mvt_object_input.h"
#include "online/veldspire_mvt_tile.h"

namespace VeldspireCore::Mvt {

namespace {

// The object as the search hands it out before styling: style index -1.
constexpr UserData KNoStyle = MakeUserData(-1, 0);

}  // namespace

std::shared_ptr<Mvt::Tile> DataBase::CreateTile(const TileData& data, int zoom, int x, int y) {
  const RectFP bounds = TileUtils::MercatorTileToMapCoords(zoom, x, y);
  const Rect clip = bounds.Rounded();
  auto tile = std::make_shared<Mvt::Tile>();

  Layer& outline = tile->layers.emplace_back(*LayerName(0));
  auto rectangle = std::make_unique<CBasicMapObject>(LayerName(0), MapObjectType::Polygon, m_projection, 0);
  rectangle->SetUserData(KNoStyle);
  Contour& ring = rectangle->AppendContour();
  ring.AppendPoint(OutlinePoint(clip.minX, clip.minY));
  ring.AppendPoint(OutlinePoint(clip.maxX, clip.minY));
  ring.AppendPoint(OutlinePoint(clip.maxX, clip.maxY));
  ring.AppendPoint(OutlinePoint(clip.minX, clip.maxY));
  ring.SetClosed(true);
  outline.objects.push_back(std::move(rectangle));

  // Each layer in units of its own extent; tile y grows downwards.
  for (const TileData::Layer& layer : data.layers) {
    if (layer.extent == 0) throw Result(KErrorCorrupt);
    const double scale = (bounds.maxX - bounds.minX) / layer.extent;
    const AffineTransform transform(scale, 0, 0, -scale, bounds.minX, bounds.maxY);
    ReadMapObjectsFromLayer(*tile, layer, transform, clip);
  }
  return tile;
}

void DataBase::ReadMapObjectsFromLayer(Mvt::Tile& tile, const TileData::Layer& layer, const AffineTransform& transform,
                                       const Rect& clip) {
  const String clipText(fmt::format("{},{},{},{}", clip.minX, clip.minY, clip.maxX, clip.maxY));
  const String clipKey("_clip");
  std::vector<std::unique_ptr<ImportRules::CObjectOutput>> outputs;
  std::vector<Contour> contours;
  // Consecutive outputs mostly go to the same layer.
  int lastIndex = -1;
  Layer* lastLayer = nullptr;
  const TKeyFilter keys(layer);
  for (const TileData::Feature& feature : layer.features) {
    const ObjectInput input(layer, feature, keys);
    input.ApplyRuleArray(*m_ruleArray, outputs, static_cast<MapObjectType>(feature.type));
    bool decoded = false;
    for (const std::unique_ptr<ImportRules::CObjectOutput>& output : outputs) {
      if (lastIndex < 0 || !(*LayerName(size_t(lastIndex)) == output->layer)) {
        const int index = LayerIndex(output->layer);
        if (index < 0) continue;
        lastIndex = index;
        lastLayer = nullptr;
        for (Layer& candidate : tile.layers)
          if (candidate.name == output->layer) lastLayer = &candidate;
        if (!lastLayer) lastLayer = &tile.layers.emplace_back(output->layer);
      }
      // Decoded once for all the feature's objects.
      if (!decoded) {
        contours.clear();
        feature.DecodeGeometry(transform, contours);
        decoded = true;
      }
      const auto type = static_cast<MapObjectType>(output->objectType);
      auto object = std::make_unique<CBasicMapObject>(LayerName(size_t(lastIndex)), type, m_projection, feature.id);
      object->SetFeatureInfo(output->featureInfo);
      object->SetUserData(KNoStyle);
      if (!output->stringAttributes.IsEmpty()) object->SetStringAttributes(output->stringAttributes);
      std::vector<Contour>& target = object->ContourVector();
      if (type == MapObjectType::Line) {
        // A line that lies wholly outside the tile is left out.
        Outline clipped;
        for (const Contour& contour : contours) contour.AppendClippedContour(clipped, clip);
        if (clipped.Contours() == 0) continue;
        target.reserve(clipped.Contours());
        for (size_t i = 0; i < clipped.Contours(); i++) target.push_back(std::move(clipped.ContourAt(i)));
      } else {
        // The feature's last object takes the decoded contours.
        if (&output == &outputs.back())
          target = std::move(contours);
        else
          target = contours;
        if (type == MapObjectType::Polygon) object->SetStringAttribute(clipKey, clipText);
      }
      lastLayer->objects.push_back(std::move(object));
    }
  }
}

}  // namespace VeldspireCore::Mvt
