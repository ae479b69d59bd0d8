// The frame of the task window: the task caption, the panel proportions,
// showing, closing and the window's keys.
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/Destinations.h"
#include "core/ProgramEnv.h"
#include "core/WindowServices.h"
#include "ui/InputDialogViews.h"
#include "ui/FilterDialog.h"
#include "ui/InputDialogs.h"
#include "ui/ValueTestViews.h"
#include "ui/WindowMemory.h"

#include <QDir>

#include <optional>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::TScriptedValueViews;

namespace {

QStringList OptionNames()
{
    QStringList names;
    for (int i = 0; i < 15; ++i)
        names << u"page %1"_s.arg(i);
    return names;
}

} // namespace

TEST(WindowFrame, TaskCaptionFollowsKindNameNoteAndSynchronisation)
{
    struct TCase {
        TACaptionType Kind;
        QString Note;
        int Sync;
        QString Label, Hint;
    };
    const TCase cases[] = {
        {TACaptionType::ctNew, u""_s, 0, u"New backup task"_s, u"New backup task"_s},
        {TACaptionType::ctNewTask, u""_s, 0, u"New task: Weekly"_s, u"New task: /tasks/Weekly.buj"_s},
        {TACaptionType::ctBuTask, u""_s, 0, u"Backup task: Weekly"_s, u"Backup task: /tasks/Weekly.buj"_s},
        {TACaptionType::ctBuTask, u""_s, 2, u"Backup task: Weekly (S)"_s, u"Backup task: /tasks/Weekly.buj"_s},
        {TACaptionType::ctBuTask, u"first,\"second line\""_s, 0, u"Backup task: Weekly"_s,
         u"Backup task: /tasks/Weekly.buj\nfirst\nsecond line"_s},
        {TACaptionType::ctNew, u""_s, 1, u"New backup task (S)"_s, u"New backup task"_s},
    };
    for (const TCase &c : cases) {
        TBackupForm form;
        form.ActTaskName = u"/tasks/Weekly.buj"_s;
        form.ACaptType = c.Kind;
        form.TaskNote = c.Note;
        form.cbSync.SetItemIndex(c.Sync);
        form.UpdateTaskCaption();
        EXPECT_EQ(form.laTaskName.Caption(), c.Label);
        EXPECT_EQ(form.paTop.Hint(), c.Hint);
    }
}

// A task file that is not there yet opens as a new task under its name;
// once saved, the next showing loads it.
TEST(WindowFrame, ShowingPreparesTheTaskNamed)
{
    const QString dir = MakeTempDir();
    const QString task = dir + u"/Weekly.buj"_s;
    TBackupForm form;
    form.ActTaskName = task;
    form.FormShow();
    EXPECT_EQ(form.ACaptType, TACaptionType::ctNewTask);
    EXPECT_EQ(form.laTaskName.Caption(), u"New task: Weekly"_s);
    EXPECT_FALSE(form.FirstInit);

    form.BuZiel.SetText(dir + u"/dest"_s);
    ASSERT_TRUE(form.SaveTask(task));
    form.FormShow();
    EXPECT_EQ(form.ACaptType, TACaptionType::ctBuTask);
    EXPECT_EQ(form.laTaskName.Caption(), u"Backup task: Weekly"_s);
}

// Showing the editor fills the pages below the source list with the entry
// the task opens on: its subdirectories, its name filter and its types.
// The preference "scan on opening" decides whether the entry is counted
// anew or keeps the totals of the task file.
TEST(WindowFrame, ShowingFillsThePagesOfTheOpeningEntry)
{
    const QString dir = MakeTempDir(u"show"_s);
    const QString src = dir + u"/src"_s;
    ASSERT_TRUE(QDir().mkpath(src + u"/sub"_s));
    vl::test::WriteBytes(src + u"/a.txt"_s, "a");
    const QString task = dir + u"/Weekly.buj"_s;
    {
        TBackupForm maker;
        maker.InitNewTask();
        maker.BuZiel.SetText(dir + u"/dest"_s);
        ASSERT_GE(maker.AddSourceDir(src, TSubDirMode::sdmNormal), 0);
        TExtensionList &entry = maker.SelectedDirBox.Objects(0);
        entry.FFilter.SetMode(TFilterMode::fmInclude);
        entry.FFilter.SetFilter(u"*.txt"_s);
        entry.Exclude.Add(u"log"_s);
        ASSERT_TRUE(maker.SaveTask(task));
    }
    vl::test::WriteBytes(src + u"/b.txt"_s, "b");
    const bool scanOnStart = VlSettings.StartSettings.ScanOnStart;
    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "scan on opening" : "no scan on opening");
        VlSettings.StartSettings.ScanOnStart = scan;
        TBackupForm form;
        form.ActTaskName = task;
        form.FormShow();
        ASSERT_EQ(form.SelectedDirBox.Count(), 1);
        EXPECT_EQ(form.ExtList, &form.SelectedDirBox.Objects(0));
        EXPECT_EQ(form.SelectedDirBox.ItemIndex(), 0);
        const TDirNode *root = form.DirTreeView.Root();
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->Count(), 1);
        EXPECT_EQ(root->Item(0)->Text(), u"sub"_s);
        EXPECT_EQ(form.edFilter.Text(), u"only *.txt"_s);
        EXPECT_EQ(form.lvExclude.Count(), 1);
        EXPECT_EQ(form.SelectedDirBox.Objects(0).ICount, scan ? 2 : 1);
    }
    VlSettings.StartSettings.ScanOnStart = scanOnStart;
}

