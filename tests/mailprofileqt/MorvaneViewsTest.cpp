// Morvane's window and profile choice on the offscreen platform: every
// widget shows its control state, what the user does reaches the logic,
// errors of a command end in a box, and the installed views answer the
// logic's dialogs.
#include "mailprofile/qt/MainFormView.h"
#include "mailprofile/qt/QtMorvaneViews.h"
#include "mailprofile/qt/SelectProfileDialogView.h"

#include "mailprofile/MvMain.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/qt/LeadingBlankItemDelegate.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"
#include "ui/AccessKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace vl;
using namespace vl::MvMain;
using namespace Qt::StringLiterals;
using test::Child;
using test::WhenModal;

namespace {

// A window logic set up by hand, without FormCreate: a few fields and
// controls as showing a profile fills them.
class MorvaneWindowTest : public ::testing::Test {
protected:
    // Only the form's state is filled here, not the window. A test can therefore still change
    // fields and handlers before its first call of View().
    MorvaneWindowTest()
    {
        // Closing the window writes the settings: into the test's folder.
        Form.IniName = Dir.filePath(u"Morvane.ini"_s);
        Form.MailProfile = u"work"_s;
        Form.DestDir = u"/media/backup/Mail"_s;
        Form.edProfile.SetText(u"work"_s);
        Form.edMailDir.SetText(u"<Thunderbird>/k2x9.work"_s);
        Form.edDestDir.SetText(Form.DestDir);
        Form.edExclFiles.SetText(u"parent.lock,global-messages-db.sqlite"_s);
        Form.cbStatus.SetItems({u"Wait for user"_s, u"Close automatically"_s, u"Quiet"_s});
        Form.cbStatus.SetItemIndex(1);
        Form.cbLogFile.SetItems({u"Short"_s, u"Long"_s});
        Form.cbLogFile.SetItemIndex(0);
        // Removed before the box is checked, so that no handler of the logic can run while the
        // fixture is being built.
        Form.cbCalendar.OnClick = nullptr;
        Form.cbCalendar.SetChecked(true);
    }

    // The view is made after the fixture's state, as the program does.
    TMainFormView &View()
    {
        // Made at the first call and kept; later calls return the same window. Processing the
        // events lets the show take effect before a test looks at visibility or geometry.
        if (!FView) {
            FView = std::make_unique<TMainFormView>(Form);
            FView->show();
            QApplication::processEvents();
        }
        return *FView;
    }

    QTemporaryDir Dir;
    TMainForm Form;
    // Declared last and so destroyed first: the view refers to Form and takes its hooks out of it
    // when it goes, which needs Form to be alive. The temporary folder, declared first, goes last.
    std::unique_ptr<TMainFormView> FView;
};

} // namespace

// A first start asks for the backup folder over the shown window, not in a
// folder dialog alone on the screen; given up, the window goes again.
TEST_F(MorvaneWindowTest, FirstStartAsksForTheBackupFolderOverTheShownWindow)
{
    struct TAskingDirViews : IDirDialogViews {
        std::vector<bool> WindowShown; // one entry per question
        void ExecuteShellDirDialog(TShellDirDialog &ADialog) override
        {
            // RunMorvaneWindow makes its own window, which the test has no pointer to, so it is
            // looked for among the application's top-level widgets at the moment of the question.
            const QWidgetList tops = QApplication::topLevelWidgets();
            WindowShown.push_back(std::any_of(tops.begin(), tops.end(), [](QWidget *w) {
                return dynamic_cast<TMainFormView *>(w) && w->isVisible();
            }));
            // Answers the question as a user who gives up. Without an answer here the dialog would
            // end with no button pressed.
            ADialog.btbCancel.UserClick();
        }
        void ExecuteShowFiles(TShowFilesDialog &) override {}
    } views;
    // The address of a local object is installed, so it is taken out again below before the object
    // goes out of scope.
    SetDirDialogViews(&views);
    Form.DestDir.clear();
    Form.edDestDir.SetText(QString());
    Form.ProfFound = true;
    Form.VlPath = u"/bin/true"_s;
    Form.JobDir = Dir.filePath(u"jobs"_s) + u'/';

    // Giving up the folder is a normal end with the result 0. The comparison below holds only if
    // exactly one question was asked and the window was visible during it.
    EXPECT_EQ(RunMorvaneWindow(Form), 0);
    SetDirDialogViews(nullptr);
    FreeShellDirDialog();
    EXPECT_EQ(views.WindowShown, std::vector<bool>{true});
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(dynamic_cast<TMainFormView *>(w) && w->isVisible());
}

