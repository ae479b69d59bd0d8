// The time slot, external programs, logon and filter windows on the
// offscreen platform: they open with their values, and their buttons give
// the results of the logic.
#include "ui/AccessKeys.h"
#include "ui/qt/FilePickerView.h"
#include "ui/qt/Indicators.h"
#include "ui/qt/QtValueDialogViews.h"

#include "ui/CertificateDialog.h"
#include "ui/ExternalProgramsDialog.h"
#include "ui/FilterDialog.h"
#include "ui/LogonDialog.h"
#include "ui/TimeSlotDialog.h"

#include "ModalDriver.h"
#include "common/WidgetChild.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/FormatSettings.h"
#include "core/Settings.h"
#include "engine/FtpUtils.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vl;
using test::Child;
using namespace Qt::StringLiterals;
using vl::test::WhenModal;

namespace {

// The Qt views for one test.
struct TQtViews {
    // The view set is built before the constructor body registers it, and the destructor body
    // takes the registration back before this member frees it. So the registered pointer is not
    // left pointing at a deleted object after a test.
    std::unique_ptr<IValueDialogViews> Views = CreateQtValueDialogViews();
    TQtViews() { SetValueDialogViews(Views.get()); }
    ~TQtViews() { SetValueDialogViews(nullptr); }
};

using TMessages = test::TMessageRecorder;

} // namespace

// ---- Time slot ---------------------------------------------------------------

TEST(TimeSlotDialogView, OpensWithTheSlotAndOkReturnsTheChangedOne)
{
    TQtViews views;
    // The driver is set up before SelectTimeSlot because that call returns after the window has
    // closed; the checks and clicks in the lambda run while it is open, the checks below it on
    // what OK wrote back.
    WhenModal(u"TimeSlotDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Select time slot for backup"_s);
        EXPECT_TRUE(Child<QRadioButton>(D, "rbTmSpan")->isChecked());
        auto *from = Child<QDateTimeEdit>(D, "FromDate");
        auto *to = Child<QDateTimeEdit>(D, "ToDate");
        EXPECT_TRUE(from->isVisible());
        EXPECT_TRUE(to->isVisible());
        EXPECT_TRUE(Child<QLabel>(D, "lbFrom")->isVisible());
        EXPECT_FALSE(Child<QLineEdit>(D, "reDays")->isVisible());
        EXPECT_EQ(from->date(), QDate(2024, 5, 1));
        EXPECT_EQ(to->date(), QDate(2024, 6, 9));
        // An end before the start pulls the start back.
        to->setDate(QDate(2024, 4, 20));
        EXPECT_EQ(from->date(), QDate(2024, 4, 20));

        // One editor serves both modes: for the span FromDate shows the first date, for today it
        // turns into a time field and ToDate disappears.
        Child<QRadioButton>(D, "rbTmToday")->click();
        EXPECT_EQ(from->displayFormat(), PickerTimeFormat);
        EXPECT_FALSE(to->isVisible());
        // The time comes back as a fraction of a day: 14:30 is 14 * 60 + 30 = 870 minutes, and 870
        // / 1440.0 is about 0.604. The comparison below has no tolerance, so the conversion must
        // give exactly this double.
        from->setTime(QTime(14, 30));
        Child<QPushButton>(D, "OKBtn")->click();
    });
    TTimePeriod slot{TTimeMode::tmSpan, TTimeRef::trCreate, 3, 0, EncodeDate(2024, 5, 1), EncodeDate(2024, 6, 9)};
    EXPECT_TRUE(SelectTimeSlot(slot));
    EXPECT_EQ(slot.Mode, TTimeMode::tmToday);
    EXPECT_EQ(slot.DayTime, 870 / 1440.0);
    // Both dates are returned although the chosen mode no longer shows them. The end was set to 20
    // April, which pulled the start from 1 May to the same day, so the two are equal.
    EXPECT_EQ(slot.Dat1, EncodeDate(2024, 4, 20));
    EXPECT_EQ(slot.Dat2, EncodeDate(2024, 4, 20));
    EXPECT_EQ(slot.TmRef, TTimeRef::trCreate);
}

