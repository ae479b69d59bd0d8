// The mail settings dialog and the test mail's result window on the
// offscreen platform: they open with the logic's values and their
// widgets reach the logic.
#include "backup/editor/qt/MailDialogView.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/XlFileUtils.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

// The check on the result is non-fatal, so after a miss the test goes on with a null pointer; the
// failure carries AName, which tells a renamed widget from one of another type than W only by
// looking at the view. findChild searches the whole tree below AParent, so group boxes in between
// don't matter.
template <typename W>
W *Child(QWidget &AParent, const char *AName)
{
    auto *widget = AParent.findChild<W *>(QLatin1String(AName));
    EXPECT_NE(widget, nullptr) << AName;
    return widget;
}

// Types Typed into the text questions and confirms them.
class TTypingInput : public THeadlessInputDialogViews {
public:
    // Registers this very object as the views that answer the input questions. Copying is deleted
    // because the registration holds this address, and the destructor sets it back to null rather
    // than to an earlier value, so two of these must not overlap.
    TTypingInput() { SetInputDialogViews(this); }
    ~TTypingInput() override { SetInputDialogViews(nullptr); }
    TTypingInput(const TTypingInput &) = delete;
    TTypingInput &operator=(const TTypingInput &) = delete;

    // Works on the logic dialog directly, so the question is answered without a window and the
    // code that asked carries on as after a user's OK.
    void ExecuteInputText(TInputTextDialog &ADialog) override
    {
        ADialog.TextFeld.SetText(Typed);
        ADialog.OKBtn.Click();
    }

    QString Typed;
};

class MailDialogView : public testing::Test {
protected:
    void SetUp() override
    {
        TMailData data;
        data.SMTP = QStringLiteral("smtp.example.org");
        data.Username = QStringLiteral("ann");
        data.Password = QStringLiteral("abc");
        data.ReplyTo = QStringLiteral("ann@example.org");
        // The mark before an address is its state: none means on, "#" means only on error, "*"
        // means off. The three addresses cover the three states, and the tests refer to them by
        // index 0, 1 and 2.
        data.Recipients = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
        data.Port = 2525;
        data.LogMode = TMailMode::mmNone;
        data.Attachments = {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
        Logic.Setup(QStringLiteral("Daily"), data, TMailMode::mmAlways);
        // The view is built on a Logic that is already set up, since the tests expect the widgets
        // to hold these values as soon as the window opens.
        View = std::make_unique<TMailDialogView>(Logic);
        View->show();
        // Focus checks and mouse clicks need a window that is really shown. A fatal failure here
        // keeps the test body from running at all.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    }

    TMessageRecorder Messages;
    TMailDialog Logic;
    // Declared after Logic so that it is destroyed first: the view is built on the Logic object
    // and must not outlive it.
    std::unique_ptr<TMailDialogView> View;
};

TEST_F(MailDialogView, OpensWithTheSettings)
{
    EXPECT_EQ(Child<QComboBox>(*View, "cbServer")->currentText(), QStringLiteral("smtp.example.org"));
    EXPECT_EQ(Child<QLabel>(*View, "laTask")->text(), QStringLiteral("Daily"));
    QLineEdit *pwd = Child<QLineEdit>(*View, "edPwd");
    EXPECT_TRUE(pwd->isReadOnly());
    // text() returns the content and not the masked display, so the edit itself holds three dots
    // for "abc" and not the password.
    EXPECT_EQ(pwd->text(), QString(3, QChar(0x25CF)));
    EXPECT_EQ(Child<QLineEdit>(*View, "edPort")->text(), QStringLiteral("2525"));
    // Log never attached: no zip choice.
    EXPECT_FALSE(Child<QComboBox>(*View, "cbZip")->isEnabled());
    QListWidget *list = View->Recipients();
    // Fatal, because item() gives null for a row that does not exist and the lines below
    // dereference it.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
}

// The security modes read as in the server dialog.
TEST_F(MailDialogView, SecurityModesReadAsInTheServerDialog)
{
    QComboBox *secure = Child<QComboBox>(*View, "cbSecure");
    ASSERT_EQ(secure->count(), 4);
    // The enum value serves as the index in the list, so the order of the entries must follow
    // TSecTransfer.
    EXPECT_EQ(secure->itemText(int(TSecTransfer::stRequired)), QStringLiteral("Require (explicit)"));
}

TEST_F(MailDialogView, WidgetsReachTheLogic)
{
    QListWidget *list = View->Recipients();
    list->item(2)->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(Logic.RecipientState(2), TRecipientState::rsOnError);

    QComboBox *secure = Child<QComboBox>(*View, "cbSecure");
    // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the user,
    // so the signal is sent by hand. Choosing implicit security turns port 2525 into 465.
    secure->setCurrentIndex(int(TSecTransfer::stImplicit));
    Q_EMIT secure->activated(int(TSecTransfer::stImplicit)); // as a choice in the list does
    EXPECT_EQ(Child<QLineEdit>(*View, "edPort")->text(), QStringLiteral("465"));

    // OK with an emptied server is refused with the focus on the server.
    QComboBox *server = Child<QComboBox>(*View, "cbServer");
    server->setEditText(QString());
    QTest::mouseClick(Child<QPushButton>(*View, "OKBtn"), Qt::LeftButton);
    EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("Please specify an SMTP server!")});
    // In an editable combo box the focus may be reported by the box or by its inner line edit, so
    // either one counts.
    EXPECT_TRUE(server->hasFocus() || server->lineEdit()->hasFocus());
    // mrNone means the dialog has not been closed by the refused OK, so the same window can be
    // corrected and confirmed below.
    EXPECT_EQ(Logic.ModalResult(), mrNone);

