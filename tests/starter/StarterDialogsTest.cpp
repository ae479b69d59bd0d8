// The mail settings dialog and the application dialog of VlStarter, without
// widgets: scripted boxes, inputs, password questions and file dialogs.
#include "starter/AppDialog.h"
#include "starter/StarterMain.h"
#include "starter/MailDlg.h"

#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/ProgramEnv.h"
#include "engine/WinExecute.h"
#include "platform/SysErrors.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace vl;
using namespace vl::test;
using TStarterMail = vl::MailDlg::TMailDialog;
using TStarterMailData = vl::MailDlg::TMailData;
using vl::StarterMain::TAppDialog;
using vl::StarterMain::TAppMode;

namespace {

// Answers the text inputs from a queue (none left: Cancel) and keeps their
// titles and the choices they offered.
class TInputAnswers : public THeadlessInputDialogViews {
public:
    // Registers this object as the place where text inputs go; the destructor takes it out again,
    // so it has to live as long as a dialog under test may ask.
    TInputAnswers() { SetInputDialogViews(this); }
    ~TInputAnswers() override { SetInputDialogViews(nullptr); }
    TInputAnswers(const TInputAnswers &) = delete;
    TInputAnswers &operator=(const TInputAnswers &) = delete;

    void ExecuteInputText(TInputTextDialog &D) override
    {
        // Recorded before the answer, so that a cancelled question is listed too and Initial holds
        // the text the dialog offered, not the one typed.
        Titles << D.Form.Caption();
        Initial << D.TextFeld.Text();
        Choices << D.TextFeld.Items();
        if (Answers.isEmpty()) {
            D.CloseModal(mrCancel);
            return;
        }
        D.TextFeld.SetText(Answers.takeFirst());
        D.CloseModal(mrOk);
    }

    QStringList Answers;
    QStringList Titles;
    QStringList Initial;
    QList<QStringList> Choices;
};

// A set that OK accepts as it is; the tests spoil single fields of it. Later checks count on its
// values: the password has six characters, and the recipients are parted by a comma and a blank.
TStarterMailData SampleMail()
{
    TStarterMailData data;
    data.SMTP = QStringLiteral("smtp.example.org");
    data.Username = QStringLiteral("backup");
    data.Password = QStringLiteral("s3cret");
    data.Sender = QStringLiteral("VlStarter");
    data.ReplyTo = QStringLiteral("admin@example.org");
    data.Recipients = QStringLiteral("a@example.org, b@example.org");
    data.Subject = QStringLiteral("Errors");
    data.Port = 587;
    data.SecureMode = TSecTransfer::stRequired;
    data.WriteLog = true;
    data.Enabled = true;
    return data;
}

// Recipients are compared as text, so "a, b" and "a,b" differ. A new setting needs a comparison
// here, or the tests would not see it change.
bool SameMail(const TStarterMailData &A, const TStarterMailData &B)
{
    return A.SMTP == B.SMTP && A.Username == B.Username && A.Password == B.Password && A.Sender == B.Sender &&
           A.ReplyTo == B.ReplyTo && A.Recipients == B.Recipients && A.Subject == B.Subject && A.Port == B.Port &&
           A.SecureMode == B.SecureMode && A.WriteLog == B.WriteLog && A.Enabled == B.Enabled;
}

// The new-password questions of VlStarter's dialogs: one question, without
// a repeat field, hidden, starting empty, at least 8 characters.
void ExpectPlainPasswordQuestion(const TNewPassword &APwd, const QString &ATitle)
{
    // A failure ends this helper only; the calling test goes on. The assertion keeps the index
    // below from reading an empty list.
    ASSERT_EQ(APwd.Questions.size(), 1);
    const TNewPassword::TQuestion &q = APwd.Questions[0];
    EXPECT_EQ(q.Title, ATitle);
    EXPECT_FALSE(q.Confirm) << "asked with a repeat field";
    EXPECT_FALSE(q.Show) << "offered in clear";
    EXPECT_EQ(q.MinLen, 8);
    EXPECT_TRUE(q.Prefill.isEmpty()) << "prefilled with " << q.Prefill.toStdString();
}

class MailDialogTest : public ::testing::Test {
protected:
    // The view is global and would otherwise be called in the next test, with a lambda made for
    // this one.
    void TearDown() override { MailDlg::SetMailDialogView(nullptr); }

    void Open(const TStarterMailData &AData = SampleMail(), const QString &Prompt = QString(), bool ShowPwd = true)
    {
        D.Setup(Prompt, ShowPwd, AData);
    }
    // Whatever the focus went to after a refused OK.
    void TrackFocus()
    {
        D.OnFocusControl = [this](TControlState &AControl) { Focused = &AControl; };
    }

    TMessageRecorder Boxes;
    TInputAnswers Inputs;
    TStarterMail D;
    TControlState *Focused = nullptr;
};

} // namespace

// ---- Mail dialog ----