// The first showing chooses the first preconfigured type list and shows
// its types on the tools page.
TEST(WindowFrame, FirstShowingShowsTheFirstTypeList)
{
    TBackupForm form;
    TExtensionList preset(form.NewPeriod, TSubDirMode::sdmNormal);
    preset.InclMode = TIncludeMode::buInclude;
    preset.Include.Add(u"txt"_s);
    preset.Include.Add(u"doc"_s);
    form.FilterListeObjects.push_back(std::move(preset));
    form.FilterListe.SetItems({u"Documents"_s});
    form.FormShow();
    EXPECT_EQ(form.FilterListe.ItemIndex(), 0);
    EXPECT_EQ(form.TypenListe.Texts(), (QStringList{u"doc"_s, u"txt"_s}));
    EXPECT_EQ(form.FilterTyp.Caption(), u"only these file types"_s);
}

// Every showing opens the options on u"Log settings"_s, whatever was shown.
TEST(WindowFrame, EveryShowingSelectsLogSettings)
{
    TBackupForm form;
    form.lbOptions.SetItems(OptionNames());
    for (int showing = 0; showing < 2; ++showing) {
        form.lbOptions.SetItemIndex(7);
        form.FormShow();
        EXPECT_EQ(form.lbOptions.ItemIndex(), 3) << showing;
        EXPECT_EQ(form.LastIndex, -1);
    }
    // Never placed before: the designed proportion of the right panel.
    EXPECT_EQ(form.Layout.RightWidth, form.Pcw * form.DefWidth / 1000);
    EXPECT_GT(form.Layout.RightWidth, 0);
}

// The stored proportions are used only inside their bounds: the right
// panel between a fifth and four fifths of the rest, the selections
// between a quarter and three quarters of the page control.
TEST(WindowFrame, PanelProportionsFallBackToTheDesignedOnes)
{
    struct TCase {
        int CWidth, SHeight;
        int Right, Selections;
    };
    // Designed: right panel 250 of 1000, selections 500 per mille of 400.
    const TCase cases[] = {
        {100, 500, 250, 200}, // 100 < 900 div 5
        {300, 500, 300, 200},
        {165, 500, 250, 200}, // 165 < 835 div 5 = 167
        {166, 500, 166, 200}, // 166 = 834 div 5
        {440, 500, 440, 200}, // 440 <= 560 * 4/5
        {450, 500, 250, 200}, // 450 > 550 * 4/5
        {0, 0, 250, 200},
        {300, 250, 300, 100}, // a quarter of 400
        {300, 240, 300, 200},
        {300, 750, 300, 300}, // three quarters
        {300, 760, 300, 200},
    };
    for (const TCase &c : cases) {
        TBackupForm form;
        TBackupForm::TFrameLayout designed;
        designed.ClientWidth = 1000;
        designed.ClientHeight = 700;
        designed.RightWidth = 250;
        designed.MainHeight = 400;
        designed.SelectionsHeight = 200;
        form.SetDesignedLayout(1016, 739, designed);
        int applied = 0;
        form.OnLayoutChanged = [&] { ++applied; };
        form.UForm.FormPos.w = 1000;
        form.UForm.CWidth = c.CWidth;
        form.UForm.SHeight = c.SHeight;
        form.ApplyPanelProportions();
        EXPECT_EQ(form.Layout.RightWidth, c.Right) << c.CWidth << "/" << c.SHeight;
        EXPECT_EQ(form.Layout.SelectionsHeight, c.Selections) << c.CWidth << "/" << c.SHeight;
        EXPECT_EQ(applied, 1);
    }
}

