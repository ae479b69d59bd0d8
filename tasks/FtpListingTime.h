// The time of a file a server lists, for the task windows that read
// backups on FTP servers (restore and verify).
#pragma once

#include <cstdint>

namespace vl {

class TExtFtp;
class TFtpFileInfo;

// The time of a listed server file in Unix seconds (UTC): the listing's UTC
// time where the server lists one (MLSD), else its local listing time
// taken as this zone's local time less the connection's time offset; the
// other value when one is unset, 0 when both are. AFtp is the connection
// that listed it (null: a LIST-only server without offset).
int64_t FtpListingTime(const TExtFtp *AFtp, const TFtpFileInfo &AInfo);

} // namespace vl
