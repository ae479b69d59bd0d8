// vl_screenshots DIR: renders the windows to DIR/<window>-<state>-<theme>.png
// on the offscreen platform (unless QT_QPA_PLATFORM says otherwise), once
// with Fusion's light palette and once with the program's dark palette.
#include "tools/screenshots/Screenshots.h"

#include "platform/Thread.h"
#include "ui/qt/QtScreenFit.h"
#include "ui/qt/QtStyles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace vl::shots {

bool SaveShot(QWidget *AWidget, const QString &ADir, const QString &ABaseName, const TShotTheme &ATheme)
{
    const QString file = QDir(ADir).filePath(ABaseName + QLatin1Char('-') + ATheme.Name + QStringLiteral(".png"));
    if (!AWidget->grab().save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

bool ShootDialog(QWidget &AView, const QString &ADir, const QString &ABaseName, const TShotTheme &ATheme)
{
    // The size the dialog opens at: its form's, on the screen.
    ApplyFirstSize(&AView);
    FitWindowToScreen(&AView);
    AView.show();
    ProcessMessages();
    const bool ok = SaveShot(&AView, ADir, ABaseName, ATheme);
    AView.hide();
    return ok;
}

} // namespace vl::shots

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vl_screenshots DIR\n");
        return 2;
    }
    // A screen as large as a usual desktop's, so windows open at their own
    // size rather than the offscreen default of 800 x 600.
    QTemporaryDir config;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QByteArray platform("offscreen");
        QFile file(config.filePath(QStringLiteral("screens.json")));
        if (config.isValid() && file.open(QIODevice::WriteOnly)
            && file.write(R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": 1280, "height": 1024,
                              "logicalDpi": 96}]})")
                   > 0) {
            file.close();
            platform += ":configfile=" + QFile::encodeName(file.fileName());
        }
        qputenv("QT_QPA_PLATFORM", platform);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Velkor"));
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The styles switch as in the programs, so colours chosen for the style
    // shown follow it.
    vl::TQtStyleManager styles;
    vl::InstallStyleManager(&styles);
    vl::SetDarkStyleName(vl::kDarkStyleName);
    bool ok = true;
    for (const vl::shots::TShotTheme &theme :
         {vl::shots::TShotTheme{QStringLiteral("light"), false}, vl::shots::TShotTheme{QStringLiteral("dark"), true}}) {
        vl::ApplyDarkMode(theme.Dark);
        ok = vl::shots::RenderProgressWindow(dir, theme) && ok;
        ok = vl::shots::RenderLogonDialog(dir, theme) && ok;
        ok = vl::shots::RenderServerCertificateDialog(dir, theme) && ok;
        ok = vl::shots::RenderBackupForm(dir, theme) && ok;
        ok = vl::shots::RenderSecCopyDialogs(dir, theme) && ok;
        ok = vl::shots::RenderLogDialogs(dir, theme) && ok;
        ok = vl::shots::RenderFtpDialogs(dir, theme) && ok;
        ok = vl::shots::RenderFtpDirDialog(dir, theme) && ok;
        ok = vl::shots::RenderMailDialogs(dir, theme) && ok;
        ok = vl::shots::RenderSelectionDialogs(dir, theme) && ok;
        ok = vl::shots::RenderPreviewDialog(dir, theme) && ok;
        ok = vl::shots::RenderWizard(dir, theme) && ok;
        ok = vl::shots::RenderShortcutDialog(dir, theme) && ok;
        ok = vl::shots::RenderScheduleDialogs(dir, theme) && ok;
        ok = vl::shots::RenderTaskScheduleWizard(dir, theme) && ok;
        ok = vl::shots::RenderStarterDialog(dir, theme) && ok;
        ok = vl::shots::RenderStarterDialogs(dir, theme) && ok;
        ok = vl::shots::RenderRestoreWindow(dir, theme) && ok;
        ok = vl::shots::RenderVerifyWindow(dir, theme) && ok;
        ok = vl::shots::RenderCleanUpWindow(dir, theme) && ok;
        ok = vl::shots::RenderConfirmWindow(dir, theme) && ok;
        ok = vl::shots::RenderExternalViewerDialog(dir, theme) && ok;
        ok = vl::shots::RenderAppDialogs(dir, theme) && ok;
        ok = vl::shots::RenderPrefsDialog(dir, theme) && ok;
        ok = vl::shots::RenderToolPages(dir, theme) && ok;
        ok = vl::shots::RenderSchedulesPage(dir, theme) && ok;
        ok = vl::shots::RenderTaskSchedulerPage(dir, theme) && ok;
        ok = vl::shots::RenderBackupPage(dir, theme) && ok;
        ok = vl::shots::RenderMainWindow(dir, theme) && ok;
        ok = vl::shots::RenderMainWindowGerman(dir, theme) && ok;
        ok = vl::shots::RenderTrayMenu(dir, theme) && ok;
        ok = vl::shots::RenderStartDialog(dir, theme) && ok;
        ok = vl::shots::RenderStartScreen(dir, theme) && ok;
        ok = vl::shots::RenderUpdateWindows(dir, theme) && ok;
        ok = vl::shots::RenderStarterWindow(dir, theme) && ok;
        ok = vl::shots::RenderMorvaneWindow(dir, theme) && ok;
        ok = vl::shots::RenderMorvaneProfileDialog(dir, theme) && ok;
    }
    vl::InstallStyleManager(nullptr);
    return ok ? 0 : 1;
}
