/*
 * Exercises the calls that show messages, ask for passwords and report progress, first with the
 * headless services that answer by themselves and then with recording doubles installed in their
 * place. A call such as ConfirmBox goes to whichever service is current, and the tests compare the
 * answer with the log line it left or with the arguments the double received. The log sink and the
 * installed services are shared by the whole process, so the fixture drops them after each test.
 * Headless windows write to a file descriptor, which is why their output is read back through a
 * pseudo-terminal or a pipe. The closing tests cover how services are swapped and how the prompt
 * mode of a run can keep questions away from installed ones.
 */
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/RunQuestions.h"
#include "core/Settings.h"
#include "core/WindowServices.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vl;

namespace {

// Collects what the headless services write to the run's log.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so it is valid only as long as the test object lives;
        // TearDown has to remove it.
        SetServiceLogSink([this](const QString &line) { FLog << line; });
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed, or the next logged message would append to
        // a list that no longer exists.
        SetServiceLogSink({});
        // Tests install objects from their own stack, and these are already destroyed when this
        // runs. Null drops the pointers before the next test can call through them.
        SetMessageService(nullptr);
        SetPasswordService(nullptr);
        SetProgressWindow(nullptr);
        SetStatusWindow(nullptr);
        SetMainWindowServices(nullptr);
    }

    // One entry for each line handed to the sink, in the order of arrival. Tests clear it between
    // steps to count just what the next call wrote.
    QStringList FLog;
};

// ---------------------------------------------------------------------------
// Message boxes

TEST_F(ServicesTest, HeadlessQuestionsGetTheClosingButtonsAnswerAndAreLogged)
{
    // An explicit position for the variants that take one; it has no effect on the headless
    // answer, which matches that of the plain variants.
    const QPoint at(100, 200);
    const struct {
        const char *text;
        // The result is widened to int so that functions returning a yes or no and those returning
        // a modal result fit into one table.
        std::function<int(const QString &)> ask;
        // The value depends on what the function asks about: ConfirmCancelBox gives 1 because
        // Cancel was chosen, ConfirmRetryBox gives 0 for the same Cancel because Retry was not,
        // and ConfirmYesNoBoxAt hands back mrCancel itself.
        int expected;
        // The button named in the log line. It can differ for equal results: a refused ConfirmBox
        // logs No, a refused ConfirmErrorBoxAt logs Cancel.
        const char *answer;
    } cases[] = {
        {"Overwrite the file?", [](const QString &t) { return int(ConfirmBox(t)); }, 0, "No"},
        {"Delete it?",
         [&](const QString &t) { return int(ConfirmBoxAt(at, t, TMsgDlgBtn::mbYes, TDefaultMonitor::dmMainForm)); }, 0,
         "No"},
        // Cancel is the answer: the volume-full question stops the run.
        {"The destination volume is full!", [](const QString &t) { return int(ConfirmCancelBox(t)); }, 1, "Cancel"},
        {"Continue anyway?",
         [&](const QString &t) {
             return int(ConfirmErrorBoxAt(at, t, TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm));
         },
         0, "Cancel"},
        // Never Retry: an unattended run would ask for ever.
        {"Volume \"X\" not found!", [](const QString &t) { return int(ConfirmRetryBox(t)); }, 0, "Cancel"},
        {"Drive not ready!",
         [&](const QString &t) {
             return int(ConfirmRetryBoxAt(at, t, TMsgDlgBtn::mbRetry, TDefaultMonitor::dmActiveForm));
         },
         0, "Cancel"},
        {"Save new backup task?",
         [&](const QString &t) { return ConfirmYesNoBoxAt(at, t, TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm); },
         mrCancel, "Cancel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Without this the lines of earlier cases would add up and the size check below would fail
        // from the second case on.
        FLog.clear();
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(c.ask(text), c.expected);
        // An assertion that ends the test, because the next checks index entry 0 and would run
        // past an empty list.
        ASSERT_EQ(FLog.size(), 1);
        // Looks for the text anywhere in the line, since a word for the kind of box stands in
        // front of it.
        EXPECT_TRUE(FLog[0].contains(text)) << FLog[0].toStdString();
        EXPECT_TRUE(FLog[0].endsWith(QStringLiteral("(automatic answer: %1)").arg(QString::fromUtf8(c.answer))))
            << FLog[0].toStdString();
    }
}

// A message without a question is logged as its kind, a colon and its text, with no automatic
// answer appended. The line break in the first text becomes a single space, so that one message
// stays one line in the log.
TEST_F(ServicesTest, HeadlessMessagesAreLoggedAsOneLine)
{
    // The delay of 5 makes no difference to the result: like the boxes with no delay, it is closed
    // with mrCancel.
    EXPECT_EQ(ShowErrorBox(QStringLiteral("Destination not found:\r\n/media/backup"), 5), mrCancel);
    EXPECT_EQ(ShowInfoBox(QStringLiteral("Backup completed"), 0), mrCancel);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Low space"), TMsgDialogType::mdtWarning), mrCancel);
    EXPECT_EQ(FLog, QStringList({QStringLiteral("Error: Destination not found: /media/backup"),
                                 QStringLiteral("Information: Backup completed"),
                                 QStringLiteral("Warning: Low space")}));

    // An empty box shows nothing; a transient hint explains a control and
    // has no place in a run's log.
    FLog.clear();
    // mrNone tells a box that was not shown apart from one that was closed, which gives mrCancel
    // as above.
    EXPECT_EQ(ShowErrorBox(QString(), 0), mrNone);
    EXPECT_FALSE(ConfirmBox(QString()));
    // The custom kind still returns mrCancel like a shown box, but it is left out of the log.
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Password"), TMsgDialogType::mdtCustom), mrCancel);
    EXPECT_TRUE(FLog.isEmpty()) << FLog.join(QLatin1Char('|')).toStdString();
}

// Covers the two dialogs that carry a title of their own. The answer comes from the buttons
// offered: OK for the error dialog, No out of Yes and No, Abort out of Abort, Retry and Ignore.
TEST_F(ServicesTest, HeadlessStandardDialogAndTextWindow)
{
    EXPECT_EQ(ShowErrorDialog(QStringLiteral("Error executing process"), QStringLiteral("Stdout pipe creation failed"),
                              TDefaultMonitor::dmActiveForm),
              mrOk);
    const QPoint pos = kDefaultPos;
    // With an empty title the log line starts with the word for the dialog type, here Confirm; the
    // call after this one has the title Copy, which then replaces the word for an error.
    EXPECT_EQ(PositionedMessageDlgAuto(QString(), QStringLiteral("Replace?"), TMsgDlgType::mtConfirmation,
                                       MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), pos, 3,
                                       TDefaultMonitor::dmDesktop),
              mrNo);
    EXPECT_EQ(PositionedMessageDlgAuto(QStringLiteral("Copy"), QStringLiteral("Read error"), TMsgDlgType::mtError,
                                       MsgDlgButtons({TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore}),
                                       pos, 0, TDefaultMonitor::dmDesktop),
              mrAbort);
    // Gives three log lines: the title with a colon, then one for each line of text. The final
    // line break does not add an empty fourth.
    ShowTextWindow(QStringLiteral("Velkor"), QStringLiteral("line 1\r\nline 2\n"), 0);
    ShowTextWindow(QStringLiteral("Velkor"), QString(), 0);
    EXPECT_EQ(FLog, QStringList({QStringLiteral("Error executing process: Stdout pipe creation failed"),
                                 QStringLiteral("Confirm: Replace? (automatic answer: No)"),
                                 QStringLiteral("Copy: Read error (automatic answer: Abort)"),
                                 QStringLiteral("Velkor:"), QStringLiteral("line 1"), QStringLiteral("line 2")}));
}

