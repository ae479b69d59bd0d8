// Where the pictures go, and the list of every render function.
#include "tools/screenshots/Screenshots.h"
#include "tools/screenshots/ShotNames.h"

#include "platform/Thread.h"
#include "ui/qt/QtScreenFit.h"

#include <QDir>
#include <QWidget>

#include <cstdio>

namespace vl::shots {

namespace {

// Turns a widget into a picture and hands it either to a registered sink or to a PNG file. A
// render function usually calls ShootDialog, which sizes and shows the view and passes it to
// SaveShot; SaveShot asks the sink first and falls back to WriteShot. The sink and the replacement
// task names are process-wide state in function-local statics, created on first use, so they have
// to be set before the renders that should see them. AllRenders gives callers the render functions
// by name.
TShotSink &Sink()
{
    static TShotSink sink;
    return sink;
}

QStringList &TaskNames()
{
    static QStringList names;
    return names;
}

} // namespace

// Replaces the previous sink for all later shots; an empty one brings back writing to files.
void SetShotSink(TShotSink ASink)
{
    Sink() = std::move(ASink);
}

void SetShotTaskNames(const QStringList &ANames)
{
    TaskNames() = ANames;
}

// With three names set, index 4 gives names[1], as 4 % 3 is 1. The empty check also keeps the
// modulo from dividing by zero. AIndex must not be negative, since the remainder would be negative
// too.
QString ShotTaskName(int AIndex, const QString &ADefault)
{
    const QStringList &names = TaskNames();
    return names.isEmpty() ? ADefault : names[AIndex % names.size()];
}

// A sink gets the widget itself, not a finished picture, and is not told ADir; its return value
// becomes the result of the shot.
bool SaveShot(QWidget *AWidget, const QString &ADir, const QString &ABaseName, const TShotTheme &ATheme)
{
    return Sink() ? Sink()(AWidget, ABaseName, ATheme) : WriteShot(AWidget, ADir, ABaseName, ATheme);
}

// Base name "update" with a theme named "dark" gives update-dark.png in ADir. The folder has to
// exist, as saving does not create it. The path goes to stdout only after a successful save.
bool WriteShot(QWidget *AWidget, const QString &ADir, const QString &ABaseName, const TShotTheme &ATheme)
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
    // Fitting comes after the first size, so that it works on the size the dialog would open at.
    FitWindowToScreen(&AView);
    AView.show();
    // Lets pending layout and paint events run before the widget is grabbed.
    ProcessMessages();
    const bool ok = SaveShot(&AView, ADir, ABaseName, ATheme);
    // The view is only hidden, so a caller can change it and shoot it again, as RenderToolPages
    // does.
    AView.hide();
    return ok;
}

// The list is built once and lives until the program ends, so the reference may be kept. A new
// render function has to be entered here to be in the list; its name is a separate string that the
// compiler does not check against the function.
const std::vector<TShotRender> &AllRenders()
{
    static const std::vector<TShotRender> renders = {
        {"RenderProgressWindow", RenderProgressWindow},
        {"RenderLogonDialog", RenderLogonDialog},
        {"RenderServerCertificateDialog", RenderServerCertificateDialog},
        {"RenderBackupForm", RenderBackupForm},
        {"RenderSecCopyDialogs", RenderSecCopyDialogs},
        {"RenderLogDialogs", RenderLogDialogs},
        {"RenderFtpDialogs", RenderFtpDialogs},
        {"RenderFtpDirDialog", RenderFtpDirDialog},
        {"RenderMailDialogs", RenderMailDialogs},
        {"RenderSelectionDialogs", RenderSelectionDialogs},
        {"RenderPreviewDialog", RenderPreviewDialog},
        {"RenderWizard", RenderWizard},
        {"RenderShortcutDialog", RenderShortcutDialog},
        {"RenderScheduleDialogs", RenderScheduleDialogs},
        {"RenderTaskScheduleWizard", RenderTaskScheduleWizard},
        {"RenderStarterDialog", RenderStarterDialog},
        {"RenderStarterDialogs", RenderStarterDialogs},
        {"RenderRestoreWindow", RenderRestoreWindow},
        {"RenderVerifyWindow", RenderVerifyWindow},
        {"RenderCleanUpWindow", RenderCleanUpWindow},
        {"RenderConfirmWindow", RenderConfirmWindow},
        {"RenderExternalViewerDialog", RenderExternalViewerDialog},
        {"RenderAppDialogs", RenderAppDialogs},
        {"RenderPrefsDialog", RenderPrefsDialog},
        {"RenderToolPages", RenderToolPages},
        {"RenderSchedulesPage", RenderSchedulesPage},
        {"RenderTaskSchedulerPage", RenderTaskSchedulerPage},
        {"RenderBackupPage", RenderBackupPage},
        {"RenderMainWindow", RenderMainWindow},
        {"RenderMainWindowGerman", RenderMainWindowGerman},
        {"RenderTrayMenu", RenderTrayMenu},
        {"RenderStartDialog", RenderStartDialog},
        {"RenderStartScreen", RenderStartScreen},
        {"RenderUpdateWindows", RenderUpdateWindows},
        {"RenderStarterWindow", RenderStarterWindow},
        {"RenderMorvaneWindow", RenderMorvaneWindow},
        {"RenderMorvaneProfileDialog", RenderMorvaneProfileDialog},
    };
    return renders;
}

} // namespace vl::shots
