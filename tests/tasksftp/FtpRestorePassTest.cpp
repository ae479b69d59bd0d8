// The download pass of a restore from an FTP server, on lists made as the
// server scan makes them, against proftpd and the LIST-only pyftpdlib
// peer: every backup form byte-identical with its time, files that are no
// backup form kept as the server holds them, passwords as a user answers
// them, broken connections, cancelling, and links from their information
// files. An existing local file must come through every failure unchanged.
#include "backup/FormLogFixture.h"

#include "backup/run/LinkInfo.h"
#include "common/PasswordAnswers.h"
#include "core/FileErrors.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/WindowServices.h"
#include "engine/Encryption.h"
#include "engine/FtpThreads.h"
#include "engine/WinCopyThread.h"
#include "engine/ZipWrite.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "tasks/RestoreDialog.h"
#include "tasks/RestorePassSamples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

namespace vl {
namespace {

using namespace test;

constexpr int64_t kMTime = 1623760496;    // the sources' time (even: zip entries keep two-second steps)
constexpr int64_t kListTime = 1500000000; // the listing's time of every entry
const QString kPwd = QStringLiteral("s3cret pw");

int64_t MTimeOf(const QString &APath)
{
    TStatInfo st;
    return StatPath(APath, false, st) == 0 ? int64_t(st.MTime.tv_sec) : -1;
}

// The backup forms of separate files, as the scan flags them by extension
// (a zip is not known to be encrypted before it is read).
enum class TForm { Plain, Gz, Gze, Enc, Zip, ZipAes };

struct TFormInfo {
    const char *Name;
    const char *Ext;
    bool Compressed, ZipCompressed, Encrypted; // the entry's flags
    bool Password;                             // written with one
    bool HeaderTime;                           // the file carries its source's time
};

TFormInfo InfoOf(TForm AForm)
{
    switch (AForm) {
    case TForm::Plain: return {"plain", "", false, false, false, false, false};
    case TForm::Gz: return {"gz", ".gz", true, false, false, false, true};
    case TForm::Gze: return {"gze", ".gze", true, false, true, true, true};
    case TForm::Enc: return {"enc", ".enc", false, false, true, true, true};
    case TForm::Zip: return {"zip", ".zip", true, true, false, false, true};
    case TForm::ZipAes: return {"zip-aes", ".zip", true, true, false, true, true};
    }
    return {};
}

// The progress window of the tests: keeps the status lines and hints, and
// lets a test act while a download is under way.
class TFtpPassWindow : public THeadlessProgressWindow {
public:
    void SetStepProgress(int32_t AValue) override
    {
        if (OnStep && AValue > 0 && AValue < 100)
            OnStep(AValue);
    }
    void WriteStatus(int32_t AIndex, const QString &AText) override { Status[AIndex & 3] = AText; }
    void SetActionHint(const QString &AValue) override
    {
        Hints << AValue;
        if (OnHint)
            OnHint(AValue);
    }

    std::function<void(int)> OnStep;
    std::function<void(const QString &)> OnHint;
    QString Status[4];
    QStringList Hints;
};

class FtpRestorePass : public FormLogTest {
protected:
    virtual std::unique_ptr<TFtpPeer> StartPeer() { return StartProftpd(); }

    void SetUp() override
    {
        FormLogTest::SetUp();
        SavedBufferSize = VlSettings.CopySettings.FTPBufferSize;
        VlSettings.CopySettings.FTPBufferSize = 16384;
        Src = MakeTempDir(QStringLiteral("src"));
        Dst = Dir;
        Stage = MakeTempDir(QStringLiteral("stage"));
        SetProgressWindow(&Window);
        Dlg.Caption = QStringLiteral("Restore files from backup");
        Dlg.cbJunctions.SetChecked(true);
        Dlg.RJobName = QStringLiteral("/tasks/Daily.rsj");
        Use(StartPeer());
    }
    void TearDown() override
    {
        Dlg.FTP.reset();
        SetProgressWindow(nullptr);
        VlSettings.CopySettings.FTPBufferSize = SavedBufferSize;
        FormLogTest::TearDown();
    }

    // Continues with APeer: the backup folder "bak" on it, the connection
    // standing there.
    void Use(std::unique_ptr<TFtpPeer> APeer)
    {
        Dlg.FTP.reset();
        Peer = std::move(APeer);
        if (!Peer)
            return;
        Bak = Peer->Root + QStringLiteral("/bak");
        ASSERT_TRUE(QDir().mkpath(Bak));
        Dlg.FTP = std::make_unique<TExtFtp>();
        Dlg.FTP->SetParams(PeerParams(*Peer));
        Dlg.FTP->Password = Peer->Password;
        Dlg.FTP->SetTempDir(Stage);
        ASSERT_TRUE(Dlg.FTP->DoConnect(1, false)) << Dlg.FTP->GetIndyError().toStdString();
        ASSERT_TRUE(Dlg.FTP->ChangeToDir(WithTrailingSlash(Peer->LoginDir) + QStringLiteral("bak")));
    }

