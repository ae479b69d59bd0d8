/*
 * Holds the steps that task windows run in the same way, while a derived class supplies
 * FileCommands and callbacks for its own keys. Loading fills the account, mail and log fields, and
 * the methods that open a run read them later, so a task has to be loaded before its log is
 * opened. An unattended start passes one TUnattendedStart from OpenUnattendedTask, through
 * UnattendedStartFailed when something throws, to EndUnattended. One table of security-copy kinds
 * drives the listing, reading and writing of their keys, which keeps the three in step.
 */
#include "tasks/TaskKindFrame.h"

#include "tasks/TaskFileCommon.h"
#include "tasks/TaskRuns.h"

#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/Settings.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/System.h"
#include "ui/TextViewer.h"

#include <limits>

namespace vl {

namespace {

const QString kFtpSection = QStringLiteral("Ftp");
const QString kMailSection = QStringLiteral("Mail");
const QString kUserSection = QStringLiteral("User");

} // namespace

TTaskKindFrame::TTaskKindFrame(TTaskHost &ABackupForm) : BuForm(ABackupForm) {}

// Defined here because the header only forward-declares TExtFtp, and deleting the connection held
// in FTP needs the complete type.
TTaskKindFrame::~TTaskKindFrame() = default;

void TTaskKindFrame::ResetPosition()
{
    WindowPos = QPoint(50, 50);
    // Without a view the callback is unset; the new position is then only stored.
    if (OnMoveWindow)
        OnMoveWindow();
}

bool TTaskKindFrame::SaveTaskAs()
{
    // FileCommands is asked anew for each command, and the struct it returns lives until the call
    // ends, so the references in it need only stay valid that long.
    return SaveTaskThroughDialog(FileCommands());
}

void TTaskKindFrame::SaveClick()
{
    SaveTaskCommand(FileCommands());
}

// The end mark goes to both log and mail, the status line to the mail only on request. The error
// summary comes first, so it stands above the end mark in the log.
bool TTaskKindFrame::WriteReportTail(const QString &AStatusLine, int APageResult, bool AStatusToMail,
                                     bool ACheckMode)
{
    BuForm.LastRun().WriteErrorSummary();
    const QString end =
        kRunInfoMark + Tr("End") + QStringLiteral(": ") + FormatDateTime(QStringLiteral("ddddd tt"), Now());
    BuForm.LastRun().WriteToLog(1, end);
    BuForm.LastRun().AddToMail(MailMode, end);
    BuForm.LastRun().WriteToLog(1, AStatusLine);
    if (AStatusToMail)
        BuForm.LastRun().AddToMail(MailMode, AStatusLine);
    // APageResult is a set of bits; only prLogShown matters here, whatever else is set.
    if (!(APageResult & prLogShown))
        return false;
    // Flushed before the view opens, so that the lines just written are there to be shown.
    BuForm.LastRun().FlushLogFile(1);
    BuForm.ProtView(ACheckMode, false);
    return true;
}

void TTaskKindFrame::WriteProgramSettings(const std::function<void(TUnicodeIniFile &AIni)> &AWrite)
{
    if (FIniName.isEmpty())
        return;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        // If AWrite throws, Save is skipped and the message is shown in a box instead.
        AWrite(ini);
        ini.Save();
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromUtf8(e.what()), 0);
    }
}

