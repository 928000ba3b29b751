// Local time as the engine stamps position fixes and track points: seconds
// since 1970-01-01 00:00:00 local time.
#pragma once

namespace VeldspireCore {

// The UTC instant, in seconds, of 1970-01-01 00:00:00 local time (standard
// time) in the time zone in force now: local-epoch seconds plus this are
// UTC seconds.
double LocalEpochOffset();

// Now, in local-epoch seconds.
double LocalEpochSecondsNow();

}  // namespace VeldspireCore