    // A source file of AData backed up in AForm by the engine's own writer
    // straight into the backup folder on the server (below ASubDir); the
    // name on the server.
    QString Put(TForm AForm, const QString &AName, const QByteArray &AData, const QString &ASubDir = QString(),
                const QString &APwd = kPwd)
    {
        const QString src = Src + QLatin1Char('/') + AName;
        WriteBytes(src, AData);
        const timespec t{kMTime, 0};
        EXPECT_EQ(SetFileTimes(src, &t, &t, false), 0u);
        const TFormInfo f = InfoOf(AForm);
        const QString folder = ASubDir.isEmpty() ? Bak : Bak + QLatin1Char('/') + ASubDir;
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString server = AName + QString::fromLatin1(f.Ext);
        TCopyOptions options = CopyOptionBit(TCopyOption::coTimeStamp) | CopyOptionBit(TCopyOption::coOverwrite);
        if (f.Compressed)
            options |= CopyOptionBit(f.ZipCompressed ? TCopyOption::coZipCompress : TCopyOption::coCompress);
        std::unique_ptr<TEncryption> enc;
        if (f.Password)
            enc = std::make_unique<TEncryption>(APwd, 3, 0);
        auto t2 = std::make_shared<TWinCopyThread>(src, folder + QLatin1Char('/') + server, enc.get(), options, 0);
        t2->Start();
        t2->WaitFor(-1);
        EXPECT_EQ(t2->ErrorCode(), 0) << t2->SysErrorMsg().toStdString();
        return server;
    }

    int64_t ServerSize(const QString &AServerName, const QString &ASubDir = QString()) const
    {
        return ReadBytes(Bak + QLatin1Char('/') + (ASubDir.isEmpty() ? QString() : ASubDir + QLatin1Char('/'))
                         + AServerName)
            .size();
    }

    // The entries that open the scan of the backup folder.
    void AddRoot()
    {
        List.AddItem(Peer->LoginDir, TFileType::ftRoot, QString(), Dst, 0, 0);
        List.AddItem(QStringLiteral("./"), TFileType::ftDir, QString(), Dst, 0, 0, 0, 0, 0, false, false, false,
                     true);
    }
    void AddDir(const QString &ARel)
    {
        List.AddItem(QStringLiteral("./") + ARel, TFileType::ftDir, ARel, Dst + QLatin1Char('/') + ARel, 0, 0, 0, 0,
                     0, false, false, false, true);
    }
    void AddDirUp(const QString &ARel)
    {
        List.AddItem(QString(), TFileType::ftDirUp, LastPathElement(ARel), Dst + QLatin1Char('/') + ARel, 0, 0);
    }
    // A file entry as the scan makes it, flagged as AForm's extension says,
    // listed at kListTime.
    int AddFile(const QString &AServerName, TForm AForm, const QString &ARestored, const QString &ASubDir = QString())
    {
        const TFormInfo f = InfoOf(AForm);
        const QString dest = Dst + QLatin1Char('/') + (ASubDir.isEmpty() ? QString() : ASubDir + QLatin1Char('/'))
                             + ARestored;
        const int64_t size = ServerSize(AServerName, ASubDir);
        const int index =
            List.AddItem(ARestored, TFileType::ftFile, AServerName, dest, FileTimeToLocalDateTime(FileTimeOf(kListTime)),
                         0, 0, size, size, f.Compressed, f.ZipCompressed, f.Encrypted, true);
        Dlg.FtpEntryTimes[index] = kListTime;
        return index;
    }
    static TFileTime FileTimeOf(int64_t ASeconds)
    {
        TFileTime ft = 0;
        UnixSecondsToFileTime(uint32_t(ASeconds), ft);
        return ft;
    }

    void RunPass()
    {
        Processed = Errors = 0;
        Dlg.RestoreFtpFiles(List, Processed, Errors);
    }

    QStringList ErrorLines() { return RestoreErrorLinesOf(Log()); }
    bool Logged(const QString &ALine) { return LogLinesOf(Log()).contains(ALine); }

    // Every form in the backup folder and in a subfolder comes back with
    // its data, and with the header's time where the form keeps one, else
    // the listing's.
    void CheckEveryForm();

