// The verification of a backup of separate files on an FTP server: the
// server folders walked with the connection's current folder, each
// selected file downloaded by a comparison thread that unpacks and
// decrypts it on the way and compares it with its reference on this
// computer. Selection, outcomes and progress are those of the local walks
// (VerifyWalks.cpp), the end of the run that of the local run.
//
// Nothing the server does passes silently: a folder that cannot be
// entered or listed and a lost connection are errors of the run, and a
// lost connection stops it. File times are UTC seconds, also where a
// LIST-only server shows its local time.
#include "tasks/VerifyDialog.h"
#include "tasks/TaskFtp.h"
#include "tasks/RestoreScanHelpers.h"
#include "tasks/TaskRuns.h"

#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "core/Destinations.h"
#include "core/FileErrors.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/ArchiveFiles.h"
#include "engine/Encryption.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpThreads.h"
#include "engine/FtpUtils.h"
#include "platform/FileSystem.h"
#include "platform/TermSignal.h"
#include "platform/Thread.h"

#include <algorithm>
#include <vector>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("V");

int FtpBufferSize() { return VlSettings.CopySettings.FTPBufferSize; }

// A server file's reference name and backup form, told by its extension
// (the file is not opened: whether a ".gz" or ".zip" is a backup form
// shows in the download).
struct TFtpBackupName {
    QString Reference;
    bool Compressed = false, Zip = false, Encrypted = false;
};

TFtpBackupName FtpBackupName(const QString &AName, bool AUnpack)
{
    TFtpBackupName n;
    n.Reference = AName;
    if (AUnpack && (IsGzFile(AName) || IsGzeFile(AName) || IsZipFile(AName))) {
        n.Compressed = true;
        n.Zip = IsZipFile(AName);
        n.Encrypted = IsGzeFile(AName);
        n.Reference = StripExtension(AName);
    } else if (IsEncFile(AName)) {
        n.Encrypted = true;
        n.Reference = StripExtension(AName);
    }
    return n;
}

// The reference must be a file to read: a folder, pipe or device of that
// name is none (opening a pipe would block the comparison).
bool ReferenceExists(const QString &APath)
{
    TStatInfo st;
    return StatPath(APath, true, st) == 0 && st.IsRegular();
}

// Levels of ARemoteSub below the walk's start (its elements are single
// names: unsafe ones are never followed).
int32_t FtpWalkDepth(const QString &ARemoteSub)
{
    return ARemoteSub.isEmpty() ? 0 : int32_t(ARemoteSub.count(QLatin1Char('/'))) + 1;
}

// The user's Stop, which a request to end the program (SIGTERM) sets as
// well: the run ends as cancelled.
bool WalkStopped(IProgressWindow &APw)
{
    if (TerminationRequested())
        APw.SetStopped(true);
    return APw.Stopped();
}

// The case changes a backup may have given the names on the server: the
// task's own, or either one where the task names none (a verify task made
// from a backup task does not keep the backup's).
std::vector<TTextChange> NameChangesToUndo(TTextChange AMode)
{
    if (AMode != TTextChange::tcNone)
        return {AMode};
    return {TTextChange::tcLower, TTextChange::tcUpper};
}

// The local names the server names of one folder stand for, as the
// synchronisation maps them back: a backup with a name change made
// "upper.txt" of "Upper.TXT".
class TLocalNames {
public:
    TLocalNames(const QString &ADir, TTextChange AMode) : FDir(ADir), FModes(NameChangesToUndo(AMode)) {}

    // AName itself when the folder holds a file (AFolder: a folder) of that
    // name; else the first name, in name order, that a name change turns
    // into AName; else AName.
    QString For(const QString &AName, bool AFolder)
    {
        TStatInfo st;
        if (StatPath(JoinPath(FDir, AName), true, st) == 0 && (AFolder ? st.IsDir() : st.IsRegular()))
            return AName;
        if (!FListed) {
            FListed = true;
            ListDirectory(FDir, FEntries);
            std::sort(FEntries.begin(), FEntries.end(),
                      [](const TDirEntry &a, const TDirEntry &b) { return a.Name < b.Name; });
        }
        for (const TTextChange mode : FModes)
            for (const TDirEntry &e : FEntries)
                if (e.Stat.IsDir() == AFolder && e.Name != AName && ChangeTextCase(e.Name, mode) == AName)
                    return e.Name;
        return AName;
    }

private:
    QString FDir;
    std::vector<TTextChange> FModes;
    bool FListed = false;
    std::vector<TDirEntry> FEntries;
};

} // namespace