TEST_F(ServicesTest, WithoutASinkMessagesGoToStderr)
{
    // Undoes what SetUp installed, so that the message has to take the other way out.
    SetServiceLogSink({});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ConfirmBox(QStringLiteral("Continue?")));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Compared in full: the same wording as in the log, plus the line break that a stream needs
    // and a log entry does not have.
    EXPECT_EQ(err, "Confirm: Continue? (automatic answer: No)\n");
}

// Records what the functions ask of the installed service.
class RecordingMessageService : public IMessageService {
public:
    // Keeps all the arguments of the last call and returns the answer prepared by the test.
    // Nothing is counted, so a test has to look at the members before it makes the next call.
    TModalResult ShowMessageForm(QPoint APos, const QString &AHint, int32_t Delay, TMsgDialogType DlgType,
                                 TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor) override
    {
        Pos = APos;
        Hint = AHint;
        // The parameter hides the member of the same name; without this-> the argument would be
        // assigned to itself.
        this->Delay = Delay;
        Type = DlgType;
        Default = DefaultButton;
        Monitor = AMonitor;
        return Answer;
    }
    // Shares Hint, Delay, Default and Pos with the message form, storing the message and the
    // timeout there. Title, type and monitor are not kept, so Type and Monitor still show the last
    // message form after this call.
    TModalResult PositionedMessageDlg(const QString &, const QString &AMsg, TMsgDlgType, TMsgDlgButtons Buttons,
                                      TMsgDlgBtn DefaultButton, QPoint APos, int32_t Timeout,
                                      TDefaultMonitor) override
    {
        Hint = AMsg;
        this->Buttons = Buttons;
        Default = DefaultButton;
        Pos = APos;
        Delay = Timeout;
        return Answer;
    }
    void ShowTextWindow(const QString &, const QString &, int32_t) override {}

    // Has to be set before the call under test, as it is what the service returns from the
    // question.
    TModalResult Answer = mrNone;
    QPoint Pos;
    QString Hint;
    // Starts, like Type and Default below, at a value that no case expects, so that a first call
    // which does not arrive is noticed.
    int32_t Delay = -99;
    TMsgDialogType Type = TMsgDialogType::mdtCustom;
    TMsgDlgBtn Default = TMsgDlgBtn::mbHelp;
    TMsgDlgButtons Buttons = 0;
    TDefaultMonitor Monitor = TDefaultMonitor::dmDesktop;
};

