// The walks of a verification on backups the backup run made: every local
// form verifies entirely, and after the source changed exactly the changed
// files fail or are not found, with their log lines, error entries and
// status texts. Passwords as a user answers them, damaged archives,
// security copies, cancelling, and the age choices east and west of UTC.
#include "backup/RunJobFixture.h"
#include "common/PasswordAnswers.h"
#include "common/RawFs.h"
#include "tasks/OldZipSeparators.h"
#include "tasks/RestorePassSamples.h"

#include "core/FileErrors.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/WindowServices.h"
#include "engine/PasswordCipher.h"
#include "engine/ZipWrite.h"
#include "platform/FileSystem.h"
#include "tasks/VerifyDialog.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <string>
#include <functional>

namespace vl::test {
namespace {

using namespace Qt::StringLiterals;

// Encrypted() puts this text into the backup task, and the tests give the same text to the dialog
// as DefPwd or as a scripted answer. The two sides have to agree, or the encrypted forms stop
// verifying.
const QString kPassword = QStringLiteral("verify pass");

// The prompts a password service was asked, line breaks as "|".
QStringList PromptsOf(const TPasswordAnswers &AService)
{
    // A recorded question carries a leading field that ends at its first "|", and section(u'|', 1)
    // drops it while keeping later bars. So "x|Line one\r\nLine two" becomes "Line one|Line two";
    // a question without a bar would come out empty.
    QStringList prompts;
    for (const QString &q : AService.Questions)
        prompts << q.section(u'|', 1).replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    return prompts;
}

// The progress window of the tests: keeps the status lines and lets a
// test act while a comparison is under way.
class TVerifyWindow : public THeadlessProgressWindow {
public:
    // Index 1 is the line of verified files; every other index lands in Status2, where the tests
    // look for the not-found and error counts.
    void WriteStatus(int32_t AIndex, const QString &AText) override { (AIndex == 1 ? Status1 : Status2) = AText; }
    void SetElapsedTime(TDateTime) override
    {
        // An empty std::function throws when called, and most tests leave the hook unset.
        if (OnElapsed)
            OnElapsed();
    }
    // A comparison started while the run is paused waits at its first
    // step, surely under way.
    bool Paused() const override { return StartPaused; }
    // It outlives a test's local variables, since the window belongs to the fixture. A test that
    // captures locals by reference has to clear it before they go out of scope.
    std::function<void()> OnElapsed;
    bool StartPaused = false;
    QString Status1, Status2;
};

// How a form is backed up and which walk verifies it.
enum class TWalk { Separate, ZipDir, SingleZip };

// Backup sets up the task, Walk picks the branch of VerifyWalksTest::Verify that matches the
// resulting layout, and Ext is what the backup appends to a source name. The three must fit
// together: a new form with the wrong Walk would look for files its backup never made.
struct TForm {
    const char *Label;
    // Works on the form it is given, so one setup can call another, as kGze does with kGz, and add
    // its own options afterwards.
    std::function<void(TBackupForm &)> Backup;
    TWalk Walk;
    const char *Ext; // of a separate backup file
};

// Touches only the encryption options. The caller still has to choose the destination mode, and
// for zip archives the AES strength, which is why it is combined with Drives, kGz or a direct
// DestMode.
void Encrypted(TBackupForm &F)
{
    F.cbEncrypt.SetChecked(true);
    F.CryptPwd = PasswordToAnsi(kPassword);
    F.cbFixPwd.SetChecked(true);
}

// The forms with separate backup files build on this mode, apart from the two zip layouts, which
// set DestMode to 6 or 4 themselves.
void Drives(TBackupForm &F) { F.DestMode = 0; }

const TForm kGz{"gz", [](TBackupForm &f) { Drives(f); f.cbCompress.SetChecked(true); }, TWalk::Separate, ".gz"};
const TForm kGze{"gze",
                 [](TBackupForm &f) {
                     kGz.Backup(f);
                     Encrypted(f);
                 },
                 TWalk::Separate, ".gze"};
const TForm kPlain{"plain", Drives, TWalk::Separate, ""};
const TForm kZipDir{"zip per folder", [](TBackupForm &f) { f.DestMode = 6; }, TWalk::ZipDir, ""};
// Here the archive's directory is encrypted too, so a password is needed before a single entry can
// be listed. That makes this form differ from the others when the password is refused: nothing has
// been examined yet.
const TForm kEncNames{"one zip, AES, encrypted names",
                      [](TBackupForm &f) {
                          f.DestMode = 4;
                          Encrypted(f);
                          f.rbEnc256.SetChecked(true);
                          f.cbEncNames.SetChecked(true);
                      },
                      TWalk::SingleZip, ""};

// A test calls BackUp to make a real backup of Src in Dest, changes files or options, then calls
// Verify, which runs one walk and returns only the log lines of that walk. Form, Dlg, Window and
// the log file are shared by the walks of a test, so state left by one walk reaches the next
// unless Verify or the test resets it.
class VerifyWalksTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        // Many blocks per file: progress and cancel between them.
        VlSettings.CopySettings.BufferSize = 16384;
        // Registers a member of this fixture globally; TearDown has to take it back before the
        // fixture is destroyed, or a dangling pointer would remain.
        SetProgressWindow(&Window);
        // Logs is available only after the base SetUp has run, so this cannot move above that
        // call.
        LogName = Logs + QStringLiteral("/verify.log");
        // Verbose, numbered errors: the lines then show their group.
        ASSERT_EQ(Form.LastRun().OpenLogFile(0x83, LogName, false), 0);
        Dlg.Caption = QStringLiteral("Verify backed-up files");
        // With unpacking on, a compressed backup is compared by its content with the source file
        // of the stored name. The test of the reference names turns it off.
        Dlg.UnpackCB.SetChecked(true);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the log and the window are released while the base fixture still
        // stands, and the base goes last.
        Form.LastRun().CloseLogFile(false);
        SetProgressWindow(nullptr);
        RunJobTest::TearDown();
    }