TEST_F(MorvaneWindowTest, EveryButtonReachesItsControlState)
{
    // Pairs each widget's object name with a pointer to the member that holds its state, so that
    // one loop can check the widget and the state against each other.
    const struct {
        const char *Name;
        TButtonState TMainForm::*State;
    } buttons[] = {{"btnProfile", &TMainForm::btnProfile},     {"btnShowFiles", &TMainForm::btnShowFiles},
                   {"btnMove", &TMainForm::btnMove},           {"btnDestDir", &TMainForm::btnDestDir},
                   {"btnVolume", &TMainForm::btnVolume},       {"btnPlaceholder", &TMainForm::btnPlaceholder},
                   {"btnFixedPwd", &TMainForm::btnFixedPwd},   {"btnMail", &TMainForm::btnMail},
                   {"btnExclFiles", &TMainForm::btnExclFiles}, {"btnExclTypes", &TMainForm::btnExclTypes},
                   {"btnBackup", &TMainForm::btnBackup},       {"btnRestore", &TMainForm::btnRestore},
                   {"btnShortcut", &TMainForm::btnShortcut},   {"btnSchedule", &TMainForm::btnSchedule},
                   {"btnShowLog", &TMainForm::btnShowLog},     {"btnInfo", &TMainForm::btnInfo},
                   {"btnHelp", &TMainForm::btnHelp},           {"btnQuit", &TMainForm::btnQuit}};
    TMainFormView &view = View();
    auto *pages = Child<QTabWidget>(&view, "pcOptions");
    ASSERT_NE(pages, nullptr);
    // Holds the address of the state that was passed as sender. Comparing addresses shows not just
    // that some handler ran but that the click arrived with the right control.
    const TControlState *clicked = nullptr;
    // The view already exists here, so a handler set now is reached only if the view looks it up
    // at the time of the click. Enabling and showing come first, since a button the logic has
    // switched off would not react.
    for (const auto &button : buttons) {
        TButtonState &state = Form.*button.State;
        state.SetEnabled(true);
        state.SetVisible(true);
        state.OnClick = [&clicked](TControlState &ASender) { clicked = &ASender; };
    }
    for (const auto &button : buttons) {
        SCOPED_TRACE(button.Name);
        auto *widget = Child<QAbstractButton>(&view, button.Name);
        ASSERT_NE(widget, nullptr);
        // The page that holds the button is shown.
        for (int page = 0; page < pages->count(); ++page)
            if (pages->widget(page)->isAncestorOf(widget))
                Form.pcOptions.SetActivePage(page);
        // Lets the change of page and the layout finish; the rectangle compared below is read from
        // the widget's real place.
        QApplication::processEvents();
        clicked = nullptr;
        widget->click();
        EXPECT_EQ(clicked, &(Form.*button.State));
        ASSERT_TRUE(Form.ScreenRectOf);
        // The logic knows no widgets and asks this hook where a control is. The answer is in
        // screen coordinates, hence mapToGlobal for the widget's corner.
        EXPECT_EQ(Form.ScreenRectOf(Form.*button.State), QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
        // A disabled command does not run.
        (Form.*button.State).SetEnabled(false);
        EXPECT_FALSE(widget->isEnabled());
        clicked = nullptr;
        // click() does nothing on a disabled button in Qt. The pointer was cleared just before, so
        // a leftover from the first click cannot hide a call.
        widget->click();
        EXPECT_EQ(clicked, nullptr);
    }
}

TEST_F(MorvaneWindowTest, ChecksEditsChoicesAndPagesGoBothWays)
{
    TMainFormView &view = View();
    auto *pages = Child<QTabWidget>(&view, "pcOptions");
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 2);
    const struct {
        const char *Name;
        TCheckBoxState TMainForm::*State;
        int Page;
    } boxes[] = {{"cbCalendar", &TMainForm::cbCalendar, 0}, {"cbNoCompress", &TMainForm::cbNoCompress, 0},
                 {"cbEncrypt", &TMainForm::cbEncrypt, 0},   {"cbFixedPwd", &TMainForm::cbFixedPwd, 0},
                 {"cbSync", &TMainForm::cbSync, 0},         {"cbRecycler", &TMainForm::cbRecycler, 0},
                 {"cbOnTop", &TMainForm::cbOnTop, 1},       {"cbMail", &TMainForm::cbMail, 1}};
    for (const auto &box : boxes) {
        SCOPED_TRACE(box.Name);
        TCheckBoxState &state = Form.*box.State;
        // Without a handler the click changes nothing but the box, and the state can be put back
        // afterwards.
        state.OnClick = nullptr;
        state.SetEnabled(true);
        state.SetVisible(true);
        auto *widget = Child<QCheckBox>(&view, box.Name);
        ASSERT_NE(widget, nullptr);
        // indexOf gives -1 for a widget that is not a page, so this also requires the box to be a
        // direct child of its page.
        EXPECT_EQ(pages->indexOf(widget->parentWidget()), box.Page);
        Form.pcOptions.SetActivePage(box.Page);
        EXPECT_EQ(pages->currentIndex(), box.Page);
        QApplication::processEvents();
        // Taken from the state and not assumed: the fixture checks cbCalendar, while other boxes
        // keep what the form gave them.
        const bool before = state.Checked();
        EXPECT_EQ(widget->isChecked(), before);
        // First the way from the widget to the state, then with SetChecked the way back. Each is
        // checked on the side that was not touched.
        widget->click();
        EXPECT_EQ(state.Checked(), !before);
        state.SetChecked(before);
        EXPECT_EQ(widget->isChecked(), before);
    }

    // The user's page reaches the logic.
    Form.pcOptions.SetActivePage(0);
    // The loop above changed pages from the logic's side; here the tab widget itself is switched,
    // as a user's click on a tab would do.
    pages->setCurrentIndex(1);
    EXPECT_EQ(Form.pcOptions.ActivePage(), 1);

    // Fields the logic filled are shown; the folder typed reaches it.
    EXPECT_EQ(Child<QLineEdit>(&view, "edProfile")->text(), u"work"_s);
    EXPECT_EQ(Child<QLineEdit>(&view, "edMailDir")->text(), u"<Thunderbird>/k2x9.work"_s);
    EXPECT_TRUE(Child<QLineEdit>(&view, "edMailDir")->isReadOnly());
    auto *dest = Child<QLineEdit>(&view, "edDestDir");
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->text(), u"/media/backup/Mail"_s);
    int changes = 0;
    Form.edDestDir.OnChange = [&changes](TControlState &) { ++changes; };
    dest->setFocus();
    // Puts the caret behind the existing text without selecting it, so the typed characters are
    // appended and replace nothing.
    dest->end(false);
    QTest::keyClicks(dest, u"/%date%"_s);
    EXPECT_EQ(Form.edDestDir.Text(), u"/media/backup/Mail/%date%"_s);
    // One change for each typed character: "/%date%" has seven.
    EXPECT_EQ(changes, 7);
    Form.edDestDir.SetText(u"/srv/backup"_s);
    EXPECT_EQ(dest->text(), u"/srv/backup"_s);

    int chosen = -1;
    Form.cbStatus.OnChange = [&chosen, this](TControlState &) { chosen = Form.cbStatus.ItemIndex(); };
    auto *status = Child<QComboBox>(&view, "cbStatus");
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->count(), 3);
    EXPECT_EQ(status->currentIndex(), 1);
    status->setCurrentIndex(2);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test sends
    // the signal itself. The handler must then already find the new index 2 in the state.
    Q_EMIT status->activated(2);
    EXPECT_EQ(chosen, 2);
    Form.cbLogFile.SetItemIndex(1);
    EXPECT_EQ(Child<QComboBox>(&view, "cbLogFile")->currentText(), u"Long"_s);
    // The status items are drawn with their leading blank.
    EXPECT_NE(dynamic_cast<TLeadingBlankItemDelegate *>(status->itemDelegate()), nullptr);

    // A control the logic hides goes from the window.
    Form.pcOptions.SetActivePage(1);
    QApplication::processEvents();
    auto *wait = Child<QLineEdit>(&view, "edWait");
    // isVisible is true only if the parents are visible too, so the page with the field was
    // brought to the front first.
    Form.laWait.SetVisible(true);
    Form.edWait.SetVisible(true);
    EXPECT_TRUE(wait->isVisible());
    Form.edWait.SetVisible(false);
    EXPECT_FALSE(wait->isVisible());
}

