#include "platform/LocalTime.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vl {

namespace {

std::atomic<unsigned> gZoneGeneration{1};

struct TOffsetEntry {
    time_t Second = 0;
    TLocalOffset Offset;
    unsigned Generation = 0; // 0: empty
    time_t Asked = 0;        // the coarse monotonic second of the asking
};

thread_local std::array<TOffsetEntry, 8> tOffsets;

} // namespace

bool LocalOffsetAt(time_t t, TLocalOffset &offset)
{
    const unsigned generation = gZoneGeneration.load(std::memory_order_relaxed);
    // The C library reads the zone again where anything in the process
    // asks it to (mktime, Qt's local times): an answer serves within the
    // second it was asked in.
    timespec coarse{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse);
    TOffsetEntry &e = tOffsets[size_t(t) % tOffsets.size()];
    if (e.Generation != generation || e.Second != t || e.Asked != coarse.tv_sec) {
        tm local{};
        if (!localtime_r(&t, &local))
            return false;
        // A leap second count moves the time of day by less than a day.
        const int64_t l = int64_t(t) + local.tm_gmtoff;
        e.Offset.Offset = local.tm_gmtoff;
        e.Offset.Plain = (l % 86400 + 86400) % 86400 == (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
        e.Second = t;
        e.Generation = generation;
        e.Asked = coarse.tv_sec;
    }
    offset = e.Offset;
    return true;
}

void LocalZoneChanged()
{
    gZoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

} // namespace vl