    // The sample tree with an empty file, backed up in AForm.
    void BackUp(const TForm &AForm, const TTree &ATree = Tree(), const std::function<void()> &ABefore = {})
    {
        // Several tests call BackUp in a loop. Without emptying both folders, a file such as the
        // added a/new.txt or a backup in the previous form would be counted in the next round.
        QDir(Src).removeRecursively();
        QDir(Dest).removeRecursively();
        QDir().mkpath(Src);
        QDir().mkpath(Dest);
        WriteTree(Src, ATree);
        // Runs after the tree is written and before the backup, the only moment at which changed
        // file times still reach the backup.
        if (ABefore)
            ABefore();
        // A failing assertion returns from this helper alone; the calling test continues with its
        // walk.
        const TRun r = Run(MakeTask(QStringLiteral("verified"), AForm.Backup));
        ASSERT_EQ(r.Exit, 0) << r.Log.toStdString();
    }

    static TTree Tree()
    {
        // The empty file brings the tree to five files, the number the tests expect as Examined.
        // Changing SampleTree() or this line means changing those counts.
        TTree t = SampleTree();
        t[QStringLiteral("c/empty.txt")] = QByteArray();
        return t;
    }

    // Where the walks find the backup of Src.
    QString BackupRoot() const { return Dest + QStringLiteral("/Drvroot") + Src; }

    // One walk as a run makes it (counters fresh, the pre-count as total);
    // the log lines it wrote.
    QStringList Verify(TWalk AWalk, TVerifyCounters &ACount, const TAgeFilter &AAge = {})
    {
        // A cancelled walk leaves the window stopped, and the next walk would otherwise start in
        // that state.
        Window.SetStopped(false);
        ACount = TVerifyCounters();
        // The position is counted in characters of the decoded text, not in bytes of the file,
        // because it is later given to mid() on the same kind of string.
        const qint64 from = Form.LastRun().LogWants(1) ? ReadLog().size() : 0;
        switch (AWalk) {
        case TWalk::Separate:
            // The pre-count takes the same root and age filter as the walk, so a test can hold
            // TotalFiles against Examined and notice when the two select different files.
            Dlg.TotalFiles = Dlg.CountSeparateFiles(BackupRoot(), AAge);
            Dlg.VerifySeparateFiles(BackupRoot(), Src, QString(), AAge, ACount);
            break;
        case TWalk::ZipDir:
            Dlg.TotalFiles = Dlg.CountZipEntries(BackupRoot(), QStringLiteral("Data.zip"), AAge);
            Dlg.VerifyZipsPerDirectory(BackupRoot(), QStringLiteral("Data.zip"), Src, QString(), AAge, ACount);
            break;
        case TWalk::SingleZip:
            // No pre-count is made on this branch. The compare folder is "/" because the entries
            // hold the whole source path without its leading slash: "t/src/a/one.txt" below "/" is
            // "/t/src/a/one.txt" again.
            Dlg.VerifySingleZip(Dest, QStringLiteral("Data.zip"), QStringLiteral("/"), AAge, ACount);
            break;
        }
        // Blank lines are dropped, so tests can compare whole lists without depending on the
        // spacing of the log.
        return LogLinesOf(ReadLog().mid(from)).filter(QRegularExpression(QStringLiteral("\\S")));
    }

    QString ReadLog()
    {
        // The log is still open for writing here; lines held back in a buffer would be absent from
        // the file without the flush.
        Form.LastRun().FlushLogFile(1);
        return QString::fromUtf8(ReadBytes(LogName));
    }

    // How the walk names a file of the tree: the backup file below the
    // backup root, the entry, or the entry's path in the one archive.
    QString Shown(const TForm &AForm, const QString &APath) const
    {
        // For Src "/t/src" and "a/one.txt" this gives "t/src/a/one.txt", while a gzip backup file
        // gives "a/one.txt.gz" below. An archive per folder shows just "a/one.txt", its Ext being
        // empty.
        if (AForm.Walk == TWalk::SingleZip)
            return (Src + QLatin1Char('/') + APath).mid(1);
        return APath + QString::fromLatin1(AForm.Ext);
    }

    // Has to stay ahead of Dlg, which is constructed with a reference to it; members are built in
    // this order and destroyed in reverse.
    TBackupForm Form;
    TVerifyDialog Dlg{Form};
    TVerifyWindow Window;
    QString LogName;
};

QStringList Matching(const QStringList &ALines, const QString &APattern)
{
    // A match anywhere in a line is enough, so patterns meant for the start or the whole of a line
    // carry their own "^" and "$".
    return ALines.filter(QRegularExpression(APattern));
}