TEST_F(MorvaneWindowTest, CaptionsFromTheLogicReplaceTheFormsTexts)
{
    TMainFormView &view = View();
    // The line break has to arrive in the label unchanged.
    Form.laProgram.SetCaption(u"Morvane - Vers. 4.6\nann"_s);
    Form.laProfile.SetCaption(u"Mail profile"_s);
    Form.btnBackup.SetCaption(u"Start backup"_s);
    Form.cbCalendar.SetCaption(u"Include calendar data"_s);
    Form.Form.SetCaption(u"Backup and restore Thunderbird mail data"_s);
    EXPECT_EQ(Child<QLabel>(&view, "laProgram")->text(), u"Morvane - Vers. 4.6\nann"_s);
    // The mark of an access key is removed before comparing, so the test holds whether or not the
    // view gives the text such a key.
    EXPECT_EQ(WithoutAccessKey(Child<QLabel>(&view, "laProfile")->text()), u"Mail profile"_s);
    EXPECT_EQ(WithoutAccessKey(Child<QPushButton>(&view, "btnBackup")->text()), u"Start backup"_s);
    EXPECT_EQ(WithoutAccessKey(Child<QCheckBox>(&view, "cbCalendar")->text()), u"Include calendar data"_s);
    EXPECT_EQ(view.windowTitle(), u"Backup and restore Thunderbird mail data"_s);

    // A glyph-only button tells what it does in its tool tip: the hint,
    // else the caption.
    auto *folder = Child<QAbstractButton>(&view, "btnDestDir");
    ASSERT_NE(folder, nullptr);
    // Clearing the hint forces the fallback to the caption. Its access mark must not show in the
    // tool tip: "&Folder" becomes "Folder".
    Form.btnDestDir.SetHint(QString());
    Form.btnDestDir.SetCaption(u"&Folder"_s);
    EXPECT_EQ(folder->toolTip(), u"Folder"_s);
    // A hint set later takes over from the caption, so the tool tip has to be worked out again at
    // each change.
    Form.btnDestDir.SetHint(u"Select destination directory"_s);
    EXPECT_EQ(folder->toolTip(), u"Select destination directory"_s);
}

