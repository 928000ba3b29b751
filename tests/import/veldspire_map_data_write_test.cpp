// Saving a map database to a file: the dispatch by file type, files that
// read back, and saves over an existing file that fail part way (the file
// system refusing to take more than a given number of bytes), which must
// leave the old file as it was and nothing else behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_sqlite_map_database.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_user_data_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
namespace fs = std::filesystem;

namespace {

// A private folder, removed with everything in it.
class TFolder {
 public:
  // mkdtemp replaces the six X characters in the string it is given, which is why the pattern is a
  // modifiable copy and is stored as the path only afterwards.
  TFolder() {
    std::string pattern = (fs::temp_directory_path() / "veldspire-save-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
  }
  ~TFolder() {
    std::error_code error;
    // The overload with an error code does not report failures by throwing, which a destructor
    // must not do.
    fs::remove_all(m_path, error);
  }
  std::string File(const char* name) const { return (m_path / name).string(); }
  // Directory iteration has no fixed order, so the names are sorted to compare with a literal
  // list. Temporary files left behind by a save would show up here.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path m_path;
};

// Lets files of the process grow to at most `bytes` for the life of the
// object: writing beyond fails (EFBIG) instead of stopping the process.
class TFileSizeLimit {
 public:
  // The signal is ignored before the limit is set, because the default action of SIGXFSZ ends the
  // process. The limit covers the whole process, so an object of this type should live just around
  // the save under test.
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_previous);
    m_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_previous;
    // Changes the soft limit alone. An unprivileged process cannot raise a lowered hard limit
    // again, and the destructor has to restore the old value.
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_previous);
    ::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_previous{};
  sighandler_t m_handler;
};

// Adds the same sample several times over, so the file size grows with `copies` while the kind of
// content stays the same.
std::unique_ptr<CMemoryMapDataBase> SampleMap(int copies) {
  auto db = NewUserMap("Sample", "(c) sample");
  for (int i = 0; i < copies; i++) AddSampleUserData(*db);
  return db;
}

// The map read back from a saved file.
std::unique_ptr<CMemoryMapDataBase> ReadBack(const std::string& path, FileType type) {
  // SQLite files are opened as a database and copied layer by layer; the other types are read from
  // a stream. Either way the result is a memory map, so callers can count objects without caring
  // about the format.
  auto db = NewUserMap();
  if (type == FileType::Sqlite) {
    CSqliteDataBase saved(path.c_str(), nullptr);
    for (size_t i = 0; i < saved.Layers(); i++) {
      LayerDataParam request;
      request.layer = *saved.LayerName(i);
      std::unique_ptr<CMapDataContext> context = saved.NewContext();
      // A layer for which the search yields nothing is skipped, and the others are still copied.
      if (!context->Search(request)) continue;
      std::vector<std::unique_ptr<MapObject>> objects;
      while (auto object = context->Next()) objects.push_back(std::move(object));
      // The objects of a layer are gathered first and then inserted in one call.
      db->InsertMapObjects(objects, false);
    }
  } else {
    SimpleFileInputStream stream(path, 4096);
    db->Read(stream, type);
  }
  return db;
}

}  // namespace

TEST(MapDataWriteTest, DispatchesByFileType) {
  TFolder folder;
  auto db = SampleMap(1);
  const size_t count = db->MapObjectCount();
  for (const FileType type : {FileType::SerializedMapData, FileType::Kml, FileType::Sqlite}) {
    // The three types share one path, so the second and third saves also replace a file of a
    // different format.
    const std::string path = folder.File("saved");
    db->Write(String(path), type);
    EXPECT_EQ(ReadBack(path, type)->MapObjectCount(), count)
        << int(type) << ": the route of two contours is one object";
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"saved"}));
  }
  // Numbers for which there is no writer must be refused. The check of folder names at the end
  // shows that no file called "other" was created on the way.
  for (const int type : {0, 3, 7, 10, 11})
    EXPECT_EQ(VeldspireTest::ErrorOf([&] { db->Write(String(folder.File("other")), static_cast<FileType>(type)); }),
              KErrorUnimplemented)
        << type;
  for (const FileType type : {FileType::SerializedMapData, FileType::Kml, FileType::Sqlite}) {
    EXPECT_EQ(VeldspireTest::ErrorOf([&] { db->Write(String(), type); }), KErrorInvalidArgument) << int(type);
    // The folder part of this path does not exist. The exact code is left open here, and the next
    // check fixes it for KML.
    EXPECT_NE(VeldspireTest::ErrorOf([&] { db->Write(String(folder.File("missing/saved")), type); }), KErrorNone)
        << int(type);
  }
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { db->Write(String(folder.File("missing/saved")), FileType::Kml); }),
            KErrorNotFound);
  // A folder standing at the target path cannot be replaced by a file, and must still be there
  // afterwards.
  fs::create_directory(folder.File("folder"));
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { db->Write(String(folder.File("folder")), FileType::SerializedMapData); }),
            KErrorNotFound);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"folder", "saved"}));
}

TEST(MapDataWriteTest, AReplacedFileKeepsItsPermissionsAndItsLinks) {
  TFolder folder;
  auto db = SampleMap(1);
  const std::string target = folder.File("places.vdms");
  const std::string link = folder.File("link.vdms");
  // Three bytes that are no map at all, so a later successful read proves that the content was
  // replaced.
  WriteFileBytes(target, reinterpret_cast<const uint8_t*>("old"), 3);
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, link);
  // Saves through the link. A rename onto the link itself would turn it into a plain file and
  // leave the target old, which the next checks would notice.
  db->Write(String(link), FileType::SerializedMapData);
  EXPECT_TRUE(fs::is_symlink(link));
  // A newly created file would get its mode from the process's umask, so 0640 must have been
  // carried over on purpose.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_EQ(ReadBack(target, FileType::SerializedMapData)->MapObjectCount(), db->MapObjectCount());
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.vdms", "places.vdms"}));
}

TEST(MapDataWriteTest, ASaveThatFailsPartWayLeavesTheOldFileAsItWas) {
  auto small = SampleMap(1);
  // 400 copies make a file well beyond the largest limit tried below.
  auto large = SampleMap(400);
  for (const FileType type : {FileType::SerializedMapData, FileType::Kml, FileType::Sqlite}) {
    TFolder folder;
    const std::string path = folder.File("saved");
    small->Write(String(path), type);
    const std::string old = ReadFileBytes(path);
    // The new file would be far larger; it fails after these many bytes.
    for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(100), rlim_t(4096), rlim_t(old.size() + 8192)}) {
      uint32_t code;
      {
        // The inner block ends the limit before the checks run, so that reporting a failure is not
        // itself cut short.
        TFileSizeLimit fileSize(limit);
        code = VeldspireTest::ErrorOf([&] { large->Write(String(path), type); });
      }
      EXPECT_NE(code, KErrorNone) << "type " << int(type) << ", failing after " << limit << " bytes";
      EXPECT_EQ(ReadFileBytes(path), old) << "type " << int(type) << ", failing after " << limit << " bytes";
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"saved"}))
          << "type " << int(type) << ", failing after " << limit << " bytes";
    }
    // Without the limit the save goes through.
    large->Write(String(path), type);
    // Confirms the premise of the loop: the new file is larger than the highest limit, so each
    // limited save really had more to write than it was allowed.
    EXPECT_GT(ReadFileBytes(path).size(), old.size() + 8192) << int(type);
  }
}
