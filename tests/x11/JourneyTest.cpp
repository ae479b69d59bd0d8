// Journeys through the real Velkor program on a real X server with a window
// manager: what modality, activation and input delivery do can only be seen
// there, never on the offscreen platform. Each journey starts the program on
// a desktop of its own, works its windows by clicks and keys, and ends with
// the program's own exit, leaving no lock file behind.
#include "backup/RunJobFixture.h"
#include "tasks/RestoreTaskWriter.h"
#include "x11/X11Desktop.h"

#include <QDirIterator>

#include <signal.h>

#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

const QString kEditor = QStringLiteral("Configure backup task");
// The progress window's caption: "<program> => <task>".
const QString kProgress = QStringLiteral(" => ");
const QString kButton = QStringLiteral("push button");

class JourneyTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        Desktop = std::make_unique<TX11Desktop>(Root);
        const QString failure = Desktop->Start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        WriteTree(Src, SampleTree());
    }
    void TearDown() override
    {
        // Whatever the journey left running ends here.
        Desktop.reset();
        RunJobTest::TearDown();
    }

    // The switches of every start: settings and logs in the test's folders.
    QStringList ProgramArgs(const QStringList &AArgs) const
    {
        return AArgs + QStringList{QStringLiteral("/ini:") + Settings + QStringLiteral("/Velkor.ini"),
                                   QStringLiteral("/logdir:") + Logs};
    }

    // Waits for the status page of a run: its Done button shows.
    void WaitStatusPage() const
    {
        ASSERT_TRUE(PollFor([this] { return !Desktop->FindControl(kProgress, kButton, QStringLiteral("Done")).isEmpty(); }))
            << "no status page";
    }

    // The program has ended and left no lock file in any folder it uses.
    void ExpectNoLockLeft() const
    {
        QDirIterator it(TestRoot(), {QString::fromLatin1(kLockFileName)}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ADD_FAILURE() << "lock file left: " << it.next().toStdString();
    }

    QString Root;
    std::unique_ptr<TX11Desktop> Desktop;
};

// How the user (or the system) ends a finished run's status page.
struct TPageEnd {
    const char *Name;
    std::function<void(JourneyTest &, TX11Desktop &)> End;
};

void PrintTo(const TPageEnd &AEnd, std::ostream *AOut)
{
    *AOut << AEnd.Name;
}

class BackupFromTaskWindow : public JourneyTest, public ::testing::WithParamInterface<TPageEnd> {};

// A backup started from the task window, which is modal: its progress
// window must take input, so the status page ends and the run releases
// the lock; then the task window closes and the program ends.
TEST_P(BackupFromTaskWindow, StatusPageEndsAndProgramExits)
{
    const QString task = MakeTask(QStringLiteral("Daily"));
    Desktop->StartVelkor(ProgramArgs({QStringLiteral("/edit"), task}));
    ASSERT_TRUE(Desktop->Click(kEditor, kButton, QStringLiteral("Start backup")));
    WaitStatusPage();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Describe(DestView(Dest + Src)), Describe(SampleTree()));

    GetParam().End(*this, *Desktop);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
    ExpectNoLockLeft();
    EXPECT_FALSE(ReadIfExists(TaskLog(task)).isEmpty()) << "no task log";
}

// The page ends by the user, then the task window is closed.
void EndPageAndCloseEditor(TX11Desktop &ADesktop, const std::function<bool()> &AEndPage)
{
    ASSERT_TRUE(AEndPage());
    ASSERT_TRUE(ADesktop.WaitWindowGone(kProgress)) << "the status page did not end";
    ASSERT_TRUE(ADesktop.Click(kEditor, kButton, QStringLiteral("Close")));
}

INSTANTIATE_TEST_SUITE_P(
    X11, BackupFromTaskWindow,
    ::testing::Values(
        TPageEnd{"DoneButton",
                 [](JourneyTest &, TX11Desktop &d) {
                     EndPageAndCloseEditor(d, [&d] { return d.Click(kProgress, kButton, QStringLiteral("Done")); });
                 }},
        TPageEnd{"ReturnKey",
                 [](JourneyTest &, TX11Desktop &d) {
                     EndPageAndCloseEditor(d, [&d] { return d.Key(kProgress, QStringLiteral("Return")); });
                 }},
        TPageEnd{"CloseBox",
                 [](JourneyTest &, TX11Desktop &d) {
                     // The window manager's close, as its title bar's box.
                     EndPageAndCloseEditor(d, [&d] { return d.Key(kProgress, QStringLiteral("alt+F4")); });
                 }},
        TPageEnd{"Sigterm",
                 [](JourneyTest &, TX11Desktop &d) {
                     // A scheduler or the session asks the program to end.
                     ASSERT_EQ(::kill(pid_t(d.Velkor().processId()), SIGTERM), 0);
                 }}),
    [](const ::testing::TestParamInfo<TPageEnd> &AInfo) { return std::string(AInfo.param.Name); });

} // namespace
