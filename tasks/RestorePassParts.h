// What the restore passes have in common: the local pass and the download
// pass from a server restore files, count and report them, ask for
// passwords and make links in the same way. Implemented in
// tasks/RestorePass.cpp; not part of the module's interface.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

namespace vl {

class TCopyThread;
class TFileTransferList;
class TRestoreDialog;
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

// A folder entry of the pass: the target folder made where the entry asks
// for it (an error is logged), the folder remembered in APassDirs.
void EnterPassDir(TRestoreDialog &ADialog, const TFileTransferInfo &AInfo, QSet<QString> &APassDirs);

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

// Whether a link of the pass may be made at ALinkPath: not when one of the
// pass's folders on its way has become a link meanwhile (an error is
// logged).
bool LinkWayIsClear(TRestoreDialog &ADialog, const QString &ALinkPath, const QSet<QString> &APassDirs);

// The link at ALinkPath from the bytes of its information file; false
// after an error (logged).
bool CreateLinkFromInfo(TRestoreDialog &ADialog, const QByteArray &AData, const QString &ALinkPath);

} // namespace vl
