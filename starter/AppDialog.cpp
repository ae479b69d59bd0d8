#include "starter/AppDialog.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/WinExecute.h"
#include "platform/Display.h"
#include "platform/SysErrors.h"
#include "ui/StringList.h"
#include "ui/ValueDialogViews.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <exception>
#include <utility>

namespace vl::StarterMain {

namespace {

const QString kAppIdent = QStringLiteral("App");
constexpr int kAppHistory = 50;
// The new-password dialog rates shorter passwords as weak.
constexpr int kMinPasswordLength = 8;

TAppDialogView &View()
{
    static TAppDialogView view;
    return view;
}

// A program a text names: an absolute path of an existing file, or a bare
// name found in PATH (the other account's login shell searches its PATH).
// AExecutable also asks for a path that may be run; an application that
// may not is reported when its start fails.
bool ProgramExists(const QString &AProgram, bool AExecutable)
{
    if (AProgram.isEmpty())
        return false;
    if (!AProgram.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(AProgram).isEmpty();
    const QFileInfo info(AProgram);
    return info.exists() && !info.isDir() && (!AExecutable || info.isExecutable());
}

// The folder a file dialog opens in: the one of APath when it exists, else
// the program-files folder.
QString StartFolder(const QString &APath)
{
    if (!APath.isEmpty() && APath.contains(QLatin1Char('/'))) {
        const QString dir = QFileInfo(APath).absolutePath();
        if (XlDirectoryExists(dir, true))
            return dir;
    }
    return ProgramFilesDirectory();
}

// How long a program started under another account is watched for an
// early end before it counts as started.
constexpr int32_t kStartCheckMs = 1500;

// Why a program ended at once, from the result of its wait: the shell
// gives 127 for a program it cannot find and 126 for one it may not run.
QString StartFailureText(uint32_t AResult)
{
    if (!(AResult & kExitCodeBit))
        return SystemErrorMessage(AResult);
    const uint32_t code = AResult & ~kExitCodeBit;
    if (code == 127)
        return SystemErrorMessage(ERROR_FILE_NOT_FOUND);
    if (code == 126)
        return SystemErrorMessage(ERROR_BAD_EXE_FORMAT);
    return Tr("The program ended with exit code %1").arg(code);
}

} // namespace

void SetAppDialogView(TAppDialogView AView)
{
    View() = std::move(AView);
}

QString ApplicationProgram(const QString &AText)
{
    // Quotes as the shell reads them: inside double quotes a single quote
    // is a plain character and the other way round.
    QString program;
    QChar quote;
    for (const QChar c : AText.trimmed()) {
        if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            quote = c;
            continue;
        }
        if (!quote.isNull() && c == quote) {
            quote = QChar();
            continue;
        }
        if (quote.isNull() && (c == QLatin1Char(' ') || c == QLatin1Char('\t')))
            break;
        program += c;
    }
    return program;
}

void SplitAccount(const QString &AUser, QString &ADomain, QString &AName)
{
    const qsizetype bs = AUser.indexOf(QLatin1Char('\\'));
    ADomain = bs < 0 ? QString() : AUser.left(bs);
    AName = bs < 0 ? AUser : AUser.mid(bs + 1);
}

bool NewPasswordPrompt(const QString &Title, QString &Pwd, QPoint APos)
{
    QString pwd;
    if (!EnterNewPasswordAt(APos, Title, pwd, false, false, kMinPasswordLength))
        return false;
    Pwd = pwd;
    return true;
}

// An application started from this window is meant to show on our display,
// but the account's login environment has none, and our X server admits a
// client only with our cookie (or by a rule of its own). The account gets
// a copy of the cookie entries of this display, and nothing else:
// - They travel in the environment of su/runuser, which keeps just the
//   listed variables: never on a command line (world-readable in /proc)
//   and never as shell code. They are written as printf octal escapes only,
//   so the printf that turns them back into bytes reads no conversion.
// - The account itself writes them into a file in a folder of its own
//   (mktemp -d, mode 0700, in its runtime folder when it has one, else in
//   its temporary folder or /var/tmp; the file 0600), so only it and root
//   can read them, whatever the caller's rights; XAUTHORITY names that
//   file. The shell removes the folder when the program ends (a program
//   that puts itself in the background keeps the connection it has made).
// Opening the X server to the account with an xhost rule instead would
// change the server's access list for as long as it is set, for every
// program of that account, and race with the moment the program connects.
// A Wayland socket cannot be shared with another account without opening
// our runtime folder to it: a session without X11 gets a message instead
// of a program that starts without a window. Without cookie entries for
// the display (a server without access control, or one that admits the
// account by its own rules) the program gets DISPLAY only.
bool OtherUserDisplay(TOtherUserDisplay &ADisplay, QString &AError)
{
    ADisplay = TOtherUserDisplay();
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        AError = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                     ? Tr("There is no X11 display (DISPLAY is not set) on which a program of another account "
                          "could open its windows")
                     : Tr("The desktop runs on Wayland without an X11 display (DISPLAY is not set); a program of "
                          "another account cannot open its windows on it");
        return false;
    }
    ADisplay.Environment.append({QByteArrayLiteral("DISPLAY"), display.toUtf8()});
    const QByteArray entries = XauthorityFor(display);
    if (entries.isEmpty())
        return true;
    QByteArray escaped;
    for (const char c : entries)
        escaped += '\\' + QByteArray::number(uint8_t(c), 8).rightJustified(3, '0');
    ADisplay.Environment.append({QByteArray(kXauthDataVariable), escaped});
    ADisplay.Script = QStringLiteral(
        "if [ -n \"${%1-}\" ]; then\n"
        "  vl_xauth_dir=$({ [ -n \"${XDG_RUNTIME_DIR-}\" ] && mktemp -d -p \"$XDG_RUNTIME_DIR\"; } 2>/dev/null ||\n"
        "    mktemp -d 2>/dev/null || mktemp -d -p /var/tmp) || exit 1\n"
        "  trap 'rm -rf -- \"$vl_xauth_dir\"' EXIT\n"
        "  trap 'exit 143' TERM\n"
        "  (umask 077 && printf \"$%1\" > \"$vl_xauth_dir/Xauthority\") || exit 1\n"
        "  XAUTHORITY=$vl_xauth_dir/Xauthority\n"
        "  export XAUTHORITY\n"
        "fi\n"
        "unset %1\n").arg(QLatin1String(kXauthDataVariable));
    return true;
}

