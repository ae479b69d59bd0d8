// The update dialog offering a newer version, and the download window with
// a download under way.
#include "tools/screenshots/Screenshots.h"

#include "app/UpdateWindows.h"
#include "app/qt/DownloadView.h"
#include "app/qt/UpdateDialogView.h"

namespace vl::shots {

// Captures the update dialog and then the download window, both filled with fixed sample values.
// The state of a running download is set by hand through the download object's own progress calls.
bool RenderUpdateWindows(const QString &ADir, const TShotTheme &ATheme)
{
    TUpdateDialog dialog;
    dialog.Setup(QStringLiteral("6.3.28"), true, false, kHashSha256, true);
    TUpdateDialogView dialogView(dialog);
    bool ok = ShootDialog(dialogView, ADir, QStringLiteral("update"), ATheme);

    TDownload download;
    download.Form.SetCaption(QStringLiteral("Download Velkor Version 6.3.28"));
    download.edURL.SetText(QStringLiteral("https://downloads.example.org/velkor/download/vl-setup-6328.exe"));
    download.edFilename.SetText(QStringLiteral("/home/ann/Documents/Velkor/Setup/vl-setup-6328.exe"));
    // The total has to be known before progress is reported: 29 of 48 MiB is about 60 percent.
    download.WorkBegin(48 * 1024 * 1024);
    download.Work(29 * 1024 * 1024);
    TDownloadView downloadView(download);
    // Runs even if the first picture failed; either failure makes the result false.
    ok = ShootDialog(downloadView, ADir, QStringLiteral("download"), ATheme) && ok;
    return ok;
}

} // namespace vl::shots
