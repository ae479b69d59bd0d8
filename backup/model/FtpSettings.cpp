/*
 * Carries FTP settings between an ini file and TFtpParams, and turns them into display URLs and a
 * connected TExtFtp client. Loading takes the passed structure's present values as defaults for
 * TimeOffset and ConnTimeout, so a fresh structure goes through ResetFtpParams first, as in
 * FtpUrlFromIni. ConnectFtpServer builds the client with MakeFtpClient, asks for missing
 * passwords, connects and enters the remote folder. When a step fails it drops the client and
 * hands back a reason, which FtpConnectFailureText puts into a message.
 */
#include "backup/model/FtpSettings.h"

#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/PasswordCipher.h"
#include "platform/LocalTime.h"
#include "ui/CertificateDialog.h"

#include <ctime>

namespace vl {
namespace {

// A fixed name, so the proxy settings are the same for every section name passed to the load and
// save functions.
const QString kProxySection = QStringLiteral("Proxy");
// TimeOffset is stored shifted so that negative offsets stay positive; the
// flag sits above the 12 bits of the shifted value.
constexpr int32_t kTimeOffsetShift = 720;
// Time zones run from -720 to 840 minutes, which the shift turns into 0 to 1560, well below this
// bit (4096).
constexpr int32_t kUseTimeOffsetBit = 0x1000;

// Minutes east of UTC in force at this moment, daylight saving included: 60 for UTC+1. The result
// is 0 when the local time cannot be worked out.
int32_t LocalUtcOffsetMinutes()
{
    // localtime_r is not bound to reread the zone setting, so without tzset a zone changed while
    // the program runs could go unnoticed.
    tzset();
    LocalZoneChanged();
    const time_t now = time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local))
        return 0;
    return int32_t(local.tm_gmtoff / 60);
}

// The writer puts ReplChar in double quotes (inner quotes doubled) exactly
// when it holds a blank, and an unquoted value never holds one: so a stored
// value with a blank that is such a quoted form is taken without its quotes.
QString ReplCharFromStored(const QString &AStored)
{
    const qsizetype n = AStored.size();
    // A stored "a b" loses its quotes. A stored "ab" holds no blank, so its quotes are part of the
    // value and stay.
    if (n < 2 || !AStored.contains(QLatin1Char(' ')) || AStored.front() != QLatin1Char('"')
        || AStored.back() != QLatin1Char('"'))
        return AStored;
    QString inner;
    for (qsizetype i = 1; i < n - 1; ++i) {
        if (AStored[i] == QLatin1Char('"')) {
            // The closing quote at n - 1 cannot serve as the second half of a pair. So "a ""b" is
            // read as a "b, while "a "" comes back as stored.
            if (i + 1 >= n - 1 || AStored[i + 1] != QLatin1Char('"'))
                return AStored; // a lone quote: not the writer's form
            ++i;
        }
        inner += AStored[i];
    }
    return inner;
}

} // namespace

void ResetFtpParams(TFtpParams &AFtpPar)
{
    AFtpPar.Host.clear();
    AFtpPar.Username.clear();
    AFtpPar.Password.clear();
    AFtpPar.Directory.clear();
    AFtpPar.Fingerprint.clear();
    AFtpPar.InvalidChars.clear();
    AFtpPar.Port = 21;
    AFtpPar.SecureMode = 0;
    AFtpPar.UseTimeOffset = false;
    // The offset is filled in even though UseTimeOffset is off: LoadFtpParamsFromIni falls back on
    // it when the file has no TimeOffset key.
    AFtpPar.TimeOffset = LocalUtcOffsetMinutes();
    AFtpPar.ConnTimeout = 60000;
    AFtpPar.ConnAttempts = 1;
    AFtpPar.ResponseTimeOut = 60000;
    AFtpPar.CertVerify = 0;
    AFtpPar.KeepAlive = 0;
    AFtpPar.KeepAliveCmd = 0;
    AFtpPar.Passive = true;
    AFtpPar.ForceUtf8 = false;
    AFtpPar.UseIPv6 = false;
    AFtpPar.UseExts = false;
    AFtpPar.UseOpts = false;
    AFtpPar.UseHost = false;
    AFtpPar.WriteLog = false;
    AFtpPar.Quotes = false;
    AFtpPar.CaseMode = TTextChange::tcNone;
    AFtpPar.Proxy.Server.clear();
    AFtpPar.Proxy.Username.clear();
    AFtpPar.Proxy.Password.clear();
    AFtpPar.Proxy.Port = 2121;
    AFtpPar.Proxy.Mode = TIdFtpProxyType::fpcmNone;
}

