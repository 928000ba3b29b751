// Converting a decoded vector tile into map objects through the database's
// built-in import rules.
//
// The rules see a feature only through its source layer's name, its type
// and its tags, so features of one layer with the same type and tags make
// the same outputs: the rules run once for each such set, and what they
// give is kept ready (database layer, tile layer, feature information,
// attributes with the tile's "_clip" for polygons) for every feature that
// has it. A source layer that no commit of the rules can be reached from is
// passed over whole.
//
// What the rules give for a source layer, type and tags is also kept
// across tiles (the same roads, land uses and places recur in neighbouring
// tiles), keyed by the texts themselves since each tile numbers its keys
// and values afresh; the store is bounded and starts again when full.
//
// Objects, their contours, points and attribute texts go into the tile's
// own storage: a feature's points in one copy, the attribute text of one
// set of outputs once for all the objects that have it.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/veldspire_result.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_tile_utils.h"
#include "geometry/veldspire_transform.h"
#include "import/veldspire_import_rules.h"
#include "import/veldspire_object_input.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "online/veldspire_mvt_database.h"
#include "online/veldspire_mvt_object_input.h"
#include "online/veldspire_mvt_tile.h"
#include "style/veldspire_expression_value.h"

namespace VeldspireCore::Mvt {

namespace {

// Source layers whose verdict is kept; beyond them (a service with ever new
// layer names) the verdict is worked out again each time.
constexpr size_t KMaxLayerVerdicts = 256;
// The bounds of the rules' outputs kept across tiles: sets of tags, and
// UTF-16 units of their keys and attributes together.
constexpr size_t KMaxCachedTagSets = 8192;
constexpr size_t KMaxCachedUnits = size_t(4) << 20;

// Appends a text to a key, its length first, so that no two lists of texts
// make the same key.
void AppendKeyText(std::u16string& key, const MString& text) {
  const size_t length = text.Length();
  key.push_back(static_cast<char16_t>(length >> 16));
  key.push_back(static_cast<char16_t>(length & 0xFFFF));
  key.append(reinterpret_cast<const char16_t*>(text.Data()), length);
}

// True when every point lies in the half-open rectangle: clipping an open
// contour of such points gives it back unchanged.
bool InsideHalfOpen(const OutlinePoint* points, size_t count, const Rect& clip) noexcept {
  for (size_t i = 0; i < count; i++) {
    const OutlinePoint& p = points[i];
    if (p.x < clip.minX || p.y < clip.minY || p.x >= clip.maxX || p.y >= clip.maxY) return false;
  }
  return true;
}

// True when there are runs and every one is an open contour of two or more
// points inside the tile, which clipping would give back unchanged.
bool LinesInside(const OutlinePoint* points, const std::vector<TileData::Feature::TRun>& runs, const Rect& clip) {
  if (runs.empty()) return false;
  for (const TileData::Feature::TRun& run : runs)
    if (run.closed || run.count < 2 || !InsideHalfOpen(points + run.first, run.count, clip)) return false;
  return true;
}

}  // namespace

class DataBase::TRuleCache {
 public:
  // One output of the rules, less what belongs to a tile.
  struct TOutput {
    size_t layerIndex;
    MapObjectType type;
    FeatureInfo featureInfo;
    String attributes;
  };

  static uint64_t Hash(std::u16string_view key) noexcept { return std::hash<std::u16string_view>{}(key); }

