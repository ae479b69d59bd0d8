// The Qt views of the backup dialogs: each runs its dialog modally and
// returns when the window is closed (the outcome is in the logic object).
// Defined beside each view; QtBackupDialogViews.cpp calls them.
#pragma once

#include "backup/editor/BackupDialogViews.h"

namespace vl {

void RunSuffixView(TSuffixDialog &ADialog);
void RunSyncSuffixView(TSyncSuffixDialog &ADialog);
void RunRestBakView(TRestBakDialog &ADialog);
void RunTimeCompareView(TTimeCompareDialog &ADialog);
void RunLogView(TLogDialog &ADialog);
void RunAccountView(TAccountDialog &ADialog);
void RunFtpView(TFtpDialog &ADialog);
void RunFtpDirView(TFtpDirDialog &ADialog);
void RunFtpProxyView(TFtpProxyDialog &ADialog);
void RunMailView(TMailDialog &ADialog);
void RunMailTestView(TMailTestDialog &ADialog);
void RunFilePreviewView(TShowFilePreview &ADialog);
void RunPhDirView(TPhDirDialog &ADialog);
void RunSelectFilesView(TSelectFilesDialog &ADialog);
void RunConfirmDelDirView(TConfirmDelDirDialog &ADialog);
void RunConfirmDeleteView(TConfirmDeleteDialog &ADialog);
void RunWizardView(TWizardDialog &ADialog);

void RunDesktopIconView(TDesktopIconDialog &ADialog);

// Picks existing files (several at once); true with AFileNames set.
bool RunOpenFilesView(const TOpenFileRequest &ARequest, QStringList &AFileNames);

} // namespace vl