// Checks both directions of the way through an installed service: the arguments each convenience
// function fills in for its caller, and how it turns the button back into its own result.
TEST_F(ServicesTest, BoxesReachTheInstalledServiceWithTheirKindAndDefaultButton)
{
    RecordingMessageService gui;
    SetMessageService(&gui);
    const QPoint at(5, 6);
    const QString t = QStringLiteral("text");
    const struct {
        const char *name;
        // The button the service reports. The function then compares it with the one it asks
        // about: mrCancel makes ConfirmCancelBox return 1 and mrYes makes it return 0, while
        // ConfirmRetryBox returns 1 for mrRetry.
        TModalResult answer;
        std::function<int()> call;
        int expected;
        TMsgDialogType type;
        // The variants without a position pass mbYes, even for errors and information. Those with
        // a position pass the button their caller gave, or mbCancel where they take none.
        TMsgDlgBtn def;
        int32_t delay;
        // kDefaultPos for functions that take no position, otherwise the caller's point unchanged.
        QPoint pos;
    } cases[] = {
        {"ConfirmBox", mrYes, [&] { return int(ConfirmBox(t)); }, 1, TMsgDialogType::mdtConfirm, TMsgDlgBtn::mbYes, 0,
         kDefaultPos},
        {"ConfirmBoxAt", mrNo, [&] { return int(ConfirmBoxAt(at, t, TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm)); },
         0, TMsgDialogType::mdtConfirm, TMsgDlgBtn::mbNo, 0, at},
        {"ConfirmCancelBox", mrCancel, [&] { return int(ConfirmCancelBox(t)); }, 1, TMsgDialogType::mdtConfirmCancel,
         TMsgDlgBtn::mbYes, 0, kDefaultPos},
        {"ConfirmCancelBox yes", mrYes, [&] { return int(ConfirmCancelBox(t)); }, 0,
         TMsgDialogType::mdtConfirmCancel, TMsgDlgBtn::mbYes, 0, kDefaultPos},
        {"ConfirmErrorBoxAt", mrOk,
         [&] { return int(ConfirmErrorBoxAt(at, t, TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm)); }, 1,
         TMsgDialogType::mdtConfirmError, TMsgDlgBtn::mbYes, 0, at},
        {"ConfirmRetryBox", mrRetry, [&] { return int(ConfirmRetryBox(t)); }, 1, TMsgDialogType::mdtConfirmRetry,
         TMsgDlgBtn::mbYes, 0, kDefaultPos},
        {"ConfirmYesNoBoxAt", mrNo,
         [&] { return ConfirmYesNoBoxAt(at, t, TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm); }, mrNo,
         TMsgDialogType::mdtConfirmYesNo, TMsgDlgBtn::mbNo, 0, at},
        {"ShowErrorBox", mrCancel, [&] { return ShowErrorBox(t, 5); }, mrCancel, TMsgDialogType::mdtError,
         TMsgDlgBtn::mbYes, 5, kDefaultPos},
        {"ShowErrorBoxAt", mrCancel, [&] { return ShowErrorBoxAt(at, t, TDefaultMonitor::dmActiveForm); }, mrCancel,
         TMsgDialogType::mdtError, TMsgDlgBtn::mbCancel, 0, at},
        {"ShowInfoBox", mrCancel, [&] { return ShowInfoBox(t, 3); }, mrCancel, TMsgDialogType::mdtInformation,
         TMsgDlgBtn::mbYes, 3, kDefaultPos},
        {"ShowInfoBoxAt", mrCancel, [&] { return ShowInfoBoxAt(at, t, TDefaultMonitor::dmActiveForm); }, mrCancel,
         TMsgDialogType::mdtInformation, TMsgDlgBtn::mbCancel, 0, at},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before c.call() below, because the function returns only after it has evaluated the
        // answer.
        gui.Answer = c.answer;
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(gui.Hint, t);
        EXPECT_EQ(gui.Type, c.type);
        EXPECT_EQ(gui.Default, c.def);
        EXPECT_EQ(gui.Delay, c.delay);
        EXPECT_EQ(gui.Pos, c.pos);
    }
    // An installed service takes the question over completely; no copy of it goes to the log.
    EXPECT_TRUE(FLog.isEmpty());

    // The standard dialog's default button follows its buttons.
    const struct {
        TMsgDlgButtons buttons;
        // The rows fix the preference between two offered buttons: OK before Yes, Yes before No,
        // and Retry before Abort. The headless answer for a dialog with Abort and Retry is Abort,
        // so the default button and the automatic answer are separate choices.
        TMsgDlgBtn def;
    } autos[] = {
        {MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbOK}), TMsgDlgBtn::mbOK},
        {MsgDlgButtons({TMsgDlgBtn::mbNo, TMsgDlgBtn::mbYes}), TMsgDlgBtn::mbYes},
        {MsgDlgButtons({TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry}), TMsgDlgBtn::mbRetry},
    };
    for (const auto &a : autos) {
        // The result is of no interest here; the service still returns the answer left over from
        // the last case above.
        PositionedMessageDlgAuto(t, t, TMsgDlgType::mtWarning, a.buttons, at, 4, TDefaultMonitor::dmDesktop);
        EXPECT_EQ(gui.Default, a.def);
        EXPECT_EQ(gui.Buttons, a.buttons);
        EXPECT_EQ(gui.Delay, 4);
    }
    ShowErrorDialog(t, t, TDefaultMonitor::dmDesktop);
    // The error dialog takes neither buttons, timeout nor position from its caller, so these three
    // checks pin the values it fills in.
    EXPECT_EQ(gui.Buttons, MsgDlgButtons({TMsgDlgBtn::mbOK}));
    EXPECT_EQ(gui.Delay, 0);
    EXPECT_EQ(gui.Pos, kDefaultPos);
}

// ---------------------------------------------------------------------------
// Passwords