TEST_F(MailDialogTest, ShowsTheSettingsAndGivesThemBack)
{
    const TStarterMailData data = SampleMail();
    Open(data, QStringLiteral("Send mail on errors"), true);
    EXPECT_EQ(D.cbServer.Text(), data.SMTP);
    EXPECT_EQ(D.lbRecipients.Texts(), (QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org")}));
    EXPECT_EQ(D.cbSecure.ItemIndex(), int(TSecTransfer::stRequired));
    EXPECT_EQ(D.edPort.Value(), 587);
    // One dot per character: "s3cret" shows as six.
    EXPECT_EQ(D.edPwd.Text(), QString(6, QChar(0x25CF)));
    EXPECT_TRUE(D.cbEnabled.Visible());
    EXPECT_EQ(D.cbEnabled.Caption(), QStringLiteral("Send mail on errors"));
    EXPECT_TRUE(D.cbShowPwd.Visible());

    TStarterMailData expected = data;
    // The dialog splits the recipients into list entries and joins them again with a bare comma,
    // so the blank after the comma is lost on the way.
    expected.Recipients = QStringLiteral("a@example.org,b@example.org");
    EXPECT_TRUE(SameMail(D.Data(), expected));

    // Without a prompt and without ShowPwd both boxes are hidden.
    Open(data, QString(), false);
    EXPECT_FALSE(D.cbEnabled.Visible());
    EXPECT_FALSE(D.cbShowPwd.Visible());
    // The hidden box still carries the setting: Enabled comes back true although the user could
    // not see it.
    EXPECT_TRUE(D.Data().Enabled);
}

TEST_F(MailDialogTest, SecurityChoiceSetsThePortOnlyWhenTheItemChanges)
{
    // A change of the item sets the port to 465 for implicit TLS and to 25 for none and explicit,
    // whatever stood there: 1465 becomes 25 on the change from implicit to explicit.
    const struct {
        TSecTransfer Stored;
        int StoredPort;
        int Chosen;
        int Port;
    } cases[] = {
        {TSecTransfer::stImplicit, 465, int(TSecTransfer::stNone), 25},
        {TSecTransfer::stImplicit, 1465, int(TSecTransfer::stExplicit), 25},
        {TSecTransfer::stNone, 2525, int(TSecTransfer::stImplicit), 465},
        {TSecTransfer::stRequired, 587, int(TSecTransfer::stExplicit), 25},
        // The same item keeps a port the user typed.
        {TSecTransfer::stImplicit, 1465, int(TSecTransfer::stImplicit), 1465},
        {TSecTransfer::stNone, 2525, int(TSecTransfer::stNone), 2525},
    };
    for (const auto &c : cases) {
        TStarterMailData data = SampleMail();
        data.SecureMode = c.Stored;
        data.Port = c.StoredPort;
        Open(data);
        // Setup must fill in mode and port without running the rule for a changed item; otherwise
        // the stored 1465 would show as 465.
        EXPECT_EQ(D.edPort.Value(), c.StoredPort) << "showing the settings changed the port";
        D.cbSecure.UserSelect(c.Chosen);
        EXPECT_EQ(D.Data().Port, c.Port) << int(c.Stored) << " -> " << c.Chosen;
        EXPECT_EQ(D.Data().SecureMode, TSecTransfer(c.Chosen));
    }
}

// OK checks the server, then the recipients, then the port, and stops at the first fault with the
// dialog still open. The steps build on each other: the recipient added in the second lets the
// third reach the port.
TEST_F(MailDialogTest, OkIsRefusedWithFocusOnTheControl)
{
    TrackFocus();
    TStarterMailData noServer = SampleMail();
    noServer.SMTP = QStringLiteral("  ");
    Open(noServer);
    D.OKBtn.UserClick();
    EXPECT_EQ(D.ModalResult(), mrNone);
    EXPECT_EQ(Boxes.Texts, QStringList{QStringLiteral("Please specify an SMTP server!")});
    EXPECT_EQ(Focused, &D.cbServer);
    EXPECT_TRUE(Inputs.Titles.isEmpty());

    // No recipient: the box, then the add input; the answer is listed.
    Boxes.Texts.clear();
    TStarterMailData noRecipient = SampleMail();
    noRecipient.Recipients.clear();
    Open(noRecipient);
    // Queued before the click, because the box and the input both come within it.
    Inputs.Answers << QStringLiteral("c@example.org");
    D.OKBtn.UserClick();
    // The address is in the list now, but this OK stays refused; the user has to press it again.
    EXPECT_EQ(D.ModalResult(), mrNone);
    EXPECT_EQ(Boxes.Texts, QStringList{QStringLiteral("Please specify at least one recipient!")});
    EXPECT_EQ(Inputs.Titles, QStringList{QStringLiteral("New mail recipient")});
    EXPECT_EQ(D.lbRecipients.Texts(), QStringList{QStringLiteral("c@example.org")});

    // A port that reads as none.
    Boxes.Texts.clear();
    // Above 65535, the highest port, so the text gives no valid number and the box quotes it.
    D.edPort.UserEdit(QStringLiteral("99999"));
    D.OKBtn.UserClick();
    EXPECT_EQ(D.ModalResult(), mrNone);
    ASSERT_EQ(Boxes.Texts.size(), 1);
    EXPECT_TRUE(Boxes.Texts.first().contains(QStringLiteral("99999")));
    EXPECT_EQ(Focused, &D.edPort);

    D.edPort.UserEdit(QStringLiteral("2525"));
    D.OKBtn.UserClick();
    EXPECT_EQ(D.ModalResult(), mrOk);
    EXPECT_EQ(D.Data().Port, 2525);
}

TEST_F(MailDialogTest, RecipientsAreAddedEditedAndRemoved)
{
    Open();
    // An address already listed (in any case) changes nothing; a new one is
    // appended and selected; Cancel adds nothing.
    D.lbRecipients.SetItemIndex(0);
    Inputs.Answers << QStringLiteral("B@Example.org") << QStringLiteral(" c@example.org ");
    D.btnAddRcpt.UserClick();
    EXPECT_EQ(D.lbRecipients.Count(), 2);
    EXPECT_EQ(D.lbRecipients.ItemIndex(), 0);
    D.btnAddRcpt.UserClick();
    D.btnAddRcpt.UserClick();
    EXPECT_EQ(D.lbRecipients.Texts(), (QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org"),
                                                   QStringLiteral("c@example.org")}));
    EXPECT_EQ(D.lbRecipients.ItemIndex(), 2);

    // Edit by double click: the input shows the selected address.
    D.lbRecipients.SetItemIndex(1);
    Inputs.Answers << QStringLiteral("d@example.org");
    D.lbRecipients.UserDoubleClick(1);
    EXPECT_EQ(Inputs.Titles.last(), QStringLiteral("Edit mail recipient"));
    EXPECT_EQ(Inputs.Initial.last(), QStringLiteral("b@example.org"));
    EXPECT_EQ(D.lbRecipients.Strings(1), QStringLiteral("d@example.org"));
    // Edited into an address that is listed already: listed once.
    Inputs.Answers << QStringLiteral("A@example.org");
    D.btnEditRcpt.UserClick();
    EXPECT_EQ(D.lbRecipients.Texts(), (QStringList{QStringLiteral("a@example.org"), QStringLiteral("c@example.org")}));

    // Remove: No keeps it; Yes deletes, the selection moves to the new last.
    D.lbRecipients.SetItemIndex(1);
    Boxes.Answer = mrNo;
    D.btnRemRcpt.UserClick();
    EXPECT_EQ(D.lbRecipients.Count(), 2);
    EXPECT_EQ(Boxes.Texts.last(), QStringLiteral("Remove recipient:\r\nc@example.org\r\nfrom list?"));
    Boxes.Answer = mrYes;
    D.btnRemRcpt.UserClick();
    EXPECT_EQ(D.lbRecipients.Texts(), QStringList{QStringLiteral("a@example.org")});
    EXPECT_EQ(D.lbRecipients.ItemIndex(), 0);
    D.btnRemRcpt.UserClick();
    EXPECT_EQ(D.lbRecipients.Count(), 0);
    EXPECT_EQ(D.lbRecipients.ItemIndex(), -1);
}

TEST_F(MailDialogTest, PasswordButtonAndShowPassword)
{
    TNewPassword pwd;
    Open(SampleMail(), QString(), true);
    pwd.Typed.clear();
    D.btnPwd.UserClick();
    // The stored password is not offered: the question starts empty.
    ExpectPlainPasswordQuestion(pwd, D.Form.Caption());
    EXPECT_EQ(D.Data().Password, QStringLiteral("s3cret")) << "Cancel replaced the password";

    // Twelve characters, so the field shows twelve dots; it turns to clear text with the box
    // ticked and back to dots without it.
    pwd.Typed = QStringLiteral("new password");
    D.btnPwd.UserClick();
    EXPECT_EQ(D.Data().Password, QStringLiteral("new password"));
    EXPECT_EQ(D.edPwd.Text(), QString(12, QChar(0x25CF)));
    D.cbShowPwd.UserClick();
    EXPECT_EQ(D.edPwd.Text(), QStringLiteral("new password"));
    D.cbShowPwd.UserClick();
    EXPECT_EQ(D.edPwd.Text(), QString(12, QChar(0x25CF)));
}

TEST_F(MailDialogTest, ExecuteChangesTheDataOnlyOnOk)
{
    TStarterMailData data = SampleMail();
    // Without a view nothing can be shown.
    EXPECT_FALSE(D.Execute(QString(), false, data));

    // The view plays the user: Execute hands it the dialog, and its click on a button decides the
    // result. The edited server is dropped with Cancel.
    MailDlg::SetMailDialogView([](TStarterMail &ADialog) {
        ADialog.cbServer.UserEdit(QStringLiteral("mail.example.net"));
        ADialog.CancelBtn.UserClick();
    });
    EXPECT_FALSE(D.Execute(QString(), false, data));
    EXPECT_TRUE(SameMail(data, SampleMail()));

    MailDlg::SetMailDialogView([](TStarterMail &ADialog) {
        ADialog.cbServer.UserEdit(QStringLiteral("mail.example.net"));
        ADialog.cbSender.UserEdit(QStringLiteral("sender@example.net"));
        ADialog.OKBtn.UserClick();
    });
    ASSERT_TRUE(D.Execute(QString(), false, data));
    EXPECT_EQ(data.SMTP, QStringLiteral("mail.example.net"));
    // Sender and reply-to go to the top of the address history.
    ASSERT_GE(D.AddressHistory().size(), 2);
    // The order is fixed: sender first, then reply-to, here the unchanged one from SampleMail.
    EXPECT_EQ(D.AddressHistory().at(0), QStringLiteral("sender@example.net"));
    EXPECT_EQ(D.AddressHistory().at(1), QStringLiteral("admin@example.org"));
    EXPECT_EQ(D.cbServer.HistoryList().Strings(0), QStringLiteral("mail.example.net"));
}

// ---- Histories in the main program's settings file ----

namespace {

// Longer than the dialog keeps: 20 servers against a limit of 15 and 60 addresses against 50, so
// the tests can tell a shortened history from an untouched one. MailUser has a single entry and
// stays below. The keys are numbered from 0.
QByteArray HistoryFile()
{
    QByteArray text = "[Config]\r\nLanguage=en\r\n\r\n[SmtpServer]\r\n";
    for (int i = 0; i < 20; ++i)
        text += "History" + QByteArray::number(i) + "=smtp" + QByteArray::number(i) + ".example.org\r\n";
    text += "\r\n[MailUser]\r\nHistory0=backup\r\n\r\n[MailTo]\r\n";
    for (int i = 0; i < 60; ++i)
        text += "Address" + QByteArray::number(i) + "=user" + QByteArray::number(i) + "@example.org\r\n";
    return text;
}

} // namespace

// An empty name does not count as loaded, so the second call reads the file; from then on the file
// name is fixed, and a call with another name changes nothing.
TEST(MailHistoriesTest, LoadedFromTheFileOnlyOnce)
{
    const QString dir = MakeTempDir();
    const QString ini = dir + QStringLiteral("/Velkor.ini");
    WriteBytes(ini, HistoryFile());
    TStarterMail d;
    d.LoadFromIni(QString());
    EXPECT_TRUE(d.IniName().isEmpty());
    d.LoadFromIni(ini);
    d.LoadFromIni(dir + QStringLiteral("/other.ini"));
    EXPECT_EQ(d.IniName(), ini);
    EXPECT_EQ(d.cbServer.HistoryList().Count(), 15);
    EXPECT_EQ(d.cbServer.Items().size(), 15);
    EXPECT_EQ(d.cbUser.HistoryList().Texts(), QStringList{QStringLiteral("backup")});
    ASSERT_EQ(d.AddressHistory().size(), 50);
    // Shortening drops the end of the list: with 50 kept from user0 on, the last is user49.
    EXPECT_EQ(d.AddressHistory().last(), QStringLiteral("user49@example.org"));
    d.Setup(QString(), false, TStarterMailData{});
    EXPECT_EQ(d.cbSender.Items(), d.AddressHistory());
}

// The histories go to disk when the dialog is destroyed. By then the file may have been saved by
// another program, so the changed history is put into the file as it stands, not into the copy
// read at the start.
TEST(MailHistoriesTest, WrittenBackIntoTheFileAsItIsNow)
{
    const QString dir = MakeTempDir();
    const QString ini = dir + QStringLiteral("/Velkor.ini");
    WriteBytes(ini, HistoryFile());
    {
        // On the heap so that the test can end the dialog at a chosen moment, after the other
        // save.
        auto d = std::make_unique<TStarterMail>();
        d->LoadFromIni(ini);
        d->Setup(QString(), false, SampleMail());
        // Changes the server history alone; a click on OK outside Execute does not touch the
        // address history.
        d->cbServer.AddItem(QStringLiteral("new.example.org"));
        d->OKBtn.UserClick();

        // Meanwhile the main program saves: a new section, a changed key,
        // and an entry in a history this dialog did not change.
        TMemIniFile main(ini);
        main.WriteString(QStringLiteral("Config"), QStringLiteral("Language"), QStringLiteral("de"));
        main.WriteString(QStringLiteral("Printer"), QStringLiteral("Name"), QStringLiteral("Office"));
        main.WriteString(QStringLiteral("MailUser"), QStringLiteral("History1"), QStringLiteral("operator"));
        main.UpdateFile();
        d.reset();
    }
    const TMemIniFile after(ini);
    EXPECT_EQ(after.ReadString(QStringLiteral("Config"), QStringLiteral("Language"), QString()), QStringLiteral("de"));
    EXPECT_EQ(after.ReadString(QStringLiteral("Printer"), QStringLiteral("Name"), QString()), QStringLiteral("Office"));
    // The user history was not changed in the dialog; had it been written all the same, History1
    // would be gone.
    EXPECT_EQ(after.ReadString(QStringLiteral("MailUser"), QStringLiteral("History1"), QString()),
              QStringLiteral("operator"));
    // The changed history replaced its section: 15 entries, the new one first.
    const QStringList keys = after.ReadSection(QStringLiteral("SmtpServer"));
    // The section is replaced, not overwritten key by key: otherwise History15 to History19 of the
    // 20 old entries would remain.
    EXPECT_EQ(keys.size(), 15);
    EXPECT_EQ(after.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History0"), QString()),
              QStringLiteral("new.example.org"));
    EXPECT_FALSE(after.ValueExists(QStringLiteral("SmtpServer"), QStringLiteral("History15")));
    // The address history was cut to 50 by reading; it was not changed, so
    // the file keeps what it had.
    EXPECT_TRUE(after.ValueExists(QStringLiteral("MailTo"), QStringLiteral("Address59")));
    // Saved through a temporary name: nothing else is left in the folder.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Velkor.ini")});
}

// Sender and reply-to come in from the top, so what the file had moves down by two and is cut to
// 50 again.
TEST(MailHistoriesTest, AddressesWrittenAfterOk)
{
    const QString dir = MakeTempDir();
    const QString ini = dir + QStringLiteral("/Velkor.ini");
    WriteBytes(ini, HistoryFile());
    MailDlg::SetMailDialogView([](TStarterMail &ADialog) {
        ADialog.cbReplyTo.UserEdit(QStringLiteral("reply@example.net"));
        ADialog.OKBtn.UserClick();
    });
    {
        // Inside a block of its own, because the file is written at the end of the dialog and is
        // read below.
        TStarterMail d;
        d.LoadFromIni(ini);
        TStarterMailData data = SampleMail();
        ASSERT_TRUE(d.Execute(QString(), false, data));
    }
    MailDlg::SetMailDialogView(nullptr);
    const TMemIniFile after(ini);
    EXPECT_EQ(after.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address0"), QString()),
              QStringLiteral("VlStarter"));
    EXPECT_EQ(after.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address1"), QString()),
              QStringLiteral("reply@example.net"));
    EXPECT_EQ(after.ReadSection(QStringLiteral("MailTo")).size(), 50);
    // The server typed on OK went to its history.
    EXPECT_EQ(after.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History0"), QString()),
              QStringLiteral("smtp.example.org"));
}

// Compared byte for byte, so even rewriting the file with the same content in another layout would
// be noticed. A file that did not exist is not created either.
TEST(MailHistoriesTest, NothingWrittenWithoutChangesOrFile)
{
    const QString dir = MakeTempDir();
    const QString ini = dir + QStringLiteral("/Velkor.ini");
    WriteBytes(ini, HistoryFile());
    {
        TStarterMail d;
        d.LoadFromIni(ini);
        d.Setup(QString(), false, SampleMail());
    }
    EXPECT_EQ(ReadBytes(ini), HistoryFile());

    const QString missing = dir + QStringLiteral("/none.ini");
    {
        TStarterMail d;
        d.LoadFromIni(missing);
    }
    EXPECT_FALSE(QFile::exists(missing));
}

// ---- Application dialog ----

TEST(ApplicationProgramTest, ProgramPartOfTheText)
{
    // Follows the shell's rules for the first word: it ends at the first blank or tab outside
    // quotes, quotes are dropped also in the middle of a word, and one kind of quote is plain text
    // inside the other. In /opt/a"b c"d e the quoted blank stays, the second ends the word, and
    // /opt/ab cd is left. The two quotes in it''s close one part and open the next, giving its.
    const struct {
        const char *Text;
        const char *Program;
    } cases[] = {
        {"/usr/bin/thunar", "/usr/bin/thunar"},
        {"/usr/bin/gedit /tmp/a b", "/usr/bin/gedit"},
        {"\"/opt/My Tools/run\" --fast \"x y\"", "/opt/My Tools/run"},
        {"  \"/opt/a b/c\"", "/opt/a b/c"},
        {"'/opt/it''s/run' -v", "/opt/its/run"},
        {"\"/opt/o'brien/x\" -v", "/opt/o'brien/x"},
        {"/opt/a\"b c\"d e", "/opt/ab cd"},
        {"xterm\t-e top", "xterm"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StarterMain::ApplicationProgram(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Program)) << c.Text;
}

namespace {

class AppDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir();
        // The blank in "My Tools" makes the difference between a path and a command: as file
        // manager the path is taken whole, as application it needs quotes. The chmod below gives
        // it the right to run, without which it would be refused as file manager.
        Program = Dir + QStringLiteral("/My Tools/run");
        PutFile(Program, "#!/bin/sh\n");
        ::chmod(Program.toUtf8().constData(), 0755);
        D.OnFocusControl = [this](TControlState &AControl) { Focused = &AControl; };
    }
    void TearDown() override { StarterMain::SetAppDialogView(nullptr); }

    QString Dir;
    QString Program;
    TMessageRecorder Boxes;
    TNewPassword Pwd;
    TFileDialogs Files;
    TAppDialog D;
    TControlState *Focused = nullptr;
};

} // namespace