    std::unique_ptr<TFtpPeer> Peer;
    TFtpPassWindow Window;
    TRestoreDialog Dlg{Form};
    TFileTransferList List;
    QString Src, Dst, Bak, Stage;
    int Processed = 0, Errors = 0;
    int SavedBufferSize = 0;
};

// The LIST-only server.
class FtpRestorePassListOnly : public FtpRestorePass {
protected:
    std::unique_ptr<TFtpPeer> StartPeer() override { return StartPyFtpd(); }
};

void FtpRestorePass::CheckEveryForm()
{
    const TForm forms[] = {TForm::Plain, TForm::Gz, TForm::Gze, TForm::Enc, TForm::Zip, TForm::ZipAes};
    struct TExpected {
        QString Path;
        QByteArray Data;
        int64_t Time;
    };
    std::vector<TExpected> expected;
    AddRoot();
    uint32_t seed = 1;
    for (const QString &sub : {QString(), QStringLiteral("sub")}) {
        if (!sub.isEmpty())
            AddDir(sub);
        for (TForm form : forms) {
            const TFormInfo f = InfoOf(form);
            const QString name = QString::fromLatin1(f.Name) + QStringLiteral(".dat");
            // One empty file among them.
            const QByteArray data = seed == 2 ? QByteArray() : SampleData(70000 + seed, seed);
            ++seed;
            AddFile(Put(form, name, data, sub), form, name, sub);
            const QString dir = sub.isEmpty() ? Dst : Dst + QLatin1Char('/') + sub;
            expected.push_back({dir + QLatin1Char('/') + name, data, f.HeaderTime ? kMTime : kListTime});
        }
        if (!sub.isEmpty())
            AddDirUp(sub);
    }
    // An older file of the user is replaced.
    WriteBytes(Dst + QStringLiteral("/gze.dat"), "the user's older one");
    Dlg.DefPwd = kPwd;
    RunPass();

    EXPECT_EQ(Errors, 0) << ErrorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Processed, int(expected.size()));
    for (const TExpected &e : expected) {
        SCOPED_TRACE(e.Path.toStdString());
        EXPECT_TRUE(ReadBytes(e.Path) == e.Data);
        EXPECT_EQ(MTimeOf(e.Path), e.Time);
        EXPECT_TRUE(Logged(QStringLiteral("      Restored: ") + e.Path));
    }
    // No temporary file is left anywhere.
    EXPECT_EQ(Names(Dst + QStringLiteral("/sub")).size(), std::size(forms));
    EXPECT_EQ(Names(Dst).size(), std::size(forms) + 1);
    EXPECT_TRUE(Names(Stage).isEmpty());
    EXPECT_EQ(Window.Status[1], QStringLiteral("12 files restored"));
    EXPECT_TRUE(Logged(QStringLiteral("   => Current FTP directory: \"") + WithTrailingSlash(Peer->LoginDir)
                       + QStringLiteral("bak/sub\"")));
}

TEST_F(FtpRestorePass, EveryFormComesBackByteIdenticalWithItsTime)
{
    CheckEveryForm();
}

TEST_F(FtpRestorePassListOnly, EveryFormComesBackByteIdenticalWithItsTime)
{
    CheckEveryForm();
}

// Files whose extension asks for unpacking but that are no backup form
// come back as the server holds them, under their name there, with the
// listing's time; the name the extension suggested stays unused.
TEST_F(FtpRestorePass, FilesThatAreNoBackupFormKeepTheirBytesAndServerName)
{
    const QByteArray tar = SampleData(30000, 9);
    WriteBytes(Src + QStringLiteral("/x.tar"), tar);
    ASSERT_EQ(std::system(("gzip -n -c '" + Src.toUtf8() + "/x.tar' > '" + Bak.toUtf8() + "/x.tar.gz'").constData()),
              0);
    // Zips of the archive writer: several entries, and one entry without
    // the single-file mark.
    const auto writeZip = [this](const QString &AName, const QStringList &AFiles) {
        TZipWrite zip(Bak + QLatin1Char('/') + AName, Src, QByteArray(), 0, 0);
        for (const QString &file : AFiles) {
            WriteBytes(Src + QLatin1Char('/') + file, SampleData(5000, uint32_t(file.size())));
            zip.AddFile(Src + QLatin1Char('/') + file, true);
        }
        zip.WriteDirectory();
    };
    writeZip(QStringLiteral("photos.zip"), {QStringLiteral("a.jpg"), QStringLiteral("bb.jpg")});
    writeZip(QStringLiteral("one.zip"), {QStringLiteral("ccc.txt")});
    WriteBytes(Bak + QStringLiteral("/notes.gz"), "plain text under a packed name");
    // A zip of the copy engine next to them is still unpacked.
    const QByteArray own = SampleData(20000, 4);
    const QString ownZip = Put(TForm::Zip, QStringLiteral("own.bin"), own);

    const struct {
        const char *Server;
        TForm Form;
        const char *Restored; // the name the extension suggests
    } cases[] = {
        {"x.tar.gz", TForm::Gz, "x.tar"},
        {"photos.zip", TForm::Zip, "photos"},
        {"one.zip", TForm::Zip, "one"},
        {"notes.gz", TForm::Gz, "notes"},
    };
    AddRoot();
    std::vector<std::pair<int, QByteArray>> entries;
    for (const auto &c : cases) {
        const QString server = QString::fromLatin1(c.Server);
        entries.emplace_back(AddFile(server, c.Form, QString::fromLatin1(c.Restored)),
                             ReadBytes(Bak + QLatin1Char('/') + server));
    }
    AddFile(ownZip, TForm::Zip, QStringLiteral("own.bin"));
    RunPass();

    EXPECT_EQ(Errors, 0) << ErrorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Processed, 5);
    for (const auto &[index, bytes] : entries) {
        const QString server = List.GetFileTransferInfo(index).FSource;
        SCOPED_TRACE(server.toStdString());
        const QString path = Dst + QLatin1Char('/') + server;
        EXPECT_TRUE(ReadBytes(path) == bytes);
        EXPECT_EQ(MTimeOf(path), kListTime);
        // The server kept no mode: nothing restored is readable by others.
        TStatInfo st;
        EXPECT_EQ(StatPath(path, false, st), 0u);
        EXPECT_EQ(st.Mode & 0777, 0600u);
        EXPECT_EQ(List.GetFileTransferInfo(index).FDest, path);
        EXPECT_TRUE(Logged(QStringLiteral("      Restored: ") + path));
    }
    EXPECT_TRUE(ReadBytes(Dst + QStringLiteral("/own.bin")) == own);
    EXPECT_EQ(MTimeOf(Dst + QStringLiteral("/own.bin")), kMTime);
    EXPECT_EQ(Names(Dst), QStringList({QStringLiteral("notes.gz"), QStringLiteral("one.zip"),
                                       QStringLiteral("own.bin"), QStringLiteral("photos.zip"),
                                       QStringLiteral("x.tar.gz")}));
}