bool StartAppAsUser(const QString &User, const QString &Pwd, const QString &App, QPoint ErrorPos)
{
    QString domain, name;
    SplitAccount(User, domain, name);
    QString message;
    TOtherUserDisplay display;
    if (!OtherUserDisplay(display, message)) {
        ShowErrorBoxAt(ErrorPos, GuardedFormat(Tr("Error starting application: %s"), message),
                       TDefaultMonitor::dmActiveForm);
        return false;
    }
    try {
        TProcessHandle process =
            StartProcessAsUser(name, domain, Pwd, display.Script + App, QString(), display.Environment);
        // The call returns once the account's shell runs; a program it
        // cannot find or run, or one that fails at once, ends within a
        // moment with the shell's or its own exit code.
        const uint32_t result = WaitForProcess(process, kStartCheckMs, false);
        // Still running after the wait: started. The handle is dropped, the
        // program goes on by itself and is reaped in the background.
        if (result == 0 || result == WAIT_TIMEOUT)
            return true;
        message = StartFailureText(result);
    } catch (const std::exception &e) {
        message = dynamic_cast<const Exception *>(&e) ? static_cast<const Exception &>(e).Message()
                                                      : QString::fromUtf8(e.what());
    }
    ShowErrorBoxAt(ErrorPos, GuardedFormat(Tr("Error starting application: %s"), message),
                   TDefaultMonitor::dmActiveForm);
    return false;
}

