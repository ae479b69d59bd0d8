/*
 * Tests the control panel window together with the main form behind it, by calling handlers and
 * clicking control objects directly. Small table tests cover the free functions that map keys to
 * commands and build texts; the window tests build a TMainWindow on the fixture's main form, or on
 * one of their own where the program start is tested. Hooks such as OnPageCommand and the dialog
 * view classes replace dialogs and record what reached them, and message boxes go to a recorder.
 * Much of the state is global (main form pointer, language, configuration file name, task folder),
 * so tests that change it put it back before they end.
 */
#include "app/MainWindow.h"
#include "app/PrefsDialog.h"

#include "app/AppDialogViews.h"
#include "app/AppList.h"
#include "app/BackupPage.h"
#include "app/ControlPanel.h"
#include "app/OwnSchedules.h"
#include "app/SchedulesPage.h"
#include "app/Tray.h"
#include "app/InfoDialogs.h"

#include "backup/editor/BackupForm.h"
#include "common/FakeStyles.h"
#include "common/MessageRecorder.h"
#include "common/MenuItems.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/Language.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/ProjectAddresses.h"
#include "core/Translate.h"
#include "engine/ZipWrite.h"
#include "ui/ChoiceDialogs.h"
#include "ui/ListDialogViews.h"
#include "ui/ValueDialogViews.h"
#include "ui/WindowMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <optional>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

using C = TMainCommand;
using P = TMainPage;

// Turns a letter string into modifier flags in the order Alt, Ctrl, Shift, keypad. The order of
// the letters does not matter and other letters are ignored: "ck" gives {false, true, false,
// true}, and "" gives no modifier.
TKeyMods Mods(const char *AMods)
{
    const QString m = QString::fromLatin1(AMods);
    return TKeyMods{m.contains(u'a'), m.contains(u'c'), m.contains(u's'), m.contains(u'k')};
}

// Fixes the key map row by row, including keys that must do nothing. Schedule entries count from
// 0: Ctrl+1 to Ctrl+9 give 0 to 8, Ctrl+0 gives 9, and Ctrl+Shift+1 to 6 or Alt with keypad 1 to 6
// give 10 to 15, so a 7 there has no entry. The exclamation mark row covers keyboards on which
// Shift+1 arrives as that character.
TEST(MainKeyCommandTest, KeyboardTable)
{
    struct Case {
        int Key;
        const char *Mods; // a Alt, c Ctrl, s Shift, k keypad
        P Page;
        bool TaskLog;
        // An empty command means that the key does nothing. For commands without a schedule entry,
        // Entry is -1, and Page is the page shown, or the target page for mcShowPage.
        TKeyCommand Expected;
        // Last and defaulted, so just the rows with a focused task list name it. When the log has
        // the focus too, the log wins: Return then gives mcLogSettings, not mcOpenEntry.
        bool TaskList = false;
    } cases[] = {
        // Schedule entries.
        {Qt::Key_1, "ak", P::mpBackup, false, {C::mcScheduleEntry, 10, P::mpAutoBackup}},
        {Qt::Key_6, "ak", P::mpCleanup, false, {C::mcScheduleEntry, 15, P::mpAutoBackup}},
        {Qt::Key_7, "ak", P::mpBackup, false, {}},
        {Qt::Key_1, "a", P::mpBackup, false, {}},
        {Qt::Key_1, "c", P::mpBackup, false, {C::mcScheduleEntry, 0, P::mpAutoBackup}},
        {Qt::Key_9, "ck", P::mpVerify, false, {C::mcScheduleEntry, 8, P::mpAutoBackup}},
        {Qt::Key_0, "c", P::mpBackup, false, {C::mcScheduleEntry, 9, P::mpAutoBackup}},
        {Qt::Key_Exclam, "cs", P::mpBackup, false, {C::mcScheduleEntry, 10, P::mpAutoBackup}},
        {Qt::Key_6, "cs", P::mpBackup, false, {C::mcScheduleEntry, 15, P::mpAutoBackup}},
        {Qt::Key_7, "cs", P::mpBackup, false, {}},
        {Qt::Key_A, "c", P::mpRestore, false, {C::mcScheduleEntry, 0, P::mpAutoBackup}},
        // Moving entries of the visible list.
        {Qt::Key_Down, "a", P::mpBackup, false, {C::mcMoveDown, -1, P::mpBackup}},
        {Qt::Key_Up, "a", P::mpCleanup, false, {C::mcMoveUp, -1, P::mpCleanup}},
        {Qt::Key_Up, "a", P::mpAutoBackup, false, {}},
        // Starts on their own page only.
        {Qt::Key_B, "a", P::mpBackup, false, {C::mcStartTask, -1, P::mpBackup}},
        {Qt::Key_B, "a", P::mpRestore, false, {}},
        {Qt::Key_R, "a", P::mpRestore, false, {C::mcStartTask, -1, P::mpRestore}},
        {Qt::Key_R, "a", P::mpVerify, false, {}},
        {Qt::Key_V, "a", P::mpVerify, false, {C::mcStartTask, -1, P::mpVerify}},
        {Qt::Key_C, "a", P::mpCleanup, false, {C::mcStartTask, -1, P::mpCleanup}},
        {Qt::Key_C, "a", P::mpBackup, false, {}},
        {Qt::Key_L, "a", P::mpBackup, false, {C::mcShowLog, -1, P::mpBackup}},
        {Qt::Key_L, "a", P::mpCleanup, false, {}},
        // Function keys.
        {Qt::Key_F1, "", P::mpVerify, false, {C::mcHelpPage, -1, P::mpVerify}},
        {Qt::Key_F2, "", P::mpBackup, false, {C::mcHelpOverview, -1, P::mpBackup}},
        {Qt::Key_F5, "", P::mpScheduler, false, {C::mcRefreshScheduler, -1, P::mpScheduler}},
        {Qt::Key_F5, "", P::mpBackup, false, {}},
        {Qt::Key_F10, "", P::mpBackup, false, {C::mcOpenMenu, -1, P::mpBackup}},
        {Qt::Key_F11, "", P::mpRestore, false, {C::mcShowHint, -1, P::mpRestore}},
        {Qt::Key_Return, "", P::mpBackup, true, {C::mcLogSettings, -1, P::mpBackup}},
        {Qt::Key_Enter, "", P::mpBackup, true, {C::mcLogSettings, -1, P::mpBackup}},
        {Qt::Key_Return, "", P::mpBackup, false, {}},
        // On a focused task list: its entry, as a double click opens it.
        {Qt::Key_Return, "", P::mpBackup, false, {C::mcOpenEntry, -1, P::mpBackup}, true},
        {Qt::Key_Enter, "", P::mpVerify, false, {C::mcOpenEntry, -1, P::mpVerify}, true},
        {Qt::Key_Return, "", P::mpBackup, true, {C::mcLogSettings, -1, P::mpBackup}, true},
        {Qt::Key_Return, "s", P::mpRestore, false, {}, true},
        {Qt::Key_Return, "", P::mpAutoBackup, false, {}, true},
        {Qt::Key_Escape, "", P::mpCleanup, false, {C::mcClose, -1, P::mpCleanup}},
        // Pages.
        {Qt::Key_B, "c", P::mpVerify, false, {C::mcShowPage, -1, P::mpBackup}},
        {Qt::Key_C, "c", P::mpBackup, false, {C::mcShowPage, -1, P::mpCleanup}},
        {Qt::Key_R, "c", P::mpBackup, false, {C::mcShowPage, -1, P::mpRestore}},
        {Qt::Key_V, "c", P::mpBackup, false, {C::mcShowPage, -1, P::mpVerify}},
        {Qt::Key_P, "c", P::mpBackup, false, {C::mcShowPage, -1, P::mpScheduler}},
        {Qt::Key_E, "c", P::mpVerify, false, {C::mcEditTask, -1, P::mpVerify}},
        {Qt::Key_X, "c", P::mpBackup, false, {}},
        {Qt::Key_B, "", P::mpBackup, false, {}},
    };
    for (const Case &c : cases) {
        const TKeyCommand got = MainKeyCommand(c.Key, Mods(c.Mods), c.Page, c.TaskLog, c.TaskList);
        EXPECT_EQ(int(got.Command), int(c.Expected.Command)) << "key " << c.Key << " mods " << c.Mods;
        // With no command expected, Entry and Page carry no information and are not compared.
        if (c.Expected.Command != C::mcNone) {
            EXPECT_EQ(got.Entry, c.Expected.Entry) << "key " << c.Key << " mods " << c.Mods;
            EXPECT_EQ(int(got.Page), int(c.Expected.Page)) << "key " << c.Key << " mods " << c.Mods;
        }
    }
}

