// Whole restore runs from an FTP server: task files written here, the
// connection made as the program makes it, the run's outcome read from the
// exit code, the lines it added to its task log and the files in the
// target.
#include "backup/model/FtpSettings.h"
#include "common/RawFs.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/TaskFiles.h"
#include "engine/PasswordCipher.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "platform/FileSystem.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/RestoreRunFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

// 2021-06-15 10:20:30 UTC: an even second, which zip times keep exactly.
constexpr time_t kFileTime = 1623752430;
const QByteArray kPassword = "ftp round trip";

// A whole minute some days ago: LIST lines of recent files show minutes.
time_t RecentMinute(int ADaysAgo)
{
    const time_t t = std::time(nullptr) - time_t(ADaysAgo) * 86400;
    return t - t % 60;
}

void SetTime(const QString &APath, time_t ATime)
{
    const timespec times[2] = {{ATime, 0}, {ATime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, N(APath).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << APath.toStdString();
}

time_t TimeOf(const QString &APath)
{
    struct stat st {};
    return ::lstat(N(APath).constData(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

class FtpRestoreRunTest : public RestoreRunTest {
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        // No client certificate files beside the program: TLS as the
        // server offers it.
        SavedProgramPath = ProgramPath;
        ProgramPath = MakeTempDir(u"prog"_s) + u'/';
    }
    void TearDown() override
    {
        ProgramPath = SavedProgramPath;
        RestoreRunTest::TearDown();
    }

    // The server of APeer, its folder ADirectory (below the login folder).
    static TFtpParams ParamsFor(const TFtpPeer &APeer, const QString &ADirectory, int32_t ASecureMode = 0)
    {
        return PeerParams(APeer, ADirectory, ASecureMode);
    }

    QString FtpTask(const TFtpParams &APar, const TRestoreIniSetup &ASetup = {})
    {
        return RestoreTask(u"ftprestore"_s, [&](TUnicodeIniFile &i) {
            SetRestoreFtp(i, APar);
            if (ASetup)
                ASetup(i);
        });
    }

    // One run of the task as the program runs it: a window of its own,
    // the task's log opened, the server connected, the run, the
    // connection freed. APrompt: interactively (the headless services
    // answer; a confirmation handler may be installed).
    TRun RunFtp(const QString &ATask, bool APrompt = false)
    {
        const QString log = TaskLog(ATask);
        const qint64 from = QFileInfo(log).size();
        ProgExitCode = 0;
        TRun r;
        {
            TRestoreDialog d(Form);
            d.FormCreate();
            d.Init(RestoreModule().IniName);
            d.LoadTaskFile(ATask);
            d.RunIaMode = APrompt ? TInteraction::iaPrompt : TInteraction::iaQuiet;
            EXPECT_EQ(Form.LastRun().OpenLogFile(d.ProtMode, ExpandTaskLogName(d.TaskLogName, ATask), false), 0);
            Form.LastRun().InitLog(u"Restore files from backup"_s);
            if (ConnectFtpServer(d.FtpPar, d.FTP))
                r.Result = d.RunFtpRestore(APrompt, !APrompt, 0);
            else
                ADD_FAILURE() << "no connection to " << FtpDestinationUrl(d.FtpPar).toStdString();
            d.FTP.reset();
            Form.LastRun().CloseLogFile(false);
            d.RestoreSnapshot();
        }
        r.Exit = ProgExitCode;
        r.Log = QString::fromUtf8(ReadIfExists(log).mid(from)).replace(u"\r\n"_s, u"\n"_s);
        return r;
    }

    // The files of the tree by relative path (the 0xE9 byte of a name is
    // a lone surrogate, as the program sees it).
    static TTree Tree()
    {
        QByteArray big(200000, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 5 ^ i);
        return {{u"empty.txt"_s, QByteArray()},
                {DecodeFileName("caf\xe9.txt", 8), "latin-1 name\n"},
                {u"na\u00efve \u00fc.txt"_s, "utf-8 name\n"},
                // A user's own archive: the backup keeps it as it is.
                {u"x.tar.gz"_s, QByteArray("\x1f\x8b\x08\x00user's own", 15)},
                {u"sub/big.bin"_s, big},
                {u"sub/deeper/x.txt"_s, "deep\n"}};
    }

    // The tree at Src with an empty folder and a link to a folder, every
    // file of time kFileTime.
    void MakeSource()
    {
        RemoveSource();
        QDir().mkpath(Src + u"/sub/deeper"_s);
        QDir().mkpath(Src + u"/emptydir"_s);
        for (const auto &[path, data] : Tree()) {
            WriteRaw(Src + u'/' + path, data);
            SetTime(Src + u'/' + path, kFileTime);
        }
        SymLink(Src + u"/sub"_s, Src + u"/linkdir"_s);
    }

    void RemoveSource()
    {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(N(Src).toStdString()), ec);
        ASSERT_FALSE(Exists(Src));
    }

    // The server's folder ADirectory with names in UTF-8, where a name's
    // bytes go to the server and come back as they are (in 8-bit mode a
    // byte of 0x80 and above is a Latin-1 character on the server, so a
    // name that is no UTF-8 would come back as one that is).
    static TFtpParams Utf8ParamsFor(const TFtpPeer &APeer, const QString &ADirectory)
    {
        TFtpParams p = ParamsFor(APeer, ADirectory);
        p.ForceUtf8 = true;
        return p;
    }

    // Backs the source up to ADirectory on the server in drive folders,
    // ASetup choosing the form; fails the test unless the run ends with 0.
    void BackUpTo(const TFtpPeer &APeer, const QString &ADirectory,
                  const std::function<void(TBackupForm &)> &ASetup = {})
    {
        const TRun backup = Run(MakeTask(u"ftpbackup"_s, [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = Utf8ParamsFor(APeer, ADirectory);
            f.DestMode = 0;
            f.IgnoreJunctions = false;
            if (ASetup)
                ASetup(f);
        }));
        ASSERT_EQ(backup.Exit, 0) << backup.Log.toStdString();
    }

    // The restored tree at ADir matches the source's: bytes, times, the
    // empty folder and the folder link.
    void ExpectTree(const QString &ADir, const QString &ALog)
    {
        EXPECT_EQ(Describe(RawFiles(ADir)), Describe(Tree())) << ALog.toStdString();
        for (const auto &[path, data] : Tree())
            EXPECT_EQ(TimeOf(ADir + u'/' + path), kFileTime) << path.toStdString();
        EXPECT_TRUE(IsDir(ADir + u"/emptydir"_s));
        QString target;
        EXPECT_EQ(ReadSymLink(ADir + u"/linkdir"_s, target), 0u);
        EXPECT_EQ(target, Src + u"/sub"_s);
    }

    // The keys of a restore that brings everything back.
    static void RestoreAll(TUnicodeIniFile &AIni)
    {
        for (const char *key : {"AllowJunctions", "EmptyDirs"})
            SetRestoreKey(AIni, key, 1);
        SetRestoreKey(AIni, "Password", StoredPasswordText(kPassword));
    }

    QString SavedProgramPath;
};

struct TFtpForm {
    const char *Label;
    std::function<void(TBackupForm &)> Backup;
};

// Each form of separate files the backup run writes to a server comes back
// byte for byte into an empty folder, with the files' times.
TEST_F(FtpRestoreRunTest, EverySeparateFilesFormComesBackFromTheServer)
{
    VL_START_PEER(peer, StartProftpd());
    auto encrypted = [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.CryptPwd = kPassword;
        f.cbFixPwd.SetChecked(true);
    };
    auto compressed = [](TBackupForm &f) { f.cbCompress.SetChecked(true); };
    auto zipped = [](TBackupForm &f) {
        f.cbCompress.SetChecked(true);
        f.cbZipCompress.SetChecked(true);
    };
    const TFtpForm forms[] = {
        {"plain", [](TBackupForm &) {}},
        {"gzip", compressed},
        {"gzip encrypted", [&](TBackupForm &f) { compressed(f); encrypted(f); }},
        {"encrypted", encrypted},
        {"single-file zip", zipped},
        {"single-file zip with AES", [&](TBackupForm &f) { zipped(f); encrypted(f); f.rbEnc256.SetChecked(true); }},
    };
    int n = 0;
    for (const TFtpForm &form : forms) {
        SCOPED_TRACE(form.Label);
        const QString dir = u"bk"_s + QString::number(++n);
        MakeSource();
        BackUpTo(*peer, dir, form.Backup);
        if (HasFailure())
            return;
        RemoveSource();
        Target = MakeTempDir(u"target"_s);
        const TRun r = RunFtp(FtpTask(Utf8ParamsFor(*peer, dir + u"/Drvroot"_s + Src), RestoreAll));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        ExpectTree(Target, r.Log);
    }
}

// "Source directory": the drive folder in the server's backup folder, or
// the backup folder's drive subfolders, lead back to where the files came
// from.
TEST_F(FtpRestoreRunTest, SourceDirectoryThroughTheDriveFolder)
{
    VL_START_PEER(peer, StartProftpd());
    MakeSource();
    BackUpTo(*peer, u"bk"_s);
    if (HasFailure())
        return;
    const struct {
        const char *Label;
        QString Directory; // the task's folder on the server
        QString Targets;   // as the source line names them
    } cases[] = {
        {"inside the drive folder", u"bk/Drvroot"_s + Src, Src + u'/'},
        {"drive subfolders", u"bk"_s, u"/"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        RemoveSource();
        const TRun r = RunFtp(FtpTask(Utf8ParamsFor(*peer, c.Directory), [](TUnicodeIniFile &i) {
            RestoreAll(i);
            SetRestoreKey(i, "Origin", 1);
        }));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        const QString from = u"  From: ftp://127.0.0.1:%1/%2 to source directory (%3)"_s.arg(peer->Port)
                                 .arg(c.Directory, c.Targets);
        EXPECT_TRUE(HasLine(r.Log, from)) << from.toStdString() << "\n" << r.Log.toStdString();
        ExpectTree(Src, r.Log);
    }
}

// A server that lists only local times (LIST): east and west of UTC the run
// takes the same files, skips the same newer ones and gives them the same
// times.
TEST_F(FtpRestoreRunTest, ListOnlyServerTimesInZonesEastAndWest)
{
    const time_t t = RecentMinute(3);
    for (const char *zoneName : {"XST-9", "YST5"}) {
        SCOPED_TRACE(zoneName);
        TScopedTimeZone zone(zoneName);
        TPyFaults faults;
        faults.LocalTimes = true;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
        const QString dir = peer->Root + u"/backup"_s;
        WriteTree(dir, {{u"new.txt"_s, "from the server\n"},
                        {u"older.txt"_s, "from the server\n"},
                        {u"newer.txt"_s, "from the server\n"}});
        for (const QString &name : {u"new.txt"_s, u"older.txt"_s, u"newer.txt"_s})
            SetTime(dir + u'/' + name, t);
        Target = MakeTempDir(u"target"_s);
        // Two hours either way: a listing time off by the zone's offset
        // turns both decisions.
        WriteTree(Target, {{u"older.txt"_s, "mine, older\n"}, {u"newer.txt"_s, "mine, newer\n"}});
        SetTime(Target + u"/older.txt"_s, t - 7200);
        SetTime(Target + u"/newer.txt"_s, t + 7200);
        const TRun r = RunFtp(FtpTask(ParamsFor(*peer, u"backup"_s), [](TUnicodeIniFile &i) {
            SetRestoreKey(i, "Overwrite", 1);
        }));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(ReadRaw(Target + u"/new.txt"_s), "from the server\n");
        EXPECT_EQ(ReadRaw(Target + u"/older.txt"_s), "from the server\n");
        EXPECT_EQ(ReadRaw(Target + u"/newer.txt"_s), "mine, newer\n");
        EXPECT_EQ(TimeOf(Target + u"/new.txt"_s), t);
        EXPECT_EQ(TimeOf(Target + u"/older.txt"_s), t);
        EXPECT_EQ(TimeOf(Target + u"/newer.txt"_s), t + 7200);
    }
}

// Each way a run from a server ends: its exit code, lines of its log, and
// what the target holds afterwards.
TEST_F(FtpRestoreRunTest, OutcomesEndWithTheirExitCodes)
{
    const TTree backup{{u"a.txt"_s, "alpha\n"}, {u"sub/b.txt"_s, "beta\n"}};
    const TTree none;
    // An encrypted file of a real backup run, for the server.
    WriteTree(Src, {{u"secret.txt"_s, "only with the password\n"}});
    const TRun encrypting = Run(MakeTask(u"encrypting"_s, [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.CryptPwd = kPassword;
        f.cbFixPwd.SetChecked(true);
    }));
    ASSERT_EQ(encrypting.Exit, 0) << encrypting.Log.toStdString();
    const TTree encrypted = Files(Dest);
    ASSERT_EQ(encrypted.size(), 1u);
    ASSERT_TRUE(encrypted.begin()->first.endsWith(u".enc"_s));
    const struct {
        const char *Label;
        TPyFaults Faults;
        TTree Server;            // the backup folder's files
        TRestoreIniSetup Task;
        bool Prompt;
        TConfirmFileListHandler Confirm;
        int Exit;
        QStringList Lines;       // whole lines of the log
        TTree Restored;
    } cases[] = {
        {"restored", {}, backup, {}, false, {}, 0, {u"  Status: OK (2 files restored)"_s}, backup},
        {"a folder refuses to be entered",
         [] {
             TPyFaults f;
             f.Refuse << u"CWD locked=550 No access."_s;
             return f;
         }(),
         [&] {
             TTree t = backup;
             t[u"locked/c.txt"_s] = "gamma\n";
             return t;
         }(),
         {}, false, {}, 4,
         {u"  *** Could not read directory: \"/backup/locked\" (Reported error: 550 No access.)"_s,
          u"  Status: 1 error(s) during restore (2 files restored)"_s},
         backup},
        {"no drive folder for the source directories", {}, backup,
         [](TUnicodeIniFile &i) { SetRestoreKey(i, "Origin", 1); }, false, {}, 6,
         {u"  ==> No information found to which source the files are to be restored!"_s}, none},
        {"the backup folder cannot be listed for its drive folders",
         [] {
             TPyFaults f;
             f.Refuse << u"LIST=550 No listing."_s;
             return f;
         }(),
         backup, [](TUnicodeIniFile &i) { SetRestoreKey(i, "Origin", 1); }, false, {}, 4,
         {u"  *** Could not read directory: \"/backup\" (Reported error: 550 No listing.)"_s}, none},
        {"the server refuses the backup folder after the scan",
         [] {
             TPyFaults f;
             f.Refuse << u"CWD /backup=550 Gone."_s;
             return f;
         }(),
         {{u"a.txt"_s, "alpha\n"}}, {}, false, {}, 3,
         {u"  *** Connection to FTP server failed"_s, u"  ==> Connection to FTP server failed"_s}, none},
        {"the user declines the list", {}, backup, {}, true,
         [](const TConfirmRequest &, TFileTransferList &) { return false; }, 0, {u"  ==> Canceled by user"_s},
         none},
        {"an exception", {}, backup, {}, true,
         [](const TConfirmRequest &, TFileTransferList &) -> bool {
             throw std::runtime_error("the confirmation broke");
         },
         4, {u"  *** Unexpected error (the confirmation broke)"_s, u"  Status: Unexpected error"_s}, none},
        // Nobody is there to give the password: the run stops.
        {"no password for an encrypted file", {}, encrypted, {}, false, {}, 5,
         {u"  Status: Canceled by user (No files restored)"_s}, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, c.Faults));
        WriteTree(peer->Root + u"/backup"_s, c.Server);
        Target = MakeTempDir(u"target"_s);
        SetConfirmFileListHandler(c.Confirm);
        const TRun r = RunFtp(FtpTask(ParamsFor(*peer, u"backup"_s), c.Task), c.Prompt);
        SetConfirmFileListHandler({});
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        for (const QString &line : c.Lines)
            EXPECT_TRUE(HasLine(r.Log, line)) << line.toStdString() << "\n" << r.Log.toStdString();
        EXPECT_EQ(Describe(Files(Target)), Describe(c.Restored)) << r.Log.toStdString();
    }
}

// The log says whether the connection is as secure as the task asks.
TEST_F(FtpRestoreRunTest, LogSaysWhetherTheConnectionIsSecure)
{
    // The server's certificate leads to the test root, trusted as the
    // system's store.
    const TScopedEnv trust{{"SSL_CERT_FILE", FtpCerts().Dir + u"/velkorroot.pem"_s}};
    const struct {
        const char *Label;
        std::function<std::unique_ptr<TFtpPeer>()> Start;
        int32_t SecureMode;
        QStringList Lines;    // whole lines of the log ("%1" the port, "%2" the target)
        QStringList NotParts; // texts that must not be there
    } cases[] = {
        {"TLS requested and used", [] { return StartProftpd(TPeerTls::Explicit); }, 1,
         {u"      => Using secure connection (TLS)"_s, u"  From: ftps://127.0.0.1:%1/backup to: %2"_s},
         {u"  *** Requested secure connection"_s}},
        // The plain connection shows as such wherever the address appears.
        {"TLS requested, server without it", [] { return StartPyFtpd(); }, 1,
         {u"  *** Requested secure connection is not available on connection with \"127.0.0.1\"!"_s,
          u"  From: ftp://127.0.0.1:%1/backup to: %2"_s},
         {u"      => Using secure connection (TLS)"_s, u"ftps://"_s}},
        {"plain FTP asked for", [] { return StartPyFtpd(); }, 0, {u"  From: ftp://127.0.0.1:%1/backup to: %2"_s},
         {u"      => Using secure connection (TLS)"_s, u"ftps://"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        VL_START_PEER(peer, c.Start());
        WriteTree(peer->Root + u"/backup"_s, {{u"a.txt"_s, "alpha\n"}});
        const TRun r = RunFtp(FtpTask(ParamsFor(*peer, u"backup"_s, c.SecureMode)));
        for (QString line : c.Lines) {
            if (line.contains(u"%1"_s))
                line = line.arg(peer->Port).arg(Target);
            EXPECT_TRUE(HasLine(r.Log, line)) << line.toStdString() << "\n" << r.Log.toStdString();
        }
        for (const QString &part : c.NotParts)
            EXPECT_FALSE(r.Log.contains(part)) << part.toStdString() << "\n" << r.Log.toStdString();
    }
}

} // namespace
} // namespace vl::test