// The text passed in is an output only: it is neither offered in the question nor changed by
// Cancel.
TEST(NewPasswordPromptTest, AsksOncePlainAndGivesTheAnswerOnlyOnOk)
{
    TNewPassword pwd;
    QString answer = QStringLiteral("before");
    EXPECT_FALSE(StarterMain::NewPasswordPrompt(QStringLiteral("Password for user: bob"), answer));
    EXPECT_EQ(answer, QStringLiteral("before")) << "Cancel changed the password";
    ExpectPlainPasswordQuestion(pwd, QStringLiteral("Password for user: bob"));

    pwd.Questions.clear();
    pwd.Typed = QStringLiteral("typed");
    EXPECT_TRUE(StarterMain::NewPasswordPrompt(QStringLiteral("Other title"), answer));
    EXPECT_EQ(answer, QStringLiteral("typed"));
    ExpectPlainPasswordQuestion(pwd, QStringLiteral("Other title"));
}

TEST_F(AppDialogTest, StartIsRefusedWithoutAProgram)
{
    // A file manager must be a program that may be run; the application's
    // program is only looked for (its start reports the rest).
    const QString plain = Dir + QStringLiteral("/plain");
    PutFile(plain, "#!/bin/sh\n");
    ::chmod(plain.toUtf8().constData(), 0644);
    // The file manager is a path, the application a command line. Unquoted, the program's path is
    // cut at the blank, and what is left, ending in "/My", does not exist, so it is refused; with
    // quotes it is found. "sh" without a folder is found on the search path. A folder is refused
    // as file manager although it exists. Each button looks at its own field: a valid file manager
    // does not help btnStartApp.
    const struct {
        TAppMode Mode;
        QString FileMgr;
        QString App;
        const char *Refusal; // nullptr: accepted
    } cases[] = {
        {TAppMode::amFileMgr, QString(), QString(), "Please specify a file manager!"},
        {TAppMode::amFileMgr, Dir + QStringLiteral("/missing"), QString(), "Please specify a file manager!"},
        {TAppMode::amFileMgr, Dir, QString(), "Please specify a file manager!"},
        {TAppMode::amFileMgr, Program, QString(), nullptr},
        {TAppMode::amFileMgr, plain, QString(), "Please specify a file manager!"},
        {TAppMode::amApp, QString(), plain + QStringLiteral(" --x"), nullptr},
        {TAppMode::amApp, Program, QString(), "Please specify an application!"},
        {TAppMode::amApp, QString(), Program + QStringLiteral(" --x"), "Please specify an application!"},
        {TAppMode::amApp, QString(), QLatin1Char('"') + Program + QStringLiteral("\" --x \"a b\""), nullptr},
        {TAppMode::amApp, QString(), QStringLiteral("sh -c true"), nullptr},
        {TAppMode::amApp, QString(), QStringLiteral("no-such-program-here --x"), "Please specify an application!"},
    };
    for (const auto &c : cases) {
        Boxes.Texts.clear();
        Focused = nullptr;
        // The account is not changed and its password is stored, so no password question comes
        // between.
        D.Setup(QStringLiteral("alice"), QStringLiteral("stored password"));
        D.edFileMgr.SetText(c.FileMgr);
        D.cbApp.SetText(c.App);
        (c.Mode == TAppMode::amApp ? D.btnStartApp : D.btnStartFileMgr).UserClick();
        if (c.Refusal) {
            EXPECT_EQ(Boxes.Texts, QStringList{QString::fromUtf8(c.Refusal)})
                << c.FileMgr.toStdString() << c.App.toStdString();
            EXPECT_EQ(Focused, c.Mode == TAppMode::amApp ? static_cast<TControlState *>(&D.cbApp)
                                                         : static_cast<TControlState *>(&D.edFileMgr));
            EXPECT_EQ(D.ModalResult(), mrNone);
        } else {
            EXPECT_TRUE(Boxes.Texts.isEmpty()) << Boxes.Texts.join(u'|').toStdString();
            EXPECT_EQ(D.ModalResult(), mrOk) << c.FileMgr.toStdString() << c.App.toStdString();
            EXPECT_EQ(D.Mode, c.Mode);
            // Takes back the mrOk, so that a later refused case does not find it still set.
            D.CloseModal(mrNone);
        }
    }
}

