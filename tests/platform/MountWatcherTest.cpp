/*
 * Checks that a mount watcher calls its callbacks once for each change of the mount table and
 * stays quiet otherwise, first with a fake table changed by hand, then with real mounts reported
 * by the kernel.
 */
#include "platform/MountWatcher.h"

#include "common/TestUtils.h"
#include "core/FakeVolumes.h"

#include <QDir>

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace vl;

namespace {

// Mounts in a mount namespace of this process's own; nothing leaks.
bool PrivateMounts()
{
    // Static, so the process changes namespace only once. Without the recursive MS_PRIVATE, mounts
    // made here could still spread to the namespace it came from.
    static const bool ready =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

} // namespace

TEST(MountWatcherTest, CallbacksRunOnlyWhenTheTableChanged)
{
    test::TFakeVolumes volumes;
    TMountWatcher watcher;
    ASSERT_GE(watcher.Handle(), 0);
    int first = 0, second = 0;
    watcher.AddCallback([&] { ++first; });
    const int id = watcher.AddCallback([&] { ++second; });

    EXPECT_FALSE(watcher.Poll()); // a wake-up without a change
    EXPECT_EQ(first + second, 0);

    volumes.SetMountInfo(test::TFakeVolumes::DefaultMountInfo()
                         + "40 22 8:97 / /media/ann/NEW rw - vfat /dev/sdg1 rw\n");
    EXPECT_TRUE(watcher.Poll());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(watcher.Poll());

    // Only the second callback goes: the next change brings first to 2 and leaves second at 1.
    watcher.RemoveCallback(id);
    volumes.SetMountInfo(test::TFakeVolumes::DefaultMountInfo());
    EXPECT_TRUE(watcher.Poll());
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

TEST(MountWatcherTest, TheKernelTellsOfAMountAndAnUnmount)
{
    // This must come before the watcher is made, since an open mountinfo file keeps to the
    // namespace it was opened in.
    if (!PrivateMounts())
        GTEST_SKIP() << "no private mount namespace (needs root)";
    const QString dir = test::MakeTempDir(QStringLiteral("mnt"));
    TMountWatcher watcher;
    ASSERT_GE(watcher.Handle(), 0);
    EXPECT_EQ(watcher.FileName(), QStringLiteral("/proc/self/mountinfo"));
    int calls = 0;
    watcher.AddCallback([&] { ++calls; });
    // The mounts present at the start are not a change.
    EXPECT_FALSE(watcher.WaitAndPoll(0));

    ASSERT_EQ(::mount("tmpfs", dir.toUtf8().constData(), "tmpfs", 0, nullptr), 0);
    EXPECT_TRUE(watcher.WaitAndPoll(2000));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(watcher.WaitAndPoll(0)); // the notice was taken

    ASSERT_EQ(::umount(dir.toUtf8().constData()), 0);
    EXPECT_TRUE(watcher.WaitAndPoll(2000));
    EXPECT_EQ(calls, 2);
}
