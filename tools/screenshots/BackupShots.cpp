// The backup task window: its task settings with separate files to a
// folder, the same task writing encrypted zip archives, its other options,
// and the source pages: the subdirectory tree with tagged and partly
// tagged folders, the file filter page and the type lists with the preset
// lists beside them.
#include "tools/screenshots/Screenshots.h"
#include "tools/screenshots/ShotNames.h"

#include "backup/editor/BackupForm.h"
#include "backup/editor/qt/BackupFormView.h"
#include "core/Settings.h"
#include "platform/Thread.h"
#include "ui/qt/QtScreenFit.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <QSplitter>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace vl::shots {

namespace {

// A task saved with ASetup applied to a new one, so the window loads it as
// it loads any task file.
bool SaveShotTask(const QString &AFile, const QString &ASource, const std::function<void(TBackupForm &)> &ASetup)
{
    TBackupForm f;
    f.InitNewTask();
    f.BuZiel.SetText(QStringLiteral("/media/backup/Velkor"));
    TExtensionList entry(f.NewPeriod, TSubDirMode::sdmNormal);
    entry.VPath = ASource;
    entry.SPath = ASource;
    entry.IsAvailable = true;
    f.SelectedDirBox.Add(ASource, std::move(entry));
    f.cbVerify.SetChecked(true);
    f.cbCreationTime.SetChecked(true);
    ASetup(f);
    return f.SaveTask(AFile);
}

// A source folder with subfolders and files of a few types.
bool MakeShotSource(const QString &ARoot)
{
    for (const char *dir : {"Letters", "Letters/2024", "Letters/2025", "Photos", "Photos/Holidays", "Photos/Family",
                            "Music", "Projects", "Projects/velkor-notes"})
        if (MakeDirs(ARoot + QLatin1Char('/') + QLatin1String(dir)) != 0)
            return false;
    const struct {
        const char *Name;
        int Size;
    } files[] = {{"Letters/2024/tax.pdf", 180000},  {"Letters/2025/rent.odt", 24000},
                 {"Letters/notes.txt", 2000},       {"Photos/Holidays/beach.jpg", 2400000},
                 {"Photos/Family/birthday.jpg", 3100000}, {"Music/song.ogg", 6500000},
                 {"Projects/velkor-notes/plan.md", 9000}, {"Projects/build.log", 400000},
                 {"Projects/README", 1200}};
    for (const auto &file : files)
        if (WriteFileAtomically(ARoot + QLatin1Char('/') + QLatin1String(file.Name), QByteArray(file.Size, 'x')) != 0)
            return false;
    return true;
}

} // namespace

