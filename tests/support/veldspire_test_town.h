// A synthetic map of towns for the street and address searches: in each
// town a place (a village point, a town polygon or a city point with its
// boundary), two post-code areas, eight named streets of three pieces each
// with numbered buildings on both sides (odd numbers on the left, every
// seventh missing so that numbers must be interpolated, every fifth naming
// its street), a bypass motorway and a town hall. The same objects are
// written to a VDM1 file with a text index and a street index, whose
// entries are decided by the place rule of the street search (the place's
// boundary when one is found by name, else its inner radius), and held in
// an in-memory map with the file's projection, so that the indexed and the
// generic street searches can be compared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireCore {
class CMemoryMapDataBase;
class CType1MapDataBase;
class Projection;
}  // namespace VeldspireCore

namespace VeldspireTest {

struct TestTownParam {
  // The towns lie in a square of this many towns a side, 2 km each.
  int townsPerSide = 2;
  uint32_t seed = 58;
  // The file's version: the street index's keys are lower-cased before 8.2.
  uint16_t majorVersion = 8;
  uint16_t minorVersion = 3;
};

class TestTown {
 public:
  // Side of a town in map units (2 km).
  static constexpr int32_t KTownSize = 64000;

  struct TStreet {
    std::string name;
    // The post code of the half of the town it lies in.
    std::string postCode;
    // The house numbers of its buildings and those left out.
    std::vector<int> numbers;
    std::vector<int> missing;
  };
  struct TTown {
    std::string name;
    // North and south post codes.
    std::string postCodes[2];
    std::vector<TStreet> streets;
  };

  explicit TestTown(const TestTownParam& param = TestTownParam());
  ~TestTown();
  TestTown(const TestTown&) = delete;
  TestTown& operator=(const TestTown&) = delete;

  // The file with its text and street indexes.
  const Vdm1File& IndexedFile() const noexcept { return m_indexed; }
  // The same file without the street index.
  const Vdm1File& FileWithoutStreetIndex() const noexcept { return m_withoutStreetIndex; }
  // A database over the file with both indexes.
  std::unique_ptr<VeldspireCore::CType1MapDataBase> OpenIndexed() const;
  // An in-memory map of the same objects in the file's projection.
  std::unique_ptr<VeldspireCore::CMemoryMapDataBase> MemoryMap() const;

  const std::vector<TTown>& Towns() const noexcept { return m_towns; }
  // The number of objects and of street-index entries.
  size_t ObjectCount() const noexcept;
  size_t StreetIndexEntryCount() const noexcept { return m_entryCount; }

 private:
  struct TObject;

  void AddTown(int tx, int ty, uint32_t& random);
  std::vector<Vdm1StreetIndexEntry> StreetIndexEntries() const;

  TestTownParam m_param;
  std::shared_ptr<VeldspireCore::Projection> m_projection;
  std::vector<TObject> m_objects;
  std::vector<TTown> m_towns;
  Vdm1File m_indexed;
  Vdm1File m_withoutStreetIndex;
  size_t m_entryCount = 0;
};

}  // namespace VeldspireTest