// Two conditions must meet: the file did not exist, and its place was not given by the command
// line. A missing file at ilCommand is therefore not due, and an existing one is not due at either
// place tested.
TEST(FirstStartTest, ChoiceDueOnlyForAMissingDefaultSettingsFile)
{
    struct Case {
        bool Existed;
        TIniLoc Loc;
        bool Due;
    } cases[] = {
        {false, TIniLoc::ilNormal, true},
        {false, TIniLoc::ilRegistry, true},
        {false, TIniLoc::ilCommand, false},
        {true, TIniLoc::ilNormal, false},
        {true, TIniLoc::ilCommand, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstStartChoiceDue(c.Existed, c.Loc), c.Due) << c.Existed << int(c.Loc);
}

// A printer is named when the flag is set and the name is not empty. Either one missing gives the
// same "No printer available", as the second and third checks show.
TEST(StatusBarTest, Texts)
{
    EXPECT_EQ(StatusUserText(u"ann"_s), u"User name: ann"_s);
    EXPECT_EQ(StatusPrinterText(false, u"Office"_s), u"No printer available"_s);
    EXPECT_EQ(StatusPrinterText(true, QString()), u"No printer available"_s);
    EXPECT_EQ(StatusPrinterText(true, u"Office"_s), u"Printer: Office"_s);
}

// F11's message box: the hint, for a labelled edit also its text hint and
// the window's hint, for a list box its selected entry.
TEST(ControlHintTest, Texts)
{
    // The control's values are, in order: hint, whether it is a labelled edit, the edit's text
    // hint, whether it is a list box, and the selected entry. The parts that apply are joined with
    // CR LF and empty ones are dropped: an edit with neither hint nor text hint gives just
    // "Control Panel", without a leading line break. An empty list box gives an empty text.
    struct Case {
        TFocusedControl Control;
        QString Text;
    } cases[] = {
        {{u"Start the task"_s, false, QString(), false, QString()}, u"Start the task"_s},
        {{u"Destination"_s, true, u"Folder or FTP address"_s, false, QString()}, u"Destination\r\nFolder or FTP address\r\nControl Panel"_s},
        {{QString(), true, QString(), false, QString()}, u"Control Panel"_s},
        {{u"My tasks"_s, false, QString(), true, u"Daily.buj"_s}, u"My tasks\r\nDaily.buj"_s},
        {{QString(), false, QString(), true, QString()}, QString()},
        // The edit's text hint is not the list's selection.
        {{u"Tasks"_s, false, u"grey"_s, false, u"Daily.buj"_s}, u"Tasks"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FocusedControlHintText(c.Control, u"Control Panel"_s), c.Text) << c.Text.toStdString();
}

// Answers a choice box with one of its buttons and keeps what it showed.
class TChoiceAnswers : public THeadlessListDialogViews {
public:
    // Registers itself for as long as it lives. The destructor sets no views at all instead of the
    // former ones, so two such objects must not overlap in a test.
    TChoiceAnswers() { SetListDialogViews(this); }
    ~TChoiceAnswers() override { SetListDialogViews(nullptr); }
    void ExecuteSelectDialog(TSelectDialog &ADialog) override
    {
        // The dialog's state is read before a button is pressed. The two caption lists grow with
        // each box, so a test that shows several boxes clears them or counts on the sum.
        Captions << ADialog.stCaption.Caption();
        OptionEnabled = ADialog.cbOption.Enabled();
        OptionHint = ADialog.cbOption.Hint();
        for (auto &button : ADialog.Buttons)
            ButtonCaptions << button->Caption();
        // The option has to be ticked before the button, because the button's click is what ends
        // the dialog.
        if (CheckOption)
            ADialog.cbOption.SetChecked(true);
        // With -1 the button after the real answers is pressed, the one at index AnswerCount(). In
        // the first-start box, with its buttons "Import" and "Default", that is index 1,
        // "Default".
        ADialog.Buttons.at(size_t(Answer < 0 ? ADialog.AnswerCount() : Answer))->UserClick();
    }
    int Answer = -1;
    bool CheckOption = false;
    QStringList Captions, ButtonCaptions;
    bool OptionEnabled = true;
    QString OptionHint;
};

// Records the file picker's requests; chooses nothing.
class TNoFile : public THeadlessValueDialogViews {
public:
    // Holds the same rule as TChoiceAnswers: registered while it lives, and afterwards no views
    // are set.
    TNoFile() { SetValueDialogViews(this); }
    ~TNoFile() override { SetValueDialogViews(nullptr); }
    // False means that the user cancelled; the name argument is left as it came.
    bool OpenFile(const TOpenFileRequest &ARequest, QString &) override
    {
        Titles << ARequest.Title;
        return false;
    }
    QStringList Titles;
};

// Gives each test a main form that is also the global one, a temporary folder and a recorder for
// message boxes. The window is not part of it: tests build their own TMainWindow, mostly after
// preparing Main, and some build several in turn on the same form.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = test::MakeTempDir(u"mainwin"_s);
        SetBuMainForm(&Main);
        CmdLineValid = true;
        Main.FormCreate({}, 0);
        // A request to quit becomes a count, which the closing tests compare and set back for each
        // case.
        Main.OnQuit = [this] { ++Quits; };
    }
    // Runs before the members are destroyed, so the global pointer does not outlive Main.
    void TearDown() override { SetBuMainForm(nullptr); }

    QString Dir;
    int Quits = 0;
    test::TMessageRecorder Messages;
    // Declared before Main, which is constructed from it, and so destroyed after it.
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
};

// Restore, verify and cleanup share the sheet msTools, so the sheet index alone does not tell
// which of them is open; Page() and the title do. The backup, schedules and Task Scheduler pages
// have a sheet each.
TEST_F(MainWindowTest, PagesAndSpeedButtons)
{
    TMainWindow window(Main);
    QList<TMainPage> toolPages;
    window.OnToolPageShown = [&toolPages](TMainPage APage) { toolPages << APage; };
    EXPECT_EQ(window.pcMain.ActivePage(), int(TMainSheet::msBackup));
    EXPECT_EQ(window.laTitle.Caption(), u"Data backups"_s);

    // The schedules and Task Scheduler buttons show their sheets.
    EXPECT_TRUE(window.sbAuto.UserClick());
    EXPECT_EQ(window.pcMain.ActivePage(), int(TMainSheet::msAutoBackup));
    EXPECT_EQ(window.Page(), P::mpAutoBackup);
    EXPECT_TRUE(window.sbScheduler.UserClick());
    EXPECT_EQ(window.pcMain.ActivePage(), int(TMainSheet::msScheduler));
    EXPECT_EQ(window.laTitle.Caption(), u"Task Scheduler"_s);
    EXPECT_TRUE(window.sbBackup.UserClick());
    EXPECT_EQ(window.pcMain.ActivePage(), int(TMainSheet::msBackup));

    // The tools button opens the tool page shown last (restore at first).
    EXPECT_TRUE(window.sbTools.UserClick());
    EXPECT_EQ(window.Page(), P::mpRestore);
    EXPECT_EQ(window.pcMain.ActivePage(), int(TMainSheet::msTools));
    EXPECT_EQ(window.laTitle.Caption(), u"Restore files"_s);
    EXPECT_TRUE(window.KeyDown(Qt::Key_V, Mods("c"), false));
    EXPECT_EQ(window.Page(), P::mpVerify);
    EXPECT_EQ(window.laTitle.Caption(), u"Verify files"_s);
    EXPECT_TRUE(window.ShowPage(P::mpCleanup));
    EXPECT_EQ(window.laTitle.Caption(), u"Delete files"_s);
    EXPECT_TRUE(window.ShowPage(P::mpVerify));
    EXPECT_TRUE(window.sbBackup.UserClick());
    EXPECT_EQ(window.Page(), P::mpBackup);
    EXPECT_EQ(window.pcMain.ActivePage(), int(TMainSheet::msBackup));
    EXPECT_TRUE(window.sbTools.UserClick());
    EXPECT_EQ(window.Page(), P::mpVerify);
    // One element for each showing of a tool page, repeats included: tools button (restore),
    // Ctrl+V (verify), two ShowPage calls (cleanup, verify), then the tools button again, which
    // returns to verify. The visits to the backup page add nothing.
    EXPECT_EQ(toolPages, (QList<TMainPage>{P::mpRestore, P::mpVerify, P::mpCleanup, P::mpVerify, P::mpVerify}));

    // A schedule entry key shows the schedules page and hands the entry to
    // the page's logic.
    QList<TKeyCommand> commands;
    window.OnPageCommand = [&commands](const TKeyCommand &ACommand) {
        commands << ACommand;
        return true;
    };
    EXPECT_TRUE(window.KeyDown(Qt::Key_3, Mods("c"), false));
    EXPECT_EQ(window.Page(), P::mpAutoBackup);
    // Ctrl+3 is entry 2, counted from 0. The hook was set just before, so the list also shows that
    // the key sends one command and no more.
    EXPECT_EQ(commands, (QList<TKeyCommand>{{C::mcScheduleEntry, 2, P::mpAutoBackup}}));
}