// Each form passes through two walks over one backup. The first must verify five files; before the
// second the source alone is changed, so the same five backup files split into three verified, one
// missing and one error.
TEST_F(VerifyWalksTest, EveryFormVerifiesAndThenReportsExactlyTheChangedFiles)
{
    const TForm forms[] = {
        kPlain,
        kGz,
        kGze,
        {"encrypted", [](TBackupForm &f) { Drives(f); Encrypted(f); }, TWalk::Separate, ".enc"},
        {"single-file zips",
         [](TBackupForm &f) {
             kGz.Backup(f);
             f.cbZipCompress.SetChecked(true);
         },
         TWalk::Separate, ".zip"},
        kZipDir,
        {"one zip", [](TBackupForm &f) { f.DestMode = 4; }, TWalk::SingleZip, ""},
        kEncNames,
    };
    Dlg.DefPwd = kPassword;
    for (const TForm &form : forms) {
        SCOPED_TRACE(form.Label);
        BackUp(form);
        // A password accepted for the form before must not help this one; DefPwd stays set for the
        // whole loop and has to suffice.
        Dlg.CryptPwd.clear();
        TVerifyCounters count;
        QStringList lines = Verify(form.Walk, count);
        EXPECT_EQ(count.Examined, 5u) << lines.join(u'\n').toStdString();
        EXPECT_EQ(count.Missing, 0u);
        EXPECT_EQ(count.Errors, 0u);
        EXPECT_EQ(Dlg.TotalFiles, 5);
        EXPECT_EQ(Matching(lines, QStringLiteral("^      Verified: ")).size(), 5) << lines.join(u'\n').toStdString();
        // The size of the source (an encrypted file names its own).
        const QString verified = QStringLiteral("      Verified: ") + Shown(form, QStringLiteral("a/one.txt"))
                                 + QStringLiteral(" (");
        // Only ".enc" takes the second branch; ".gze" is expected with the source's 1000 bytes as
        // well. The pattern checks the line up to its opening bracket and leaves the size open,
        // and escape() keeps the dots and the bracket literal.
        if (QLatin1String(form.Ext) != QLatin1String(".enc"))
            EXPECT_TRUE(lines.contains(verified + ByteSizeText(false, 1000) + QLatin1Char(')')));
        else
            EXPECT_EQ(Matching(lines, QLatin1Char('^') + QRegularExpression::escape(verified)).size(), 1);
        EXPECT_TRUE(lines.contains(QStringLiteral("      => Reference file: ") + Src + QStringLiteral("/a/one.txt")));
        EXPECT_EQ(Window.Status1, QStringLiteral("5 files verified"));
        EXPECT_EQ(Window.Status2, QString());

        // One file changed in its content alone, one deleted (the empty
        // one), one added: the added file is no backup file.
        QByteArray changed(1000, 'o');
        // One byte of 1000 differs and the length stays the same, so comparing sizes could not
        // reveal the change; the contents have to be read.
        changed[500] = 'x';
        WriteBytes(Src + QStringLiteral("/a/one.txt"), changed);
        ASSERT_TRUE(QFile::remove(Src + QStringLiteral("/c/empty.txt")));
        WriteBytes(Src + QStringLiteral("/a/new.txt"), "new\n");
        // The backup is not renewed, and count may be passed again because Verify resets it.
        lines = Verify(form.Walk, count);
        EXPECT_EQ(count.Examined, 5u);
        EXPECT_EQ(count.Missing, 1u);
        EXPECT_EQ(count.Errors, 1u);
        EXPECT_EQ(Matching(lines, QStringLiteral("^      Verified: ")).size(), 3);
        // The walk starts from the backup and looks up references, so it never meets a source file
        // that has no backup.
        EXPECT_TRUE(Matching(lines, QStringLiteral("new\\.txt")).isEmpty());
        EXPECT_EQ(Window.Status2, QStringLiteral("1 file not found - 1 error"));

        const QString one = Shown(form, QStringLiteral("a/one.txt"));
        const QString empty = Shown(form, QStringLiteral("c/empty.txt"));
        const QString ext = QString::fromLatin1(form.Ext);
        // The operation that the error code is expected to carry. ".gz", ".gze" and ".zip" share
        // eoGunzip, so a file both encrypted and compressed is reported under unpacking. The value
        // is used only for separate files.
        const int32_t op = ext == QStringLiteral(".enc") ? eoDecrypt : ext.isEmpty() ? eoNone : eoGunzip;
        const QString all = lines.join(u'\n');
        EXPECT_TRUE(lines.contains(QStringLiteral("      => Reference file not found: ") + Src
                                   + QStringLiteral("/c/empty.txt")))
            << all.toStdString();
        // The error entries: numbered into the summary where the walk
        // numbers them.
        const QString numbered = QStringLiteral("  \\*\\*\\* \\(\\d+\\) V: ");
        // Followed directly by the message text and anchored at both ends below, this lead does
        // not match a numbered entry. The tests can thus tell the two kinds apart.
        const QString detail = QStringLiteral("  \\*\\*\\* ");
        QString notFound, failed, failedLine;
        switch (form.Walk) {
        case TWalk::Separate:
            // Among separate files only the failed comparison is numbered; a missing reference
            // gets an entry without a number.
            notFound = detail + QRegularExpression::escape(FileErrorMessage(0x20C + op, empty, QStringLiteral("N")));
            failed = numbered + QRegularExpression::escape(FileErrorMessage(0x10C + op, one, QStringLiteral("D")));
            failedLine = QStringLiteral("      => ") + FileErrorMessage(feDifferentContent)
                         + QStringLiteral(" - Reference file: ") + Src + QStringLiteral("/a/one.txt");
            break;
        case TWalk::ZipDir:
        case TWalk::SingleZip: {
            // The walk over one archive numbers both entries, the walk over an archive per folder
            // numbers neither.
            const QString lead = form.Walk == TWalk::SingleZip ? numbered : detail;
            notFound = lead + QRegularExpression::escape(FileErrorMessage(0x420C, empty, QStringLiteral("N")));
            failed =
                lead
                + QRegularExpression::escape(FileErrorMessage(MakeFileError(feDifferentContent, ecError, eoZip), one));
            failedLine =
                QStringLiteral("      => Difference to reference file: ") + Src + QStringLiteral("/a/one.txt (D)");
            break;
        }
        }
        // Two entries in total, together with one match for each pattern below, rule out a third
        // error and a doubled one.
        EXPECT_EQ(Matching(lines, QStringLiteral("^  \\*\\*\\* ")).size(), 2) << all.toStdString();
        EXPECT_EQ(Matching(lines, QLatin1Char('^') + notFound + QLatin1Char('$')).size(), 1) << all.toStdString();
        EXPECT_EQ(Matching(lines, QLatin1Char('^') + failed + QLatin1Char('$')).size(), 1) << all.toStdString();
        EXPECT_TRUE(lines.contains(failedLine)) << all.toStdString();
    }
}

