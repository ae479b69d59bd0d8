// Verification of backups on FTP servers, against proftpd and the LIST-only
// pyftpdlib peer: trees backed up by the real backup run in each form of
// separate files, walked with the verify window's settings; the counters,
// the log lines and the error entries of group "V" tell the outcome.
#include "backup/RunJobFixture.h"

#include "backup/model/FtpSettings.h"
#include "common/PasswordAnswers.h"
#include "core/WindowServices.h"
#include "engine/FtpUtils.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "tasks/VerifyDialog.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include <ctime>
#include <functional>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

const QString kPassword = u"ftp verify pw"_s;

void SetTime(const QString &APath, time_t ATime)
{
    const timespec times[2] = {{ATime, 0}, {ATime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, APath.toUtf8().constData(), times, 0), 0) << APath.toStdString();
}

// The progress window of the tests: the status lines, the status word of
// each file's outcome, and a hook after each outcome.
class TVerifyWindow : public THeadlessProgressWindow {
public:
    void WriteStatus(int32_t AIndex, const QString &AText) override { Status[AIndex & 3] = AText; }
    void UpdatePrompt(TSourceSelection ASource, const QString &AHint, const QString &APrompt,
                      int64_t ASize) override
    {
        THeadlessProgressWindow::UpdatePrompt(ASource, AHint, APrompt, ASize);
        if (AHint.isEmpty())
            return;
        Words << APrompt + u": "_s + AHint;
        if (OnOutcome)
            OnOutcome();
    }

    QString Status[4];
    QStringList Words;
    std::function<void()> OnOutcome;
};

struct TCounts {
    uint32_t Examined, Missing, Errors;
    bool operator==(const TCounts &) const = default;
};
std::ostream &operator<<(std::ostream &AOut, const TCounts &ACount)
{
    return AOut << "{examined " << ACount.Examined << ", missing " << ACount.Missing << ", errors " << ACount.Errors
                << "}";
}

class VerifyFtpTest : public RunJobTest {
protected:
    virtual std::unique_ptr<TFtpPeer> StartPeer() { return StartProftpd(); }

    void SetUp() override
    {
        RunJobTest::SetUp();
        LogName = MakeTempDir(u"log"_s) + u"/verify.log"_s;
        // Verbose, numbered errors: the lines then show their group.
        ASSERT_EQ(Form.LastRun().OpenLogFile(0x83, LogName, false), 0);
        SetProgressWindow(&Window);
        Dlg.FormCreate();
        Dlg.Caption = u"Verify backed-up files"_s;
        Dlg.UnpackCB.SetChecked(true);
        Peer = StartPeer();
    }
    void TearDown() override
    {
        Dlg.FTP.reset();
        SetProgressWindow(nullptr);
        Form.LastRun().CloseLogFile(false);
        RunJobTest::TearDown();
    }

    // Backs Src up to ADirectory on the server in drive folders, ASetup
    // choosing the form; fails the test unless the run ends with 0.
    void BackUpTo(const QString &ADirectory, const std::function<void(TBackupForm &)> &ASetup = {})
    {
        const TRun backup = Run(MakeTask(u"ftpbackup"_s, [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = PeerParams(*Peer, ADirectory);
            f.DestMode = 0;
            if (ASetup)
                ASetup(f);
        }));
        ASSERT_EQ(backup.Exit, 0) << backup.Log.toStdString();
    }

    // The connection of the verify window, standing in ADirectory.
    void Connect(const QString &ADirectory)
    {
        Dlg.FTP.reset();
        Dlg.FtpPar = PeerParams(*Peer, ADirectory);
        ASSERT_TRUE(ConnectFtpServer(Dlg.FtpPar, Dlg.FTP)) << ADirectory.toStdString();
    }

    // The folder of Src's files in a backup at ADirectory.
    QString DriveFolder(const QString &ADirectory) const { return ADirectory + u"/Drvroot"_s + Src; }