TEST_F(ServicesTest, HeadlessPasswordQuestionsAnswerCancelAndKeepThePassword)
{
    // Filled beforehand, as an empty buffer could not show whether a cancelled question had
    // cleared it.
    QByteArray ansi("old");
    EXPECT_EQ(EnterAnsiPassword(QStringLiteral("FTP password"), QStringLiteral("Password for ftp.example.org:"), true,
                                ansi),
              mrCancel);
    EXPECT_EQ(ansi, QByteArray("old"));
    ASSERT_EQ(FLog.size(), 1);
    EXPECT_EQ(FLog[0], QStringLiteral("FTP password: Password for ftp.example.org: (automatic answer: Cancel)"));

    QString text = QStringLiteral("kept");
    // The encryption mode is passed in and out just like the password and has to survive a Cancel
    // as well.
    int32_t mode = 3;
    EXPECT_EQ(EnterPasswordEx(kDefaultPos, QStringLiteral("Encryption"), QStringLiteral("Password:"), true, true, text,
                              mode),
              mrCancel);
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(mode, 3);
    // The functions returning bool report the same Cancel as false. Text and 8-bit variants are
    // mixed on purpose: the 8-bit ones convert the password on the way, and a Cancel must not
    // write a converted copy back.
    EXPECT_FALSE(QueryPasswordAt(kDefaultPos, QStringLiteral("Mail"), QStringLiteral("Password:"), text));
    EXPECT_FALSE(EnterNewPassword(QStringLiteral("New password"), text, true, true, 8));
    EXPECT_FALSE(SpecifyAnsiPasswordAt(kDefaultPos, QStringLiteral("Key"), ansi));
    EXPECT_FALSE(EnterCryptPassword(QStringLiteral("File encryption"), QStringLiteral("Backup task: a"), ansi, 4));
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(ansi, QByteArray("old"));
    // Six questions were asked since the start of the test and each left one line, so index 5
    // below is that of EnterCryptPassword.
    ASSERT_EQ(FLog.size(), 6);
    EXPECT_EQ(FLog[5], QStringLiteral("File encryption: Backup task: a (automatic answer: Cancel)"));
    for (const QString &line : FLog)
        EXPECT_TRUE(line.endsWith(QStringLiteral("(automatic answer: Cancel)"))) << line.toStdString();
}

// Needs no fixture, since the conversion works without any service. The encoding is chosen for the
// password as a whole and is not stored next to it, so the bytes alone must lead back to the same
// text.
TEST(PasswordBytes, Windows1252WhenItFitsElseUtf8AndBack)
{
    const struct {
        QString text;
        // In the second row é becomes E9 and the euro sign 80, five bytes in all. In the third the
        // euro sign would fit too, but Omega does not, so it takes its three UTF-8 bytes. The
        // fourth row can be told from UTF-8 because C3 A9 read that way gives é, which fits
        // Windows-1252 and would have been stored as E9.
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("secret"), QByteArray("secret")},
        {QString::fromUtf8("caf\xC3\xA9\xE2\x82\xAC"), QByteArray("caf\xE9\x80")},
        // Omega has no Windows-1252 byte: the whole password is UTF-8.
        {QString::fromUtf8("\xCE\xA9\xE2\x82\xAC"), QByteArray("\xCE\xA9\xE2\x82\xAC")},
        // Windows-1252 bytes that also read as UTF-8 ("é") stay Windows-1252.
        {QString::fromUtf8("\xC3\x83\xC2\xA9"), QByteArray("\xC3\xA9")},
        {QString(), QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PasswordToAnsi(c.text), c.bytes);
        // Uses the same pair backwards, so a row passes only if nothing is lost on the round trip.
        EXPECT_EQ(AnsiToPassword(c.bytes), c.text);
    }
}

// Plays a user who types Typed and closes the question with Answer, and notes how the question was
// put. The password is written on mrOk alone, so for another answer the test sees what the calling
// function does with the old one.
class ScriptedPasswordService : public IPasswordService {
public:
    TModalResult AskPassword(QPoint, const QString &, const QString &, bool Skip, bool Enc, QString &Pwd,
                             int32_t &EncMode) override
    {
        GotSkip = Skip;
        GotEnc = Enc;
        if (Answer == mrOk) {
            Pwd = Typed;
            // Writes a mode only when the choice was offered. A caller that wrongly offers it
            // would therefore see its own value change to 3.
            if (Enc)
                EncMode = 3;
        }
        return Answer;
    }
    bool AskNewPassword(QPoint, const QString &, QString &Pwd, bool Confirm, bool Show, int32_t MinLen) override
    {
        // Has to be read before Pwd is overwritten below, as it is the text the user would find in
        // the field.
        Shown = Pwd;
        GotConfirm = Confirm;
        GotShow = Show;
        GotMinLen = MinLen;
        if (Answer == mrOk)
            Pwd = Typed;
        return Answer == mrOk;
    }
    bool AskCryptPassword(const QString &, const QString &Prompt, QString &Pwd, int32_t MinLen) override
    {
        // Here Shown takes the prompt, not the password passed in as in AskNewPassword.
        Shown = Prompt;
        GotMinLen = MinLen;
        if (Answer == mrOk)
            Pwd = Typed;
        return Answer == mrOk;
    }

    TModalResult Answer = mrOk;
    QString Typed;
    QString Shown;
    bool GotSkip = false, GotEnc = false, GotConfirm = false, GotShow = false;
    int32_t GotMinLen = -1;
};

