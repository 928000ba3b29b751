// The find driver: the time limit and the collection cap, the location and
// main passes, the text, layer and area searches of each pass with the
// condition filter, and the ranking, merging and truncation of the result.
#include "find/veldspire_find.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ratio>

#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_layer_search.h"
#include "find/veldspire_merge.h"
#include "find/veldspire_text_relevance.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_object_dictionary.h"
#include "style/veldspire_expression.h"
#include "style/veldspire_rpn_expression.h"

namespace VeldspireCore {

namespace {

using Clock = std::chrono::system_clock;
static_assert(std::is_same_v<FindDeadline, CMapDataBase::Deadline>, "the databases take the driver's deadlines");
static_assert(std::is_same_v<FindDeadline::duration, std::chrono::nanoseconds>, "deadlines count nanoseconds");

// At least this many objects are collected, so that ranking can choose the
// best even when fewer are asked for.
constexpr uint64_t KLeastCollected = 1024;
// The shortest time limit, in seconds.
constexpr double KShortestTimeOut = 0.01;

// The deadline of a search and whether one is in force.
struct TTimeLimit {
  bool active = false;
  FindDeadline deadline = FindDeadline::max();
};

// A positive time-out, raised to at least 0.01 s and cut to whole
// microseconds, after `now`. None for a time-out that is not a positive
// number, or one that would take the deadline past the latest time point
// the clock can hold.
TTimeLimit TimeLimit(double timeOut, FindDeadline now) {
  if (!(timeOut > 0)) return {};
  const double microseconds = std::trunc(std::max(timeOut, KShortestTimeOut) * 1e6);
  const int64_t nowNs = now.time_since_epoch().count();
  constexpr int64_t KLatest = std::numeric_limits<int64_t>::max();
  // The microseconds that fit between now and the latest time point (and
  // whose nanoseconds fit 64 bits). Doubles are spaced at most 2 apart
  // below 2^54, so a whole number of microseconds below this bound, once
  // converted, is below the integer bound too.
  const int64_t roomUs = (nowNs >= 0 ? KLatest - nowNs : KLatest) / 1000;
  if (!(microseconds < static_cast<double>(roomUs))) return {};
  const int64_t deadlineNs = nowNs + static_cast<int64_t>(microseconds) * 1000;
  return {true, FindDeadline(FindDeadline::duration(deadlineNs))};
}

// The tokens of a text separated by spaces and commas; with `labelMark` a
// token "$" becomes the empty name, which stands for the label.
std::vector<String> Tokens(const MString& text, bool labelMark) {
  std::vector<String> tokens = TStringTokenizer(text, u" ,", nullptr, false).Tokenize();
  if (labelMark)
    for (String& token : tokens)
      if (token == "$") token.Clear();
  return tokens;
}

// Passes on the objects for which the condition holds and destroys the
// others, going on with the search. The condition is compiled once, when
// the first object is offered (so that a text that does not compile fails
// then, as it would when evaluated), and evaluated in its compiled form for
// every object.
class TConditionFilter {
 public:
  TConditionFilter(const MString& condition, const FindCallback& next) : m_condition(condition), m_next(next) {}

  bool operator()(std::unique_ptr<MapObject> object) {
    if (!object) return true;
    const CMapObjectDictionary dictionary(*object);
    if (!m_compiled) {
      RpnExpression compiled;
      ExpressionEvaluator(&dictionary).Compile(m_condition, compiled);
      m_compiled = std::move(compiled);
    }
    if (!ExpressionEvaluator(&dictionary).EvaluateLogical(*m_compiled)) return true;
    return m_next(std::move(object));
  }

 private:
  const MString& m_condition;
  const FindCallback& m_next;
  std::optional<RpnExpression> m_compiled;
};

}  // namespace

FoundObjects Find(const std::vector<std::shared_ptr<CMapDataBase>>& databases, const FindParam& param,
                  const ClipRegion& clip, const ClipRegion& location) {
  std::vector<CMapDataBase*> list;
  list.reserve(databases.size());
  for (const std::shared_ptr<CMapDataBase>& database : databases) list.push_back(database.get());
  return Find(list, param, clip, location);
}

FoundObjects Find(const std::vector<CMapDataBase*>& databases, const FindParam& param, const ClipRegion& clip,
                  const ClipRegion& location) {
  FoundObjects found;
  if (databases.empty()) return found;

  const TTimeLimit limit = TimeLimit(param.TimeOut, Clock::now());
  const uint64_t cap = std::max(param.MaxObjectCount, KLeastCollected);
  const FindCallback collect = [&found, cap, &limit](std::unique_ptr<MapObject> object) {
    if (found.size() >= cap || (limit.active && Clock::now() > limit.deadline)) return false;
    if (object) found.push_back(std::move(object));
    return true;
  };

  // Objects near the location first, so that the cap or the time limit
  // cannot crowd them out; the main pass finds them again and ranking
  // removes the repeats.
  if (!location.IsEmpty()) {
    ClipRegion near = location;
    if (!clip.IsEmpty()) {
      Rect overlap = clip.Rect();
      overlap.Intersection(location.Rect());
      near = overlap.IsEmpty() ? ClipRegion() : ClipRegion(overlap);
    }
    if (!near.IsEmpty()) FindHelper(databases, collect, param, near, limit.deadline);
  }
  FindHelper(databases, collect, param, clip, limit.deadline);

  SortAndDeduplicateOnTextRelevance(found, param.Text, 0, location.IsEmpty() ? nullptr : &location.Outline(), nullptr);
  if (param.Merge) Merge(found, 0, false);
  if (found.size() > param.MaxObjectCount) found.resize(static_cast<size_t>(param.MaxObjectCount));
  return found;
}

void FindHelper(const std::vector<CMapDataBase*>& databases, const FindCallback& callback, const FindParam& param,
                const ClipRegion& clip, FindDeadline deadline) {
  if (databases.empty()) return;
  if (!param.Text.IsEmpty()) {
    FindTextParam text;
    text.text = param.Text;
    text.layers = Tokens(param.Layers, false);
    text.attributes = Tokens(param.Attributes, true);
    text.clip = clip;
    text.method = param.StringMatchMethod;
    if (param.Condition.IsEmpty()) {
      FindText(databases, callback, text, deadline);
    } else {
      TConditionFilter filter(param.Condition, callback);
      FindText(
          databases, [&filter](std::unique_ptr<MapObject> object) { return filter(std::move(object)); }, text,
          deadline);
    }
  } else if (!param.Layers.IsEmpty()) {
    FindInLayers(databases, param.Layers, clip, callback, &param.Condition);
  } else {
    Find(databases, clip, callback, &param.Condition);
  }
}

void FindText(const std::vector<CMapDataBase*>& databases, const FindCallback& callback, const FindTextParam& param,
              FindDeadline deadline) {
  for (CMapDataBase* database : databases) {
    database->FindText(callback, param, deadline);
    if (Clock::now() > deadline) return;
  }
}

void Find(const std::vector<CMapDataBase*>& databases, const ClipRegion& clip, const FindCallback& callback,
          const MString* condition) {
  for (CMapDataBase* database : databases) database->Find(clip, callback, condition);
}

}  // namespace VeldspireCore