// Archives store "/" between folders; those of older versions stored "\\":
// both verify entirely, entry by entry against its reference.
TEST_F(VerifyWalksTest, ArchivesNamedWithEitherSeparatorVerify)
{
    const TForm forms[] = {
        {"one zip", [](TBackupForm &f) { f.DestMode = 4; }, TWalk::SingleZip, ""},
        {"one zip, AES",
         [](TBackupForm &f) {
             f.DestMode = 4;
             Encrypted(f);
             f.rbEnc256.SetChecked(true);
         },
         TWalk::SingleZip, ""},
    };
    Dlg.DefPwd = kPassword;
    for (const TForm &form : forms) {
        SCOPED_TRACE(form.Label);
        BackUp(form);
        const QString archive = Dest + QStringLiteral("/Data.zip");
        // Proves the starting point: names are readable in the archive and use "/". In the AES
        // form too only the contents are encrypted, so the search works there as well.
        EXPECT_NE(ReadBytes(archive).indexOf((Src + QStringLiteral("/a/one.txt")).mid(1).toUtf8()), -1)
            << "stored with \"/\"";
        // The order matters. StoreOldSeparators rewrites the archive in place, so the names as
        // written have to be verified first; one backup then serves both rounds.
        for (const bool old : {false, true}) {
            SCOPED_TRACE(old ? "older names" : "names as written");
            if (old) {
                // With nothing rewritten, the second round would merely repeat the first and pass
                // without testing the old names.
                ASSERT_GT(StoreOldSeparators(archive), 0);
            }
            Dlg.CryptPwd.clear();
            TVerifyCounters count;
            const QStringList lines = Verify(form.Walk, count);
            EXPECT_EQ(count.Examined, 5u) << lines.join(u'\n').toStdString();
            EXPECT_EQ(count.Missing, 0u) << lines.join(u'\n').toStdString();
            EXPECT_EQ(count.Errors, 0u) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("      => Reference file: ") + Src + QStringLiteral("/a/one.txt")))
                << lines.join(u'\n').toStdString();
        }
    }
}

// Each case scripts the answers to the password prompts and checks the prompts, the counters and
// whether the run stopped. Skipping and cancelling differ in the counters: a skipped file counts
// as missing, while the file at which the user cancels is examined and logged as skipped but not
// missing.
TEST_F(VerifyWalksTest, PasswordsFixedAskedRetriedSkippedAndCancelled)
{
    const TForm zipDirAes{"zip per folder, AES",
                          [](TBackupForm &f) {
                              f.DestMode = 6;
                              Encrypted(f);
                              f.rbEnc256.SetChecked(true);
                          },
                          TWalk::ZipDir, ""};
    const QString first = QStringLiteral("To verify encrypted file:|%1|requires a password!");
    const QString retry = QStringLiteral("The password entered for|%1|is invalid! Please try again!");
    const QString names =
        QStringLiteral("The zip archive \"Data.zip\" |has encrypted filenames and|requires a password to read the "
                       "directory!");
    using TScript = std::deque<std::pair<TModalResult, QString>>;
    // One answer per file of the tree. mrYes skips just the current file, so the next one asks
    // again and five prompts follow.
    const TScript skipAll(5, {mrYes, QString()});
    const struct {
        const char *Label;
        // A reference, so that the loop can recognise a form by its address; the forms named in
        // the table outlive it.
        const TForm &Form;
        QString Fixed;
        TScript Script;
        QStringList Prompts; // "%1": the first file's name as shown
        // Examined, missing, errors. A wrong fixed password gives {5, 0, 5} without a prompt;
        // cancelling at the encrypted directory gives {0, 0, 0}, as no entry was reached.
        TVerifyCounters Count;
        int Skipped;
        bool Stopped;
    } cases[] = {
        {"asked, wrong, then right: one password for all", kGze, QString(),
         {{mrOk, QStringLiteral("wrong")}, {mrOk, kPassword}}, {first, retry}, {5, 0, 0}, 0, false},
        {"skipped one by one", kGze, QString(), skipAll, QStringList(5, first), {5, 5, 0}, 5, false},
        {"cancelled: the run stops", kGze, QString(), {{mrCancel, QString()}}, {first}, {1, 0, 0}, 1, true},
        {"a wrong fixed password fails each file once", kGze, QStringLiteral("wrong"), {}, {}, {5, 0, 5}, 0, false},
        {"archive entries", zipDirAes, QString(), {{mrOk, kPassword}}, {first}, {5, 0, 0}, 0, false},
        {"encrypted names: retried", kEncNames, QString(), {{mrOk, QStringLiteral("wrong")}, {mrOk, kPassword}},
         {names, retry.arg(QStringLiteral("Data.zip"))}, {5, 0, 0}, 0, false},
        {"encrypted names: cancelled", kEncNames, QString(), {{mrCancel, QString()}}, {names}, {0, 0, 0}, 0, true},
    };
    const TForm *made = nullptr;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // Neighbouring cases with the same form share one backup, since verifying does not change
        // it. Keeping such cases together in the table saves backup runs.
        if (made != &c.Form) {
            BackUp(c.Form);
            made = &c.Form;
        }
        TPasswordAnswers passwords;
        passwords.Script = c.Script;
        Dlg.DefPwd = c.Fixed;
        // The dialog keeps its password and decryption state beyond a walk. Left in place, the
        // right password from the first case could answer the second one without a prompt.
        Dlg.CryptPwd.clear();
        Dlg.Decryption.reset();
        TVerifyCounters count;
        const QStringList lines = Verify(c.Form.Walk, count);
        const QString all = lines.join(u'\n');
        EXPECT_EQ(count.Examined, c.Count.Examined) << all.toStdString();
        EXPECT_EQ(count.Missing, c.Count.Missing);
        EXPECT_EQ(count.Errors, c.Count.Errors) << all.toStdString();
        EXPECT_EQ(Matching(lines, QStringLiteral("^      Skipped: ")).size(), c.Skipped);
        EXPECT_EQ(Window.Stopped(), c.Stopped);
        // The first file the walk meets, shortened as the prompt shows it.
        const QString firstFile = c.Form.Walk == TWalk::Separate
                                      ? ShortenPath(BackupRoot() + QStringLiteral("/top.txt.gze"), 50)
                                      : QStringLiteral("top.txt");
        // Each prompt of its kind.
        const QStringList prompts = PromptsOf(passwords);
        // Has to be fatal, because the loop indexes prompts by the expected count.
        ASSERT_EQ(prompts.size(), c.Prompts.size()) << prompts.join(u'\n').toStdString();
        for (qsizetype i = 0; i < c.Prompts.size(); ++i) {
            const QString &prompt = c.Prompts[i];
            // A retry names the file it follows; each further first prompt
            // names its own file.
            if (i == 0 || prompt != first)
                EXPECT_EQ(prompts[i], prompt.contains(u'%') ? prompt.arg(firstFile) : prompt);
            else
                EXPECT_TRUE(prompts[i].startsWith(prompt.section(QStringLiteral("%1"), 0, 0)));
        }
    }
}