// ---- TAppDialog ----

TAppDialog::TAppDialog()
{
    Form.SetCaption(Tr("Start an application under different user account"));
    laUser.SetCaption(Tr("User account:"));
    edUser.SetHint(Tr("The account the program runs under (that of the backup group)"));
    laFileMgr.SetCaption(Tr("File manager:"));
    edFileMgr.SetHint(Tr("Path of the file manager, e.g. /usr/bin/nautilus"));
    btnSelFileMgr.SetHint(Tr("Select file manager"));
    btnStartFileMgr.SetCaption(Tr("Start"));
    btnStartFileMgr.SetHint(Tr("Start the file manager under this account"));
    laApp.SetCaption(Tr("Application:"));
    cbApp.SetHint(Tr("Program with its arguments (a path holding blanks in double quotes)"));
    btnSelApp.SetHint(Tr("Select application"));
    btnStartApp.SetCaption(Tr("Start"));
    btnStartApp.SetHint(Tr("Start the application under this account"));
    CloseBtn.SetCaption(Tr("Close"));

    btnStartFileMgr.OnClick = [this](TControlState &) { ShowErrorsOf([this] { StartClick(TAppMode::amFileMgr); }); };
    btnStartApp.OnClick = [this](TControlState &) { ShowErrorsOf([this] { StartClick(TAppMode::amApp); }); };
    btnSelFileMgr.OnClick = [this](TControlState &) { ShowErrorsOf([this] { SelectFileMgrClick(); }); };
    btnSelApp.OnClick = [this](TControlState &) { ShowErrorsOf([this] { SelectAppClick(); }); };
    CloseBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

TAppDialog::~TAppDialog()
{
    if (FIniName.isEmpty() || FSection.isEmpty())
        return;
    // Settings that cannot be written are only lost; nobody is told.
    try {
        // Read afresh: the window saves the same file before its dialogs go.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        ini.WriteInteger(FSection, QStringLiteral("Top"), Top);
        ini.WriteInteger(FSection, QStringLiteral("Left"), Left);
        ini.WriteInteger(FSection, QStringLiteral("Height"), Height);
        ini.WriteInteger(FSection, QStringLiteral("Width"), Width);
        ini.WriteStoredText(FSection, QStringLiteral("FileManager"), edFileMgr.Text());
        ini.WriteStoredText(FSection, QStringLiteral("Application"), cbApp.Text());
        WriteHistoryToIniEx(ini, FSection, kAppIdent, false, TStringList(FHistory), kAppHistory, false);
        ini.Save();
    } catch (const std::exception &e) {
        WriteServiceLog(QString::fromUtf8(e.what()));
    }
}

void TAppDialog::LoadFromIni(const QString &AIniName, const QString &ASection)
{
    FIniName = AIniName;
    FSection = ASection;
    if (AIniName.isEmpty() || ASection.isEmpty())
        return;
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(AIniName);
        TStringList history;
        ReadHistoryFromIniEx(ini, ASection, kAppIdent, history, kAppHistory, false);
        FHistory = history.Texts();
        Top = ini.ReadInteger(ASection, QStringLiteral("Top"), Top);
        Left = ini.ReadInteger(ASection, QStringLiteral("Left"), Left);
        Height = ini.ReadInteger(ASection, QStringLiteral("Height"), Height);
        Width = ini.ReadInteger(ASection, QStringLiteral("Width"), Width);
        edFileMgr.SetText(ini.ReadStoredText(ASection, QStringLiteral("FileManager"), QString()));
        cbApp.SetItems(FHistory);
        cbApp.SetText(ini.ReadStoredText(ASection, QStringLiteral("Application"), QString()));
    } catch (const std::exception &e) {
        // An unreadable file is not written over with empty settings.
        WriteServiceLog(QString::fromUtf8(e.what()));
        FIniName.clear();
    }
    if (Top >= 0 && Left >= 0)
        Position = QPoint(Left, Top);
}