// Closing asks about unsaved changes; Cancel keeps the window open, No
// closes it. Without the question's dialog a changed, visible task is not
// dropped.
TEST(WindowFrame, CancelInTheSaveQuestionKeepsTheWindowOpen)
{
    struct TCase {
        std::optional<TModalResult> Answer; // none: no dialog (headless)
        bool Named;
        bool Visible;
        TEditStatus Status;
        bool Closes;
        TEditStatus After;
    };
    const TCase cases[] = {
        {mrCancel, true, true, TEditStatus::esChanged, false, TEditStatus::esChanged},
        {mrNo, false, true, TEditStatus::esChanged, true, TEditStatus::esChanged},
        {mrNo, true, true, TEditStatus::esChanged, true, TEditStatus::esSaved},
        {std::nullopt, true, true, TEditStatus::esChanged, false, TEditStatus::esChanged},
        {std::nullopt, true, true, TEditStatus::esSaved, true, TEditStatus::esSaved},
        {std::nullopt, true, false, TEditStatus::esChanged, true, TEditStatus::esChanged},
    };
    for (const TCase &c : cases) {
        std::optional<test::TMessageRecorder> messages;
        if (c.Answer) {
            messages.emplace();
            messages->Answer = *c.Answer;
        }
        TBackupForm form;
        form.Visible = c.Visible;
        form.EditStatus = c.Status;
        if (c.Named)
            form.ActTaskName = QStringLiteral("/tmp/Daily.buj");
        SCOPED_TRACE(testing::Message() << c.Answer.value_or(-1) << c.Named << c.Visible);
        EXPECT_EQ(form.FormCloseQuery(), c.Closes);
        EXPECT_EQ(form.EditStatus, c.After);
    }
}

// The close button closes through the view; closing keeps the layout.
TEST(WindowFrame, CloseButtonAndLayoutStore)
{
    TBackupForm form;
    int closes = 0;
    form.OnCloseWindow = [&] { ++closes; };
    form.bbBack.Click();
    EXPECT_EQ(closes, 1);
    // Escape closes as the button does, with a modifier it is no close.
    EXPECT_TRUE(form.FormKeyDown(Qt::Key_Escape, Qt::NoModifier, nullptr));
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(form.FormKeyDown(Qt::Key_Escape, Qt::ShiftModifier, nullptr));
    EXPECT_EQ(closes, 2);

    form.Layout.ClientWidth = 1200;
    form.Layout.RightWidth = 360;
    form.Layout.MainHeight = 600;
    form.Layout.SelectionsHeight = 150;
    form.Layout.State = TBackupForm::TWindowState::wsMaximized;
    form.FormClose();
    EXPECT_EQ(form.UForm.CWidth, 300);
    EXPECT_EQ(form.UForm.SHeight, 250);
    EXPECT_EQ(form.UForm.ws, TBackupForm::TWindowState::wsMaximized);

    // The default size: designed client size and proportions.
    form.DefaultsizeItemClick();
    EXPECT_EQ(form.Layout.State, TBackupForm::TWindowState::wsNormal);
    EXPECT_EQ(form.Layout.ClientWidth, form.DefWidth);
    EXPECT_EQ(form.Layout.RightWidth, form.Pcw * form.DefWidth / 1000);
}

// The window's keys switch to the page of their command and focus or run
// the control that stands for it.
TEST(WindowFrame, KeysReachTheirPagesAndControls)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    using TControlOf = TControlState *(*)(TBackupForm &);
    struct TCase {
        int Key;
        Qt::KeyboardModifiers Mods;
        bool TypesVisible;
        int Main, Sel, Tools;
        TControlOf Focus;
        TControlOf Clicked; // the button the key clicks, if any
    };