TEST_F(MorvaneWindowTest, AnErrorOfACommandEndsInABox)
{
    // Handlers set before the view exists, as the logic sets them.
    Form.btnShowLog.OnClick = [](TControlState &) { throw std::runtime_error("Log file not found: mv-work.log"); };
    Form.cbSync.OnClick = [](TControlState &) { throw std::runtime_error("Task file cannot be written"); };
    TMainFormView &view = View();
    // Has to exist before the clicks. The texts are then compared in the order of the clicks, one
    // box for each failed command.
    test::TMessageRecorder boxes;
    Child<QAbstractButton>(&view, "btnShowLog")->click();
    Child<QCheckBox>(&view, "cbSync")->click();
    EXPECT_EQ(boxes.Texts, (QStringList{u"Log file not found: mv-work.log"_s, u"Task file cannot be written"_s}));
    // A failed command ends with its box; it must not take the window with it.
    EXPECT_TRUE(view.isVisible());
}

TEST_F(MorvaneWindowTest, CaretOfTheBackupFolderEdit)
{
    TMainFormView &view = View();
    // A hook that the view fills in, since the logic cannot ask a widget for its caret. It is
    // empty as long as there is no view, as the end of this test shows.
    ASSERT_TRUE(Form.DestDirCaret);
    // No caret placed yet: the logic inserts at the end.
    EXPECT_EQ(Form.DestDirCaret(), -1);
    auto *dest = Child<QLineEdit>(&view, "edDestDir");
    ASSERT_NE(dest, nullptr);
    // A widget gets the keyboard focus only in the active window, so activating comes before
    // setFocus.
    view.activateWindow();
    dest->setFocus();
    // Position 6 lies right behind "/media", well before the end of the text, so it cannot be
    // mistaken for the place where an insertion goes without a caret.
    dest->setCursorPosition(6);
    EXPECT_EQ(Form.DestDirCaret(), 6);
    // The placeholder button takes the focus; the caret stays known.
    Child<QAbstractButton>(&view, "btnPlaceholder")->setFocus();
    EXPECT_EQ(Form.DestDirCaret(), 6);
    // A new text from the logic: no caret of the user's in it.
    Form.edDestDir.SetText(u"/media/%date%"_s);
    EXPECT_EQ(Form.DestDirCaret(), -1);
    // The hook refers to the view, so it must be empty once the view is gone; a call through it
    // would otherwise reach a destroyed object.
    FView.reset();
    EXPECT_FALSE(Form.DestDirCaret);
}