// The drive of a drive folder on the server: its name fits the drive mask
// as written, or as a backup's name change wrote the mask ("drvroot" for
// "Drv?").
QString TVerifyDialog::DriveOfServerFolder(const QString &AName) const
{
    QString drive = DriveLetterFromSubdir(AName, DriveIdent);
    for (const TTextChange mode : NameChangesToUndo(FtpPar.CaseMode))
        if (drive.isEmpty() && ChangeTextCase(DriveIdent, mode) != DriveIdent)
            drive = DriveLetterFromSubdir(AName, ChangeTextCase(DriveIdent, mode));
    return drive;
}

bool TVerifyDialog::FindServerDriveFolder(const QString &ADir, QString &ADrive, QString &ARest) const
{
    if (FindDriveFolder(ADir, DriveIdent, ADrive, ARest))
        return true;
    for (const TTextChange mode : NameChangesToUndo(FtpPar.CaseMode))
        if (ChangeTextCase(DriveIdent, mode) != DriveIdent &&
            FindDriveFolder(ADir, ChangeTextCase(DriveIdent, mode), ADrive, ARest))
            return true;
    return false;
}

// ---- The run ----------------------------------------------------------------------

TBuResult TVerifyDialog::VerifyFtp(bool Prompt, bool Quiet, int Wait)
{
    // The caller connects; without a connection there is nothing to verify.
    if (!FTP) {
        BuMainForm().SetExitCode(3, 0);
        return TBuResult::brError;
    }
    IProgressWindow &pw = ProgressWindow();
    const TAgeFilter age = GetAgeLimit();
    const int wait = StatusPageWait(Prompt, Quiet, Wait);

    const QString remoteDir = WithLeadingSlash(FtpPar.Directory);
    TVerifyCounters count;
    QString statusText;
    bool mailError = true;
    StartTime = Now();
    const QString title = VerifyRunTitle();
    BuForm.LastRun().BeginLog(StartTime, title);
    BuForm.LastRun().InitMail(MailMode, StartTime, Tr("Verify backed-up files"), title);

    LogFtpSecurity(BuForm, MailMode, FtpPar, *FTP);
    // Addresses as the connection is: plain after a "TLS if available"
    // that found none.
    const TFtpParams used = FtpParamsAsConnected(FtpPar, FTP->ControlIsTls());
    const QString dirLine = QStringLiteral("  ") + Tr("Directory") + QStringLiteral(": ") + FtpDestinationUrl(used);
    BuForm.LastRun().AddToMail(MailMode, dirLine);
    BuForm.LastRun().WriteToLog(1, dirLine);
    QString selection = age.Description;
    if (RFilter.Mode() != TFilterMode::fmOff)
        selection += QStringLiteral(" [") + lbFilter.Text() + QLatin1Char(']');
    BuForm.LastRun().WriteToLog(1, QStringLiteral("  ") + Tr("Selection: ") + selection);

    pw.ShowProgress(RunControl(), title, Tr("Compare to"), QString(),
                    ProgressOptions({TProgressOption::poAction, TProgressOption::poPause}), VfAction, wait, false);
    ProcessMessages();
    BuForm.LastRun().LastAppToFront();
    ZipEnc = false;
    Decryption.reset();

    bool found = false;
    // The connection stands in the task's folder; every walk ends there.
    const QString startDir = FTP->CurrentDir();
    // One reference: the header, the pre-count and, when it found files
    // and the reference folder is there (a missing one is reported), the
    // walk.
    const auto verifyRoot = [&](const QString &AShownSource, QString ARefRoot) {
        if (!AShownSource.isEmpty())
            WriteCompareHeader(AShownSource, ARefRoot, false);
        // A listing that failed is no empty folder: the walk names it as an
        // error (and verifies what it can list).
        const int counted = CountFtpFiles(age);
        TotalFiles = std::max(counted, 0);
        if (counted != 0 && CheckCompareDirectory(ARefRoot, Quiet, count)) {
            VerifyFtpDirectory(ARefRoot, QString(), count, age, QString());
        } else if (counted == 0) {
            TFileList files;
            TDirectoryList dirs;
            const bool listed = FTP->GetFileList(files) && FTP->GetDirList(dirs);
            NoteNothingSelected(FtpUrl(used, FTP->CurrentDir()), listed && files.Count() == 0 && dirs.Count() == 0);
        }
    };
    try {
        QString drive, below;
        if (rbtOrigin.Checked() && FindServerDriveFolder(remoteDir, drive, below)) {
            // The server folder lies in a drive folder: its drive is the
            // reference.
            found = true;
            verifyRoot(FtpUrl(used, remoteDir), DriveReference(drive, below));
        } else if (rbtOrigin.Checked()) {
            // A backup folder holding drive folders: each is its own backup
            // of its drive; the counters add up.
            TDirectoryList dirs;
            if (!FTP->GetDirList(dirs))
                ReportFtpFolderError(Tr("Could not read directory: \"%s\""), startDir, count);
            for (int i = 0; i < dirs.Count() && !WalkStopped(pw); ++i) {
                const QString name = dirs.Strings(i);
                drive = DriveOfServerFolder(name);
                if (drive.isEmpty())
                    continue;
                if (!IsSafeFtpName(name)) {
                    ReportFtpEntryError(FtpUnsafeNameText(JoinFtpPath(startDir, name)), count);
                    continue;
                }
                found = true;
                FTP->GetIndyError(); // an older error is not this folder's
                if (!FTP->ChangeToDir(name)) {
                    ReportFtpFolderError(Tr("Could not change to directory: \"%s\""), JoinFtpPath(startDir, name),
                                         count);
                    continue;
                }
                verifyRoot(FtpUrl(used, WithTrailingSlash(remoteDir) + name), DriveReference(drive, QString()));
                if (!ReturnToFtpDir(startDir, false, count))
                    break;
            }
        } else {
            found = true;
            verifyRoot(QString(), cbDest.Text());
        }
    } catch (...) {
        // Whatever broke the walk is an error of this run, not its end.
        ++count.Errors;
        BuForm.LastRun().WriteErrorToLog(1, kGroup, Tr("Unexpected error"), TBackupRun::CurrentExceptionText(), QString());
    }

    CloseFtpConnection(FTP.get());
    pw.SetSpeed(QString());
    const int page = ShowVerifyStatus(found, count, wait, statusText, mailError);
    return EndVerifyRun(page, count, statusText, mailError, Prompt);
}