// Overwrites AFtpPar key by key, with a default for each missing key. KeepAliveCmd is not read
// from the file and keeps the caller's value.
void LoadFtpParamsFromIni(const TUnicodeIniFile &AIniFile, const QString &ASection, TFtpParams &AFtpPar)
{
    const QString &s = ASection;
    AFtpPar.Host = AIniFile.ReadString(s, QStringLiteral("Host"), QString());
    AFtpPar.Port = AIniFile.ReadInteger(s, QStringLiteral("Port"), 21);
    AFtpPar.Username = AIniFile.ReadString(s, QStringLiteral("Username"), QString());
    // ReadStoredText and PasswordFromStoredText mirror WriteStoredText and StoredPasswordText in
    // SaveFtpParamsToIni. Change the pairs together, or saved passwords can no longer be loaded.
    AFtpPar.Password = PasswordFromStoredText(AIniFile.ReadStoredText(s, QStringLiteral("Password"), QString()));
    AFtpPar.Directory = AIniFile.ReadString(s, QStringLiteral("SubDir"), QString());
    AFtpPar.SecureMode = AIniFile.ReadInteger(s, QStringLiteral("UseFTPS"), 0);
    AFtpPar.Passive = AIniFile.ReadBool(s, QStringLiteral("Passive"), true);
    AFtpPar.ForceUtf8 = AIniFile.ReadBool(s, QStringLiteral("ForceUtf8"), false);
    AFtpPar.UseIPv6 = AIniFile.ReadBool(s, QStringLiteral("UseIPv6"), false);
    AFtpPar.UseOpts = AIniFile.ReadBool(s, QStringLiteral("UseOpts"), false);
    AFtpPar.UseExts = AIniFile.ReadBool(s, QStringLiteral("UseExtensions"), false);
    AFtpPar.UseHost = AIniFile.ReadBool(s, QStringLiteral("UseHost"), false);
    // The default is shifted like a stored value, so that the decoding below gives the caller's
    // offset back, with the flag clear.
    const int32_t offset =
        AIniFile.ReadInteger(s, QStringLiteral("TimeOffset"), AFtpPar.TimeOffset + kTimeOffsetShift);
    // An offset of 60 with the flag is stored as 60 + 720 + 4096 = 4876. The flag bit is found
    // set, the low 12 bits give 780, and taking off 720 leaves 60.
    AFtpPar.UseTimeOffset = (offset & kUseTimeOffsetBit) != 0;
    AFtpPar.TimeOffset = (offset & 0xFFF) - kTimeOffsetShift;
    AFtpPar.ConnAttempts = AIniFile.ReadInteger(s, QStringLiteral("Retry"), 1);
    // Older files have no ConnTimeout: it follows the response time-out
    // read so far.
    AFtpPar.ConnTimeout = AIniFile.ReadInteger(s, QStringLiteral("ConnTimeout"), AFtpPar.ResponseTimeOut);
    AFtpPar.ResponseTimeOut = AIniFile.ReadInteger(s, QStringLiteral("Timeout"), 60000);
    AFtpPar.CertVerify = AIniFile.ReadInteger(s, QStringLiteral("PeerVerify"), 0);
    AFtpPar.Fingerprint = AIniFile.ReadString(s, QStringLiteral("PeerFingerprint"), QString());
    AFtpPar.KeepAlive = AIniFile.ReadInteger(s, QStringLiteral("KeepAlive"), 0);
    AFtpPar.WriteLog = AIniFile.ReadBool(s, QStringLiteral("LogFile"), false);
    // A missing key means tcLower here, not the tcNone of ResetFtpParams. A number outside the
    // enum's range is not cast but becomes tcNone.
    const int32_t caseMode = AIniFile.ReadInteger(s, QStringLiteral("ChangeNames"), int(TTextChange::tcLower));
    AFtpPar.CaseMode = caseMode >= int(TTextChange::tcNone) && caseMode <= int(TTextChange::tcUpper)
                           ? TTextChange(caseMode)
                           : TTextChange::tcNone;
    AFtpPar.InvalidChars = ReplCharFromStored(AIniFile.ReadStoredText(s, QStringLiteral("ReplChar"), QString()));
    AFtpPar.Quotes = AIniFile.ReadBool(s, QStringLiteral("Quotes"), false);

    AFtpPar.Proxy.Server = AIniFile.ReadString(kProxySection, QStringLiteral("Server"), QString());
    AFtpPar.Proxy.Port = AIniFile.ReadInteger(kProxySection, QStringLiteral("Port"), 2121);
    AFtpPar.Proxy.Username = AIniFile.ReadString(kProxySection, QStringLiteral("Username"), QString());
    AFtpPar.Proxy.Password = PasswordFromStoredText(AIniFile.ReadStoredText(kProxySection, QStringLiteral("Password"), QString()));
    const int32_t mode = AIniFile.ReadInteger(kProxySection, QStringLiteral("ProxyType"), 0);
    // The range is checked before the cast, so an unknown number in the file means no proxy. A
    // mode added after fpcmCustomProxy would need this bound moved, or it would load as fpcmNone.
    AFtpPar.Proxy.Mode = mode >= 0 && mode <= int(TIdFtpProxyType::fpcmCustomProxy) ? TIdFtpProxyType(mode)
                                                                                     : TIdFtpProxyType::fpcmNone;
}