TEST_F(MorvaneWindowTest, F11HintOfTheFocusedControl)
{
    // The label carries an access mark and the field gets an empty hint, so the expected "Mail
    // profile" proves both the fallback to the label and the removal of the mark.
    Form.laProfile.SetCaption(u"&Mail profile"_s);
    Form.edProfile.SetHint(QString());
    Form.edDestDir.SetHint(u"Backup folder of the mail data"_s);
    Form.cbStatus.SetHint(u"Status window during the backup"_s);
    TMainFormView &view = View();
    const struct {
        const char *Name;
        QString Hint;
    } cases[] = {{"edProfile", u"Mail profile"_s}, // no hint: the label's text
                 {"edDestDir", u"Backup folder of the mail data"_s},
                 {"cbStatus", u"Status window during the backup"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(view.HintOf(Child<QWidget>(&view, c.Name)), c.Hint);
    }
    // Inside a control: the combo box's own hint.
    EXPECT_EQ(view.HintOf(Child<QComboBox>(&view, "cbStatus")->view()), u"Status window during the backup"_s);
    // Null stands for no focused control and gives an empty text.
    EXPECT_EQ(view.HintOf(nullptr), QString());
}

TEST_F(MorvaneWindowTest, PlacedFromTheSettingsAndReportedBack)
{
    // Both coordinates must be zero or more for the window to be moved. One negative value, on
    // either side, leaves it where it is.
    const struct {
        int Left, Top;
        bool Moved;
    } cases[] = {{4, 30, true}, {-1, 30, false}, {40, -1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Left << "," << c.Top);
        // Each case has its own form and view, so a position stored by one case cannot become the
        // start of the next.
        TMainForm form;
        form.IniName = Dir.filePath(u"Morvane.ini"_s);
        form.Left = c.Left;
        form.Top = c.Top;
        TMainFormView view(form);
        // A known place that differs from every stored one, so a window left alone can be told
        // from a moved one.
        view.move(200, 150);
        // Called before show, so the window appears at its stored place at once.
        view.PlaceFromSettings();
        view.show();
        QApplication::processEvents();
        // On a screen too narrow for the window at that place, the view may have to put it
        // elsewhere. The exact position is then not checked: a frame 800 wide with Left 4 needs an
        // area of at least 804.
        const QRect area = view.screen()->availableGeometry();
        // The stored corner is the client area's, as StoreGeometry reads it.
        if (c.Moved && area.width() >= view.frameGeometry().width() + c.Left) {
            // geometry() leaves out the window frame while pos() includes it, so the stored corner
            // must be compared with geometry(). The unmoved case below compares pos(), because
            // move() sets that one.
            EXPECT_EQ(view.geometry().topLeft(), QPoint(c.Left, c.Top));
        } else if (!c.Moved) {
            EXPECT_EQ(view.pos(), QPoint(200, 150));
        }
        EXPECT_TRUE(form.Visible);
        // Moved once more, so that the values read after closing must come from the window and
        // cannot be the ones set at the start.
        view.move(12, 8);
        QApplication::processEvents();
        ASSERT_TRUE(form.OnClose);
        // Closes through the hook, the way the logic does it. Closing has to note the position,
        // clear Visible and write the settings, which are checked in turn below.
        form.OnClose();
        EXPECT_TRUE(view.Closed());
        EXPECT_FALSE(form.Visible);
        EXPECT_EQ(QPoint(form.Left, form.Top), view.geometry().topLeft());
        // FormClose wrote the settings.
        EXPECT_TRUE(QFileInfo::exists(form.IniName));
        // Removed so that the next case finds the file only if its own closing wrote it.
        QFile::remove(form.IniName);
    }
}

TEST_F(MorvaneWindowTest, CloseBoxWaitsForARunningCommand)
{
    // The backup processes events while the main program runs; a close
    // box clicked then leaves the window, while a command that closes it
    // (Quit) does close it.
    bool refused = false, closedByQuit = false;
    Form.btnBackup.OnClick = [this, &refused](TControlState &) {
        ASSERT_TRUE(Form.ProcessMessages);
        // Stands for the event processing during a backup, with the button's handler still
        // running.
        Form.ProcessMessages();
        // close() returns false if the window refuses the event. It is called from inside the
        // handler, so the view must know that a command has not yet returned.
        refused = !FView->close();
    };
    Form.btnQuit.OnClick = [this, &closedByQuit](TControlState &) {
        // Also called inside a running handler, but by the command itself, so it must close the
        // window at once: Closed() is read before the handler returns.
        Form.OnClose();
        closedByQuit = FView->Closed();
    };
    TMainFormView &view = View();
    int closings = 0;
    // Counts how often the view reports that it has closed: not at all for the refused attempt,
    // once for Quit.
    view.OnClosed = [&closings] { ++closings; };
    Child<QAbstractButton>(&view, "btnBackup")->click();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(view.Closed());
    EXPECT_EQ(closings, 0);
    // A refused close must stop before the settings are written, not just keep the window open.
    EXPECT_FALSE(QFileInfo::exists(Form.IniName));
    Child<QAbstractButton>(&view, "btnQuit")->click();
    EXPECT_TRUE(closedByQuit);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(QFileInfo::exists(Form.IniName));
    // Once closed, a further close does not tell the logic again.
    view.close();
    EXPECT_EQ(closings, 1);
}

TEST_F(MorvaneWindowTest, WidgetsFollowTheRunState)
{
    TMainFormView &view = View();
    const char *const names[] = {"btnProfile", "btnMove",   "edDestDir", "btnDestDir",  "btnPlaceholder",
                                 "cbCalendar", "cbEncrypt", "cbStatus",  "edWait",      "cbMail",
                                 "btnBackup",  "btnRestore", "btnShortcut", "btnSchedule", "btnQuit"};
    {
        // Holds the run state for the length of this block. The controls are switched off while it
        // exists and follow back when its destructor ends the run.
        TRunScope running(Form);
        QApplication::processEvents();
        // Looked up as plain widgets, because the list mixes buttons, check boxes, edits and a
        // combo box.
        for (const char *name : names) {
            SCOPED_TRACE(name);
            auto *widget = Child<QWidget>(&view, name);
            ASSERT_NE(widget, nullptr);
            EXPECT_FALSE(widget->isEnabled());
        }
        // A click on a disabled button does not reach the logic.
        bool clicked = false;
        // Set during the run, so the handler is certainly in place and only the disabled button
        // can keep the click from it.
        Form.btnBackup.OnClick = [&clicked](TControlState &) { clicked = true; };
        Child<QAbstractButton>(&view, "btnBackup")->click();
        EXPECT_FALSE(clicked);
    }
    // The block above has ended the run; nothing else is called to switch the controls on again.
    QApplication::processEvents();
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Child<QWidget>(&view, name)->isEnabled());
    }
}