// Names of accounts are compared without regard to case: stored for "ALICE", the password also
// serves "alice". A different account does not get it and leads to a question; without a stored
// password the question comes for the same account too.
TEST_F(AppDialogTest, PasswordAskedWhenMissingOrForAnotherAccount)
{
    const struct {
        const char *Stored;
        const char *Typed;  // account typed in the dialog
        const char *Answer; // "" cancels
        bool Asked;
        TModalResult Result;
        const char *Password;
    } cases[] = {
        {"stored pwd", "Alice", "", false, mrOk, "stored pwd"},
        {"stored pwd", "alice", "", false, mrOk, "stored pwd"},
        {"stored pwd", "bob", "bobs password", true, mrOk, "bobs password"},
        {"", "alice", "typed password", true, mrOk, "typed password"},
        {"", "alice", "", true, mrCancel, ""},
        {"stored pwd", "bob", "", true, mrCancel, "stored pwd"},
    };
    for (const auto &c : cases) {
        Pwd.Questions.clear();
        Pwd.Typed = QString::fromUtf8(c.Answer);
        D.Setup(QStringLiteral("ALICE"), QString::fromUtf8(c.Stored));
        D.edUser.UserEdit(QString::fromUtf8(c.Typed));
        D.edFileMgr.SetText(Program);
        D.btnStartFileMgr.UserClick();
        // Cancel in the password question closes the whole dialog with mrCancel and leaves the
        // stored password as it was.
        EXPECT_EQ(D.ModalResult(), c.Result) << c.Typed;
        EXPECT_EQ(D.Password(), QString::fromUtf8(c.Password)) << c.Typed;
        if (c.Asked)
            ExpectPlainPasswordQuestion(Pwd, QStringLiteral("Password for user: ") + QString::fromUtf8(c.Typed));
        else
            EXPECT_TRUE(Pwd.Questions.isEmpty()) << c.Typed;
        D.CloseModal(mrNone);
    }
}