// The service works with text while these callers hold bytes. The test follows a password both
// ways: stored bytes are decoded for display, and the typed text is encoded again on the way back.
TEST_F(ServicesTest, EightBitPasswordsPassThroughTheInstalledService)
{
    ScriptedPasswordService gui;
    SetPasswordService(&gui);
    gui.Typed = QString::fromUtf8("m\xC3\xBCnchen");

    // The 8-bit question never offers the key length, so EncMode stays.
    QByteArray pwd;
    // A value other than the 3 the scripted service would write, so that a change could be seen.
    int32_t mode = 1;
    EXPECT_EQ(EnterAnsiPasswordEx(kDefaultPos, QString(), QString(), true, true, pwd, mode), mrOk);
    // The letter ü, two bytes in the UTF-8 literal above, comes back as the single Windows-1252
    // byte FC.
    EXPECT_EQ(pwd, QByteArray("m\xFCnchen"));
    EXPECT_EQ(mode, 1);
    EXPECT_FALSE(gui.GotEnc);
    EXPECT_TRUE(gui.GotSkip);

    // A new password shown for editing starts from the stored bytes.
    pwd = QByteArray("\xE9t\xE9");
    // Omega forces UTF-8, so the same buffer goes in as Windows-1252 and comes out in the other
    // encoding.
    gui.Typed = QString::fromUtf8("\xCE\xA9mega");
    EXPECT_TRUE(EnterNewAnsiPassword(QStringLiteral("New"), pwd, true, true, 6));
    EXPECT_EQ(gui.Shown, QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(pwd, QByteArray("\xCE\xA9mega"));
    EXPECT_TRUE(gui.GotConfirm);

    // The encryption password of an unattended run starts empty.
    gui.Typed = QString::fromUtf8("\xE2\x82\xAC-key");
    EXPECT_TRUE(EnterCryptPassword(QStringLiteral("File encryption"), QStringLiteral("Run\r\nuses"), pwd, 5));
    EXPECT_EQ(pwd, QByteArray("\x80-key"));
    // An installed service gets the line break as it is; joining lines is done for the log alone.
    EXPECT_EQ(gui.Shown, QStringLiteral("Run\r\nuses"));
    EXPECT_EQ(gui.GotMinLen, 5);

    EXPECT_TRUE(SpecifyAnsiPasswordAt(kDefaultPos, QStringLiteral("Key"), pwd));
    // SpecifyAnsiPasswordAt has no arguments for these, so it fills them in itself: no second
    // entry, nothing shown and a minimum of 8 characters. The true left in GotConfirm by the
    // earlier call makes the first check meaningful.
    EXPECT_FALSE(gui.GotConfirm);
    EXPECT_FALSE(gui.GotShow);
    EXPECT_EQ(gui.GotMinLen, 8);

    gui.Answer = mrYes; // Skip
    pwd = QByteArray("before");
    // The result is passed on as it is, and with no password typed the old bytes must stay.
    EXPECT_EQ(EnterAnsiPassword(QString(), QString(), true, pwd), mrYes);
    EXPECT_EQ(pwd, QByteArray("before"));
    EXPECT_TRUE(FLog.isEmpty());
}

// ---------------------------------------------------------------------------
// Progress and status windows

TEST_F(ServicesTest, HeadlessProgressWindowReturnsThePresetSubsequentAction)
{
    // With -1 as its descriptor the window has no terminal to write to, so just its return values
    // are tested.
    THeadlessProgressWindow w(-1);
    // The poAction option is what makes the selected number count; the fifth case leaves it out
    // and gets prNoAction for the same number 2.
    const TProgressOptions withAction = ProgressOptions({TProgressOption::poBackup, TProgressOption::poAction});
    const struct {
        TProgressOptions options;
        // The cases map 1 to prShutdown, 2 to prLogOff and 4 to prHibernate, and the call after
        // the loop maps 3 to prStandby. A number outside the known ones, such as 7, means no
        // action.
        int32_t selected;
        // Success, warning and error leave the action in place. Only psCancel replaces it, giving
        // prCancelled although 2 was selected.
        TResultStatus mode;
        // Varied to show that the time to wait does not influence the result.
        int32_t wait;
        TModalResult expected;
    } cases[] = {
        {withAction, 2, TResultStatus::psOK, -1, prLogOff},
        {withAction, 4, TResultStatus::psWarning, 4096 + 10, prHibernate},
        {withAction, 1, TResultStatus::psError, -2, prShutdown},
        {withAction, 7, TResultStatus::psOK, 0, prNoAction},
        // Without the choice shown no action is preset.
        {ProgressOptions({TProgressOption::poBackup}), 2, TResultStatus::psOK, -1, prNoAction},
        {withAction, 2, TResultStatus::psCancel, -1, prCancelled},
    };
    for (const auto &c : cases) {
        // Has to come before ShowStatus in every round: it hands over the options and the number
        // from which the result is then taken.
        w.ShowProgress(nullptr, QStringLiteral("Daily"), QStringLiteral("Dest."), QStringLiteral("/backup"), c.options,
                       c.selected, c.wait, false);
        EXPECT_EQ(w.ShowStatus(c.mode, QString(), QString(), QString(), 0, c.wait), c.expected);
    }
    w.ShowProgress(nullptr, QStringLiteral("Daily"), QString(), QString(), withAction, 3, -1, false);
    // Ending the window without a status page gives the preset action as well.
    EXPECT_EQ(w.Terminate(), prStandby);
}

TEST_F(ServicesTest, HeadlessProgressWindowKeepsWhatRunsReadBack)
{
    THeadlessProgressWindow w(-1);
    // Three values are set before the run starts to see which of them ShowProgress resets: the
    // stop request is cleared, while the step style and the lock are kept.
    w.SetStopped(true);
    w.SetLockStatus(2);
    w.SetStepStyle(TNewProgressBarStyle::npsContinuous);
    w.ShowProgress(nullptr, QStringLiteral("Weekly"), QString(), QString(), 0, 0, -1, false);
    EXPECT_FALSE(w.Stopped());
    EXPECT_EQ(w.TaskDescription(), QStringLiteral("Weekly"));
    EXPECT_EQ(w.StepStyle(), TNewProgressBarStyle::npsContinuous);
    EXPECT_EQ(w.LockStatus(), 2);
    w.SetStopped(true);
    EXPECT_TRUE(w.Stopped());
    EXPECT_FALSE(w.Paused());
    // The status page ends the run and with it the lock, which was still 2 up to this call.
    w.ShowStatus(TResultStatus::psOK, QString(), QString(), QString(), 0, -1);
    EXPECT_EQ(w.LockStatus(), 0);
}

// Answers Yes and notes the progress window's lock while the box is open.
class LockWatchingService : public IMessageService {
public:
    // Holds a reference, so the window has to be created before this service and outlive it.
    explicit LockWatchingService(IProgressWindow &w) : FWindow(w) {}
    TModalResult ShowMessageForm(QPoint, const QString &, int32_t, TMsgDialogType, TMsgDlgBtn,
                                 TDefaultMonitor) override
    {
        // Read while the question is open, the one moment at which the lock can be seen from
        // outside; it is back at 0 when the caller continues.
        LockSeen = FWindow.LockStatus();
        return mrYes;
    }
    TModalResult PositionedMessageDlg(const QString &, const QString &, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
                                      QPoint, int32_t, TDefaultMonitor) override
    {
        return mrOk;
    }
    void ShowTextWindow(const QString &, const QString &, int32_t) override {}
    // Neither locked nor free, so an unchanged value means that no box was opened.
    int32_t LockSeen = -1;

private:
    IProgressWindow &FWindow;
};

TEST_F(ServicesTest, ProgressWindowQuestionsLockItsButtons)
{
    THeadlessProgressWindow w(-1);
    // Headless: the run is not cancelled by a question nobody can answer.
    EXPECT_FALSE(w.Confirm(QStringLiteral("Skip the locked file?")));
    // Again filled beforehand, to show that the automatic Cancel keeps it.
    QByteArray pwd("x");
    int32_t mode = 0;
    EXPECT_EQ(w.GetPassword(QStringLiteral("Key"), QStringLiteral("Password:"), false, true, pwd, mode), mrCancel);
    EXPECT_EQ(pwd, QByteArray("x"));
    // One line for the question and one for the password.
    EXPECT_EQ(FLog.size(), 2);

    LockWatchingService gui(w);
    SetMessageService(&gui);
    EXPECT_TRUE(w.Confirm(QStringLiteral("Skip the locked file?")));
    EXPECT_EQ(gui.LockSeen, 1);
    EXPECT_EQ(w.LockStatus(), 0);
    // Forgets the value seen by Confirm, or the next check would pass without ShowError opening a
    // box.
    gui.LockSeen = -1;
    w.ShowError(QStringLiteral("Write error"));
    EXPECT_EQ(gui.LockSeen, 1);
    EXPECT_EQ(w.LockStatus(), 0);
}

// A pseudo-terminal: the services write to its slave side.
class Pty {
public:
    Pty()
    {
        // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process. If a step fails, FSlave stays -1.
        FMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster >= 0 && grantpt(FMaster) == 0 && unlockpt(FMaster) == 0)
            FSlave = open(ptsname(FMaster), O_RDWR | O_NOCTTY);
    }
    ~Pty()
    {
        if (FSlave >= 0)
            close(FSlave);
        if (FMaster >= 0)
            close(FMaster);
    }
    // Checking the slave is enough, as it is opened only when the master could be.
    bool Ok() const { return FSlave >= 0; }
    int Slave() const { return FSlave; }
    void SetColumns(unsigned short cols)
    {
        struct winsize ws = {};
        ws.ws_row = 24;
        ws.ws_col = cols;
        // The size belongs to the terminal, not to the descriptor, so a window writing to the
        // slave can ask for it.
        ioctl(FSlave, TIOCSWINSZ, &ws);
    }
    // Everything written so far (reads until the terminal stays quiet).
    std::string Drain()
    {
        std::string out;
        pollfd p{FMaster, POLLIN, 0};
        // Waits up to 300 ms for each further piece, so output written in several parts is
        // collected as one. The last wait runs to its end, and so does the only one when nothing
        // was written.
        while (poll(&p, 1, 300) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = read(FMaster, buf, sizeof buf);
            if (n <= 0)
                break;
            // A read may return less than the buffer holds and adds no terminating zero, hence the
            // explicit length.
            out.append(buf, size_t(n));
        }
        return out;
    }

private:
    int FMaster = -1;
    int FSlave = -1;
};

