// The restore pass on real backup files: every form the backup writes to
// folders (made here with the engine's own writers), zip archive entries,
// passwords as a user answers them, cancelling, and links from their
// information files. Existing destination files must come through every
// failure unchanged.
#include "backup/FormLogFixture.h"
#include "common/PasswordAnswers.h"
#include "tasks/RestorePassSamples.h"

#include "backup/run/LinkInfo.h"
#include "core/FileErrors.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/Encryption.h"
#include "engine/WinCopyThread.h"
#include "engine/ZipWrite.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "tasks/RestoreDialog.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <map>

namespace vl {
namespace {

using namespace test;

// Each backed up source file gets this time, and tests step away from it on purpose: kMTime + 2 is
// the next time a zip entry can hold, kMTime - 1000 marks a file of the user that must not take
// over the backup's time.
constexpr int64_t kMTime = 1623760496; // an even second: zip entries keep two-second steps
const QString kPwd = QStringLiteral("s3cret pw");

// Sets the access time as well as the modification time. The ASSERT leaves only this helper, so
// after a failure the calling test is marked as failed but runs on.
void SetMTime(const QString &APath, int64_t ASeconds)
{
    const timespec t{ASeconds, 0};
    ASSERT_EQ(SetFileTimes(APath, &t, &t, false), 0u);
}

// The defaults describe a file that could not be examined. Mode 0 and time 0 never match what
// these tests expect, so a file that was not restored shows up in the comparisons even where its
// data is not looked at.
struct TFileState {
    QByteArray Data;
    uint32_t Mode = 0;
    int64_t MTime = 0;
};

// Returns the defaults when the path has no status, without failing the test itself; the caller's
// comparisons do that.
TFileState StateOf(const QString &APath)
{
    TFileState s;
    TStatInfo st;
    if (StatPath(APath, false, st) != 0)
        return s;
    s.Data = ReadBytes(APath);
    // Drops the file type bits: a regular file with 0100600 gives 0600, which can be compared with
    // the value handed to Chmod.
    s.Mode = st.Mode & 07777;
    s.MTime = st.MTime.tv_sec;
    return s;
}

// The backup forms of separate files.
enum class TForm { Plain, Gz, Gze, Enc, Zip, ZipEnc };

// The three flags serve both sides: Backup picks its copy options from them, and AddFile writes
// them into the list entry that the restore goes by. ZipCompressed counts only together with
// Compressed, because Backup looks at Compressed first.
struct TFormInfo {
    const char *Name;
    const char *Ext;
    bool Compressed, ZipCompressed, Encrypted;
};

// Zip and ZipEnc share the extension ".zip", so only the Encrypted flag tells them apart. A new
// form needs its case here; without one it gets the empty value below, with null texts and no
// flags, and would be backed up as a plain copy.
TFormInfo InfoOf(TForm AForm)
{
    switch (AForm) {
    case TForm::Plain: return {"plain", "", false, false, false};
    case TForm::Gz: return {"gz", ".gz", true, false, false};
    case TForm::Gze: return {"gze", ".gze", true, false, true};
    case TForm::Enc: return {"enc", ".enc", false, false, true};
    case TForm::Zip: return {"zip", ".zip", true, true, false};
    case TForm::ZipEnc: return {"zip-enc", ".zip", true, true, true};
    }
    return {};
}

// The shared script of answers; every question must offer Skip.
class TScriptedPasswords : public test::TPasswordAnswers {
public:
    // Adds one check and leaves the answer to the base class, which takes it from Script and
    // records the question in Prompts. EXPECT is used because an ASSERT cannot stand in a function
    // that returns a value.
    TModalResult AskPassword(QPoint APos, const QString &Title, const QString &Prompt, bool Skip, bool Enc,
                             QString &Pwd, int32_t &EncMode) override
    {
        EXPECT_TRUE(Skip) << "the restore offers Skip";
        return TPasswordAnswers::AskPassword(APos, Title, Prompt, Skip, Enc, Pwd, EncMode);
    }
};

// The progress window of the tests: keeps status line 1 and the speed
// texts, and lets a test act (pause, cancel) while a copy is under way.
class TPassWindow : public THeadlessProgressWindow {
public:
    // OnStep sees the progress of a copy under way (neither 0 nor 100 %).
    void SetStepProgress(int32_t AValue) override
    {
        if (OnStep && AValue > 0 && AValue < 100)
            OnStep(AValue);
    }
    void WriteStatus(int32_t AIndex, const QString &AText) override
    {
        // Only the latest text is kept, so after a pass this is its closing summary, such as "6
        // files restored".
        if (AIndex == 1)
            Status1 = AText;
    }
    void SetSpeed(const QString &AValue) override
    {
        // The text is stored before the callback runs, so a test acting in OnSpeed already finds
        // it in the list.
        Speeds << AValue;
        if (OnSpeed)
            OnSpeed();
    }

    // A run paused before its copy starts: the copy waits at its first
    // gate, its destination open, until it is resumed or cancelled.
    bool Paused() const override { return StartPaused; }

