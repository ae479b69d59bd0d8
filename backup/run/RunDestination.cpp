// The destination of a run made usable: the FTP connection with its remote
// directory, or the local or network folder (volume label, share, medium,
// write test), and the report of a destination that is not ready.
#include "backup/run/RunContext.h"

#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/NetShares.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/RunQuestions.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/FtpUtils.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"
#include "ui/CertificateDialog.h"

#include <QDir>

namespace vl {

namespace {

// Settles where a run writes and proves that the place can be used before any copying.
// SetUpRunDestination clears R.DestReady and hands over to the FTP path or the folder path; each
// sets the flag only once its last step has worked, so an early return counts as failure. Both
// paths leave the final address in R.DestDir, which the log lines and the failure report then
// name. The FTP path also leaves its client in R.FTP, with passwords taken from the task, from the
// session values in Request or from a question. Lines for the log and the mail report are written
// along the way.
const QString kArrow = QStringLiteral("   => ");
const QString kError = QStringLiteral("  *** ");
const QString kSix = QStringLiteral("      ");

// Every value other than ASCII and UTF-8 is reported as "8-bit", so a new encoding needs its own
// case here to show up by name.
QString EncodingName(TFtpEncoding AEncoding)
{
    switch (AEncoding) {
    case TFtpEncoding::feASCII:
        return QStringLiteral("ASCII");
    case TFtpEncoding::feUtf8:
        return QStringLiteral("UTF-8");
    default:
        return QStringLiteral("8-bit");
    }
}

// AUrl as a plain connection shows it: "ftps://" becomes "ftp://".
QString PlainFtpUrl(const QString &AUrl)
{
    // The match ignores case and only the seven characters of the prefix are replaced; the rest of
    // the URL keeps its spelling. A URL with any other beginning comes back unchanged.
    const QString secure = QStringLiteral("ftps://");
    return AUrl.startsWith(secure, Qt::CaseInsensitive) ? QStringLiteral("ftp://") + AUrl.mid(secure.size()) : AUrl;
}

} // namespace

// Handed to the client as a callback by PrepareFtpClient, so it can be called while a connection
// is being made; this run object has to exist for as long as the client may do so.
bool TBackupRun::ConfirmFtpCertificate(const TCerticateInfo &ACertInfo)
{
    return ConfirmServerCertificate(ACertInfo);
}

QString TBackupRun::DestinationDriveText(const QString &APath)
{
    // A medium that is not mounted has no drive of its own yet: its folder
    // tells the user more than "/".
    const QString drive = DriveOfPath(APath);
    // With a drive of "/" or none, a path such as "/media/disk/backup" is returned whole;
    // otherwise only the drive is shown.
    return drive.isEmpty() || drive == QStringLiteral("/") ? APath : drive;
}

// Probes once without a message, then again after each "retry", and gives up only when the user
// declines. The label itself is not used: being able to read it is the sign that a medium is
// there. Callers check R.MayAsk first, since this blocks on a question.
bool TBackupRun::WaitForMedium(const QString &APath)
{
    QString label;
    if (GetVolumeLabel(APath, label))
        return true;
    const QString hint =
        GuardedFormat(Tr("Drive \"%s\" not ready!\r\nPlease insert medium!"), DestinationDriveText(APath));
    const TMediaQuestion media;
    while (ConfirmRetryBox(hint)) {
        if (GetVolumeLabel(APath, label))
            return true;
    }
    return false;
}

bool TBackupRun::AskFtpPassword(TRunContext &R, const QString &AText, QByteArray &APwd)
{
    if (EnterAnsiPasswordAt(kDefaultPos, Tr("FTP connection"), AText, false, APwd) == mrOk)
        return true;
    // Without a display the question had no answer: say so, and the run
    // must not look like one that completed.
    const QString why = !PasswordsCanBeAsked() ? Tr("No FTP password available for an unattended run")
                                              : Tr("Canceled by user");
    WriteToLog(1, kError + why);
    // A cause noted earlier in the run is kept; this one only fills an empty status.
    if (R.StatusText.isEmpty())
        R.StatusText = why;
    return false;
}

namespace {

// The key under which a typed password is remembered, for example "backup@nas:21". User, host and
// port all count, so changing any one of them makes the remembered password unusable and leads to
// a new question.
QString AccountText(const QString &AUser, const QString &AHost, int64_t APort)
{
    return AUser + QLatin1Char('@') + AHost + QLatin1Char(':') + QString::number(APort);
}

} // namespace

// Builds a client that is ready to connect but does not connect it. AOnMade sees the client before
// any question is asked. A client is returned even when a question was declined, so callers must
// look at AAnswered before they use it. AKeepAsked decides whether typed passwords are stored in
// Request for later calls; stored ones are used either way.
std::unique_ptr<TExtFtp> TBackupRun::PrepareFtpClient(const TFtpParams &AFtpPar, const TFtpPasswordAsk &AAsk,
                                                       bool AKeepAsked, bool &AAnswered,
                                                       const std::function<void(TExtFtp &)> &AOnMade)
{
    std::unique_ptr<TExtFtp> ftp =
        MakeFtpClient(AFtpPar, [this](const TCerticateInfo &AInfo) { return ConfirmFtpCertificate(AInfo); });
    if (AOnMade)
        AOnMade(*ftp);

    // A typed password is only ever handed to the account it was typed
    // for: the settings may have changed since.
    AAnswered = true;
    // The order is the task's stored password, then the one remembered for exactly this account,
    // then the question.
    QByteArray pwd = AFtpPar.Password;
    const QString account = AccountText(ftp->Username, AFtpPar.Host, AFtpPar.Port);
    if (pwd.isEmpty() && Request.FtpSessionAccount == account)
        pwd = Request.FtpSessionPwd;
    // Without a user name nothing is asked: such a login becomes "anonymous" at the end. An empty
    // answer is accepted, but it also counts as "no password" the next time and is asked for
    // again.
    if (!ftp->Username.isEmpty() && pwd.isEmpty()) {
        AAnswered = AAsk(GuardedFormat(Tr("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                                       AFtpPar.Host, AFtpPar.Port, ftp->Username),
                         pwd);
        if (AAnswered && AKeepAsked) {
            Request.FtpSessionPwd = pwd;
            Request.FtpSessionAccount = account;
        }
    }
    ftp->Password = pwd;
    // Skipped after a declined server password, so that a user who has cancelled is not asked for
    // the proxy password as well.
    if (AAnswered && AFtpPar.Proxy.Mode != TIdFtpProxyType::fpcmNone) {
        TFtpProxySettings &proxy = ftp->ProxySettings;
        proxy.ProxyType = AFtpPar.Proxy.Mode;
        proxy.Host = AFtpPar.Proxy.Server;
        proxy.Port = uint16_t(AFtpPar.Proxy.Port & 0xFFFF);
        proxy.UserName = AFtpPar.Proxy.Username;
        QByteArray proxyPwd = AFtpPar.Proxy.Password;
        // The proxy has its own remembered account and password, apart from the server's, so
        // neither password can end up at the other's login.
        const QString proxyAccount = AccountText(proxy.UserName, AFtpPar.Proxy.Server, AFtpPar.Proxy.Port);
        if (proxyPwd.isEmpty() && Request.FtpSessionProxyAccount == proxyAccount)
            proxyPwd = Request.FtpSessionProxyPwd;
        if (!proxy.UserName.isEmpty() && proxyPwd.isEmpty()) {
            AAnswered = AAsk(GuardedFormat(Tr("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\n"
                                              "requires a password!"),
                                           AFtpPar.Proxy.Server, AFtpPar.Proxy.Port, AFtpPar.Proxy.Username),
                             proxyPwd);
            if (AAnswered && AKeepAsked) {
                Request.FtpSessionProxyPwd = proxyPwd;
                Request.FtpSessionProxyAccount = proxyAccount;
            }
        }
        proxy.Password = proxyPwd;
    }
    // Set only now, because the password question above takes an empty user name as the sign that
    // no password is needed.
    if (AAnswered && ftp->Username.isEmpty())
        ftp->Username = QStringLiteral("anonymous");
    return ftp;
}

// Called once the connection stands and the directory is about to be entered; without the FTP log
// option the value from before stays in Request.
void TBackupRun::NoteFtpEncoding(TExtFtp &AFtp)
{
    if (Task.FtpPar.WriteLog)
        Request.LastFtpEncoding = EncodingName(AFtp.GetEncoding());
}

// Works in a fixed order: client and passwords, connection, log lines naming the address as really
// used, then the remote directory. Each failure returns or falls through with R.DestReady still
// false, and SetUpRunDestination does the closing report.
void TBackupRun::SetUpFtpDestination(TRunContext &R)
{
    R.DestDir = R.BaseDest;
    // "TLS if available" without a usable TLS setup goes on in plain text:
    // a warning, and the URL in the log says so. With a TLS setup, whether
    // TLS is used is known only once connected.
    TFtpParams shown = Task.FtpPar;
    // Runs as AOnMade, so the warning appears before any password question. It stays silent when
    // no TLS was requested or the client can use it. Mode 1 can go on without TLS and gets an
    // arrow; higher modes get the error mark and keep their secure URL in the log.
    const auto logTls = [&](TExtFtp &AFtp) {
        if (Task.FtpPar.SecureMode <= 0 || AFtp.CanUseTls())
            return;
        const QString pattern = Tr("Requested secure connection is not available%son connection with \"%s\"!");
        const QString cause = QStringLiteral(" (") + AFtp.TlsFailureText() + QLatin1Char(')');
        const QString prefix = Task.FtpPar.SecureMode == 1 ? kArrow : kError;
        WriteToLog(1, prefix + GuardedFormat(pattern, QStringLiteral(" "), Task.FtpPar.Host) + cause);
        // The report breaks the sentence at its first "%s": two lines of
        // their own, since every report line shows a line break escaped.
        const qsizetype at = pattern.indexOf(QStringLiteral("%s"));
        if (at < 0) {
            AddToMail(Task.MailMode, prefix + GuardedFormat(pattern, QStringLiteral(" "), Task.FtpPar.Host) + cause);
        } else {
            // The first "%s" only stands for a space or a line break. The mail gets the text up to
            // "not available" as one line; at + 2 skips the placeholder, and the rest, with host
            // and cause, becomes the second.
            AddToMail(Task.MailMode, prefix + pattern.left(at));
            AddToMail(Task.MailMode, GuardedFormat(pattern.mid(at + 2), Task.FtpPar.Host) + cause);
        }
        if (Task.FtpPar.SecureMode == 1)
            shown.SecureMode = 0;
    };
    // An entered password stays with this run's client: the task keeps
    // only what its user chose to store.
    bool goOn = true;
    // The false means that a typed password is not written to Request. On a declined question goOn
    // turns false, and AskFtpPassword has already logged the reason and set the status.
    R.FTP = PrepareFtpClient(
        Task.FtpPar, [this, &R](const QString &AText, QByteArray &APwd) { return AskFtpPassword(R, AText, APwd); }, false,
        goOn, logTls);

    ProgressWindow().SetDestination(R.BaseDest);
    ProgressWindow().SetPrompt(Tr("Trying to connect to FTP server"));
    ProcessMessages();
    if (!goOn)
        return;

    bool connected = false;
    try {
        connected = R.FTP->DoConnect(Task.FtpPar.ConnAttempts, true);
    } catch (const std::exception &) {
        connected = false; // the client keeps its error text
    }
    // The address as the connection is: a "TLS if available" the server
    // did not take up shows as ftp://, and says nothing of TLS.
    if (connected && !R.FTP->ControlIsTls())
        shown.SecureMode = 0;
    // The run's lines ("Dest.", "Backup mode") name the server as used.
    if (shown.SecureMode <= 0) {
        // Both are changed because R.DestDir was copied from R.BaseDest at the top; changing one
        // alone would make the log name two different addresses.
        R.BaseDest = PlainFtpUrl(R.BaseDest);
        R.DestDir = PlainFtpUrl(R.DestDir);
    }
    WriteToLog(2, kArrow + Tr("Trying to connect to FTP server") + QStringLiteral(": ") + FtpDestinationUrl(shown));
    if (connected && shown.SecureMode > 0)
        WriteToLog(2, kArrow + Tr("Using secure connection (TLS)"));
    if (!connected) {
        BuMainForm().SetExitCode(2, R.Nr);
        const QString failed = Tr("Connection to FTP server failed");
        ProgressWindow().SetPrompt(kError + failed);
        AddToMail(Task.MailMode, kError + failed);
        WriteToLog(1, kError + failed + QStringLiteral(" (") + R.FTP->GetIndyError() + QLatin1Char(')'));
        if (const QString refusal = FtpCertRefusalText(*R.FTP); !refusal.isEmpty()) {
            WriteToLog(1, kError + refusal);
            AddToMail(Task.MailMode, kError + refusal);
        }
        // Set here because SetUpRunDestination writes no status text for FTP.
        R.StatusText = failed;
        return;
    }

    ProgressWindow().SetPrompt(Tr("Connection to FTP server established"));
    WriteToLog(2, kArrow + Tr("Connection to FTP server established"));
    // logTls dealt with a client that has no usable TLS. This is the other case: the client could
    // use TLS, but the connection ended up without it.
    if (Task.FtpPar.SecureMode == 1 && R.FTP->CanUseTls() && !R.FTP->ControlIsTls())
        WriteToLog(1, kArrow + GuardedFormat(Tr("Requested secure connection is not available%son connection with \"%s\"!"),
                                             QStringLiteral(" "), Task.FtpPar.Host));
    WriteToLog(2, kArrow + Tr("User name: ") + R.FTP->Username);
    if (CurrentLogMode() == 3) {
        // A connect succeeds only after the 220 greeting.
        if (!R.FTP->ServerDescription().isEmpty()) {
            WriteToLog(3, kArrow + Tr("FTP welcome message:"));
            WriteToLog(3, kSix + R.FTP->ServerDescription());
        }
        try {
            const int32_t code = R.FTP->SendCmd(QStringLiteral("STAT"));
            // 500 is the FTP reply for a command the server does not recognise, so there is no
            // status worth logging.
            if (code != 500) {
                WriteToLog(3, kArrow + Tr("FTP status query:"));
                WriteToLog(3, kSix + Tr("Response code: ") + QString::number(code));
                for (const QString &line : R.FTP->LastReplyLines())
                    WriteToLog(3, kSix + line);
            }
        } catch (const std::exception &) {
            // Only a report: the directory steps below find a broken link.
        }
        WriteToLog(3, kArrow + Tr("Supported features: ") + R.FTP->GetCapabilitiesString());
    }
    ProcessMessages();
    QString d = ExpandDestPlaceHolders(Task.FtpPar.Directory, Task.GetSourceVolumeName(), Task.BackupCount);
    NoteFtpEncoding(*R.FTP);

    const QString notCreated = Tr("Could not create directory: \"%s\"");
    bool ok = R.FTP->SetRemoteDir(d);
    if (ok) {
        if (Request.BuDir.isEmpty()) {
            WriteToLog(3, kSix + QStringLiteral("=> ") + Tr("Directory") + QStringLiteral(": ") + d);
        } else if (HasAbsolutePath(Request.BuDir)) {
            WriteToLog(1, kError + Tr("Invalid FTP destination directory: ") + Request.BuDir);
        } else {
            // Below the directory just entered (also when that is the
            // login directory, which an absolute path would miss).
            d = JoinFtpPath(d, Request.BuDir);
            R.DestDir += QLatin1Char('/') + Request.BuDir;
            ok = R.FTP->ForceDir(Request.BuDir);
            if (ok)
                WriteToLog(3, kArrow + Tr("Directory") + QStringLiteral(": ") + d);
            else
                WriteErrorToLog(QStringLiteral("B"), GuardedFormat(notCreated, d),
                                Tr("Response code: ") + QString::number(R.FTP->LastResponseCode()), QString());
        }
    } else {
        AddToMail(Task.MailMode, kError + GuardedFormat(notCreated, d));
        WriteErrorToLog(QStringLiteral("B"), GuardedFormat(notCreated, d),
                        Tr("Response code: ") + QString::number(R.FTP->LastResponseCode()), QString());
    }
    if (ok) {
        // Read after the directory steps, so it holds what the client reports as its directory and
        // not the text from the settings.
        R.FtpBaseDir = R.FTP->GetCurrentDir();
        R.DestReady = true;
        SettleFtpAsideCopies(R);
    } else {
        SetDirNotCreatedStatus(R, d);
    }
}

// Finds the path by volume label or by its kind, checks that it can be reached, creates the
// folder, and only then logs volume, file system and user. The branches just set ready and prepare
// one cause in m, which is logged at a single place after them.
void TBackupRun::SetUpLocalDestination(TRunContext &R)
{
    QString x = R.BaseDest;
    // An absolute Request.BuDir replaces the base folder; a relative one goes below it, so
    // "/mnt/backup" with "Mon" gives "/mnt/backup/Mon".
    if (!Request.BuDir.isEmpty())
        x = HasAbsolutePath(Request.BuDir) ? Request.BuDir : WithTrailingDelimiter(x) + Request.BuDir;
    // SetUpRunDestination sets this back to 0 if the destination turns out not to be ready.
    ProgressWindow().SetLockStatus(1);
    QString label;
    QString m;
    bool ready = false;
    int kind = 0;
    const QString source = Task.SelectedDirBox.Count() > 0 ? Task.SelectedDirBox.Objects(0).SPath : QString();
    // The cause goes with the path: a file where a folder has to be, or the
    // system's word on the failed write.
    const auto cannotWrite = [&](uint32_t ACode) {
        m = GuardedFormat(Tr("Could not write to path \"%s\"!"), x);
        const QString file = FileInPlaceOfFolder(x);
        if (!file.isEmpty())
            m += QLatin1Char(' ') + GuardedFormat(Tr("\"%s\" is a file, not a folder."), file);
        else if (ACode != 0)
            m += QLatin1Char(' ') + SystemErrorText(ACode);
    };
    const auto writeTest = [&] {
        uint32_t code = 0;
        ready = TestDestinationAccess(x, source, &code);
        if (!ready)
            cannotWrite(code);
    };
    const auto driveNotReady = [&] { m = GuardedFormat(Tr("Drive \"%s\" not ready!"), DestinationDriveText(x)); };

    // 1 means the path can go straight to the write test, 2 that the destination is not available;
    // with anything else the kind of path decides.
    switch (ResolveVolumeLabelPath(x, label, R.MayAsk)) {
    case 1:
        writeTest();
        break;
    case 2:
        ready = false;
        // Without a label in the path m stays empty, and only the general "not available" line of
        // SetUpRunDestination is logged.
        if (const QString wanted = LabelOfLabelPath(x); !wanted.isEmpty())
            m = GuardedFormat(Tr("No volume with the label \"%s\" is mounted."), wanted);
        break;
    default: {
        kind = GetPathKind(x);
        bool reconnected = false;
        // An unknown path may be a network path that is not connected, so a reconnect is tried and
        // the kind is read again before the branches below.
        if (kind == pkUnknown) {
            reconnected = ReconnectNetworkPath(x);
            ready = reconnected;
            kind = GetPathKind(x);
        }
        switch (kind) {
        case pkNetwork: {
            const uint32_t code = ConnectShareDestination(WindowCaption(Tr("Backup task"), Task.LoadedTaskName),
                                                          Task.UserAccount, Task.UserPwd, R.AutoClose == 0, x);
            ready = IsNoError(code);
            if (!ready)
                m = ShareConnectErrorText(code);
            break;
        }
        case pkNoDrive:
            // Relative to the program's current directory at the start.
            x = WithTrailingDelimiter(QDir::currentPath()) + x;
            writeTest();
            break;
        case pkRemovable:
            // The question comes last: a medium that is already in place needs none, and a run
            // that may not ask fails at once instead of waiting.
            ready = GetVolumeLabel(x, label) || (R.MayAsk && WaitForMedium(x));
            if (!ready)
                driveNotReady();
            break;
        case pkUnknown:
            ready = !reconnected && R.MayAsk && WaitForMedium(x);
            if (!ready)
                driveNotReady();
            break;
        default:
            writeTest();
            break;
        }
    }
    }

    // Reaching the drive or share does not mean that the folder exists, so it is created here for
    // all branches. There is no error code to pass on, hence the 0.
    if (ready && !ForceDestDirectory(x, QStringLiteral("B"), false)) {
        ready = false;
        cannotWrite(0);
    }
    if (!m.isEmpty())
        WriteToLog(1, kError + m);
    // Stored even on failure, since SetUpRunDestination names R.DestDir in its report.
    R.DestDir = x;
    R.DestReady = ready;
    if (!ready)
        return;

    Task.TargetType = GetFileSystemType(x);
    QString v;
    if (kind == pkNetwork)
        v = GetConnectedShare();
    else
        GetVolumeName(x, v);
    // The separator is added only after a name; a volume without one shows just its sizes.
    if (!v.isEmpty())
        v += QStringLiteral(" - ");
    v += ByteSizeText(false, GetFreeDiskSpace(x)) + Tr(" free of ") + ByteSizeText(false, GetTotalDiskSpace(x));
    const QString volLine = QStringLiteral("  ") + Tr("Destination volume: ") + v;
    AddToMail(Task.MailMode, volLine);
    WriteToLog(1, volLine);
    WriteToLog(2, QStringLiteral("  ") + Tr("File system: ") + FileSystemTextOf(x));
    QString user;
    if (GetConnectedUser(user))
        WriteToLog(1, QStringLiteral("  ==> ") + GuardedFormat(Tr("Connected as \"%s\""), user));
    else
        WriteToLog(2, QStringLiteral("  ") + UserNameText());
}

void TBackupRun::SetUpRunDestination(TRunContext &R)
{
    R.DestReady = false;
    if (Task.BuFtp)
        SetUpFtpDestination(R);
    else
        SetUpLocalDestination(R);
    if (R.DestReady)
        return;
    // No cycle step follows to release the window's buttons.
    ProgressWindow().SetLockStatus(0);
    BuMainForm().SetExitCode(2, R.Nr);
    // The FTP server gets a plain line without a status, because a refused password or failed
    // connection has already set a more exact one. A folder gets its status text here.
    if (Task.BuFtp) {
        const QString line = QStringLiteral("  ==> ") + GuardedFormat(Tr("FTP server: %s"), R.DestDir);
        AddToMail(Task.MailMode, line);
        WriteToLog(1, line);
    } else {
        const QString text = GuardedFormat(Tr("Directory \"%s\" not available for backup!"), R.DestDir);
        AddToMail(Task.MailMode, kError + text);
        WriteToLog(1, kError + text);
        R.StatusText = text;
    }
}

} // namespace vl
