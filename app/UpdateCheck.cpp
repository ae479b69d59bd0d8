/*
 * Keeps the update settings in the configuration file, decides when a check is due, and asks a
 * server for a newer version on a background thread. ReadUpdateSettings fills the settings,
 * UpdateCheckDue applies the weekly rule to the stored day, and AutoCheckVersion picks the version
 * to compare with. TUpdateThread then fetches the version file, compares it through VersionOlder,
 * holds the result back until the owner allows it, and queues the completion handler. After that
 * the owner can call GetDownloadInfo, which uses the same HTTP client to read the location file
 * and passes the reply to ParseLocation. Server replies are turned into "|"-separated fields by
 * CleanServerText before they are interpreted.
 */
#include "app/UpdateCheck.h"

#include "backup/model/FtpSettings.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/ProjectAddresses.h"
#include "core/Translate.h"
#include "engine/ExtFileTools.h"
#include "engine/PasswordCipher.h"
#include "engine/Socket.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>

#ifndef VL_UPDATE_BASE_URL
#define VL_UPDATE_BASE_URL ""
#endif

namespace vl {

namespace {

const QString kUpdates = QStringLiteral("Updates");
const QString kProxy = QStringLiteral("Proxy");

// File names are appended to the result directly, so a folder must end in "/". An empty address
// stays empty rather than becoming "/", because TUpdateThread recognises a missing address by
// isEmpty().
QString WithSlash(const QString &AUrl)
{
    return AUrl.isEmpty() || AUrl.endsWith(QLatin1Char('/')) ? AUrl : AUrl + QLatin1Char('/');
}

// Loads ACfg, applies AWrite and saves it whole (temporary file renamed
// over it), so the keys of other owners stay.
bool WriteConfig(const QString &ACfg, const std::function<void(TMemIniFile &)> &AWrite)
{
    // An empty name is reported by the return value, while a failed write leaves as an exception
    // from UpdateFile. Callers have to handle both.
    if (ACfg.isEmpty())
        return false;
    TMemIniFile ini(ACfg);
    AWrite(ini);
    ini.UpdateFile();
    return true;
}

bool IsHttps(const QString &AUrl)
{
    return AUrl.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive);
}

// The first "|"-separated field of a cleaned reply.
QString FirstField(const QString &AText)
{
    const qsizetype bar = AText.indexOf(QLatin1Char('|'));
    return bar < 0 ? AText : AText.left(bar);
}

} // namespace

QString BuiltInUpdateBaseUrl()
{
    return WithSlash(QStringLiteral(VL_UPDATE_BASE_URL));
}

QString NoUpdateAddressText(const QString &ACfg)
{
    return GuardedFormat(Tr("No update address is set.\r\nSet \"BaseUrl\" in the section [Updates] of \"%s\" to the "
                            "download folder to check for updates."),
                         ACfg);
}

QString DownloadPageUrl()
{
    return ProjectAddresses().DownloadPage;
}

// Blanks around the configured address are dropped first, so a value of spaces alone counts as not
// set and the built-in folder is used.
QString TUpdateSettings::UpdateBaseUrl() const
{
    const QString own = BaseUrl.trimmed();
    return own.isEmpty() ? BuiltInUpdateBaseUrl() : WithSlash(own);
}

// ---- The configuration file ----

QString LastCheckText(int ADay)
{
    return QString::number(ADay) + QStringLiteral(" ; ") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), ADay);
}

// Reads just the part before the first ";", so "45000 ; yyyy-mm-dd" gives 45000 and the date is
// there for human readers. Text without a leading number gives 0, which ReadUpdateSettings treats
// as no check recorded.
int LastCheckDay(const QString &AText)
{
    bool ok = false;
    const int day = AText.section(QLatin1Char(';'), 0, 0).trimmed().toInt(&ok);
    return ok ? day : 0;
}