void SaveFtpParamsToIni(TUnicodeIniFile &AIniFile, const QString &ASection, const TFtpParams &AFtpPar)
{
    const QString &s = ASection;
    // Erasing first removes keys that are not written below. The proxy section is not erased; its
    // keys are overwritten in place.
    AIniFile.EraseSection(s);
    AIniFile.WriteString(s, QStringLiteral("Host"), AFtpPar.Host);
    AIniFile.WriteInteger(s, QStringLiteral("Port"), AFtpPar.Port);
    AIniFile.WriteString(s, QStringLiteral("Username"), AFtpPar.Username);
    AIniFile.WriteStoredText(s, QStringLiteral("Password"), StoredPasswordText(AFtpPar.Password));
    AIniFile.WriteString(s, QStringLiteral("SubDir"), AFtpPar.Directory);
    AIniFile.WriteInteger(s, QStringLiteral("UseFTPS"), AFtpPar.SecureMode);
    AIniFile.WriteBool(s, QStringLiteral("Passive"), AFtpPar.Passive);
    AIniFile.WriteBool(s, QStringLiteral("ForceUtf8"), AFtpPar.ForceUtf8);
    AIniFile.WriteBool(s, QStringLiteral("UseIPv6"), AFtpPar.UseIPv6);
    AIniFile.WriteBool(s, QStringLiteral("UseOpts"), AFtpPar.UseOpts);
    AIniFile.WriteBool(s, QStringLiteral("UseExtensions"), AFtpPar.UseExts);
    AIniFile.WriteBool(s, QStringLiteral("UseHost"), AFtpPar.UseHost);
    // Adding the flag equals setting its bit only while the shifted offset stays within 0 to 4095,
    // that is for offsets from -720 to 3375 minutes. Beyond that the load would read back another
    // offset or flag.
    int32_t offset = AFtpPar.TimeOffset + kTimeOffsetShift;
    if (AFtpPar.UseTimeOffset)
        offset += kUseTimeOffsetBit;
    AIniFile.WriteInteger(s, QStringLiteral("TimeOffset"), offset);
    AIniFile.WriteInteger(s, QStringLiteral("Retry"), AFtpPar.ConnAttempts);
    AIniFile.WriteInteger(s, QStringLiteral("ConnTimeout"), AFtpPar.ConnTimeout);
    AIniFile.WriteInteger(s, QStringLiteral("Timeout"), AFtpPar.ResponseTimeOut);
    AIniFile.WriteInteger(s, QStringLiteral("PeerVerify"), AFtpPar.CertVerify);
    AIniFile.WriteString(s, QStringLiteral("PeerFingerprint"), AFtpPar.Fingerprint);
    AIniFile.WriteInteger(s, QStringLiteral("KeepAlive"), AFtpPar.KeepAlive);
    AIniFile.WriteBool(s, QStringLiteral("LogFile"), AFtpPar.WriteLog);
    AIniFile.WriteInteger(s, QStringLiteral("ChangeNames"), int(AFtpPar.CaseMode));
    // ReplCharFromStored takes these quotes off again, so both sides must keep to the same quoting
    // rule.
    AIniFile.WriteStoredText(s, QStringLiteral("ReplChar"), QuoteIfHasBlank(AFtpPar.InvalidChars));
    AIniFile.WriteBool(s, QStringLiteral("Quotes"), AFtpPar.Quotes);

    AIniFile.WriteString(kProxySection, QStringLiteral("Server"), AFtpPar.Proxy.Server);
    AIniFile.WriteInteger(kProxySection, QStringLiteral("Port"), AFtpPar.Proxy.Port);
    AIniFile.WriteString(kProxySection, QStringLiteral("Username"), AFtpPar.Proxy.Username);
    AIniFile.WriteStoredText(kProxySection, QStringLiteral("Password"), StoredPasswordText(AFtpPar.Proxy.Password));
    AIniFile.WriteInteger(kProxySection, QStringLiteral("ProxyType"), int(AFtpPar.Proxy.Mode));
}