TEST_F(FtpRestorePass, AFileKeptUnderItsServerNameFollowsTheOverwriteRule)
{
    WriteBytes(Bak + QStringLiteral("/notes.gz"), "plain text under a packed name");
    const QString mine = Dst + QStringLiteral("/notes.gz");
    const struct {
        int Overwrite; // all, when older, none
        int64_t LocalTime;
        bool Replaced;
    } cases[] = {
        {0, kListTime + 3600, true},
        {1, kListTime + 3600, false},
        {1, kListTime - 3600, true},
        {2, kListTime - 3600, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Overwrite);
        WriteBytes(mine, "the user's own notes");
        const timespec t{c.LocalTime, 0};
        const timespec times[2] = {t, t};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(mine).constData(), times, 0), 0);
        List.Clear();
        Dlg.FtpEntryTimes.clear();
        Dlg.rgOverwrite.SetItems({QStringLiteral("all"), QStringLiteral("older"), QStringLiteral("none")});
        Dlg.rgOverwrite.SetItemIndex(c.Overwrite);
        const QString log = Log();
        AddRoot();
        AddFile(QStringLiteral("notes.gz"), TForm::Gz, QStringLiteral("notes"));
        RunPass();

        EXPECT_EQ(Errors, 0) << ErrorLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ReadBytes(mine), c.Replaced ? QByteArray("plain text under a packed name")
                                              : QByteArray("the user's own notes"));
        EXPECT_EQ(LogLinesOf(Log().mid(log.size())).contains(QStringLiteral("      Skipped: ") + mine), !c.Replaced);
        EXPECT_FALSE(QFile::exists(Dst + QStringLiteral("/notes")));
    }
}

// ---- Passwords ----