bool ReadUpdateSettings(const QString &ACfg, TUpdateSettings &AUpd, TVlStartSettings &AStart, int AToday)
{
    if (ACfg.isEmpty() || !QFileInfo::exists(ACfg))
        return false;
    // An unreadable file leaves every value as it was.
    TMemIniFile ini;
    try {
        ini = TMemIniFile(ACfg);
    } catch (const std::exception &) {
        return false;
    }
    // The AUpd fields fall back to fixed defaults when a key is missing. Most AStart fields below
    // pass their current value as the default instead, so a missing key keeps what the caller had
    // set.
    AUpd.DownloadDir = ini.ReadString(kUpdates, QStringLiteral("DownloadDir"), QString());
    AUpd.LastCheckedVersion = ini.ReadString(kUpdates, QStringLiteral("LastCheckedVersion"), QString());
    AUpd.DeleteOlder = ini.ReadBool(kUpdates, QStringLiteral("DeleteOlderVersion"), true);
    // The older key counts only when the newer one is missing.
    const QString hashKey = ini.ValueExists(kUpdates, QStringLiteral("UseHashCheck")) ? QStringLiteral("UseHashCheck")
                                                                                     : QStringLiteral("UseMd5Checksum");
    AUpd.CheckHash = ini.ReadInteger(kUpdates, hashKey, 2);
    if (AUpd.CheckHash < 0 || AUpd.CheckHash > 2)
        AUpd.CheckHash = 2;
    AUpd.UpdateDay = ini.ReadInteger(kUpdates, QStringLiteral("WeekDay"), 0);
    if (AUpd.UpdateDay > 7 || AUpd.UpdateDay < 0)
        AUpd.UpdateDay = 0;
    AUpd.BaseUrl = ini.ReadString(kUpdates, QStringLiteral("BaseUrl"), QString());
    AStart.CheckUpdates = ini.ReadBool(kUpdates, QStringLiteral("AutoUpdate"), AStart.CheckUpdates);
    TProxyParams &proxy = AStart.ProxySettings;
    proxy.UseProxy = ini.ReadBool(kProxy, QStringLiteral("UseProxy"), proxy.UseProxy);
    proxy.Server = ini.ReadString(kProxy, QStringLiteral("Server"), proxy.Server);
    proxy.Port = ini.ReadInteger(kProxy, QStringLiteral("Port"), proxy.Port);
    proxy.Username = ini.ReadString(kProxy, QStringLiteral("Username"), proxy.Username);
    const QString stored = ini.ReadStoredText(kProxy, QStringLiteral("Password"), QString());
    // Undoes the two steps of SaveUpdateSettings in reverse order: first the stored form, then the
    // ANSI conversion. A change to one side needs the matching change on the other.
    proxy.Password = AnsiToPassword(PasswordFromStoredText(stored));

    AUpd.LastUpdateCheck = LastCheckDay(ini.ReadString(kUpdates, QStringLiteral("LastCheck"), QString()));
    if (AUpd.LastUpdateCheck < 1) {
        // Yesterday makes one day passed, so a first start is not due at once. The day has to be
        // saved as well: if it were set to yesterday again at each start, the count of days would
        // not grow and the check would not become due.
        AUpd.LastUpdateCheck = AToday - 1;
        try {
            SaveUpdateCheck(ACfg, AUpd.LastUpdateCheck);
        } catch (const std::exception &) {
            // Read-only settings: the check still works from memory.
        }
    }
    return true;
}

bool SaveUpdateSettings(const QString &ACfg, const TVlStartSettings &AStart)
{
    return WriteConfig(ACfg, [&AStart](TMemIniFile &ini) {
        const TProxyParams &proxy = AStart.ProxySettings;
        ini.WriteBool(kUpdates, QStringLiteral("AutoUpdate"), AStart.CheckUpdates);
        ini.WriteBool(kProxy, QStringLiteral("UseProxy"), proxy.UseProxy);
        ini.WriteString(kProxy, QStringLiteral("Server"), proxy.Server);
        ini.WriteInteger(kProxy, QStringLiteral("Port"), proxy.Port);
        ini.WriteString(kProxy, QStringLiteral("Username"), proxy.Username);
        ini.WriteStoredText(kProxy, QStringLiteral("Password"), StoredPasswordText(PasswordToAnsi(proxy.Password)));
    });
}

