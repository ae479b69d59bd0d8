// The common dialogs show the hints of their controls only while the
// program's "Show tooltips" setting is on.
#include "ui/qt/QtPasswordService.h"
#include "ui/qt/QtValueDialogViews.h"
#include "ui/qt/TextViewerView.h"

#include "ui/FilterDialog.h"
#include "ui/TimeSlotDialog.h"

#include "ModalDriver.h"
#include "common/TestUtils.h"
#include "core/Settings.h"

#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::WhenModal;

namespace {

// Asks every visible control of AWindow with a hint for its tool tip;
// true when one of them showed.
bool AnyToolTipShows(QWidget *AWindow)
{
    // A tip left over from an earlier dialog would make the first check below read as a hit.
    QToolTip::hideText();
    int asked = 0;
    for (QWidget *child : AWindow->findChildren<QWidget *>()) {
        if (child->toolTip().isEmpty() || !child->isVisible())
            continue;
        ++asked;
        const QPoint centre = child->rect().center();
        // The event is handed to the control directly, so no pointer has to hover and no delay
        // passes; sendEvent returns once it is handled, and the visibility can be read at once.
        QHelpEvent event(QEvent::ToolTip, centre, child->mapToGlobal(centre));
        QApplication::sendEvent(child, &event);
        if (QToolTip::isVisible()) {
            QToolTip::hideText();
            return true;
        }
    }
    // With the setting off the caller expects false, which a window without hints would also give;
    // the count keeps that case from passing without having asked anything.
    EXPECT_GT(asked, 0) << AWindow->objectName().toStdString() << " has no control with a hint";
    return false;
}

struct TCase {
    const char *Window;
    // Opens the dialog; Check runs on it while it is open and closes it.
    std::function<void(const std::function<void(QWidget *)> &Check)> Open;
};

void OpenModal(const char *AName, const std::function<void(QWidget *)> &ACheck, const std::function<void()> &ARun)
{
    // The check is registered before ARun, because ARun opens the modal dialog and comes back only
    // once that is closed; the reject() after the check is what lets it return.
    WhenModal(QString::fromLatin1(AName), [ACheck](QWidget *D) {
        ACheck(D);
        qobject_cast<QDialog *>(D)->reject();
    });
    ARun();
}

} // namespace

TEST(ToolTipSetting, CommonDialogsFollowTheProgramSetting)
{
    std::unique_ptr<IValueDialogViews> views = CreateQtValueDialogViews();
    SetValueDialogViews(views.get());
    TQtPasswordService passwords;
    InstallQtTextViewer();
    // The file's only line begins with the "Velkor -" that the viewer case passes along.
    const QString log = test::MakeTempDir(u"tips"_s) + u"/run.log"_s;
    test::WriteBytes(log, "Velkor - run\n");

    const TCase cases[] = {
        {"FilterDialog",
         [](const auto &Check) {
             OpenModal("FilterDialog", Check, [] {
                 TTextFilter filter(true, true);
                 EditFilter(u"t"_s, u"d"_s, false, true, filter);
             });
         }},
        {"TimeSlotDialog",
         [](const auto &Check) {
             OpenModal("TimeSlotDialog", Check, [] {
                 TTimePeriod slot{TTimeMode::tmPrevDays, TTimeRef::trModify, 14, 0, 0, 0};
                 SelectTimeSlot(slot);
             });
         }},
        {"PasswordDialog",
         [&passwords](const auto &Check) {
             OpenModal("PasswordDialog", Check, [&passwords] {
                 QString pwd;
                 int32_t mode = 3;
                 passwords.AskPassword(kDefaultPos, u"t"_s, u"p"_s, true, true, pwd, mode);
             });
         }},
        {"TextViewer",
         [&log](const auto &Check) {
             // The viewer does not block as the modal dialogs do: the call returns with the window
             // open, so the check runs here directly and close() ends it.
             TPrinterSettings printer;
             printer.Init();
             ShowTextFileEx(u"Log"_s, log, u"Previous section"_s, u"Next section"_s, u"Velkor -"_s,
                            u"Previous error"_s, u"Next error"_s, u"  *** "_s, u"Log files|*.log"_s, QPoint(-1, -1),
                            1, TShowDlgType::stShow, ShowDlgButtons({TShowDlgBtn::sbError}), printer, 0);
             TShowTextDialog *dialog = ShowTextDialog();
             // A failed ASSERT leaves only this lambda; Check has then not run, and the loop below
             // reports the case through its checked flag.
             ASSERT_NE(dialog, nullptr);
             auto *window = dynamic_cast<QWidget *>(dialog->View());
             ASSERT_NE(window, nullptr);
             Check(window);
             window->close();
         }},
    };
    const bool saved = VlSettings.ViewSettings.ShowToolTips;
    for (const TCase &c : cases) {
        // Each dialog is opened afresh for either value, with the setting in place beforehand:
        // four cases make eight openings. On needs one control to show its tip, off needs every
        // asked control to stay silent.
        for (const bool on : {true, false}) {
            VlSettings.ViewSettings.ShowToolTips = on;
            bool checked = false;
            c.Open([&](QWidget *D) {
                checked = true;
                EXPECT_EQ(AnyToolTipShows(D), on) << c.Window << " with tooltips " << on;
            });
            EXPECT_TRUE(checked) << c.Window;
        }
    }
    VlSettings.ViewSettings.ShowToolTips = saved;
    RemoveQtTextViewer();
    // Only a plain pointer was registered, so it is withdrawn before the views are destroyed at
    // the end of the test.
    SetValueDialogViews(nullptr);
}
