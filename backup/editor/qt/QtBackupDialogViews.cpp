/*
 * Serves as the Qt side of IBackupDialogViews: each request for a dialog is passed to the run
 * function of the matching view, and requests for files or folders go to the program's own
 * pickers. Saving is the one case with logic of its own, a loop that asks before an existing file
 * is overwritten. The class keeps no data, so no call depends on an earlier one.
 * CreateQtBackupDialogViews is how other code gets an instance, since the class itself is local.
 */
#include "backup/editor/qt/QtBackupDialogViews.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "ui/qt/FilePickerView.h"

namespace vl {

bool RunOpenFilesView(const TOpenFileRequest &ARequest, QStringList &AFileNames)
{
    // The program's own picker (its names keep their bytes), listing what
    // the request's filter names: a list of backup tasks offers no other
    // kind of task.
    return PickOpenFiles(ARequest, true, AFileNames);
}

namespace {

// Our own picker (its names keep their bytes); a chosen file that exists
// is overwritten only when the user says so, else the picker opens again
// on that name.
bool RunSaveFileView(const TOpenFileRequest &ARequest, const QString &ADefaultExt, QString &AFileName)
{
    TFilePickRequest request;
    request.Title = ARequest.Title;
    request.Filter = ARequest.Filter;
    request.FilterIndex = ARequest.FilterIndex;
    request.DefaultExt = ADefaultExt;
    request.Save = true;
    // The picker takes one full name, so folder and file name are joined; the delimiter is added
    // first so that the two do not run together.
    request.FileName = WithTrailingDelimiter(ARequest.InitialDir) + ARequest.FileName;
    QString name;
    // Ends with false when the picker returns false, and AFileName then keeps the caller's value.
    while (PickFile(nullptr, request, name)) {
        // The question is asked only for a file that exists; a new name is accepted at once.
        if (!XlFileExists(name, true)
            || ConfirmBox(GuardedFormat(Tr("File\r\n\"%s\"\r\nalready exists. Overwrite it?"), name))) {
            // The result is written only here, after the name has been accepted, so a refused name
            // never reaches the caller.
            AFileName = name;
            return true;
        }
        // Only the name changes between rounds; title, filter and default extension stay as
        // requested. If the user picks "a.txt" and declines to overwrite it, the picker opens
        // again on "a.txt".
        request.FileName = name;
    }
    return false;
}

// A new dialog in the interface needs an override here that forwards to its run function. The
// dialogs are passed by reference and remain the caller's.
class TQtBackupDialogViews : public IBackupDialogViews {
public:
    void ExecuteSuffix(TSuffixDialog &ADialog) override { RunSuffixView(ADialog); }
    void ExecuteSyncSuffix(TSyncSuffixDialog &ADialog) override { RunSyncSuffixView(ADialog); }
    void ExecuteRestBak(TRestBakDialog &ADialog) override { RunRestBakView(ADialog); }
    void ExecuteTimeCompare(TTimeCompareDialog &ADialog) override { RunTimeCompareView(ADialog); }
    void ExecuteLog(TLogDialog &ADialog) override { RunLogView(ADialog); }
    void ExecuteAccount(TAccountDialog &ADialog) override { RunAccountView(ADialog); }
    void ExecuteFtp(TFtpDialog &ADialog) override { RunFtpView(ADialog); }
    void ExecuteFtpDir(TFtpDirDialog &ADialog) override { RunFtpDirView(ADialog); }
    void ExecuteFtpProxy(TFtpProxyDialog &ADialog) override { RunFtpProxyView(ADialog); }
    void ExecuteMail(TMailDialog &ADialog) override { RunMailView(ADialog); }
    void ExecuteMailTest(TMailTestDialog &ADialog) override { RunMailTestView(ADialog); }
    void ExecuteFilePreview(TShowFilePreview &ADialog) override { RunFilePreviewView(ADialog); }
    void ExecutePhDir(TPhDirDialog &ADialog) override { RunPhDirView(ADialog); }
    void ExecuteSelectFiles(TSelectFilesDialog &ADialog) override { RunSelectFilesView(ADialog); }
    void ExecuteConfirmDelDir(TConfirmDelDirDialog &ADialog) override { RunConfirmDelDirView(ADialog); }
    void ExecuteConfirmDelete(TConfirmDeleteDialog &ADialog) override { RunConfirmDeleteView(ADialog); }
    void ExecuteWizard(TWizardDialog &ADialog) override { RunWizardView(ADialog); }
    void ExecuteDesktopIcon(TDesktopIconDialog &ADialog) override { RunDesktopIconView(ADialog); }
    // The return value tells whether the user made a choice, and the names come back in
    // AFileNames, in the same way as for the two methods below.
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFileNames) override
    {
        return RunOpenFilesView(ARequest, AFileNames);
    }
    bool SaveFile(const TOpenFileRequest &ARequest, const QString &ADefaultExt, QString &AFileName) override
    {
        return RunSaveFileView(ARequest, ADefaultExt, AFileName);
    }
    // Only the title and the start folder of the request are used; its filter and file name have
    // no meaning for folders.
    bool SelectFolders(const TOpenFileRequest &ARequest, QStringList &AFolders) override
    {
        // Our own picker: its paths keep their bytes.
        return PickFolders(nullptr, ARequest.Title, ARequest.InitialDir, AFolders);
    }
};

} // namespace

// The caller owns the result and must keep it alive as long as it is in use.
std::unique_ptr<IBackupDialogViews> CreateQtBackupDialogViews()
{
    return std::make_unique<TQtBackupDialogViews>();
}

} // namespace vl