// ---- The walk -----------------------------------------------------------------------

void TVerifyDialog::VerifyFtpDirectory(const QString &ARefRoot, const QString &ARefSub, TVerifyCounters &ACount,
                                       const TAgeFilter &AAge, const QString &ARemoteSub)
{
    IProgressWindow &pw = ProgressWindow();
    if (WalkStopped(pw) || !FTP) {
        Decryption.reset();
        return;
    }
    pw.SetSourceType(TSourceSelection::ssFile);
    const QString refDir = JoinPath(ARefRoot, ARefSub);
    const QString parentDir = FTP->CurrentDir();
    const bool entered = !ARemoteSub.isEmpty();
    if (entered) {
        const QString name = TextAfterLastDelimiter(QStringLiteral("/"), ARemoteSub);
        FTP->GetIndyError(); // an older error is not this folder's
        if (!FTP->ChangeToDir(name)) {
            if (FTP->Connected())
                ReportFtpFolderError(Tr("Could not change to directory: \"%s\""), JoinFtpPath(parentDir, name),
                                     ACount);
            else
                FtpConnectionLost(ACount);
            Decryption.reset();
            return;
        }
    }
    // The folder a lost connection comes back to.
    const QString dir = FTP->CurrentDir();

    TFileList files;
    TDirectoryList dirs;
    if (!FTP->GetFileList(files) || !FTP->GetDirList(dirs)) {
        ReportFtpFolderError(Tr("Could not read directory: \"%s\""), dir, ACount);
        files.Clear();
        dirs.Clear();
    }
    // Names the backup changed are compared with the files they came from.
    TLocalNames local(refDir, FtpPar.CaseMode);
    for (int i = 0; i < files.Count() && !WalkStopped(pw); ++i) {
        const QString &name = files.Strings(i);
        if (!IsSafeFtpName(name)) {
            ReportFtpEntryError(FtpUnsafeNameText(JoinFtpPath(dir, name)), ACount);
            continue;
        }
        const TFtpBackupName form = FtpBackupName(name, UnpackCB.Checked());
        const int64_t time = FtpListingTime(FTP.get(), *files.Objects(i));
        if (FtpFileSelected(name, form.Reference, time, AAge)) {
            ++ACount.Examined;
            TVerifyItem item;
            item.Backup = name;
            item.Shown = JoinFtpPath(ARemoteSub, name);
            item.Reference = JoinPath(refDir, local.For(form.Reference, false));
            item.Size = files.Objects(i)->FSize;
            item.Compressed = form.Compressed;
            item.Zip = form.Zip;
            item.Encrypted = form.Encrypted;
            VerifyFtpFile(item, dir, ACount);
        } else {
            pw.UpdatePrompt(TSourceSelection::ssDir, QString(), refDir, 0);
            pw.SetAction(TFileAction::acScan);
        }
        ProcessMessages();
        if (pw.Stopped())
            break;
        if (!FTP->ReConnect(dir, true, false)) {
            FtpConnectionLost(ACount);
            break;
        }
    }

    for (int i = 0; i < dirs.Count() && !WalkStopped(pw); ++i) {
        const QString &name = dirs.Strings(i);
        if (!IsSafeFtpName(name))
            ReportFtpEntryError(FtpUnsafeNameText(JoinFtpPath(dir, name)), ACount);
        else if (FtpWalkDepth(ARemoteSub) >= kMaxFtpWalkDepth)
            ReportFtpEntryError(FtpTooDeepText(JoinFtpPath(dir, name)), ACount);
        else
            VerifyFtpDirectory(ARefRoot, JoinPath(ARefSub, local.For(name, true)), ACount, AAge,
                               JoinFtpPath(ARemoteSub, name));
    }
    // After a Stop nothing goes on from the caller's folder.
    if (entered && !pw.Stopped())
        ReturnToFtpDir(parentDir, true, ACount);
    Decryption.reset();
}

