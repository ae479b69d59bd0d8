// The mail settings dialog without a display: what it shows of the task's
// settings, what OK writes back, its checks and the limits of its lists.
#include "backup/editor/BackupDialogHooks.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/MailDialog.h"

#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "engine/Mailer.h"
#include "ui/InputDialogViews.h"
#include "ui/EditHistList.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogViews.h"
#include "ui/WindowMemory.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace vl {
namespace {

using test::TNewPassword;

using test::TMessageRecorder;

// Runs Script inside the dialog, as a user would, and answers the file
// picker with Files.
class TMailViews : public THeadlessBackupDialogViews {
public:
    // The object registers itself for as long as it lives, and its destructor sets the views to
    // null instead of putting back earlier ones. Two of these must therefore not overlap in one
    // test.
    TMailViews() { SetBackupDialogViews(this); }
    ~TMailViews() override { SetBackupDialogViews(nullptr); }
    // A copy would not be the registered object, yet its destructor would clear the registration
    // of the one still in use.
    TMailViews(const TMailViews &) = delete;
    TMailViews &operator=(const TMailViews &) = delete;

    // The script runs to its end before this returns, so it may work on locals of the test by
    // reference. Without a script the dialog gets no click at all.
    void ExecuteMail(TMailDialog &ADialog) override
    {
        if (Script)
            Script(ADialog);
    }
    // The title is noted before the answer, so a cancelled picker counts as asked too. An empty
    // Files stands for Cancel: the result is then false.
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFileNames) override
    {
        Requests << ARequest.Title;
        AFileNames = Files;
        return !Files.isEmpty();
    }

    std::function<void(TMailDialog &)> Script;
    QStringList Files;
    QStringList Requests;
};

// Records the titles of the text questions (recipient, attachment).
class TInputViews : public THeadlessInputDialogViews {
public:
    TInputViews() { SetInputDialogViews(this); }
    ~TInputViews() override { SetInputDialogViews(nullptr); }
    TInputViews(const TInputViews &) = delete;
    TInputViews &operator=(const TInputViews &) = delete;

    // With nothing in Typed the question is left without an OK, as if the user had closed it; its
    // title is recorded all the same. Otherwise the text is entered first and then confirmed.
    void ExecuteInputText(TInputTextDialog &ADialog) override
    {
        Titles << ADialog.Form.Caption();
        if (Typed.isEmpty())
            return;
        ADialog.TextFeld.SetText(Typed);
        ADialog.OKBtn.Click();
    }

    // Stays in force for later questions until a test changes it, so scripts set it anew before
    // the click that opens the next question.
    QString Typed;
    QStringList Titles;
};

// Removes the first entry of an edited history.
class TRemoveFirstEntry : public THeadlessListDialogViews {
public:
    TRemoveFirstEntry() { SetListDialogViews(this); }
    ~TRemoveFirstEntry() override { SetListDialogViews(nullptr); }
    TRemoveFirstEntry(const TRemoveFirstEntry &) = delete;
    TRemoveFirstEntry &operator=(const TRemoveFirstEntry &) = delete;

    // Needs a history with at least one entry, as it selects entry 0 before removing. Shown lets a
    // test tell "list edited" from "list dialog not opened".
    void ExecuteEditHistList(TEditHistListDialog &ADialog) override
    {
        ++Shown;
        ADialog.lbHistList.SetItemIndex(0);
        ADialog.lbHistList.SetSelected(0, true);
        ADialog.Remove();
        ADialog.OKBtn.Click();
    }

    int Shown = 0;
};

// Settings that pass the checks behind OK: server, user, one recipient and a reply-to with an
// address. The sender is only a display name on purpose. Tests spoil single fields of this set to
// trip one rule at a time.
TMailData ValidData()
{
    TMailData data;
    data.SMTP = QStringLiteral("smtp.example.org");
    data.Username = QStringLiteral("ann");
    data.Password = QStringLiteral("pw");
    data.Sender = QStringLiteral("Backup");
    data.ReplyTo = QStringLiteral("ann@example.org");
    data.Recipients = QStringLiteral("a@example.org");
    return data;
}