  // The outputs kept for the key, or null. They stay in place until the
  // next StartLayer.
  const std::vector<TOutput>* Find(std::u16string_view key, uint64_t hash) const noexcept {
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      const int32_t slot = m_slots[s];
      if (slot < 0) return nullptr;
      const TEntry& entry = m_entries[size_t(slot)];
      if (entry.hash == hash && entry.key == key) return &entry.outputs;
    }
  }
  // Keeps the outputs for a key not kept yet and returns them where they
  // are kept; null, keeping nothing, when the store is full or they are
  // too large.
  const std::vector<TOutput>* Add(std::u16string_view key, uint64_t hash, std::vector<TOutput>&& outputs) {
    size_t units = key.size();
    for (const TOutput& output : outputs) units += output.attributes.Length();
    if (units > KMaxCachedUnits / 16 || m_entries.size() >= KMaxCachedTagSets || m_units + units > KMaxCachedUnits)
      return nullptr;
    if (m_slots.empty()) {
      m_slots.assign(KSlots, -1);
      m_entries.reserve(KMaxCachedTagSets);
    }
    const size_t mask = m_slots.size() - 1;
    size_t s = hash & mask;
    while (m_slots[s] >= 0) s = (s + 1) & mask;
    m_slots[s] = static_cast<int32_t>(m_entries.size());
    m_entries.push_back(TEntry{hash, std::u16string(key), std::move(outputs)});
    m_units += units;
    return &m_entries.back().outputs;
  }
  // Starts again when full; outputs found before stay in place until then.
  void StartLayer() {
    if (m_entries.size() < KMaxCachedTagSets && m_units < KMaxCachedUnits - KMaxCachedUnits / 16) return;
    m_entries.clear();
    std::fill(m_slots.begin(), m_slots.end(), -1);
    m_units = 0;
  }

 private:
  struct TEntry {
    uint64_t hash;
    std::u16string key;
    std::vector<TOutput> outputs;
  };
  // Open addressing, at most half full.
  static constexpr size_t KSlots = 2 * KMaxCachedTagSets;
  static_assert((KSlots & (KSlots - 1)) == 0);

  std::vector<TEntry> m_entries;
  std::vector<int32_t> m_slots;
  size_t m_units = 0;
};

class DataBase::TConversion {
 public:
  // What one rule output makes of every feature that has it.
  struct TPrepared {
    size_t layerIndex;
    size_t tileLayer;
    MapObjectType type;
    FeatureInfo featureInfo;
    // The attributes: those kept by the rule cache, or else `attributes`.
    const String* shared;
    String attributes;
    // The attributes in the tile's storage, once an object has them.
    Text kept;
    bool isKept;
  };
  // The outputs of the features of one type and one list of tags.
  struct TEntry {
    uint64_t hash;
    int32_t type;
    std::span<const uint32_t> tags;
    size_t first;
    size_t count;
  };

  // Forgets the sets of the last layer and makes room for a layer of
  // `features` features.
  void StartLayer(size_t features) {
    prepared.clear();
    entries.clear();
    size_t slotCount = 16;
    while (slotCount < features * 2) slotCount *= 2;
    slots.assign(slotCount, -1);
  }

  static uint64_t Hash(int32_t type, std::span<const uint32_t> tags) noexcept {
    uint64_t hash = 0xCBF29CE484222325ULL ^ static_cast<uint32_t>(type);
    for (const uint32_t tag : tags) hash = (hash ^ tag) * 0x100000001B3ULL;
    return hash ^ (hash >> 29);
  }

  // The entry of the feature's type and tags, or the empty slot where it
  // belongs (`found` false).
  int32_t& Slot(const TileData::Feature& feature, uint64_t hash, bool& found) {
    const size_t mask = slots.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      int32_t& slot = slots[s];
      if (slot < 0) {
        found = false;
        return slot;
      }
      const TEntry& entry = entries[size_t(slot)];
      if (entry.hash == hash && entry.type == feature.type && entry.tags.size() == feature.tags.size() &&
          std::equal(entry.tags.begin(), entry.tags.end(), feature.tags.begin())) {
        found = true;
        return slot;
      }
    }
  }

  std::vector<TPrepared> prepared;
  std::vector<TEntry> entries;
  std::vector<int32_t> slots;
  std::vector<std::unique_ptr<ImportRules::CObjectOutput>> outputs;
  // The key of the current feature's tags in the rule cache, after the
  // layer's part of it; and the outputs of a run of the rules.
  std::u16string key;
  size_t layerKeyLength = 0;
  std::vector<TRuleCache::TOutput> ruleOutputs;
  // The decoded geometry of the current feature.
  std::vector<OutlinePoint> points;
  std::vector<TileData::Feature::TRun> runs;
  // The decoded runs of a line clipped to the tile, into the clipped
  // points and runs; runs inside the tile are taken as they are.
  void ClipLines(const Rect& clip);

  // A line's pieces inside the tile.
  std::vector<OutlinePoint> clippedPoints;
  std::vector<TileData::Feature::TRun> clippedRuns;
};