    server->setEditText(QStringLiteral("smtp.example.net"));
    QTest::mouseClick(Child<QPushButton>(*View, "OKBtn"), Qt::LeftButton);
    EXPECT_EQ(Logic.ModalResult(), mrOk);
    // Read after the accepted OK, the record shows the three edits made above together: the new
    // server, the port that came with the security mode, and the changed mark of the third
    // recipient.
    const TMailData data = Logic.Data();
    EXPECT_EQ(data.SMTP, QStringLiteral("smtp.example.net"));
    EXPECT_EQ(data.Port, 465);
    EXPECT_EQ(data.Recipients, QStringLiteral("a@example.org,#b@example.org,#c@example.org"));
}

// Labels and group titles show the logic's (translated) captions.
TEST_F(MailDialogView, CaptionsComeFromTheLogic)
{
    const std::pair<const char *, TControlState *> labels[] = {
        {"laServer", &Logic.laServer}, {"laSecure", &Logic.laSecure},   {"laPort", &Logic.laPort},
        {"laUser", &Logic.laUser},     {"laPwd", &Logic.laPwd},         {"laSender", &Logic.laSender},
        {"laReplyTo", &Logic.laReplyTo}, {"laSubject", &Logic.laSubject}};
    for (const auto &[name, state] : labels) {
        // Without this check a label and a caption that are both empty would compare as equal and
        // the test would pass for nothing.
        EXPECT_FALSE(state->Caption().isEmpty()) << name;
        EXPECT_EQ(Child<QLabel>(*View, name)->text(), state->Caption()) << name;
    }
    const std::pair<const char *, TControlState *> groups[] = {{"gbServer", &Logic.gbServer},
                                                               {"gbMessage", &Logic.gbMessage},
                                                               {"gbRecipients", &Logic.gbRecipients},
                                                               {"gbAttachments", &Logic.gbAttachments}};
    for (const auto &[name, state] : groups) {
        EXPECT_FALSE(state->Caption().isEmpty()) << name;
        EXPECT_EQ(Child<QGroupBox>(*View, name)->title(), state->Caption()) << name;
    }
}