// A missing file gives the reset values. For an existing file AFtpPar is not reset first, so the
// caller's TimeOffset and ConnTimeout defaults count, and an exception from reading goes on to the
// caller.
void LoadFtpParamsFromFile(const QString &AFileName, TFtpParams &AFtpPar)
{
    if (!XlFileExists(AFileName, true)) {
        ResetFtpParams(AFtpPar);
        return;
    }
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(AFileName);
    LoadFtpParamsFromIni(ini, QStringLiteral("Ftp"), AFtpPar);
}

// The URL holds neither user name nor password, which lets it appear in messages. Without a host
// there is no URL, and the result is empty.
QString FtpUrl(const TFtpParams &AFtpPar, const QString &ADirectory)
{
    if (AFtpPar.Host.isEmpty())
        return QString();
    QString url = AFtpPar.SecureMode <= 0 ? QStringLiteral("ftp") : QStringLiteral("ftps");
    // An IPv6 address contains colons itself; the brackets keep them apart from the colon before
    // the port.
    if (AFtpPar.UseIPv6)
        url += QStringLiteral("://[") + AFtpPar.Host + QStringLiteral("]:");
    else
        url += QStringLiteral("://") + AFtpPar.Host + QLatin1Char(':');
    return url + QString::number(AFtpPar.Port) + WithLeadingSlash(ADirectory);
}

QString FtpDestinationUrl(const TFtpParams &AFtpPar)
{
    return FtpUrl(AFtpPar, AFtpPar.Directory);
}

// Works on a copy, so the task's own SecureMode stays as set. After a connection without TLS,
// FtpUrl then shows "ftp" for the returned parameters, even where the settings ask for FTPS.
TFtpParams FtpParamsAsConnected(const TFtpParams &AFtpPar, bool AUsedTls)
{
    TFtpParams used = AFtpPar;
    if (!AUsedTls)
        used.SecureMode = 0;
    return used;
}

QString FtpUrlFromIni(const TUnicodeIniFile &AIniFile)
{
    TFtpParams par;
    // Must come before the load, which reads TimeOffset and ResponseTimeOut from the structure to
    // form its defaults.
    ResetFtpParams(par);
    LoadFtpParamsFromIni(AIniFile, QStringLiteral("Ftp"), par);
    return FtpDestinationUrl(par);
}

// A missing file, an unreadable one and a task without a host all give an empty string; the caller
// cannot tell them apart.
QString FtpUrlFromTaskFile(const QString &AFileName)
{
    if (!XlFileExists(AFileName, true))
        return QString();
    try {
        return FtpUrlFromIni(TUnicodeIniFile::CreateForRead(AFileName));
    } catch (const std::exception &) {
        return QString(); // an unreadable task file has no location to show
    }
}

// Fills in the folder and names only; whether the files exist is not checked here.
void GetCertInfos(TCertInfos &ACertInfos)
{
    ACertInfos.CertDir = ProgramPath;
    ACertInfos.RootCertFile = QStringLiteral("velkorroot.pem");
    ACertInfos.CertFile = QStringLiteral("velkor.crt");
    ACertInfos.KeyFile = QStringLiteral("velkor.key");
    ACertInfos.Password = QString::fromLatin1(kClientKeyPassword);
}