// GoogleTest builds a new fixture for each test, so Data and Mode start from the same values and
// the recorder and views are registered before the body runs. Data and Mode go to the dialog
// directly, which is why tests read the outcome of OK from them.
class MailDialogTest : public ::testing::Test {
protected:
    // Runs the dialog on Data and Mode; Script acts inside it.
    bool Run(std::function<void(TMailDialog &)> AScript)
    {
        // The script stays in Views after the return, together with its references to the caller's
        // locals. A later Execute in the same test therefore needs a script of its own.
        Views.Script = std::move(AScript);
        TMailDialog dialog;
        return dialog.Execute(Mailer, QStringLiteral("Daily: /home/ann"), Data, Mode);
    }

    TMessageRecorder Messages;
    TMailViews Views;
    TmMailer Mailer;
    TMailData Data = ValidData();
    TMailMode Mode = TMailMode::mmAlways;
};

TEST_F(MailDialogTest, RecipientsKeepTheirPrefixesAndOkWritesEveryField)
{
    // The prefix carries the state: none is on, # is only on error, * is off. The blank after the
    // first comma is deliberate; it is gone when the list is written back.
    Data.Recipients = QStringLiteral("a@example.org, #b@example.org,*c@example.org");
    // A comma and quotes inside file names must come through unchanged, since attachments are a
    // list of strings and not one joined text like the recipients.
    Data.Attachments = {QStringLiteral("/home/ann/a, b.txt"), QStringLiteral("/home/ann/\"q\" c.txt")};
    Data.SecureMode = TSecTransfer::stRequired;
    Data.Port = 587;
    Data.LogMode = TMailMode::mmError;
    Data.ZipMode = TZipMode::zmEncrypt;
    Data.CryptKey = "zip key";
    Data.Subject = QStringLiteral("Backup %status%");
    Mode = TMailMode::mmError;
    const TMailData before = Data;
    const bool ok = Run([](TMailDialog &d) {
        // A failing ASSERT leaves only this lambda, before the OK click, and not the test itself.
        // The result of Run is therefore asserted separately afterwards.
        ASSERT_EQ(d.lbRecipients.Texts(),
                  (QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org"),
                               QStringLiteral("c@example.org")}));
        EXPECT_EQ(d.RecipientState(0), TRecipientState::rsOn);
        EXPECT_EQ(d.RecipientState(1), TRecipientState::rsOnError);
        EXPECT_EQ(d.RecipientState(2), TRecipientState::rsOff);
        EXPECT_EQ(d.rgSend.ItemIndex(), kSendOnError);
        // The password "pw" appears as two filled circles, one per character. The comparison of
        // the whole Data below also proves that the real password is stored again and not the
        // circles.
        EXPECT_EQ(d.edPwd.Text(), QString(2, QChar(0x25CF)));
        EXPECT_TRUE(d.cbZip.Enabled());
        d.OKBtn.Click();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(Data.Recipients, QStringLiteral("a@example.org,#b@example.org,*c@example.org"));
    // Only the recipients may differ from the start, through the dropped blank. Comparing the
    // whole structure catches a field that the dialog forgets to write back, without naming it
    // here.
    TMailData expected = before;
    expected.Recipients = Data.Recipients;
    EXPECT_EQ(Data, expected);
    EXPECT_EQ(Mode, TMailMode::mmError);
}

TEST_F(MailDialogTest, CheckStatesAndModesAreWrittenBack)
{
    struct TCase {
        TRecipientState State;
        int Send;
        int Attach;
        QString Recipients;
        TMailMode Mode, LogMode;
    } cases[] = {
        {TRecipientState::rsOnError, kSendAlways, kAttachAlways, QStringLiteral("#a@example.org"),
         TMailMode::mmAlways, TMailMode::mmAlways},
        {TRecipientState::rsOff, kSendNever, kAttachNever, QStringLiteral("*a@example.org"), TMailMode::mmNone,
         TMailMode::mmNone},
        {TRecipientState::rsOn, kSendOnError, kAttachOnError, QStringLiteral("a@example.org"), TMailMode::mmError,
         TMailMode::mmError},
    };
    for (const TCase &c : cases) {
        // Data starts afresh in each round, while Mode carries over from the round before. Row two
        // thus begins with mmAlways and must end with mmNone.
        Data = ValidData();
        ASSERT_TRUE(Run([&c](TMailDialog &d) {
            EXPECT_TRUE(d.UserSetRecipientState(0, c.State));
            d.rgSend.UserSelect(c.Send);
            d.rgAttachLog.UserSelect(c.Attach);
            // Zipping concerns the attached log, so the choice is open only while a log is
            // attached at all.
            EXPECT_EQ(d.cbZip.Enabled(), c.Attach != kAttachNever);
            d.OKBtn.Click();
        }));
        EXPECT_EQ(Data.Recipients, c.Recipients);
        EXPECT_EQ(Mode, c.Mode);
        EXPECT_EQ(Data.LogMode, c.LogMode);
    }
}

// The modes read as in the server dialog and VlStarter's mail dialog.
TEST_F(MailDialogTest, SecurityModesReadAsInTheOtherDialogs)
{
    // The items are there without Execute. Their order matters: the other tests select an entry by
    // the integer value of TSecTransfer, so index and enumerator have to agree.
    TMailDialog d;
    EXPECT_EQ(d.cbSecure.Items(), (QStringList{QStringLiteral("None"), QStringLiteral("If available (explicit)"),
                                               QStringLiteral("Require (explicit)"),
                                               QStringLiteral("Always (implicit)")}));
}

TEST_F(MailDialogTest, ChoosingTheSecurityModeSetsItsPort)
{
    // A port that none of the modes brings along, so it shows at once whether a selection has
    // overwritten it.
    Data.Port = 2525;
    ASSERT_TRUE(Run([](TMailDialog &d) {
        EXPECT_EQ(d.edPort.Value(), 2525);
        // The same mode again keeps a typed port.
        d.cbSecure.UserSelect(int(TSecTransfer::stNone));
        EXPECT_EQ(d.edPort.Value(), 2525);
        d.cbSecure.UserSelect(int(TSecTransfer::stImplicit));
        EXPECT_EQ(d.edPort.Value(), 465);
        // The typed 4650 must give way when the mode really changes: the next selection puts 25 in
        // its place. Only choosing the current mode again spares a typed port.
        d.edPort.UserEdit(QStringLiteral("4650"));
        d.cbSecure.UserSelect(int(TSecTransfer::stExplicit));
        EXPECT_EQ(d.edPort.Value(), 25);
        d.cbSecure.UserSelect(int(TSecTransfer::stRequired));
        EXPECT_EQ(d.edPort.Value(), 25);
        // Typed after the last change of mode, because an earlier entry would have been replaced
        // by 25. OK then stores 587 and not the port the mode suggested.
        d.edPort.UserEdit(QStringLiteral("587"));
        d.OKBtn.Click();
    }));
    EXPECT_EQ(Data.SecureMode, TSecTransfer::stRequired);
    EXPECT_EQ(Data.Port, 587);
}

TEST_F(MailDialogTest, OkRefusesIncompleteSettings)
{
    TInputViews input;
    struct TCase {
        std::function<void(TMailData &)> Change;
        QString Message;
        const char *Focus; // "" when the recipient question opens instead
        // Null and empty differ here: QString() leaves the port edit alone, while
        // QStringLiteral("") is not null and clears it, which gives the message with empty
        // brackets.
        QString Port = QString(); // typed into the port edit when not null
    } cases[] = {
        {[](TMailData &d) { d.SMTP = QStringLiteral("  "); }, QStringLiteral("Please specify an SMTP server!"),
         "cbServer"},
        {[](TMailData &d) { d.Username.clear(); }, QStringLiteral("Please specify a user name!"), "cbUser"},
        {[](TMailData &d) { d.Recipients = QStringLiteral(" , "); },
         QStringLiteral("Please specify at least one recipient!"), ""},
        {[](TMailData &d) { d.ReplyTo = QStringLiteral("ann"); },
         QStringLiteral("Please specify a valid reply address!"), "cbReplyTo"},
        // The first failing rule wins.
        {[](TMailData &d) {
             // Server and user name are both missing, but the test expects exactly one message,
             // the one about the server.
             d.SMTP.clear();
             d.Username.clear();
         },
         QStringLiteral("Please specify an SMTP server!"), "cbServer"},
        // A port that does not read would be stored as 1 or clamped.
        {[](TMailData &) {}, QStringLiteral("Invalid port number ()"), "edPort", QStringLiteral("")},
        {[](TMailData &) {}, QStringLiteral("Invalid port number (25a)"), "edPort", QStringLiteral("25a")},
        {[](TMailData &) {}, QStringLiteral("Invalid port number (70000)"), "edPort", QStringLiteral("70000")},
        {[](TMailData &) {}, QStringLiteral("Invalid port number (0)"), "edPort", QStringLiteral("0")},
    };
    for (const TCase &c : cases) {
        Data = ValidData();
        c.Change(Data);
        // Taken after the change, so the comparison at the end shows that a refused OK writes
        // nothing, not even a tidied version of the bad field.
        const TMailData before = Data;
        Messages.Texts.clear();
        input.Titles.clear();
        QString focused;
        const bool ok = Run([&focused, &c](TMailDialog &d) {
            // Controls are told apart by address. If no control gets the focus, the text stays
            // empty and matches the "" of the recipient case; an unexpected control gives "other"
            // and fails.
            d.OnFocusControl = [&d, &focused](TControlState &AControl) {
                focused = &AControl == &d.cbServer    ? QStringLiteral("cbServer")
                          : &AControl == &d.cbUser    ? QStringLiteral("cbUser")
                          : &AControl == &d.cbReplyTo ? QStringLiteral("cbReplyTo")
                          : &AControl == &d.edPort    ? QStringLiteral("edPort")
                                                      : QStringLiteral("other");
            };
            // The bad ports have to be typed inside the dialog: Data holds the port as a number
            // and could not carry a text such as "25a".
            if (!c.Port.isNull())
                d.edPort.UserEdit(c.Port);
            d.OKBtn.Click();
            // mrNone means that the dialog would stay open for the user to correct the entry. Run
            // then returns false because the script ends without a successful OK.
            EXPECT_EQ(d.ModalResult(), mrNone);
        });
        EXPECT_FALSE(ok) << c.Message.toStdString();
        EXPECT_EQ(Messages.Texts, QStringList{c.Message});
        EXPECT_EQ(focused, QLatin1String(c.Focus));
        // A missing recipient opens the question for a new one instead of moving the focus. Typed
        // is empty in this test, so the question is not confirmed and the settings remain
        // incomplete.
        EXPECT_EQ(input.Titles,
                  *c.Focus ? QStringList() : QStringList{QStringLiteral("New mail recipient")});
        EXPECT_EQ(Data, before);
    }
    // A display name as sender is fine while the reply-to holds an address.
    Data = ValidData();
    Messages.Texts.clear();
    EXPECT_TRUE(Run([](TMailDialog &d) { d.OKBtn.Click(); }));
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

TEST_F(MailDialogTest, RecipientsAreAddedOnceAndRemovedWithTheNextSelected)
{
    TInputViews input;
    Data.Recipients = QStringLiteral("a@example.org,b@example.org,c@example.org");
    ASSERT_TRUE(Run([&input, this](TMailDialog &d) {
        input.Typed = QStringLiteral("b@example.org");
        d.btnAddRcpt.Click();
        EXPECT_EQ(d.lbRecipients.Count(), 3);
        EXPECT_EQ(d.lbRecipients.ItemIndex(), 1);
        input.Typed = QStringLiteral("d@example.org");
        d.btnAddRcpt.Click();
        EXPECT_EQ(d.lbRecipients.Count(), 4);
        EXPECT_EQ(d.lbRecipients.ItemIndex(), 3);
        EXPECT_EQ(d.RecipientState(3), TRecipientState::rsOn);
        // Removing the last selects the new last; in the middle, the next.
        Messages.Answer = mrYes;
        d.btnRemRcpt.Click();
        EXPECT_EQ(d.lbRecipients.ItemIndex(), 2);
        d.lbRecipients.SetItemIndex(0);
        d.btnRemRcpt.Click();
        EXPECT_EQ(d.lbRecipients.ItemIndex(), 0);
        EXPECT_EQ(d.lbRecipients.Strings(0), QStringLiteral("b@example.org"));
        d.OKBtn.Click();
    }));
    EXPECT_EQ(Data.Recipients, QStringLiteral("b@example.org,c@example.org"));
    // This being the first message also shows that the repeated recipient was taken without one.
    EXPECT_EQ(Messages.Texts.first(), QStringLiteral("Remove recipient:\r\nd@example.org\r\nfrom list?"));
}

TEST_F(MailDialogTest, AttachmentsStopAtTheLimit)
{
    // Nine attachments leave room for one. Of the three files picked below, x1 becomes the tenth,
    // x2 and x3 are dropped, and one message covers both.
    for (int i = 1; i <= 9; ++i)
        Data.Attachments << QStringLiteral("/data/file%1").arg(i);
    Views.Files = {QStringLiteral("/data/x1"), QStringLiteral("/data/x2"), QStringLiteral("/data/x3")};
    TInputViews input;
    // Gives the text question an answer, so an entry that slipped past the limit would show up in
    // the count.
    input.Typed = QStringLiteral("/data/typed");
    ASSERT_TRUE(Run([this](TMailDialog &d) {
        d.btnAddAtt.Click();
        EXPECT_EQ(d.lbAttachments.Count(), kMaxMailAttachments);
        EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("The maximum number of attachments is 10!")});
        EXPECT_EQ(Views.Requests, QStringList{QStringLiteral("Select files to be attached")});
        // A full list refuses before asking.
        d.btnAddAtt.Click();
        EXPECT_EQ(Views.Requests.size(), 1);
        d.btnEditAtt.Click(); // no selection: a new entry
        EXPECT_EQ(d.lbAttachments.Count(), kMaxMailAttachments);
        // One message from each of the three clicks: the picker with too many files, the second
        // Add and the Edit without a selection.
        EXPECT_EQ(Messages.Texts.size(), 3);
        d.OKBtn.Click();
    }));
    ASSERT_EQ(Data.Attachments.size(), kMaxMailAttachments);
    EXPECT_EQ(Data.Attachments.last(), QStringLiteral("/data/x1"));
}