    // Both callbacks may be empty. A lambda that refers to a test's local variables must not be
    // called once those are gone, so a test that runs several passes in a loop has to clear it at
    // the end of each round.
    std::function<void(int)> OnStep;
    std::function<void()> OnSpeed;
    // Holds for the whole pass, since Paused reports it at each call. Such a pass ends only when
    // something cancels it or clears this flag.
    bool StartPaused = false;
    QStringList Speeds;
    QString Status1;
};

// A test makes real backup files in Bak with Backup, describes them in List through AddFile,
// AddDir or AddItem, and hands List to the dialog with RunPass. The outcome is then read from Dst,
// the log, the three counters and Window. List, the log and the dialog's settings outlive a pass,
// so a test with several rounds must clear or offset them itself.
class RestorePassTest : public FormLogTest {
protected:
    void SetUp() override
    {
        FormLogTest::SetUp();
        // VlSettings is shared beyond this fixture, so the old value must be saved before the
        // change below and put back in TearDown. With blocks of 16384 bytes, a file of 24 MiB
        // takes 1536 of them.
        SavedBufferSize = VlSettings.CopySettings.BufferSize;
        // Many blocks per file: progress and cancel between them.
        VlSettings.CopySettings.BufferSize = 16384;
        Src = MakeTempDir(QStringLiteral("src"));
        Bak = MakeTempDir(QStringLiteral("bak"));
        Dst = Dir;
        SetProgressWindow(&Window);
        Dlg.Caption = QStringLiteral("Restore files from backup");
        // Link entries are restored only with this option on; the test of the switched-off option
        // clears it again.
        Dlg.cbJunctions.SetChecked(true);
        Dlg.RJobName = QStringLiteral("/tasks/Daily.rsj");
    }
    void TearDown() override
    {
        // Window is a member and dies with the fixture, so it must be taken out of service here; a
        // registered pointer to it would dangle afterwards.
        SetProgressWindow(nullptr);
        VlSettings.CopySettings.BufferSize = SavedBufferSize;
        FormLogTest::TearDown();
    }

    // A source file with mode and time, backed up in AForm as the backup
    // does; the path of the backup file.
    QString Backup(TForm AForm, const QString &AName, const QByteArray &AData, uint32_t AMode = 0600,
                   const QString &APwd = kPwd)
    {
        const QString src = Src + QLatin1Char('/') + AName;
        WriteBytes(src, AData);
        EXPECT_EQ(Chmod(src, AMode), 0u);
        // Comes after the data is written, because writing would move the modification time to the
        // present.
        SetMTime(src, kMTime);
        const TFormInfo f = InfoOf(AForm);
        const QString dest = Bak + QLatin1Char('/') + AName + QString::fromLatin1(f.Ext);
        // Time and attributes travel with the copy, so the backup file carries what the restore is
        // expected to give back. Overwriting matters where a test backs up one name repeatedly, as
        // the cancel test does with next.txt in each round.
        TCopyOptions options = CopyOptionBit(TCopyOption::coTimeStamp) | CopyOptionBit(TCopyOption::coAttributes)
                               | CopyOptionBit(TCopyOption::coOverwrite);
        // Picks at most one compression: Gz and Gze get coCompress, Zip and ZipEnc get
        // coZipCompress, Plain and Enc get neither. Encryption is no option bit here; it comes
        // from the object passed to the thread.
        if (f.Compressed)
            options |= CopyOptionBit(f.ZipCompressed ? TCopyOption::coZipCompress : TCopyOption::coCompress);
        // Owned here and lent to the thread as a raw pointer, null for forms without encryption.
        // It must stay alive until WaitFor returns.
        std::unique_ptr<TEncryption> enc;
        if (f.Encrypted)
            enc = std::make_unique<TEncryption>(APwd, 3, 0);
        auto t = std::make_shared<TWinCopyThread>(src, dest, enc.get(), options, 0);
        t->Start();
        t->WaitFor(-1);
        // Read only after the thread has ended. A failed backup marks the test as failed, yet the
        // path is still returned and the test goes on.
        EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
        return dest;
    }

    // The file entry of a backup file as the scan enters it.
    void AddFile(const QString &ABackupFile, TForm AForm, const QString &ADest, int64_t AUSize = 0)
    {
        // The entry is named after the destination, not the backup file, so the two may differ:
        // "f.gz" can be restored as "mine.txt". ADest carries no backup extension; AForm must be
        // the form the file was really made in, as the flags are not checked against it.
        const TFormInfo f = InfoOf(AForm);
        List.AddItem(LastPathElement(ADest), TFileType::ftFile, ABackupFile, ADest, 0, int32_t(faArchive), 0, AUSize,
                     0, f.Compressed, f.ZipCompressed, f.Encrypted, true);
    }
    // ASource is the folder in the backup whose time and permissions the pass gives to ADest.
    // Tests enter it ahead of the files it holds.
    void AddDir(const QString &ASource, const QString &ADest)
    {
        List.AddItem(QStringLiteral(".\\"), TFileType::ftDir, ASource, ADest, 0, int32_t(faDirectory), 0, 0, 0, false,
                     false, false, true);
    }

    // Zeroes the counters so that they describe this pass alone. List is not cleared, so a second
    // call restores the same entries again.
    void RunPass()
    {
        Processed = Warnings = Errors = 0;
        Dlg.RestoreFiles(List, Processed, Warnings, Errors);
    }

    QStringList LogLines() { return LogLinesOf(Log()); }
    // The lines of the log that are errors of the restore.
    QStringList ErrorLines() { return RestoreErrorLinesOf(Log()); }