// Answers to the password questions. A fixed password of the task that is
// wrong is an error for each encrypted file and is never asked for again;
// a typed one is asked for again until it is right, skipped or cancelled.
TEST_F(FtpRestorePass, AnEmptyPasswordKeepsTheServerFormUnderTheOverwriteRule)
{
    const QString enc = Put(TForm::Enc, QStringLiteral("b.txt"), SampleData(3000, 2));
    const QString mine = Dst + QLatin1Char('/') + enc;
    Dlg.rgOverwrite.SetItems({QStringLiteral("all"), QStringLiteral("older"), QStringLiteral("none")});
    for (const int overwrite : {2, 0}) {
        SCOPED_TRACE(overwrite);
        WriteBytes(mine, "the user's own file");
        List.Clear();
        Dlg.FtpEntryTimes.clear();
        Dlg.rgOverwrite.SetItemIndex(overwrite);
        Dlg.DefPwd.clear();
        Dlg.CryptPwd.clear();
        AddRoot();
        AddFile(enc, TForm::Enc, QStringLiteral("b.txt"));
        TPasswordAnswers answers;
        answers.Script = {{mrOk, QString()}};
        RunPass();

        EXPECT_EQ(Errors, 0) << ErrorLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ReadBytes(mine) == ReadBytes(Bak + QLatin1Char('/') + enc), overwrite == 0);
        EXPECT_EQ(ReadBytes(mine) == QByteArray("the user's own file"), overwrite == 2);
        EXPECT_FALSE(QFile::exists(Dst + QStringLiteral("/b.txt")));
    }
}

