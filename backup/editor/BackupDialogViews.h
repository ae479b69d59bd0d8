// How the settings dialogs of a backup task reach the screen: security
// copies, comparison, log settings, account, FTP connection (with its
// directory browser and proxy), mail (with the test mail's result), file
// preview, folder and file selection, the confirmations and the backup
// wizard.
//
// The dialogs' logic lives in backup/ and never blocks; showing them is the
// job of an IBackupDialogViews. A GUI program installs the Qt one at start
// (CreateQtBackupDialogViews in backup/editor/qt/QtBackupDialogViews.h); without it
// nothing is shown and every dialog ends unanswered (mrNone), which the
// dialogs treat as Cancel.
#pragma once

#include "ui/ValueDialogViews.h"

#include <QString>
#include <QStringList>

namespace vl {

class TSuffixDialog;
class TSyncSuffixDialog;
class TRestBakDialog;
class TTimeCompareDialog;
class TLogDialog;
class TAccountDialog;
class TFtpDialog;
class TFtpDirDialog;
class TFtpProxyDialog;
class TMailDialog;
class TMailTestDialog;
class TShowFilePreview;
class TPhDirDialog;
class TSelectFilesDialog;
class TConfirmDelDirDialog;
class TConfirmDeleteDialog;
class TWizardDialog;
class TDesktopIconDialog;

class IBackupDialogViews {
public:
    virtual ~IBackupDialogViews() = default;

    // Modal dialogs: return when the window is closed; the outcome is in
    // the logic object (its ModalResult).
    virtual void ExecuteSuffix(TSuffixDialog &ADialog) = 0;
    virtual void ExecuteSyncSuffix(TSyncSuffixDialog &ADialog) = 0;
    virtual void ExecuteRestBak(TRestBakDialog &ADialog) = 0;
    virtual void ExecuteTimeCompare(TTimeCompareDialog &ADialog) = 0;
    virtual void ExecuteLog(TLogDialog &ADialog) = 0;
    virtual void ExecuteAccount(TAccountDialog &ADialog) = 0;
    virtual void ExecuteFtp(TFtpDialog &ADialog) = 0;
    virtual void ExecuteFtpDir(TFtpDirDialog &ADialog) = 0;
    virtual void ExecuteFtpProxy(TFtpProxyDialog &ADialog) = 0;
    virtual void ExecuteMail(TMailDialog &ADialog) = 0;
    virtual void ExecuteMailTest(TMailTestDialog &ADialog) = 0;
    virtual void ExecuteFilePreview(TShowFilePreview &ADialog) = 0;
    virtual void ExecutePhDir(TPhDirDialog &ADialog) = 0;
    virtual void ExecuteSelectFiles(TSelectFilesDialog &ADialog) = 0;
    virtual void ExecuteConfirmDelDir(TConfirmDelDirDialog &ADialog) = 0;
    virtual void ExecuteConfirmDelete(TConfirmDeleteDialog &ADialog) = 0;
    virtual void ExecuteWizard(TWizardDialog &ADialog) = 0;
    virtual void ExecuteDesktopIcon(TDesktopIconDialog &ADialog) = 0;

    // Picks one or more existing files (hidden files shown, links not
    // resolved); true with AFileNames set when the user chose some.
    virtual bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFileNames) = 0;
    // Names a file to save (ADefaultExt, without dot, added to a name typed
    // without extension) and asks before an existing file is overwritten;
    // true with AFileName set when the user chose one.
    virtual bool SaveFile(const TOpenFileRequest &ARequest, const QString &ADefaultExt, QString &AFileName) = 0;
    // Picks one or more folders (ARequest's title and start folder; its
    // filter is not used); true with AFolders set when the user chose some.
    virtual bool SelectFolders(const TOpenFileRequest &ARequest, QStringList &AFolders) = 0;
};

// Shows nothing: every dialog ends unanswered, no file is chosen.
class THeadlessBackupDialogViews : public IBackupDialogViews {
public:
    void ExecuteSuffix(TSuffixDialog &) override {}
    void ExecuteSyncSuffix(TSyncSuffixDialog &) override {}
    void ExecuteRestBak(TRestBakDialog &) override {}
    void ExecuteTimeCompare(TTimeCompareDialog &) override {}
    void ExecuteLog(TLogDialog &) override {}
    void ExecuteAccount(TAccountDialog &) override {}
    void ExecuteFtp(TFtpDialog &) override {}
    void ExecuteFtpDir(TFtpDirDialog &) override {}
    void ExecuteFtpProxy(TFtpProxyDialog &) override {}
    void ExecuteMail(TMailDialog &) override {}
    void ExecuteMailTest(TMailTestDialog &) override {}
    void ExecuteFilePreview(TShowFilePreview &) override {}
    void ExecutePhDir(TPhDirDialog &) override {}
    void ExecuteSelectFiles(TSelectFilesDialog &) override {}
    void ExecuteConfirmDelDir(TConfirmDelDirDialog &) override {}
    void ExecuteConfirmDelete(TConfirmDeleteDialog &) override {}
    void ExecuteWizard(TWizardDialog &) override {}
    void ExecuteDesktopIcon(TDesktopIconDialog &) override {}
    bool OpenFiles(const TOpenFileRequest &, QStringList &) override { return false; }
    bool SaveFile(const TOpenFileRequest &, const QString &, QString &) override { return false; }
    bool SelectFolders(const TOpenFileRequest &, QStringList &) override { return false; }
};

// The current views (headless until a program installs others). The caller
// keeps ownership; nullptr restores the headless views.
IBackupDialogViews &BackupDialogViews();
void SetBackupDialogViews(IBackupDialogViews *AViews);

} // namespace vl