// Writes the newer hash key, which from then on takes precedence over UseMd5Checksum when the
// settings are read. BaseUrl is left out here and in the other save functions, so a changed
// BaseUrl in memory is not stored.
bool SaveUpdateVersion(const QString &ACfg, const TUpdateSettings &AUpd)
{
    return WriteConfig(ACfg, [&AUpd](TMemIniFile &ini) {
        ini.WriteString(kUpdates, QStringLiteral("DownloadDir"), AUpd.DownloadDir);
        ini.WriteBool(kUpdates, QStringLiteral("DeleteOlderVersion"), AUpd.DeleteOlder);
        ini.WriteInteger(kUpdates, QStringLiteral("UseHashCheck"), AUpd.CheckHash);
        ini.WriteString(kUpdates, QStringLiteral("LastCheckedVersion"), AUpd.LastCheckedVersion);
    });
}

bool SaveUpdateDay(const QString &ACfg, int AUpdateDay)
{
    return WriteConfig(ACfg, [AUpdateDay](TMemIniFile &ini) {
        ini.WriteInteger(kUpdates, QStringLiteral("WeekDay"), AUpdateDay);
    });
}

bool SaveUpdateCheck(const QString &ACfg, int ADay)
{
    return WriteConfig(ACfg, [ADay](TMemIniFile &ini) {
        ini.WriteString(kUpdates, QStringLiteral("LastCheck"), LastCheckText(ADay));
    });
}

// ---- Rules ----

bool VersionOlder(const QString &V1, const QString &V2, int ALevel)
{
    const auto value = [ALevel](const QString &AVersion) {
        const QStringList parts = AVersion.trimmed().split(QLatin1Char('.'));
        int64_t v = 0;
        for (int i = 0; i < ALevel; ++i) {
            int n = 0;
            if (i < parts.size()) {
                bool ok = false;
                n = parts[i].trimmed().toInt(&ok);
                if (!ok)
                    n = 0;
            }
            v = v * 100 + n;
        }
        return v;
    };
    return value(V1) < value(V2);
}

TUpdateDue UpdateCheckDue(int AToday, int AUpdateDay, int ALastCheck)
{
    TUpdateDue r;
    const int w = IsoWeekday(AToday);
    const int passed = AToday - ALastCheck;
    // More than 6 days on the update weekday keeps a second start on the same day from checking
    // again. More than 7 days catches up when the program did not run on that weekday. With
    // AUpdateDay 0 no weekday matches, which leaves the second condition alone.
    r.Due = (w == AUpdateDay && passed > 6) || passed > 7;
    // Dating the check back to the update weekday keeps the rhythm after a late check. With update
    // day 3 (Wednesday) and today 5 (Friday), (5 - 3 + 7) % 7 = 2, so Wednesday is recorded and
    // next Wednesday is 7 days on and due. Adding 7 keeps the difference from going negative when
    // the update day lies later in the week.
    if (r.Due)
        r.NewLastCheck = AToday - ((w - AUpdateDay + 7) % 7);
    return r;
}

// If the program is 6.3.0 and the user refused 6.3.1, the result is 6.3.1: the server's 6.3.1 is
// not newer, but 6.3.2 would be offered. Once the program itself is newer than the refused
// version, the refusal no longer counts.
QString AutoCheckVersion(const QString &AProgramVersion, const QString &ALastChecked)
{
    if (ALastChecked.isEmpty() || VersionOlder(ALastChecked, AProgramVersion, kUpdateLevel))
        return AProgramVersion;
    return ALastChecked;
}

// A CR LF pair becomes a single "|", because the LF is dropped: "a", CR, LF, "b" gives "a|b". A
// lone LF separates nothing and joins its neighbours to "ab".
QString CleanServerText(const QString &AText)
{
    QString r;
    r.reserve(AText.size());
    for (const QChar c : AText) {
        if (c == QLatin1Char('\r'))
            r += QLatin1Char('|');
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            r += c;
    }
    return r;
}