void TVerifyDialog::VerifyFtpFile(const TVerifyItem &AItem, const QString &ADir, TVerifyCounters &ACount)
{
    IProgressWindow &pw = ProgressWindow();
    int result = 0;
    QString errorText;
    bool cancelled = false, lost = false;
    if (!ReferenceExists(AItem.Reference)) {
        ++ACount.Missing;
        result = kVerifyNotFound;
    }
    for (bool wrongPassword = false; result != kVerifyNotFound;) {
        // After a wrong password every file is tried with the password:
        // zip files do not show by their names whether they are
        // encrypted.
        const bool withPassword = AItem.Encrypted || ZipEnc;
        if (!withPassword) {
            Decryption.reset();
        } else {
            if (CryptPwd.isEmpty()) {
                const int answer = AskFilePassword(AItem.Shown, wrongPassword);
                if (answer != 1) {
                    cancelled = answer == 2;
                    if (!cancelled)
                        ++ACount.Missing;
                    result = kVerifySkipped;
                    break;
                }
                Decryption.reset();
            }
            if (!CryptPwd.isEmpty() && !Decryption)
                Decryption = std::make_shared<TEncryption>(CryptPwd, CryptModeForPassword(CryptPwd),
                                                           VlSettings.CopySettings.BufferSize);
        }
        if (!FTP->ReConnect(ADir, true, false)) {
            FtpConnectionLost(ACount);
            cancelled = lost = true;
            result = kVerifySkipped;
            break;
        }
        pw.UpdatePrompt(TSourceSelection::ssFile, QString(), AItem.Shown, AItem.Size);
        TEncryption *crypt = withPassword ? Decryption.get() : nullptr;
        result = CompareFtpFile(AItem, crypt, errorText);
        // A file tried with the password only because of an earlier
        // encrypted zip may be no encrypted one: compared as it is.
        if (crypt && !AItem.Encrypted && result != 0 && ErrorNumber(result) != feTerminated) {
            QString plainText;
            const int plain = CompareFtpFile(AItem, nullptr, plainText);
            // One that needs the password after all keeps what it gave
            // with it (a difference is no wrong password).
            if (ErrorNumber(plain) != feDecryption) {
                result = plain;
                errorText = plainText;
            }
        }
        if (ErrorNumber(result) != feDecryption)
            break;
        // A wrong password, or none where one is needed: asked again,
        // unless the task's own one is wrong.
        CryptPwd.clear();
        Decryption.reset();
        ZipEnc = true;
        wrongPassword = crypt != nullptr;
        if ((wrongPassword && !DefPwd.isEmpty()) || pw.Stopped())
            break;
    }
    ReportVerifyOutcome(TVerifyWalk::vwFtp, AItem, result, errorText, cancelled, ACount);
    // The outcome's status line must not hide why the run stops.
    if (lost)
        pw.WriteStatus(2, Tr("FTP connection lost!"));
}

int TVerifyDialog::CompareFtpFile(const TVerifyItem &AItem, TEncryption *ACrypt, QString &AErrorText)
{
    const bool zip = AItem.Compressed && AItem.Zip;
    CompThread = std::make_shared<TCompareFtpThread>(FTP.get(), AItem.Backup, AItem.Reference, AItem.Size, ACrypt,
                                                     AItem.Compressed && !zip, zip, FtpBufferSize(),
                                                     TThreadPriority::tpNormal);
    return RunFtpCompareThread(AErrorText);
}