TEST_F(ServicesTest, HeadlessProgressShowsOneLineOnATerminal)
{
    // Declared before the window, so it is destroyed after it and the descriptor stays open for
    // the window's whole life.
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    THeadlessProgressWindow w(pty.Slave());
    w.ShowProgress(nullptr, QStringLiteral("Daily"), QStringLiteral("Dest."), QStringLiteral("/backup"), 0, 0, 0,
                   false);
    // The full 100 is passed on purpose: the line has to stop at 99, as checked below.
    w.SetTotalProgress(100);
    std::string out = pty.Drain();
    EXPECT_NE(out.find("Daily => /backup"), std::string::npos) << out;
    // 100 % belongs to the status page.
    EXPECT_NE(out.find("\r 99% "), std::string::npos) << out;
    EXPECT_EQ(out.find("100%"), std::string::npos) << out;

    // The total amount and the speed the run gives the window show too.
    w.SetTotalAmount(QStringLiteral("1.50 MB"));
    w.SetSpeed(QStringLiteral("2.00 MB/s"));
    w.SetPrompt(QStringLiteral("/src/a"));
    // Puts a pause between the last redraw and the one requested by UpdateView, since the check
    // needs a single line holding percentage, amount, speed and prompt together.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    w.UpdateView();
    out = pty.Drain();
    // The carriage return moves back to the start of the line and the escape sequence erases what
    // a longer earlier text left behind it.
    EXPECT_NE(out.find("\r 99% 1.50 MB - 2.00 MB/s - /src/a\x1b[K"), std::string::npos) << out;

    // Blank status lines (as a run passes them) leave no empty field.
    const struct {
        // Either of the two lines can be the blank one, once as an empty string and once as a
        // single space. Both rows must give the same output with one separator.
        QString Status1, Status2;
    } ends[] = {{QStringLiteral("3 files copied"), QString()}, {QStringLiteral(" "), QStringLiteral("3 files copied")}};
    for (const auto &e : ends) {
        w.ShowProgress(nullptr, QStringLiteral("Daily"), QString(), QString(), 0, 0, 0, false);
        w.ShowStatus(TResultStatus::psOK, QStringLiteral("Backup completed"), e.Status1, e.Status2, 0, 0);
        out = pty.Drain();
        EXPECT_NE(out.find("\rBackup completed - 3 files copied\x1b[K"), std::string::npos) << out;
    }

    // A quiet run (Wait -1) shows nothing, even on a terminal.
    w.ShowProgress(nullptr, QStringLiteral("Quiet"), QString(), QString(), 0, 0, -1, false);
    w.SetPrompt(QStringLiteral("/src/a"));
    w.ShowStatus(TResultStatus::psOK, QStringLiteral("Backup completed"), QString(), QString(), 0, -1);
    // Drain waits 300 ms before it returns an empty string, so output arriving a little late would
    // still be caught.
    EXPECT_EQ(pty.Drain(), "");
}