// The port edit shows a five-digit port whole.
TEST_F(MailDialogView, PortEditHoldsFiveDigits)
{
    QLineEdit *port = Child<QLineEdit>(*View, "edPort");
    port->setText(QStringLiteral("65535"));
    const QMargins margins = port->textMargins();
    // The width must cover the digits in the edit's own font plus its text margins. The frame is
    // not counted, so this is a lower bound.
    EXPECT_GE(port->width(),
              port->fontMetrics().horizontalAdvance(QStringLiteral("65535")) + margins.left() + margins.right());
}

// The list buttons reach the logic: a new recipient is added checked and
// current, the selected attachments are removed.
TEST_F(MailDialogView, ListButtonsEditTheLists)
{
    // Must exist before the click, because the add button asks for the address and the answer has
    // to be there by the time mouseClick returns.
    TTypingInput input;
    input.Typed = QStringLiteral("d@example.org");
    QTest::mouseClick(Child<QPushButton>(*View, "btnAddRcpt"), Qt::LeftButton);
    ASSERT_EQ(Logic.lbRecipients.Count(), 4);
    EXPECT_EQ(Logic.lbRecipients.Strings(3), QStringLiteral("d@example.org"));
    EXPECT_EQ(Logic.RecipientState(3), TRecipientState::rsOn);
    QListWidget *recipients = View->Recipients();
    ASSERT_EQ(recipients->count(), 4);
    EXPECT_EQ(recipients->currentRow(), 3);
    EXPECT_EQ(recipients->item(3)->checkState(), Qt::Checked);

    // The answer has to be set before the button is clicked, as the removal asks first.
    Messages.Answer = mrYes;
    QListWidget *attachments = Child<QListWidget>(*View, "lbAttachments");
    ASSERT_EQ(attachments->count(), 3);
    // Drops whatever was selected on opening, so that exactly rows 0 and 2 are removed. The two
    // are not adjacent on purpose of the check: if removing "/a" shifted the rows under the second
    // removal, "/b" would not be the one left.
    attachments->clearSelection();
    attachments->item(0)->setSelected(true);
    attachments->item(2)->setSelected(true);
    QTest::mouseClick(Child<QPushButton>(*View, "btnRemAtt"), Qt::LeftButton);
    EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("Remove selected attachments?")});
    EXPECT_EQ(Logic.lbAttachments.Texts(), QStringList{QStringLiteral("/b")});
    ASSERT_EQ(attachments->count(), 1);
    EXPECT_EQ(attachments->item(0)->text(), QStringLiteral("/b"));
}

TEST(MailTestDialogView, ShowsTheResultAndDeletesTheLog)
{
    TMessageRecorder messages;
    messages.Answer = mrYes;
    // A real file in a fresh folder, so that the deletion can be checked on disk and not only in
    // the dialog.
    const QString log = MakeTempDir(QStringLiteral("smtplog")) + QStringLiteral("/VlSmtp.log");
    WriteBytes(log, "220 ready\r\n");
    TMailTestDialog logic;
    logic.Setup(QStringLiteral("Error during mail delivery\r\n - refused"), log, TMsgDlgType::mtError);
    TMailTestDialogView view(logic);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Mail delivery status"));
    // The label shows the CR LF of the message as a plain line feed.
    EXPECT_EQ(Child<QLabel>(view, "laText")->text(), QStringLiteral("Error during mail delivery\n - refused"));
    EXPECT_FALSE(Child<QLabel>(view, "imgIcon")->pixmap().isNull());

    QTest::mouseClick(Child<QPushButton>(view, "btnDelete"), Qt::LeftButton);
    EXPECT_EQ(messages.Texts, QStringList{QStringLiteral("Delete log file \"%1\"?").arg(log)});
    EXPECT_FALSE(XlFileExists(log, true));
    // With the log gone there is nothing left to show, so its button is disabled while the window
    // stays open for OK.
    EXPECT_FALSE(Child<QPushButton>(view, "btnShow")->isEnabled());
    QTest::mouseClick(Child<QPushButton>(view, "OKBtn"), Qt::LeftButton);
    EXPECT_EQ(logic.ModalResult(), mrOk);
}

} // namespace