// The decoded runs of a line clipped to the tile, into the conversion's
// clipped points and runs; runs inside the tile are taken as they are.
void DataBase::TConversion::ClipLines(const Rect& clip) {
  TConversion& c = *this;
  c.clippedPoints.clear();
  c.clippedRuns.clear();
  auto append = [&c](const OutlinePoint* points, size_t count, bool closed) {
    c.clippedRuns.push_back(
        TileData::Feature::TRun{static_cast<uint32_t>(c.clippedPoints.size()), static_cast<uint32_t>(count), closed});
    c.clippedPoints.insert(c.clippedPoints.end(), points, points + count);
  };
  for (const TileData::Feature::TRun& run : c.runs) {
    const OutlinePoint* points = c.points.data() + run.first;
    if (!run.closed && run.count > 1 && InsideHalfOpen(points, run.count, clip)) {
      append(points, run.count, false);
      continue;
    }
    Outline clipped;
    ContourView(points, run.count, run.closed).AppendClippedContour(clipped, clip);
    for (size_t k = 0; k < clipped.Contours(); k++) {
      const ContourView piece = clipped.ContourByIndex(k);
      if (piece.OutlinePoints()) {
        append(piece.OutlinePoints(), piece.Points(), piece.Closed());
      } else {
        const size_t start = c.clippedPoints.size();
        for (size_t p = 0; p < piece.Points(); p++) c.clippedPoints.push_back(piece.Point(p));
        c.clippedRuns.push_back(TileData::Feature::TRun{static_cast<uint32_t>(start),
                                                        static_cast<uint32_t>(piece.Points()), piece.Closed()});
      }
    }
  }
}

std::shared_ptr<Mvt::Tile> DataBase::CreateTile(const TileData& data, int zoom, int x, int y) {
  const RectFP bounds = TileUtils::MercatorTileToMapCoords(zoom, x, y);
  const Rect clip = bounds.Rounded();
  auto tile = std::make_shared<Mvt::Tile>(m_projection);

  Layer& outline = tile->layers.emplace_back(*LayerName(0));
  TileObjectPtr rectangle(new (tile->Allocate<TileObject>(1))
                              TileObject(*tile, LayerName(0), MapObjectType::Polygon, FeatureInfo(FeatureType(32)), 0));
  OutlinePoint* corners = tile->Allocate<OutlinePoint>(4);
  corners[0] = OutlinePoint(clip.minX, clip.minY);
  corners[1] = OutlinePoint(clip.maxX, clip.minY);
  corners[2] = OutlinePoint(clip.maxX, clip.maxY);
  corners[3] = OutlinePoint(clip.minX, clip.maxY);
  rectangle->SetContours(new (tile->Allocate<TileContour>(1)) TileContour(corners, 4, true), 1);
  outline.objects.push_back(std::move(rectangle));

  // Each layer in units of its own extent; tile y grows downwards. The
  // working arrays stay with the thread from one tile to the next.
  thread_local TConversion conversion;
  for (const TileData::Layer& layer : data.layers) {
    if (layer.extent == 0) throw Result(KErrorCorrupt);
    const double scale = (bounds.maxX - bounds.minX) / layer.extent;
    const AffineTransform transform(scale, 0, 0, -scale, bounds.minX, bounds.maxY);
    ReadMapObjectsFromLayer(conversion, *tile, layer, transform, clip);
  }
  return tile;
}

void DataBase::ReadMapObjectsFromLayer(Mvt::Tile& tile, const TileData::Layer& layer, const AffineTransform& transform,
                                       const Rect& clip) {
  TConversion conversion;
  ReadMapObjectsFromLayer(conversion, tile, layer, transform, clip);
}

