// The bytes of one route table of a map database, read through a stream
// that ends where the table ends. Route tables come inside map files from
// anywhere: the readers bound every count by the bytes left in the table
// before they reserve anything, so that a damaged count costs an error
// rather than a huge allocation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore::Router {

// The bytes left in the stream after its position (its length less the
// position; 0 when the stream cannot tell).
inline int64_t BytesLeft(const InputStream& stream) {
  return std::max<int64_t>(0, stream.StreamLength() - stream.Position());
}

// `count` items of at least `minBytes` bytes each must fit in the bytes
// left; KErrorCorrupt otherwise. Returns the count.
inline uint64_t BoundedCount(const InputStream& stream, uint64_t count, int64_t minBytes) {
  if (minBytes > 0 && count > uint64_t(BytesLeft(stream)) / uint64_t(minBytes)) throw Result(KErrorCorrupt);
  return count;
}

// One byte; KErrorCorrupt at the end of the data, where the stream itself
// would give 0.
inline uint8_t ReadByteOrCorrupt(InputStream& stream) {
  if (stream.AtEnd()) throw Result(KErrorCorrupt);
  return stream.ReadUint8();
}

// The bytes of one table of the database's stream, from where the stream
// stands to the table's end; reading past them is the end of the data.
// Positions count from the table's start.
class TRouteTableStream final : public InputStream {
 public:
  TRouteTableStream(InputStream& parent, int64_t end) : m_parent(parent), m_start(parent.Position()) {
    const int64_t limit = end > m_start ? end : parent.StreamLength();
    m_length = std::max<int64_t>(0, limit - m_start);
  }

  void StreamRead(const uint8_t*& data, size_t& length) override {
    data = nullptr;
    length = 0;
    if (m_position >= m_length) return;
    m_parent.Seek(m_start + m_position);
    m_parent.Read(data, length);
    length = size_t(std::min<int64_t>(int64_t(length), m_length - m_position));
    m_position += int64_t(length);
  }
  bool StreamEnd() const override { return m_position >= m_length; }
  void StreamSeek(int64_t position) override { m_position = std::clamp<int64_t>(position, 0, m_length); }
  int64_t StreamPosition() const override { return m_position; }
  std::unique_ptr<InputStream> Copy() const override { throw Result(KErrorUnimplemented); }
  int64_t StreamLength() const override { return m_length; }

  int64_t BytesLeft() const noexcept { return m_length - Position(); }
  // A count that the bytes left can hold, each item taking at least
  // `minBytes`; KErrorCorrupt for a larger one.
  uint32_t Count(int64_t minBytes) { return uint32_t(BoundedCount(*this, ReadUintMax32(), minBytes)); }

 private:
  InputStream& m_parent;
  int64_t m_start;
  int64_t m_length = 0;
  int64_t m_position = 0;
};

// The stream of a table, or null when the table is absent.
inline std::unique_ptr<TRouteTableStream> OpenRouteTable(CMapDataBase& database, int table) {
  InputStream* stream = database.RouteInfoStream(table);
  if (!stream) return nullptr;
  return std::make_unique<TRouteTableStream>(*stream, database.TableInfo(table).end);
}

}  // namespace VeldspireCore::Router