// Follows keys and menu entries to where they end: in OnPageCommand, in OnCloseWindow, in a page
// change, or in the backup page's own menu items. Counting the commands at several points shows
// that an action took its own way and did not also send a page command.
TEST_F(MainWindowTest, CommandsReachThePages)
{
    TMainWindow window(Main);
    QList<TKeyCommand> commands;
    // Returning true reports the command as handled, and KeyDown passes that on for Alt+B below.
    // Alt+R gives no command on the backup page, so it returns false without reaching this hook.
    window.OnPageCommand = [&commands](const TKeyCommand &ACommand) {
        commands << ACommand;
        return true;
    };
    int closes = 0;
    window.OnCloseWindow = [&closes] { ++closes; };

    EXPECT_TRUE(window.KeyDown(Qt::Key_B, Mods("a"), false));
    EXPECT_FALSE(window.KeyDown(Qt::Key_R, Mods("a"), false)); // not on the backup page
    EXPECT_TRUE(window.KeyDown(Qt::Key_Escape, Mods(""), false));
    EXPECT_EQ(closes, 1);

    // The menu's page commands go the same way.
    const auto find = [](TMenuItemState &AMenu, const QString &ACaption) {
        return test::FindMenuItem(AMenu, {ACaption});
    };
    TMenuItemState *actions = find(window.pmMain, u"Actions"_s);
    ASSERT_NE(actions, nullptr);
    TMenuItemState *edit = find(*actions, u"Edit selected backup task"_s);
    TMenuItemState *verify = find(*actions, u"Verify backed-up files"_s);
    TMenuItemState *schedules = find(*actions, u"Configure backup time schedules"_s);
    ASSERT_TRUE(edit && verify && schedules);
    // The tools page at the verify list, not a new task.
    QList<TMainPage> toolPages;
    // Set after the key checks, so the list holds just what the three menu entries below show.
    window.OnToolPageShown = [&toolPages](TMainPage APage) { toolPages << APage; };
    for (const auto &[caption, shown] : {std::pair{u"Restore files from backup"_s, P::mpRestore},
                                         std::pair{u"Clean up backup directory"_s, P::mpCleanup},
                                         std::pair{u"Verify backed-up files"_s, P::mpVerify}}) {
        find(*actions, caption)->Click();
        EXPECT_EQ(window.Page(), shown) << caption.toStdString();
        EXPECT_EQ(window.pcMain.ActivePage(), int(TMainSheet::msTools));
    }
    EXPECT_EQ(toolPages, (QList<TMainPage>{P::mpRestore, P::mpCleanup, P::mpVerify}));
    schedules->Click();
    EXPECT_EQ(window.Page(), P::mpAutoBackup);
    window.ShowPage(P::mpBackup);
    find(*actions, u"Close Velkor"_s)->Click();
    EXPECT_EQ(closes, 2);

    // Just Alt+B has come through. Escape and the close entry went to OnCloseWindow, and the
    // entries that open pages changed the page without a command.
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0], (TKeyCommand{C::mcStartTask, -1, P::mpBackup}));

    // The selected task's items are the backup page's: a click is the
    // page's, the enabled state follows the page's selection.
    TBackupPage &page = *Main.BackupPage;
    TMenuItemState *start = find(*actions, u"Start selected backup tasks"_s);
    ASSERT_NE(start, nullptr);
    // Pairs the window's menu item with the backup page's item that it stands for.
    struct Case {
        TMenuItemState *Item;
        TMenuItemState *PageItem;
    } cases[] = {{start, &page.miStartSelected}, {edit, &page.miEditSelected}};
    for (const Case &c : cases) {
        int clicks = 0;
        // Replaces the page item's own handler, so the click is counted and no backup or editor is
        // started.
        c.PageItem->OnClick = [&clicks](TMenuItemState &) { ++clicks; };
        c.Item->Click();
        EXPECT_EQ(clicks, 1) << c.Item->Caption().toStdString();
        // Starting and ending with false tests both changes, off to on and on to off, whatever
        // state the item had before.
        for (bool enabled : {false, true, false}) {
            c.PageItem->SetEnabled(enabled);
            EXPECT_EQ(c.Item->Enabled(), enabled) << c.Item->Caption().toStdString();
        }
    }
    // Still the one command from Alt+B: these two items act through the page's items and bypass
    // OnPageCommand.
    EXPECT_EQ(commands.size(), 1);
    // A new mail backup is a new task of the page's own.
    int newMail = 0;
    // Counts the request and returns false, so no new task comes of it.
    page.OnNewTbTask = [&newMail](QString &) {
        ++newMail;
        return false;
    };
    find(*actions, u"Create new Morvane backup"_s)->Click();
    EXPECT_EQ(newMail, 1);

    // Each preferences item opens the dialog at its own page; without a
    // printer the printer item is off.
    TMenuItemState *prefs = find(window.pmMain, u"Preferences"_s);
    ASSERT_NE(prefs, nullptr);
    EXPECT_FALSE(find(*prefs, u"Printer ..."_s)->Enabled());
    EXPECT_TRUE(find(*prefs, u"Utility programs ..."_s)->Enabled());
    QList<int> pages;
    // Notes which page the dialog would open at; false reports that no settings were changed.
    Main.OnEditPreferences = [&pages](TBuMainForm &, int AIndex, TVlSettings &) {
        pages << AIndex;
        return false;
    };
    const QStringList prefItems{u"View ..."_s,          u"Program start ..."_s, u"Shutdown ..."_s,
                                u"Copy options ..."_s,  u"Security copies ..."_s, u"Log file ..."_s,
                                u"Printer ..."_s,       u"Directories ..."_s,  u"Other ..."_s};
    // Click() runs the handler even of a disabled item, so the printer entry, found disabled
    // above, still adds its page 6 to the list.
    for (const QString &caption : prefItems)
        find(*prefs, caption)->Click();
    EXPECT_EQ(pages, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // The update check on request asks the server (none configured here)
    // and reports what it found.
    TMenuItemState *help = find(window.pmMain, u"Help"_s);
    ASSERT_NE(help, nullptr);
    TMenuItemState *check = find(*help, u"Check for update ..."_s);
    EXPECT_TRUE(check->Enabled());
    // Points at port 1 of the local machine, where no server is expected, so the check fails
    // without leaving the computer.
    Main.Updates.BaseUrl = u"http://127.0.0.1:1/velkor/download/"_s;
    Messages.Texts.clear();
    check->Click();
    // A failed check must take the flag back, or the program would go on counting as updating.
    EXPECT_FALSE(Main.IsUpdating);
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Update server is not available!"_s)) << Messages.Texts[0].toStdString();
}

// The program is added before the window is built, so this covers the menu's first filling. The
// menu is a heading, further fixed items, a separator line and then the listed programs.
TEST_F(MainWindowTest, UtilityMenuShowsTheUtilityList)
{
    const QString program = Dir + u"/tool.sh"_s;
    test::WriteBytes(program, "#!/bin/sh\n");
    Main.AppList->AddApp(u"My tool"_s, program);
    TMainWindow window(Main);
    // Heading, line and program make at least three items. Asserted, because the checks below
    // index from the end.
    ASSERT_GT(window.pmUtils.Count(), 2);
    EXPECT_EQ(window.pmUtils.Items(0).Caption(), u"Utilities"_s);
    EXPECT_EQ(window.pmUtils.Items(window.pmUtils.Count() - 1).Caption(), u"My tool"_s);
    EXPECT_TRUE(window.pmUtils.Items(window.pmUtils.Count() - 2).IsLine());
    // The window hands its menu to the list, which is how later changes of the list reach the
    // menu.
    EXPECT_EQ(Main.AppList->Menu(), &window.pmUtils);
}

// The captions of the utility list's entries in the utilities menu.
QStringList UtilityCaptions(const TMainWindow &AWindow, const TAppList &AList)
{
    QStringList captions;
    // The separator line sits at index MenuSize(), so the programs start one after it: with a
    // MenuSize() of 3, the line is item 3 and the first program item 4. When no program is listed,
    // the loop does not run and the result is empty.
    for (int i = AList.MenuSize() + 1; i < AWindow.pmUtils.Count(); ++i)
        captions << AWindow.pmUtils.Items(i).Caption();
    return captions;
}

// Runs the utility list editor: Body acts on it, then OK.
class TEditUtilities : public THeadlessAppDialogViews {
public:
    // Registered as the application dialogs' views while it lives. TDateTitles uses the same slot,
    // so one test cannot use both at a time.
    TEditUtilities() { SetAppDialogViews(this); }
    ~TEditUtilities() override { SetAppDialogViews(nullptr); }
    void ExecuteAppList(TAppListDialog &D) override
    {
        Title = D.Form.Caption();
        // With nothing selected, the request for adding a program has no entry to take its folder
        // from. StartDir thus records the default folder, and it must be read before Body changes
        // the selection.
        D.lbApps.SetItemIndex(-1);
        StartDir = D.AddRequest().InitialDir;
        if (Body)
            Body(D);
        D.OKBtn.Click();
    }
    std::function<void(TAppListDialog &)> Body;
    QString Title, StartDir;
};