#define CTRL(name) [](TBackupForm &f) -> TControlState * { return &f.name; }
    using F = TBackupForm;
    const TCase cases[] = {
        {Qt::Key_A, ctrlShift, true, F::kMainPageDirs, F::kSelPageSubDirs, -1, nullptr, CTRL(ApplyDirFilterBtn)},
        {Qt::Key_B, ctrlShift, true, F::kMainPageDirs, F::kSelPageSubDirs, -1, nullptr, nullptr},
        {Qt::Key_D, ctrlShift, true, F::kMainPageDirs, F::kSelPageSubDirs, -1, nullptr, CTRL(EditDirFilterBtn)},
        {Qt::Key_F, ctrlShift, true, F::kMainPageDirs, F::kSelPageFiles, -1, nullptr, nullptr},
        {Qt::Key_Y, ctrlShift, true, F::kMainPageDirs, F::kSelPageTypes, F::kToolsPageTypes, CTRL(IncludeRB),
         CTRL(ExtFilterBtn)},
        {Qt::Key_Y, ctrlShift, false, F::kMainPageDirs, -1, -1, nullptr, nullptr},
        {Qt::Key_B, ctrl, true, F::kMainPageDirs, F::kSelPageSubDirs, -1, CTRL(SelectedDirBox), nullptr},
        {Qt::Key_D, ctrl, true, F::kMainPageDirs, F::kSelPageSubDirs, F::kToolsPageDirs, nullptr, CTRL(btFolder)},
        {Qt::Key_F, ctrl, true, F::kMainPageDirs, F::kSelPageFiles, -1, nullptr, nullptr},
        {Qt::Key_O, ctrl, true, F::kMainPageOptions, -1, -1, CTRL(gbSync), nullptr},
        {Qt::Key_S, ctrl, true, F::kMainPageSettings, -1, -1, CTRL(gbDestMode), nullptr},
        {Qt::Key_T, ctrl, true, F::kMainPageDirs, -1, F::kToolsPageDirs, nullptr, CTRL(btnDir)},
        {Qt::Key_U, ctrl, true, F::kMainPageDirs, F::kSelPageSubDirs, -1, CTRL(rbExcludeDirs), nullptr},
        {Qt::Key_Y, ctrl, true, F::kMainPageDirs, F::kSelPageTypes, F::kToolsPageTypes, nullptr, nullptr},
        {Qt::Key_F5, Qt::NoModifier, true, F::kMainPageDirs, -1, -1, nullptr, nullptr},
    };
#undef CTRL
    for (const TCase &c : cases) {
        TBackupForm form;
        form.tsTypes.SetVisible(c.TypesVisible);
        // Start away from every target page.
        form.pcMain.SetActivePage(F::kMainPageSettings + (c.Main == F::kMainPageSettings ? 1 : 0));
        form.pcSelect.SetActivePage(9);
        form.pcTools.SetActivePage(9);
        TControlState *focused = nullptr;
        form.OnFocusControl = [&](TControlState &AControl) { focused = &AControl; };
        std::vector<TControlState *> clicked;
        for (TButtonState *b : {&form.btnDir, &form.btFolder, &form.ApplyDirFilterBtn, &form.EditDirFilterBtn,
                                &form.RemDirFilterBtn, &form.btnUpdate, &form.ExtFilterBtn})
            b->OnClick = [&](TControlState &ASender) { clicked.push_back(&ASender); };
        const std::string what = std::to_string(c.Key) + "/" + std::to_string(int(c.Mods));
        EXPECT_TRUE(form.FormKeyDown(c.Key, c.Mods, nullptr)) << what;
        EXPECT_EQ(form.pcMain.ActivePage(), c.Main) << what;
        EXPECT_EQ(form.pcSelect.ActivePage(), c.Sel < 0 ? 9 : c.Sel) << what;
        EXPECT_EQ(form.pcTools.ActivePage(), c.Tools < 0 ? 9 : c.Tools) << what;
        EXPECT_EQ(focused, c.Focus ? c.Focus(form) : nullptr) << what;
        EXPECT_EQ(clicked, c.Clicked ? std::vector<TControlState *>{c.Clicked(form)} : std::vector<TControlState *>{})
            << what;
    }
}

namespace {

// A form whose one entry, a folder with a file, is current.
struct TEntryForm {
    TEntryForm()
    {
        vl::test::WriteBytes(Root + u"/a.txt"_s, "12");
        TExtensionList list(Form.NewPeriod, TSubDirMode::sdmNormal);
        list.SPath = Root;
        list.VPath = Root;
        list.IsAvailable = true;
        list.FFilter.SetMode(TFilterMode::fmInclude);
        list.FFilter.SetFilter(u"*.txt"_s);
        Form.SelectedDirBox.Add(Root, std::move(list));
        Form.SelectedDirBox.SetItemIndex(0);
        Form.ExtList = &Form.SelectedDirBox.Objects(0);
    }
    const QString Root = MakeTempDir(u"entry"_s);
    TBackupForm Form;
};

} // namespace

