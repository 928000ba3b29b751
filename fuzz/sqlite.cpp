// Opens an SQLite map database from the input's bytes and reads it back:
// layers, extent, objects by id, a spatial search over every layer with and
// without a condition, and a second connection for another thread.
//
// SQLite opens databases by path and follows links to the file's real
// name, which an anonymous memory file lacks, so the input is written to a
// file in a private folder (in memory where /dev/shm exists).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_sqlite_accessor.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;

namespace {

// The path of the database file in a folder made for this process.
const std::string& DatabasePath() {
  static const std::string path = [] {
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    folder += "/veldspire_fuzz_sqlite_XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a folder for the database");
    return folder + "/map.sqlite";
  }();
  return path;
}

// Removes the database and the files SQLite may make beside it (a database
// in write-ahead mode gets two), so that nothing passes from one input to
// the next.
void RemoveFiles() {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((DatabasePath() + suffix).c_str());
}

// Removes the files and the folder when the process ends.
struct TRemoveAtExit {
  TRemoveAtExit() { DatabasePath(); }
  ~TRemoveAtExit() {
    RemoveFiles();
    rmdir(DatabasePath().substr(0, DatabasePath().rfind('/')).c_str());
  }
};

void Query(CMapDataBase& database) {
  database.Extent();
  for (uint64_t id : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(1) << 40, ~uint64_t(0)}) {
    try {
      std::unique_ptr<MapObject> object = database.LoadObjectById(id);
      VELDSPIRE_FUZZ_CHECK(object != nullptr);
    } catch (const Result&) {
    }
  }
  std::unique_ptr<CMapDataContext> context = database.NewContext();
  static const auto condition =
      std::make_shared<MapDataCondition>(std::vector<MapObjectTest>{MapObjectTest(String("@type == 1"), 0, 0)});
  size_t budget = 300;
  for (size_t layer = 0; layer < database.Layers() && budget > 0; layer++) {
    for (bool conditional : {false, true}) {
      LayerDataParam request;
      request.layer = *database.LayerName(layer);
      request.clipRegion = ClipRegion(database.MapBorderExtent());
      if (conditional) request.condition = condition;
      VeldspireFuzz::ReadFound(*context, request, budget);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CSqliteAccessor accessor;
  static TRemoveAtExit removeAtExit;
  RemoveFiles();
  VeldspireTest::WriteFileBytes(DatabasePath(), data, size);
  std::unique_ptr<CMapDataBase> database;
  try {
    database = accessor.NewDataBase(DatabasePath().c_str());
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
    return 0;
  }
  VELDSPIRE_FUZZ_CHECK(database != nullptr);
  try {
    Query(*database);
  } catch (const Result&) {
  }
  try {
    std::unique_ptr<CMapDataBase> copy = database->ThreadSafeCopy(false);
    VELDSPIRE_FUZZ_CHECK(copy && copy->Layers() == database->Layers());
  } catch (const Result&) {
  }
  return 0;
}
