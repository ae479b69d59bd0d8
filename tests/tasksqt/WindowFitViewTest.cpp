// The task windows and their larger dialogs on a 1024 x 700 screen: each
// can shrink to its work area with a title bar (its page scrolls where its
// controls need more room), its closing buttons stay in view, and no
// button or label text is cut; on a large screen each opens at its full
// form size as before.
#include "backup/editor/BackupForm.h"
#include "backup/editor/MailDialog.h"
#include "backup/editor/qt/BackupFormView.h"
#include "backup/editor/qt/MailDialogView.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WindowFit.h"
#include "core/Settings.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/RestoreDialog.h"
#include "tasks/VerifyDialog.h"
#include "tasks/qt/CleanUpDialogView.h"
#include "tasks/qt/RestoreDialogView.h"
#include "tasks/qt/VerifyDialogView.h"
#include "ui/qt/QtScreenFit.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace vl;
using namespace vl::test;

namespace {

const TMonitorList kSmallScreen{{QRect(0, 0, 1024, 700), DesignDpi}};
// The client area a window must be able to shrink to there: the screen
// less a window manager's borders and a title bar of up to 36 pixels.
const QSize kLeastClient(1024 - 8, 700 - 40);
// The client area the window gets there before a window manager frames
// it (FitWindowToScreen allows for borders and a 30-pixel title).
const QSize kFittedClient(1024 - 8, 700 - 34);
const TMonitorList kLargeScreen{{QRect(0, 0, 1920, 1200), DesignDpi}};

// A window as it opens: with its logic set up as a user meets it, handed
// to the check. The names are those of the buttons that close the window.
struct TFitCase {
    const char *Name;
    std::function<void(const std::function<void(QWidget &)> &)> WithView;
    QStringList ClosingButtons;
};

void PrintTo(const TFitCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

template <typename D, typename V>
std::function<void(const std::function<void(QWidget &)> &)> TaskWindow(std::function<void(D &)> ASetup)
{
    return [ASetup](const std::function<void(QWidget &)> &ACheck) {
        TBackupForm form;
        D dialog(form);
        dialog.FormCreate();
        ASetup(dialog);
        V view(dialog);
        ACheck(view);
    };
}

const TFitCase kCases[] = {
    {"restore",
     TaskWindow<TRestoreDialog, TRestoreDialogView>([](TRestoreDialog &D) {
         D.cbSource.SetText(QStringLiteral("/media/ann/Backup/Daily"));
         D.rbSelected.SetChecked(true);
         D.cbDest.SetText(QStringLiteral("/home/ann/Restored"));
         D.SetAgeMode(5);
         D.cbSecCopies.SetChecked(true);
     }),
     {QStringLiteral("bbStart"), QStringLiteral("bbClose")}},
    {"cleanup",
     TaskWindow<TCleanUpDialog, TCleanUpDialogView>([](TCleanUpDialog &D) {
         D.cbDirectory.SetText(QStringLiteral("/media/ann/Backup/Daily"));
         D.SetAgeMode(3, true);
         D.SetTypeMode(kCuTypesExcept);
         D.SetSyncMode(kCuSyncDir);
         D.cbSendMail.SetChecked(true);
     }),
     {QStringLiteral("bbStart"), QStringLiteral("bbClose")}},
    {"verify", TaskWindow<TVerifyDialog, TVerifyDialogView>([](TVerifyDialog &) {}),
     {QStringLiteral("bbClose")}},
    {"mail",
     [](const std::function<void(QWidget &)> &ACheck) {
         TMailData data;
         data.SMTP = QStringLiteral("smtp.example.org");
         data.Recipients = QStringLiteral("ann@example.org,#admin@example.org");
         data.Attachments = {QStringLiteral("/home/ann/notes.txt")};
         TMailDialog logic;
         logic.Setup(QStringLiteral("Daily"), data, TMailMode::mmAlways);
         TMailDialogView view(logic);
         ApplyFirstSize(&view);
         ACheck(view);
     },
     {QStringLiteral("OKBtn"), QStringLiteral("CancelBtn")}},
    {"backup task",
     [](const std::function<void(QWidget &)> &ACheck) {
         TBackupForm form;
         form.InitNewTask();
         TBackupFormView view(form);
         ACheck(view);
     },
     {}},
};

class WindowFitViewTest : public ::testing::TestWithParam<TFitCase> {
protected:
    WindowFitViewTest() { SetDefaultSettings(VlSettings); }

    TMessageRecorder Messages;
};

// The size the window opens at before the screen bounds it.
QSize OpeningSize(QWidget &AView)
{
    if (!AView.testAttribute(Qt::WA_Resized))
        AView.adjustSize();
    return AView.size();
}

TEST_P(WindowFitViewTest, FitsASmallScreenWithItsTextsWhole)
{
    GetParam().WithView([](QWidget &AView) {
        OpeningSize(AView);
        FitWindowToScreen(&AView, kSmallScreen);
        const QSize least = AView.minimumSizeHint().expandedTo(AView.minimumSize());
        EXPECT_EQ(least.boundedTo(kLeastClient), least) << least.width() << "x" << least.height();
        EXPECT_EQ(AView.size().boundedTo(kFittedClient), AView.size())
            << AView.width() << "x" << AView.height();
    });
}

TEST_P(WindowFitViewTest, ShowsEveryTextAndItsClosingButtonsOnASmallScreen)
{
    const QStringList closing = GetParam().ClosingButtons;
    GetParam().WithView([&closing](QWidget &AView) {
        OpeningSize(AView);
        FitWindowToScreen(&AView, kSmallScreen);
        AView.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&AView));
        for (int i = 0; i < 4; ++i)
            ProcessMessages();
        EXPECT_EQ(CutTexts(&AView), QStringList());
        // Starting and closing need no scrolling.
        for (const QString &name : closing) {
            auto *button = AView.findChild<QAbstractButton *>(name);
            ASSERT_NE(button, nullptr) << qPrintable(name);
            EXPECT_TRUE(AView.rect().contains(QRect(button->mapTo(&AView, QPoint(0, 0)), button->size())))
                << qPrintable(name);
            EXPECT_EQ(button->parentWidget(), &AView) << qPrintable(name);
        }
        AView.hide();
    });
}

TEST_P(WindowFitViewTest, OpensAtItsFormSizeOnALargeScreen)
{
    GetParam().WithView([](QWidget &AView) {
        const QSize opening = OpeningSize(AView);
        FitWindowToScreen(&AView, kLargeScreen);
        EXPECT_EQ(AView.size(), opening);
        EXPECT_EQ(AView.findChild<QScrollArea *>(QStringLiteral("ScreenFitScrollArea")), nullptr);
        EXPECT_GE(AView.width(), AView.minimumSizeHint().width());
        EXPECT_GE(AView.height(), AView.minimumSizeHint().height());
    });
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowFitViewTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TFitCase> &AInfo) {
                             QString name = QString::fromLatin1(AInfo.param.Name);
                             name.remove(QLatin1Char(' '));
                             return name.toStdString();
                         });

} // namespace