// The returned client is not connected yet. An ETempFolderError leaves this function before any
// client is handed over, and ConnectFtpServer turns it into a failure reason.
std::unique_ptr<TExtFtp> MakeFtpClient(const TFtpParams &AFtpPar, const TConfirmPeerCert &AConfirm)
{
    TCertInfos certs;
    GetCertInfos(certs);
    auto ftp = std::make_unique<TExtFtp>(certs.CertDir, certs.RootCertFile, certs.CertFile, certs.KeyFile,
                                         certs.Password.toLatin1());
    // The configured temporary folder where it can be made, as for the
    // other temporary files of a run.
    ftp->SetTempDir(WithTrailingDelimiter(ChooseTempFolder(VlSettings.Directories.TempDir)));
    ftp->SetLogname(WithTrailingDelimiter(GetLogFolder()) + QStringLiteral("VlFtp.log"));
    ftp->SetParams(AFtpPar);
    ftp->OnConfirmCert = AConfirm;
    return ftp;
}

// An empty result means that the failure had another cause than the certificate; ConnectFtpServer
// relies on this when it picks its reason.
QString FtpCertRefusalText(const TExtFtp &AFtp)
{
    if (!AFtp.CertificateRefused())
        return QString();
    const QString refused = GuardedFormat(Tr("The server certificate of %s was not accepted (%s)."),
                                          AFtp.ServerName(), AFtp.CertRefusalReason());
    // The advice below is to enter the fingerprint, so without one the refusal stands alone.
    if (AFtp.Fingerprint().isEmpty())
        return refused;
    return refused + QLatin1Char(' ')
           + GuardedFormat(Tr("MD5 fingerprint: %s. To trust this certificate, enter its fingerprint in the task's "
                              "FTP settings under \"Server certificate\" with \"Automatic comparison of "
                              "fingerprints\"."),
                           AFtp.Fingerprint());
}