TEST_F(FtpRestorePass, PasswordsAsTheUserAnswersThem)
{
    const QByteArray gzeData = SampleData(40000, 1), encData = SampleData(30000, 2), zipData = SampleData(20000, 3),
                     plainData = SampleData(10000, 4);
    const QString gze = Put(TForm::Gze, QStringLiteral("a.txt"), gzeData);
    const QString enc = Put(TForm::Enc, QStringLiteral("b.txt"), encData);
    const QString zip = Put(TForm::ZipAes, QStringLiteral("c.txt"), zipData);
    const QString plain = Put(TForm::Plain, QStringLiteral("d.txt"), plainData);
    const QString needsText = QStringLiteral("To restore encrypted file:\r\n%1\r\nrequires a password!");
    const QString invalidText = QStringLiteral("The password entered for\r\n%1\r\nis invalid! Please try again!");
    const QString a = Dst + QStringLiteral("/a.txt");
    const QString c = Dst + QStringLiteral("/c.txt");
    // The prompt shows the path shortened as every password prompt does
    // (a long temporary folder is cut).
    const auto ask = [&](const QString &AText, const QString &APath) {
        return QStringLiteral("Restore files from backup|") + AText.arg(ShortenPath(APath, 50));
    };

    const struct {
        const char *What;
        QString Fixed;
        std::deque<std::pair<TModalResult, QString>> Script;
        QStringList Restored;  // besides d.txt
        int Errors;
        bool Stopped;
        QStringList Questions;
    } cases[] = {
        {"wrong fixed password", QStringLiteral("wrong"), {}, {}, 3, false, {}},
        {"right fixed password", kPwd, {}, {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")},
         0, false, {}},
        {"typed wrong, then right",
         {},
         {{mrOk, QStringLiteral("wrong")}, {mrOk, kPwd}},
         {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")},
         0,
         false,
         {ask(needsText, a), ask(invalidText, a)}},
        // The zip shows its need of a password when it is read: asked then.
        {"skipped, then typed for the zip",
         {},
         {{mrYes, {}}, {mrYes, {}}, {mrOk, kPwd}},
         {QStringLiteral("c.txt")},
         0,
         false,
         {ask(needsText, a), ask(needsText, Dst + QStringLiteral("/b.txt")), ask(needsText, c)}},
        {"cancelled", {}, {{mrCancel, {}}}, {}, 0, true, {ask(needsText, a)}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.What);
        for (const QString &name : Names(Dst))
            QFile::remove(Dst + QLatin1Char('/') + name);
        List.Clear();
        Dlg.FtpEntryTimes.clear();
        AddRoot();
        AddFile(gze, TForm::Gze, QStringLiteral("a.txt"));
        AddFile(enc, TForm::Enc, QStringLiteral("b.txt"));
        AddFile(zip, TForm::ZipAes, QStringLiteral("c.txt"));
        AddFile(plain, TForm::Plain, QStringLiteral("d.txt"));
        Dlg.DefPwd = tc.Fixed;
        Dlg.CryptPwd.clear();
        Window.SetStopped(false);
        TPasswordAnswers answers;
        answers.Script = tc.Script;
        const auto start = std::chrono::steady_clock::now();
        RunPass();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

        EXPECT_EQ(Window.Stopped(), tc.Stopped);
        EXPECT_EQ(answers.Questions, tc.Questions);
        EXPECT_EQ(Errors, tc.Errors) << ErrorLines().join(QLatin1Char('\n')).toStdString();
        QStringList expected = tc.Restored;
        if (!tc.Stopped)
            expected << QStringLiteral("d.txt");
        EXPECT_EQ(Names(Dst), expected);
        EXPECT_EQ(Processed, expected.size() + tc.Errors);
        const std::map<QString, QByteArray> data = {{QStringLiteral("a.txt"), gzeData},
                                                    {QStringLiteral("b.txt"), encData},
                                                    {QStringLiteral("c.txt"), zipData},
                                                    {QStringLiteral("d.txt"), plainData}};
        for (const QString &name : expected)
            EXPECT_TRUE(ReadBytes(Dst + QLatin1Char('/') + name) == data.at(name)) << name.toStdString();
    }
    // Each wrong fixed password was an error of its file, naming it.
    const QStringList errors = ErrorLines().filter(QStringLiteral("to ") + Dst);
    ASSERT_GE(errors.size(), 3);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Restoring ") + gze + QStringLiteral(" to ") + Dst
                                   + QStringLiteral("/a.txt")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[2].contains(QStringLiteral("Restoring ") + zip)) << errors[2].toStdString();
}

// ---- Broken connections ----

// A download broken off once is repeated after reconnecting and gives the
// whole file; one that keeps breaking is an error of its file and leaves
// the user's file as it was, and the pass goes on.
TEST_F(FtpRestorePassListOnly, BrokenDownloads)
{
    const struct {
        const char *What;
        TForm Form;
        int32_t Breaks;
        bool Restored;
    } cases[] = {
        {"plain, one break", TForm::Plain, 1, true},
        {"gzip, one break", TForm::Gz, 1, true},
        {"plain, breaking again and again", TForm::Plain, 100, false},
        {"encrypted gzip, breaking again and again", TForm::Gze, 100, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        TPyFaults faults;
        faults.DropAfterBytes = 100000;
        faults.DropTransfers = c.Breaks;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
        Use(std::move(peer));
        ASSERT_FALSE(HasFatalFailure());
        const QByteArray data = SampleData(400000, 5);
        const QString server = Put(c.Form, QStringLiteral("big.bin"), data);
        const QByteArray after = SampleData(1000, 6);
        const QString next = Put(TForm::Plain, QStringLiteral("next.bin"), after);
        const QString dest = Dst + QStringLiteral("/big.bin");
        WriteBytes(dest, "the user's own file");
        QFile::remove(Dst + QStringLiteral("/next.bin"));
        List.Clear();
        Dlg.FtpEntryTimes.clear();
        AddRoot();
        AddFile(server, c.Form, QStringLiteral("big.bin"));
        AddFile(next, TForm::Plain, QStringLiteral("next.bin"));
        Dlg.DefPwd = kPwd;
        RunPass();

        EXPECT_EQ(Processed, 2);
        EXPECT_EQ(Errors, c.Restored ? 0 : 1) << ErrorLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(ReadBytes(dest) == (c.Restored ? data : QByteArray("the user's own file")));
        EXPECT_TRUE(ReadBytes(Dst + QStringLiteral("/next.bin")) == after);
        EXPECT_EQ(Names(Dst), QStringList({QStringLiteral("big.bin"), QStringLiteral("next.bin")}));
        EXPECT_TRUE(Names(Stage).isEmpty());
    }
}

// A connection that cannot be made again is "FTP connection lost!", an
// error that ends the pass: found on the way to the first file (the server
// went before the pass) or after a file (it went once the first file was
// restored). The user's files that were not restored stay as they were.
TEST_F(FtpRestorePassListOnly, ConnectionThatCannotBeMadeAgainEndsThePassWithAnError)
{
    const QByteArray data = SampleData(300000, 7);
    const QString own = QStringLiteral("the user's own file");
    const struct {
        const char *What;
        bool GoneBeforePass; // else gone after the first file
        int Errors;
        int Processed;
    } cases[] = {
        {"server gone before the pass", true, 1, 1},
        {"server gone after the first file", false, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        if (!Peer) {
            VL_START_PEER(peer, StartPyFtpd());
            Use(std::move(peer));
            ASSERT_FALSE(HasFatalFailure());
        }
        const QString first = Put(TForm::Plain, QStringLiteral("first.bin"), data);
        const QString second = Put(TForm::Gz, QStringLiteral("second.bin"), data);
        for (const char *name : {"/first.bin", "/second.bin"})
            WriteBytes(Dst + QLatin1String(name), own.toUtf8());
        List.Clear();
        Dlg.FtpEntryTimes.clear();
        AddRoot();
        AddFile(first, TForm::Plain, QStringLiteral("first.bin"));
        AddFile(second, TForm::Gz, QStringLiteral("second.bin"));
        const qsizetype knownErrors = ErrorLines().size();
        if (c.GoneBeforePass) {
            Dlg.FTP->Disconnect();
            Peer.reset();
        } else {
            Window.OnHint = [this](const QString &) {
                Window.OnHint = nullptr;
                Peer.reset();
            };
        }
        const auto start = std::chrono::steady_clock::now();
        RunPass();
        Window.OnHint = nullptr;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

        EXPECT_FALSE(Window.Stopped());
        const QStringList errors = ErrorLines().mid(knownErrors);
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.last().contains(QStringLiteral("FTP connection lost!"))) << errors.last().toStdString();
        EXPECT_EQ(Errors, c.Errors) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(errors.size(), c.Errors);
        EXPECT_EQ(Processed, c.Processed);
        EXPECT_EQ(Window.Status[2], QStringLiteral("FTP connection lost!"));
        EXPECT_TRUE(ReadBytes(Dst + QStringLiteral("/first.bin")) == (c.GoneBeforePass ? own.toUtf8() : data));
        EXPECT_EQ(ReadBytes(Dst + QStringLiteral("/second.bin")), own.toUtf8());
        EXPECT_EQ(Names(Dst), QStringList({QStringLiteral("first.bin"), QStringLiteral("second.bin")}));
    }
}

// A server folder that cannot be entered is an error, and its files are
// errors too: never fetched from the folder the connection stayed in,
// which holds a file of the same name. Its sibling is restored.
TEST_F(FtpRestorePassListOnly, FolderThatCannotBeEnteredIsAnErrorAndItsFilesComeFromNowhereElse)
{
    TPyFaults faults;
    faults.Refuse = QStringList({QStringLiteral("CWD /bak/locked=550 No access.")});
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    Use(std::move(peer));
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray top = SampleData(3000, 1), locked = SampleData(3000, 2), open = SampleData(3000, 3);
    AddRoot();
    AddFile(Put(TForm::Plain, QStringLiteral("same.txt"), top), TForm::Plain, QStringLiteral("same.txt"));
    AddDir(QStringLiteral("locked"));
    AddFile(Put(TForm::Gz, QStringLiteral("same.txt"), locked, QStringLiteral("locked")), TForm::Gz,
            QStringLiteral("same.txt"), QStringLiteral("locked"));
    AddDirUp(QStringLiteral("locked"));
    AddDir(QStringLiteral("open"));
    AddFile(Put(TForm::Plain, QStringLiteral("other.txt"), open, QStringLiteral("open")), TForm::Plain,
            QStringLiteral("other.txt"), QStringLiteral("open"));
    AddDirUp(QStringLiteral("open"));
    RunPass();

    const QStringList errors = ErrorLines();
    ASSERT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Could not change to directory: \"/bak/locked\"")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains(QStringLiteral(" to ") + Dst + QStringLiteral("/locked/same.txt")))
        << errors[1].toStdString();
    EXPECT_EQ(Errors, 2);
    EXPECT_EQ(Processed, 4);
    EXPECT_TRUE(ReadBytes(Dst + QStringLiteral("/same.txt")) == top);
    EXPECT_TRUE(Names(Dst + QStringLiteral("/locked")).isEmpty());
    EXPECT_TRUE(ReadBytes(Dst + QStringLiteral("/open/other.txt")) == open);
}