bool ParseLocation(const QString &AReply, const QString &ADefaultFolder, QString &AUrl, QString &AName,
                   QString &AError)
{
    const QStringList fields = CleanServerText(AReply).split(QLatin1Char('|'));
    QString folder = ADefaultFolder;
    QString given = fields.value(0).trimmed();
    // A line end after a lone file name also yields a second field, but a blank one, so
    // "setup.exe" with CR LF is still read as a name. Only a filled second field turns the first
    // into the folder.
    if (fields.size() > 1 && !fields[1].trimmed().isEmpty()) {
        folder = given;
        given = fields[1].trimmed();
    }
    // No slash is inserted, so a folder given by the server must bring its own. The URL keeps the
    // whole name while AName takes the last element: "sub/setup.exe" is fetched from "sub/" but
    // stored as "setup.exe". AUrl is filled in even when the function then returns false.
    AUrl = folder + given;
    // The name becomes a file in the folder the user picks: no path of the
    // server's may lead elsewhere.
    AName = given.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1).trimmed();
    AError.clear();
    if (AName.isEmpty() || AName == QStringLiteral(".") || AName == QStringLiteral("..")) {
        AError = GuardedFormat(Tr("The download location names no file: \"%s\""), given);
        AName.clear();
        return false;
    }
    // A check begun over https never goes on over plain http.
    if (IsHttps(ADefaultFolder) && !IsHttps(AUrl)) {
        AError = GuardedFormat(Tr("Download from https to http refused: %s"), AUrl);
        return false;
    }
    return true;
}

// The settings and the HTTP client use separate types, so a field added to both has to be carried
// over here by hand.
THttpProxyParams CopyProxyParams(const TProxyParams &AProxy)
{
    THttpProxyParams p;
    p.UseProxy = AProxy.UseProxy;
    p.Server = AProxy.Server;
    p.Username = AProxy.Username;
    p.Password = AProxy.Password;
    p.Port = AProxy.Port;
    return p;
}

THttpSSLParams MakeSSLParams()
{
    // The same files and pass phrase as the mail sender.
    TCertInfos certs;
    GetCertInfos(certs);
    THttpSSLParams p;
    p.Path = certs.CertDir;
    p.Root = certs.RootCertFile;
    p.Cert = certs.CertFile;
    p.Key = certs.KeyFile;
    p.CertPwd = certs.Password.toUtf8();
    return p;
}

// ---- TUpdateThread ----

TUpdateThread::TUpdateThread(const QString &AUrl, const QString &AVerName, const QString &AVersion,
                             const THttpProxyParams &AProxyPar, const THttpSSLParams &ASSLParams, int ALevel,
                             TTermCheck AOnTermCheck, TDone AOnTerminate, bool AShowFault)
    : FUrl(AUrl), FVerName(AVerName), FVersion(AVersion), FLevel(ALevel),
      FOnTermCheck(std::move(AOnTermCheck)), FOnTerminate(std::move(AOnTerminate)), FShowFault(AShowFault)
{
    // The client verifies https by itself; the certificate files only add a
    // client certificate where they exist.
    IdHTTP = std::make_unique<TExtHttp>(AProxyPar, AUrl.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive)
                                                       ? ASSLParams
                                                       : THttpSSLParams{});
    IdHTTP->ReadTimeout = 10000;
}

TUpdateThread::~TUpdateThread() = default;

// FCancelled and FInRequest are handled under the same lock as in Execute. Either Execute sees the
// cancellation and sends no request, or Cancel finds the request marked as running and aborts it.
// StopWaiting then releases a thread that is already holding its result back.
void TUpdateThread::Cancel()
{
    {
        // An abort outside a request would break the next one, the
        // location file's after the check.
        std::lock_guard<std::mutex> lock(FRequestLock);
        FCancelled = true;
        if (FInRequest)
            IdHTTP->Abort();
    }
    StopWaiting();
}

void TUpdateThread::StopWaiting()
{
    {
        // The flag is set under the lock so that it cannot change between the waiter's test of its
        // condition and its going to sleep, which would lose the wake-up.
        std::lock_guard<std::mutex> lock(FWaitLock);
        FStopWaiting = true;
    }
    FWake.notify_all();
}

// An empty return does not by itself mean failure, as a server may send an empty reply; the error
// shows in FErrorMsg. Success does not clear an earlier message, so a caller that tests FErrorMsg
// must clear it first.
QString TUpdateThread::GetText(const QString &AUrl)
{
    try {
        if (AUrl.isEmpty()) {
            FErrorMsg = Tr("Invalid IP Address");
            return QString();
        }
        return IdHTTP->GetText(AUrl);
    } catch (const ENetError &e) {
        FErrorMsg = e.Message;
    } catch (const std::exception &) {
        FErrorMsg = Tr("Unknown error");
    }
    return QString();
}