// The window's state changes only after Save has returned. An exception from opening, from AWrite
// or from Save ends in the same box and leaves AJobName, the saved names and LoadedTask as they
// were.
bool TTaskKindFrame::WriteTaskFile(const QString &AFileName, QString &AJobName,
                                   const std::function<void(TUnicodeIniFile &AIni)> &AWrite,
                                   const std::function<void()> &AKeepOwn, const std::function<void()> &AMarkSaved)
{
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(AFileName, false);
        AWrite(ini);
        ini.Save();
    } catch (const std::exception &) {
        ShowErrorBox(GuardedFormat(Tr("Error saving task \"%s\"!"), AFileName), 0);
        return false;
    }
    // Must run before LoadedTask is set below: afterwards the window's own settings could no
    // longer be told from a loaded task's. A second save skips it.
    if (!LoadedTask)
        AKeepOwn();
    AJobName = AFileName;
    SavedTaskName = AFileName;
    // Removing the name first keeps the list free of duplicates and in order of last saving: A, B,
    // then A again gives B, A.
    SavedTaskNames.removeAll(AFileName);
    SavedTaskNames << AFileName;
    LoadedTask = true;
    AMarkSaved();
    return true;
}

void TTaskKindFrame::WriteConnectionKeys(TUnicodeIniFile &AIni, const QString &ASection, bool AFtp) const
{
    AIni.WriteBool(ASection, QStringLiteral("FtpBackup"), AFtp);
    SaveFtpParamsToIni(AIni, kFtpSection, FtpPar);
    AIni.WriteInteger(ASection, QStringLiteral("SendMail"), int(MailMode));
    SaveMailDataToIni(AIni, kMailSection, MailData);
    AIni.WriteString(kUserSection, QStringLiteral("Username"), UserAccount);
    // Without an account the password is written as empty text, so a password left in the window
    // does not reach the file.
    AIni.WriteStoredText(kUserSection, QStringLiteral("Password"),
                     UserAccount.isEmpty() || UserPwd.isEmpty() ? QString() : StoredTaskPassword(UserPwd));
}

bool TTaskKindFrame::ReadConnectionKeys(const TUnicodeIniFile &AIni, const QString &ASection)
{
    const bool ftp = AIni.ReadBool(ASection, QStringLiteral("FtpBackup"), false);
    // Reset before loading, so that nothing of the task loaded before remains where this file
    // lacks a key.
    ResetFtpParams(FtpPar);
    LoadFtpParamsFromIni(AIni, kFtpSection, FtpPar);
    const int mailMode = AIni.ReadInteger(ASection, QStringLiteral("SendMail"), 0);
    ResetMailData(MailData);
    LoadMailDataFromIni(AIni, kMailSection, MailData);
    // Needs MailData already loaded: a stored mode counts only when the settings name a server and
    // recipients.
    MailMode = LoadedMailMode(mailMode, MailData);
    UserAccount = AIni.ReadString(kUserSection, QStringLiteral("Username"), QString());
    UserPwd = UserAccount.isEmpty()
                  ? QString()
                  : LoadedTaskPassword(AIni.ReadStoredText(kUserSection, QStringLiteral("Password"), QString()));
    return ftp;
}

namespace {

// The two kinds of security copies: their keys' prefix and their
// settings in the frame.
struct TSecKinds {
    // Put before Dirs, Files, Prefix and Suffix to form the key names, as in "BakDirs".
    const char *Prefix;
    TSecSettings TTaskKindFrame::*Settings;
};
// The Bak entry must stay first: ReadSecCopyKeys recognises it by its place when choosing default
// names.
constexpr TSecKinds kSecKinds[] = {{"Bak", &TTaskKindFrame::BakSec}, {"Sync", &TTaskKindFrame::SyncSec}};

} // namespace

// For skNamesOnly the result is BakPrefix, BakSuffix, SyncPrefix, SyncSuffix; the other forms put
// the Dirs and Files keys before each pair. A change to the keys in WriteSecCopyKeys has to be
// made here too.
QStringList SecCopyKeys(TSecKeyForm AForm)
{
    QStringList keys;
    for (const TSecKinds &kind : kSecKinds) {
        const QString p = QLatin1String(kind.Prefix);
        if (AForm != TSecKeyForm::skNamesOnly)
            keys << p + QStringLiteral("Dirs") << p + QStringLiteral("Files");
        keys << p + QStringLiteral("Prefix") << p + QStringLiteral("Suffix");
    }
    return keys;
}