TEST_F(AppDialogTest, ExecuteGivesAccountPasswordAndCommand)
{
    QString user = QStringLiteral("DOMAIN\\alice"), pwd = QStringLiteral("pw"), app;
    EXPECT_FALSE(D.Execute(user, pwd, app)) << "no view";

    StarterMain::SetAppDialogView([this](TAppDialog &ADialog) {
        EXPECT_EQ(ADialog.edUser.Text(), QStringLiteral("DOMAIN\\alice"));
        ADialog.edFileMgr.UserEdit(Program);
        ADialog.btnStartFileMgr.UserClick();
    });
    ASSERT_TRUE(D.Execute(user, pwd, app));
    EXPECT_EQ(D.Mode, TAppMode::amFileMgr);
    EXPECT_EQ(pwd, QStringLiteral("pw"));
    // The file manager's path as one shell word.
    EXPECT_EQ(app, QLatin1Char('"') + Program + QLatin1Char('"'));

    StarterMain::SetAppDialogView([this](TAppDialog &ADialog) {
        ADialog.cbApp.UserEdit(QLatin1Char('"') + Program + QStringLiteral("\" --now"));
        ADialog.btnStartApp.UserClick();
    });
    ASSERT_TRUE(D.Execute(user, pwd, app));
    EXPECT_EQ(D.Mode, TAppMode::amApp);
    // The text of an application is returned as typed, with its quotes and arguments, and the same
    // text goes to the top of the history.
    EXPECT_EQ(app, QLatin1Char('"') + Program + QStringLiteral("\" --now"));
    EXPECT_EQ(D.History().value(0), app);

    StarterMain::SetAppDialogView([](TAppDialog &ADialog) { ADialog.CloseBtn.UserClick(); });
    QString unchanged = QStringLiteral("x");
    EXPECT_FALSE(D.Execute(user, pwd, unchanged));
    EXPECT_EQ(unchanged, QStringLiteral("x"));
}