TEST_F(MailDialogTest, AttachmentsAreEditedAndRemovedAsSelected)
{
    Data.Attachments = {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
    TInputViews input;
    ASSERT_TRUE(Run([&input, this](TMailDialog &d) {
        // Nothing is selected yet, so Edit adds the text as a fourth entry. It stays one entry
        // despite its comma.
        input.Typed = QStringLiteral("/d, with comma");
        d.btnEditAtt.Click();
        d.lbAttachments.SetItemIndex(1);
        input.Typed = QStringLiteral("/B");
        d.btnEditAtt.Click();
        // The list now reads /a, /B, /c, /d. Entries 0 and 2 go in one click, and both indexes
        // mean the list before the removal: if /a went first and index 2 were then taken as it
        // stands, /d would be lost instead of /c.
        d.lbAttachments.SetSelected(0, true);
        d.lbAttachments.SetSelected(2, true);
        Messages.Answer = mrYes;
        d.btnRemAtt.Click();
        d.OKBtn.Click();
    }));
    EXPECT_EQ(input.Titles, (QStringList{QStringLiteral("Add attachment"), QStringLiteral("Edit attachment")}));
    EXPECT_EQ(Data.Attachments, (QStringList{QStringLiteral("/B"), QStringLiteral("/d, with comma")}));
}

TEST_F(MailDialogTest, EncryptedWithoutAKeyGoesBackToThePreviousChoice)
{
    // The starting choice is zmYes in all rows. Only a cancelled prompt without an earlier key
    // falls back to it; with "old key" at hand the cancelled prompt keeps both the encryption and
    // that key, and a typed key replaces the old one.
    struct TCase {
        QByteArray EarlierKey;
        QString Typed; // empty: the prompt is cancelled
        TZipMode Stored;
        QByteArray Key;
    } cases[] = {
        {QByteArray(), QString(), TZipMode::zmYes, QByteArray()},
        {"old key", QString(), TZipMode::zmEncrypt, "old key"},
        {QByteArray(), QStringLiteral("new key"), TZipMode::zmEncrypt, "new key"},
        {"old key", QStringLiteral("new key"), TZipMode::zmEncrypt, "new key"},
    };
    for (const TCase &c : cases) {
        TNewPassword password;
        password.Typed = c.Typed;
        Data = ValidData();
        // The log has to be attached, or the zip choice would be disabled.
        Data.LogMode = TMailMode::mmAlways;
        Data.ZipMode = TZipMode::zmYes;
        Data.CryptKey = c.EarlierKey;
        ASSERT_TRUE(Run([&c](TMailDialog &d) {
            d.cbZip.UserSelect(int(TZipMode::zmEncrypt));
            EXPECT_EQ(d.cbZip.ItemIndex(), int(c.Stored));
            d.OKBtn.Click();
        }));
        // The prompt comes exactly once per round, even when a key is already stored.
        EXPECT_EQ(password.Titles, QStringList{QStringLiteral("File encryption")});
        EXPECT_EQ(Data.ZipMode, c.Stored);
        EXPECT_EQ(Data.CryptKey, c.Key);
    }
}

TEST_F(MailDialogTest, HistoriesComeFromAndGoBackToTheSettingsFile)
{
    // The settings path is global, so it is put back right after the dialog. The checks up to
    // there are EXPECTs, which do not leave the test early and so cannot skip that step.
    const QString oldIni = IniFileName;
    const QString ini = test::MakeTempDir(QStringLiteral("mailini")) + QStringLiteral("/Velkor.ini");
    test::WriteBytes(ini, "[MailTo]\nAddress0=old@example.org\nAddress1=ann@example.org\n"
                          "[SmtpServer]\nHistory0=mail.example.org\n[MailUser]\nHistory0=bob\n"
                          "[Subjects]\nHistory0=Report\n");
    IniFileName = ini;
    Views.Script = [](TMailDialog &d) {
        EXPECT_EQ(d.cbSender.Items(),
                  (QStringList{QStringLiteral("old@example.org"), QStringLiteral("ann@example.org")}));
        // Sender and reply-to draw on one address history, the [MailTo] section.
        EXPECT_EQ(d.cbReplyTo.Items(), d.cbSender.Items());
        EXPECT_EQ(d.cbServer.Items(), QStringList{QStringLiteral("mail.example.org")});
        EXPECT_EQ(d.cbUser.Items(), QStringList{QStringLiteral("bob")});
        EXPECT_EQ(d.cbSubject.Items(), QStringList{QStringLiteral("Report")});
        d.cbSender.UserEdit(QStringLiteral("new@example.org"));
        // The server box is entered and left as a user would do it, which the sender box is not.
        // Both texts must reach their histories.
        d.cbServer.Enter();
        d.cbServer.UserEdit(QStringLiteral("smtp.example.net"));
        d.cbServer.Exit();
        d.OKBtn.Click();
    };
    EXPECT_TRUE(EditMailSettings(Mailer, QStringLiteral("Task"), Data, Mode));
    IniFileName = oldIni;

    const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
    EXPECT_EQ(file.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address0"), QString()),
              QStringLiteral("ann@example.org"));
    EXPECT_EQ(file.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address1"), QString()),
              QStringLiteral("new@example.org"));
    EXPECT_EQ(file.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address2"), QString()),
              QStringLiteral("old@example.org"));
    EXPECT_EQ(file.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History0"), QString()),
              QStringLiteral("smtp.example.net"));
    // The earlier server moves down one place. The new one is not stored twice, although both
    // leaving the box and OK had occasion to add it.
    EXPECT_EQ(file.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History1"), QString()),
              QStringLiteral("mail.example.org"));
}

// Texts confirmed with Enter never leave their combo box: OK takes them
// into the histories all the same; Cancel does not.
TEST_F(MailDialogTest, OkPutsTypedTextsAtTheTopOfTheHistories)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        Views.Script = [ok](TMailDialog &d) {
            for (THistoryCombo *combo : {&d.cbServer, &d.cbUser, &d.cbSubject}) {
                // An existing entry shows the order as well: after OK the typed text has to stand
                // above it, after Cancel it has to stand alone.
                combo->AddItem(QStringLiteral("older"));
                combo->UserEdit(QStringLiteral("typed ") + combo->Hint());
            }
            (ok ? d.OKBtn : d.CancelBtn).Click();
        };
        // Created here and not through Run, because the histories of its combo boxes are read
        // after Execute has returned.
        TMailDialog dialog;
        EXPECT_EQ(dialog.Execute(Mailer, QStringLiteral("Task"), Data, Mode), ok);
        for (THistoryCombo *combo : {&dialog.cbServer, &dialog.cbUser, &dialog.cbSubject}) {
            const QStringList expected = ok ? QStringList{QStringLiteral("typed ") + combo->Hint(), QStringLiteral("older")}
                                            : QStringList{QStringLiteral("older")};
            EXPECT_EQ(combo->Items(), expected) << combo->Hint().toStdString();
        }
    }
}

