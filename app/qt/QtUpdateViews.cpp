/*
 * Runs the update dialog to its end on the stack, and keeps at most one download window between
 * its showing and its closing.
 */
#include "app/qt/QtUpdateViews.h"

#include "app/qt/DownloadView.h"
#include "app/qt/UpdateDialogView.h"

#include <QApplication>

namespace vl {

TQtUpdateViews::TQtUpdateViews() = default;
TQtUpdateViews::~TQtUpdateViews() = default;

void TQtUpdateViews::ExecuteUpdateDialog(TUpdateDialog &ADialog)
{
    TUpdateDialogView view(ADialog);
    view.Run();
}

void TQtUpdateViews::ShowDownload(TDownload &ADownload)
{
    // Assigning destroys a window still open from an earlier call.
    FDownload = std::make_unique<TDownloadView>(ADownload);
    FDownload->show();
    FDownload->raise();
    FDownload->activateWindow();
}

void TQtUpdateViews::CloseDownload(TDownload &)
{
    if (FDownload)
        FDownload->hide();
    FDownload.reset();
}

} // namespace vl
