// Whole restore runs from an FTP server: task files written here, the
// connection made as the program makes it, the run's outcome read from the
// exit code, the lines it added to its task log and the files in the
// target.
#include "backup/FtpSettings.h"
#include "core/ProgramEnv.h"
#include "core/TaskFiles.h"
#include "ftp/FtpPeers.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/RestoreRunFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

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
        TFtpParams p;
        p.Host = APeer.Host;
        p.Port = APeer.Port;
        p.Username = APeer.User;
        p.Password = APeer.Password;
        p.Directory = ADirectory;
        p.SecureMode = ASecureMode;
        p.ConnTimeout = 5000;
        p.ResponseTimeOut = 10000;
        p.CaseMode = TTextChange::tcNone;
        return p;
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
            EXPECT_EQ(Form.OpenLogFile(d.ProtMode, ExpandTaskLogName(d.TaskLogName, ATask), false), 0);
            Form.InitLog(u"Restore files from backup"_s);
            if (ConnectFtpServer(d.FtpPar, d.FTP))
                r.Result = d.RunFtpRestore(APrompt, !APrompt, 0);
            else
                ADD_FAILURE() << "no connection to " << FtpDestinationUrl(d.FtpPar).toStdString();
            d.FTP.reset();
            Form.CloseLogFile(false);
            d.RestoreSnapshot();
        }
        r.Exit = ProgExitCode;
        r.Log = QString::fromUtf8(ReadIfExists(log).mid(from)).replace(u"\r\n"_s, u"\n"_s);
        return r;
    }

    QString SavedProgramPath;
};

// Where the backup on the server says the files go: nowhere without a
// drive folder, so the run ends with 6 and restores nothing.
TEST_F(FtpRestoreRunTest, NoDriveFolderIsNoTarget)
{
    VL_START_PEER(peer, StartPyFtpd());
    WriteTree(peer->Root + u"/backup"_s, {{u"a.txt"_s, "alpha\n"}, {u"Other/b.txt"_s, "beta\n"}});
    const TRun r = RunFtp(FtpTask(ParamsFor(*peer, u"backup"_s), [](TUnicodeIniFile &i) {
        SetRestoreKey(i, "Origin", 1);
    }));
    EXPECT_EQ(r.Exit, 6) << r.Log.toStdString();
    EXPECT_TRUE(HasLine(r.Log, u"  ==> No information found to which source the files are to be restored!"_s))
        << r.Log.toStdString();
    EXPECT_TRUE(Files(Target).empty());
}

// The log says whether the connection is as secure as the task asks.
TEST_F(FtpRestoreRunTest, LogSaysWhetherTheConnectionIsSecure)
{
    const struct {
        const char *Label;
        std::function<std::unique_ptr<TFtpPeer>()> Start;
        int32_t SecureMode;
        QString Line;    // a whole line of the log
        QString NotLine; // a line that must not be there
    } cases[] = {
        {"TLS requested and used", [] { return StartProftpd(TPeerTls::Explicit); }, 1,
         u"      => Using secure connection (TLS)"_s, u"  *** Requested secure connection"_s},
        {"TLS requested, server without it", [] { return StartPyFtpd(); }, 1,
         u"  *** Requested secure connection is not available on connection with \"127.0.0.1\"!"_s,
         u"      => Using secure connection (TLS)"_s},
        {"plain FTP asked for", [] { return StartPyFtpd(); }, 0, u"  From: ftp://127.0.0.1:%1/backup to: %2"_s,
         u"      => Using secure connection (TLS)"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        VL_START_PEER(peer, c.Start());
        WriteTree(peer->Root + u"/backup"_s, {{u"a.txt"_s, "alpha\n"}});
        const TRun r = RunFtp(FtpTask(ParamsFor(*peer, u"backup"_s, c.SecureMode)));
        const QString line = c.Line.contains(u"%1"_s) ? c.Line.arg(peer->Port).arg(Target) : c.Line;
        EXPECT_TRUE(HasLine(r.Log, line)) << line.toStdString() << "\n" << r.Log.toStdString();
        EXPECT_FALSE(r.Log.contains(c.NotLine)) << r.Log.toStdString();
    }
}

} // namespace
} // namespace vl::test