TEST_F(AppDialogTest, SelectButtonsFillEditAndHistory)
{
    D.Setup(QStringLiteral("alice"), QStringLiteral("pw"));
    // Three names for four clicks: the last file dialog is cancelled.
    Files.OpenNames << Program << Program << Dir + QStringLiteral("/fm");
    D.btnSelApp.UserClick();
    ASSERT_EQ(Files.OpenAsked.size(), 1u);
    EXPECT_EQ(Files.OpenAsked[0].Title, QStringLiteral("Select application"));
    EXPECT_EQ(Files.OpenAsked[0].InitialDir, ProgramFilesDirectory());
    EXPECT_TRUE(Files.OpenAsked[0].ExecutablesFirst);
    // A chosen path holding a blank is quoted, so that it starts as one
    // program; it heads the history and is selected.
    const QString quoted = QLatin1Char('"') + Program + QLatin1Char('"');
    EXPECT_EQ(D.cbApp.Text(), quoted);
    EXPECT_EQ(D.History().value(0), quoted);
    // Reading the quoted text back gives the plain path again, which the next file dialog needs
    // for its folder and file name.
    EXPECT_EQ(StarterMain::ApplicationProgram(D.cbApp.Text()), Program);

    // The next dialog starts in the folder of the current program.
    D.btnSelApp.UserClick();
    ASSERT_EQ(Files.OpenAsked.size(), 2u);
    EXPECT_EQ(Files.OpenAsked[1].InitialDir, Dir + QStringLiteral("/My Tools"));
    EXPECT_EQ(Files.OpenAsked[1].FileName, QStringLiteral("run"));

    D.btnSelFileMgr.UserClick();
    ASSERT_EQ(Files.OpenAsked.size(), 3u);
    EXPECT_EQ(Files.OpenAsked[2].Title, QStringLiteral("Select file manager"));
    // The file does not exist; choosing it fills the field, and the check comes with the start
    // button.
    EXPECT_EQ(D.edFileMgr.Text(), Dir + QStringLiteral("/fm"));
    // Cancelled: the edit stays.
    D.btnSelFileMgr.UserClick();
    EXPECT_EQ(D.edFileMgr.Text(), Dir + QStringLiteral("/fm"));
}

// The dialog writes its section when it is destroyed, after the window has saved the same file. It
// must therefore change its own keys in the file as it is then, keeping both the foreign key in
// its section and the section written meanwhile.
TEST(AppDialogSettingsTest, RoundTripKeepsTheRestOfTheFile)
{
    const QString dir = MakeTempDir();
    const QString ini = dir + QStringLiteral("/VlStarter.ini");
    {
        TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, true);
        file.WriteString(QStringLiteral("Applications"), QStringLiteral("Extra"), QStringLiteral("kept"));
        for (int i = 0; i < 5; ++i)
            file.WriteString(QStringLiteral("Applications"), QStringLiteral("App%1").arg(i),
                             QStringLiteral("/usr/bin/prog%1 \"arg\"").arg(i));
        file.Save();
    }
    {
        TAppDialog d;
        d.LoadFromIni(ini, QStringLiteral("Applications"));
        EXPECT_EQ(d.History().size(), 5);
        EXPECT_EQ(d.cbApp.Items(), d.History());
        d.Top = 40;
        d.Left = 50;
        d.Height = 300;
        d.Width = 500;
        d.edFileMgr.SetText(QStringLiteral("/usr/bin/thunar"));
        d.cbApp.SetText(QStringLiteral("/usr/bin/prog3 \"arg\""));
        // The window saves the file before its dialogs go.
        TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, false);
        file.WriteString(QStringLiteral("Config"), QStringLiteral("LastTask"), QStringLiteral("Daily"));
        file.Save();
    }
    const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
    EXPECT_EQ(file.ReadString(QStringLiteral("Config"), QStringLiteral("LastTask"), QString()),
              QStringLiteral("Daily"));
    // Replacing the whole section, as the mail histories do, would lose this key.
    EXPECT_EQ(file.ReadString(QStringLiteral("Applications"), QStringLiteral("Extra"), QString()),
              QStringLiteral("kept"));

    TAppDialog d;
    d.LoadFromIni(ini, QStringLiteral("Applications"));
    EXPECT_EQ(d.Top, 40);
    EXPECT_EQ(d.Left, 50);
    EXPECT_EQ(d.Height, 300);
    EXPECT_EQ(d.Width, 500);
    EXPECT_EQ(d.Position, QPoint(50, 40));
    EXPECT_EQ(d.edFileMgr.Text(), QStringLiteral("/usr/bin/thunar"));
    EXPECT_EQ(d.cbApp.Text(), QStringLiteral("/usr/bin/prog3 \"arg\""));
    EXPECT_EQ(d.History().value(4), QStringLiteral("/usr/bin/prog4 \"arg\""));
}