TEST_F(MorvaneWindowTest, HooksGoWithTheView)
{
    // Called only to create the view, which fills the hooks in Form.
    View();
    EXPECT_TRUE(Form.ProcessMessages);
    EXPECT_TRUE(Form.OnClose);
    EXPECT_TRUE(Form.ScreenRectOf);
    EXPECT_TRUE(Form.Visible);
    // The form outlives its view here. Each hook has to be emptied and Visible cleared, or the
    // logic would go on calling into a destroyed window.
    FView.reset();
    EXPECT_FALSE(Form.ProcessMessages);
    EXPECT_FALSE(Form.OnClose);
    EXPECT_FALSE(Form.ScreenRectOf);
    EXPECT_FALSE(Form.Visible);
}

// ---- The profile choice -------------------------------------------------------

namespace {

class MorvaneSelectProfileTest : public ::testing::Test {
protected:
    // Puts the default in row 0, where it is listed as "Default user", and gives the last entry a
    // letter outside ASCII. The default is set by name after the entries exist.
    MorvaneSelectProfileTest()
    {
        List.AddProfile(u"default"_s, u"Profiles/a1.default"_s, u"/home/ann/.thunderbird/Profiles/a1.default"_s,
                        true, false);
        List.AddProfile(u"work"_s, u"Profiles/b2.work"_s, u"/home/ann/.thunderbird/Profiles/b2.work"_s, true,
                        false);
        List.AddProfile(u"Jörg's mail"_s, u"/data/mail/joerg"_s, u"/data/mail/joerg"_s, false, false);
        List.SetDefault(u"default"_s);
    }
    TProfileList List;
};

} // namespace