TEST_F(ServicesTest, TerminalLineKeepsTheEndOfALongTextWithinTheWidth)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    // Leaves 19 usable columns, as the last one has to stay free.
    pty.SetColumns(20);
    THeadlessProgressWindow w(pty.Slave());
    // Far too long for the terminal and with a line break inside, which would split the line if it
    // were written as it is.
    const QString task = QString(200, QLatin1Char('x')) + QStringLiteral("\nEND");
    w.ShowProgress(nullptr, task, QString(), QString(), 0, 0, 0, false);
    std::string out = pty.Drain();
    // Three dots, twelve letters, a question mark in place of the line break and END make 3 + 12 +
    // 1 + 3 = 19 characters. The start of the text is what gets cut.
    EXPECT_NE(out.find("...xxxxxxxxxxxx?END"), std::string::npos) << out;
    // No line reaches the last column (which would wrap it).
    std::string visible;
    for (size_t i = 0; i < out.size(); ++i) {
        // The erase sequence takes up no column. It has three characters: two are skipped here and
        // the third by the loop's own increment.
        if (out.compare(i, 3, "\x1b[K") == 0) {
            i += 2;
            continue;
        }
        // Either character ends a line on screen, so the length is checked and counting starts
        // again.
        if (out[i] == '\r' || out[i] == '\n') {
            EXPECT_LE(visible.size(), 19u) << visible;
            visible.clear();
        } else {
            visible += out[i];
        }
    }
    // The last line has no terminator behind it and was not checked in the loop.
    EXPECT_LE(visible.size(), 19u) << visible;
}

TEST_F(ServicesTest, HeadlessWindowsWriteNothingWhereStderrIsNoTerminal)
{
    int fds[2];
    // A pipe is a valid descriptor but no terminal, unlike the -1 used above, so here the windows
    // have to find that out for themselves.
    ASSERT_EQ(pipe(fds), 0);
    {
        // Both windows live in this block so that anything they write on destruction also lands in
        // the pipe before it is closed.
        THeadlessProgressWindow w(fds[1]);
        w.ShowProgress(nullptr, QStringLiteral("Daily"), QString(), QStringLiteral("/backup"), 0, 0, 0, false);
        w.UpdatePrompt(TSourceSelection::ssFile, QString(), QStringLiteral("/src/a"), 10);
        w.ShowStatus(TResultStatus::psError, QStringLiteral("Backup completed"), QStringLiteral("1 error"), QString(),
                     0, 0);
        THeadlessStatusWindow s(fds[1]);
        s.ShowStatus(kDefaultPos, QStringLiteral("Scanning directories"), QString(), true, 10);
        s.Close();
    }
    // With the writing end still open, read below would wait for ever on an empty pipe instead of
    // reporting its end.
    close(fds[1]);
    char buf[64];
    // A result of 0 means end of data, so not one byte was written by either window.
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 0);
    close(fds[0]);
}