// The keys that work on the current entry reach it: the preview of its
// files, its filter dialogs (cancelled here) and its file page.
TEST(WindowFrame, EntryKeysWorkOnTheCurrentEntry)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct TCase {
        int Key;
        Qt::KeyboardModifiers Mods;
        QString Seen;      // the preview or dialog shown, if any
        QString FilterText; // the file page's filter text afterwards (empty page: "All files")
    };
    const TCase cases[] = {
        {Qt::Key_B, ctrlShift, u"Preview of files to be backed up"_s, u"All files"_s},
        {Qt::Key_F, ctrlShift, u"Filter for filenames"_s, u"All files"_s},
        {Qt::Key_Y, ctrlShift, u"Filter for file extensions"_s, u"All files"_s},
        {Qt::Key_F, ctrl, u""_s, u"only *.txt"_s},
    };
    for (const TCase &c : cases) {
        TEntryForm entry;
        TBackupForm &form = entry.Form;
        QStringList seen;
        form.OnShowFilePreview = [&](const QString &ATitle, const QString &ABase, const QString &,
                                     const TStringList &ALines, int) {
            EXPECT_EQ(ABase, entry.Root);
            bool listed = false;
            for (int i = 0; i < ALines.Count(); ++i)
                listed = listed || ALines.Strings(i).contains(u"a.txt"_s);
            EXPECT_TRUE(listed);
            seen << ATitle;
        };
        TScriptedValueViews views;
        views.OnFilter = [&](TFilterDialog &D) { seen << D.Form.Caption(); };
        const std::string what = std::to_string(c.Key) + "/" + std::to_string(int(c.Mods));
        EXPECT_TRUE(form.FormKeyDown(c.Key, c.Mods, nullptr)) << what;
        EXPECT_EQ(seen, c.Seen.isEmpty() ? QStringList() : QStringList{c.Seen}) << what;
        EXPECT_EQ(form.edFilter.Text(), c.FilterText) << what;
    }
}

// The selection pages change for the user only while an entry is current
// and none is being shown; a refused change runs nothing.
TEST(WindowFrame, SelectionPagesNeedACurrentIdleEntry)
{
    struct TCase {
        bool Current, Busy, Changed;
    };
    const TCase cases[] = {
        {true, false, true},
        {false, false, false},
        {true, true, false},
    };
    for (const TCase &c : cases) {
        TEntryForm entry;
        TBackupForm &form = entry.Form;
        if (!c.Current) {
            form.SelectedDirBox.SetItemIndex(-1);
            form.ExtList = nullptr;
        }
        form.UpdateBusy = c.Busy;
        form.pcTools.SetActivePage(TBackupForm::kToolsPageTypes);
        const std::string what = std::to_string(c.Current) + "/" + std::to_string(c.Busy);
        EXPECT_EQ(form.pcSelect.UserSelect(TBackupForm::kSelPageFiles), c.Changed) << what;
        EXPECT_EQ(form.pcSelect.ActivePage(), c.Changed ? TBackupForm::kSelPageFiles : TBackupForm::kSelPageSubDirs)
            << what;
        EXPECT_EQ(form.pcTools.ActivePage(), c.Changed ? TBackupForm::kToolsPageDirs : TBackupForm::kToolsPageTypes)
            << what;
    }
}

// F5 updates the view as "Update view" does: the shown entry is scanned
// anew and every entry's availability is checked, whatever the auto-update
// option says.
TEST(WindowFrame, F5RescansTheShownEntryAndChecksAvailability)
{
    const QString root = MakeTempDir(u"f5"_s);
    const QString here = root + u"/here"_s;
    const QString gone = root + u"/gone"_s;
    ASSERT_TRUE(QDir().mkpath(here));
    TBackupForm form;
    for (const QString &path : {here, gone}) {
        TExtensionList list(form.NewPeriod, TSubDirMode::sdmNormal);
        list.SPath = path;
        list.VPath = path;
        list.IsAvailable = true;
        form.SelectedDirBox.Add(path, std::move(list));
    }
    form.SelectedDirBox.SetItemIndex(0);
    form.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    vl::test::WriteBytes(here + u"/a.txt"_s, "12");
    EXPECT_TRUE(form.FormKeyDown(Qt::Key_F5, Qt::NoModifier, nullptr));
    EXPECT_EQ(form.pcMain.ActivePage(), TBackupForm::kMainPageDirs);
    EXPECT_EQ(form.SelectedDirBox.Objects(0).ICount, 1);
    EXPECT_TRUE(form.SelectedDirBox.Objects(0).IsAvailable);
    EXPECT_FALSE(form.SelectedDirBox.Objects(1).IsAvailable);
}

