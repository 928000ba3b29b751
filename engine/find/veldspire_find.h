// The find driver: answers one FindParam against a list of map databases
// with a text search, a layer search or a plain area search in each, ranks
// what comes back by text relevance and nearness, removes duplicates,
// merges street pieces when asked and returns at most the requested number
// of objects. It keeps no state between calls and locks nothing: it runs on
// the caller's thread (the GUI thread, or the asynchronous finder's over its
// own framework copy), over databases that allow searching from that thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace VeldspireCore {

class ClipRegion;
class CMapDataBase;
class FindParam;
class FindTextParam;
class MapObject;
class MString;

// The objects a find returns, owned by the caller.
using FoundObjects = std::vector<std::unique_ptr<MapObject>>;
// Takes over one object; false ends the search.
using FindCallback = std::function<bool(std::unique_ptr<MapObject>)>;
// When a search must end: a time point of the system clock (the
// databases' Deadline); the latest representable one stands for none.
using FindDeadline = std::chrono::system_clock::time_point;

// The array form: the databases of a map in order.
FoundObjects Find(const std::vector<std::shared_ptr<CMapDataBase>>& databases, const FindParam& param,
                  const ClipRegion& clip, const ClipRegion& location);

// Searches the databases in order for the parameters' text, layers or area,
// in `clip` (empty: everywhere), those in `location` (when not empty) first
// so that they survive when the cap or the time limit ends the search.
// Collects at least 1024 objects (more when more are asked for), ranks them
// by relevance to the text and nearness to `location`, keeps one object per
// id, merges street pieces when asked and returns at most MaxObjectCount
// objects. A positive time-out (at least 0.01 s) ends the collecting when
// it has passed; reaching the cap or the time limit is no failure. A time-out
// that is not a positive number, or so large that the clock cannot hold the
// deadline, sets none. Failures of the databases, of the condition and of
// the ranking and merging pass through.
FoundObjects Find(const std::vector<CMapDataBase*>& databases, const FindParam& param, const ClipRegion& clip,
                  const ClipRegion& location);

// One search pass over the databases: a text search when the text is not
// empty (with the condition filtering what it finds), else a layer search
// when the layers text is not empty, else an area search, each in `clip`.
// The deadline reaches the databases' text searches.
void FindHelper(const std::vector<CMapDataBase*>& databases, const FindCallback& callback, const FindParam& param,
                const ClipRegion& clip, FindDeadline deadline);

// The text search of each database in order, with the same parameters and
// deadline; stops after a database once the clock is past the deadline.
void FindText(const std::vector<CMapDataBase*>& databases, const FindCallback& callback, const FindTextParam& param,
              FindDeadline deadline);

// The area search of each database in order: every object in `clip` (empty:
// the whole database) that meets the condition (null or empty: every
// object).
void Find(const std::vector<CMapDataBase*>& databases, const ClipRegion& clip, const FindCallback& callback,
          const MString* condition);

}  // namespace VeldspireCore