// On success AFtp holds a client standing in the remote folder; on failure it is empty. AFailure
// may be null and is written only on failure, so its content means nothing after a true result.
bool ConnectFtpServer(const TFtpParams &AFtpPar, std::unique_ptr<TExtFtp> &AFtp, bool APasswordAsked, TFtpDirUse AUse,
                      TFtpConnectFailure *AFailure)
{
    TFtpConnectFailure failure;
    // The steps run in a lambda so that every early return passes through the common clean-up
    // after it.
    const bool ok = [&] {
        // Passwords typed in below go into this copy; the caller's parameters stay unchanged and
        // do not receive them.
        TFtpParams par = AFtpPar;
        try {
            AFtp = MakeFtpClient(par, [](const TCerticateInfo &AInfo) { return ConfirmServerCertificate(AInfo); });
        } catch (const ETempFolderError &e) {
            // No usable temporary folder: no connection, with the reason.
            ShowErrorBox(e.Message(), 0);
            failure.Reason = e.Message();
            return false;
        }
        if (par.Host.isEmpty() || par.Username.isEmpty()) {
            failure.Reason = par.Host.isEmpty() ? Tr("No FTP server is given") : Tr("No FTP user name is given");
            return false;
        }
        // The dialog opens only when the password is empty and the caller has not asked already.
        // With APasswordAsked set, an empty password counts as the user's answer and is tried as
        // it is.
        if (par.Password.isEmpty() && !APasswordAsked
            && EnterAnsiPassword(
                   Tr("FTP connection"),
                   GuardedFormat(Tr("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                                 par.Host, par.Port, par.Username),
                   false, par.Password)
                   != mrOk) {
            failure.Reason = Tr("No password was given");
            return false;
        }
        if (par.Proxy.Mode != TIdFtpProxyType::fpcmNone) {
            TFtpProxySettings &proxy = AFtp->ProxySettings;
            proxy.ProxyType = par.Proxy.Mode;
            proxy.Host = par.Proxy.Server;
            proxy.Port = uint16_t(par.Proxy.Port & 0xFFFF);
            proxy.UserName = par.Proxy.Username;
            // APasswordAsked speaks for the server's password only, so an empty proxy password
            // opens this dialog whatever its value.
            if (par.Proxy.Password.isEmpty()
                && EnterAnsiPassword(Tr("FTP connection"),
                                     GuardedFormat(Tr("Connection to FTP proxy server: %s:%u\r\nfor user: "
                                                      "%s\r\nrequires a password!"),
                                                   par.Proxy.Server, par.Proxy.Port, par.Proxy.Username),
                                     false, par.Proxy.Password)
                       != mrOk) {
                failure.Reason = Tr("No password was given");
                return false;
            }
            proxy.Password = par.Proxy.Password;
        }
        // MakeFtpClient received the parameters before any password was asked for, so the final
        // one has to be handed over here.
        AFtp->Password = par.Password;
        bool connected = false;
        QString raised;
        try {
            // When this throws, connected stays false, so an exception and a plain refusal take
            // the same path below.
            connected = AFtp->DoConnect(par.ConnAttempts, true);
        } catch (const std::exception &e) {
            raised = QString::fromLocal8Bit(e.what()); // else the client keeps its error text
        }
        if (!connected) {
            const QString refusal = FtpCertRefusalText(*AFtp);
            if (!refusal.isEmpty())
                ShowErrorBox(refusal, 0);
            // The most telling reason wins: a refused certificate, then the text of an exception,
            // and the client's own error text only when neither exists.
            failure.Reason = !refusal.isEmpty() ? refusal : !raised.isEmpty() ? raised : AFtp->GetIndyError();
            return false;
        }
        try {
            if (AUse == TFtpDirUse::duCreate) {
                // A refusal does not return here but runs on to the common end below, which marks
                // it as a folder failure.
                if (AFtp->SetRemoteDir(par.Directory))
                    return true;
                failure.Reason = AFtp->GetIndyError();
            } else {
                // A run that only reads never makes the folder: a missing
                // one is its error, not a new empty backup. The folder as a
                // backup with the task's name change wrote it, else as the
                // settings spell it.
                bool entered = AFtp->ChangeToDir(par.Directory);
                if (!entered)
                    failure.Reason = AFtp->GetIndyError();
                // The second try needs a connection that is still up, and a name change to switch
                // off. With tcLower, a folder set as Backup is looked for as backup first and then
                // as Backup.
                if (!entered && AFtp->Connected() && AFtp->CaseMode() != TTextChange::tcNone) {
                    AFtp->SetCaseMode(TTextChange::tcNone);
                    // When this try succeeds, the reason noted from the first one is dropped,
                    // since failure is copied out only when the whole call fails.
                    entered = AFtp->ChangeToDir(par.Directory);
                    AFtp->GetIndyError(); // the first refusal is the one reported
                }
                // From here on names come from the server's listings and go
                // back to it as they are.
                AFtp->SetCaseMode(TTextChange::tcNone);
                if (entered) {
                    // The folder the walks come back to, as the server
                    // names it (ForceDir of no path makes nothing).
                    AFtp->ForceDir(QString());
                    return true;
                }
            }
        } catch (const std::exception &e) {
            // A refusal noted before the exception is kept, as it is the earlier cause.
            if (failure.Reason.isEmpty())
                failure.Reason = QString::fromLocal8Bit(e.what());
        }
        // Reached only with the connection made, after a refused folder or an exception. The flag
        // makes FtpConnectFailureText speak of a missing directory instead of a failed connection.
        failure.NoDirectory = true;
        if (failure.Reason.isEmpty())
            failure.Reason = AFtp->GetIndyError();
        return false;
    }();
    if (!ok) {
        // The client's error text can be empty; this gives the caller a reason even then.
        if (failure.Reason.isEmpty())
            failure.Reason = Tr("Unknown error");
        // Without this the caller could go on with a client that is not connected or does not
        // stand in the task's folder.
        AFtp.reset();
        if (AFailure)
            *AFailure = failure;
    }
    return ok;
}

// The URL comes from the parameters passed in, so they should be those of the failed attempt. An
// empty reason drops the brackets, and the message still reads as complete.
QString FtpConnectFailureText(const TFtpParams &AFtpPar, const TFtpConnectFailure &AFailure)
{
    const QString url = FtpDestinationUrl(AFtpPar);
    const QString head = AFailure.NoDirectory ? GuardedFormat(Tr("Could not find directory: \"%s\""), url)
                                              : Tr("Connection to FTP server failed") + QStringLiteral(": ") + url;
    return AFailure.Reason.isEmpty() ? head : head + QStringLiteral(" (") + AFailure.Reason + QLatin1Char(')');
}

} // namespace vl
