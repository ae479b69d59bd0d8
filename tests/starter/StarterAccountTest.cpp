// Groups that run under another account: as root through runuser, and
// from an ordinary account through su with the group's password. The
// account is made for the test and removed afterwards.
#include "common/TestUtils.h"
#include "starter/FakeVelkor.h"
#include "starter/StarterMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using namespace vl::StarterMain;

namespace {

// Starts the program directly, without a shell, and reads none of its output. The result is true
// only for a tool that starts within 5 seconds, ends by itself within 30 and returns exit code 0;
// a missing, crashed or hanging tool gives false.
bool RunTool(const QString &AProgram, const QStringList &AArgs, const QByteArray &AInput = QByteArray())
{
    QProcess p;
    p.start(AProgram, AArgs);
    if (!p.waitForStarted(5000))
        return false;
    if (!AInput.isEmpty())
        p.write(AInput);
    // chpasswd reads its input to the end, so without this end of file it would wait until the 30
    // seconds are over.
    p.closeWriteChannel();
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A temporary account with its home in a folder of its own; removed with
// its home when the object goes, also after a failed check.
class TTempAccount {
public:
    TTempAccount()
    {
        Name = QStringLiteral("vlst%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
        char tmpl[] = "/tmp/vl-account-XXXXXX";
        if (!::mkdtemp(tmpl))
            return;
        // Set before useradd runs, so that the destructor removes the folder also when no account
        // came of it. mkdtemp creates the folder with mode 0700; the chmod lets the account pass
        // through to its home.
        Base = QString::fromLocal8Bit(tmpl);
        ::chmod(tmpl, 0755);
        Home = Base + QStringLiteral("/home");
        Ok = RunTool(QStringLiteral("useradd"),
                     {QStringLiteral("-m"), QStringLiteral("-d"), Home, QStringLiteral("-s"), QStringLiteral("/bin/sh"), Name});
        if (Ok) {
            // useradd picks the user id itself, so it is read back for the comparison with the
            // owner of the files.
            const passwd *pw = ::getpwnam(Name.toLocal8Bit().constData());
            Ok = pw != nullptr;
            Uid = pw ? pw->pw_uid : 0;
        }
    }
    ~TTempAccount()
    {
        if (Ok)
            RunTool(QStringLiteral("userdel"), {QStringLiteral("-r"), Name});
        if (!Base.isEmpty())
            QDir(Base).removeRecursively();
    }
    // A copy's destructor would delete the account while the other object still uses it.
    TTempAccount(const TTempAccount &) = delete;
    TTempAccount &operator=(const TTempAccount &) = delete;

    bool SetPassword(const QString &APassword) const
    {
        return RunTool(QStringLiteral("chpasswd"), {}, (Name + QLatin1Char(':') + APassword + QLatin1Char('\n')).toUtf8());
    }

    QString Name, Base, Home;
    uid_t Uid = 0;
    bool Ok = false;
};

bool HasTool(const char *AName)
{
    for (const char *dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        if (::access((QByteArray(dir) + AName).constData(), X_OK) == 0)
            return true;
    }
    return false;
}

// A file that cannot be examined gives uid_t(-1), which is no account's id, so a comparison with
// the account fails.
uid_t OwnerOf(const QString &APath)
{
    struct stat st {};
    return ::stat(QFile::encodeName(APath).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// A form with one group of the account that runs the stand-in program,
// which lies where the account can reach it.
struct TAccountRun {
    test::TFakeVelkor Fake;
    TMainForm Form;

    // The folder name holds a blank, as in "/fake right password", and so does the task's name:
    // both must survive the quoting on the way to the account. Runs gets mode 0777 because the
    // program writes there as the account, not as the user who made the folder.
    TAccountRun(const TTempAccount &AAccount, const QString &AName)
        : Fake(AAccount.Base + QStringLiteral("/fake ") + AName)
    {
        ::chmod(QFile::encodeName(Fake.Dir).constData(), 0755);
        ::chmod(QFile::encodeName(Fake.Runs).constData(), 0777);
        const QString task = Fake.Dir + QStringLiteral("/my task.buj");
        test::WriteBytes(task, "[Global]\n");
        Form.VlPath = Fake.Program;
        // Force and ConfigList are set by hand to what the command line "/force Other" would give;
        // the name has to match the group's.
        Form.Force = true;
        auto g = std::make_unique<TTaskProperties>(QStringLiteral("Other"));
        g->User = AAccount.Name;
        g->PwdPrompt = false;
        g->AddTask(task, true);
        Form.Groups.push_back(std::move(g));
        Form.ConfigList = QStringLiteral("Other");
    }
};

} // namespace

TEST(StarterAccount, SlowGroupRunsUnderTheAccountByRunuser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "creating an account and runuser need root";
    if (!HasTool("useradd") || !HasTool("runuser"))
        GTEST_SKIP() << "useradd or runuser is missing";
    TTempAccount account;
    ASSERT_TRUE(account.Ok) << "useradd failed for " << account.Name.toStdString();
    TAccountRun run(account, QStringLiteral("runuser"));
    ASSERT_TRUE(run.Form.CheckForce());
    EXPECT_EQ(run.Form.ErrCount, 0) << run.Form.LogList.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.Form.ExitCode, 0);
    const QStringList files = QDir(run.Fake.Runs).entryList({QStringLiteral("*.args")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(OwnerOf(run.Fake.Runs + QLatin1Char('/') + files[0]), account.Uid) << "written by the account";
    EXPECT_EQ(run.Fake.Calls()[0].last(), run.Fake.Dir + QStringLiteral("/my task.buj"));
}

// Root makes the account, but the start itself runs unprivileged: su asks root for no password, so
// as root the wrong password would not be noticed.
TEST(StarterAccount, SlowGroupRunsFromAnOrdinaryAccountBySu)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "creating an account needs root";
    if (!HasTool("useradd") || !HasTool("chpasswd") || !HasTool("su"))
        GTEST_SKIP() << "useradd, chpasswd or su is missing";
    TTempAccount account;
    ASSERT_TRUE(account.Ok) << "useradd failed for " << account.Name.toStdString();
    const QString password = QStringLiteral("Starter pw 7");
    ASSERT_TRUE(account.SetPassword(password));

    struct TCase {
        const char *Name;
        QString Password;
        bool Runs;
    };
    for (const TCase &c : {TCase{"right password", password, true}, TCase{"wrong password", QStringLiteral("nope"), false}}) {
        SCOPED_TRACE(c.Name);
        TAccountRun run(account, QString::fromLatin1(c.Name));
        run.Form.Groups[0]->Pwd = c.Password;
        test::RunUnprivileged([&] {
            ASSERT_TRUE(run.Form.CheckForce());
            if (c.Runs) {
                EXPECT_EQ(run.Form.ErrCount, 0) << run.Form.LogList.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(run.Form.ExitCode, 0);
            } else {
                // CheckForce returns true here as well; the failed start shows in the error count,
                // in one log line and in exit code 5.
                EXPECT_EQ(run.Form.ErrCount, 1);
                EXPECT_EQ(run.Form.LogList.filter(QStringLiteral("  *** Error on starting Velkor: ")).size(), 1)
                    << run.Form.LogList.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(run.Form.ExitCode, 5);
            }
        });
        const QStringList files = QDir(run.Fake.Runs).entryList({QStringLiteral("*.args")}, QDir::Files);
        ASSERT_EQ(files.size(), c.Runs ? 1 : 0);
        if (c.Runs) {
            EXPECT_EQ(OwnerOf(run.Fake.Runs + QLatin1Char('/') + files[0]), account.Uid);
        }
    }
}