int TVerifyDialog::RunFtpCompareThread(QString &AErrorText)
{
    QString threadText;
    const int code = RunCompareThread(threadText);
    // Read in any case: a kept error must not stand for the next file.
    const QString ftpText = FTP ? FTP->GetIndyError() : QString();
    // The thread's word where the data failed, the server's where the
    // transfer did.
    AErrorText = code == 0 ? QString() : !threadText.isEmpty() ? threadText : ftpText;
    return code;
}

// ---- The pre-count ----------------------------------------------------------------------

int TVerifyDialog::CountFtpFiles(const TAgeFilter &AAge)
{
    IProgressWindow &pw = ProgressWindow();
    const TNewProgressBarStyle style = pw.StepStyle();
    pw.SetStepStyle(TNewProgressBarStyle::npsContinuous);
    ProcessMessages();
    const int n = CountFtpLevel(AAge);
    pw.SetStepStyle(style);
    return n;
}

int TVerifyDialog::CountFtpLevel(const TAgeFilter &AAge, int32_t ADepth)
{
    if (!FTP || WalkStopped(ProgressWindow()))
        return 0;
    TFileList files;
    TDirectoryList dirs;
    if (!FTP->GetFileList(files) || !FTP->GetDirList(dirs))
        return -1;
    int n = 0;
    for (int i = 0; i < files.Count(); ++i) {
        const QString &name = files.Strings(i);
        if (IsSafeFtpName(name) && FtpFileSelected(name, FtpBackupName(name, UnpackCB.Checked()).Reference,
                            FtpListingTime(FTP.get(), *files.Objects(i)), AAge))
            ++n;
    }
    const QString dir = FTP->CurrentDir();
    for (int i = 0; i < dirs.Count() && !WalkStopped(ProgressWindow()); ++i) {
        // A folder that cannot be entered, or is not entered, is the walk's
        // error.
        if (!IsSafeFtpName(dirs.Strings(i)) || ADepth >= kMaxFtpWalkDepth || !FTP->ChangeToDir(dirs.Strings(i)))
            continue;
        const int below = CountFtpLevel(AAge, ADepth + 1);
        if (below < 0 || n < 0)
            n = -1;
        else
            n += below;
        if (!(FTP->ChangeOneDirUp() && FTP->CurrentDir() == dir) && !FTP->ChangeToDir(dir))
            break;
        ProcessMessages();
    }
    return n;
}

// ---- Shared steps -----------------------------------------------------------------------

bool TVerifyDialog::FtpFileSelected(const QString &AName, const QString &AReference, int64_t ATime,
                                    const TAgeFilter &AAge) const
{
    // The time-stamp file the backup run keeps on the server and link
    // information files are no copies of source files: compared, they
    // would only ever be "not found".
    return !IsTimeStampFile(AName) && !IsTempCopyName(AName) && !IsLinkInfoFile(AReference) && MatchesAgeFilter(AAge, ATime)
           && NamePasses(RFilter, AReference);
}

void TVerifyDialog::ReportFtpFolderError(const QString &APattern, const QString &AFolder, TVerifyCounters &ACount)
{
    BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(APattern, AFolder), FTP ? FTP->GetIndyError() : QString(),
                           QString());
    ++ACount.Errors;
}

void TVerifyDialog::ReportFtpEntryError(const QString &AText, TVerifyCounters &ACount)
{
    BuForm.LastRun().WriteErrorToLog(1, kGroup, AText, QString(), QString());
    ++ACount.Errors;
}

void TVerifyDialog::FtpConnectionLost(TVerifyCounters &ACount)
{
    IProgressWindow &pw = ProgressWindow();
    pw.WriteStatus(2, Tr("FTP connection lost!"));
    BuForm.LastRun().WriteErrorToLog(1, kGroup, Tr("FTP connection lost!"), FTP ? FTP->GetIndyError() : QString(), QString());
    ++ACount.Errors;
    // The rest would be compared with the wrong folders, or not at all.
    pw.SetStopped(true);
}

bool TVerifyDialog::ReturnToFtpDir(const QString &ADir, bool AUp, TVerifyCounters &ACount)
{
    if (ReturnToFtpFolder(*FTP, ADir, AUp))
        return true;
    FtpConnectionLost(ACount);
    return false;
}

} // namespace vl