TEST(TimeSlotDialogView, DayCountShowsBesideItsButtonAndEscapeCancels)
{
    TQtViews views;
    WhenModal(u"TimeSlotDialog"_s, [](QWidget *D) {
        auto *days = Child<QLineEdit>(D, "reDays");
        EXPECT_TRUE(days->isVisible());
        EXPECT_EQ(days->text(), u"14"_s);
        // The button and the field may have different parents, so both positions are mapped to the
        // window before they are compared.
        const int radioTop = Child<QRadioButton>(D, "rbTmPrevDays")->mapTo(D, QPoint(0, 0)).y();
        const QRect row(days->mapTo(D, QPoint(0, 0)), days->size());
        // The field has to lie in the button's row: with the button's top at 100, the field may
        // start at 120 at the latest and must not end above 100.
        EXPECT_LE(row.top(), radioTop + 20);
        EXPECT_GE(row.bottom(), radioTop);
        QTest::keyClick(D, Qt::Key_Escape);
    });
    TTimePeriod slot{TTimeMode::tmPrevDays, TTimeRef::trModify, 14, 0, 0, 0};
    EXPECT_FALSE(SelectTimeSlot(slot));
    // A cancelled call still writes to the slot: the mode goes from tmPrevDays to tmOff, while the
    // day count keeps its 14. A caller that needs the old mode after a cancel has to keep its own
    // copy.
    EXPECT_EQ(slot.Mode, TTimeMode::tmOff);
    EXPECT_EQ(slot.Days, 14);
}

// A day count out of range, then a click on OK: the focus leaving the count
// and OK both find the mistake; one box says so, and the dialog stays.
TEST(TimeSlotDialogView, ADayCountOutOfRangeIsReportedOnceWhenOkIsClicked)
{
    TQtViews views;
    TMessages messages;
    // Filled inside the driver and checked after the call, when the window is closed and can no
    // longer be asked.
    bool open = false;
    WhenModal(u"TimeSlotDialog"_s, [&open](QWidget *D) {
        auto *days = Child<QLineEdit>(D, "reDays");
        // Keyboard focus is given to widgets of the active window. Without this wait the count
        // might never have the focus, and then the check made on leaving it would not run.
        D->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(D));
        days->setFocus();
        // Selecting the old 14 lets the typed digits replace it. The new count, 10000, is one
        // above the upper limit of 9999.
        days->selectAll();
        QTest::keyClicks(days, u"10000"_s);
        ASSERT_TRUE(days->hasFocus());
        // As a click does: the press takes the focus to OK, then OK acts.
        auto *ok = Child<QPushButton>(D, "OKBtn");
        ok->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(ok, Qt::LeftButton);
        // Runs the event loop for a moment, so that anything the focus change or the click has
        // queued, such as a second box, has happened before the window is looked at and closed.
        QTest::qWait(100);
        open = D->isVisible();
        // OK was refused, so the window needs another way out; until it closes, SelectTimeSlot
        // does not return.
        QTest::keyClick(D, Qt::Key_Escape);
    });
    TTimePeriod slot{TTimeMode::tmLastDays, TTimeRef::trModify, 14, 0, 0, 0};
    EXPECT_FALSE(SelectTimeSlot(slot));
    EXPECT_TRUE(open);
    // Stops here when the count is wrong, because the next line reads the first text; the joined
    // texts show which boxes came up.
    ASSERT_EQ(messages.Texts.size(), 1) << messages.Texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(messages.Texts[0].contains(u"1 .. 9999"_s)) << messages.Texts[0].toStdString();
}

