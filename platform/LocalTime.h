// The local zone's offset from UTC, asked of the C library once per second
// asked for, thread and second of asking: runs ask for the same few seconds
// over and over (a file's time, its copy's, the clock's), and localtime_r
// takes a lock and walks the zone's rules each time. A zone the C library
// reads again (tzset, which mktime and Qt's local times call too) counts
// from the next second on, or at once after LocalZoneChanged.
#pragma once

#include <ctime>

namespace vl {

struct TLocalOffset {
    long Offset = 0; // seconds east of UTC
    // The local fields are the UTC ones of the second moved by Offset; not
    // so in zones that count leap seconds, which put them into the fields.
    bool Plain = false;
};

// False where the C library cannot tell.
bool LocalOffsetAt(time_t t, TLocalOffset &offset);
// Code that makes the C library read the zone again (TZ and tzset) calls
// this after: the answers kept are the old zone's.
void LocalZoneChanged();

} // namespace vl
