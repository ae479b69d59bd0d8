// The preferences dialog on the offscreen platform: it opens on every page,
// its widgets reach the logic, and OK and Cancel end it as they should.
#include "app/qt/PrefsDialogView.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using test::Child;
using test::WhenModal;

namespace {

// The Qt views with one printer, so the printer page can open anywhere.
class TOnePrinterViews : public IPrefsDialogViews {
public:
    // The real Qt views do the work behind this wrapper. Only the printer list is replaced, so the
    // dialog under test still builds its actual widgets.
    std::unique_ptr<IPrefsDialogViews> Qt = CreateQtPrefsDialogViews();
    void Execute(TPrefsDialog &ADialog) override { Qt->Execute(ADialog); }
    QStringList Printers() override { return {u"Office printer"_s}; }
    bool SelectColor(int &AColour, QStringList &ACustom) override { return Qt->SelectColor(AColour, ACustom); }
    bool SelectFont(QString &AName, int &ASize, TFontStyles &AStyle) override
    {
        return Qt->SelectFont(AName, ASize, AStyle);
    }
};

class PrefsDialogViewTest : public ::testing::Test {
protected:
    PrefsDialogViewTest()
    {
        // Registers the address of a member, so the destructor has to unregister it. Its body runs
        // before Views is destroyed, which leaves no dangling pointer for the next test.
        SetPrefsDialogViews(&Views);
        const QString root = test::MakeTempDir(u"prefsview"_s);
        Context.DefTaskDir = root + u"/docs/Velkor/"_s;
        Context.TaskDir = Context.DefTaskDir;
        Context.SettingsDir = root + u"/settings/"_s;
        Context.DefaultSettingsDir = Context.SettingsDir;
        Context.TempDir = root + u"/tmp/"_s;
        Context.DocsDir = root + u"/docs/"_s;
        // Plain concatenation: the directory strings must keep their trailing slash, or the file
        // name would fuse with the last folder name.
        Context.IniFile = Context.SettingsDir + u"Velkor.ini"_s;
        SetDefaultSettings(Settings);
        Settings.OtherSettings.DefaultTask.clear();
    }
    ~PrefsDialogViewTest() override { SetPrefsDialogViews(nullptr); }

    TOnePrinterViews Views;
    TPrefsContext Context;
    TVlSettings Settings;
};

} // namespace

TEST_F(PrefsDialogViewTest, OpensOnEveryPageAndCancelKeepsTheSettings)
{
    // The order is part of the test: the index of a caption is also the page number, the stack
    // index and the list row, so "View" is 0 and "Other" is 8.
    const QStringList captions = {u"View"_s,    u"Program start"_s, u"Shutdown"_s,
                                  u"Copy"_s,    u"Security copies"_s, u"Log"_s,
                                  u"Printer"_s, u"Directories"_s,   u"Other"_s};
    for (int page = 0; page < captions.size(); ++page) {
        SCOPED_TRACE(page);
        // Has to be armed before Execute, which blocks until the dialog closes. The callback runs
        // inside that call, so capturing page and captions by reference is fine.
        WhenModal(u"PrefsDialog"_s, [&](QWidget *dialog) {
            EXPECT_EQ(Child<QStackedWidget>(dialog, "pcPages")->currentIndex(), page);
            EXPECT_EQ(Child<QLabel>(dialog, "pnTitle")->text(), captions.at(page));
            EXPECT_EQ(Child<QListWidget>(dialog, "lbPages")->currentRow(), page);
            // A change that Cancel must not keep.
            Child<QCheckBox>(dialog, "cbPlaySound")->click();
            Child<QPushButton>(dialog, "CancelBtn")->click();
        });
        // The dialog edits this copy, and Settings stays untouched as the baseline for the
        // comparison.
        TVlSettings edited = Settings;
        TPrefsDialog dialog(Context);
        EXPECT_FALSE(dialog.Execute(page, edited));
        EXPECT_EQ(edited.ViewSettings.PlaySound, Settings.ViewSettings.PlaySound);
    }
}

TEST_F(PrefsDialogViewTest, PageListAndOkReachTheLogic)
{
    WhenModal(u"PrefsDialog"_s, [](QWidget *dialog) {
        auto *pages = Child<QListWidget>(dialog, "lbPages");
        // Changing the row must switch the page stack and title by itself, as a user's click in
        // the list would.
        pages->setCurrentRow(int(TPrefsPage::ppLog));
        EXPECT_EQ(Child<QStackedWidget>(dialog, "pcPages")->currentIndex(), int(TPrefsPage::ppLog));
        EXPECT_EQ(Child<QLabel>(dialog, "pnTitle")->text(), u"Log"_s);
        EXPECT_EQ(Child<QLabel>(dialog, "laSizeUnit")->text(), u"KiB"_s);
        Child<QCheckBox>(dialog, "cbLogCleanup")->click();
        pages->setCurrentRow(int(TPrefsPage::ppView));
        Child<QCheckBox>(dialog, "cbPlaySound")->click();
        Child<QPushButton>(dialog, "OKBtn")->click();
    });
    TVlSettings edited = Settings;
    TPrefsDialog dialog(Context);
    EXPECT_TRUE(dialog.Execute(int(TPrefsPage::ppView), edited));
    EXPECT_EQ(edited.ViewSettings.PlaySound, !Settings.ViewSettings.PlaySound);
    // XOR expects just this one bit to flip, whatever the default is: 0x01 would become 0x21, and
    // 0x21 would become 0x01.
    EXPECT_EQ(edited.LogSettings.LogMode, Settings.LogSettings.LogMode ^ 0x20);
    // The test never visits the printer page, yet OK must store the single name that Printers()
    // returned.
    EXPECT_EQ(edited.PrinterSettings.PrtName, u"Office printer"_s);
}

TEST_F(PrefsDialogViewTest, BadNumberKeepsTheDialogOpenOnItsEdit)
{
    test::TMessageRecorder messages;
    // Declared before the callback, which reaches into its BufferSize field.
    TPrefsDialog dialog(Context);
    bool stayedOpen = false;
    WhenModal(u"PrefsDialog"_s, [&](QWidget *window) {
        // 5 lies below the lower limit of 64, so OK must refuse it.
        dialog.BufferSize.ed.UserEdit(u"5"_s);
        Child<QPushButton>(window, "OKBtn")->click();
        stayedOpen = window->isVisible();
        // The dialog was opened on the View page, so the refused OK itself must have switched to
        // the page holding the bad edit.
        EXPECT_EQ(Child<QStackedWidget>(window, "pcPages")->currentIndex(), int(TPrefsPage::ppCopy));
        EXPECT_EQ(window->focusWidget(), Child<QLineEdit>(window, "edBufferSize"));
        // The bad number is still there, and without Cancel Execute would not return.
        Child<QPushButton>(window, "CancelBtn")->click();
    });
    TVlSettings edited = Settings;
    EXPECT_FALSE(dialog.Execute(int(TPrefsPage::ppView), edited));
    EXPECT_TRUE(stayedOpen);
    // Comparing the whole list also proves that the message came only once.
    EXPECT_EQ(messages.Texts, QStringList{u"Range check error (64 .. 16384)"_s});
}