// "Edit list ..." edits the history of a history combo box and leaves a
// combo box without one alone.
TEST_F(MailDialogTest, EditListTouchesOnlyHistories)
{
    TRemoveFirstEntry edit;
    Views.Script = [&edit](TMailDialog &d) {
        // A new item goes to the top, so the list is a, b when the editor opens. Removing its
        // first entry leaves b.example.org.
        d.cbServer.AddItem(QStringLiteral("b.example.org"));
        d.cbServer.AddItem(QStringLiteral("a.example.org"));
        // Text in the edit that is in no history entry; changing the list must not touch it.
        d.cbServer.SetText(QStringLiteral("typed.example.org"));
        d.EditHistory(d.cbServer);
        EXPECT_EQ(edit.Shown, 1);
        EXPECT_EQ(d.cbServer.Items(), QStringList{QStringLiteral("b.example.org")});
        EXPECT_EQ(d.cbServer.Text(), QStringLiteral("typed.example.org"));

        const QStringList modes = d.cbSecure.Items();
        // The security modes are a fixed choice without a history. Shown stays at 1, so the list
        // dialog was not even opened for them.
        d.EditHistory(d.cbSecure);
        EXPECT_EQ(edit.Shown, 1);
        EXPECT_EQ(d.cbSecure.Items(), modes);
        d.CancelBtn.Click();
    };
    TMailDialog dialog;
    EXPECT_FALSE(dialog.Execute(Mailer, QStringLiteral("Task"), Data, Mode));
}

