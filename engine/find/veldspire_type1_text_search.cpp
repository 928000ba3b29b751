// CType1MapDataBase: reading the text index and answering text searches
// through it.
#include <algorithm>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "find/veldspire_find_param.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_text_index.h"

namespace VeldspireCore {

namespace {

// The ids handled in one layer's search: a sorted part, searched by
// bisection, and the ids added since, searched one by one until more than
// KUnsorted of them make it worth sorting the whole list again.
class THandledIds {
 public:
  // Not const, because a lookup may sort the list first. Up to 1024 ids added since the last sort
  // are scanned one by one; a lookup that meets 1025 of them sorts the whole list and leaves
  // nothing to scan.
  bool Contains(uint64_t id) {
    if (m_ids.size() - m_sorted > KUnsorted) {
      std::sort(m_ids.begin(), m_ids.end());
      m_sorted = m_ids.size();
    }
    return std::binary_search(m_ids.begin(), m_ids.begin() + static_cast<ptrdiff_t>(m_sorted), id) ||
           std::find(m_ids.begin() + static_cast<ptrdiff_t>(m_sorted), m_ids.end(), id) != m_ids.end();
  }
  void Add(uint64_t id) { m_ids.push_back(id); }
  void Clear() noexcept {
    m_ids.clear();
    // The count must fall with the list: left above the list's size, it would make the unsigned
    // difference in Contains wrap and the search range run past the end.
    m_sorted = 0;
  }

 private:
  static constexpr size_t KUnsorted = 1024;
  std::vector<uint64_t> m_ids;
  size_t m_sorted = 0;
};

}  // namespace

std::unique_ptr<MapObject> CType1MapDataBase::ReadIndexedObject(size_t layer, uint64_t id, Type1Reader& reader) {
  const std::vector<TDataSet>& dataSets = m_type1Layers[layer]->dataSets;
  const auto set = std::find_if(dataSets.begin(), dataSets.end(), [id](const TDataSet& s) {
    const uint64_t begin = static_cast<uint64_t>(s.base + s.offset);
    // The test against begin comes first so that the unsigned difference cannot wrap. A set
    // beginning at 1000 with length 200 takes the ids 1000 to 1199.
    return !s.IsEmpty() && id >= begin && id - begin < static_cast<uint64_t>(s.length);
  });
  if (set == dataSets.end()) throw Result(KErrorCorrupt);
  // The id is itself the object's position in the stream. The reader's end is that of the set just
  // found, as a layer can have several.
  m_stream->Seek(static_cast<int64_t>(id));
  reader.SetDataEnd(set->base + set->offset + set->length);
  return reader.ReadMapObject();
}

void CType1MapDataBase::ReadTextIndex() {
  const TTableInfo table = PresentTable(KTextIndexTable);
  // Dropped before the test, so that without the table no earlier index stays behind and FindText
  // falls back to the generic search.
  m_textIndex.reset();
  if (!table.start) return;
  m_stream->Seek(table.start);
  m_textIndex = std::make_unique<CType1TextIndex>(*m_stream, table.end, 0, TextIndexSearchTermFormat::LowerCase);
}

void CType1MapDataBase::FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) {
  if (!m_textIndex) {
    CMapDataBase::FindText(std::move(callback), param, deadline);
    return;
  }
  const Rect& clip = param.clip.Rect();
  // An empty clip restricts nothing.
  if (!clip.IsEmpty() && !clip.Intersects(MapBorderExtent())) return;

  std::vector<String> patterns = param.layers;
  if (patterns.empty()) patterns.emplace_back(u"*");
  // Marks the layers already searched, so that a layer matching several patterns is searched once,
  // under the first of them.
  std::vector<bool> taken(m_type1Layers.size(), false);
  THandledIds handled;
  bool stopped = false;
  for (const String& pattern : patterns) {
    for (size_t layer = 0; layer < m_type1Layers.size(); layer++) {
      if (taken[layer] || !m_type1Layers[layer]->name->LayerMatch(pattern)) continue;
      taken[layer] = true;
      Type1Reader::Handle reader = OpenReader(layer, &param.clip);
      handled.Clear();
      const uint64_t layerIndex = layer;
      m_textIndex->FindObjectIds(
          [&](uint64_t id) {
            if (std::chrono::system_clock::now() > deadline) {
              // The flag ends the loops over layers and patterns, which outlast the index search.
              stopped = true;
              m_textIndex->Stop();
              return;
            }
            if (handled.Contains(id)) return;
            std::unique_ptr<MapObject> object = ReadIndexedObject(layer, id, *reader);
            if (!object) return;
            handled.Add(id);
            if (!callback(std::move(object))) {
              stopped = true;
              m_textIndex->Stop();
            }
          },
          param.text, param.method, &layerIndex, 1, &param.attributes);
      // The deadline is tested again because a layer in which the index reports no id never
      // reaches the test above.
      if (stopped || std::chrono::system_clock::now() > deadline) return;
    }
  }
}

}  // namespace VeldspireCore