bool DataBase::RulesMayCommit(const String& sourceLayer) {
  for (const auto& [name, verdict] : m_layerVerdicts)
    if (name == sourceLayer) return verdict;
  // The value the rules see for "@layer" (Mvt::ObjectInput::Find).
  const bool verdict = ImportRules::MayCommit(m_ruleArray->Rules(), Text(u"@layer"),
                                              ExpressionValue(Text(sourceLayer), KExpressionNumberNotGiven));
  if (m_layerVerdicts.size() < KMaxLayerVerdicts) m_layerVerdicts.emplace_back(sourceLayer, verdict);
  return verdict;
}

void DataBase::ReadMapObjectsFromLayer(TConversion& conversion, Mvt::Tile& tile, const TileData::Layer& layer,
                                       const AffineTransform& transform, const Rect& clip) {
  if (layer.features.empty() || !RulesMayCommit(layer.name)) return;
  const String clipText(fmt::format("{},{},{},{}", clip.minX, clip.minY, clip.maxX, clip.maxY));
  const String clipKey("_clip");
  const TKeyFilter keys(layer);
  TConversion& c = conversion;
  c.StartLayer(layer.features.size());
  // Consecutive outputs mostly go to the same layer.
  int lastIndex = -1;
  size_t lastTileLayer = 0;

  // Keeps what one output makes of every feature that has it: the
  // attributes kept by the rule cache (`shared`), or else `attributes`.
  auto place = [&](size_t layerIndex, MapObjectType type, const FeatureInfo& featureInfo, const String* shared,
                   String&& attributes) {
    if (int(layerIndex) != lastIndex) {
      lastIndex = int(layerIndex);
      // Tile layers stand in the order in which they first receive an
      // output.
      const String& name = *LayerName(layerIndex);
      lastTileLayer = tile.layers.size();
      for (size_t l = 0; l < tile.layers.size(); l++)
        if (tile.layers[l].name == name) lastTileLayer = l;
      if (lastTileLayer == tile.layers.size()) tile.layers.emplace_back(name);
    }
    TConversion::TPrepared& prepared = c.prepared.emplace_back(
        TConversion::TPrepared{layerIndex, lastTileLayer, type, featureInfo, shared, String(), Text(), false});
    // A polygon's attributes gain the tile's clip.
    if (shared && type == MapObjectType::Polygon) {
      prepared.attributes = *shared;
      prepared.shared = nullptr;
    } else if (!shared) {
      prepared.attributes = std::move(attributes);
    }
    if (type == MapObjectType::Polygon) prepared.attributes.SetAttribute(clipKey, clipText);
  };

  // Runs the rules on the feature into the conversion's rule outputs,
  // leaving out those of no layer of the database.
  auto runRules = [&](const TileData::Feature& feature) {
    c.ruleOutputs.clear();
    const ObjectInput input(layer, feature, keys);
    input.ApplyRuleArray(*m_ruleArray, c.outputs, static_cast<MapObjectType>(feature.type));
    int index = -1;
    for (const std::unique_ptr<ImportRules::CObjectOutput>& output : c.outputs) {
      // Consecutive outputs mostly go to the same layer.
      if (index < 0 || !(*LayerName(size_t(index)) == output->layer)) index = LayerIndex(output->layer);
      if (index < 0) continue;
      c.ruleOutputs.push_back(TRuleCache::TOutput{size_t(index), static_cast<MapObjectType>(output->objectType),
                                                  output->featureInfo, std::move(output->stringAttributes)});
    }
  };

  // Keeps what the feature's outputs make, from the rule cache when the
  // same layer, type and tags were seen before.
  auto prepare = [&](const TileData::Feature& feature) {
    if (m_pureRules) {
      c.key.resize(c.layerKeyLength);
      c.key.push_back(static_cast<char16_t>(feature.type + 1));
      const std::span<const uint32_t> tags = feature.tags;
      for (size_t i = 0; i + 1 < tags.size(); i += 2) {
        AppendKeyText(c.key, layer.keys[tags[i]]);
        AppendKeyText(c.key, layer.values[tags[i + 1]]);
      }
      const uint64_t hash = TRuleCache::Hash(c.key);
      const std::vector<TRuleCache::TOutput>* cached = m_ruleCache->Find(c.key, hash);
      if (!cached) {
        runRules(feature);
        // Left in the rule outputs when the store is full.
        cached = m_ruleCache->Add(c.key, hash, std::move(c.ruleOutputs));
        if (cached) c.ruleOutputs.clear();
      }
      if (cached) {
        for (const TRuleCache::TOutput& output : *cached)
          place(output.layerIndex, output.type, output.featureInfo, &output.attributes, String());
        return;
      }
    } else {
      runRules(feature);
    }
    for (TRuleCache::TOutput& output : c.ruleOutputs)
      place(output.layerIndex, output.type, output.featureInfo, nullptr, std::move(output.attributes));
  };

  if (m_pureRules) {
    if (!m_ruleCache) m_ruleCache = std::make_shared<TRuleCache>();
    m_ruleCache->StartLayer();
    c.key.clear();
    AppendKeyText(c.key, layer.name);
    c.layerKeyLength = c.key.size();
  }

  for (const TileData::Feature& feature : layer.features) {
    size_t first = c.prepared.size();
    size_t count = 0;
    if (m_pureRules) {
      const uint64_t hash = TConversion::Hash(feature.type, feature.tags);
      bool found = false;
      int32_t& slot = c.Slot(feature, hash, found);
      if (found) {
        first = c.entries[size_t(slot)].first;
        count = c.entries[size_t(slot)].count;
      } else {
        prepare(feature);
        count = c.prepared.size() - first;
        slot = static_cast<int32_t>(c.entries.size());
        c.entries.push_back(TConversion::TEntry{hash, feature.type, feature.tags, first, count});
      }
    } else {
      prepare(feature);
      count = c.prepared.size() - first;
    }

    // Decoded once for all the feature's objects.
    bool decoded = false;
    for (size_t i = first; i < first + count; i++) {
      TConversion::TPrepared& prepared = c.prepared[i];
      if (!decoded) {
        c.points.clear();
        c.runs.clear();
        feature.DecodeGeometry(transform, c.points, c.runs);
        decoded = true;
      }
      // The contours as runs of `points`: the decoded ones, or for a line
      // that leaves the tile, its pieces inside.
      const OutlinePoint* points = c.points.data();
      size_t pointCount = c.points.size();
      const std::vector<TileData::Feature::TRun>* runs = &c.runs;
      if (prepared.type == MapObjectType::Line && !LinesInside(c.points.data(), c.runs, clip)) {
        c.ClipLines(clip);
        // A line that lies wholly outside the tile is left out.
        if (c.clippedRuns.empty()) continue;
        points = c.clippedPoints.data();
        pointCount = c.clippedPoints.size();
        runs = &c.clippedRuns;
      }

      TileObjectPtr object(new (tile.Allocate<TileObject>(1)) TileObject(
          tile, LayerName(prepared.layerIndex), prepared.type, prepared.featureInfo, feature.id));
      if (!prepared.isKept) {
        prepared.kept = tile.Keep(prepared.shared ? *prepared.shared : prepared.attributes);
        prepared.isKept = true;
      }
      object->SetStringAttributes(prepared.kept);
      OutlinePoint* kept = tile.Allocate<OutlinePoint>(pointCount);
      std::copy(points, points + pointCount, kept);
      TileContour* contours = tile.Allocate<TileContour>(runs->size());
      for (size_t r = 0; r < runs->size(); r++) {
        const TileData::Feature::TRun& run = (*runs)[r];
        new (contours + r) TileContour(kept + run.first, run.count, run.closed);
      }
      object->SetContours(contours, runs->size());
      tile.layers[prepared.tileLayer].objects.push_back(std::move(object));
    }
    if (!m_pureRules) c.prepared.erase(c.prepared.begin() + std::ptrdiff_t(first), c.prepared.end());
  }
}

}  // namespace VeldspireCore::Mvt
