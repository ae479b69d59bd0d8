// What the restore passes have in common: the local pass and the download
// pass from a server restore files, count and report them, ask for
// passwords and make links in the same way. Implemented in
// tasks/RestorePass.cpp; not part of the module's interface.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

namespace vl {

class TCopyThread;
class TFileTransferList;
class TPinnedDir;
class TRestoreDialog;
class TZipRead;
struct TFileTransferInfo;

// Status line 1 of the progress window.
QString PassStatusText(int AProcessed, int AWarnings, int AErrors);

// The selected file entries of a list: the total of a pass's progress.
int SelectedFileCount(const TFileTransferList &AList);

// The password of the run for an encrypted file when it has none: the
// task's fixed one, else asked in the progress window (AFileName shortened
// in the prompt). False when the file is skipped; AStop then says whether
// the user stopped the whole run.
bool TakePassPassword(TRestoreDialog &ADialog, const QString &APrompt, const QString &AFileName, bool &AStop);

// The operation line and the two time stamps of a file at log level 3.
void LogPassFileDetails(TRestoreDialog &ADialog, const TFileTransferInfo &AInfo);

// Runs AThread, prepared and not started, to its end as the dialog's
// CopyThread (so the progress window's pause and cancel reach it), with
// progress, speed texts and the windows' events meanwhile. Its code, and
// in AErrorText its message when it failed.
int RunPassThread(TRestoreDialog &ADialog, std::shared_ptr<TCopyThread> AThread, QString &AErrorText);

// Where a pass writes. Every folder below the target base of the entries
// that follow (their ftRoot entry) is opened level by level without
// following links (platform/PinnedDir.h), and files, folders and links are
// made through that handle: a link in the target, planted there or
// swapped in during the run, never sends anything of the restore
// elsewhere. Folders it makes get the modes the backup holds for them.
class TPassWay {
public:
    explicit TPassWay(TRestoreDialog &ADialog);

    // An ftRoot entry: its destination is the target base, its source the
    // backup folder (when it is one).
    void SetRoot(const TFileTransferInfo &AInfo);
    // The target base alone (a link made outside a pass).
    void SetBase(const QString &ABase);
    // An archive whose entries follow: its folder entries hold modes.
    void SetArchive(TZipRead *AZip);

    // Opens the folder ADir (below the base), with ACreate making missing
    // levels. False with the reason in AError: a link on the way is named.
    bool Open(const QString &ADir, bool ACreate, TPinnedDir &AOut, QString &AError, int ADeepestMode = -1);
    // The mode bits the backup holds for the folder of a folder entry, -1
    // when it keeps none.
    int EntryMode(const TFileTransferInfo &AInfo);
    // Whether this run made the folder.
    bool Made(const QString &ADir) const;
    bool IsBase(const QString &ADir) const;
    const QString &Base() const { return FBase; }
    // Whether the current base puts files back at their original places
    // (RestoresToOriginalPlaces).
    bool ToOriginalPlaces() const { return FFollowRootLinks; }

private:
    bool Split(const QString &ADir, QString &ABase, QString &ARelative) const;
    int ModeBelowBase(const QString &ARelative);

    TRestoreDialog &D;
    QString FBase, FBackupBase;
    bool FFollowRootLinks = false;
    QHash<QString, int> FZipModes; // folder entries of the archives met
    QSet<QString> FMade;
};

// Whether a restore into the target base ABase puts files back at their
// original places: with "Source directory", or into a whole drive ("/" or
// a mount point), where the entries' full paths lead back to where they
// were. Its way then follows the links only root can have made on them
// (a "/home" on another volume); a restore elsewhere follows none.
bool RestoresToOriginalPlaces(const TRestoreDialog &ADialog, const QString &ABase);

// The text of an error line for an entry below a link of the target.
QString LinkInTheWayText(const QString &ALink);

// A folder entry of the pass: the target folder made where the entry asks
// for it (an error is logged).
void EnterPassDir(TRestoreDialog &ADialog, TPassWay &AWay, const TFileTransferInfo &AInfo);

// After the pass: the folder entries' attributes, permissions or modes and
// times, deeper folders first, each folder reached through AWay.
void FinishPassDirs(TRestoreDialog &ADialog, TPassWay &AWay, const TFileTransferList &AList, bool APermissions);

// The log line and the counters of one file: ACode 0 restored, 1 skipped,
// a cancel by the user counts nothing, else an error line of group "R"
// (a warning counts as a warning, or as an error without AWarnings). The
// hint for the progress window, empty for none.
QString CountPassFile(TRestoreDialog &ADialog, int ACode, const QString &ASource, const QString &ADest,
                      const QString &AErrorText, int &AProcessed, int *AWarnings, int &AErrors);

// After a file: the hint, status line 1 and the total progress in the
// progress window and the main window.
void ShowPassProgress(TRestoreDialog &ADialog, const QString &AHint, int AProcessed, int AWarnings, int AErrors,
                      int ATotal);

// The link at ALinkPath from the bytes of its information file, made
// through AWay (a link on its way, the pass's own links included, is an
// error); false after an error (logged).
bool CreateLinkFromInfo(TRestoreDialog &ADialog, TPassWay &AWay, const QByteArray &AData, const QString &ALinkPath);

} // namespace vl