namespace {

// Runs the text dialog: records the text it opened with and confirms
// "Usb?".
struct TDriveIdViews : THeadlessInputDialogViews {
    TDriveIdViews() { SetInputDialogViews(this); }
    ~TDriveIdViews() override { SetInputDialogViews(nullptr); }
    QStringList Shown;
    void ExecuteTextEingabe(TTextEingabe &D) override
    {
        Shown << D.TextFeld1.Text();
        D.TextFeld1.UserEdit(u"Usb?"_s);
        D.OKBtn.UserClick();
    }
};

} // namespace

// F10 and F12 pop up the menus at their corners, F11 tells the focused
// control's hint (the source list: whether its entry is backed up; a tree
// view nothing), Enter is the window's only on the drive identifier.
TEST(WindowFrame, MenuHintAndEnterKeys)
{
    TBackupForm form;
    form.ScreenRectOf = [&](const TControlState &AControl) {
        if (&AControl == &form.sbMenu)
            return QRect(10, 20, 30, 40);
        if (&AControl == &form.Form)
            return QRect(100, 100, 800, 600);
        return QRect();
    };
    QPoint mainAt, helperAt;
    form.OnPopupMainMenu = [&](QPoint APos) { mainAt = APos; };
    form.OnPopupHelperMenu = [&](QPoint APos) { helperAt = APos; };
    EXPECT_TRUE(form.FormKeyDown(Qt::Key_F10, Qt::NoModifier, nullptr));
    EXPECT_EQ(mainAt, QPoint(40, 60));
    EXPECT_TRUE(form.FormKeyDown(Qt::Key_F12, Qt::NoModifier, nullptr));
    EXPECT_EQ(helperAt, QPoint(900, 100));

    vl::test::TMessageRecorder boxes;
    TExtensionList on(form.NewPeriod, TSubDirMode::sdmNormal);
    TExtensionList off(form.NewPeriod, TSubDirMode::sdmNormal);
    form.SelectedDirBox.Add(u"/home"_s, std::move(on));
    form.SelectedDirBox.Add(u"/srv"_s, std::move(off));
    form.SelectedDirBox.SetChecked(1, false);
    form.DirTreeView.SetHint(u"the folder tree"_s);
    form.ShellTreeView.SetHint(u"the folders"_s);
    form.cbVerify.SetHint(u"Compare every copy"_s);
    struct TCase {
        TControlState *Focused;
        int Entry;
        QString Text; // empty: no box
        bool Handled = true; // false: left to the focused control
    };
    const TCase cases[] = {
        {&form.SelectedDirBox, 0, u"Backup of directory enabled"_s},
        {&form.SelectedDirBox, 1, u"Backup of directory disabled"_s},
        {&form.SelectedDirBox, -1, u""_s},
        {&form.DirTreeView, 0, u""_s, false},
        {&form.ShellTreeView, 0, u""_s, false},
        {&form.cbVerify, 0, u"Compare every copy"_s},
        {&form.cbCompress, 0, u""_s},
        {nullptr, 0, u""_s},
    };
    for (const TCase &c : cases) {
        boxes.Texts.clear();
        form.SelectedDirBox.SetItemIndex(c.Entry);
        EXPECT_EQ(form.FormKeyDown(Qt::Key_F11, Qt::NoModifier, c.Focused), c.Handled) << c.Text.toStdString();
        EXPECT_EQ(boxes.Texts, c.Text.isEmpty() ? QStringList() : QStringList{c.Text}) << c.Text.toStdString();
    }

    TDriveIdViews views;
    EXPECT_TRUE(form.FormKeyDown(Qt::Key_Return, Qt::NoModifier, &form.paDriveId));
    EXPECT_EQ(views.Shown, QStringList{GetDefaultDriveId()});
    EXPECT_EQ(form.DriveId, u"Usb?"_s);
    EXPECT_FALSE(form.FormKeyDown(Qt::Key_Return, Qt::NoModifier, &form.cbVerify));
    EXPECT_EQ(views.Shown.size(), 1);
    EXPECT_FALSE(form.FormKeyDown(Qt::Key_Q, Qt::ControlModifier, nullptr));
}

