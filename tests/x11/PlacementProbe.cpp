// x11_placement_probe WINDOW [LANGUAGE] [--dark] [--shot FILE]: opens one
// window of the programs on the X display as the programs open it, waits
// until the window manager has framed it, and prints where it lies:
//   frame X Y W H
//   available X Y W H
// (the frame as the window manager drew it, the available area of the
// window's screen). WINDOW is "start" (the start screen, with its labels
// shown), "errorlist" (the live error list of a run) or "starter" (the
// VlStarter window), or the name of a render of the documentation's
// pictures (RenderSchedulesPage, ...) for each window it shows. With --shot
// the whole screen is saved to FILE (FILE-<window>.png for a render).
#include "app/StartDialog.h"
#include "app/qt/StartDialogView.h"
#include "core/Language.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "platform/Thread.h"
#include "tools/screenshots/Screenshots.h"
#include "ui/ListDialogViews.h"
#include "ui/ListWindows.h"
#include "ui/qt/QtListDialogViews.h"
#include "ui/qt/QtStyles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <functional>

using namespace vl;

namespace {

// Handles the window system's events until ADone or AMs have passed.
void Wait(int AMs, const std::function<bool()> &ADone)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < AMs && !ADone()) {
        ProcessMessages();
        QThread::msleep(20);
    }
}

QString Text(const QRect &ARect)
{
    return QStringLiteral("%1 %2 %3 %4").arg(ARect.x()).arg(ARect.y()).arg(ARect.width()).arg(ARect.height());
}

// Waits until the window manager has framed AWindow and its place has
// settled, then prints it; the screen goes to AShot when one is named. A
// window's own moves (the start screen centres itself again when its labels
// appear) are answered by the window manager some time later, and an answer
// to an earlier request can report the place it had before: on a loaded
// machine that takes longer than any fixed wait, so the place must have
// stayed the same for a while.
bool Report(QWidget *AWindow, const QString &AShot)
{
    const bool frameless = AWindow->windowFlags().testFlag(Qt::FramelessWindowHint);
    Wait(5000, [&] { return frameless || AWindow->frameGeometry() != AWindow->geometry(); });
    QRect last = AWindow->frameGeometry();
    QElapsedTimer unchanged;
    unchanged.start();
    Wait(8000, [&] {
        if (AWindow->frameGeometry() != last) {
            last = AWindow->frameGeometry();
            unchanged.restart();
        }
        return unchanged.elapsed() >= 1000;
    });
    QScreen *screen = AWindow->screen();
    std::printf("frame %s\navailable %s\n", qPrintable(Text(AWindow->frameGeometry())),
                qPrintable(Text(screen ? screen->availableGeometry() : QRect())));
    std::fflush(stdout);
    if (!AShot.isEmpty() && screen)
        return screen->grabWindow(0).save(AShot, "PNG");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    QString shot;
    if (const qsizetype i = args.indexOf(QStringLiteral("--shot")); i >= 0 && i + 1 < args.size()) {
        shot = args[i + 1];
        args.remove(i, 2);
    }
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: x11_placement_probe start|errorlist|starter [LANGUAGE] [--dark] [--shot FILE]\n");
        return 2;
    }
    TQtStyleManager styles;
    InstallStyleManager(&styles);
    SetDarkStyleName(kDarkStyleName);
    ApplyDarkMode(dark);
    BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
    InstallCatalogueTranslator();
    UseLanguage(args.value(1, QStringLiteral("en")));

    const QString window = args[0];
    bool ok = false;
    if (window == QLatin1String("start")) {
        TStartScreen screen;
        screen.ShowMsg(TitleWithVersion(1), CopyrightText(), TStartScreen::StartHint(false));
        TStartScreenView view(screen);
        view.show();
        // The labels come after the timer.
        Wait(1000, [] { return false; });
        ok = Report(&view, shot);
    } else if (window == QLatin1String("errorlist")) {
        const std::unique_ptr<IListDialogViews> views = CreateQtListDialogViews();
        SetListDialogViews(views.get());
        OpenStatusList(TStatusListPos::spTopRight, QStringLiteral("Documents"), Tr("Summary of errors:"));
        AddStatusListLine(QStringLiteral("1 /home/ann/Documents/letter.odt: Permission denied"));
        QWidget *list = QApplication::activeWindow();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String("ShowStringListDialog"))
                list = w;
        ok = list && Report(list, shot);
        CloseStatusList();
        ProcessMessages();
        SetListDialogViews(nullptr);
    } else if (window == QLatin1String("starter")) {
        shots::SetShotSink([&](QWidget *AWindow, const QString &, const shots::TShotTheme &) {
            ok = Report(AWindow, shot);
            return ok;
        });
        shots::RenderStarterWindow(QString(), {QStringLiteral("probe"), dark});
        shots::SetShotSink(nullptr);
    } else if (window.startsWith(QLatin1String("Render"))) {
        // Every window of one of the documentation's renders, each picture
        // named after the window: FILE-<window>.png.
        for (const shots::TShotRender &render : shots::AllRenders())
            if (window == QLatin1String(render.Name)) {
                shots::SetShotSink([&](QWidget *AWindow, const QString &AName, const shots::TShotTheme &) {
                    const QString file = shot + QLatin1Char('-') + AName + QStringLiteral(".png");
                    return Report(AWindow, shot.isEmpty() ? QString() : file);
                });
                ok = render.Render(QString(), {QStringLiteral("probe"), dark});
                shots::SetShotSink(nullptr);
            }
    } else {
        std::fprintf(stderr, "unknown window %s\n", qPrintable(window));
        return 2;
    }
    InstallStyleManager(nullptr);
    return ok ? 0 : 1;
}
