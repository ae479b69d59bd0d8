// The drive folder a backup lies in, found in its path.
#include "tasks/TaskRuns.h"

#include "engine/ExtFileTools.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vl::test {
namespace {

TEST(TaskRunsTest, DriveFolderOfAPath)
{
    const struct {
        const char *Dir;
        bool Found;
        const char *Drive, *Rest;
    } cases[] = {
        {"/backup/Drvroot/home/ann", true, "root", "home/ann"},
        {"/backup/Drvroot", true, "root", ""},
        // A folder that only looks like a drive folder gives way to the
        // real one further down.
        {"/srv/drvbackups/Drvroot/home", true, "root", "home"},
        // No drive is there: the first fitting element still names it (its
        // folder is then reported missing).
        {"/srv/DrvNoSuchDisk/data", true, "NoSuchDisk", "data"},
        {"/backup/daily/home", false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Dir);
        QString drive, rest;
        EXPECT_EQ(FindDriveFolder(QString::fromUtf8(c.Dir), QStringLiteral("Drv?"), drive, rest), c.Found);
        if (c.Found) {
            EXPECT_EQ(drive, QString::fromUtf8(c.Drive));
            EXPECT_EQ(rest, QString::fromUtf8(c.Rest));
        }
    }
    EXPECT_EQ(TargetInsideDriveFolder(QStringLiteral("/srv/drvbackups/Drvroot/home"), QStringLiteral("Drv?")),
              QStringLiteral("/home/"));
    EXPECT_TRUE(TargetInsideDriveFolder(QStringLiteral("/srv/DrvNoSuchDisk/data"), QStringLiteral("Drv?")).isEmpty());
}

// Counts the turns of the event loop: each delivery posts the next event,
// which only a later turn delivers.
class TEventTurns : public QObject {
public:
    TEventTurns() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
    int Count = 0;

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::User)
            return QObject::event(AEvent);
        ++Count;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        return true;
    }
};

// A copy of a small file: done as soon as it has started.
class TSmallCopy : public TCopyThread {
public:
    TSmallCopy() : TCopyThread(QStringLiteral("a"), QStringLiteral("b"), 1) {}

protected:
    void Execute() override {}
};

// A restore of many small files ends a wait every few microseconds: the
// windows get their events at most every 10 ms over all the waits, not
// once per file.
TEST(TaskRunsTest, SmallFilesShareTheEventTurns)
{
    constexpr int kFiles = 300;
    TEventTurns turns;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        const auto copy = std::make_shared<TSmallCopy>();
        QString error;
        ASSERT_EQ(RunWorkerThread(*copy, [](TFileAction, int64_t) {}, {}, error), 0);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // One turn per 10 ms of the whole, and one for a clock tick at either end.
    EXPECT_LE(turns.Count, ms / 10 + 2) << "after " << ms << " ms";
}

} // namespace
} // namespace vl::test