// ---- Starting under another account ----

TEST(StartAppAsUserTest, FailureShowsTheErrorBox)
{
    // A display is set, because without one the start is refused earlier for another reason with
    // the same beginning. XAUTHORITY is unset so that the value of the session running the test
    // plays no part.
    TScopedEnv env{{"DISPLAY", ":7"}, {"XAUTHORITY", nullptr}};
    TMessageRecorder boxes;
    EXPECT_FALSE(StarterMain::StartAppAsUser(QStringLiteral("OFFICE\\no-such-user-vl"), QStringLiteral("pw"),
                                             QStringLiteral("true")));
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("Error starting application: ")))
        << boxes.Texts[0].toStdString();
}

TEST(StartAppAsUserTest, SlowProgramEndingAtOnceWithAnErrorIsAFailure)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program under an account without its password";
    const QString plain = MakeTempDir() + QStringLiteral("/not-a-program");
    PutFile(plain, "#!/bin/sh\n");
    ::chmod(plain.toUtf8().constData(), 0644);
    const QString prefix = QStringLiteral("Error starting application: ");
    TScopedEnv env{{"DISPLAY", ":7"}, {"XAUTHORITY", nullptr}};
    // The failures have their own reasons in the box: not found, no right to run, an exit code
    // other than 0. "true" ends at once too, but with exit code 0, so ending early is not a fault
    // in itself.
    const struct {
        QString Command;
        QString Reason; // empty: started
    } cases[] = {
        {QStringLiteral("no-such-program-vl --x"), SystemErrorMessage(ERROR_FILE_NOT_FOUND)},
        {plain, SystemErrorMessage(ERROR_BAD_EXE_FORMAT)},
        {QStringLiteral("sh -c 'exit 3'"), QStringLiteral("The program ended with exit code 3")},
        {QStringLiteral("true"), QString()},
        // Still running when the check ends: started.
        {QStringLiteral("sleep 4"), QString()},
    };
    for (const auto &c : cases) {
        TMessageRecorder boxes;
        const bool started = StarterMain::StartAppAsUser(QStringLiteral("root"), QString(), c.Command);
        EXPECT_EQ(started, c.Reason.isEmpty()) << c.Command.toStdString();
        if (c.Reason.isEmpty())
            EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
        else
            EXPECT_EQ(boxes.Texts, QStringList{prefix + c.Reason}) << c.Command.toStdString();
    }
}

// "root" is a real account and "OFFICE\root" is not, so the start succeeds only if the part up to
// the backslash is cut off.
TEST(StartAppAsUserTest, DomainPartIsDroppedAndDisplayPassed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program under an account without its password";
    TMessageRecorder boxes;
    const QString dir = MakeTempDir();
    const QString fifo = dir + QStringLiteral("/started");
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0666), 0);
    // Opened for reading and writing: the open does not wait for the
    // program, and the wait below ends when it has written.
    const int fd = ::open(fifo.toUtf8().constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The display the window shows on goes to the program.
    TScopedEnv env;
    // The blank in the value shows that it arrives in one piece.
    env.Set("DISPLAY", ":7 x");
    // $DISPLAY stands in the command unexpanded; the shell of the started program fills it in from
    // what it was given.
    const QString command = QStringLiteral("echo \"started $DISPLAY\" > '") + fifo + QLatin1Char('\'');
    ASSERT_TRUE(StarterMain::StartAppAsUser(QStringLiteral("OFFICE\\root"), QString(), command));
    EXPECT_TRUE(boxes.Texts.isEmpty());
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 20000), 1) << "the program did not run";
    char buffer[32] = {};
    EXPECT_GT(::read(fd, buffer, sizeof buffer - 1), 0);
    EXPECT_STREQ(buffer, "started :7 x\n");
    ::close(fd);
}