    // Pre-count and walk of the connection's folder against ARefRoot.
    TCounts Walk(const QString &ARefRoot, const TAgeFilter &AAge = {})
    {
        Window.SetStopped(false);
        Window.Words.clear();
        Dlg.TotalFiles = Dlg.CountFtpFiles(AAge);
        Counted = Dlg.TotalFiles;
        TVerifyCounters c;
        Dlg.VerifyFtpDirectory(ARefRoot, QString(), c, AAge, QString());
        return {c.Examined, c.Missing, c.Errors};
    }

    // A whole run on the connection, unattended; its exit code.
    int RunVerify()
    {
        Window.SetStopped(false);
        ProgExitCode = 0;
        NewLines();
        Dlg.VerifyFtp(false, true, 0);
        return ProgExitCode;
    }

    QString Log()
    {
        Form.LastRun().FlushLogFile(1);
        return QString::fromUtf8(ReadBytes(LogName)).replace(u"\r\n"_s, u"\n"_s);
    }
    // The log lines written since the last call.
    QStringList NewLines()
    {
        const QString log = Log();
        const QStringList lines = log.mid(Seen).split(u'\n', Qt::SkipEmptyParts);
        Seen = log.size();
        return lines;
    }
    static QStringList ErrorEntries(const QStringList &ALines)
    {
        QStringList out;
        for (const QString &line : ALines)
            if (line.startsWith(u"  *** ("_s) && line.contains(u" V: "_s))
                out << line;
        return out;
    }

    std::unique_ptr<TFtpPeer> Peer;
    TBackupForm Form;
    TVerifyDialog Dlg{Form};
    TVerifyWindow Window;
    QString LogName;
    qsizetype Seen = 0;
    int Counted = -1;
};

class VerifyFtpListOnly : public VerifyFtpTest {
protected:
    std::unique_ptr<TFtpPeer> StartPeer() override { return StartPyFtpd(); }
};

#define VL_NEED_PEER() \
    if (!Peer)         \
    return

void Encrypted(TBackupForm &f)
{
    f.cbEncrypt.SetChecked(true);
    f.CryptPwd = kPassword.toUtf8();
    f.cbFixPwd.SetChecked(true);
}
void Compressed(TBackupForm &f) { f.cbCompress.SetChecked(true); }
void Zipped(TBackupForm &f)
{
    f.cbCompress.SetChecked(true);
    f.cbZipCompress.SetChecked(true);
}

// ---- Every form ----

// Each form of separate files the backup run writes to a server verifies
// entirely; then a changed source file fails, a deleted one is not found,
// and an added one plays no part: exactly those, with their log lines and
// error entries.
TEST_F(VerifyFtpTest, EveryFormVerifiesAndChangesShowExactly)
{
    VL_NEED_PEER();
    const struct {
        const char *Label;
        std::function<void(TBackupForm &)> Backup;
    } forms[] = {
        {"plain", [](TBackupForm &) {}},
        {"gzip", Compressed},
        {"gzip encrypted", [](TBackupForm &f) { Compressed(f); Encrypted(f); }},
        {"encrypted", Encrypted},
        {"single-file zip", Zipped},
        {"single-file zip with AES", [](TBackupForm &f) { Zipped(f); Encrypted(f); f.rbEnc256.SetChecked(true); }},
    };
    const TTree tree = SampleTree();
    int n = 0;
    for (const auto &form : forms) {
        SCOPED_TRACE(form.Label);
        const QString dir = u"bk"_s + QString::number(++n);
        QDir(Src).removeRecursively();
        WriteTree(Src, tree);
        BackUpTo(dir, form.Backup);
        Connect(DriveFolder(dir));
        if (HasFailure())
            return;
        Dlg.DefPwd = kPassword;
        Dlg.CryptPwd.clear();
        NewLines();

        EXPECT_EQ(Walk(Src), (TCounts{4, 0, 0})) << Log().toStdString();
        EXPECT_EQ(Counted, 4);
        QStringList lines = NewLines();
        EXPECT_TRUE(ErrorEntries(lines).isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(u"      => Reference file: "_s + Src + u"/a/b/two.bin"_s))
            << lines.join(u'\n').toStdString();

        WriteBytes(Src + u"/a/one.txt"_s, QByteArray(1000, 'x'));
        QFile::remove(Src + u"/c/three.txt"_s);
        WriteBytes(Src + u"/added.txt"_s, "not in the backup\n");
        EXPECT_EQ(Walk(Src), (TCounts{4, 1, 1}));
        lines = NewLines();
        const QStringList errors = ErrorEntries(lines);
        ASSERT_EQ(errors.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(errors[0].contains(u"a/one.txt"_s)) << errors[0].toStdString();
        EXPECT_TRUE(lines.contains(u"      => Verification failed: "_s + Src + u"/a/one.txt"_s))
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(u"      => Reference file not found: "_s + Src + u"/c/three.txt"_s))
            << lines.join(u'\n').toStdString();
        EXPECT_FALSE(lines.join(u'\n').contains(u"added.txt"_s));
        EXPECT_EQ(Window.Status[1], u"4 files verified"_s);
        EXPECT_EQ(Window.Status[2], u"1 file not found - 1 error"_s);
    }
}

