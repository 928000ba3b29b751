#include "fuzz_seeds.h"

#include <functional>
#include <map>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"

using namespace VeldspireCore;

namespace VeldspireFuzz {

namespace {

using SeedMaker = std::function<void(std::vector<Seed>&)>;

// A stream program (see stream.cpp) with the data written by the output
// stream's encoders in the order the program reads them back.
void StreamSeeds(std::vector<Seed>& seeds) {
  MemoryOutputStream data;
  data.WriteUint8(7);
  data.WriteUint16(0x1234);
  data.WriteUint32LE(0xDEADBEEF);
  data.WriteDouble(3.25);
  data.WriteUint(uint64_t(300));
  data.WriteInt(-70000);
  data.WriteVdm1String("Straße");
  data.WriteUtf8StringWithLength(std::string("Ölweg"));
  data.WriteNullTerminatedString(String("Nord"));
  data.WriteString(String("line one\r\nline two\n"));
  const std::vector<uint8_t> program = {0, 1, 4, 12, 14, 16, 21, 24, 26, 29, 40, 29, 40, 30, 20, 0, 5, 28, 33, 32};
  for (uint8_t runLength : {0, 2, 6}) {
    std::vector<uint8_t> bytes = {runLength, static_cast<uint8_t>(program.size())};
    bytes.insert(bytes.end(), program.begin(), program.end());
    bytes.insert(bytes.end(), data.Bytes().begin(), data.Bytes().end());
    seeds.push_back({"run" + std::to_string(runLength), std::move(bytes)});
  }
}

const std::map<std::string, SeedMaker>& Makers() {
  static const std::map<std::string, SeedMaker> makers = {
      {"stream", StreamSeeds},
  };
  return makers;
}

}  // namespace

std::vector<Seed> GeneratedSeeds(const std::string& target) {
  std::vector<Seed> seeds;
  auto it = Makers().find(target);
  if (it != Makers().end()) it->second(seeds);
  return seeds;
}

}  // namespace VeldspireFuzz
