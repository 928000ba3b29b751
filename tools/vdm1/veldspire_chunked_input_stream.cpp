// The input stream that hands out its bytes in short runs.
#include "vdm1/veldspire_chunked_input_stream.h"

#include <algorithm>

#include "base/veldspire_result.h"

using namespace VeldspireCore;

namespace VeldspireTest {

ChunkedInputStream::ChunkedInputStream(std::vector<uint8_t> bytes, size_t runLength)
    : m_bytes(std::move(bytes)), m_runLength(runLength) {}

// Past the last byte both clamps meet at the end, so the subtraction cannot wrap. Ten bytes with a
// run length of 4 come out as 4, 4, 2 and then 0.
void ChunkedInputStream::StreamRead(const uint8_t*& data, size_t& length) {
  m_reads++;
  size_t n = std::min(m_runLength, m_bytes.size() - std::min(m_position, m_bytes.size()));
  data = m_bytes.data() + std::min(m_position, m_bytes.size());
  length = n;
  m_position += n;
}

// A refused seek is counted too but leaves the position alone. Seeking exactly to the length is
// allowed.
void ChunkedInputStream::StreamSeek(int64_t position) {
  m_seeks++;
  if (position < 0) throw Result(KErrorInvalidArgument);
  if (static_cast<uint64_t>(position) > m_bytes.size()) throw Result(KErrorEndOfData);
  m_position = static_cast<size_t>(position);
}

// The copy starts at position 0 with zero counts.
std::unique_ptr<InputStream> ChunkedInputStream::Copy() const {
  return std::make_unique<ChunkedInputStream>(m_bytes, m_runLength);
}

}  // namespace VeldspireTest
