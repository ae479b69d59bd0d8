// Destination operations of a run: deleting, renaming, making folders and
// setting attributes with the retries slow network and removable
// destinations need, plus finding a source's medium and testing that the
// destination can be written.
#include "backup/run/BackupRun.h"
#include "backup/run/RunContext.h"

#include "backup/run/BackupEngine.h"
#include "backup/run/TempCopyRecord.h"
#include "backup/run/TimeStampFile.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/FileErrors.h"
#include "core/FileSearch.h"
#include "core/FileTimes.h"
#include "core/Format.h"
#include "core/NetShares.h"
#include "core/PathUtils.h"
#include "core/RunQuestions.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/ReplaceKeeping.h"
#include "ui/ChoiceDialogs.h"

#include <chrono>
#include <thread>

namespace vl {

namespace {

const QString kSixBlanks = QStringLiteral("      ");


void PauseMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The pause between attempts on a destination that answers slowly.
int RetryPauseMs()
{
    return qMax(0, VlSettings.OtherSettings.MaxWaitTime) * 1000 / 5;
}

QString SystemErrorDetail(uint32_t code)
{
    return GuardedFormat(Tr("System error: %s"), SystemErrorText(code));
}


} // namespace

// ---- Deleting and renaming ----

bool TBackupRun::FileDelete(const QString &Dir, const QString &Filename)
{
    const uint32_t code = XlDeleteFileEx(Filename, true);
    if (code == ERROR_FILE_NOT_FOUND)
        return true;
    if (code == 0) {
        WriteToLog(3, kSixBlanks + GuardedFormat(Tr("File was deleted: \"%s\""), Filename));
        return true;
    }
    WriteErrorToLog(2, QStringLiteral("B"), GuardedFormat(Tr("Error deleting file: \"%s\""), RelativePathTo(Dir, Filename)),
                    int(code));
    return false;
}

void TBackupRun::DeleteOldFiles(const QString &APath, const QString &AMask, TDateTime ADate, const QString &AKeep)
{
    const QString dir = WithTrailingDelimiter(APath);
    TSearchRec sr;
    if (FindFirst(dir + AMask, faAnyFileNoDirs, sr) != 0)
        return;
    do {
        if (sr.Attr & faDirectory)
            continue;
        TDateTime age = 0;
        if (!TryFileTimeToLocalDateTime(sr.FindData.LastWriteTime, age) || age >= ADate)
            continue;
        const QString name = dir + sr.Name;
        if (name == AKeep)
            continue;
        const uint32_t code = XlDeleteFileEx(name, true);
        if (code == 0)
            WriteToLog(3, kSixBlanks + GuardedFormat(Tr("File was deleted: \"%s\""), name));
        else if (code != ERROR_FILE_NOT_FOUND)
            WriteErrorToLog(2, QStringLiteral("B"), GuardedFormat(Tr("Error deleting file: \"%s\""), name), int(code));
    } while (FindNext(sr) == 0);
    FindClose(sr);
}

int TBackupRun::RenameDestFile(const QString &Dir, const QString &OldName, const QString &NewName, QString &ErrText,
                                int Mode, int Attr, bool Replace)
{
    int result = 0;
    int attempts = 0;
    // Only a file that was there can have been moved by a failed attempt.
    const bool oldExisted = XlFileExists(OldName, false);
    while (attempts < 5) {
        ++attempts;
        if (Replace)
            result = int32_t(XlReplaceFile(OldName, NewName));
        else
            result = Attr >= 0 ? XlMoveFileSetAttr(OldName, NewName, uint32_t(Attr))
                               : int32_t(XlMoveFile(OldName, NewName));
        if (result == 0)
            break;
        PauseMs(200);
        if (result > 0) {
            // A destination may carry out a move it reported as failed.
            if (oldExisted && !XlFileExists(OldName, false) && XlFileExists(NewName, false)) {
                result = 0;
                break;
            }
            if (attempts < 5)
                PauseMs(RetryPauseMs());
            continue;
        }
        // Moved, but the attributes did not take: one more try on them.
        result = -int(XlFileSetAttr(NewName, uint32_t(Attr), false));
        break;
    }
    ErrText = result != 0 ? SystemErrorDetail(uint32_t(qAbs(result))) + QStringLiteral(" (%1)").arg(attempts)
                          : QString();
    if (result > 0) {
        WriteErrorToLog(Mode, QStringLiteral("B"),
                        GuardedFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), Tr("File"), OldName, NewName), ErrText,
                        QString());
    } else if (result < 0) {
        WriteErrorToLog(Mode + 4, QStringLiteral("B"),
                        FileErrorMessage(518, NewName, FileAttrToText(uint16_t(Attr))), ErrText, QString());
    } else {
        WriteToLog(3, kSixBlanks
                          + GuardedFormat(Tr("%s was renamed: \"%s\" to \"%s\""), Tr("File"), RelativePathTo(Dir, OldName),
                                          RelativePathTo(Dir, NewName)));
    }
    return result;
}