// The source list's menu and first selection follow the entries that are
// available.
TEST(WindowFrame, ReplaceMenuAndFirstAvailableEntry)
{
    struct TCase {
        std::vector<bool> Available;
        bool Replace, Missing;
        int First;
    };
    const TCase cases[] = {
        {{}, false, false, -1},
        {{false, true}, true, true, 1},
        {{true, true}, true, false, 0},
        {{false}, false, true, -1},
    };
    for (const TCase &c : cases) {
        TBackupForm form;
        for (bool available : c.Available) {
            const int i = form.SelectedDirBox.Add(u"/src"_s,
                                                  TExtensionList(form.NewPeriod, TSubDirMode::sdmNormal));
            form.SelectedDirBox.SetItemEnabled(i, available);
        }
        form.SelectedDirBox.SetItemIndex(form.SelectedDirBox.Count() - 1);
        form.UpdateReplaceMenu();
        form.SelectFirstAvailableDir();
        EXPECT_EQ(form.miReplaceDir.Enabled(), c.Replace);
        EXPECT_EQ(form.miReplaceMissing.Enabled(), c.Missing);
        EXPECT_EQ(form.miRemoveMissing.Enabled(), c.Missing);
        EXPECT_EQ(form.SelectedDirBox.ItemIndex(), c.First);
    }
}

// F1 opens the help page of what the window shows, F2 the task window's
// overview.
TEST(WindowFrame, HelpKeysOpenTheirPages)
{
    const QString saved = ProgramPath;
    ProgramPath = MakeTempDir() + u"/"_s;
    QDir().mkpath(ProgramPath + u"help"_s);
    for (const char *page : {"help/vl-task.html", "help/vl-settings.html"})
        vl::test::WriteBytes(ProgramPath + QLatin1String(page), "<html></html>");
    QStringList opened;
    SetHelpOpener([&](const QUrl &AUrl) {
        opened << AUrl.fileName();
        return true;
    });
    TBackupForm form;
    form.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    EXPECT_TRUE(form.FormKeyDown(Qt::Key_F1, Qt::NoModifier, nullptr));
    EXPECT_TRUE(form.FormKeyDown(Qt::Key_F2, Qt::NoModifier, nullptr));
    EXPECT_TRUE(form.FormHelp());
    SetHelpOpener(nullptr);
    ProgramPath = saved;
    EXPECT_EQ(opened, (QStringList{u"vl-settings.html"_s, u"vl-task.html"_s, u"vl-settings.html"_s}));
}

namespace {

// Counts the resets of the progress window's place and size.
struct TCountingProgress : THeadlessProgressWindow {
    TCountingProgress() { SetProgressWindow(this); }
    ~TCountingProgress() override { SetProgressWindow(nullptr); }
    int Positions = 0, Sizes = 0;
    void ResetPosition() override { ++Positions; }
    void ResetSize() override { ++Sizes; }
};

} // namespace

// The commands that reset window places and sizes reach the task window's
// stored layout and the progress window.
TEST(WindowFrame, DefaultPlaceAndSizeAlsoResetTheProgressWindow)
{
    TCountingProgress progress;
    TBackupForm form;
    form.UForm.FormPos.xprim = form.UForm.FormPos.xmult = 300;
    form.UForm.FormPos.yprim = form.UForm.FormPos.ymult = 200;
    form.UForm.ws = TBackupForm::TWindowState::wsMaximized;
    form.UForm.UseDefault = false;

    form.SetDefaultPos();
    EXPECT_EQ(progress.Positions, 1);
    EXPECT_EQ(progress.Sizes, 0);
    const TFormPos &pos = form.UForm.FormPos;
    EXPECT_EQ(QList<int>({pos.xprim, pos.xmult, pos.yprim, pos.ymult}), QList<int>({50, 50, 50, 50}));
    EXPECT_EQ(form.UForm.ws, TBackupForm::TWindowState::wsNormal);
    EXPECT_FALSE(form.UForm.UseDefault);

    form.UForm.ws = TBackupForm::TWindowState::wsMaximized;
    form.SetDefaultSize();
    EXPECT_EQ(progress.Positions, 1);
    EXPECT_EQ(progress.Sizes, 1);
    EXPECT_EQ(form.UForm.ws, TBackupForm::TWindowState::wsNormal);
    EXPECT_TRUE(form.UForm.UseDefault);
}