void TAppDialog::Setup(const QString &User, const QString &Pwd)
{
    FUser = User;
    FPwd = Pwd;
    Mode = TAppMode::amFileMgr;
    edUser.SetText(User);
    const QString text = cbApp.Text();
    cbApp.SetItems(FHistory);
    cbApp.SetText(text);
}

bool TAppDialog::Execute(QString &User, QString &Pwd, QString &App)
{
    // A result left from an earlier run must not count as this one's.
    CloseModal(mrNone);
    Setup(User, Pwd);
    if (!View())
        return false;
    View()(*this);
    if (ModalResult() != mrOk)
        return false;
    User = edUser.Text().trimmed();
    Pwd = FPwd;
    App = Command();
    return true;
}

QString TAppDialog::Command() const
{
    return Mode == TAppMode::amApp ? cbApp.Text().trimmed() : ChildCommandWord(edFileMgr.Text().trimmed());
}

void TAppDialog::Focus(TControlState &AControl)
{
    if (OnFocusControl)
        OnFocusControl(AControl);
}

void TAppDialog::StartClick(TAppMode AMode)
{
    Mode = AMode;
    if (AMode == TAppMode::amFileMgr && !ProgramExists(edFileMgr.Text().trimmed(), true)) {
        ShowErrorBox(Tr("Please specify a file manager!"), 0);
        Focus(edFileMgr);
        return;
    }
    if (AMode == TAppMode::amApp && !ProgramExists(ApplicationProgram(cbApp.Text()), false)) {
        ShowErrorBox(Tr("Please specify an application!"), 0);
        Focus(cbApp);
        return;
    }
    const QString user = edUser.Text().trimmed();
    if (FPwd.isEmpty() || user.compare(FUser, Qt::CaseInsensitive) != 0) {
        QString pwd;
        if (!NewPasswordPrompt(Tr("Password for user: ") + user, pwd, BottomLeftOf(
                                   AMode == TAppMode::amApp ? btnStartApp : btnStartFileMgr, 0, 0))) {
            CloseModal(mrCancel);
            return;
        }
        FPwd = pwd;
    }
    if (AMode == TAppMode::amApp)
        AddToHistory(cbApp.Text().trimmed());
    CloseModal(mrOk);
}

void TAppDialog::AddToHistory(const QString &AText)
{
    if (AText.isEmpty())
        return;
    TStringList history(FHistory);
    AddHistoryEntryEx(history, AText, kAppHistory);
    FHistory = history.Texts();
    cbApp.SetItems(FHistory);
    cbApp.SetText(AText);
}

TOpenFileRequest TAppDialog::ProgramRequest(const QString &ATitle, const QString &ACurrent) const
{
    TOpenFileRequest request;
    request.Title = ATitle;
    // Programs carry no extension here: the first choice shows the files
    // that can be run, the second every file.
    request.Filter = Tr("Programs") + QStringLiteral("|*|") + Tr("All files") + QStringLiteral("|*");
    request.ExecutablesFirst = true;
    request.InitialDir = StartFolder(ACurrent);
    if (!ACurrent.isEmpty() && ParentDirectory(ACurrent) == request.InitialDir)
        request.FileName = QFileInfo(ACurrent).fileName();
    return request;
}

void TAppDialog::SelectFileMgrClick()
{
    QString file;
    const QString current = edFileMgr.Text().trimmed();
    if (ValueDialogViews().OpenFile(ProgramRequest(Tr("Select file manager"), current), file))
        edFileMgr.SetText(file);
}

void TAppDialog::SelectAppClick()
{
    QString file;
    const QString current = ApplicationProgram(cbApp.Text());
    if (ValueDialogViews().OpenFile(ProgramRequest(Tr("Select application"), current), file))
        AddToHistory(ChildCommandWord(file));
}

} // namespace vl::StarterMain