    TPassWindow Window;
    TRestoreDialog Dlg{Form};
    TFileTransferList List;
    QString Src, Bak, Dst;
    int Processed = 0, Warnings = 0, Errors = 0;
    int SavedBufferSize = 0;
};

// ---- Forms ----

TEST_F(RestorePassTest, EveryFormOfSeparateFilesComesBackWithDataModeAndTime)
{
    const TForm forms[] = {TForm::Plain, TForm::Gz, TForm::Gze, TForm::Enc, TForm::Zip, TForm::ZipEnc};
    std::map<QString, QByteArray> expected;
    uint32_t seed = 1;
    for (TForm form : forms) {
        const QString name = QString::fromLatin1(InfoOf(form).Name) + QStringLiteral(".dat");
        // Seed and size differ for each form, from 100001 bytes with seed 1 to 100006 bytes with
        // seed 6, so data that ended up under the wrong name cannot pass the comparison.
        const QByteArray data = SampleData(100000 + seed, seed);
        ++seed;
        AddFile(Backup(form, name, data), form, Dst + QLatin1Char('/') + name, data.size());
        expected[name] = data;
    }
    // An older file of the user is replaced.
    WriteBytes(Dst + QStringLiteral("/gze.dat"), "older");
    // One fixed password for the whole mixed list: the encrypted forms need it, and the others
    // must come back correctly although it is set.
    Dlg.DefPwd = kPwd;
    RunPass();

    EXPECT_EQ(Processed, 6);
    EXPECT_EQ(Errors, 0);
    EXPECT_EQ(Warnings, 0);
    QStringList names;
    for (const auto &[name, data] : expected) {
        const TFileState s = StateOf(Dst + QLatin1Char('/') + name);
        // Compared as a truth value, since EXPECT_EQ would print both contents of some 100000
        // bytes on a mismatch.
        EXPECT_TRUE(s.Data == data) << name.toStdString();
        EXPECT_EQ(s.Mode, 0600u) << name.toStdString();
        EXPECT_EQ(s.MTime, kMTime) << name.toStdString();
        EXPECT_TRUE(LogLines().contains(QStringLiteral("      Restored: ") + Dst + QLatin1Char('/') + name))
            << name.toStdString();
        names << name;
    }
    names.sort();
    EXPECT_EQ(Names(Dst), names); // no temporary file left
    EXPECT_EQ(Window.Status1, QStringLiteral("6 files restored"));
}

// Runs once without and once with a password. The password's length goes into the archive name,
// giving Data0.zip and Data9.zip, so the second round cannot read the archive of the first.
TEST_F(RestorePassTest, ZipArchiveEntriesComeBackWithModeAndTimeAndReplaceExistingFiles)
{
    for (const QString &pwd : {QString(), kPwd}) {
        SCOPED_TRACE(pwd.toStdString());
        const QString src = MakeTempDir(QStringLiteral("zsrc"));
        const QString dst = MakeTempDir(QStringLiteral("zdst"));
        const QByteArray one = SampleData(90000, 7), two = "second entry\n";
        WriteBytes(src + QStringLiteral("/one.bin"), one);
        ASSERT_EQ(Chmod(src + QStringLiteral("/one.bin"), 0600), 0u);
        QDir().mkpath(src + QStringLiteral("/sub"));
        WriteBytes(src + QStringLiteral("/sub/two.txt"), two);
        ASSERT_EQ(Chmod(src + QStringLiteral("/sub/two.txt"), 0640), 0u);
        SetMTime(src + QStringLiteral("/one.bin"), kMTime);
        // One two-second step later than the first entry, so that a time taken from the wrong
        // entry is noticed.
        SetMTime(src + QStringLiteral("/sub/two.txt"), kMTime + 2);
        const QString zipName = Bak + QStringLiteral("/Data") + QString::number(pwd.size()) + QStringLiteral(".zip");
        {
            // The inner block ends the writer before the pass opens the archive. WriteDirectory
            // has to follow the last AddFile, since the central directory lists the entries
            // written before it.
            TZipWrite zip(zipName, src, PasswordToAnsi(pwd), pwd.isEmpty() ? 0 : 3, 0);
            zip.AddFile(src + QStringLiteral("/one.bin"), true);
            zip.AddFile(src + QStringLiteral("/sub/two.txt"), false);
            zip.WriteDirectory();
        }
        WriteBytes(dst + QStringLiteral("/one.bin"), "the user's older one");
        List.Clear();
        // The archive's own entry must come first: the ftZipFile entries after it give only a name
        // inside the archive as their source, so they depend on it to say which file to open.
        List.AddItem(zipName, TFileType::ftZipName, zipName, dst, 0, 0);
        List.AddItem(QStringLiteral("one.bin"), TFileType::ftZipFile, QStringLiteral("one.bin"),
                     dst + QStringLiteral("/one.bin"), 0, int32_t(faArchive), 0, one.size(), 0, true, false,
                     !pwd.isEmpty(), true);
        // The source name uses "\" between folders while the destination uses "/". The value after
        // faArchive is 0 for the first entry and 1 for this one, the order in which they were
        // added to the archive.
        List.AddItem(QStringLiteral("two.txt"), TFileType::ftZipFile, QStringLiteral("sub\\two.txt"),
                     dst + QStringLiteral("/sub/two.txt"), 0, int32_t(faArchive), 1, two.size(), 0, false, false,
                     !pwd.isEmpty(), true);
        Dlg.RestMode = kRestSingleZip;
        Dlg.KeyMode = 3;
        Dlg.DefPwd = pwd;
        // Emptied so that each round starts from DefPwd alone and not from a password kept by an
        // earlier pass.
        Dlg.CryptPwd.clear();
        RunPass();

        EXPECT_EQ(Processed, 2);
        EXPECT_EQ(Errors, 0);
        const TFileState a = StateOf(dst + QStringLiteral("/one.bin"));
        const TFileState b = StateOf(dst + QStringLiteral("/sub/two.txt"));
        EXPECT_TRUE(a.Data == one);
        EXPECT_EQ(a.Mode, 0600u);
        EXPECT_EQ(a.MTime, kMTime);
        EXPECT_EQ(b.Data, two);
        EXPECT_EQ(b.Mode, 0640u);
        EXPECT_EQ(b.MTime, kMTime + 2);
        EXPECT_EQ(Names(dst), QStringList({QStringLiteral("one.bin"), QStringLiteral("sub")}));
    }
}

// An archive that cannot be opened is not counted as one more failed file: EZipError leaves
// RestoreFiles and its caller has to deal with it. RZip must be empty afterwards in spite of the
// exception, and nothing may have been created in the target.
TEST_F(RestorePassTest, UnreadableArchiveEndsThePassWithAnError)
{
    const QString zipName = Bak + QStringLiteral("/Data.zip");
    WriteBytes(zipName, "no archive at all");
    List.AddItem(zipName, TFileType::ftZipName, zipName, Dst, 0, 0);
    List.AddItem(QStringLiteral("e"), TFileType::ftZipFile, QStringLiteral("e"), Dst + QStringLiteral("/e"), 0,
                 int32_t(faArchive), 0, 1, 0, false, false, false, true);
    EXPECT_THROW(RunPass(), EZipError);
    EXPECT_FALSE(Dlg.RZip);
    EXPECT_TRUE(Names(Dst).isEmpty());
}

// ---- Failures never cost the user's file ----

TEST_F(RestorePassTest, FailedFileLeavesTheExistingDestinationAsItWas)
{
    struct Case {
        const char *Name;
        std::function<void(const QString &ADest)> Prepare; // adds the entries
    };
    // Damaged data in the middle of a backup file.
    const auto damage = [](const QString &AFile) {
        // Changes 64 bytes from the middle on and keeps the length; in a file of 1000 bytes these
        // are 500 to 563. XOR with a value other than zero alters each of them. The file must have
        // at least 127 bytes, or the index would run past its end.
        QByteArray bytes = ReadBytes(AFile);
        for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
        WriteBytes(AFile, bytes);
    };
    // Builds the Prepare step for a form. The returned lambda runs after this one has returned, so
    // it holds AForm and damage by value.
    const auto form = [this, damage](TForm AForm) {
        return [this, AForm, damage](const QString &ADest) {
            const QString file = Backup(AForm, QStringLiteral("f"), SampleData(200000));
            damage(file);
            AddFile(file, AForm, ADest, 200000);
        };
    };
    // The plain form uses a missing file instead of a damaged one, because a plain copy holds
    // nothing that could reveal changed bytes. Each Prepare must add the entry of the tested file
    // last, since the check of the error line takes the source name from the end of List.
    const Case cases[] = {
        {"plain copy of a vanished backup file",
         [this](const QString &ADest) { AddFile(Bak + QStringLiteral("/gone"), TForm::Plain, ADest); }},
        {"gzip", form(TForm::Gz)},
        {"encrypted gzip", form(TForm::Gze)},
        {"encrypted", form(TForm::Enc)},
        {"single-file zip", form(TForm::Zip)},
        {"zip archive entry",
         [this, damage](const QString &ADest) {
             WriteBytes(Src + QStringLiteral("/e.bin"), SampleData(200000));
             const QString zipName = Bak + QStringLiteral("/Data.zip");
             {
                 TZipWrite zip(zipName, Src, QByteArray(), 0, 0);
                 zip.AddFile(Src + QStringLiteral("/e.bin"), true);
                 zip.WriteDirectory();
             }
             damage(zipName);
             List.AddItem(zipName, TFileType::ftZipName, zipName, Dst, 0, 0);
             List.AddItem(QStringLiteral("e.bin"), TFileType::ftZipFile, QStringLiteral("e.bin"), ADest, 0,
                            int32_t(faArchive), 0, 200000, 0, true, false, false, true);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Dst).removeRecursively();
        QDir().mkpath(Dst);
        List.Clear();
        const QString dest = Dst + QStringLiteral("/mine.txt");
        WriteBytes(dest, "the user's own file");
        // Mode 0640 and a time 1000 seconds earlier both differ from the 0600 and kMTime of the
        // backup, so a failed restore that kept the data but passed on the attributes would still
        // be caught.
        ASSERT_EQ(Chmod(dest, 0640), 0u);
        SetMTime(dest, kMTime - 1000);
        const TFileState before = StateOf(dest);
        c.Prepare(dest);
        Dlg.DefPwd = kPwd;
        Dlg.CryptPwd.clear();
        // The log grows over all cases; only the error lines after this count belong to the
        // current one.
        const int errorsBefore = int(ErrorLines().size());
        RunPass();

        EXPECT_EQ(Errors, 1);
        // A file that fails counts as processed too, while the status line below speaks of no
        // files restored. Cancelled and skipped files are not counted at all.
        EXPECT_EQ(Processed, 1);
        const TFileState after = StateOf(dest);
        EXPECT_EQ(after.Data, before.Data);
        EXPECT_EQ(after.Mode, before.Mode);
        EXPECT_EQ(after.MTime, before.MTime);
        EXPECT_EQ(Names(Dst), QStringList(QStringLiteral("mine.txt")));
        const QStringList errors = ErrorLines().mid(errorsBefore);
        ASSERT_EQ(errors.size(), 1);
        // For the archive case this is the name inside the archive, "e.bin", and not the path of
        // the zip file.
        const QString source = List.GetFileTransferInfo(List.Count() - 1).FSource;
        EXPECT_TRUE(errors[0].contains(QStringLiteral(": Restoring ") + source + QStringLiteral(" to ") + dest))
            << errors[0].toStdString();
        EXPECT_EQ(Window.Status1, QStringLiteral("No files restored - 1 error"));
    }
}

TEST_F(RestorePassTest, CancelDuringACopyLeavesTheExistingDestinationAndCountsNothing)
{
    for (TForm form : {TForm::Plain, TForm::Gz, TForm::Gze, TForm::Enc, TForm::Zip}) {
        SCOPED_TRACE(InfoOf(form).Name);
        QDir(Dst).removeRecursively();
        QDir().mkpath(Dst);
        List.Clear();
        const QString dest = Dst + QStringLiteral("/big.bin");
        WriteBytes(dest, "the user's own file");
        const QByteArray data = SampleData(24 << 20, 3);
        AddFile(Backup(form, QStringLiteral("big.bin"), data), form, dest, data.size());
        // A second, harmless entry: it would be restored at once if the pass went on after the
        // cancel.
        AddFile(Backup(TForm::Plain, QStringLiteral("next.txt"), "next"), TForm::Plain,
                Dst + QStringLiteral("/next.txt"));
        Dlg.DefPwd = kPwd;
        bool cancelled = false;
        // The copy starts paused, so it is surely under way when the
        // progress window's next speed report cancels it.
        Window.StartPaused = true;
        // Cancels once, at the first report. Nothing resumes the paused copy, so the cancel has to
        // reach a copy that is waiting, or RunPass would not return.
        Window.OnSpeed = [&] {
            if (!cancelled)
                Dlg.RunControl()->CancelRun(false);
            cancelled = true;
        };
        // Takes back the stop that the cancel of the previous round left in the window; otherwise
        // this pass would begin as already stopped.
        Window.SetStopped(false);
        const qsizetype logBefore = Log().size();
        RunPass();
        Window.StartPaused = false;
        // The lambda refers to this round's local flag, so it is removed before that variable goes
        // out of scope.
        Window.OnSpeed = nullptr;

        EXPECT_TRUE(cancelled) << "the copy was not under way";
        EXPECT_TRUE(Window.Stopped());
        EXPECT_EQ(Processed, 0);
        EXPECT_EQ(Errors, 0);
        // Compared as a whole: a 24 MiB difference is no message to print.
        EXPECT_TRUE(ReadBytes(dest) == QByteArray("the user's own file"));
        // Neither a temporary file nor the next file of the list.
        EXPECT_EQ(Names(Dst), QStringList(QStringLiteral("big.bin")));
        EXPECT_FALSE(Log().mid(logBefore).contains(QStringLiteral("Restored: ") + dest));
    }
}

TEST_F(RestorePassTest, CancelDuringAnArchiveEntryLeavesTheExistingDestination)
{
    WriteBytes(Src + QStringLiteral("/big.bin"), SampleData(24 << 20, 5));
    const QString zipName = Bak + QStringLiteral("/Data.zip");
    {
        TZipWrite zip(zipName, Src, QByteArray(), 0, 0);
        zip.AddFile(Src + QStringLiteral("/big.bin"), true);
        zip.WriteDirectory();
    }
    const QString dest = Dst + QStringLiteral("/big.bin");
    WriteBytes(dest, "the user's own file");
    List.AddItem(zipName, TFileType::ftZipName, zipName, Dst, 0, 0);
    List.AddItem(QStringLiteral("big.bin"), TFileType::ftZipFile, QStringLiteral("big.bin"), dest, 0,
                 int32_t(faArchive), 0, 24 << 20, 0, true, false, false, true);
    bool cancelled = false;
    // Here the cancel comes from a running extraction, not a paused one: OnStep is called only
    // between 1 and 99 percent, so part of the entry has been unpacked and the rest is still to
    // come.
    Window.OnStep = [&](int) {
        if (!cancelled)
            Dlg.RunControl()->CancelRun(false);
        cancelled = true;
    };
    RunPass();

    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(Window.Stopped());
    EXPECT_EQ(Processed, 0);
    EXPECT_EQ(Errors, 0);
    EXPECT_EQ(ReadBytes(dest), QByteArray("the user's own file"));
    EXPECT_EQ(Names(Dst), QStringList(QStringLiteral("big.bin")));
}

TEST_F(RestorePassTest, PauseHoldsTheCopyUntilResumed)
{
    const QByteArray data = SampleData(24 << 20, 9);
    AddFile(Backup(TForm::Gz, QStringLiteral("big.bin"), data), TForm::Gz, Dst + QStringLiteral("/big.bin"),
            data.size());
    // Paused once the copy is under way; the speed text, which comes every
    // 500 ms of a copy, sees it held and resumes it.
    bool paused = false, heldWhilePaused = false;
    int stepsWhilePaused = 0;
    // The first step asks for the pause; later steps are counted only while the thread reports
    // itself paused. CopyThread is tested before use because it may be null.
    Window.OnStep = [&](int) {
        if (!paused)
            Dlg.RunControl()->PauseRun(true);
        else if (Dlg.CopyThread && Dlg.CopyThread->Paused())
            ++stepsWhilePaused;
        paused = true;
    };
    Window.OnSpeed = [&] {
        if (!paused || heldWhilePaused)
            return;
        // Notes whether the copy is really held, then resumes it in either case. A pause that had
        // no effect therefore fails the test instead of leaving it hanging.
        heldWhilePaused = Dlg.CopyThread && Dlg.CopyThread->Paused();
        Dlg.RunControl()->PauseRun(false);
    };
    RunPass();

    EXPECT_TRUE(paused) << "the copy was not under way";
    EXPECT_TRUE(heldWhilePaused);
    // At most the block under way when the pause came.
    EXPECT_LE(stepsWhilePaused, 1);
    // value(0) gives an empty string if no speed was reported, so the check fails without reading
    // past the list.
    EXPECT_TRUE(Window.Speeds.value(0).endsWith(QStringLiteral("/s")));
    EXPECT_TRUE(ReadBytes(Dst + QStringLiteral("/big.bin")) == data);
    EXPECT_EQ(Processed, 1);
}

// ---- Passwords ----

TEST_F(RestorePassTest, WrongFixedPasswordIsAnErrorPerFileWithoutQuestions)
{
    // Given no answers: it is here to record any question, and Prompts must stay empty because a
    // fixed password is never asked for again.
    TScriptedPasswords passwords;
    const QString a = Dst + QStringLiteral("/a"), b = Dst + QStringLiteral("/b");
    WriteBytes(a, "user a");
    WriteBytes(b, "user b");
    AddFile(Backup(TForm::Gze, QStringLiteral("a"), "data a"), TForm::Gze, a);
    AddFile(Backup(TForm::Enc, QStringLiteral("b"), "data b"), TForm::Enc, b);
    Dlg.DefPwd = QStringLiteral("not the password");
    RunPass();

    EXPECT_TRUE(passwords.Prompts.isEmpty());
    EXPECT_EQ(Errors, 2);
    EXPECT_EQ(ReadBytes(a), QByteArray("user a"));
    EXPECT_EQ(ReadBytes(b), QByteArray("user b"));
    const QStringList errors = ErrorLines();
    ASSERT_EQ(errors.size(), 2);
    for (const QString &line : errors)
        EXPECT_TRUE(line.contains(FileErrorMessage(MakeFileError(feDecryption)) + QStringLiteral(": Restoring ")))
            << line.toStdString();
}

TEST_F(RestorePassTest, PasswordAnsweredWrongIsAskedAgainAndThenKeptForTheRun)
{
    TScriptedPasswords passwords;
    // Answers are used in order: the wrong one and the right one both go to file a. File b then
    // finds the accepted password and asks nothing, which is why two prompts cover two files.
    passwords.Script = {{mrOk, QStringLiteral("wrong")}, {mrOk, kPwd}};
    AddFile(Backup(TForm::Gze, QStringLiteral("a"), "data a"), TForm::Gze, Dst + QStringLiteral("/a"));
    AddFile(Backup(TForm::Enc, QStringLiteral("b"), "data b"), TForm::Enc, Dst + QStringLiteral("/b"));
    RunPass();

    ASSERT_EQ(passwords.Prompts.size(), 2);
    EXPECT_TRUE(passwords.Prompts[0].startsWith(QStringLiteral("To restore encrypted file:\r\n")));
    EXPECT_TRUE(passwords.Prompts[1].startsWith(QStringLiteral("The password entered for\r\n")));
    EXPECT_TRUE(passwords.Prompts[1].endsWith(QStringLiteral("is invalid! Please try again!")));
    EXPECT_EQ(ReadBytes(Dst + QStringLiteral("/a")), QByteArray("data a"));
    EXPECT_EQ(ReadBytes(Dst + QStringLiteral("/b")), QByteArray("data b"));
    EXPECT_EQ(Processed, 2);
    EXPECT_EQ(Errors, 0);
}

TEST_F(RestorePassTest, SkippedFileIsLoggedAndTheNextOneRestored)
{
    TScriptedPasswords passwords;
    // mrYes is the answer that stands for Skip. It leaves out this file alone, unlike a cancelled
    // question, which stops the whole pass.
    passwords.Script = {{mrYes, QString()}};
    WriteBytes(Dst + QStringLiteral("/a"), "user a");
    AddFile(Backup(TForm::Gze, QStringLiteral("a"), "data a"), TForm::Gze, Dst + QStringLiteral("/a"));
    AddFile(Backup(TForm::Plain, QStringLiteral("b"), "data b"), TForm::Plain, Dst + QStringLiteral("/b"));
    RunPass();

    EXPECT_EQ(passwords.Prompts.size(), 1);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("      Skipped: ") + Dst + QStringLiteral("/a")));
    EXPECT_EQ(ReadBytes(Dst + QStringLiteral("/a")), QByteArray("user a"));
    EXPECT_EQ(ReadBytes(Dst + QStringLiteral("/b")), QByteArray("data b"));
    EXPECT_EQ(Processed, 1);
    EXPECT_FALSE(Window.Stopped());
}

TEST_F(RestorePassTest, CancelledPasswordStopsThePass)
{
    // Headless: nobody can type a password, so the question is cancelled.
    ASSERT_FALSE(PasswordsCanBeAsked());
    // The plain file after it needs no password, yet it must not be restored either: the cancelled
    // question ends the pass, not just this file.
    AddFile(Backup(TForm::Enc, QStringLiteral("a"), "data a"), TForm::Enc, Dst + QStringLiteral("/a"));
    AddFile(Backup(TForm::Plain, QStringLiteral("b"), "data b"), TForm::Plain, Dst + QStringLiteral("/b"));
    RunPass();

    EXPECT_TRUE(Window.Stopped());
    EXPECT_EQ(Processed, 0);
    EXPECT_TRUE(Names(Dst).isEmpty());
}

TEST_F(RestorePassTest, WithoutPasswordTheBackupFileComesBackUnderItsOwnExtension)
{
    TScriptedPasswords passwords;
    for (TForm form : {TForm::Gze, TForm::Enc, TForm::ZipEnc}) {
        const TFormInfo f = InfoOf(form);
        SCOPED_TRACE(f.Name);
        List.Clear();
        // OK with an empty password means restoring without decryption. The backup file is then
        // copied byte for byte and its extension added to the destination: "gze" comes back as
        // "gze.gze", "zip-enc" as "zip-enc.zip".
        passwords.Script = {{mrOk, QString()}};
        const QString name = QString::fromLatin1(f.Name);
        const QString file = Backup(form, name, SampleData(5000));
        AddFile(file, form, Dst + QLatin1Char('/') + name);
        RunPass();

        const QString restored = Dst + QLatin1Char('/') + name + QString::fromLatin1(f.Ext);
        EXPECT_EQ(ReadBytes(restored), ReadBytes(file));
        EXPECT_FALSE(PathExists(Dst + QLatin1Char('/') + name, false));
        EXPECT_TRUE(LogLines().contains(QStringLiteral("      Restored: ") + restored));
    }
}

TEST_F(RestorePassTest, NoDecryptionKeepsEncFilesAsTheyAre)
{
    TScriptedPasswords passwords;
    const QString file = Backup(TForm::Enc, QStringLiteral("x"), "secret data");
    AddFile(file, TForm::Enc, Dst + QStringLiteral("/x"));
    // Leads to the same result as an empty answer, but without a question; no password is set
    // here, so a prompt would show that the option was ignored.
    Dlg.cbNoDecrypt.SetChecked(true);
    RunPass();

    EXPECT_TRUE(passwords.Prompts.isEmpty());
    EXPECT_EQ(ReadBytes(Dst + QStringLiteral("/x.enc")), ReadBytes(file));
    EXPECT_EQ(Names(Dst), QStringList(QStringLiteral("x.enc")));
    EXPECT_EQ(Processed, 1);
}

// ---- Folders ----

TEST_F(RestorePassTest, FoldersGetTimesAndPermissionsOfTheBackupFolderAfterTheirFiles)
{
    const QString bakDir = Bak + QStringLiteral("/docs");
    QDir().mkpath(bakDir);
    WriteBytes(bakDir + QStringLiteral("/f.txt"), "f");
    const QString dstDir = Dst + QStringLiteral("/docs");
    AddDir(bakDir, dstDir);
    AddFile(bakDir + QStringLiteral("/f.txt"), TForm::Plain, dstDir + QStringLiteral("/f.txt"));
    // An empty folder comes back only when asked for.
    List.AddItem(QStringLiteral(".\\empty"), TFileType::ftEmpty, Bak + QStringLiteral("/empty"),
                 Dst + QStringLiteral("/empty"), 0, int32_t(faDirectory), 0, 0, 0, false, false, false, true);
    // Mode and time are set after f.txt was written, since creating a file in a folder changes the
    // folder's time. The restore faces the same order: a time given to docs before its file
    // arrives would be lost.
    ASSERT_EQ(Chmod(bakDir, 0750), 0u);
    SetMTime(bakDir, kMTime);
    Dlg.cbPermissions.SetChecked(true);
    RunPass();

    TStatInfo st;
    ASSERT_EQ(StatPath(dstDir, false, st), 0u);
    EXPECT_EQ(st.MTime.tv_sec, kMTime);
    EXPECT_EQ(st.Mode & 07777, 0750u);
    EXPECT_FALSE(PathExists(Dst + QStringLiteral("/empty"), false));

    // The same list runs again with only this option changed. Nothing was created at the source
    // path of the empty folder, so the list entry alone must be enough to make it.
    Dlg.cbEmptyDirs.SetChecked(true);
    RunPass();
    EXPECT_TRUE(XlDirectoryExists(Dst + QStringLiteral("/empty"), false));
}

// ---- Links ----

TEST_F(RestorePassTest, LinkInformationFilesBecomeSymbolicLinks)
{
    // Target and Error exclude each other: a null Target means that no link may appear and that
    // the single error line must end with Error, where %1 is the path of the link and not of its
    // information file.
    struct Case {
        const char *Name;
        QByteArray Info; // empty: no information file
        const char *Target;
        const char *Error;
    };
    const Case cases[] = {
        {"kind1", LinkInfoBytes(QStringLiteral("/srv/one"), kLinkKindJunction), "/srv/one", nullptr},
        {"kind2", LinkInfoBytes(QStringLiteral("/srv/two"), kLinkKindSymlink), "/srv/two", nullptr},
        {"nokind", "# Junction\r\n/srv/three\r\n", "/srv/three", nullptr},
        {"missing", QByteArray(), nullptr, "File not found: \"%1\""},
    };
    for (const Case &c : cases) {
        const QString info = Bak + QLatin1Char('/') + QString::fromLatin1(c.Name) + QStringLiteral(".vllink");
        if (!c.Info.isEmpty())
            WriteBytes(info, c.Info);
        // The destination still ends in ".vllink"; the pass removes that, so "kind1.vllink"
        // becomes the link "kind1".
        List.AddItem(QString::fromLatin1(c.Name), TFileType::ftLink, info,
                     Dst + QLatin1Char('/') + LastPathElement(info), 0, 0, 0, 0, 0, false, false, false, true);
    }
    RunPass();

    EXPECT_EQ(Processed, 4);
    EXPECT_EQ(Errors, 1);
    const QStringList errors = ErrorLines();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString link = Dst + QLatin1Char('/') + QString::fromLatin1(c.Name);
        if (c.Target) {
            QString target;
            ASSERT_EQ(ReadSymLink(link, target), 0u);
            EXPECT_EQ(target, QString::fromLatin1(c.Target));
        } else {
            EXPECT_FALSE(PathExists(link, false));
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].endsWith(QString::fromLatin1(c.Error).arg(link))) << errors[0].toStdString();
        }
    }
}

