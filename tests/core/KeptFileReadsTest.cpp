// Task and settings files are read from regular files of a sane size only:
// a pipe, a device or a huge file at the name is refused at once, naming
// the file and the cause, and a link to a real task file still reads.
#include "common/TestUtils.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/TaskFileCheck.h"
#include "platform/AtomicFile.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;

namespace {

// Runs ABody in a forked child that may take ASeconds at most: a read that
// waits for ever or eats the memory ends there and fails the test.
void RunWithin(unsigned ASeconds, const std::function<void()> &ABody)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(ASeconds);
        ABody();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the read did not end in time (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a check in the child failed (see above)";
}

TEST(KeptFileReadsTest, WhatIsNoRegularFileOrTooLargeIsRefusedAtOnce)
{
    const QString dir = MakeTempDir(QStringLiteral("kept"));
    const QString fifo = dir + QStringLiteral("/pipe.buj");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir + QStringLiteral("/zero.buj");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString huge = dir + QStringLiteral("/huge.buj");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxKeptFileSize + 1)); // sparse: nothing is written
    }
    const struct {
        QString File;
        QString Cause;
    } cases[] = {
        {fifo, QStringLiteral("The name does not name a regular file")},
        {zero, QStringLiteral("The name does not name a regular file")},
        {huge, QStringLiteral("The file is too large")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        RunWithin(10, [&] {
            QString text, error;
            EXPECT_FALSE(ReadTaskFileText(c.File, QStringLiteral("Global"), text, error));
            EXPECT_TRUE(error.contains(c.File) && error.contains(c.Cause)) << error.toStdString();
            const std::function<void()> readers[] = {
                [&] { ReadCheckedTaskFile(c.File, QStringLiteral("Global")); },
                [&] { TUnicodeIniFile::CreateForRead(c.File); },
                [&] { TMemIniFile ini(c.File); },
            };
            for (const auto &read : readers) {
                try {
                    read();
                    ADD_FAILURE() << "read";
                } catch (const Exception &e) {
                    EXPECT_TRUE(e.Message().contains(c.File) && e.Message().contains(c.Cause))
                        << e.Message().toStdString();
                }
            }
        });
    }
}

// Users link task files: a link to a regular file reads as the file.
TEST(KeptFileReadsTest, LinkToATaskFileReads)
{
    const QString dir = MakeTempDir(QStringLiteral("linked"));
    const QString real = dir + QStringLiteral("/real.buj");
    WriteBytes(real, "[Global]\r\nDestination=/d\r\n");
    const QString link = dir + QStringLiteral("/link.buj");
    ASSERT_TRUE(QFile::link(real, link));
    QString text, error;
    ASSERT_TRUE(ReadTaskFileText(link, QStringLiteral("Global"), text, error)) << error.toStdString();
    EXPECT_EQ(ReadCheckedTaskFile(link, QStringLiteral("Global")).ReadString(QStringLiteral("Global"),
                                                                          QStringLiteral("Destination"), QString()),
              QStringLiteral("/d"));
    EXPECT_EQ(TMemIniFile(link).ReadString(QStringLiteral("Global"), QStringLiteral("Destination"), QString()),
              QStringLiteral("/d"));
}

} // namespace
