// Backup task files as people and scripts write them: only the keys a task
// cannot do without, in the encodings editors save, with quoted command
// lines. They run by the format's defaults, as the file the editor saves of
// them does. A run's statistics keep the task file's owner and mode.
#include "backup/RunJobFixture.h"
#include "ui/ExternalProgramsDialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace vl::test {
namespace {

class HandWrittenTaskTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        // Programs before and after the backup start in the task folder.
        VlSettings.Directories.TaskDir = Tasks;
        // A folder name beyond ASCII shows a wrong decoding as a missing source.
        Source = Src + QStringLiteral("/Qu\u00E9lle d\u00F6cs");
        WriteTree(Source, SampleTree());
    }

    // The keys a backup cannot do without, and AMore in [Global]; the entry
    // takes every file type (BackupMode=1 with no excluded types: by the
    // format's default it would take only the types Include lists). Lines end
    // in ALineEnd, the last one too unless AFinalEnd is false.
    QString Minimal(const QString &AMore = QString(), const QString &ALineEnd = QStringLiteral("\r\n"),
                    bool AFinalEnd = true) const
    {
        QStringList lines{QStringLiteral("[Global]"), QStringLiteral("Destination=") + Dest,
                          QStringLiteral("DirCount=1")};
        if (!AMore.isEmpty())
            lines << AMore.split(QLatin1Char('\n'));
        lines << QString() << QStringLiteral("[Dir000]") << QStringLiteral("Source=") + Source
              << QStringLiteral("BackupMode=1");
        return lines.join(ALineEnd) + (AFinalEnd ? ALineEnd : QString());
    }

    // A clean destination, then one run of ATask.
    TRun Fresh(const QString &ATask)
    {
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        return Run(ATask);
    }

    QString Source;
};

QByteArray Utf16(const QString &AText, bool ABigEndian, bool AMark)
{
    QByteArray out;
    if (AMark)
        out = ABigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : AText) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(ABigEndian ? hi : lo).append(ABigEndian ? lo : hi);
    }
    return out;
}

TEST_F(HandWrittenTaskTest, OnlyTheRequiredKeysRunAsTheFileTheEditorSavesOfThem)
{
    const QString minimal = Tasks + QStringLiteral("/minimal.buj");
    WriteBytes(minimal, Minimal().toUtf8());
    // The editor's whole file of the same task: every key at its default.
    const QString whole = Tasks + QStringLiteral("/whole.buj");
    {
        TBackupForm f;
        ASSERT_TRUE(f.LoadTask(minimal, true, TInteraction::iaQuiet));
        ASSERT_TRUE(f.SaveTask(whole));
    }
    ASSERT_GT(TUnicodeIniFile::CreateForRead(whole).ReadSection(QStringLiteral("Global")).size(), 40);

    const TRun byHand = Fresh(minimal);
    EXPECT_EQ(byHand.Exit, 0) << byHand.Log.toStdString();
    const TTree backedUp = DestView(Dest);
    EXPECT_EQ(backedUp.size(), SampleTree().size()) << ReadIfExists(ProgramLogName).toStdString();
    const TRun saved = Fresh(whole);
    EXPECT_EQ(saved.Exit, 0) << saved.Log.toStdString();
    EXPECT_EQ(DestView(Dest), backedUp);

    // Without what it cannot do without, nothing runs.
    const struct {
        const char *Label;
        QString Text, Key;
    } refused[] = {
        {"no destination", QString(Minimal()).remove(QStringLiteral("Destination=") + Dest + QStringLiteral("\r\n")),
         QStringLiteral("Destination")},
        {"no count", QString(Minimal()).remove(QStringLiteral("DirCount=1\r\n")), QStringLiteral("DirCount")},
        {"no source", QString(Minimal()).remove(QStringLiteral("Source=") + Source + QStringLiteral("\r\n")),
         QStringLiteral("Dir000/Source")},
        {"an FTP task without its server", Minimal(QStringLiteral("FtpBackup=1")), QStringLiteral("Ftp/Host")},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.Label);
        WriteBytes(minimal, c.Text.toUtf8());
        QFile::remove(ProgramLogName);
        const TRun r = Fresh(minimal);
        const QString log = r.Log + QString::fromUtf8(ReadIfExists(ProgramLogName));
        EXPECT_EQ(r.Exit, 6);
        EXPECT_TRUE(log.contains(QStringLiteral("missing or invalid key: ") + c.Key)) << log.toStdString();
        EXPECT_TRUE(DestView(Dest).empty());
    }
}