// One backup file or archive is damaged per case, and exactly one numbered error must result. What
// is lost differs: files in an unreadable archive are not examined at all, a truncated gzip file
// is examined and fails.
TEST_F(VerifyWalksTest, DamagedBackupsAreErrorsAndTheWalkGoesOn)
{
    const struct {
        const TForm &Form;
        const char *Damaged; // below the backup root ("Data.zip": the one archive)
        // Empty content means truncating the real backup file instead of replacing it.
        QByteArray Content;
        uint32_t Examined;
    } cases[] = {
        // The folder's archive is lost; the top, the subfolders and the
        // other folders are still verified.
        {kZipDir, "a/Data.zip", "not a zip archive", 4},
        {{"one zip", [](TBackupForm &f) { f.DestMode = 4; }, TWalk::SingleZip, ""}, "Data.zip", "not a zip", 0},
        // A truncated member fails its comparison.
        {kGz, "a/one.txt.gz", QByteArray(), 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Damaged);
        BackUp(c.Form);
        const QString damaged = c.Form.Walk == TWalk::SingleZip
                                    ? Dest + QStringLiteral("/Data.zip")
                                    : BackupRoot() + QLatin1Char('/') + QLatin1String(c.Damaged);
        QByteArray bytes = c.Content;
        if (bytes.isEmpty()) {
            // Without its trailer: the header still reads.
            bytes = ReadBytes(damaged);
            // A gzip member ends with eight bytes, its checksum and its uncompressed length.
            // Removing them leaves header and data in place, so the damage shows only at the end
            // of unpacking.
            bytes.chop(8);
        }
        WriteBytes(damaged, bytes);
        TVerifyCounters count;
        const QStringList lines = Verify(c.Form.Walk, count);
        const QString all = lines.join(u'\n');
        EXPECT_EQ(count.Examined, c.Examined) << all.toStdString();
        EXPECT_EQ(count.Missing, 0u);
        EXPECT_EQ(count.Errors, 1u) << all.toStdString();
        // Examined 4 and 0 give 4 and 0 verified files for the two archive cases; the truncated
        // file is among its 5 examined ones, leaving 4.
        EXPECT_EQ(Matching(lines, QStringLiteral("^      Verified: ")).size(),
                  int(c.Examined) - (c.Content.isEmpty() ? 1 : 0));
        const QStringList errors = Matching(lines, QStringLiteral("^  \\*\\*\\* \\(\\d+\\) V: "));
        ASSERT_EQ(errors.size(), 1) << all.toStdString();
        // An archive error names the archive by its full path, a separate file by its path below
        // the backup root.
        EXPECT_TRUE(errors[0].contains(c.Form.Walk == TWalk::Separate ? QStringLiteral("a/one.txt.gz") : damaged))
            << errors[0].toStdString();
    }
}