TEST_F(RestorePassTest, LinkNeverReplacesAFolderOrFileAndNeverLeadsAFileElsewhere)
{
    // A crafted backup: a link file beside the folder of its name, whose
    // link would lead the folder's file to another place.
    const QString elsewhere = MakeTempDir(QStringLiteral("elsewhere"));
    QDir().mkpath(Bak + QStringLiteral("/docs"));
    WriteBytes(Bak + QStringLiteral("/docs.vllink"), LinkInfoBytes(elsewhere, kLinkKindSymlink));
    WriteBytes(Bak + QStringLiteral("/docs/f.txt"), "f");
    WriteBytes(Bak + QStringLiteral("/file.vllink"), LinkInfoBytes(elsewhere, kLinkKindJunction));
    WriteBytes(Dst + QStringLiteral("/file"), "the user's file");
    AddDir(Bak, Dst);
    // This link stands in the list before the folder of the same name. Made in list order, it
    // would take the name "docs" and f.txt would land in elsewhere. The expected "already exists"
    // error shows that the folder has to be there before the link is tried.
    List.AddItem(QStringLiteral("docs"), TFileType::ftLink, Bak + QStringLiteral("/docs.vllink"),
                 Dst + QStringLiteral("/docs.vllink"), 0, 0, 0, 0, 0, false, false, false, true);
    List.AddItem(QStringLiteral("file"), TFileType::ftLink, Bak + QStringLiteral("/file.vllink"),
                 Dst + QStringLiteral("/file.vllink"), 0, 0, 0, 0, 0, false, false, false, true);
    AddDir(Bak + QStringLiteral("/docs"), Dst + QStringLiteral("/docs"));
    AddFile(Bak + QStringLiteral("/docs/f.txt"), TForm::Plain, Dst + QStringLiteral("/docs/f.txt"));
    RunPass();

    EXPECT_TRUE(Names(elsewhere).isEmpty());
    EXPECT_EQ(ReadBytes(Dst + QStringLiteral("/docs/f.txt")), QByteArray("f"));
    EXPECT_EQ(ReadBytes(Dst + QStringLiteral("/file")), QByteArray("the user's file"));
    TStatInfo st;
    ASSERT_EQ(StatPath(Dst + QStringLiteral("/docs"), false, st), 0u);
    EXPECT_TRUE(st.IsDir());
    EXPECT_EQ(Errors, 2);
    const QStringList errors = ErrorLines();
    ASSERT_EQ(errors.size(), 2);
    // The path in the quotes, the reason in the parentheses.
    const QString exists = QStringLiteral(" (") + SystemErrorText(ERROR_ALREADY_EXISTS) + QLatin1Char(')');
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("Error creating symbolic link: \"") + Dst + QStringLiteral("/docs\"")
                                   + exists))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].endsWith(QStringLiteral("Error creating junction: \"") + Dst + QStringLiteral("/file\"")
                                   + exists))
        << errors[1].toStdString();
}