int TBackupRun::FileRename(const QString &Dir, const QString &u, const QString &s, int &ECnt, int &WCnt)
{
    int attr = -1;
    if (!Task.cbNoAttributes.Checked()) {
        const uint32_t a = XlFileGetAttr(u, false);
        attr = a == faInvalid ? -1 : int(a);
    }
    QString errText;
    const int result = RenameDestFile(Dir, u, s, errText, 2, attr);
    if (result > 0)
        ++ECnt;
    else if (result < 0)
        ++WCnt;
    return result;
}

int TBackupRun::KeepOldCopy(const QString &Dir, const QString &ANew, const QString &AFinal, const QString &AKeep,
                             bool &InPlace, int &ECnt, int & /*WCnt*/)
{
    InPlace = false;
    TReplaceStep step = TReplaceStep::rsNone;
    // The old copy's second name is made under a name of its own first,
    // recorded, as a kill may leave it.
    const QString keepTemp = TTempCopyRecord::NewName(AKeep);
    RecordTempCopies({keepTemp});
    const uint32_t code = ReplaceKeepingOldOver(ANew, AFinal, AKeep, keepTemp, &step);
    ForgetGoneTempCopies({keepTemp});
    if (code != 0) {
        const QString what =
            step == TReplaceStep::rsKeep
                ? GuardedFormat(Tr("Could not make the security copy \"%s\" of \"%s\""), AKeep, AFinal)
                : GuardedFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), Tr("File"), ANew, AFinal);
        WriteErrorToLog(2, QStringLiteral("B"), what, SystemErrorDetail(code), QString());
        ++ECnt;
        return int(code);
    }
    InPlace = true;
    for (const auto &[from, to] : {std::pair{AFinal, AKeep}, std::pair{ANew, AFinal}})
        WriteToLog(3, kSixBlanks
                          + GuardedFormat(Tr("%s was renamed: \"%s\" to \"%s\""), Tr("File"), RelativePathTo(Dir, from),
                                          RelativePathTo(Dir, to)));
    return 0;
}

// ---- Folders and attributes ----

int TBackupRun::SourceFolderMode(const QString &Dir)
{
    TStatInfo st;
    return StatPath(Dir, true, st) == 0 ? int(st.Mode & 07777) : -1;
}