// A new language rebuilds the help menu (its captions and its link to the
// destination kind) and redisplays the totals.
TEST(WindowFrame, NewLanguageRebuildsHelpMenuAndTotals)
{
    TBackupForm form;
    form.pmHelper.Items(0).SetCaption(u"stale"_s);
    TExtensionList list(form.NewPeriod, TSubDirMode::sdmNormal);
    list.ICount = 3;
    list.IBytes = 2048;
    form.SelectedDirBox.Add(u"/home"_s, std::move(list));
    form.lblSum.SetCaption(u"stale"_s);

    form.UpdateLanguage();
    EXPECT_EQ(form.pmHelper.Items(0).Caption(), u"Backup destination"_s);
    EXPECT_EQ(form.lblSum.Caption(), TBackupForm::FilesTotalText(3, 2048));
    TMenuItemState &ftp = form.pmHelper.Items(0).Items(1);
    ASSERT_EQ(ftp.Caption(), u"FTP server"_s);
    form.DestFolderItemsShown = false;
    ASSERT_TRUE(form.OnDestinationItemsChanged);
    form.OnDestinationItemsChanged();
    EXPECT_TRUE(ftp.Items(1).Visible());
    EXPECT_FALSE(form.pmHelper.Items(0).Items(0).Items(1).Visible());
}

namespace {

// Runs the placeholder dialog as OK on its preselected entry.
class TPlaceholderViews : public THeadlessInputDialogViews {
public:
    TPlaceholderViews() { SetInputDialogViews(this); }
    ~TPlaceholderViews() override { SetInputDialogViews(nullptr); }
    QString Chosen;
    void ExecutePlaceHolder(TPlaceHolderDialog &D) override
    {
        D.OKBtn.Click();
        Chosen = D.Result();
    }
};

} // namespace

// The folder edit's placeholder replaces the selected text, or the whole
// text while several folders are selected in the tree; cancelled, nothing
// changes.
TEST(WindowFrame, FolderPlaceholderAndHint)
{
    struct TCase {
        bool Ok;
        int TreeSelected, SelStart, SelLength;
        QString Before, After; // "%p": the placeholder chosen
    };
    const TCase cases[] = {
        {true, 1, 6, 3, u"/data/old"_s, u"/data/%p"_s},
        {true, 0, -1, 0, u"/data/"_s, u"/data/%p"_s},
        {true, 2, 0, 0, u"/data/old"_s, u"%p"_s},
        {false, 1, 6, 3, u"/data/old"_s, u"/data/old"_s},
    };
    for (const TCase &c : cases) {
        std::optional<TPlaceholderViews> views;
        if (c.Ok)
            views.emplace();
        TBackupForm form;
        form.edFolder.SetText(c.Before);
        form.edFolderSelStart = c.SelStart;
        form.edFolderSelLength = c.SelLength;
        form.TreeSelectionCount = [&] { return c.TreeSelected; };
        int cleared = 0;
        form.OnClearTreeSelection = [&] { ++cleared; };
        form.PhPathBtn.Click();
        const QString chosen = views ? views->Chosen : QString();
        EXPECT_EQ(c.Ok, !chosen.isEmpty());
        EXPECT_EQ(form.edFolder.Text(), QString(c.After).replace(u"%p"_s, chosen)) << c.After.toStdString();
        EXPECT_EQ(cleared, c.Ok ? 1 : 0);
    }

    TBackupForm form;
    form.edFolderWidth = 100;
    form.edFolderTextWidth = [](const QString &AText) { return int(AText.size()) * 10; };
    form.edFolder.SetText(u"/a/b"_s);
    EXPECT_EQ(form.edFolder.Hint(), QString());
    form.edFolder.SetText(u"/a/much/longer/path"_s);
    EXPECT_EQ(form.edFolder.Hint(), u"/a/much/longer/path"_s);
}

// A new width gives every source entry its fitted text again, the entry
// itself kept; a minimised window leaves the last other state.
TEST(WindowFrame, ResizeRewritesEntryTexts)
{
    const QString dir = MakeTempDir();
    TBackupForm form;
    TExtensionList list(form.NewPeriod, TSubDirMode::sdmNormal);
    list.VPath = list.SPath = dir;
    list.IsAvailable = false;
    form.SelectedDirBox.Add(u"stale"_s, std::move(list));
    form.Layout.State = TBackupForm::TWindowState::wsMaximized;
    form.FormResize();
    EXPECT_TRUE(form.SelectedDirBox.Strings(0).startsWith(dir)) << form.SelectedDirBox.Strings(0).toStdString();
    EXPECT_EQ(form.SelectedDirBox.Objects(0).SPath, dir);
    EXPECT_EQ(form.wsSave, TBackupForm::TWindowState::wsMaximized);
    form.Layout.State = TBackupForm::TWindowState::wsMinimized;
    form.FormResize();
    EXPECT_EQ(form.wsSave, TBackupForm::TWindowState::wsMaximized);
}
