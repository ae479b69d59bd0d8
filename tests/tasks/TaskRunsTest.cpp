// The drive folder a backup lies in, found in its path.
#include "tasks/TaskRuns.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vl::test
