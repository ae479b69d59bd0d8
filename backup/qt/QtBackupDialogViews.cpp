/*
 * Connects the backup code's abstract dialog interface to the Qt view functions. A caller gets the
 * implementation from the factory as an interface pointer, and each call on it goes straight to
 * one free Run function with the same dialog object. The Execute calls return nothing, so a result
 * can reach the caller only through the dialog passed by reference; OpenFiles instead returns a
 * bool and fills a name list.
 */
#include "backup/qt/QtBackupDialogViews.h"

#include "backup/qt/BackupDialogViewsQt.h"
#include "ui/qt/FilePickerView.h"

namespace vl {

// Passes on only the title and initial folder of the request; the null first argument means that
// no parent window is given. The picker's bool is returned unchanged.
bool RunOpenFilesView(const TOpenFileRequest &ARequest, QStringList &AFileNames)
{
    // Our own picker: its names keep their bytes.
    return PickFiles(nullptr, ARequest.Title, ARequest.InitialDir, AFileNames);
}

namespace {

// Holds no state of its own, so calls need no particular order.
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

    void ExecuteDesktopIcon(TDesktopIconDialog &ADialog) override { RunDesktopIconView(ADialog); }
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFileNames) override
    {
        return RunOpenFilesView(ARequest, AFileNames);
    }
};

} // namespace

// The caller owns the result; the concrete class is local to this file and can be created only
// here.
std::unique_ptr<IBackupDialogViews> CreateQtBackupDialogViews()
{
    return std::make_unique<TQtBackupDialogViews>();
}

} // namespace vl