void TUpdateThread::Execute()
{
    // The owner waits for the completion handler: it is queued however the
    // body ends, also by an exception.
    struct TQueueDone {
        TUpdateThread &T;
        ~TQueueDone()
        {
            if (!T.FOnTerminate)
                return;
            try {
                // The queued call holds a shared pointer, which keeps the thread object alive
                // until the handler has run. This requires the object to be owned by a
                // std::shared_ptr; otherwise shared_from_this throws and no handler is queued.
                auto self = std::static_pointer_cast<TUpdateThread>(T.shared_from_this());
                T.Queue([self] { self->FOnTerminate(*self); });
            } catch (...) {
                // Nothing to tell from a destructor; the owner's wait is bounded.
            }
        }
    } queueDone{*this};

    ApplyThreadPriority(TThreadPriority::tpLower);
    QString reply;
    bool ask = false;
    {
        std::lock_guard<std::mutex> lock(FRequestLock);
        ask = !FCancelled;
        FInRequest = ask;
    }
    if (ask) {
        // Runs without FRequestLock, since Cancel needs that lock to abort the request. An empty
        // folder is passed on as empty, because the bare file name would otherwise get past
        // GetText's test for a missing address.
        reply = GetText(FUrl.isEmpty() ? QString() : FUrl + FVerName);
        std::lock_guard<std::mutex> lock(FRequestLock);
        FInRequest = false;
    }
    // Without a reply the status keeps its initial usNoServer. FVersion changes only when the
    // server's version is newer.
    if (!reply.isEmpty()) {
        const QString version = FirstField(CleanServerText(reply)).trimmed();
        if (VersionOlder(FVersion, version, FLevel)) {
            FUpdateStatus = TUpdateStatus::usAvail;
            FVersion = version;
        } else {
            FUpdateStatus = TUpdateStatus::usNotAvail;
        }
    }

    // The result waits until the owner may show it.
    while (FOnTermCheck && !FStopWaiting && !Terminated()) {
        bool allowed = true;
        if (!Synchronize([this, &allowed] { allowed = FOnTermCheck(); }))
            break;
        if (allowed)
            break;
        // Locked only after Synchronize has returned, so the callback on the owning thread can
        // itself call StopWaiting without a deadlock. The wait ends early on StopWaiting;
        // otherwise the callback is asked again after 200 ms.
        std::unique_lock<std::mutex> lock(FWaitLock);
        FWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return FStopWaiting.load() || Terminated(); });
    }
}

bool TUpdateThread::GetDownloadInfo(QString &AUrl, QString &AName, const QString &AltUrl)
{
    AName.clear();
    // A message left over from the version check would otherwise be taken for a failure of this
    // request.
    FErrorMsg.clear();
    const QString base = FVerName.left(FVerName.lastIndexOf(QLatin1Char('.')));
    QString loc;
    QString folder = FUrl;
    if (!AltUrl.isEmpty()) {
        const qsizetype slash = AltUrl.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = AltUrl.lastIndexOf(QLatin1Char('.'));
        // A dot counts as the start of an extension only after the last slash: "a/b.ver" becomes
        // "a/b.loc", while "a.b/c" becomes "a.b/c.loc". The default folder stays FUrl even with
        // AltUrl, so a bare file name in the reply is looked up there, and the https rule goes by
        // FUrl too.
        loc = (dot > slash ? AltUrl.left(dot) : AltUrl) + QStringLiteral(".loc");
    } else {
        loc = FUrl.isEmpty() ? QString() : FUrl + base + QStringLiteral(".loc");
    }
    const QString reply = GetText(loc);
    if (!FErrorMsg.isEmpty())
        return false;
    QString error;
    if (!ParseLocation(reply, folder, AUrl, AName, error)) {
        FErrorMsg = error;
        // ParseLocation leaves the name filled in when it refuses a change from https to http, so
        // it is cleared here to keep a failed call from returning a usable name.
        AName.clear();
        return false;
    }
    return true;
}

} // namespace vl