// After the editor's OK every menu entry starts its own program: removing
// the first entry leaves one item, which starts the second's.
TEST_F(MainWindowTest, EditedUtilityListRebuildsTheMenu)
{
    const QString alpha = Dir + u"/alpha.sh"_s, beta = Dir + u"/beta.sh"_s;
    for (const QString &f : {alpha, beta})
        test::WriteBytes(f, "#!/bin/sh\n");
    Main.AppList->AddApp(u"Alpha"_s, alpha);
    Main.AppList->AddApp(u"Beta"_s, beta);
    TMainWindow window(Main);
    ASSERT_EQ(UtilityCaptions(window, *Main.AppList), (QStringList{u"Alpha"_s, u"Beta"_s}));
    QStringList started;
    // The hook receives the path, not just the menu item, so the test sees which program would
    // start and nothing is really run.
    Main.AppList->OnAppMenuClick = [&started](TMenuItemState &, const QString &APath) { started << APath; };

    TEditUtilities editor;
    // Question boxes are answered with yes, so that one about removing the entry does not stop the
    // removal.
    Messages.Answer = mrYes;
    editor.Body = [](TAppListDialog &D) {
        D.lbApps.UserSelect(0);
        D.RemoveApp();
    };
    window.EditUtilitiesClick();
    EXPECT_EQ(editor.Title, u"Edit list of utility programs"_s);
    EXPECT_EQ(editor.StartDir, ProgramFilesDirectory());
    ASSERT_EQ(UtilityCaptions(window, *Main.AppList), QStringList{u"Beta"_s});
    // The last item is the remaining "Beta". Comparing the path shows that the item was bound
    // anew: one still tied to the first place of the old list would start alpha.
    window.pmUtils.Items(window.pmUtils.Count() - 1).Click();
    EXPECT_EQ(started, QStringList{beta});
}

// An import with the preferences reads the utility list of the imported
// settings, and the menu shows it.
TEST_F(MainWindowTest, ImportedSettingsRebuildTheUtilityMenu)
{
    const QString gamma = Dir + u"/gamma.sh"_s;
    test::WriteBytes(gamma, "#!/bin/sh\n");
    // Reads the settings before the window exists; the empty list asserted below is the starting
    // point that makes the imported entry stand out.
    Main.ReadSettings();
    TMainWindow window(Main);
    ASSERT_TRUE(UtilityCaptions(window, *Main.AppList).isEmpty());
    const QString src = test::MakeTempDir(u"import"_s);
    // An entry is its caption and its path separated by a bar, numbered from App00, with Count
    // giving their number.
    test::WriteBytes(src + u"/Velkor.ini"_s, "[Utilities]\r\nCount=1\r\nApp00=Gamma|" + gamma.toUtf8() + "\r\n");
    const QString zip = Dir + u"/VlSave.zip"_s;
    {
        // The block destroys the archive object before Import opens the same file.
        TZipWrite archive(zip, src, QByteArray(), 0, 0);
        int32_t ratio = 0;
        archive.AddFile(src + u"/Velkor.ini"_s, u"Velkor.ini"_s, ratio, true);
        archive.WriteDirectory();
    }
    Main.MenuCommands.Import(zip, true);
    EXPECT_EQ(UtilityCaptions(window, *Main.AppList), QStringList{u"Gamma"_s});
    // Removes the settings file, so that the imported utility is not read by a later test using
    // the same path.
    QFile::remove(Main.IniName);
}

// The hints of the window's controls follow the stored setting from the
// start on.
TEST_F(MainWindowTest, HintsFollowTheSettingsFromTheStart)
{
    TMainWindow window(Main);
    QList<bool> applied;
    // The hook is set after the window is built, so it records what ReadSettings applies and
    // nothing from the construction.
    window.OnApplyToolTips = [&applied](bool AShow) { applied << AShow; };
    for (const auto &[stored, shown] : {std::pair{"0", false}, std::pair{"1", true}}) {
        applied.clear();
        test::PutFile(Main.IniName, QByteArray("[Config]\r\nShowHints=") + stored + "\r\n");
        Main.ReadSettings();
        // The list must hold exactly one value: each reading of the settings applies the hints
        // once, with the stored value.
        EXPECT_EQ(applied, QList<bool>{shown}) << stored;
    }
    QFile::remove(Main.IniName);
}

// "Show other log ...": the log picker in the log folder, then the log
// viewer, which offers another log when the chosen one is gone.
TEST_F(MainWindowTest, ShowOtherLogPicksAndShowsALog)
{
    TMainWindow window(Main);
    TBackupPage &page = *Main.BackupPage;
    QList<TOpenFileRequest> requests;
    // The request is noted first, so its count tells the calls apart: the first one returns a file
    // that does not exist, the second is cancelled. Without the cancel, picker and question would
    // follow each other endlessly.
    page.OnOpenFile = [&](const TOpenFileRequest &ARequest, QString &AName) {
        requests << ARequest;
        if (requests.size() > 1)
            return false;
        AName = Dir + u"/gone.log"_s;
        return true;
    };
    QStringList choices;
    page.OnSelectChoice = [&](QPoint, const QString &ATitle, const QString &ACaption, TMsgDlgType,
                              const QStringList &, const QString &, int) {
        choices << ATitle + u": "_s + ACaption;
        return 0; // "Select": the picker again, cancelled
    };
    TMenuItemState *item = test::FindMenuItem(window.pmMain, {u"Logs"_s, u"Show other log ..."_s});
    ASSERT_NE(item, nullptr);
    item->Click();
    // The click opens the picker, the chosen file is missing, the question is answered with
    // "Select", and the picker comes a second time: two requests, but one question.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Title, u"Load log"_s);
    EXPECT_EQ(requests[0].InitialDir, GetLogFolder());
    EXPECT_EQ(requests[0].Filter, u"Log files|*.log|all|*.*"_s);
    EXPECT_EQ(choices, QStringList{u"View log: Log file not found: \r\n"_s + Dir + u"/gone.log\r\nShow other log file?"_s});
}

// Records the date dialog's title; chooses nothing.
class TDateTitles : public THeadlessAppDialogViews {
public:
    TDateTitles() { SetAppDialogViews(this); }
    ~TDateTitles() override { SetAppDialogViews(nullptr); }
    // Returns without pressing a button, so the dialog ends unanswered.
    void ExecuteSelectDate(TSelectDateDialog &D) override { Titles << D.Form.Caption(); }
    QStringList Titles;
};

