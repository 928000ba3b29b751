// CMapDataBase::Write: saving a map database as serialised map data, KML
// or a new SQLite map database, without ever leaving a half-written file in
// place of the one it replaces.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "find/veldspire_find_param.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

void CMapDataBase::Write(const MString& fileName, FileType type) {
  if (type == FileType::Sqlite) {
    WriteVdsql(fileName);
    return;
  }
  if (type != FileType::SerializedMapData && type != FileType::Kml) throw Result(KErrorUnimplemented);
  const std::string target = fileName.CreateUtf8String();
  if (target.empty()) throw Result(KErrorInvalidArgument);
  // What could not be written is not replaced either: a file that may not
  // be written, or no file at all.
  struct stat status;
  if (::stat(target.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || ::access(target.c_str(), W_OK) != 0))
    throw Result(KErrorNotFound);

  // The data go into a new file beside the target, which takes the
  // target's place only when it is complete; the new file goes again when
  // anything fails.
  std::unique_ptr<TNewFile> file;
  try {
    file = std::make_unique<TNewFile>(target);
  } catch (const Result&) {
    throw Result(KErrorNotFound);
  }
  FileOutputStream stream(file->Path());
  if (type == FileType::SerializedMapData)
    WriteVdms(stream, FindParam());
  else
    WriteKml(stream);
  stream.Close();
  file->MoveToTarget();
}

}  // namespace VeldspireCore