// ---- Passwords ----

// An encrypted server file asks for the password as the user answers:
// once for the run, again after a wrong one, Skip counting the file as not
// found, Cancel stopping the run; a wrong fixed password fails each file
// without a question.
TEST_F(VerifyFtpTest, PasswordsAsTheUserAnswers)
{
    VL_NEED_PEER();
    WriteTree(Src, {{u"one.txt"_s, "first\n"}, {u"two.txt"_s, "second\n"}});
    BackUpTo(u"bk"_s, [](TBackupForm &f) { Compressed(f); Encrypted(f); });
    if (HasFailure())
        return;
    const QString first = u"To verify encrypted file"_s;
    const QString again = u"The password entered for"_s;
    const struct {
        const char *Label;
        QString DefPwd;
        std::deque<std::pair<TModalResult, QString>> Script;
        QStringList Questions; // how each question begins
        TCounts Count;
        bool Stopped;
    } cases[] = {
        {"right password", {}, {{mrOk, kPassword}}, {first}, {2, 0, 0}, false},
        {"wrong, then right", {}, {{mrOk, u"wrong"_s}, {mrOk, kPassword}}, {first, again}, {2, 0, 0}, false},
        {"skipped", {}, {{mrYes, {}}, {mrYes, {}}}, {first, first}, {2, 2, 0}, false},
        {"cancelled", {}, {{mrCancel, {}}}, {first}, {1, 0, 0}, true},
        {"wrong fixed password", u"wrong"_s, {}, {}, {2, 0, 2}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Connect(DriveFolder(u"bk"_s));
        if (HasFailure())
            return;
        TPasswordAnswers answers;
        answers.Script = c.Script;
        Dlg.DefPwd = c.DefPwd;
        Dlg.CryptPwd.clear();
        Dlg.ZipEnc = false;
        NewLines();
        EXPECT_EQ(Walk(Src), c.Count);
        EXPECT_EQ(Window.Stopped(), c.Stopped);
        ASSERT_EQ(answers.Questions.size(), c.Questions.size()) << answers.Questions.join(u'\n').toStdString();
        for (int i = 0; i < c.Questions.size(); ++i)
            EXPECT_TRUE(answers.Questions[i].contains(u'|' + c.Questions[i])) << answers.Questions[i].toStdString();
        const QStringList lines = NewLines();
        const int skipped = int(std::count_if(lines.begin(), lines.end(),
                                              [](const QString &l) { return l.startsWith(u"      Skipped: "_s); }));
        EXPECT_EQ(skipped, c.Stopped ? 1 : int(c.Count.Missing)) << lines.join(u'\n').toStdString();
    }
}

// After a zip that needed a password every file is tried with it; a plain
// file, which fails so, is compared again as it is: it verifies, and a
// changed one still fails; so does a changed file in the zip.
TEST_F(VerifyFtpTest, APlainFileAfterAnEncryptedZipIsComparedAsItIs)
{
    VL_NEED_PEER();
    WriteTree(Src, {{u"top.txt"_s, "in an encrypted zip\n"}});
    BackUpTo(u"bk"_s, [](TBackupForm &f) { Zipped(f); Encrypted(f); });
    if (HasFailure())
        return;
    // Folders come after the files of their parent: the plain file after
    // the zip.
    WriteTree(Peer->Root + u'/' + DriveFolder(u"bk"_s), {{u"sub/plain.txt"_s, "plain on the server\n"}});
    WriteTree(Src, {{u"sub/plain.txt"_s, "plain on the server\n"}});
    // The zipped file changed too: it fails with the right password and
    // is not taken for a wrong one (no second question).
    const struct {
        const char *Label;
        const char *Changed; // written anew in the source
        uint32_t Errors;
    } cases[] = {{"same", nullptr, 0}, {"plain changed", "/sub/plain.txt", 1}, {"zipped changed", "/top.txt", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        if (c.Changed)
            WriteBytes(Src + QString::fromUtf8(c.Changed), "CHANGED IN THE SOURCE\n");
        Connect(DriveFolder(u"bk"_s));
        if (HasFailure())
            return;
        TPasswordAnswers answers;
        answers.Script = {{mrOk, kPassword}, {mrYes, {}}};
        Dlg.CryptPwd.clear();
        Dlg.ZipEnc = false;
        EXPECT_EQ(Walk(Src), (TCounts{2, 0, c.Errors})) << Log().toStdString();
        EXPECT_TRUE(Dlg.ZipEnc);
        ASSERT_EQ(answers.Questions.size(), 1);
        EXPECT_TRUE(answers.Questions[0].contains(u"|To verify encrypted file"_s));
    }
}

// ---- Times of a LIST-only server ----

// A server that lists its local time: east and west of UTC the age choice
// takes the files by their real times (two hours either side of the
// limit; read as UTC, the zone's offset would turn both).
TEST_F(VerifyFtpListOnly, LocalListingTimesSelectByTheRealTime)
{
    const time_t now = std::time(nullptr) - 3 * 86400;
    const time_t limit = now - now % 60;
    for (const char *zoneName : {"XST-9", "YST5"}) {
        SCOPED_TRACE(zoneName);
        TScopedTimeZone zone(zoneName);
        TPyFaults faults;
        faults.LocalTimes = true;
        Peer = StartPyFtpd(TPeerTls::None, faults);
        VL_NEED_PEER();
        const TTree files{{u"older.txt"_s, "older\n"}, {u"newer.txt"_s, "newer\n"}};
        WriteTree(Peer->Root + u"/backup"_s, files);
        WriteTree(Src, files);
        SetTime(Peer->Root + u"/backup/older.txt"_s, limit - 7200);
        SetTime(Peer->Root + u"/backup/newer.txt"_s, limit + 7200);
        const struct {
            int Type;
            QString Verified;
        } cases[] = {{1, u"older.txt"_s}, {2, u"newer.txt"_s}, {3, u"older.txt newer.txt"_s}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Type);
            Connect(u"backup"_s);
            if (HasFailure())
                return;
            // Type 3 takes the day from the limit: both lie in it when
            // the day starts four hours before the limit.
            const TAgeFilter age{c.Type, c.Type == 3 ? int64_t(limit) - 4 * 3600 : int64_t(limit), {}};
            const uint32_t n = uint32_t(c.Verified.count(u' ') + 1);
            EXPECT_EQ(Walk(Src, age), (TCounts{n, 0, 0}));
            EXPECT_EQ(Counted, int(n));
            QStringList verified;
            for (const QString &word : Window.Words)
                verified << word.section(u':', 0, 0);
            verified.sort();
            QStringList expected = c.Verified.split(u' ');
            expected.sort();
            EXPECT_EQ(verified, expected);
        }
    }
}

// ---- Names ----

// What a server file is compared with follows its name: with "Examine
// compressed single files" off a ".gz" is compared byte for byte with a
// file of its own name, with it on with the name without ".gz". The
// time-stamp file and link information files are no backup content.
TEST_F(VerifyFtpListOnly, NamesOnTheServer)
{
    VL_NEED_PEER();
    const TTree files{{u"report.doc.gz"_s, "kept as it is\n"}, {u"plain.txt"_s, "plain\n"}};
    WriteTree(Peer->Root + u"/backup"_s, files);
    WriteTree(Peer->Root + u"/backup"_s, {{u"$TimeStamp.vlu"_s, "stamp"}, {u"docs.vllink"_s, "link"}});
    WriteTree(Src, files);
    const struct {
        bool Unpack;
        TCounts Count;
        QStringList Words; // sorted
    } cases[] = {
        {false, {2, 0, 0}, {u"plain.txt: was verified"_s, u"report.doc.gz: was verified"_s}},
        {true, {2, 1, 0}, {u"plain.txt: was verified"_s, u"report.doc.gz: not verified - reference file not found"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Unpack);
        Connect(u"backup"_s);
        if (HasFailure())
            return;
        Dlg.UnpackCB.SetChecked(c.Unpack);
        EXPECT_EQ(Walk(Src), c.Count);
        EXPECT_EQ(Counted, int(c.Count.Examined));
        QStringList words = Window.Words;
        words.sort();
        EXPECT_EQ(words, c.Words);
    }
}

// A server folder that cannot be entered is an error of the walk, which
// goes on with the other folders.
TEST_F(VerifyFtpListOnly, AFolderThatCannotBeEnteredIsAnError)
{
    TPyFaults faults;
    faults.Refuse << u"CWD locked=550 Not allowed here"_s;
    Peer = StartPyFtpd(TPeerTls::None, faults);
    VL_NEED_PEER();
    const TTree files{{u"locked/a.txt"_s, "a\n"}, {u"open/b.txt"_s, "b\n"}};
    WriteTree(Peer->Root + u"/backup"_s, files);
    WriteTree(Src, files);
    Connect(u"backup"_s);
    if (HasFailure())
        return;
    NewLines();
    EXPECT_EQ(Walk(Src), (TCounts{1, 0, 1}));
    const QStringList lines = NewLines();
    const QStringList errors = ErrorEntries(lines);
    ASSERT_EQ(errors.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(u"Could not change to directory: \"/backup/locked\""_s)) << errors[0].toStdString();
    EXPECT_EQ(Window.Words, QStringList{u"open/b.txt: was verified"_s});
    EXPECT_FALSE(Window.Stopped());
}

// A server folder whose listing the server refuses fails the run with the
// server's reply, whether drive folders were to be found in it ("Source
// directory") or it is compared with a chosen folder: it is no backup
// without drive folders.
TEST_F(VerifyFtpListOnly, ARefusedListingFailsTheRun)
{
    TPyFaults faults;
    faults.Refuse << u"LIST=550 Permission denied"_s;
    Peer = StartPyFtpd(TPeerTls::None, faults);
    VL_NEED_PEER();
    const TTree files{{u"a.txt"_s, "a\n"}};
    WriteTree(Peer->Root + u"/bk/Drvroot"_s + Src, files);
    WriteTree(Src, files);
    for (const bool origin : {true, false}) {
        SCOPED_TRACE(origin ? "source directory" : "selected directory");
        Connect(u"bk"_s);
        if (HasFailure())
            return;
        Dlg.DriveIdent = u"Drv?"_s;
        Dlg.rbtOrigin.SetChecked(origin);
        Dlg.rbtSelect.SetChecked(!origin);
        Dlg.cbDest.SetText(Src);
        EXPECT_EQ(RunVerify(), 4);
        const QStringList lines = NewLines();
        const QStringList errors = ErrorEntries(lines);
        ASSERT_EQ(errors.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(errors[0].contains(u"Could not read directory: \"/bk\""_s)) << errors[0].toStdString();
        const qsizetype at = lines.indexOf(errors[0]);
        EXPECT_TRUE(lines.value(at + 1).contains(u"550 Permission denied"_s)) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(u"  Status: 1 error during verification (No files verified)"_s))
            << lines.join(u'\n').toStdString();
    }
}

// ---- Whole runs ----

// "Source directory" finds the reference through the drive folder the
// server folder lies in, or through the server folder's drive folders;
// "Selected directory" takes the chosen folder. A drive that is not
// mounted here and a server folder without drive folders fail the run.
TEST_F(VerifyFtpTest, ReferencesOfWholeRuns)
{
    VL_NEED_PEER();
    WriteTree(Src, SampleTree());
    BackUpTo(u"bk"_s);
    WriteTree(Peer->Root + u"/bk/DrvNoSuchDrive"_s, {{u"x.txt"_s, "x\n"}});
    WriteTree(Peer->Root + u"/nodrives"_s, {{u"x.txt"_s, "x\n"}});
    if (HasFailure())
        return;
    const QString url = u"ftp://127.0.0.1:%1/"_s.arg(Peer->Port);
    const QString ok = u"  Status: OK (4 files verified)"_s;
    // A drive that is not mounted here is a compare folder that is not
    // there.
    const QString missing = u"      => Directory \":NoSuchDrive:/\" not found!"_s;
    const struct {
        const char *Label;
        QString Directory;
        bool Origin;
        int Exit;
        QStringList Lines; // among the run's lines
    } cases[] = {
        {"inside the drive folder", DriveFolder(u"bk"_s), true, 0,
         {u"  Compare: "_s + url + DriveFolder(u"bk"_s), u"  With: "_s + Src + u'/', ok}},
        {"drive folders of the server folder", u"bk"_s, true, 4,
         {missing, u"  Compare: "_s + url + u"bk/Drvroot"_s,
          u"  With: /"_s, u"  Status: 1 error during verification (4 files verified)"_s}},
        {"selected directory", DriveFolder(u"bk"_s), false, 0, {ok}},
        {"drive not mounted", u"bk/DrvNoSuchDrive"_s, true, 4,
         {u"  Compare: "_s + url + u"bk/DrvNoSuchDrive"_s, missing,
          u"  Status: 1 error during verification (No files verified)"_s}},
        {"no drive folders", u"nodrives"_s, true, 6,
         {u"  Status: Verification failed - No information found concerning with which source the files are to "
          u"be compared! (No files verified)"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Connect(c.Directory);
        if (HasFailure())
            return;
        Dlg.DriveIdent = u"Drv?"_s;
        Dlg.rbtOrigin.SetChecked(c.Origin);
        Dlg.rbtSelect.SetChecked(!c.Origin);
        Dlg.cbDest.SetText(Src);
        EXPECT_EQ(RunVerify(), c.Exit);
        const QStringList lines = NewLines();
        for (const QString &line : c.Lines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << lines.join(u'\n').toStdString();
        // No header without "Source directory".
        if (!c.Origin) {
            EXPECT_TRUE(lines.filter(u"  Compare: "_s).isEmpty()) << lines.join(u'\n').toStdString();
        }
        EXPECT_FALSE(Dlg.FTP->Connected());
    }
}

// ---- A lost connection ----

// A server gone in the middle of a run: "FTP connection lost!" in the
// status line and as an error entry of the run, which stops and fails
// with it, never "OK".
TEST_F(VerifyFtpListOnly, ALostConnectionFailsTheRun)
{
    VL_NEED_PEER();
    const TTree files{{u"a.txt"_s, "a\n"}, {u"b.txt"_s, "b\n"}, {u"sub/c.txt"_s, "c\n"}};
    WriteTree(Peer->Root + u"/backup"_s, files);
    WriteTree(Src, files);
    Connect(u"backup"_s);
    if (HasFailure())
        return;
    Dlg.rbtSelect.SetChecked(true);
    Dlg.rbtOrigin.SetChecked(false);
    Dlg.cbDest.SetText(Src);
    Window.OnOutcome = [this] {
        Window.OnOutcome = nullptr;
        Peer.reset();
    };
    EXPECT_EQ(RunVerify(), 4);
    EXPECT_TRUE(Window.Stopped());
    EXPECT_EQ(Window.Status[2], u"FTP connection lost!"_s);
    const QStringList lines = NewLines();
    const QStringList errors = ErrorEntries(lines);
    ASSERT_FALSE(errors.isEmpty()) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(errors.last().contains(u"FTP connection lost!"_s)) << errors.last().toStdString();
    // Every error entry is one the status line counts; c.txt was never
    // reached.
    const QString status = u"  Status: %1 during verification"_s.arg(
        errors.size() == 1 ? u"1 error"_s : u"%1 errors"_s.arg(errors.size()));
    EXPECT_TRUE(LineStarting(lines.join(u'\n'), u"  Status: "_s).startsWith(status)) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(u"c.txt"_s).isEmpty());
}

} // namespace
} // namespace vl::test