// Every entry of the main menu reaches its command: what each click shows
// (boxes, dialogs, page commands, pages) in one trace.
TEST_F(MainWindowTest, EveryMainMenuEntryReachesItsCommand)
{
    TMainWindow window(Main);
    QStringList trace;
    window.OnPageCommand = [&trace](const TKeyCommand &ACommand) {
        trace << u"command %1 page %2"_s.arg(int(ACommand.Command)).arg(int(ACommand.Page));
        return true;
    };
    // An empty list means that no files were chosen, so the entry for deleting tasks has nothing
    // to delete.
    window.PickTaskFiles = [&trace](const QString &ATitle, const QString &, const QString &, int) {
        trace << u"pick "_s + ATitle;
        return QStringList();
    };
    Main.BackupPage->OnOpenFile = [&trace](const TOpenFileRequest &ARequest, QString &) {
        trace << u"open "_s + ARequest.Title;
        return false;
    };
    // Answer stays at -1, so each choice box is closed by the button after its answers.
    TChoiceAnswers choices;
    TDateTitles dates;
    // Takes the place of whatever would open a help page. It is set back after the loop, since the
    // opener is not tied to the window.
    SetHelpOpener([](const QUrl &) { return true; });
    const QString logs = GetLogFolder();
    const auto missing = [](const QString &AFile) { return u"File\r\n\""_s + AFile + u"\"\r\nnot found!"_s; };
    const auto command = [](C ACommand, P APage) { return u"command %1 page %2"_s.arg(int(ACommand)).arg(int(APage)); };
    // Path leads from the menu bar's root to the entry, one caption a level. Trace is the
    // beginning of the first thing recorded, so long texts such as the credits or a question need
    // just their opening words or may be given whole.
    struct Case {
        QStringList Path;
        QString Trace; // what the click shows first
    } cases[] = {
        {{u"Actions"_s, u"Create new backup task"_s}, command(C::mcNewTask, P::mpBackup)},
        {{u"Delete task files ..."_s}, u"pick Delete selected tasks"_s},
        {{u"Logs"_s, u"Selected task"_s, u"Show log ..."_s}, command(C::mcShowLog, P::mpBackup)},
        {{u"Logs"_s, u"Selected task"_s, u"Delete log ..."_s}, command(C::mcDeleteLog, P::mpBackup)},
        {{u"Logs"_s, u"Selected task"_s, u"Edit log settings ..."_s}, command(C::mcLogSettings, P::mpBackup)},
        {{u"Logs"_s, u"Show other log ..."_s}, u"open Load log"_s},
        {{u"Logs"_s, u"Show error log ..."_s}, missing(logs + u"VlErrors.log"_s)},
        {{u"Logs"_s, u"Delete old log files ..."_s}, u"date Delete Log files older than"_s},
        {{u"Logs"_s, u"FTP communication log"_s, u"Show ..."_s}, missing(logs + u"VlFtp.log"_s)},
        {{u"Logs"_s, u"FTP communication log"_s, u"Delete ..."_s}, missing(logs + u"VlFtp.log"_s)},
        {{u"Logs"_s, u"Mail delivery log"_s, u"Show ..."_s}, missing(logs + u"VlSmtp.log"_s)},
        {{u"Logs"_s, u"Mail delivery log"_s, u"Delete ..."_s}, missing(logs + u"VlSmtp.log"_s)},
        {{u"Tasks and preferences"_s, u"Export"_s}, u"choice Export the program preferences"_s},
        {{u"Tasks and preferences"_s, u"Import"_s}, u"choice Do you want to import"_s},
        {{u"Help"_s, u"Backup"_s}, u"Help is not available on this system!"_s},
        {{u"Help"_s, u"Overview"_s}, u"Help is not available on this system!"_s},
        {{u"Help"_s, u"License"_s}, u"Help is not available on this system!"_s},
        {{u"Help"_s, u"Version"_s}, TitleWithVersion(0)},
        {{u"Help"_s, u"Changelog"_s}, missing(ProgramPath + u"changelog-e.txt"_s)},
        {{u"Help"_s, u"References"_s}, CreditsText()},
    };
    for (const Case &c : cases) {
        const std::string name = c.Path.join(u" > "_s).toStdString();
        TMenuItemState *item = test::FindMenuItem(window.pmMain, c.Path);
        ASSERT_NE(item, nullptr) << name;
        // The recorders are emptied before each click, so what is found afterwards comes from this
        // entry alone.
        trace.clear();
        Messages.Texts.clear();
        choices.Captions.clear();
        dates.Titles.clear();
        item->Click();
        // Commands, pickers and file dialogs write to the trace during the click; choice boxes,
        // date dialogs and messages are added afterwards, in that order. The trace is therefore
        // grouped by kind, and not strictly in order of time.
        for (const QString &caption : std::as_const(choices.Captions))
            trace << u"choice "_s + caption;
        for (const QString &title : std::as_const(dates.Titles))
            trace << u"date "_s + title;
        trace << Messages.Texts;
        // Nothing recorded means that the entry has no effect. It also has to stop here, because
        // trace[0] is read next.
        ASSERT_FALSE(trace.isEmpty()) << name;
        EXPECT_TRUE(trace[0].startsWith(c.Trace)) << name << ": " << trace[0].toStdString();
    }
    SetHelpOpener({});

    // The page entries show their pages; the view entries place the window.
    for (const auto &[caption, page] : {std::pair{u"Configure backup time schedules"_s, P::mpAutoBackup},
                                        std::pair{u"Use task scheduler"_s, P::mpScheduler},
                                        std::pair{u"Restore files from backup"_s, P::mpRestore},
                                        std::pair{u"Verify backed-up files"_s, P::mpVerify},
                                        std::pair{u"Clean up backup directory"_s, P::mpCleanup},
                                        std::pair{u"Manage backup tasks"_s, P::mpBackup}}) {
        test::FindMenuItem(window.pmMain, {u"Actions"_s, caption})->Click();
        EXPECT_EQ(window.Page(), page) << caption.toStdString();
    }
    Main.Settings.DefWidth = 800;
    Main.Settings.DefHeight = 600;
    // All values differ from the defaults, so each click shows what it changes: the size entry
    // sets 800 by 600 and leaves the place at 1, and the place entry then sets it to 50.
    Main.Settings.FormPos = {1, 1, 1, 1, 100, 100};
    test::FindMenuItem(window.pmMain, {u"View"_s, u"Set to default size"_s})->Click();
    EXPECT_EQ(std::pair(Main.Settings.FormPos.w, Main.Settings.FormPos.h), std::pair(800, 600));
    EXPECT_EQ(Main.Settings.FormPos.xprim, 1);
    test::FindMenuItem(window.pmMain, {u"View"_s, u"Set to default position"_s})->Click();
    EXPECT_EQ(std::pair(Main.Settings.FormPos.xprim, Main.Settings.FormPos.yprim), std::pair(50, 50));
}