// F1 opens the mail section of the options page.
TEST_F(MailDialogTest, HelpKeyOpensTheMailSection)
{
    const QString saved = ProgramPath;
    // The path needs its closing slash, since the folder and file names are appended to it
    // directly.
    ProgramPath = test::MakeTempDir(QStringLiteral("help")) + QLatin1Char('/');
    QDir().mkpath(ProgramPath + QStringLiteral("help"));
    test::WriteBytes(ProgramPath + QStringLiteral("help/vl-options.html"), "<html></html>");
    QList<QUrl> opened;
    // The opener takes the place of a real browser and reports success. It refers to the local
    // list, so it has to be removed before that list goes out of scope.
    SetHelpOpener([&opened](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    });
    TMailDialog dialog;
    dialog.HelpKey();
    // Both globals are reset before the first ASSERT, which could end the test early and leave
    // them to the tests after it.
    SetHelpOpener(nullptr);
    ProgramPath = saved;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().fileName(), QStringLiteral("vl-options.html"));
    EXPECT_EQ(opened.first().fragment(), QStringLiteral("mail"));
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// The task window's mail button reaches the dialog once the window's hooks
// are bound, and keeps what its OK stores.
TEST_F(MailDialogTest, TaskWindowEditsItsMailSettingsThroughTheDialog)
{
    TBackupForm form;
    form.InitNewTask();
    form.MailData = ValidData();
    // The dialog is expected to show this caption as it stands, including the words before the
    // task name.
    form.laTaskName.SetCaption(QStringLiteral("Backup task: Weekly"));
    BindDialogHooks(form);
    QString task;
    Views.Script = [&task](TMailDialog &d) {
        task = d.laTask.Caption();
        d.cbServer.UserEdit(QStringLiteral("smtp.example.net"));
        d.rgSend.UserSelect(kSendOnError);
        d.OKBtn.Click();
    };
    form.MailBtn.Click();
    // Unbound while the form still exists, and before the checks.
    UnbindDialogHooks(form);
    EXPECT_EQ(task, QStringLiteral("Backup task: Weekly"));
    EXPECT_EQ(form.MailData.SMTP, QStringLiteral("smtp.example.net"));
    // The script did not touch the recipients, so they must come back from the dialog as they went
    // in.
    EXPECT_EQ(form.MailData.Recipients, ValidData().Recipients);
    EXPECT_EQ(form.MailMode, TMailMode::mmError);
    EXPECT_TRUE(form.cbMail.Checked());
}