// Without an X11 display a program of another account could not open a
// window: nothing is started, the box says why.
TEST(StartAppAsUserTest, NoX11DisplayStartsNothing)
{
    const QString dir = MakeTempDir();
    // The command would create this file, so its absence shows that no program ran.
    const QString ran = dir + QStringLiteral("/ran");
    const QString prefix = QStringLiteral("Error starting application: ");
    // WAYLAND_DISPLAY does not change the outcome, just the wording: with it the box names Wayland
    // as the cause.
    const struct {
        const char *Wayland;
        QString Reason;
    } cases[] = {
        {nullptr, QStringLiteral("There is no X11 display (DISPLAY is not set) on which a program of another account "
                                 "could open its windows")},
        {"wayland-0", QStringLiteral("The desktop runs on Wayland without an X11 display (DISPLAY is not set); a "
                                     "program of another account cannot open its windows on it")},
    };
    for (const auto &c : cases) {
        TScopedEnv env{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", c.Wayland}};
        TMessageRecorder boxes;
        EXPECT_FALSE(StarterMain::StartAppAsUser(QStringLiteral("root"), QString(),
                                                 QStringLiteral("touch ") + QString::fromUtf8(ShellQuote(ran.toUtf8()))));
        EXPECT_EQ(boxes.Texts, QStringList{prefix + c.Reason});
        EXPECT_FALSE(QFile::exists(ran));
    }
}

// What the other account gets: DISPLAY as it is and the display's
// Xauthority entries as octal escapes, in variables; the shell text run
// before the program holds neither.
TEST(StartAppAsUserTest, DisplayForAnotherAccount)
{
    const QString dir = MakeTempDir();
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    QByteArray entry;
    // An Xauthority field is a length of two bytes, high byte first, followed by the content:
    // "MIT-MAGIC-COOKIE-1" has 18 characters and gets 0x00 0x12 in front.
    const auto field = [&](const QByteArray &AValue) {
        entry.append(char(AValue.size() >> 8)).append(char(AValue.size() & 0xff)).append(AValue);
    };
    entry.append('\x01').append('\x00'); // family 256: this host
    field(host);
    field("7");
    field("MIT-MAGIC-COOKIE-1");
    // Holds a null byte, which no environment variable can carry; hence the octal form of the
    // data.
    field(QByteArray::fromHex("00ff25275c0a"));
    const QString xauth = dir + QStringLiteral("/xauth");
    WriteBytes(xauth, entry);
    QByteArray escaped;
    // Always three digits, so that a digit following in the data is not read as part of the
    // escape: 1 becomes \001 and 255 becomes \377. The cast is needed because char may be signed
    // and 0xff would then be -1.
    for (const char c : entry)
        escaped += QByteArray("\\") + QByteArray::number(uint8_t(c), 8).rightJustified(3, '0');

    const QByteArray display = ":7";
    TScopedEnv env{{"DISPLAY", display}, {"XAUTHORITY", xauth}};
    StarterMain::TOtherUserDisplay got;
    QString error;
    ASSERT_TRUE(StarterMain::OtherUserDisplay(got, error)) << error.toStdString();
    using TVars = QList<QPair<QByteArray, QByteArray>>;
    EXPECT_EQ(got.Environment, (TVars{{"DISPLAY", display}, {"VELKOR_XAUTH_DATA", escaped}}));
    // A command line can be seen by other accounts in the process list, so the cookie must not
    // turn up in the script text.
    EXPECT_FALSE(got.Script.contains(QLatin1String(escaped)));
    EXPECT_TRUE(got.Script.contains(QStringLiteral("XAUTHORITY=")));

    // No entries for the display: DISPLAY only, whatever it holds.
    env.Set("DISPLAY", ":8 $(x)");
    // The file has an entry for display 7 alone, so there is nothing to copy for 8 and no script.
    // The "$(x)" would be run as a command if DISPLAY were pasted into shell text.
    ASSERT_TRUE(StarterMain::OtherUserDisplay(got, error));
    EXPECT_EQ(got.Environment, (TVars{{"DISPLAY", ":8 $(x)"}}));
    EXPECT_TRUE(got.Script.isEmpty());
}

// A real start under another account: the program finds XAUTHORITY naming
// a file it can read, owned by it and private in a private folder, holding
// our display's entry; the folder is gone once the program has ended.
TEST(StartAppAsUserTest, AnotherAccountGetsAPrivateCopyOfTheCookie)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program under an account without its password";
    const QString dir = MakeTempDir(QStringLiteral("cookie"));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // The length is given because the second byte is null, and a plain C string would end before
    // it.
    QByteArray entry("\x01\x00", 2);
    for (const QByteArray &f : {QByteArray(host), QByteArray("7"), QByteArray("MIT-MAGIC-COOKIE-1"),
                                QByteArray::fromHex("00112233445566778899aabbccddeeff")})
        entry.append(char(f.size() >> 8)).append(char(f.size() & 0xff)).append(f);
    // The chmod to 0600 below keeps the account from reading the original, so "readable" can come
    // from a copy alone.
    const QString xauth = dir + QStringLiteral("/xauth");
    WriteBytes(xauth, entry);
    ::chmod(xauth.toUtf8().constData(), 0600);

    const QString out = MakeTempDir(QStringLiteral("out"));
    // The probe writes its results as the other account, so the folder has to be handed over to
    // it.
    ChownTree(out);
    const QString probe = out + QStringLiteral("/probe");
    // The probe finds its folder from $0 and writes six lines: whether XAUTHORITY can be read,
    // mode and owner of the file, the same for its folder, the file in hex, VELKOR_XAUTH_DATA with
    // DISPLAY, and the folder's name. They go to result.tmp first; the rename at the end lets the
    // waiting test see either no result or a whole one.
    WriteBytes(probe, "#!/bin/sh\n"
                      "out=${0%/*}\n"
                      "{ test -r \"$XAUTHORITY\" && echo readable || echo unreadable\n"
                      "  stat -c '%a %U' \"$XAUTHORITY\" \"${XAUTHORITY%/*}\"\n"
                      "  od -An -v -tx1 \"$XAUTHORITY\" | tr -d ' \\n'; echo\n"
                      "  echo \"${VELKOR_XAUTH_DATA-unset} $DISPLAY\"\n"
                      "  echo \"${XAUTHORITY%/*}\"\n"
                      "} > \"$out/result.tmp\"\n"
                      "mv \"$out/result.tmp\" \"$out/result\"\n");
    ::chmod(probe.toUtf8().constData(), 0755);

    TScopedEnv env{{"DISPLAY", ":7"}, {"XAUTHORITY", xauth}};
    const QString app = QString::fromUtf8(ShellQuote(probe.toUtf8()));
    // A program started from the window, and the Velkor child of a group
    // with an account (its "Edit" shows the task window).
    TProcessHandle child;
    const struct {
        const char *Name;
        std::function<bool(QString &)> Start;
    } starts[] = {
        {"application", [&](QString &AError) {
             TMessageRecorder boxes;
             const bool started = StarterMain::StartAppAsUser(QStringLiteral("nobody"), QString(), app);
             // StartAppAsUser reports by a box, StartInstance by its parameter; the box text is
             // passed on so that a failure shows in the same way.
             AError = boxes.Texts.join(u'|');
             return started;
         }},
        {"group child", [&](QString &AError) {
             // The form goes when the lambda returns, perhaps before the program has ended, so
             // removing the folder cannot depend on it.
             StarterMain::TMainForm form;
             return form.StartInstance(QStringLiteral("nobody"), QString(), app, child, AError);
         }},
    };
    for (const auto &start : starts) {
        SCOPED_TRACE(start.Name);
        const QString result = out + QStringLiteral("/result");
        // The result of the first start would otherwise satisfy the wait of the second.
        QFile::remove(result);
        QString error;
        ASSERT_TRUE(start.Start(error)) << error.toStdString();
        ASSERT_TRUE(PollFor([&] { return QFile::exists(result); })) << "the program did not run";
        const QList<QByteArray> lines = ReadBytes(result).split('\n');
        ASSERT_GE(lines.size(), 6);
        EXPECT_EQ(lines[0], "readable");
        EXPECT_EQ(lines[1], "600 nobody");
        EXPECT_EQ(lines[2], "700 nobody");
        // od prints small hex digits and tr takes out the blanks and line breaks, which gives the
        // form of toHex.
        EXPECT_EQ(lines[3], entry.toHex());
        // "unset" shows that the variable with the cookie data was removed before the program
        // started; DISPLAY stays.
        EXPECT_EQ(lines[4], "unset :7");
        const QString folder = QString::fromUtf8(lines[5]);
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_NE(folder, dir);
        // The folder is removed after the program has ended, which may be later than its result
        // appears, so the test waits for it.
        EXPECT_TRUE(PollFor([&] { return !QFileInfo::exists(folder); })) << folder.toStdString();
    }
}
