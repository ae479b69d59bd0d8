// Desktop shortcuts do what they say: the Exec line of a shortcut written
// for task files whose paths hold blanks, quotes, backslashes, "$", "%" and
// "'", taken apart by the rules of the desktop entry format and started as
// a desktop would, runs the Velkor program on exactly those tasks.
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/DesktopIconDialog.h"
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"

using namespace vl;
using namespace vl::test;

namespace {

// The value of AKey in the [Desktop Entry] group of a desktop entry file.
QString DesktopEntryValue(const QString &AFile, const QString &AKey)
{
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(ReadBytes(AFile)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.startsWith(AKey + QLatin1Char('=')))
            return line.mid(AKey.size() + 1);
    }
    ADD_FAILURE() << "no " << AKey.toStdString() << " in " << AFile.toStdString();
    return QString();
}

// The program and arguments of an Exec value: first the escapes of a
// string value (\s \n \t \r \\), then the Exec quoting: arguments
// separated by blanks, a quoted argument in double quotes in which \" \`
// \$ \\ stand for the character, and "%%" for "%". The shortcuts carry no
// field codes, so any other "%" fails the test.
QStringList ExecArguments(const QString &AValue)
{
    QString exec;
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        if (AValue[i] != QLatin1Char('\\') || i + 1 == AValue.size()) {
            exec += AValue[i];
            continue;
        }
        const char next = AValue[++i].toLatin1();
        switch (next) {
        case 's': exec += QLatin1Char(' '); break;
        case 'n': exec += QLatin1Char('\n'); break;
        case 't': exec += QLatin1Char('\t'); break;
        case 'r': exec += QLatin1Char('\r'); break;
        case '\\': exec += QLatin1Char('\\'); break;
        default: ADD_FAILURE() << "unknown string escape in " << AValue.toStdString(); break;
        }
    }
    QStringList args;
    QString current;
    bool inArg = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char(' ')) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else if (c == QLatin1Char('"')) {
            inArg = true;
            for (++i; i < exec.size() && exec[i] != QLatin1Char('"'); ++i) {
                if (exec[i] == QLatin1Char('\\')) {
                    EXPECT_TRUE(i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec[i + 1]))
                        << "bad escape in " << exec.toStdString();
                    ++i;
                } else if (exec[i] == QLatin1Char('%')) {
                    EXPECT_TRUE(i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) << exec.toStdString();
                    ++i;
                }
                current += exec[i];
            }
            EXPECT_LT(i, exec.size()) << "unterminated quote in " << exec.toStdString();
        } else {
            // Outside quotes only characters that need no quoting may stand.
            EXPECT_FALSE(QStringLiteral("\t\n\"'\\><~|&;$*?#()`").contains(c)) << exec.toStdString();
            if (c == QLatin1Char('%')) {
                EXPECT_TRUE(i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) << exec.toStdString();
                ++i;
            }
            inArg = true;
            current += exec[i];
        }
    }
    if (inArg)
        args << current;
    return args;
}

class TQuietShortcutViews : public THeadlessBackupDialogViews {
public:
    TQuietShortcutViews() { SetBackupDialogViews(this); }
    ~TQuietShortcutViews() override { SetBackupDialogViews(nullptr); }
    // No window, nothing asked: the run stays headless.
    void ExecuteDesktopIcon(TDesktopIconDialog &D) override
    {
        D.rgStatus.UserSelect(kStatusQuiet);
        D.OKBtn.Click();
    }
};

class ShortcutRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        SavedProgramPath = ProgramPath;
        SavedProgramName = ProgramName;
        // The shortcuts start the Velkor program that was built.
        ProgramPath = WithTrailingDelimiter(ParentDirectory(QStringLiteral(VELKOR_BIN)));
        ProgramName = LastPathElement(QStringLiteral(VELKOR_BIN));
        EnvRoot = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(EnvRoot);
        Desktop = EnvRoot + QStringLiteral("/home/Desktop");
        QDir().mkpath(Desktop);
        Env.Set("HOME", EnvRoot + QStringLiteral("/home"));
        Env.Set("XDG_CONFIG_HOME", EnvRoot + QStringLiteral("/config"));
        WriteTree(Src, SampleTree());
    }
    void TearDown() override
    {
        ProgramPath = SavedProgramPath;
        ProgramName = SavedProgramName;
        RunJobTest::TearDown();
    }

    // Starts the shortcut as a desktop does: its Exec line in its Path.
    // The program's exit code; -1 when it did not end in time.
    int Launch(const QString &AShortcut, const QStringList &AExpectedArgs)
    {
        const QStringList exec = ExecArguments(DesktopEntryValue(AShortcut, QStringLiteral("Exec")));
        EXPECT_EQ(exec.mid(1), AExpectedArgs);
        if (exec.isEmpty())
            return -1;
        EXPECT_EQ(exec.first(), QStringLiteral(VELKOR_BIN));
        QProcess p;
        p.setProcessEnvironment(RunEnvironment(EnvRoot, Logs));
        p.setWorkingDirectory(DesktopEntryValue(AShortcut, QStringLiteral("Path")));
        p.start(exec.first(), exec.mid(1));
        return FinishRun(p);
    }
    // The task log of a run started without /logdir: in the settings folder.
    QString RunLog(const QString &ATask) const
    {
        return EnvRoot + QStringLiteral("/config/Velkor6/") + QFileInfo(ATask).completeBaseName()
               + QStringLiteral(".log");
    }

    TQuietShortcutViews Views;
    QString SavedProgramPath, SavedProgramName, EnvRoot, Desktop;
};

TEST_F(ShortcutRunTest, OneTaskShortcutRunsItsTask)
{
    const QStringList quiet{QStringLiteral("/force"), QStringLiteral("/prompt:quiet"), QStringLiteral("/hide")};
    for (const char *name : {"Daily run", "say \"hi\" back\\slash", "$HOME 100% 'it' `date`"}) {
        SCOPED_TRACE(name);
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        const QString task = MakeTask(QString::fromUtf8(name));
        TBackupForm form;
        form.CreateShortcut(task);
        const QString shortcut = Desktop + QStringLiteral("/Vl-Bu-") + QString::fromUtf8(name)
                                 + QStringLiteral(".desktop");
        ASSERT_TRUE(QFileInfo::exists(shortcut));
        EXPECT_EQ(Launch(shortcut, QStringList{task} + quiet), 0) << ReadIfExists(RunLog(task)).toStdString();
        EXPECT_EQ(Describe(DestView(Dest)), Describe(Prefixed(Src.mid(1), SampleTree())))
            << ReadIfExists(RunLog(task)).toStdString();
    }
}

TEST_F(ShortcutRunTest, SeveralTasksShortcutRunsEach)
{
    const QString first = MakeTask(QStringLiteral("first 'one'"));
    const QString second = MakeTask(QStringLiteral("second \"$two\""), [&](TBackupForm &F) {
        F.BuZiel.SetText(Dest + QStringLiteral("/second"));
    });
    TBackupForm form;
    form.CreateMultiShortcut(QStringLiteral("Both.tasks"), QStringLiteral("Backup: both"),
                             QuoteIfContainsChar(first, QString()) + QLatin1Char(' ')
                                 + QuoteIfContainsChar(second, QString()));
    const QString shortcut = Desktop + QStringLiteral("/Both.tasks.desktop");
    ASSERT_TRUE(QFileInfo::exists(shortcut));
    EXPECT_EQ(Launch(shortcut, {first, second, QStringLiteral("/f"), QStringLiteral("/prompt:quiet"),
                                QStringLiteral("/hide")}),
              0);
    const TTree tree = Prefixed(Src.mid(1), SampleTree());
    TTree both = tree;
    both.merge(Prefixed(QStringLiteral("second"), tree));
    EXPECT_EQ(Describe(DestView(Dest)), Describe(both)) << ReadIfExists(RunLog(first)).toStdString()
                                                        << ReadIfExists(RunLog(second)).toStdString();
}

} // namespace
