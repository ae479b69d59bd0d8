#include "tasks/FtpListingTime.h"

#include "tasks/AgeFilter.h"

#include "core/DateTime.h"
#include "engine/FtpUtils.h"

namespace vl {

namespace {

// Listing times below this are unset.
constexpr TDateTime kUnsetListingTime = 0.1;

} // namespace

int64_t FtpListingTime(const TExtFtp *AFtp, const TFtpFileInfo &AInfo)
{
    if (AFtp && AFtp->CanUseMLS()) {
        if (AInfo.FModifiedDateGMT >= kUnsetListingTime)
            return DateTimeToUnixSeconds(AInfo.FModifiedDateGMT);
        return AInfo.FModifiedDate >= kUnsetListingTime ? UnixOfLocalTime(AInfo.FModifiedDate) : 0;
    }
    // Both values of a LIST line carry the server's local time.
    const TDateTime listed =
        AInfo.FModifiedDate >= kUnsetListingTime ? AInfo.FModifiedDate : AInfo.FModifiedDateGMT;
    if (listed < kUnsetListingTime)
        return 0;
    const int32_t offset = AFtp ? AFtp->TimeOffset() : 0;
    return UnixOfLocalTime(listed - double(offset) / 1440.0);
}

} // namespace vl