TEST_F(VerifyWalksTest, SecurityCopiesLinksAndSpecialFilesAreLeftOut)
{
    // The extras are added to the finished backup, so they never pass through a backup run, and
    // the five regular files remain the expected result.
    BackUp(kPlain);
    const QString root = BackupRoot();
    WriteBytes(root + QStringLiteral("/a/one.txt.bak"), "an older copy");
    QDir().mkpath(root + QStringLiteral("/$bak-old"));
    WriteBytes(root + QStringLiteral("/$bak-old/top.txt"), "older");
    WriteBytes(root + QStringLiteral("/$timestamp.VLU"), "stamp");
    WriteBytes(root + QStringLiteral("/c/x.vllink"), "link information");
    SymLink(root + QStringLiteral("/top.txt"), root + QStringLiteral("/link.txt"));
    SymLink(root + QStringLiteral("/a"), root + QStringLiteral("/linkdir"));
    // Opening a named pipe for reading normally blocks until a writer appears, so a walk that
    // tried to compare it could hang.
    ASSERT_EQ(::mkfifo(N(root + QStringLiteral("/pipe")).constData(), 0600), 0);
    // With files of these names in the source, a walk that wrongly took link.txt or pipe would
    // find something to compare and show it in the log.
    for (const char *name : {"link.txt", "pipe", "x.vllink"})
        WriteBytes(Src + QLatin1Char('/') + QLatin1String(name), "a reference that must not be compared");
    // The filter and BakDirMask account for the ".bak" file and the "$bak-old" folder. The other
    // extras have no option set here and must be left out by the walk itself.
    Dlg.FFilter.SetMode(TFilterMode::fmExclude);
    Dlg.FFilter.SetFilter(QStringLiteral("*.bak"));
    Dlg.BakDirMask = QStringLiteral("$bak-*");
    TVerifyCounters count;
    const QStringList lines = Verify(TWalk::Separate, count);
    const QString all = lines.join(u'\n');
    // The pre-count has to leave out the same files as the walk, or the total would exceed what is
    // examined.
    EXPECT_EQ(Dlg.TotalFiles, 5);
    EXPECT_EQ(count.Examined, 5u) << all.toStdString();
    EXPECT_EQ(count.Missing + count.Errors, 0u);
    // The words are searched in whole lines, reference paths included, so the path of the test's
    // source folder must not contain them.
    EXPECT_TRUE(Matching(lines, QStringLiteral("bak|stamp|vllink|link|pipe")).isEmpty()) << all.toStdString();
}

TEST_F(VerifyWalksTest, ReferenceNamesFollowTheOptions)
{
    const TForm encrypted{"encrypted", [](TBackupForm &f) { Drives(f); Encrypted(f); }, TWalk::Separate, ".enc"};
    TPasswordAnswers passwords; // unanswered: a question would cancel
    const struct {
        const char *Label;
        const TForm &Form;
        bool Unpack, NoDecrypt;
        TVerifyCounters Count;
    } cases[] = {
        // Compared byte for byte with a reference of the backup's own name.
        {"gzip files not unpacked", kGz, false, false, {5, 5, 0}},
        {"no decryption", encrypted, true, true, {5, 5, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        BackUp(c.Form);
        Dlg.UnpackCB.SetChecked(c.Unpack);
        // Checking cbDecrypt turns decryption off, hence the inverted name in the table.
        Dlg.cbDecrypt.SetChecked(c.NoDecrypt);
        TVerifyCounters count;
        const QStringList lines = Verify(TWalk::Separate, count);
        EXPECT_EQ(count.Examined, c.Count.Examined);
        EXPECT_EQ(count.Missing, c.Count.Missing);
        EXPECT_EQ(count.Errors, c.Count.Errors);
        // With conversion off, the backup's extension stays in the reference name: the walk looks
        // for top.txt.gz or top.txt.enc, which the source does not hold, so all five files count
        // as missing.
        EXPECT_TRUE(lines.contains(QStringLiteral("      => Reference file not found: ") + Src
                                   + QStringLiteral("/top.txt") + QLatin1String(c.Form.Ext)))
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(passwords.Questions.isEmpty());
    }

    // A reference of the backup file's own name is taken when the stored
    // name has none: a copy of the backup file itself then verifies.
    Dlg.UnpackCB.SetChecked(true);
    Dlg.cbDecrypt.SetChecked(false);
    BackUp(kGz);
    // Removing the file of the stored name is what forces the second choice; with top.txt in place
    // the copy would not be needed.
    ASSERT_TRUE(QFile::remove(Src + QStringLiteral("/top.txt")));
    ASSERT_TRUE(QFile::copy(BackupRoot() + QStringLiteral("/top.txt.gz"), Src + QStringLiteral("/top.txt.gz")));
    TVerifyCounters count;
    const QStringList lines = Verify(TWalk::Separate, count);
    EXPECT_EQ(count.Missing + count.Errors, 0u) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("      => Reference file: ") + Src + QStringLiteral("/top.txt.gz")));
}

