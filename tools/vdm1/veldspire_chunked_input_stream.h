// A stream over owned bytes for reading written files back in short runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_stream.h"

namespace VeldspireTest {

// An input stream over owned bytes that hands them out in runs of at most
// runLength bytes, so that values straddle runs. Like a file stream it hands
// out an empty run at the end. Counts its StreamRead and StreamSeek calls.
class ChunkedInputStream : public VeldspireCore::InputStream {
 public:
  ChunkedInputStream(std::vector<uint8_t> bytes, size_t runLength);

  void StreamRead(const uint8_t*& data, size_t& length) override;
  bool StreamEnd() const override { return m_position >= m_bytes.size(); }
  void StreamSeek(int64_t position) override;
  int64_t StreamPosition() const override { return static_cast<int64_t>(m_position); }
  std::unique_ptr<VeldspireCore::InputStream> Copy() const override;
  int64_t StreamLength() const override { return static_cast<int64_t>(m_bytes.size()); }

  int m_reads = 0;
  int m_seeks = 0;

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_runLength;
  size_t m_position = 0;
};

}  // namespace VeldspireTest