// ---- Cancel ----

// Cancel in the progress window breaks off a download under way (here one
// that keeps breaking and reconnecting) whatever the thread reports for
// it, counts nothing, leaves the user's file and ends the pass.
TEST_F(FtpRestorePassListOnly, CancelBreaksOffTheRunningDownload)
{
    TPyFaults faults;
    faults.DropAfterBytes = 1024 * 1024;
    faults.DropTransfers = 100;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    Use(std::move(peer));
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray data = SampleData(6 * 1024 * 1024, 8);
    const QString later = Put(TForm::Plain, QStringLiteral("later.bin"), data.left(1000));
    const QString dest = Dst + QStringLiteral("/big.bin");
    for (TForm form : {TForm::Plain, TForm::Gz}) {
        SCOPED_TRACE(InfoOf(form).Name);
        const QString big = Put(form, QStringLiteral("big.bin"), data);
        WriteBytes(dest, "the user's own file");
        List.Clear();
        Dlg.FtpEntryTimes.clear();
        AddRoot();
        AddFile(big, form, QStringLiteral("big.bin"));
        AddFile(later, TForm::Plain, QStringLiteral("later.bin"));
        Window.SetStopped(false);
        bool cancelled = false;
        Window.OnStep = [&](int) {
            Window.OnStep = nullptr;
            cancelled = true;
            Dlg.RunControl()->CancelRun(false);
        };
        const auto start = std::chrono::steady_clock::now();
        RunPass();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(Window.Stopped());
        EXPECT_EQ(Processed, 0);
        EXPECT_EQ(Errors, 0) << ErrorLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ReadBytes(dest), QByteArray("the user's own file"));
        EXPECT_EQ(Names(Dst), QStringList({QStringLiteral("big.bin")}));
        EXPECT_TRUE(Names(Stage).isEmpty());
        EXPECT_FALSE(Dlg.FtpThread);
        EXPECT_FALSE(Dlg.CopyThread);
    }
}

