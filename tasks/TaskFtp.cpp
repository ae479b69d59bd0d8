#include "tasks/TaskFtp.h"

#include "tasks/AgeFilter.h"

#include "backup/host/TaskHost.h"
#include "core/DateTime.h"
#include "core/Format.h"
#include "core/Translate.h"
#include "engine/FtpUtils.h"
#include "platform/TermSignal.h"

#include <algorithm>
#include <numeric>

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

std::vector<int32_t> FtpEntriesByName(const TFtpEntryList &AList)
{
    std::vector<int32_t> order(size_t(AList.Count()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&AList](int32_t a, int32_t b) { return AList.Strings(a) < AList.Strings(b); });
    return order;
}

bool ReturnToFtpFolder(TExtFtp &AFtp, const QString &ADir, bool AUp)
{
    // A program that is to end goes nowhere: every level of a walk would
    // try it in turn.
    if (TerminationRequested())
        return false;
    QString current;
    if (AUp) {
        if (AFtp.ChangeOneDirUp() && AFtp.CurrentDir() == ADir)
            return true;
    } else if (AFtp.Connected() && AFtp.ReadCurrentDir(current) && current == ADir) {
        return true;
    }
    return AFtp.ChangeToDir(ADir) || AFtp.ReConnect(ADir, false, false);
}

QString FtpFolderErrorText(const QString &AServerPath, const QString &AReply)
{
    return GuardedFormat(Tr("Could not read directory: \"%s\""), AServerPath) + QStringLiteral(" (") + AReply
           + QLatin1Char(')');
}

namespace {

// The elements of a server path with "." and empty ones dropped and ".."
// taking one back; AClimbs when a ".." goes above where the path starts.
// "\" separates as well: some servers take it so.
QStringList NormalFtpElements(const QString &APath, bool &AClimbs)
{
    QStringList out;
    AClimbs = false;
    for (const QString &e : ToSlashPath(APath).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (e == QLatin1String("."))
            continue;
        if (e != QLatin1String(".."))
            out << e;
        else if (out.isEmpty())
            AClimbs = true;
        else
            out.removeLast();
    }
    return out;
}

QString LoginOrAboveText(const QString &ADir)
{
    return GuardedFormat(Tr("The FTP directory \"%s\" is the login directory or above it"), ADir);
}

} // namespace

QString RefusedFtpCleanupFolder(const QString &ADir)
{
    bool climbs = false;
    return NormalFtpElements(ADir, climbs).isEmpty() || climbs ? LoginOrAboveText(ADir) : QString();
}

QString RefusedFtpCleanupFolder(const QString &ADir, const QString &ALogin, const QString &AEntered)
{
    if (QString refused = RefusedFtpCleanupFolder(ADir); !refused.isEmpty())
        return refused;
    bool climbs = false;
    const QString login = QLatin1Char('/') + NormalFtpElements(ALogin, climbs).join(QLatin1Char('/'));
    // A path is the login folder or above it when the login folder lies
    // in it; servers may ignore the case of names.
    const auto atOrAbove = [&](const QString &APath) {
        bool up = false;
        const QString path = QLatin1Char('/') + NormalFtpElements(APath, up).join(QLatin1Char('/'));
        return APath.isEmpty() || up
               || WithTrailingSlash(login).startsWith(WithTrailingSlash(path), Qt::CaseInsensitive);
    };
    const QString target = HasLeadingSlash(ToSlashPath(ADir)) ? ADir : JoinFtpPath(login, ADir);
    return atOrAbove(target) || atOrAbove(AEntered) ? LoginOrAboveText(ADir) : QString();
}

void CloseFtpConnection(TExtFtp *AFtp)
{
    if (!AFtp)
        return;
    try {
        AFtp->Disconnect();
    } catch (...) {
    }
}

void LogFtpSecurity(TTaskHost &AForm, TMailMode AMailMode, const TFtpParams &AFtpPar, const TExtFtp &AFtp)
{
    LogFtpSecurity(AForm, AMailMode, AFtpPar, AFtp.ControlIsTls());
}

void LogFtpSecurity(TTaskHost &AForm, TMailMode AMailMode, const TFtpParams &AFtpPar, bool AUsedTls)
{
    if (AFtpPar.SecureMode <= 0)
        return;
    if (AUsedTls) {
        AForm.LastRun().WriteToLog(2, QStringLiteral("      => ") + Tr("Using secure connection (TLS)"));
        return;
    }
    const QString mark = QStringLiteral("  *** ");
    const QString pattern = Tr("Requested secure connection is not available%son connection with \"%s\"!");
    AForm.LastRun().WriteToLog(1, mark + GuardedFormat(pattern, QStringLiteral(" "), AFtpPar.Host));
    // The report breaks the sentence at its first "%s": two lines of their
    // own, since every report line shows a line break within it escaped.
    const qsizetype at = pattern.indexOf(QStringLiteral("%s"));
    if (at < 0) {
        AForm.LastRun().AddToMail(AMailMode, mark + GuardedFormat(pattern, QStringLiteral(" "), AFtpPar.Host));
        return;
    }
    AForm.LastRun().AddToMail(AMailMode, mark + pattern.left(at));
    AForm.LastRun().AddToMail(AMailMode, GuardedFormat(pattern.mid(at + 2), AFtpPar.Host));
}

} // namespace vl