TEST(TimeSlotDialogView, TwelveHourTimeShowsItsDayHalf)
{
    TQtViews views;
    // The format is a global shared with the other tests, so it is put back once the window has
    // closed.
    const QString saved = PickerTimeFormat;
    PickerTimeFormat = u"hh:mm tt"_s;
    WhenModal(u"TimeSlotDialog"_s, [](QWidget *D) {
        auto *from = Child<QDateTimeEdit>(D, "FromDate");
        // The format asks for the day half with "tt", and the editor must show PM there, not the
        // letters themselves: 870 minutes are 14:30, shown as 02:30 PM.
        EXPECT_EQ(from->text(), u"02:30 PM"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    TTimePeriod slot{TTimeMode::tmToday, TTimeRef::trModify, 1, 870 / 1440.0, EncodeDate(2024, 5, 1), 0};
    EXPECT_TRUE(SelectTimeSlot(slot));
    PickerTimeFormat = saved;
    // The time survives the trip through the twelve-hour field. If the day half were lost, 02:30
    // would come back as 150 / 1440.0.
    EXPECT_EQ(slot.DayTime, 870 / 1440.0);
}

// ---- External programs -------------------------------------------------------

TEST(AddProgramsDialogView, OpensWithBothProgramsAndOkReturnsThem)
{
    TQtViews views;
    WhenModal(u"AddProgramsDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"External programs"_s);
        auto *pre = Child<QGroupBox>(D, "gbPre");
        EXPECT_TRUE(pre->isChecked());
        EXPECT_EQ(Child<QLineEdit>(D, "edPreCommand")->text(), u"/opt/none/pre -x"_s);
        EXPECT_TRUE(Child<QRadioButton>(D, "rbPreWt")->isChecked());
        // The count in this field comes from the last value of the program: 0x2000 + 30 opens as
        // 30. After rbPreWp is chosen the field is disabled and the value returned is 0x2000
        // without the 30.
        auto *timeout = Child<QLineEdit>(D, "rePreTm");
        EXPECT_EQ(timeout->text(), u"30"_s);
        EXPECT_TRUE(timeout->isEnabled());
        auto *post = Child<QGroupBox>(D, "gbPost");
        EXPECT_FALSE(post->isChecked());
        EXPECT_FALSE(Child<QLineEdit>(D, "edPostCommand")->isEnabled());
        EXPECT_TRUE(Child<QCheckBox>(D, "cbEncrypt")->isVisible());
        EXPECT_TRUE(Child<QCheckBox>(D, "cbEncrypt")->isChecked());

        Child<QRadioButton>(D, "rbPreWp")->click();
        EXPECT_FALSE(timeout->isEnabled());
        // Space switches a focused group box, as it does for a keyboard user. Qt disables the
        // contents of an unchecked group, so the command can be typed once the box is on.
        post->setFocus();
        QTest::keyClick(post, Qt::Key_Space);
        EXPECT_TRUE(post->isChecked());
        auto *postCommand = Child<QLineEdit>(D, "edPostCommand");
        EXPECT_TRUE(postCommand->isEnabled());
        QTest::keyClicks(postCommand, u"/opt/none/after"_s);
        Child<QCheckBox>(D, "cbError")->click();
        Child<QCheckBox>(D, "cbEncrypt")->click();
        Child<QPushButton>(D, "OKBtn")->click();
    });
    TExternalProg pre{u"/opt/none/pre -x"_s, 2, 0x2000 + 30};
    TExternalProg post{QString(), 0, 0};
    // Passing this value makes the encryption box appear, checked for 1; the click in the window
    // brings it back as 0. The next test calls Execute without such a value, and there the box
    // stays hidden.
    int encrypt = 1;
    EXPECT_TRUE(EditExternalPrograms(u"/tmp"_s, pre, post, encrypt));
    // The whole structure is compared, so a change to the command or the middle value would fail
    // here too, not just a leftover timeout.
    EXPECT_EQ(pre, (TExternalProg{u"/opt/none/pre -x"_s, 2, 0x2000}));
    // The second program starts empty with two zeros and is switched on in the window; it must
    // come back with 2 and 0x2000 beside the typed command.
    EXPECT_EQ(post, (TExternalProg{u"/opt/none/after"_s, 2, 0x2000}));
    EXPECT_EQ(encrypt, 0);
}

TEST(AddProgramsDialogView, CancelLeavesTheProgramsAndThePickerFillsTheCommand)
{
    // The blank in the folder name matters: the path taken over from the picker has to stand in
    // quotes to remain one word of the command line.
    const QString dir = vl::test::MakeTempDir(u"my tools"_s);
    const QString tool = dir + u"/run.sh"_s;
    vl::test::WriteBytes(tool, "#!/bin/sh\n");
    vl::test::WriteBytes(dir + u"/notes.txt"_s, "not a program\n");
    // The owner's execute right is what sets run.sh apart from notes.txt. The call replaces the
    // whole set of rights, so reading and writing are named again.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TQtViews views;
    WhenModal(u"AddProgramsDialog"_s, [tool](QWidget *D) {
        EXPECT_FALSE(Child<QCheckBox>(D, "cbEncrypt")->isVisible());
        // The inner driver has to be in place before the button is clicked, because the click
        // opens the picker and comes back once that has closed. The line after the click can then
        // read the finished command.
        WhenModal(u"OpenDialog"_s, [](QWidget *Picker) {
            // The driver hands over a plain widget; the cast gives access to the picker's own
            // filter box and file list and proves that the right window opened.
            auto *picker = dynamic_cast<TFilePickerView *>(Picker);
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->windowTitle(), u"Select program to be executed before backup"_s);
            EXPECT_EQ(picker->FilterBox()->currentText(), u"Programs (*)"_s);
            // Only the executable file of the folder is offered.
            ASSERT_EQ(picker->FileList()->count(), 1);
            EXPECT_EQ(picker->FileList()->item(0)->text(), u"run.sh"_s);
            picker->FileList()->setCurrentRow(0);
            picker->accept();
        });
        Child<QToolButton>(D, "PreCommandBtn")->click();
        EXPECT_EQ(Child<QLineEdit>(D, "edPreCommand")->text(), u"\""_s + tool + u"\""_s);
        EXPECT_TRUE(Child<QCheckBox>(D, "cbPreConsole")->isChecked());
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    TExternalProg pre{QString(), 1, 0x2000};
    TExternalProg post{QString(), 0, 0};
    TAddProgramsDialog dialog;
    EXPECT_FALSE(dialog.Execute(dir, pre, post));
    // The command field was filled by the picker before Cancel, yet the caller's program must
    // still have its empty command.
    EXPECT_EQ(pre, (TExternalProg{QString(), 1, 0x2000}));
}

// ---- Logon -------------------------------------------------------------------

TEST(LogonDialogView, OpensWithTheNameFocusesThePasswordAndLogonReturnsBoth)
{
    TQtViews views;
    WhenModal(u"LogonDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Connect to server"_s);
        EXPECT_EQ(Child<QLabel>(D, "laHinweis")->text(), u"Account for the update"_s);
        EXPECT_EQ(Child<QComboBox>(D, "cbName")->currentText(), u"anna"_s);
        EXPECT_FALSE(Child<QPushButton>(D, "SkipBtn")->isVisible());
        auto *pwd = Child<QLineEdit>(D, "PwdEdit");
        // With a name already given the focus starts in the password field. The next test passes
        // an empty name, and there it starts in the name box.
        EXPECT_EQ(D->focusWidget(), pwd);
        EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
        QTest::keyClicks(pwd, u"pa55"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    QString user = u"anna"_s;
    QString pwd;
    EXPECT_EQ(EnterLogonData(u"Connect to server"_s, u"Account for the update"_s, false, user, pwd), mrOk);
    EXPECT_EQ(user, u"anna"_s);
    EXPECT_EQ(pwd, u"pa55"_s);
}

TEST(LogonDialogView, EscapeIsSkipWhileSkipIsShownElseCancel)
{
    TQtViews views;
    for (bool skip : {true, false}) {
        WhenModal(u"LogonDialog"_s, [skip](QWidget *D) {
            EXPECT_EQ(Child<QPushButton>(D, "SkipBtn")->isVisible(), skip);
            auto *name = Child<QComboBox>(D, "cbName");
            // For an editable combo box the focus may be reported on the box or on the line edit
            // inside it; both count as the name field.
            EXPECT_TRUE(D->focusWidget() == name || D->focusWidget() == name->lineEdit());
            // The key goes to the focused field, not to the window, so it must pass through the
            // combo box before the window can act on it.
            QTest::keyClick(D->focusWidget(), Qt::Key_Escape);
        });
        QString user;
        QString pwd = u"kept"_s;
        // The password goes in with a value of its own to show that neither way out, mrIgnore nor
        // mrCancel, overwrites it.
        EXPECT_EQ(EnterLogonData(u"t"_s, u"h"_s, skip, user, pwd), skip ? mrIgnore : mrCancel);
        EXPECT_EQ(pwd, u"kept"_s);
    }
}

// ---- Server certificate ------------------------------------------------------

TEST(ConfirmCertDialogView, ShowsTheDetailsReadOnlyCopiesTheFingerprintAndYesTrusts)
{
    TQtViews views;
    TMessages messages;
    SetFormatSettings(TFormatSettings::Invariant());
    TCerticateInfo info;
    info.Server = u"ftp.example.org"_s;
    info.Version = 3;
    info.SerialNumber = QStringLiteral("77");
    info.Issuer = u"/C=XX/O=Org/CN=name"_s;
    info.Fingerprint = u"12:34:56"_s;
    info.ValidUntil = 1; // expired long ago
    // One round for each answer; the window must give the same details both times, and the result
    // follows the button.
    for (const bool yes : {true, false}) {
        WhenModal(u"ConfirmCertDialog"_s, [yes](QWidget *D) {
            EXPECT_EQ(D->windowTitle(), u"Accept server certificate"_s);
            for (const char *name : {"leServer", "leVersion", "leSerial", "leValid", "leFingerprint"})
                EXPECT_TRUE(Child<QLineEdit>(D, name)->isReadOnly()) << name;
            EXPECT_EQ(Child<QLineEdit>(D, "leServer")->text(), u"ftp.example.org"_s);
            EXPECT_EQ(Child<QLineEdit>(D, "leSerial")->text(), u"77"_s);
            auto *issuer = Child<QPlainTextEdit>(D, "meIssuer");
            EXPECT_TRUE(issuer->isReadOnly());
            // The slashes of the issuer become line breaks and the leading one leaves no empty
            // line: "/C=XX/O=Org/CN=name" turns into three lines.
            EXPECT_EQ(issuer->toPlainText(), u"C=XX\nO=Org\nCN=name"_s);
            // The indicator lights for a problem: it is on here because the end of validity lies
            // in the past.
            EXPECT_TRUE(Child<TSpotIndicator>(D, "siValid")->Indicate());
            EXPECT_EQ(Child<QLabel>(D, "laConfirm")->text(), u"Please confirm that you trust this certificate"_s);
            Child<QPushButton>(D, "btnCopyFp")->click();
            EXPECT_EQ(QGuiApplication::clipboard()->text(), u"12:34:56"_s);
            // Copying must not leave the fingerprint marked in its field.
            EXPECT_FALSE(Child<QLineEdit>(D, "leFingerprint")->hasSelectedText());
            Child<QPushButton>(D, yes ? "btnYes" : "btnNo")->click();
        });
        EXPECT_EQ(ConfirmServerCertificate(info), yes);
    }
    EXPECT_TRUE(messages.Texts.isEmpty());
}

// ---- Filter ------------------------------------------------------------------

TEST(FilterDialogView, OpensWithTheFilterAndAndPutsAPlusInFront)
{
    TQtViews views;
    WhenModal(u"FilterDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Source filter"_s);
        // The title may carry the mark of an access key, which is not part of the text passed in,
        // so it is taken out before comparing.
        EXPECT_EQ(WithoutAccessKey(Child<QGroupBox>(D, "gbFilter")->title()), u"Files"_s);
        EXPECT_TRUE(Child<QRadioButton>(D, "IncMaskBtn")->isChecked());
        auto *text = Child<QComboBox>(D, "cbFilter");
        EXPECT_EQ(text->currentText(), u"*.txt|*.doc"_s);
        EXPECT_TRUE(D->focusWidget() == text || D->focusWidget() == text->lineEdit());
        EXPECT_FALSE(Child<QCheckBox>(D, "RegExpCB")->isVisible());
        auto *eval = Child<QGroupBox>(D, "rgEval");
        // These two buttons are found by their class. findChildren lists the children in the order
        // they were added, so index 1 is the second operation, And; the size check guards that
        // index.
        QList<QRadioButton *> operations = eval->findChildren<QRadioButton *>();
        ASSERT_EQ(operations.size(), 2);
        operations[1]->click();
        // The click changes the text at once, before OK, and a single plus stands in front of the
        // whole list: "*.txt|*.doc" becomes "+*.txt|*.doc".
        EXPECT_EQ(text->currentText(), u"+*.txt|*.doc"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    TTextFilter filter(true, true);
    filter.SetFilter(u"*.txt|*.doc"_s);
    filter.SetMode(TFilterMode::fmInclude);
    EXPECT_TRUE(EditFilter(u"Source filter"_s, u"Files"_s, false, true, filter));
    EXPECT_EQ(filter.GetFilter(), u"+*.txt|*.doc"_s);
}

TEST(FilterDialogView, InvalidMaskKeepsTheWindowOpenAndCancelLeavesTheFilter)
{
    TQtViews views;
    TMessages messages;
    WhenModal(u"FilterDialog"_s, [&messages](QWidget *D) {
        // The mode is changed as well, so that the check after Cancel covers it together with the
        // text.
        Child<QRadioButton>(D, "ExcMaskBtn")->click();
        auto *text = Child<QComboBox>(D, "cbFilter");
        // An opening bracket without its closing one is not a valid mask.
        text->setEditText(u"[a"_s);
        Child<QPushButton>(D, "OKBtn")->click();
        EXPECT_TRUE(D->isVisible());
        // Comparing the whole list proves that exactly one box came up; it is checked here, while
        // the window is still open.
        EXPECT_EQ(messages.Texts, QStringList{u"Invalid filter mask!\r\nShould resemble * or [ab]*"_s});
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    TTextFilter filter(true, true);
    filter.SetFilter(u"*.doc"_s);
    filter.SetMode(TFilterMode::fmInclude);
    EXPECT_FALSE(EditFilter(u"t"_s, u"d"_s, true, true, filter));
    EXPECT_EQ(filter.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(filter.GetFilter(), u"*.doc"_s);
}

TEST(ValueDialogViews, FilterPairsBecomeQtNameFilters)
{
    // The text holds pairs of name and masks split by bars, so six parts give three filters;
    // semicolons between masks become blanks.
    EXPECT_EQ(QtNameFilters(u"Programs|*|Scripts|*.sh;*.py|all|*"_s),
              (QStringList{u"Programs (*)"_s, u"Scripts (*.sh *.py)"_s, u"all (*)"_s}));
}

// ---- Picking files -----------------------------------------------------------

TEST(ValueDialogViews, OpenFilesReturnsEverySelectedFileOnlyInMultiSelectMode)
{
    const QString dir = vl::test::MakeTempDir(u"several tasks"_s);
    for (const char *name : {"a.buj", "b c.buj", "d.buj", "notes.txt"})
        vl::test::WriteBytes(dir + u'/' + QString::fromUtf8(name), "[Global]\n");
    TQtViews views;
    struct TCase {
        bool Multi;
        QList<int> Rows; // selected in the list
        QStringList Expected;
    };
    // The rows follow the sorted names: 0 is "a.buj", 1 is "b c.buj" and 2 is "d.buj". The first
    // and last case select the same rows and differ in the mode alone.
    const TCase cases[] = {
        {true, {0, 2}, {dir + u"/a.buj"_s, dir + u"/d.buj"_s}},
        {true, {1}, {dir + u"/b c.buj"_s}},
        {false, {0, 2}, {dir + u"/d.buj"_s}}, // one file: the last click wins
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "multi " << c.Multi << " rows " << c.Rows.size());
        WhenModal(u"OpenDialog"_s, [&c](QWidget *Picker) {
            auto *picker = dynamic_cast<TFilePickerView *>(Picker);
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->windowTitle(), u"Select backup task"_s);
            // The filter lists the task files only.
            ASSERT_EQ(picker->FileList()->count(), 3);
            // In a list that allows one selection, each new one replaces the one before: after
            // rows 0 and 2, row 2 remains.
            for (const int row : c.Rows)
                picker->FileList()->item(row)->setSelected(true);
            picker->accept();
        });
        TOpenFileRequest request;
        request.Title = u"Select backup task"_s;
        request.InitialDir = dir;
        request.Filter = u"Backup tasks|*.buj|all|*.*"_s;
        request.MultiSelect = c.Multi;
        QStringList files;
        ASSERT_TRUE(ValueDialogViews().OpenFiles(request, files));
        EXPECT_EQ(files, c.Expected);
    }
    // Cancel chooses nothing.
    WhenModal(u"OpenDialog"_s, [](QWidget *Picker) { Picker->close(); });
    TOpenFileRequest request;
    request.InitialDir = dir;
    request.MultiSelect = true;
    // Filled beforehand, so the check below would notice if a cancelled call emptied the list.
    QStringList files{u"kept"_s};
    EXPECT_FALSE(ValueDialogViews().OpenFiles(request, files));
    EXPECT_EQ(files, QStringList{u"kept"_s});
}