TEST_F(VerifyWalksTest, CancelDuringAComparisonEndsTheWalkWithoutAnError)
{
    TTree tree = Tree();
    // 4 << 20 is 4194304 bytes, or 256 blocks of the 16384 bytes chosen in SetUp, which leaves
    // plenty of steps at which a cancel can take effect.
    tree[QStringLiteral("a/big.bin")] = SampleData(4 << 20);
    BackUp(kPlain, tree);
    // Set beforehand so that bsCanceled afterwards can only stem from this walk.
    Form.BuStatus = TBuStatus::bsOK;
    Window.StartPaused = true;
    bool cancelled = false;
    Window.OnElapsed = [&]() {
        // Acts at the first tick that finds a comparison thread. The flag keeps later ticks from
        // cancelling again and afterwards proves that the hook fired at all.
        if (Dlg.CompThread && !cancelled) {
            cancelled = true;
            Dlg.RunControl()->CancelRun(false);
        }
    };
    TVerifyCounters count;
    const QStringList lines = Verify(TWalk::Separate, count);
    Window.StartPaused = false;
    // The lambda refers to the local variable cancelled, while Window lives on into TearDown.
    Window.OnElapsed = nullptr;
    EXPECT_TRUE(cancelled) << "no comparison was under way";
    const QString all = lines.join(u'\n');
    EXPECT_TRUE(Window.Stopped());
    EXPECT_EQ(Form.BuStatus, TBuStatus::bsCanceled);
    EXPECT_EQ(count.Errors, 0u) << all.toStdString();
    EXPECT_TRUE(Matching(lines, QStringLiteral("big\\.bin")).isEmpty()) << all.toStdString();
    // The walk ended at the cancelled file: the folders after it were not
    // entered.
    EXPECT_TRUE(Matching(lines, QStringLiteral("three\\.txt|two\\.bin")).isEmpty()) << all.toStdString();
    // After a cancelled walk the dialog must not hold on to its comparison thread.
    EXPECT_EQ(Dlg.CompThread, nullptr);
}