TEST_F(ServicesTest, HeadlessStatusWindowOnATerminal)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    THeadlessStatusWindow s(pty.Slave());
    EXPECT_FALSE(s.Visible());
    // The progress of -1 is shown as 0, padded to three places like the 99 of the progress window.
    s.ShowStatus(kDefaultPos, QStringLiteral("Velkor - Scanning directories"), QStringLiteral("/src"), true, -1);
    EXPECT_TRUE(s.Visible());
    EXPECT_FALSE(s.Stopped());
    std::string out = pty.Drain();
    EXPECT_NE(out.find("  0% Velkor - Scanning directories - /src"), std::string::npos) << out;

    // An open window keeps its title for an empty one.
    s.ShowStatus(kDefaultPos, QString(), QStringLiteral("/src/sub"), true, 10);
    out = pty.Drain();
    EXPECT_NE(out.find("Velkor - Scanning directories - /src/sub"), std::string::npos) << out;
    s.Close();
    EXPECT_FALSE(s.Visible());
    // Closing returns to the start of the line and erases it, so later output does not mix with
    // the old status.
    EXPECT_NE(pty.Drain().find("\r\x1b[K"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The current services

TEST_F(ServicesTest, HeadlessServicesAreInstalledUntilOthersAre)
{
    // The cast of a pointer gives null for a different type, so this checks which class is current
    // without depending on its name or output.
    EXPECT_NE(dynamic_cast<THeadlessMessageService *>(&MessageService()), nullptr);
    EXPECT_NE(dynamic_cast<THeadlessPasswordService *>(&PasswordService()), nullptr);
    EXPECT_NE(dynamic_cast<THeadlessProgressWindow *>(&ProgressWindow()), nullptr);
    EXPECT_NE(dynamic_cast<THeadlessStatusWindow *>(&StatusWindow()), nullptr);
    IMainWindowServices &main = MainWindowServices();
    EXPECT_NE(dynamic_cast<TNullMainWindowServices *>(&main), nullptr);
    // With no main window, sound counts as on, the instance is 0 and neither idle backup nor
    // suppressed scaling applies.
    EXPECT_TRUE(main.SoundOn());
    EXPECT_EQ(main.VlInstance(), 0);
    EXPECT_FALSE(main.IdleBackup());
    EXPECT_FALSE(main.NoScaling());

    RecordingMessageService messages;
    ScriptedPasswordService passwords;
    THeadlessProgressWindow progress(-1);
    THeadlessStatusWindow status(-1);
    TNullMainWindowServices shell;
    SetMessageService(&messages);
    SetPasswordService(&passwords);
    SetProgressWindow(&progress);
    SetStatusWindow(&status);
    SetMainWindowServices(&shell);
    // Comparing addresses shows that the setters keep a pointer to the caller's object. They make
    // no copy, so the object has to live as long as it is installed.
    EXPECT_EQ(&MessageService(), &messages);
    EXPECT_EQ(&PasswordService(), &passwords);
    EXPECT_EQ(&ProgressWindow(), &progress);
    EXPECT_EQ(&StatusWindow(), &status);
    EXPECT_EQ(&MainWindowServices(), &shell);

    // Null makes the headless service current again. The three services not reset here are left to
    // TearDown.
    SetMessageService(nullptr);
    SetProgressWindow(nullptr);
    EXPECT_NE(dynamic_cast<THeadlessMessageService *>(&MessageService()), nullptr);
    // Checks just that the local window is no longer the one in use.
    EXPECT_NE(&ProgressWindow(), &progress);
}

// The prompt mode of a run decides, in the services, whether a question
// reaches the installed windows: quiet asks nothing, silent only for a
// missing source or medium, the other modes everything; a run inside a
// quiet one stays quiet, and the mode before comes back after the run.
TEST_F(ServicesTest, PromptModeOfARunDecidesWhatReachesTheWindows)
{
    RecordingMessageService messages;
    ScriptedPasswordService passwords;
    SetMessageService(&messages);
    SetPasswordService(&passwords);
    const struct {
        TInteraction Mode;
        bool Media;  // the question is for a missing medium
        bool Shown;  // it reaches the installed services
    } cases[] = {
        {TInteraction::iaPrompt, false, true},      {TInteraction::iaDelay, false, true},
        {TInteraction::iaErrorPrompt, false, true}, {TInteraction::iaNone, false, true},
        {TInteraction::iaQuiet, false, false},      {TInteraction::iaQuiet, true, false},
        {TInteraction::iaQuietError, false, false}, {TInteraction::iaQuietError, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Mode) << (c.Media ? " medium" : ""));
        {
            // The mode holds for the lifetime of this object, which is why each case has a block
            // of its own.
            const TRunQuestions run(c.Mode);
            // An optional lets the medium mark exist in some cases only. Being declared after the
            // run, it is also destroyed before it.
            std::optional<TMediaQuestion> media;
            if (c.Media)
                media.emplace();
            EXPECT_EQ(&MessageService() == &messages, c.Shown);
            EXPECT_EQ(&PasswordService() == &passwords, c.Shown);
            EXPECT_EQ(PasswordsCanBeAsked(), c.Shown);
            {
                // Asks for prompting inside the outer run. In the quiet cases this must not open
                // the way to the windows again, and where a medium is asked for under iaQuietError
                // it must not close it.
                const TRunQuestions inner(TInteraction::iaPrompt);
                EXPECT_EQ(&MessageService() == &messages, c.Shown) << "a run inside asks no more";
            }
        }
        // With the block left, the installed services are reachable again, even after the quiet
        // modes.
        EXPECT_EQ(&MessageService(), &messages);
        EXPECT_EQ(&PasswordService(), &passwords);
    }
    // What a quiet run is answered goes to its log as the headless answer.
    FLog.clear();
    QString pwd;
    {
        const TRunQuestions run(TInteraction::iaQuiet);
        // The scripted service would answer mrOk, so false shows that the question went to the
        // headless one although the other is still installed.
        EXPECT_FALSE(QueryPasswordAt(kDefaultPos, QStringLiteral("Share"), QStringLiteral("Password for ann"), pwd));
    }
    EXPECT_EQ(FLog, QStringList{QStringLiteral("Share: Password for ann (automatic answer: Cancel)")});
}

} // namespace
