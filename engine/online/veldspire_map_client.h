// MapClient: the client of the online VDM1 map server, a web server that
// holds one VDM1 map file at a URL and answers queries about it. Every
// operation is one HTTP request through Tolvek, made and waited for on the
// calling thread. Data queries append "?type=..." to the map URL and get a
// packed reply: the unpacked length as a varint, then a zlib stream of
// exactly that many bytes. Raw reads of the remote file use byte ranges.
//
// Replies come from outside: an unpacked length that the compressed bytes
// cannot hold (deflate inflates at most 1032 to 1) or that passes a fixed
// ceiling is refused before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"

namespace VeldspireCore {

class CMapDataBase;
class FindStreetsParam;
class FindTextParam;
class MapMetaData;
class MapObject;
class MultiLayerDataParam;
class Route;
class RouteParam;

class MapClientInternal;

class MapClient {
 public:
  using ObjectCallback = std::function<bool(std::unique_ptr<MapObject>)>;

  // The largest unpacked reply accepted.
  static constexpr uint64_t KMaxUnpackedLength = uint64_t(1) << 30;

  // The URL must end in ".vdm1" (exactly; no query after it) and be longer
  // than four characters; otherwise KErrorUnknownDataFormat. The first
  // client initialises the HTTP layer.
  explicit MapClient(const std::string& url);
  ~MapClient();
  MapClient(const MapClient&) = delete;
  MapClient& operator=(const MapClient&) = delete;

  std::string Url() const;

  // Every operation throws KErrorInternetIo for a status outside 200 to
  // 299 (0 when there was no answer), KErrorEndOfData for a packed reply
  // shorter than its length field, KErrorCorrupt for a length field that is
  // overlong or that the compressed bytes cannot hold, KErrorGeneral for
  // data that do not inflate into the declared length, and whatever the
  // readers of the objects throw.

  MapMetaData MetaData();
  // The unpacked reply to a plain GET of the URL.
  std::string ReadAll();
  // A route in the projection of `db`. A reply of a decimal code throws
  // that code (0 and an empty reply: KErrorInternetIo); a reply that is
  // neither route XML nor a number throws std::invalid_argument or
  // std::out_of_range.
  std::unique_ptr<VeldspireCore::Route> Route(CMapDataBase& db, const RouteParam& param);
  // Objects are made one by one for `db` and handed to the callback until
  // it returns false.
  void LoadObjects(const ObjectCallback& callback, CMapDataBase& db, const MultiLayerDataParam& param);
  // Every object goes to the callback; its result is not consulted.
  void LoadRoads(const ObjectCallback& callback, CMapDataBase& db, const Rect& rect);
  void FindText(const ObjectCallback& callback, CMapDataBase& db, const FindTextParam& param);
  void FindStreets(const ObjectCallback& callback, CMapDataBase& db, const FindStreetsParam& param);
  // The objects of the layer (null: none) in the tile, in reply order.
  std::vector<std::unique_ptr<MapObject>> TileObjects(CMapDataBase& db, int x, int y, int zoom, const char* layer);
  // Copies up to `length` bytes of the remote file from `position`;
  // returns the count copied.
  size_t ReadBytes(uint64_t position, uint8_t* buffer, size_t length);
  // The remote file's length from the total of the "Content-Range" answer
  // to a one-byte read; 0 when the answer gives none.
  uint64_t Length();

 private:
  std::unique_ptr<MapClientInternal> m_internal;
};

// Unpacks a packed reply of the map server (see MapClient for the codes it
// throws).
std::string UnpackMapServerReply(const std::string& packed);

}  // namespace VeldspireCore