// No server takes part: the outcomes are handed straight to ReportVerifyOutcome, so this covers
// the log entries and status texts of the FTP walk, not its transfers.
TEST_F(VerifyWalksTest, ServerFilesReportTheirOutcomesAndTheStatusLinesAddUp)
{
    TVerifyItem item;
    item.Backup = QStringLiteral("docs/a.txt.gz");
    // Error entries show this name and the lines below them show Reference; Backup does not appear
    // in the expected log.
    item.Shown = QStringLiteral("/backup/docs/a.txt.gz");
    item.Reference = QStringLiteral("/home/me/docs/a.txt");
    item.Size = 2048;
    // Makes the not-found code carry eoGunzip, as the first expected line shows.
    item.Compressed = true;
    Dlg.TotalFiles = 4;
    // The missing file is already counted by the caller. The final status still says one file not
    // found, so reporting does not add to Missing; Errors, in contrast, starts at 0 and is raised
    // to 1 by the report.
    TVerifyCounters count{1, 1, 0};
    const qint64 from = ReadLog().size();
    Dlg.ReportVerifyOutcome(TVerifyWalk::vwFtp, item, kVerifyNotFound, QString(), false, count);
    // Examined belongs to the caller as well, so the test advances it between the two reports.
    count.Examined = 2;
    const int failure = MakeFileError(feDifferentContent, ecError, eoGunzip);
    Dlg.ReportVerifyOutcome(TVerifyWalk::vwFtp, item, failure, QStringLiteral("bytes differ"), false, count);
    const QStringList lines = LogLinesOf(ReadLog().mid(from)).filter(QRegularExpression(QStringLiteral("\\S")));
    const QStringList expected = {
        QStringLiteral("  *** ") + FileErrorMessage(0x20C + eoGunzip, item.Shown, QStringLiteral("N")),
        QStringLiteral("      => Reference file not found: /home/me/docs/a.txt"),
        QStringLiteral("  *** (1) V: ") + FileErrorMessage(failure, item.Shown, QStringLiteral("D")),
        QStringLiteral("      -> bytes differ"),
        QStringLiteral("      => Verification failed: /home/me/docs/a.txt"),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(count.Errors, 1u);
    // The text counts examined files, including the missing and the failed one: Examined is 2
    // although neither file matched.
    EXPECT_EQ(Window.Status1, QStringLiteral("2 files verified"));
    EXPECT_EQ(Window.Status2, QStringLiteral("1 file not found - 1 error"));

    const struct {
        uint32_t Missing, Errors;
        const char *Text;
    } texts[] = {{0, 0, ""}, {2, 0, "2 files not found"}, {0, 1, "1 error"}, {1, 3, "1 file not found - 3 errors"}};
    // Zero counts are left out, and the dash appears only when both parts are present; 2 and 0
    // give just "2 files not found".
    for (const auto &t : texts)
        EXPECT_EQ(TVerifyDialog::NotFoundAndErrorsText(t.Missing, t.Errors), QString::fromUtf8(t.Text));
    EXPECT_EQ(TVerifyDialog::VerifiedCountText(0), QStringLiteral("No files verified"));
    EXPECT_EQ(TVerifyDialog::VerifiedCountText(1), QStringLiteral("1 file verified"));
}

TEST_F(VerifyWalksTest, AMissingCompareFolderIsAnError)
{
    TVerifyCounters count;
    QString present = Src;
    EXPECT_TRUE(Dlg.CheckCompareDirectory(present, true, count));
    QString missing = Src + QStringLiteral("/gone");
    const qint64 from = ReadLog().size();
    EXPECT_FALSE(Dlg.CheckCompareDirectory(missing, true, count));
    EXPECT_EQ(count.Errors, 1u);
    // Only surrounding whitespace is trimmed, so the comparison also proves that nothing else was
    // logged: neither a second message nor one for the folder that exists.
    EXPECT_EQ(ReadLog().mid(from).trimmed(),
              QStringLiteral("=> Directory \"") + Src + QStringLiteral("/gone\" not found!"));
}

TEST_F(VerifyWalksTest, AgeChoicesTakeTheLocalDayEastAndWestOfUtc)
{
    // Times either side of the chosen day's local midnights; even seconds,
    // which zip times keep.
    const struct {
        const char *Name;
        // Seconds from local midnight of the chosen day. 86398 is 23:59:58, still that day, and
        // 86400 is the next midnight, already outside it.
        int64_t Offset;
    } files[] = {{"before", -2}, {"first", 0}, {"last", 86398}, {"after", 86400}};
    // The names are listed alphabetically because the selected ones are sorted before the
    // comparison.
    const struct {
        int AgeMode;
        QStringList Selected;
    } cases[] = {
        {0, {u"after"_s, u"before"_s, u"first"_s, u"last"_s}},
        {1, {u"before"_s}},                         // older than the date
        {2, {u"after"_s, u"first"_s, u"last"_s}},   // since the date
        {11, {u"first"_s, u"last"_s}},              // only this date
    };
    TTree tree;
    for (const auto &f : files)
        tree[QLatin1String(f.Name) + QStringLiteral(".txt")] = QByteArray(f.Name);
    // In POSIX zone strings the sign is reversed: "XST-9" lies nine hours east of UTC, "YST+7"
    // seven hours west. Midnight of 15 March is thus 15:00 UTC on the 14th in the first and 07:00
    // UTC on the 15th in the second, so a limit taken in UTC would select wrong files.
    for (const char *zone : {"XST-9", "YST+7"}) {
        TScopedTimeZone tz(zone);
        // Must follow the zone change, since it is computed in the zone then in force.
        const int64_t day = LocalMidnight(2024, 3, 15);
        // Covers both sources of a time: the backup file itself and the time stored in a zip
        // entry.
        for (const TForm &form : {kPlain, kZipDir}) {
            SCOPED_TRACE(std::string(zone) + " " + form.Label);
            BackUp(form, tree, [&]() {
                for (const auto &f : files) {
                    const timespec t{time_t(day + f.Offset), 0};
                    ASSERT_EQ(SetFileTimes(Src + QLatin1Char('/') + QLatin1String(f.Name) + QStringLiteral(".txt"), &t,
                                           &t, false),
                              0u);
                }
            });
            for (const auto &c : cases) {
                SCOPED_TRACE(c.AgeMode);
                Dlg.AgeMode = c.AgeMode;
                Dlg.reCount.SetValue(1);
                // 0.75 is 18:00. If it counted, "first" at midnight would fall before the limit
                // and go missing from modes 2 and 11.
                Dlg.dpDate.SetDateTime(EncodeDate(2024, 3, 15) + 0.75); // its time of day does not count
                const TAgeFilter age = Dlg.GetAgeLimit();
                EXPECT_EQ(age.Description.startsWith(QStringLiteral("Only files ")), c.AgeMode != 0);
                TVerifyCounters count;
                const QStringList lines = Verify(form.Walk, count, age);
                QStringList selected;
                // The six leading spaces make sections 0 to 5 empty and "Verified:" section 6, so
                // section 7 is the file name: "      Verified: before.txt (" yields "before.txt",
                // then "before".
                for (const QString &line : Matching(lines, QStringLiteral("^      Verified: ")))
                    selected << line.section(u' ', 7, 7).section(u'.', 0, 0);
                selected.sort();
                EXPECT_EQ(selected, c.Selected) << lines.join(u'\n').toStdString();
                EXPECT_EQ(count.Examined, uint32_t(c.Selected.size()));
                EXPECT_EQ(Dlg.TotalFiles, c.Selected.size());
            }
        }
    }
}

// An entry whose name climbs out of the compare folder has no reference:
// the same file beside that folder is never compared with it.
TEST_F(VerifyWalksTest, ArchiveNamesLeadingOutOfTheCompareFolderAreNotFound)
{
    const QString src = MakeTempDir(QStringLiteral("zipsrc"));
    QDir().mkpath(src + QStringLiteral("/zz"));
    WriteBytes(src + QStringLiteral("/zz/x"), "same");
    const QString zipPath = Dest + QStringLiteral("/Data.zip");
    {
        // The inner scope ends the writer's life before the archive is read and changed below.
        TZipWrite zip(zipPath, src, QByteArray(), 0, 4096);
        zip.AddFile(src + QStringLiteral("/zz/x"), true);
        zip.WriteDirectory();
    }
    QByteArray bytes = ReadBytes(zipPath);
    // The rewrite depends on this name being stored readably; without it the replacement would do
    // nothing and the test would prove nothing.
    ASSERT_TRUE(bytes.contains("zz/x"));
    // Both names are four bytes long, so the length fields and offsets in the archive stay valid.
    // The replacement covers each occurrence, keeping the entry's header and the directory in
    // agreement.
    WriteBytes(zipPath, bytes.replace("zz/x", "../x"));
    const QString ref = MakeTempDir(QStringLiteral("ref"));
    // Placed beside the compare folder with the same content, so following "../x" would end in a
    // verified file instead of passing unnoticed.
    WriteBytes(ref + QStringLiteral("/../x"), "same");
    ASSERT_TRUE(QFile::exists(ref + QStringLiteral("/../x")));

    TVerifyCounters count;
    // Called directly because Verify always compares below "/". The log was opened in SetUp and no
    // walk has run before, so reading it whole is enough.
    Dlg.VerifySingleZip(Dest, QStringLiteral("Data.zip"), ref, TAgeFilter(), count);
    const QString all = ReadLog();
    EXPECT_EQ(count.Examined, 1u) << all.toStdString();
    // The entry is still examined, and its refused reference counts as missing rather than as an
    // error.
    EXPECT_EQ(count.Missing, 1u);
    EXPECT_EQ(count.Errors, 0u);
    EXPECT_FALSE(all.contains(QStringLiteral("Verified: "))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Reference file not found: "))) << all.toStdString();
}

} // namespace
} // namespace vl::test
