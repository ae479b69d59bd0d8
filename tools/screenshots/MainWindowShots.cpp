// The control panel's frame on its backup page and on each tools sub-page,
// the start dialog and the start screen.
#include "tools/screenshots/Screenshots.h"
#include "tools/screenshots/ShotNames.h"

#include "app/BackupPage.h"
#include "app/ControlPanel.h"
#include "app/MainWindow.h"
#include "app/ToolPages.h"
#include "app/qt/BackupPageView.h"
#include "app/qt/SchedulesPageView.h"
#include "app/qt/TaskSchedulerPageView.h"
#include "app/qt/ToolPagesView.h"
#include "app/StartDialog.h"
#include "app/qt/MainWindowView.h"
#include "app/qt/StartDialogView.h"
#include "backup/editor/BackupForm.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "platform/Thread.h"

#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>

namespace vl::shots {

namespace {

// The pages of the control panel, as the program installs them.
void InstallEveryPage(TMainWindowView &AView, TBuMainForm &AMain)
{
    AView.InstallPage(TMainPage::mpBackup, new TBackupPageView(*AMain.BackupPage));
    // The tools view is installed once, under mpRestore. RenderMainWindow also opens mpVerify and
    // mpCleanup, for which no view is installed here.
    AView.InstallPage(TMainPage::mpRestore, new TToolPagesView(*AMain.ToolPages));
    AView.InstallPage(TMainPage::mpAutoBackup, new TSchedulesPageView(*AMain.SchedulesPage));
    AView.InstallPage(TMainPage::mpScheduler, new TTaskSchedulerPageView(*AMain.SchedulerPage));
}

} // namespace

// Each page gets a new form, main form, window and view, so nothing shown for one picture carries
// over into the next. A picture that fails makes the result false but does not keep the remaining
// pages from being rendered.
bool RenderMainWindow(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir tasks;
    // Checked before TaskFolder is changed, so this early return has nothing to put back.
    if (!tasks.isValid())
        return false;
    const QString savedFolder = TaskFolder;
    // QTemporaryDir::path() ends without a slash, and task file names are appended to TaskFolder
    // directly, so the slash is added here.
    TaskFolder = tasks.path() + QLatin1Char('/');
    // Only TaskFolder is put back at the end; the user name stays "ann" for the renders that
    // follow in the same process.
    CurrentUserName = QStringLiteral("ann");
    bool ok = true;
    const struct {
        TMainPage Page;
        const char *Name;
    } shots[] = {{TMainPage::mpBackup, "mainwindow-backup"},
                 {TMainPage::mpRestore, "mainwindow-restore"},
                 {TMainPage::mpVerify, "mainwindow-verify"},
                 {TMainPage::mpCleanup, "mainwindow-cleanup"}};
    for (const auto &shot : shots) {
        // The order of these declarations matters: main takes form, window takes main, view takes
        // window. Destruction runs backwards, so each object goes before the one it was built on.
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        // Needs TaskFolder to point at the temporary folder already, because the example tasks are
        // written there.
        FillExampleBackupPage(main);
        FillExampleToolPages(main);
        TMainWindow window(main);
        TMainWindowView view(window);
        InstallEveryPage(view, main);
        TControlPanel panel(main, window);
        // The size the control panel first opens at.
        view.ShowAtPage(shot.Page);
        ProcessMessages();
        // SaveShot stands left of && so that it runs even when an earlier picture has failed.
        ok = SaveShot(&view, ADir, QString::fromLatin1(shot.Name), ATheme) && ok;
        view.hide();
        window.Visible = false;
    }
    // Put back before tasks is destroyed on return, so TaskFolder does not name a deleted folder.
    TaskFolder = savedFolder;
    return ok;
}

// Language and task folder are process-wide, so both are set again at the end for the renders that
// follow. The result is true only if the Language menu was found and the picture was saved.
bool RenderMainWindowGerman(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir tasks;
    if (!tasks.isValid())
        return false;
    const QString savedFolder = TaskFolder;
    TaskFolder = tasks.path() + QLatin1Char('/');
    CurrentUserName = QStringLiteral("ann");
    // The catalogues beside this program, as the programs find theirs.
    BindTextDomains(ProgramPath + QStringLiteral("locale/"));
    // As a start with "/lang:de": German, checked in the menu, not stored.
    UseLanguage(SelectLanguage({QStringLiteral("/lang:de")}));
    // The language is settled before any form or view is built, so that texts they take while
    // being built are already German.
    InstallCatalogueTranslator();
    bool ok = false;
    {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        FillExampleBackupPage(main);
        FillExampleToolPages(main);
        TMainWindow window(main);
        window.LoadLanguages(ProgramPath);
        TMainWindowView view(window);
        // The pages of the English shots, so the window opens as wide.
        InstallEveryPage(view, main);
        TControlPanel panel(main, window);
        view.ShowAtPage(TMainPage::mpBackup);
        ProcessMessages();
        // The Language menu, open below its title on the menu bar.
        QMenu *languages = nullptr;
        QAction *title = nullptr;
        // The menu is found by its caption, which works in whatever language is in force. The
        // ampersands that mark shortcut keys are dropped on both sides, so "&Sprache" matches
        // "Sprache".
        for (QAction *action : view.menuBar()->actions())
            if (action->menu() && window.pmiLanguage &&
                action->text().remove(QLatin1Char('&')) == QString(window.pmiLanguage->Caption()).remove(QLatin1Char('&'))) {
                title = action;
                languages = action->menu();
            }
        if (languages) {
            // actionGeometry() answers in menu bar coordinates. The same corner is therefore
            // mapped twice: to the screen for opening the menu, and to the view for painting it.
            const QRect item = view.menuBar()->actionGeometry(title);
            // popup() returns at once, where exec() would wait for a choice, so the code goes on
            // while the menu is open.
            languages->popup(view.menuBar()->mapToGlobal(item.bottomLeft()));
            ProcessMessages();
            // An open menu is a window of its own and does not appear in the view's grab. It is
            // grabbed separately and painted over the picture at the place where it opened.
            QPixmap shot = view.grab();
            QPainter painter(&shot);
            painter.drawPixmap(view.menuBar()->mapTo(&view, item.bottomLeft()), languages->grab());
            // Painting has to end before the pixmap is saved.
            painter.end();
            languages->hide();
            // The picture is put together from two widgets, so it is written here and not through
            // SaveShot; a sink set with SetShotSink does not receive it. With the light theme the
            // name is mainwindow-de-light.png.
            const QString file =
                QDir(ADir).filePath(QStringLiteral("mainwindow-de-") + ATheme.Name + QStringLiteral(".png"));
            ok = shot.save(file, "PNG");
            std::printf("%s\n", qPrintable(file));
        } else {
            std::fprintf(stderr, "cannot find the Language menu\n");
        }
        view.hide();
        window.Visible = false;
    }
    // The windows were destroyed with the block above, so none of them is alive when the language
    // changes. English is set outright, not whatever was in force before.
    UseLanguage(QStringLiteral("en"));
    TaskFolder = savedFolder;
    return ok;
}

bool RenderStartDialog(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir dir;
    const QString task = dir.filePath(ShotTaskName(0, QStringLiteral("Documents")) + QStringLiteral(".buj"));
    {
        // The block ends the life of ini once the task file is saved, before the dialog is set up
        // from that file.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
        const QString g = QStringLiteral("Global");
        ini.WriteBool(g, QStringLiteral("Compress"), true);
        ini.WriteInteger(g, QStringLiteral("Encrypt"), 1);
        ini.WriteInteger(g, QStringLiteral("DestMode"), 4);
        ini.WriteString(g, QStringLiteral("ZipName"), QStringLiteral("Documents"));
        ini.WriteString(g, QStringLiteral("Destination"), QStringLiteral("/media/ann/Backup"));
        ini.WriteInteger(g, QStringLiteral("SendMail"), 1);
        ini.WriteBool(g, QStringLiteral("SyncFiles"), true);
        ini.WriteString(g, QStringLiteral("LastBackup"), QStringLiteral("12.12.2026 20:15"));
        ini.WriteString(g, QStringLiteral("Note"), QStringLiteral("#Weekly backup of the documents#,#to the USB disk#"));
        ini.Save();
    }
    TStartDialog dialog;
    // Nothing here creates none.ini, so the settings of the user who runs the renders do not get
    // into the picture.
    dialog.SettingsFile = dir.filePath(QStringLiteral("none.ini"));
    if (!dialog.Setup(TitleWithVersion(1), task))
        return false;
    TStartDialogView view(dialog);
    return ShootDialog(view, ADir, QStringLiteral("startdialog"), ATheme);
}

bool RenderStartScreen(const QString &ADir, const TShotTheme &ATheme)
{
    TStartScreen screen;
    screen.ShowMsg(TitleWithVersion(1), CopyrightText(), TStartScreen::StartHint(false));
    screen.ShowLabels();
    TStartScreenView view(screen);
    return ShootDialog(view, ADir, QStringLiteral("startscreen"), ATheme);
}

} // namespace vl::shots