TEST_F(MailDialogTest, EditingTheAddressHistoryServesSenderAndReplyTo)
{
    TRemoveFirstEntry edit;
    // This file is handed to the dialog through Init, so the global settings path needs no change
    // here.
    const QString ini = test::MakeTempDir(QStringLiteral("mailini")) + QStringLiteral("/Velkor.ini");
    test::WriteBytes(ini, "[MailTo]\nAddress0=old@example.org\nAddress1=ann@example.org\n");
    const QStringList rest{QStringLiteral("ann@example.org")};
    Views.Script = [&rest](TMailDialog &d) {
        // Typed but not confirmed: it has to survive the editing of the list and must not get into
        // the history, as the dialog is cancelled.
        d.cbSender.UserEdit(QStringLiteral("typed@example.org"));
        d.EditHistory(d.cbReplyTo);
        EXPECT_EQ(d.AddressHistory().Texts(), rest);
        EXPECT_EQ(d.cbSender.Items(), rest);
        EXPECT_EQ(d.cbReplyTo.Items(), rest);
        EXPECT_EQ(d.cbSender.Text(), QStringLiteral("typed@example.org"));
        EXPECT_EQ(d.cbReplyTo.Text(), QStringLiteral("ann@example.org"));
        d.CancelBtn.Click();
    };
    {
        // The dialog is destroyed at the end of this block, before the file is read, so the check
        // does not depend on the moment at which the history is saved.
        TMailDialog dialog;
        dialog.Init(ini);
        EXPECT_FALSE(dialog.Execute(Mailer, QStringLiteral("Task"), Data, Mode));
    }
    // The edited history is kept even though the settings were cancelled.
    const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
    EXPECT_EQ(file.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address0"), QString()), rest.first());
    // The remaining address moved up to Address0. Its former place must be empty as well, or the
    // address would be read back twice.
    EXPECT_EQ(file.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address1"), QString()), QString());
}

} // namespace
} // namespace vl
