// What the task windows that work on FTP servers (restore, verify and
// cleanup) share: the time of a listed file, the order of a listing, the
// way back to a folder, closing, the note on the connection's security.
#pragma once

#include "backup/model/MailSettings.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vl {

class TTaskHost;
class TExtFtp;
class TFtpEntryList;
class TFtpFileInfo;
struct TFtpParams;

// The time of a listed server file in Unix seconds (UTC): the listing's UTC
// time where the server lists one (MLSD), else its local listing time
// taken as this zone's local time less the connection's time offset; the
// other value when one is unset, 0 when both are. AFtp is the connection
// that listed it (null: a LIST-only server without offset).
int64_t FtpListingTime(const TExtFtp *AFtp, const TFtpFileInfo &AInfo);

// The indexes of a listing's entries by name, as the local walks take a
// folder's: servers list in no particular order.
std::vector<int32_t> FtpEntriesByName(const TFtpEntryList &AList);

// Brings the connection back to ADir after a walk below it (AUp: one level
// up first, else it may still stand there); a reconnect when nothing else
// works. False when it is elsewhere.
bool ReturnToFtpFolder(TExtFtp &AFtp, const QString &ADir, bool AUp);

// "Could not read directory" for AServerPath with the server's word
// (AReply), as the walks log a folder they could not enter or list.
QString FtpFolderErrorText(const QString &AServerPath, const QString &AReply);

// Why a cleanup of the server folder ADir must not run before connecting,
// or empty: a folder that is empty or resolves to the server's root or the
// login folder (".", "//", "sub/..") or above it would empty the whole
// account.
QString RefusedFtpCleanupFolder(const QString &ADir);
// The same once logged in: also refused when ADir, or AEntered (the
// folder the server says it entered for ADir), is the login folder ALogin
// or above it.
QString RefusedFtpCleanupFolder(const QString &ADir, const QString &ALogin, const QString &AEntered);

// Closes AFtp (may be null); best effort: a server that no longer answers
// has dropped the connection already.
void CloseFtpConnection(TExtFtp *AFtp);

// When the task asks for TLS: "Using secure connection (TLS)" at log level
// 2, or the warning that it is not available into the log and the mail.
void LogFtpSecurity(TTaskHost &AForm, TMailMode AMailMode, const TFtpParams &AFtpPar, const TExtFtp &AFtp);
// The same for a connection closed already: AUsedTls, whether it used TLS.
void LogFtpSecurity(TTaskHost &AForm, TMailMode AMailMode, const TFtpParams &AFtpPar, bool AUsedTls);

} // namespace vl