bool RenderBackupForm(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return false;
    }
    SetDefaultSettings(VlSettings);
    const QString source = tmp.filePath(QStringLiteral("Documents"));
    const QString filesTask = tmp.filePath(ShotTaskName(0, QStringLiteral("Weekly")) + QStringLiteral(".buj"));
    const QString zipTask = tmp.filePath(ShotTaskName(1, QStringLiteral("Archive")) + QStringLiteral(".buj"));
    const bool saved = SaveShotTask(filesTask, source,
                                    [](TBackupForm &f) {
                                        f.DestMode = 1;
                                        f.cbSync.SetItemIndex(1);
                                        f.SyncMode = 1;
                                    }) &&
                       SaveShotTask(zipTask, source, [](TBackupForm &f) {
                           f.DestMode = 4;
                           f.ZipNameEdit.SetText(QStringLiteral("%taskname%-%date%.zip"));
                           f.cbCompress.SetChecked(true);
                           f.cbEncrypt.SetChecked(true);
                           f.LastCrypt = 3;
                           f.rbEnc256.SetChecked(true);
                       });
    if (!saved) {
        std::fprintf(stderr, "cannot write the tasks of the task window's pictures\n");
        return false;
    }

    TBackupForm form;
    TBackupFormView view(form);
    view.show();
    auto shoot = [&](const QString &ATask, int APage, const QString &AName) {
        form.ActTaskName = ATask;
        form.ACaptType = TACaptionType::ctBuTask;
        // Loading adds the task's sources to those listed: one window
        // loads every task, so the list starts empty each time.
        form.ClearDirList();
        form.LoadTask(ATask, true, TInteraction::iaNone);
        form.UpdateTaskCaption();
        form.UpdateDestinationPage();
        form.pcMain.SetActivePage(APage);
        if (APage == TBackupForm::kMainPageOptions) {
            form.ShowOptionPage(3); // "Log settings"
            form.pcOptions.SetActivePage(3);
        }
        // Hidden and shown controls relayout their group, then its page:
        // one round of posted layout requests per level.
        for (int i = 0; i < 4; ++i)
            ProcessMessages();
        return SaveShot(&view, ADir, AName, ATheme);
    };
    bool ok = shoot(filesTask, TBackupForm::kMainPageSettings, QStringLiteral("backup-settings"));
    ok = shoot(zipTask, TBackupForm::kMainPageSettings, QStringLiteral("backup-settings-zip")) && ok;
    ok = shoot(filesTask, TBackupForm::kMainPageOptions, QStringLiteral("backup-options")) && ok;

    // The source pages show the first entry of a task whose source is a
    // real folder: "Photos/Holidays" and "Music" are left out, so "Photos"
    // is partly excluded; log files are not backed up.
    const QString sourcesTask = tmp.filePath(ShotTaskName(2, QStringLiteral("Documents")) + QStringLiteral(".buj"));
    const bool sourcesSaved = MakeShotSource(source) &&
                              SaveShotTask(sourcesTask, source, [&source](TBackupForm &f) {
                                  TExtensionList &entry = f.SelectedDirBox.Objects(0);
                                  entry.SubDirList.Add(source + QStringLiteral("/Music/"));
                                  entry.SubDirList.Add(source + QStringLiteral("/Photos/Holidays/"));
                                  entry.Exclude.Add(QStringLiteral("LOG"));
                                  entry.TmPeriod.Mode = TTimeMode::tmLastDays;
                                  entry.TmPeriod.Days = 30;
                                  entry.SizeLimits.Mode = TSizeMode::szSmaller;
                                  entry.SizeLimits.MaxSize = int64_t(100) << 20;
                                  entry.Attributes.Hidden = TAttrMode::amExclude;
                                  TExtensionList gone(f.NewPeriod, TSubDirMode::sdmNormal);
                                  gone.VPath = QStringLiteral("/media/stick/Projects");
                                  gone.SPath = gone.VPath;
                                  f.SelectedDirBox.Add(gone.VPath, std::move(gone));
                              });
    if (!sourcesSaved) {
        std::fprintf(stderr, "cannot write the task of the source pages' pictures\n");
        return false;
    }
    // Preset type lists of the program's settings.
    for (const auto &[name, keys] : {std::pair{"Documents", "DOC,ODT,PDF,TXT"}, {"Pictures", "JPG,PNG,RAW"}}) {
        TExtensionList preset(form.NewPeriod, TSubDirMode::sdmNormal);
        preset.InclMode = TIncludeMode::buInclude;
        preset.Include.SetCommaText(QLatin1String(keys));
        form.FilterListeObjects.push_back(std::move(preset));
    }
    form.FilterListe.SetItems({QStringLiteral("Documents"), QStringLiteral("Pictures")});
    // The file page's three groups side by side want a wider window.
    view.resize(view.width() + 140, view.height() + 60);
    FitWindowToScreen(&view);
    auto shootSources = [&](int ASelection, int ATools, const QString &AName) {
        form.ActTaskName = sourcesTask;
        form.ACaptType = TACaptionType::ctBuTask;
        form.ClearDirList();
        form.LoadTask(sourcesTask, true, TInteraction::iaNone);
        form.UpdateTaskCaption();
        form.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
        form.SelectedDirBox.SetItemIndex(0);
        form.ShowDirSettings(0, false, true, true, true);
        // The partly excluded folder opened, as the user would open it.
        if (TDirNode *photos = form.DirTreeView.FindDirectory(source + QStringLiteral("/Photos/")))
            form.DirTreeView.UserExpand(photos);
        // As a click on the tab: the page shows the entry's settings.
        form.pcSelect.SetActivePage(ASelection);
        form.pcSelectionChange();
        form.pcTools.SetActivePage(ATools);
        // The selection pages as tall as the source list leaves them room
        // for, as the user drags the splitter.
        if (auto *split = view.findChild<QSplitter *>(QStringLiteral("spSelections"))) {
            const int height = split->height() - split->handleWidth();
            const int list = split->widget(1)->minimumSizeHint().height();
            split->setSizes({height - list, list});
        }
        if (ATools == TBackupForm::kToolsPageTypes) {
            form.FilterListe.SetItemIndex(0);
            form.FilterListeChange();
        }
        for (int i = 0; i < 4; ++i)
            ProcessMessages();
        return SaveShot(&view, ADir, AName, ATheme);
    };
    ok = shootSources(TBackupForm::kSelPageSubDirs, TBackupForm::kToolsPageDirs, QStringLiteral("backup-sources")) &&
         ok;
    ok = shootSources(TBackupForm::kSelPageFiles, TBackupForm::kToolsPageDirs, QStringLiteral("backup-files")) && ok;
    ok = shootSources(TBackupForm::kSelPageTypes, TBackupForm::kToolsPageTypes, QStringLiteral("backup-types")) &&
         ok;
    view.hide();
    return ok;
}

} // namespace vl::shots