// Link a is made first and points to elsewhere, so creating a/b by its plain path would put a link
// into that folder. The second link must fail while the first stays. Only the start of the error
// is checked, not the reason in the parentheses.
TEST_F(RestorePassTest, LinkIsNotMadeThroughALinkOfThePass)
{
    const QString elsewhere = MakeTempDir(QStringLiteral("elsewhere"));
    WriteBytes(Bak + QStringLiteral("/a.vllink"), LinkInfoBytes(elsewhere, kLinkKindSymlink));
    QDir().mkpath(Bak + QStringLiteral("/a"));
    WriteBytes(Bak + QStringLiteral("/a/b.vllink"), LinkInfoBytes(QStringLiteral("/srv"), kLinkKindSymlink));
    List.AddItem(QStringLiteral("a"), TFileType::ftLink, Bak + QStringLiteral("/a.vllink"),
                 Dst + QStringLiteral("/a.vllink"), 0, 0, 0, 0, 0, false, false, false, true);
    List.AddItem(QStringLiteral("b"), TFileType::ftLink, Bak + QStringLiteral("/a/b.vllink"),
                 Dst + QStringLiteral("/a/b.vllink"), 0, 0, 0, 0, 0, false, false, false, true);
    RunPass();

    QString target;
    ASSERT_EQ(ReadSymLink(Dst + QStringLiteral("/a"), target), 0u);
    EXPECT_EQ(target, elsewhere);
    EXPECT_TRUE(Names(elsewhere).isEmpty());
    EXPECT_EQ(Errors, 1);
    const QStringList errors = ErrorLines();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(
        errors[0].contains(QStringLiteral("Error creating symbolic link: \"") + Dst + QStringLiteral("/a/b\" (")))
        << errors[0].toStdString();
}

