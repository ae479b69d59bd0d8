// What the task windows that read backups on FTP servers (restore and
// verify) share: the time of a listed file, the note on the connection's
// security.
#pragma once

#include "backup/MailSettings.h"

#include <cstdint>

namespace vl {

class TBackupForm;
class TExtFtp;
class TFtpFileInfo;
struct TFtpParams;

// The time of a listed server file in Unix seconds (UTC): the listing's UTC
// time where the server lists one (MLSD), else its local listing time
// taken as this zone's local time less the connection's time offset; the
// other value when one is unset, 0 when both are. AFtp is the connection
// that listed it (null: a LIST-only server without offset).
int64_t FtpListingTime(const TExtFtp *AFtp, const TFtpFileInfo &AInfo);

// When the task asks for TLS: "Using secure connection (TLS)" at log level
// 2, or the warning that it is not available into the log and the mail.
void LogFtpSecurity(TBackupForm &AForm, TMailMode AMailMode, const TFtpParams &AFtpPar, const TExtFtp &AFtp);

} // namespace vl