bool TBackupRun::ForceDestDirectory(const QString &Dir, const QString &GMsg, bool IsSubDir, int SourceMode)
{
    bool exists = !Dir.isEmpty() && XlDirectoryExists(Dir, true);
    if (!exists && !Dir.isEmpty() && Task.TargetType == TFileSystem::fsRemote) {
        PauseMs(100);
        exists = XlDirectoryExists(Dir, true);
    }
    if (exists)
        return true;
    // Folders are created with the names the caller gives: file names are
    // case-sensitive here, so a folder in another case would be one the
    // run never writes into (FnMode applies to the file names).
    uint32_t code = ERROR_PATH_NOT_FOUND;
    bool created = false;
    for (int attempt = 1; attempt <= 6 && !exists; ++attempt) {
        if (!Dir.isEmpty()) {
            bool made = false;
            code = MakeDirs(Dir, &made);
            created = created || made;
            exists = XlDirectoryExists(Dir, true);
        }
        if (!exists && attempt < 6)
            PauseMs(RetryPauseMs());
    }
    if (exists) {
        // Only a folder this run made holds no other forms of its files; one
        // the look-up above missed may hold older ones.
        if (EngineState && created)
            EngineState->NewDestDirs.insert(WithTrailingDelimiter(Dir));
        // A private source folder must not become a readable copy.
        if (SourceMode >= 0)
            Chmod(Dir, (uint32_t(SourceMode) & 0777) | 0700);
        if (IsSubDir)
            WriteToLog(3, kSixBlanks + GuardedFormat(Tr("Creating subdirectory: \"%s\""), Dir));
        else
            WriteToLog(2, QStringLiteral("  ") + GuardedFormat(Tr("Creating directory: \"%s\""), Dir));
    } else {
        WriteErrorToLog(1, GMsg, GuardedFormat(Tr("Could not create directory: \"%s\""), Dir),
                        int(code != 0 ? code : ERROR_PATH_NOT_FOUND));
    }
    return exists;
}

int TBackupRun::SetDestAttributes(const QString &Name, int Attr, const QString &GMsg, bool IsNew)
{
    int current = -1;
    if (!IsNew) {
        const uint32_t a = XlFileGetAttr(Name, false);
        if (a == faInvalid)
            return ERROR_FILE_NOT_FOUND;
        current = int(a);
        // A read-only folder stays read-only.
        if ((current & (faDirectory | faReadOnly)) == (faDirectory | faReadOnly))
            Attr |= faReadOnly;
    }
    if (current == Attr)
        return 0;
    uint32_t code = 0;
    int counter = 0;
    while (counter < 6) {
        ++counter;
        code = XlFileSetAttr(Name, uint32_t(Attr), false);
        if (code == 0)
            break;
        if (code == ERROR_ACCESS_DENIED) {
            counter = 6;
            break;
        }
        if (counter < 6)
            PauseMs(RetryPauseMs());
    }
    const QString attrText = FileAttrToText(uint16_t(Attr));
    if (code != 0) {
        WriteErrorToLog(6, GMsg, FileErrorMessage(518, Name, attrText),
                        SystemErrorDetail(code) + QStringLiteral(" (%1)").arg(counter), QString());
    } else {
        const QString text = GuardedFormat(Tr("Attributes of \"%s\" were changed to %s"), Name, attrText);
        if (CurrentLogMode() == 3)
            WriteToLog(1, QStringLiteral("     -> ") + text);
        else if (!IsNew)
            WriteToLog(2, kSixBlanks + text);
    }
    return int(code);
}

// ---- Source media and destination access ----

bool TBackupRun::TestDestinationAccess(const QString &ADest, const QString &ASource, uint32_t *AError) const
{
    const QString rel = PathBelowDrive(ASource);
    QString dir;
    switch (Task.DestMethod()) {
    case TDestMethod::dmOneDir:
    case TDestMethod::dmOneZip:
    case TDestMethod::dmZipRoot:
        dir = ADest;
        break;
    case TDestMethod::dmRoot:
        dir = JoinPath(ADest, LastPathElement(rel));
        break;
    case TDestMethod::dmOrigin:
    case TDestMethod::dmZipOrg:
        dir = JoinPath(ADest, rel);
        break;
    default:
        dir = WithTrailingDelimiter(ADest) + DriveSubdirName(Task.DriveId, ASource);
        break;
    }
    try {
        return TestWriteAccess(dir, AError);
    } catch (const std::exception &) {
        return false;
    }
}

// ---- Information files ----

bool TBackupRun::WriteDestTimeStamp(const QString &ADir, TDateTime ATime)
{
    const uint32_t code = WriteTimeStampFile(ADir, ATime);
    if (code == 0)
        return true;
    // Without a fresh stamp the next full backup may clear once more; the
    // backup itself is complete, so the run goes on.
    WriteErrorToLog(1, QStringLiteral("B"), FileErrorMessage(MakeFileError(feCreateFile), TimeStampFileName(ADir)),
                    int(code));
    ++Run().ErrorCnt;
    return false;
}

} // namespace vl