void TTaskKindFrame::ReadSecCopyKeys(const TMemIniFile &AIni, const QString &ASection, TSecKeyForm AForm)
{
    const TVlSecCopySettings &cs = VlSettings.SecCopySettings;
    for (const TSecKinds &kind : kSecKinds) {
        const QString p = QLatin1String(kind.Prefix);
        // Compares addresses, so the loop has to take its entries by reference; a copy would never
        // match and Bak would get the Sync defaults.
        const bool bak = &kind == &kSecKinds[0];
        TSecSettings &s = this->*kind.Settings;
        if (AForm == TSecKeyForm::skNamesOnly) {
            // Both are selected without reading any key, since this form stores no choice.
            s.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
        } else {
            // skTaken: a key set takes the kind; skLeftOut: a key set
            // leaves it out, and the folder form is the task's own.
            const bool taken = AForm == TSecKeyForm::skTaken;
            if (!taken)
                s.DirMode = TSecDirMode::sdNone;
            s.Selection = TSecSelections();
            // The default is the opposite of taken, so a missing key never selects anything. With
            // skLeftOut, BakDirs=0 reads as false, equals taken and includes ssDirs; BakDirs=1 or
            // no key leaves it out.
            if (AIni.ReadBool(ASection, p + QStringLiteral("Dirs"), !taken) == taken)
                s.Selection.Include(TSecSelection::ssDirs);
            if (AIni.ReadBool(ASection, p + QStringLiteral("Files"), !taken) == taken)
                s.Selection.Include(TSecSelection::ssFiles);
        }
        s.DirPrefix = AIni.ReadString(ASection, p + QStringLiteral("Prefix"), bak ? cs.BakPrefix : cs.SyncPrefix);
        s.FileSuffix = AIni.ReadString(ASection, p + QStringLiteral("Suffix"), bak ? cs.BakSuffix : cs.SyncSuffix);
        s.GetBDateSeparator();
    }
}

void TTaskKindFrame::WriteSecCopyKeys(TMemIniFile &AIni, const QString &ASection, TSecKeyForm AForm) const
{
    const bool taken = AForm == TSecKeyForm::skTaken;
    for (const TSecKinds &kind : kSecKinds) {
        const QString p = QLatin1String(kind.Prefix);
        const TSecSettings &s = this->*kind.Settings;
        if (AForm != TSecKeyForm::skNamesOnly) {
            const bool dirs = s.Selection.Contains(TSecSelection::ssDirs);
            const bool files = s.Selection.Contains(TSecSelection::ssFiles);
            // The inverse of the test in ReadSecCopyKeys: with skLeftOut a selected kind is
            // written as false and an unselected one as true, so reading gives back the same
            // selection.
            AIni.WriteBool(ASection, p + QStringLiteral("Dirs"), dirs == taken);
            AIni.WriteBool(ASection, p + QStringLiteral("Files"), files == taken);
        }
        AIni.WriteString(ASection, p + QStringLiteral("Prefix"), s.DirPrefix);
        AIni.WriteString(ASection, p + QStringLiteral("Suffix"), s.FileSuffix);
    }
}

void TTaskKindFrame::OpenWindowRun(const QString &AAwakeReason, const QString &AJob, const QString &AAction)
{
    SetKeepAwake(true, AAwakeReason);
    // The last argument asks for a box when the log cannot be opened, as someone is at the window;
    // OpenUnattendedTask makes this depend on RunIaMode.
    OpenRunLog(BuForm, ProtMode, ExpandTaskLogName(TaskLogName, AJob), MailMode, MailData, true);
    BuForm.LastRun().InitLog(AAction);
}

void TTaskKindFrame::CloseWindowRun()
{
    // Closed before the viewer reloads, so that it reads the finished log.
    BuForm.LastRun().CloseLogFile(false);
    if (TShowTextDialog *viewer = ShowTextDialog())
        viewer->ReloadText();
}