// An entry written by hand that names no file types (neither BackupMode
// nor Include) takes its whole folder, less the types of Exclude; one that
// names them takes what they say.
TEST_F(HandWrittenTaskTest, AnEntryWithoutTypeKeysTakesEveryFile)
{
    const QString nothingSelected = QStringLiteral("No file type is selected for this directory");
    const struct {
        const char *Label;
        QString Keys; // in place of BackupMode=1
        int Files;
        bool Warned;
    } cases[] = {
        {"neither key", QString(), 4, false},
        {"neither key, an excluded type", QStringLiteral("Exclude=bin"), 3, false},
        {"only Include", QStringLiteral("Include=bin"), 1, false},
        {"include mode with an empty list", QStringLiteral("BackupMode=0"), 0, true},
    };
    const QString task = Tasks + QStringLiteral("/types.buj");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        WriteBytes(task, QString(Minimal()).replace(QStringLiteral("BackupMode=1"), c.Keys).toUtf8());
        const TRun r = Fresh(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(int(DestView(Dest).size()), c.Files) << r.Log.toStdString();
        if (!c.Warned) {
            EXPECT_FALSE(r.Log.contains(nothingSelected)) << r.Log.toStdString();
        }
    }
}

TEST_F(HandWrittenTaskTest, TextAsEditorsSaveItRuns)
{
    const QString crlf = QStringLiteral("\r\n"), lf = QStringLiteral("\n");
    const struct {
        const char *Label;
        QByteArray Bytes;
    } cases[] = {
        {"UTF-8", Minimal(QString(), lf).toUtf8()},
        {"UTF-8 with its mark, no final line end", "\xEF\xBB\xBF" + Minimal(QString(), crlf, false).toUtf8()},
        {"UTF-16LE with its mark, no final line end", Utf16(Minimal(QString(), crlf, false), false, true)},
        {"UTF-16LE without a mark", Utf16(Minimal(), false, false)},
        {"UTF-16LE without a mark or a final line end", Utf16(Minimal(QString(), crlf, false), false, false)},
        {"UTF-16BE without a mark", Utf16(Minimal(QString(), lf), true, false)},
        {"UTF-16BE with its mark", Utf16(Minimal(), true, true)},
    };
    const QString task = Tasks + QStringLiteral("/edited.buj");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        WriteBytes(task, c.Bytes);
        const TRun r = Fresh(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(DestView(Dest).size(), SampleTree().size()) << r.Log.toStdString();
    }
}

// A command line written by hand with its program in double quotes runs
// that program; a program before the backup that cannot be found is an
// error of the run (the backup itself still runs).
TEST_F(HandWrittenTaskTest, QuotedCommandsRunAndAMissingProgramIsAnError)
{
    const QString folder = Tasks + QStringLiteral("/pre scripts");
    QDir().mkpath(folder);
    const QString script = folder + QStringLiteral("/pre.sh");
    const QString marker = Tasks + QStringLiteral("/pre ran");
    WriteBytes(script, "#!/bin/sh\ntouch \"" + marker.toUtf8() + "\"\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString wait = QStringLiteral("PreWait=%1").arg(kWaitRun);
    const QString task = Tasks + QStringLiteral("/commands.buj");

    WriteBytes(task, Minimal(QStringLiteral("PreCommand=\"") + script + QStringLiteral("\"\n") + wait).toUtf8());
    QFile::remove(ProgramLogName);
    TRun r = Fresh(task);
    EXPECT_EQ(r.Exit, 0) << ReadIfExists(ProgramLogName).toStdString();
    EXPECT_TRUE(QFile::exists(marker)) << r.Log.toStdString();

    WriteBytes(task, Minimal(QStringLiteral("PreCommand=\"") + folder + QStringLiteral("/gone.sh\"\n") + wait).toUtf8());
    QFile::remove(ProgramLogName);
    r = Fresh(task);
    const QString log = QString::fromUtf8(ReadIfExists(ProgramLogName));
    EXPECT_EQ(r.Exit, 4) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("External program not found"))) << log.toStdString();
    EXPECT_EQ(DestView(Dest).size(), SampleTree().size());
}

// An installed task that root runs stays the installer's file, readable as
// before; the counts are written all the same.
TEST_F(HandWrittenTaskTest, StatisticsKeepTheTaskFilesOwnerAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    const QString task = MakeTask(QStringLiteral("installed"));
    const QByteArray path = task.toUtf8();
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.constData(), 0644), 0);
    const int before = TUnicodeIniFile::CreateForRead(task).ReadInteger(QStringLiteral("Global"),
                                                                         QStringLiteral("BackupCount"), -1);

    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(task).ReadInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"),
                                                                -1),
              before + 1);
}

} // namespace
} // namespace vl::test