// The Help menu offers a web page only where the project has an address.
TEST_F(MainWindowTest, WebPagesOnlyWithAnAddress)
{
    // An entry needs its own address: with just the download address given, "Homepage" and
    // "Donate" are left out, and the order of the others stays.
    struct Case {
        TProjectAddresses Addresses;
        QList<TWebEntry> Entries;
    } cases[] = {
        {{}, {}},
        {{u"https://h.test/"_s, u"https://h.test/get"_s, u"https://h.test/give"_s},
         {{u"Homepage"_s, u"https://h.test/"_s}, {u"Download"_s, u"https://h.test/get"_s},
          {u"Donate"_s, u"https://h.test/give"_s}}},
        {{QString(), u"https://h.test/get"_s, QString()}, {{u"Download"_s, u"https://h.test/get"_s}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HelpWebEntries(c.Addresses), c.Entries) << c.Entries.size();

    // This build has none: the menu ends with the update check.
    TMainWindow window(Main);
    TMenuItemState *help = test::FindMenuItem(window.pmMain, {u"Help"_s});
    ASSERT_NE(help, nullptr);
    const QList<TWebEntry> built = HelpWebEntries(ProjectAddresses());
    // Web entries, when there are some, stand at the end behind a separator line. Without them the
    // check is the last item, Count() - 1. With three of them and a Count() of 12, it is 12 - 1 -
    // 3 - 1 = 7: the line is item 8 and the pages are items 9 to 11.
    const int check = help->Count() - 1 - int(built.size()) - (built.isEmpty() ? 0 : 1);
    EXPECT_EQ(help->Items(check).Caption(), u"Check for update ..."_s);
    // Compares the menu with the project's addresses and not with a fixed answer, so the check
    // also holds for a build that has addresses.
    for (const char *caption : {"Homepage", "Download", "Donate"})
        EXPECT_EQ(test::FindMenuItem(*help, {QString::fromLatin1(caption)}) != nullptr,
                  std::any_of(built.begin(), built.end(),
                              [&](const TWebEntry &e) { return e.Caption == QLatin1String(caption); }))
            << caption;
}

// Puts the main form into its background state first, with both schedule timers on and the program
// minimized, so each check after FormShow sees a real change. The checkbox takes its state from
// Settings.KeepRunning.
TEST_F(MainWindowTest, ShowStopsTheScheduleTimerAndFillsTheStatusBar)
{
    TMainWindow window(Main);
    Main.tmSchedule.start();
    Main.Schedules->ScheduleTimerEnabled = true;
    Main.AppMinimized = true;
    Main.Settings.KeepRunning = true;
    CurrentUserName = u"ann"_s;
    window.FormShow();
    EXPECT_FALSE(Main.tmSchedule.isActive());
    EXPECT_FALSE(Main.Schedules->ScheduleTimerEnabled);
    EXPECT_FALSE(Main.AppMinimized);
    EXPECT_TRUE(window.cbSysTray.Checked());
    EXPECT_EQ(window.paUser.Caption(), u"User name: ann"_s);
    ASSERT_NE(window.pmiPrinter, nullptr);
    EXPECT_FALSE(window.pmiPrinter->Enabled());
    EXPECT_TRUE(window.Form.Caption().endsWith(u" - Control Panel"_s));
}

TEST_F(MainWindowTest, ClosingKeepsRunningOnlyWithTheOption)
{
    const QString ini = Dir + u"/Velkor.ini"_s;
    // The program ends when the option is off or the computer is to go down. The timer runs when
    // the program stays and a schedule is waiting. Row two stays without a timer because nothing
    // waits; row four ends in spite of the option because of DownTask.
    struct Case {
        bool Option;
        bool DownTask;
        bool WaitActive;
        bool Ends;
        bool TimerRuns;
    } cases[] = {
        {true, false, true, false, true},
        {true, false, false, false, false},
        {false, false, true, true, false},
        {true, true, true, true, false},
    };
    for (const Case &c : cases) {
        Quits = 0;
        // Without the file the settings are read as defaults, and the option found later was
        // written by this case's closing.
        QFile::remove(ini);
        Main.Settings.ReadFromIni(ini, Main.Cmd);
        // A timer still running from the row before would make the check of isActive() pass or
        // fail for the wrong reason.
        Main.tmSchedule.stop();
        Main.Dispatch.DownTask = c.DownTask;
        Main.Schedules->WaitActive = c.WaitActive;
        TMainWindow window(Main);
        int hides = 0;
        // The hook is also given false, for showing; just the hiding calls are counted.
        window.OnHide = [&hides](bool AHide) { hides += AHide ? 1 : 0; };
        window.Visible = true;
        window.cbSysTray.SetChecked(c.Option);
        // Query first, then close, the order in which a window system closes a window. The result
        // of FormClose says whether the program ends.
        window.FormCloseQuery();
        EXPECT_EQ(window.FormClose(), c.Ends) << c.Option << c.DownTask << c.WaitActive;
        EXPECT_EQ(Quits, c.Ends ? 1 : 0);
        EXPECT_EQ(hides, 1);
        EXPECT_EQ(Main.tmSchedule.isActive(), c.TimerRuns) << c.Option << c.DownTask << c.WaitActive;
        // A set option is kept in the settings file.
        const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
        EXPECT_EQ(saved.ReadBool(u"Config"_s, u"SysTray"_s, false), c.Option);
    }
    // The timer and the flag belong to Main, not to the windows of the loop, so the last row's
    // state is taken back here.
    Main.tmSchedule.stop();
    Main.Dispatch.DownTask = false;
}

// A settings file that cannot be written is told in a box once a session
// while windows show (else the first start's question comes back at every
// start without a word); without a display, or in a quiet run, only the
// service log (stderr) says so.
TEST_F(MainWindowTest, SettingsThatCannotBeSavedAreToldOnce)
{
    // A plain file where the settings folder should be: no write can work,
    // also for root.
    const QString blocked = Dir + u"/blocked"_s;
    test::WriteBytes(blocked, "a file, not a folder");
    const QString ini = blocked + u"/Velkor.ini"_s;
    const struct {
        bool Headless;
        TInteraction Mode;
        int Boxes;
    } cases[] = {
        {false, TInteraction::iaNone, 1},
        {true, TInteraction::iaNone, 0},
        {false, TInteraction::iaQuiet, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Headless << int(c.Mode));
        // A main form of its own gives each case a new session, so a message told in one case
        // cannot silence the next.
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        SetBuMainForm(&main);
        CmdLineValid = true;
        main.FormCreate({}, 0);
        main.OnQuit = [] {};
        main.Headless = c.Headless;
        main.Cmd.InterActiveMode = c.Mode;
        main.Settings.ReadFromIni(ini, main.Cmd);
        Messages.Texts.clear();
        // Two windows are opened and closed on the same main form. Both fail to save, yet one box
        // at most may come, so the memory of having told it must lie outside the window.
        for (int close = 0; close < 2; ++close) {
            TMainWindow window(main);
            window.Visible = true;
            window.FormCloseQuery();
            window.FormClose();
        }
        ASSERT_EQ(Messages.Texts.size(), c.Boxes) << Messages.Texts.join(u'|').toStdString();
        if (c.Boxes) {
            EXPECT_TRUE(Messages.Texts.first().contains(ini)) << Messages.Texts.first().toStdString();
        }
        main.tmSchedule.stop();
        // Puts the fixture's form back while this one still exists; the global pointer would
        // otherwise refer to a destroyed object.
        SetBuMainForm(&Main);
    }
}

// The program's end (tray, session end, shutdown after a run) while the
// window is visible closes it as the user does: the option and the lists
// are saved, and a ticked option keeps the program in the background
// unless the computer goes down.
TEST_F(MainWindowTest, EndWithTheWindowVisibleClosesItFirst)
{
    const QString ini = Dir + u"/Velkor.ini"_s;
    struct Case {
        bool Option;
        bool DownTask;
        bool Ends;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    for (const Case &c : cases) {
        Quits = 0;
        QFile::remove(ini);
        Main.Settings.ReadFromIni(ini, Main.Cmd);
        Main.Dispatch.DownTask = c.DownTask;
        Main.AppMinimized = false;
        TMainWindow window(Main);
        int closes = 0, hides = 0;
        // Plays the view: asked to close, it runs the same two steps as a click on the window's
        // close button.
        window.OnCloseWindow = [&] {
            ++closes;
            window.FormCloseQuery();
            window.FormClose();
        };
        window.OnHide = [&hides](bool AHide) { hides += AHide ? 1 : 0; };
        window.Visible = true;
        window.cbSysTray.SetChecked(c.Option);
        // Goes through OnCloseWindow once while the window is visible. With the option ticked and
        // no shutdown, the program stays, hidden, and AppMinimized is set.
        Main.EndProgram(false);
        EXPECT_EQ(closes, 1) << c.Option << c.DownTask;
        EXPECT_EQ(hides, 1);
        EXPECT_FALSE(window.Visible);
        EXPECT_EQ(Quits, c.Ends ? 1 : 0) << c.Option << c.DownTask;
        EXPECT_EQ(Main.AppMinimized, !c.Ends);
        ASSERT_TRUE(QFileInfo(ini).isFile()) << c.Option << c.DownTask;
        const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
        // The default is the opposite of the expected value, so a key that was not written fails
        // the check in each case.
        EXPECT_EQ(saved.ReadBool(u"Config"_s, u"SysTray"_s, !c.Option), c.Option);
        // Hidden, the next end ends at once.
        Quits = 0;
        // With the window hidden there is nothing left to close: closes stays at 1, and the
        // program quits even where the ticked option kept it running before.
        Main.EndProgram(false);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(Quits, 1);
    }
    // Without a view the window closes by itself.
    Main.Dispatch.DownTask = false;
    Quits = 0;
    TMainWindow window(Main);
    window.Visible = true;
    window.cbSysTray.SetChecked(false);
    Main.EndProgram(false);
    EXPECT_FALSE(window.Visible);
    EXPECT_EQ(Quits, 1);
    Main.tmSchedule.stop();
}

// The first call joins hint, text hint and the window's hint into one box. The second, for a
// control without any hint, must show no box, which is why one message is expected from two calls.
TEST_F(MainWindowTest, HintOfTheFocusedControlInABox)
{
    TMainWindow window(Main);
    window.Form.SetHint(u"The control panel"_s);
    window.ShowControlHint({u"Destination"_s, true, u"Folder"_s, false, QString()});
    window.ShowControlHint({});
    EXPECT_EQ(Messages.Texts, QStringList{u"Destination\r\nFolder\r\nThe control panel"_s});
}

// "View > Set to default position/size" moves or resizes a visible window
// at once and keeps its current size or place; a hidden one only later.
TEST_F(MainWindowTest, DefaultPlaceOfAVisibleWindowAtOnce)
{
    // Flag 1 resets the place and flag 2 the size. Row one gives place 50 with the current 640 by
    // 480, row two the current place with the default 800 by 600.
    struct Case {
        bool Visible;
        int Flags;
        TFormPos Placed; // what the window then shows
    } cases[] = {
        {true, 1, {50, 50, 50, 50, 640, 480}},
        {true, 2, {10, 20, 30, 40, 800, 600}},
        {false, 1, {}},
    };
    for (const Case &c : cases) {
        TMainWindow window(Main);
        Main.Settings.DefWidth = 800;
        Main.Settings.DefHeight = 600;
        Main.Settings.FormPos = {1, 1, 1, 1, 100, 100};
        const TFormPos shown{10, 20, 30, 40, 640, 480};
        // Stays empty when the window is not placed, which is what the hidden case expects.
        std::optional<TFormPos> placed;
        // Stands for the view writing the window's real place to the settings. This must come
        // before the reset: otherwise the part to be kept would come from the old stored values, 1
        // and 100, and not from the window.
        window.OnStorePlace = [&] { Main.Settings.FormPos = shown; };
        window.OnRestorePlace = [&] { placed = Main.Settings.FormPos; };
        window.Visible = c.Visible;
        window.ResetPlaceClick(c.Flags);
        ASSERT_EQ(placed.has_value(), c.Visible) << c.Flags;
        if (placed) {
            const TFormPos &p = *placed;
            EXPECT_EQ((std::array{p.xprim, p.xmult, p.yprim, p.ymult, p.w, p.h}),
                      (std::array{c.Placed.xprim, c.Placed.xmult, c.Placed.yprim, c.Placed.ymult, c.Placed.w,
                                  c.Placed.h}))
                << c.Flags;
        }
        window.Visible = false;
    }
}

// The box has two independent outputs: the button gives the choice that is returned, and the
// option decides whether the preferences open afterwards.
TEST_F(MainWindowTest, FirstStartChoice)
{
    TMainWindow window(Main);
    TChoiceAnswers answers;
    TNoFile files;
    QList<int> pages;
    Main.OnEditPreferences = [&pages](TBuMainForm &, int AIndex, TVlSettings &) {
        pages << AIndex;
        return false;
    };
    // Closing the box keeps the defaults; the preferences option is there.
    answers.Answer = -1;
    EXPECT_EQ(window.AskFirstStart(), TFirstStartChoice::fsDefault);
    ASSERT_EQ(answers.Captions.size(), 1);
    EXPECT_TRUE(answers.Captions[0].startsWith(u"The program was started for the first time on your computer."_s));
    EXPECT_EQ(answers.ButtonCaptions, (QStringList{u"Import"_s, u"Default"_s}));
    EXPECT_TRUE(answers.OptionEnabled);
    EXPECT_TRUE(files.Titles.isEmpty());
    EXPECT_TRUE(pages.isEmpty());

    // "Import" goes straight to the archive's file dialog.
    answers.Answer = 0;
    EXPECT_EQ(window.AskFirstStart(), TFirstStartChoice::fsImport);
    // The picker was cancelled, yet the result above is fsImport: it tells the button pressed, not
    // whether something was imported.
    EXPECT_EQ(files.Titles, QStringList{u"Import program preferences and task files"_s});
    EXPECT_TRUE(pages.isEmpty());

    // The option opens the preferences on the copy options page, after
    // either answer.
    answers.CheckOption = true;
    for (int answer : {-1, 0}) {
        pages.clear();
        answers.Answer = answer;
        window.AskFirstStart();
        EXPECT_EQ(pages, QList<int>{int(TPrefsPage::ppCopy)}) << answer;
    }
}

// InitProgram asks only when the settings file of the default place is
// missing, never for one named on the command line ("/ini:", "/portable").
TEST_F(MainWindowTest, InitProgramAsksAtTheFirstStartOnly)
{
    // Asked is true for just one row: no file on disk and no argument that names its place.
    struct Case {
        QStringList Args;
        bool CreateIni;
        bool Asked;
    } cases[] = {
        {{}, false, true},
        {{}, true, false},
        {{u"/ini:"_s + Dir + u"/missing.ini"_s}, false, false},
        {{u"/portable"_s}, false, false},
    };
    for (const Case &c : cases) {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        SetBuMainForm(&main);
        CmdLineValid = true;
        main.Headless = true;
        main.FormCreate(c.Args, 0);
        // IniName is read after FormCreate has taken the arguments, and the file is removed or
        // written before InitProgram looks for it. Another order would test the wrong path or come
        // too late.
        QFile::remove(main.IniName);
        if (c.CreateIni)
            test::PutFile(main.IniName, "[Config]\r\nSysTray=0\r\n");
        int asked = 0;
        main.OnFirstStart = [&asked] { ++asked; };
        main.InitProgram();
        // Stops the start timer, so its work cannot run on a form that is about to be destroyed.
        main.tmStart.stop();
        EXPECT_EQ(asked, c.Asked ? 1 : 0) << c.Args.join(u' ').toStdString() << c.CreateIni;
        QFile::remove(main.IniName);
        SetBuMainForm(&Main);
    }
}

// The start shows the dark style for "/dark"; otherwise DarkMode of the
// configuration file (on when missing) lets the desktop's preference
// decide. The first start's question shows in it already.
TEST_F(MainWindowTest, InitProgramAppliesTheStyle)
{
    const QString oldCfg = ConfigFileName();
    const QString cfg = Dir + u"/style/Velkor.cfg"_s;
    QDir().mkpath(Dir + u"/style"_s);
    SetConfigFileName(cfg);
    // Row one: "/dark" wins over both DarkMode=0 and a light desktop. Without it, dark needs two
    // things, DarkMode not switched off and a desktop that prefers dark; no preference counts as
    // light.
    struct Case {
        QStringList Args;
        const char *Cfg; // nullptr: no file
        TColorScheme Desktop;
        bool Dark;
    } const cases[] = {
        {{u"/dark"_s}, "[Config]\r\nDarkMode=0\r\n", TColorScheme::csPreferLight, true},
        {{}, nullptr, TColorScheme::csPreferDark, true},
        {{}, "[Config]\r\nDarkMode=1\r\n", TColorScheme::csPreferDark, true},
        {{}, nullptr, TColorScheme::csPreferLight, false},
        {{}, nullptr, TColorScheme::csNoPreference, false},
        {{}, "[Config]\r\nDarkMode=0\r\n", TColorScheme::csPreferDark, false},
    };
    for (const Case &c : cases) {
        // Lives for one case: it sets the desktop's preference and keeps one case's style from
        // showing in the next.
        test::TScopedStyles styles(c.Desktop);
        QFile::remove(cfg);
        if (c.Cfg)
            test::WriteBytes(cfg, QByteArray(c.Cfg));
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        SetBuMainForm(&main);
        CmdLineValid = true;
        main.Headless = true;
        main.FormCreate(c.Args, 0);
        QString askedIn;
        // Keeps the style in use at the moment of the question. Being equal to the final one
        // below, it shows that the style was set before the question and did not change after it.
        main.OnFirstStart = [&askedIn] { askedIn = ActiveStyleName(); };
        main.InitProgram();
        main.tmStart.stop();
        EXPECT_EQ(ActiveStyleName(), c.Dark ? kDarkStyleName : kSystemStyleName)
            << c.Args.join(u' ').toStdString() << (c.Cfg ? c.Cfg : "no file") << int(c.Desktop);
        EXPECT_EQ(askedIn, ActiveStyleName()) << c.Args.join(u' ').toStdString() << (c.Cfg ? c.Cfg : "no file");
        // The question comes just for a missing settings file, so one left by this case would
        // silence the next.
        QFile::remove(main.IniName);
        SetBuMainForm(&Main);
    }
    SetConfigFileName(oldCfg);
}

// Uses a language list of its own. The menu has the system default first and then the languages by
// name, so French comes before German although the file lists German first. The language in use is
// global and is set back at the end.
TEST_F(MainWindowTest, LanguageMenu)
{
    const TLangCodeString before = CurrentLangCode();
    const QString dir = test::MakeTempDir(u"lang"_s);
    test::WriteBytes(dir + u"/Language.cfg"_s, "de=German\r\nfr=French\r\n");
    SaveLanguage(u"fr"_s);
    UseLanguage(u"fr"_s);
    TMainWindow window(Main);
    window.LoadLanguages(dir);
    ASSERT_NE(window.pmiLanguage, nullptr);
    TMenuItemState &menu = *window.pmiLanguage;
    QStringList captions;
    for (int i = 0; i < menu.Count(); ++i)
        captions << (menu.Items(i).Checked() ? u"*"_s : QString()) + menu.Items(i).Caption();
    EXPECT_EQ(captions, (QStringList{u"&System default"_s, u"*French"_s, u"German"_s}));

    // The language in use: nothing changes, not even the caption.
    window.Form.SetCaption(u"unchanged"_s);
    // Item 1 is French, the language in use. The made-up caption would be overwritten if the texts
    // were set again, so its survival shows that the click did nothing.
    menu.Items(1).Click();
    EXPECT_EQ(window.Form.Caption(), u"unchanged"_s);
    EXPECT_EQ(CurrentLangCode(), u"fr"_s);

    // Another one is used and the window's texts are set again.
    menu.Items(2).Click();
    // Choosing item 2 switches the language, moves the check mark and replaces the made-up
    // caption.
    EXPECT_EQ(CurrentLangCode(), u"de"_s);
    EXPECT_TRUE(window.Form.Caption().endsWith(u"Control Panel"_s));
    EXPECT_TRUE(menu.Items(2).Checked());
    EXPECT_FALSE(menu.Items(1).Checked());

    SaveLanguage(before);
    UseLanguage(before);
}

// The languages the build ships: English and German, each under its own
// name; choosing German shows the window in the German catalogue's texts
// and the list's German names.
TEST_F(MainWindowTest, ShippedLanguagesInTheMenu)
{
    const TLangCodeString before = CurrentLangCode();
    const QString oldCfg = ConfigFileName();
    // Uses a configuration file in a temporary folder while the test runs, so the language choices
    // made here do not concern the usual one.
    SetConfigFileName(test::MakeTempDir(u"cfg"_s) + u"/Velkor.cfg"_s);
    BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
    SaveLanguage(u"en"_s);
    UseLanguage(u"en"_s);
    TMainWindow window(Main);
    window.LoadLanguages(QStringLiteral(VL_BIN_DIR));
    ASSERT_NE(window.pmiLanguage, nullptr);
    TMenuItemState &menu = *window.pmiLanguage;
    // Reads the menu afresh at each call, because the switch of language changes both the names
    // and the check mark. An asterisk stands for checked.
    const auto captions = [&menu] {
        QStringList list;
        for (int i = 0; i < menu.Count(); ++i)
            list << (menu.Items(i).Checked() ? u"*"_s : QString()) + menu.Items(i).Caption();
        return list;
    };
    EXPECT_EQ(captions(), (QStringList{u"&System default"_s, u"Deutsch"_s, u"*English"_s}));
    // The tray menu, made in English, follows the switch without a restart.
    TMainTray &tray = Main.Tray();
    ASSERT_NE(test::FindMenuItem(tray.pmTaskbar, {u"Restore"_s, u"Open dialog ..."_s}), nullptr);

    menu.Items(1).Click();
    EXPECT_EQ(CurrentLangCode(), u"de"_s);
    const QString controlPanel = Tr("Control Panel");
    // Without a catalogue Tr would return the English text, and the caption check below would pass
    // without showing anything.
    EXPECT_NE(controlPanel, u"Control Panel"_s) << "no German catalogue";
    EXPECT_TRUE(window.Form.Caption().endsWith(controlPanel)) << window.Form.Caption().toStdString();
    // The names of the German list, the selected one checked.
    const QStringList german = captions();
    ASSERT_EQ(german.size(), 3);
    EXPECT_TRUE(german.contains(u"*Deutsch"_s)) << german.join(u',').toStdString();
    // After the switch the English entry has to appear under its German name, so the old caption
    // must be gone.
    EXPECT_FALSE(german.contains(u"English"_s)) << german.join(u',').toStdString();
    EXPECT_NE(test::FindMenuItem(tray.pmTaskbar, {u"Wiederherstellen"_s, u"Dialog öffnen ..."_s}), nullptr);
    EXPECT_NE(test::FindMenuItem(tray.pmTaskbar, {u"Anzeigen"_s, u"Protokolldatei"_s}), nullptr);
    EXPECT_NE(test::FindMenuItem(tray.pmTaskbar, {u"Programm beenden"_s}), nullptr);

    // Undoes the set-up in reverse order: language, catalogue folder, configuration file name. The
    // language is thus put back while the temporary file name still holds.
    SaveLanguage(before);
    UseLanguage(before);
    BindTextDomains(ProgramPath + u"locale/"_s);
    SetConfigFileName(oldCfg);
}

TEST_F(MainWindowTest, MissingChangelogIsReported)
{
    const QString file = ProgramPath + u"changelog-e.txt"_s;
    // The expected message depends on the file being absent from the program folder, so the test
    // stops here if there is one.
    ASSERT_FALSE(QFile::exists(file));
    EXPECT_FALSE(ShowChangelog());
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_EQ(Messages.Texts[0], u"File\r\n\""_s + file + u"\"\r\nnot found!"_s);
}

// The start selects the printer named in the settings, else the display's
// default one, and keeps the name in use; the status bar tells it.
TEST_F(MainWindowTest, PrinterOfTheStartInTheStatusBar)
{
    // Wanted is the name in the settings file, Chosen the one kept after the start. A wanted
    // printer that is not installed, or an empty name, leads to the default; with none installed
    // the name becomes empty, even though one was wanted.
    struct Case {
        QStringList Installed;
        QString Default, Wanted, Chosen, Status;
    } cases[] = {
        {{u"Lab"_s, u"Office"_s}, u"Lab"_s, u"Office"_s, u"Office"_s, u"Printer: Office"_s},
        {{u"Lab"_s, u"Office"_s}, u"Lab"_s, u"Gone"_s, u"Lab"_s, u"Printer: Lab"_s},
        {{u"Lab"_s, u"Office"_s}, u"Office"_s, QString(), u"Office"_s, u"Printer: Office"_s},
        {{}, QString(), u"Office"_s, QString(), u"No printer available"_s},
    };
    for (const Case &c : cases) {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        SetBuMainForm(&main);
        CmdLineValid = true;
        main.Headless = true;
        // The argument names the settings file, which is written further down, before InitProgram
        // reads it.
        main.FormCreate({u"/ini:"_s + Dir + u"/printer.ini"_s}, 0);
        int asked = 0;
        // Plays the display's printer selection: nothing when none is installed, the wanted one if
        // present, else the default. An empty name is not in the list and so also gives the
        // default.
        main.OnSelectPrinter = [&](const QString &AWanted) {
            ++asked;
            if (c.Installed.isEmpty())
                return QString();
            if (c.Installed.contains(AWanted))
                return AWanted;
            return c.Default;
        };
        // The printer of the settings file's [Printer] section.
        test::WriteBytes(Dir + u"/printer.ini"_s, "[Printer]\r\nPrinter=" + c.Wanted.toUtf8() + "\r\n");
        main.InitProgram();
        main.tmStart.stop();
        // Checks that the hook was used at all; how often it is asked is left open.
        EXPECT_GT(asked, 0);
        EXPECT_EQ(VlSettings.PrinterSettings.PrtName, c.Chosen) << c.Wanted.toStdString();
        EXPECT_EQ(main.PrinterAvailable(), !c.Installed.isEmpty());
        TMainWindow window(main);
        window.FormShow();
        EXPECT_EQ(window.paPrinter.Caption(), c.Status) << c.Wanted.toStdString();
        // Settings read again (an import) name a printer that is gone: the
        // default one is chosen again.
        test::WriteBytes(Dir + u"/printer.ini"_s, "[Printer]\r\nPrinter=Gone\r\n");
        main.ReadSettings();
        EXPECT_EQ(VlSettings.PrinterSettings.PrtName, c.Installed.isEmpty() ? QString() : c.Default);
        SetBuMainForm(&Main);
    }
    // VlSettings is global and is not reset with the main forms of the loop, so the name is
    // cleared for the tests after this one.
    VlSettings.PrinterSettings.PrtName.clear();
}


// A page chosen by the user starts as its page says; a window opened at a
// tool page shows that page alone (no new-task offer of the backup page);
// the tray's "Velkor" opens the backup page and its "Log file" shows the
// last run's log.
TEST_F(MainWindowTest, ChosenPagesStartAsTheirPagesSay)
{
    // The task folder is global. Pointing it at the empty temporary folder also ensures that no
    // backup task is found, which is what makes the backup page offer a new one.
    const QString savedFolder = TaskFolder;
    TaskFolder = Dir + u"/"_s;
    int newTasks = 0;
    Form.OnShowModal = [] { return 0; };
    // Counts the offers of a new task and cancels each, so no task appears and the next showing
    // offers again.
    Form.OnCreateNewTask = [&newTasks](const QString &, bool, const TFtpParams &) {
        ++newTasks;
        return int(mrCancel);
    };
    {
        // The block ends window and panel before the task folder is put back.
        TMainWindow window(Main);
        TControlPanel panel(Main, window);
        window.ShowPage(P::mpRestore);
        window.FormShow();
        // The restore page was chosen before the window is shown, so the backup page did not start
        // and made no offer.
        EXPECT_EQ(newTasks, 0);
        EXPECT_EQ(window.Page(), P::mpRestore);
        // No backup task: the backup page offers a new one, chosen or shown.
        window.sbBackup.Click();
        EXPECT_EQ(window.Page(), P::mpBackup);
        EXPECT_EQ(newTasks, 1);
        // Showing the window starts the current page again: the backup page still has no task, so
        // the count goes from 1 to 2.
        window.FormShow();
        EXPECT_EQ(newTasks, 2);

        // The schedules page shows the current task's first entry.
        const QString task = TaskFolder + u"Photos.buj"_s;
        test::WriteBytes(task, "[Global]\nDestination=/mnt/b\n");
        // Takes an entry other than the first, so that ShownEntry() giving 3 cannot be a mere
        // start value of 0.
        TAutoTask &entry = Main.Settings.AutoTasks[3];
        entry.TaskName = u"Photos"_s;
        entry.TaskPath = task;
        entry.BuProcess = TAutoStart::asLogon;
        // The entry was changed directly in the settings, so the flags derived from the entries
        // are brought up to date before the page uses them.
        Main.Schedules->UpdateScheduleFlags();
        Main.CurrentTask = task;
        window.sbAuto.Click();
        EXPECT_EQ(window.Page(), P::mpAutoBackup);
        EXPECT_EQ(Main.SchedulesPage->ShownEntry(), 3);

        QList<TMainPage> shown;
        Main.OnShowMainWindow = [&shown](TMainPage APage) {
            shown << APage;
            return true;
        };
        // Leaves the backup page first, so that mpBackup in the list below comes from the tray
        // entry and not from the page already open.
        window.ShowPage(P::mpVerify);
        Main.Tray().itVelkor->Click();
        EXPECT_EQ(shown, QList<TMainPage>{P::mpBackup});

        QStringList service;
        // Captures the service log's lines, since the path of the log shown is expected there. The
        // sink refers to a local list and is therefore removed right after the click.
        SetServiceLogSink([&service](const QString &ALine) { service << ALine; });
        Form.LastLogFile = Dir + u"/last-run.log"_s;
        test::WriteBytes(Form.LastLogFile, "Velkor - log\r\n");
        TMenuItemState *log = test::FindMenuItem(Main.Tray().pmTaskbar, {u"Show"_s, u"Log file"_s});
        ASSERT_NE(log, nullptr);
        log->Click();
        SetServiceLogSink({});
        EXPECT_TRUE(service.join(u'\n').contains(Form.LastLogFile)) << service.join(u'\n').toStdString();
        // The hook refers to the local list of pages, which ends with this block while Main lives
        // on.
        Main.OnShowMainWindow = nullptr;
    }
    TaskFolder = savedFolder;
}

} // namespace
} // namespace vl