bool TTaskKindFrame::ConnectRunFolder(const QString &ACaption, bool AQuiet, QString &ADir)
{
    // Cleared first, so that a reason from an earlier attempt is not added to a later message by
    // WithShareFailure.
    ShareFailure.clear();
    return ConnectDestinationAs(ACaption, UserAccount, UserPwd, AQuiet, ADir, &ShareFailure);
}

QString TTaskKindFrame::WithShareFailure(const QString &AMessage) const
{
    return ShareFailure.isEmpty() ? AMessage : AMessage + QStringLiteral(" - ") + ShareFailure;
}

// A missing file is no exception: Message is set, Loaded stays false and the caller gets false
// with a log open. The flags are set step by step, so the catch block can tell how far the start
// came: if ALoad throws, both are still false; if opening the task's log throws, only Loaded is
// true.
bool TTaskKindFrame::OpenUnattendedTask(TUnattendedStart &AStart, const QString &ATask, const QString &AAction,
                                        bool ABoxOnLogError, const std::function<void()> &ALoad)
{
    if (!XlFileExists(ATask, true)) {
        BuMainForm().SetExitCode(1, 0);
        AStart.Message = Tr("File not found") + QStringLiteral(": ") + ATask;
        BuForm.LastRun().CheckLogError(BuForm.LastRun().OpenLogFile(ProtMode, QString(), false), ABoxOnLogError);
    } else {
        // Has to come before OpenRunLog, which takes the log mode, log name and mail settings from
        // the window's fields.
        ALoad();
        AStart.Loaded = true;
        OpenRunLog(BuForm, ProtMode, ExpandTaskLogName(TaskLogName, ATask), MailMode, MailData,
                   !IsQuietInteraction(RunIaMode));
    }
    AStart.LogOpen = true;
    BuForm.LastRun().InitLog(AAction);
    return AStart.Loaded;
}

void TTaskKindFrame::UnattendedStartFailed(TUnattendedStart &AStart, const QString &AAction)
{
    // Both flags go in as the failed start left them; LogOpen is set only afterwards.
    AStart.Message = UnattendedStartFailure(BuForm, ProtMode, AAction, AStart.Loaded, AStart.LogOpen);
    AStart.LogOpen = true;
}

void TTaskKindFrame::EndUnattended(const TUnattendedStart &AStart, const QString &AAction, const QString &ADesc,
                                   const QString &ATask, const QString &ASubject, TBuResult AResult)
{
    EndUnattendedStart(BuForm, MailMode, MailData, AAction, ADesc, ATask, ASubject, AStart.Message, AResult,
                       RunIaMode);
}

int TTaskKindFrame::AskToSaveChanges()
{
    return AskToSaveTask(FileCommands());
}

bool TTaskKindFrame::LoadThroughDialog()
{
    return LoadTaskThroughDialog(FileCommands());
}

QStringList MissingSelectionKeys(const TMemIniFile &AIni, const QString &ASection, int ALastAgeMode, bool AModeRequired,
                                 bool AFilterRequired)
{
    QStringList missing;
    // Lies outside every valid range, so a Mode that yields only this default is reported as
    // missing.
    constexpr int kNone = std::numeric_limits<int>::min();
    const int mode = AIni.ReadInteger(ASection, QStringLiteral("Mode"), kNone);
    const bool absent = !AIni.ValueExists(ASection, QStringLiteral("Mode"));
    // An absent key is judged by AModeRequired alone, a present one by its value. With
    // ALastAgeMode 11, Mode=11 passes and Mode=12 or Mode=-1 is listed, even when Mode is not
    // required.
    if (absent ? AModeRequired : (mode == kNone || mode < 0 || mode > ALastAgeMode))
        missing << QStringLiteral("Mode");
    return AFilterRequired ? missing + MissingFilterKeys(AIni, ASection, ASection) : missing;
}

} // namespace vl