// ---- Links ----

// A link information file on the server becomes a link with its target's
// exact bytes; one that cannot be fetched or read is "File not found"
// naming the link, an error of its own.
TEST_F(FtpRestorePass, LinkInformationFilesBecomeLinks)
{
    const QString target = DecodeFileName(QByteArray("/srv/caf\xE9/docs"));
    ASSERT_EQ(UploadLinkInfo(*Dlg.FTP, QStringLiteral("docs"), target, kLinkKindSymlink), 0);
    WriteBytes(Bak + QStringLiteral("/empty.vllink"), QByteArray("\xEF\xBB\xBF# Junction\r\n"));
    AddRoot();
    for (const char *name : {"docs", "gone", "empty"})
        List.AddItem(QLatin1String(name), TFileType::ftLink, QLatin1String(name) + QStringLiteral(".vllink"),
                     Dst + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".vllink"), 0, 0, 0, 0, 0, false,
                     false, false, true);
    RunPass();

    EXPECT_EQ(Processed, 3);
    EXPECT_EQ(Errors, 2);
    QString read;
    ASSERT_EQ(ReadSymLink(Dst + QStringLiteral("/docs"), read), 0u);
    EXPECT_EQ(EncodeFileName(read), QByteArray("/srv/caf\xE9/docs"));
    const QStringList errors = ErrorLines();
    ASSERT_EQ(errors.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(errors[i].contains(QStringLiteral("File not found: \"") + Dst + QLatin1Char('/')
                                       + QLatin1String(i == 0 ? "gone" : "empty") + QLatin1Char('"')))
            << errors[i].toStdString();
    EXPECT_EQ(Names(Dst), QStringList({QStringLiteral("docs")}));

    // The same through the single call.
    EXPECT_FALSE(Dlg.RestoreFtpLink(QStringLiteral("gone.vllink"), Dst + QStringLiteral("/gone2")));
    EXPECT_TRUE(Dlg.RestoreFtpLink(QStringLiteral("docs.vllink"), Dst + QStringLiteral("/docs2")));
    ASSERT_EQ(ReadSymLink(Dst + QStringLiteral("/docs2"), read), 0u);
    EXPECT_EQ(read, target);
}

// The local side of the download pass: a link in the target where a folder
// is needed is never written through, in any form; each file below it is an
// error line naming the link, and the link and what it points to stay. A
// gzip file cut inside its header is a damaged backup file: an error, not
// a copy under the server's name.
TEST_F(FtpRestorePass, ALinkInTheTargetIsNeverWrittenThrough)
{
    const QString outside = Src + QStringLiteral("-outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString link = Dst + QStringLiteral("/sub");
    ASSERT_TRUE(QFile::link(outside, link));
    QDir().mkpath(Bak + QStringLiteral("/sub"));
    WriteBytes(Bak + QStringLiteral("/cut.dat.gz"), QByteArray("\x1f\x8b\x08\x04\x00", 5));
    AddRoot();
    AddFile(QStringLiteral("cut.dat.gz"), TForm::Gz, QStringLiteral("cut.dat"));
    AddDir(QStringLiteral("sub"));
    const TForm forms[] = {TForm::Plain, TForm::Gz, TForm::Gze, TForm::Enc, TForm::Zip, TForm::ZipAes};
    uint32_t seed = 1;
    for (TForm form : forms) {
        const QString name = QString::fromLatin1(InfoOf(form).Name) + QStringLiteral(".dat");
        AddFile(Put(form, name, SampleData(1000 + seed, seed), QStringLiteral("sub")), form, name,
                QStringLiteral("sub"));
        ++seed;
    }
    AddDirUp(QStringLiteral("sub"));
    Dlg.DefPwd = kPwd;
    RunPass();

    EXPECT_EQ(Processed, int(std::size(forms)) + 1);
    EXPECT_EQ(Errors, int(std::size(forms)) + 1);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), outside);
    EXPECT_EQ(Names(Dst), QStringList{QStringLiteral("sub")});
    const QString errors = LogLinesOf(Log()).join(QLatin1Char('\n'));
    for (TForm form : forms)
        EXPECT_TRUE(errors.contains(Dst + QStringLiteral("/sub/") + QString::fromLatin1(InfoOf(form).Name)
                                    + QStringLiteral(".dat")))
            << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("the path goes through the link \"%1\"").arg(link))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(Dst + QStringLiteral("/cut.dat"))) << errors.toStdString();
}

} // namespace
} // namespace vl