TEST_F(RestorePassTest, LinksStayOutWithoutTheLinkOption)
{
    WriteBytes(Bak + QStringLiteral("/l.vllink"), LinkInfoBytes(QStringLiteral("/srv"), kLinkKindSymlink));
    List.AddItem(QStringLiteral("l"), TFileType::ftLink, Bak + QStringLiteral("/l.vllink"),
                 Dst + QStringLiteral("/l.vllink"), 0, 0, 0, 0, 0, false, false, false, true);
    // Without the option the entry is passed over and does not count as processed.
    Dlg.cbJunctions.SetChecked(false);
    RunPass();

    EXPECT_TRUE(Names(Dst).isEmpty());
    EXPECT_EQ(Processed, 0);
}

// An existing link may be replaced, in contrast to a file or folder of that name. Its target
// "/old" need not exist, and the single name left in the target shows that no temporary link
// remains.
TEST_F(RestorePassTest, OlderLinkOfTheNameIsReplaced)
{
    ASSERT_EQ(CreateSymLink(Dst + QStringLiteral("/l"), QStringLiteral("/old")), 0u);
    WriteBytes(Bak + QStringLiteral("/l.vllink"), LinkInfoBytes(QStringLiteral("/new"), kLinkKindSymlink));
    List.AddItem(QStringLiteral("l"), TFileType::ftLink, Bak + QStringLiteral("/l.vllink"),
                 Dst + QStringLiteral("/l.vllink"), 0, 0, 0, 0, 0, false, false, false, true);
    RunPass();

    QString target;
    ASSERT_EQ(ReadSymLink(Dst + QStringLiteral("/l"), target), 0u);
    EXPECT_EQ(target, QStringLiteral("/new"));
    EXPECT_EQ(Names(Dst), QStringList(QStringLiteral("l")));
    EXPECT_EQ(Errors, 0);
}

} // namespace
} // namespace vl
