// vl_screenshots DIR: renders the windows to DIR/<window>-<state>-<theme>.png
// on the offscreen platform (unless QT_QPA_PLATFORM says otherwise), once
// with Fusion's light palette and once with the program's dark palette.
// vl_screenshots --small DIR: the control panel, the backup task window and
// the progress window in German on the smallest screen the windows are
// made for, 1024 x 768: DIR/small-de-<window>-<state>-<theme>.png.
// vl_screenshots --de DIR: every window so, DIR/de-<window>-<state>-<theme>.png.
#include "tools/screenshots/Screenshots.h"

#include "platform/Thread.h"
#include "core/Language.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "ui/qt/QtStyles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const bool german = argc == 3 && qstrcmp(argv[1], "--de") == 0;
    const bool small = (argc == 3 && qstrcmp(argv[1], "--small") == 0) || german;
    if (argc != 2 && !small) {
        std::fprintf(stderr, "usage: vl_screenshots [--small|--de] DIR\n");
        return 2;
    }
    // A screen as large as a usual desktop's, so windows open at their own
    // size rather than the offscreen default of 800 x 600; or the smallest
    // one.
    QTemporaryDir config;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QByteArray platform("offscreen");
        QFile file(config.filePath(QStringLiteral("screens.json")));
        if (config.isValid() && file.open(QIODevice::WriteOnly)
            && file.write(small ? R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": 1024, "height": 768,
                                      "logicalDpi": 96}]})"
                                : R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": 1280, "height": 1024,
                                      "logicalDpi": 96}]})")
                   > 0) {
            file.close();
            platform += ":configfile=" + QFile::encodeName(file.fileName());
        }
        qputenv("QT_QPA_PLATFORM", platform);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Velkor"));
    const QString dir = QString::fromLocal8Bit(argv[argc - 1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[argc - 1]);
        return 1;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The styles switch as in the programs, so colours chosen for the style
    // shown follow it.
    vl::TQtStyleManager styles;
    vl::InstallStyleManager(&styles);
    vl::SetDarkStyleName(vl::kDarkStyleName);
    if (small) {
        // German from the catalogues beside this program; the pictures of
        // the three windows only, each under its own name.
        // The catalogues beside this program, also when no program
        // environment named its folder.
        if (vl::ProgramPath.isEmpty())
            vl::ProgramPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        vl::BindTextDomains(vl::ProgramPath + QStringLiteral("locale/"));
        vl::UseLanguage(QStringLiteral("de"));
        vl::InstallCatalogueTranslator();
        vl::shots::SetShotSink([&dir, german](QWidget *AWidget, const QString &AName,
                                               const vl::shots::TShotTheme &ATheme) {
            if (german)
                return vl::shots::WriteShot(AWidget, dir, QStringLiteral("de-") + AName, ATheme);
            static const QStringList wanted = {QStringLiteral("mainwindow-backup"), QStringLiteral("mainwindow-restore"),
                                               QStringLiteral("backup-settings"),   QStringLiteral("backup-options"),
                                               QStringLiteral("progress-running"),  QStringLiteral("progress-status")};
            if (!wanted.contains(AName))
                return true;
            return vl::shots::WriteShot(AWidget, dir, QStringLiteral("small-de-") + AName, ATheme);
        });
    }
    bool ok = true;
    for (const vl::shots::TShotTheme &theme :
         {vl::shots::TShotTheme{QStringLiteral("light"), false}, vl::shots::TShotTheme{QStringLiteral("dark"), true}}) {
        vl::ApplyDarkMode(theme.Dark);
        for (const vl::shots::TShotRender &render : vl::shots::AllRenders()) {
            static const QStringList smallOnes = {QStringLiteral("RenderMainWindow"), QStringLiteral("RenderBackupForm"),
                                                  QStringLiteral("RenderProgressWindow")};
            // A render of its own language leaves English behind.
            if (german)
                vl::UseLanguage(QStringLiteral("de"));
            if (!small || german || smallOnes.contains(QLatin1String(render.Name)))
                ok = render.Render(dir, theme) && ok;
        }
    }
    vl::InstallStyleManager(nullptr);
    return ok ? 0 : 1;
}