TEST_F(MorvaneSelectProfileTest, ListsDisplayNamesAndTakesTheChosenEntry)
{
    // In the last two cases row 0 is preselected for different reasons: it is the default, and it
    // is also the first entry. The taken row differs from it in both, so the result cannot come
    // from the preselection.
    const struct {
        const char *Given;   // the profile the dialog starts at
        int Preselected;     // its row
        int Row;             // the row the user takes
        bool DoubleClick;    // else selected, then OK
        const char *Chosen;  // the profile name taken
    } cases[] = {{"work", 1, 1, false, "work"},
                 {"WORK", 1, 2, false, "Jörg's mail"},
                 {"", 0, 2, true, "Jörg's mail"},         // empty: the default profile
                 {"missing", 0, 1, true, "work"}};        // not in the list: the first
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Given);
        // New for each case, so ModalResult cannot still hold the mrOk of the case before.
        TSelectProfileDialog dialog;
        // The logic fills its list first and the view is made afterwards, so the view must take
        // over entries and selection that are already there.
        dialog.Setup(List, QString::fromUtf8(c.Given));
        TSelectProfileDialogQtView view(dialog);
        view.show();
        QApplication::processEvents();
        QListWidget *list = view.List();
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), u"Default user"_s);
        EXPECT_EQ(list->item(1)->text(), u"work"_s);
        EXPECT_EQ(list->item(2)->text(), u"Jörg's mail"_s);
        EXPECT_EQ(list->currentRow(), c.Preselected);
        // The rectangle is known only after the layout, hence the show and the event processing
        // above. It is in the coordinates of the viewport, which is why the clicks go there and
        // not to the list.
        const QRect row = list->visualItemRect(list->item(c.Row));
        // A double click begins with a click, as the desktop delivers it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        if (c.DoubleClick)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
        else
            Child<QPushButton>(&view, "OKBtn")->click();
        // For a double click no button is pressed, so mrOk can come only from the list itself.
        EXPECT_EQ(dialog.ModalResult(), mrOk);
        EXPECT_EQ(dialog.Chosen(), QString::fromUtf8(c.Chosen));
    }
}

TEST_F(MorvaneSelectProfileTest, InstalledViewAnswersTheLogic)
{
    InstallMorvaneViews();
    QString label;
    // Prepared before Execute, since Execute returns only when the modal dialog has been closed.
    // The callback finds the widgets by name in the window it is given.
    WhenModal(u"SelectProfileDialog"_s, [&label](QWidget *w) {
        label = Child<QLabel>(w, "laProfiles")->text();
        auto *list = Child<QListWidget>(w, "lbProfiles");
        list->setCurrentRow(1);
        Child<QPushButton>(w, "OKBtn")->click();
    });
    TSelectProfileDialog dialog;
    QString profile = u"default"_s;
    // The profile is passed in as "default" and comes back as "work", the entry in row 1 that the
    // callback selected.
    EXPECT_TRUE(dialog.Execute(QPoint(20, 20), List, profile));
    EXPECT_EQ(profile, u"work"_s);
    EXPECT_FALSE(label.isEmpty());

    // Cancel keeps the profile.
    WhenModal(u"SelectProfileDialog"_s, [](QWidget *w) { Child<QPushButton>(w, "CancelBtn")->click(); });
    // Set back because the first run changed it to "work".
    profile = u"default"_s;
    EXPECT_FALSE(dialog.Execute(QPoint(20, 20), List, profile));
    EXPECT_EQ(profile, u"default"_s);

    // Without the views nothing is shown and the answer is no.
    ReleaseMorvaneViews();
    // The dialog was answered twice before, so the no must come from the missing view and not from
    // an earlier result.
    EXPECT_FALSE(dialog.Execute(QPoint(20, 20), List, profile));
    // Confirms that no modal window was left open by any of the three calls.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
