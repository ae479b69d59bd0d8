#include "common/TestUtils.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/SysErrors.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

using namespace vl;

TEST(File, OpenReportsProgramErrors)
{
    const QString dir = test::MakeTempDir();
    const QString existing = dir + QStringLiteral("/existing");
    test::WriteBytes(existing, "x");
    struct Case {
        QString Path;
        TFile::TAccess Access;
        TFile::TCreate Create;
        uint32_t Expected;
    };
    const Case cases[] = {
        {dir + QStringLiteral("/none"), TFile::faRead, TFile::fcOpenExisting, ERROR_FILE_NOT_FOUND},
        {dir + QStringLiteral("/none/f"), TFile::faWrite, TFile::fcCreateAlways, ERROR_PATH_NOT_FOUND},
        {dir + QStringLiteral("/none/f"), TFile::faRead, TFile::fcOpenExisting, ERROR_PATH_NOT_FOUND},
        {existing, TFile::faWrite, TFile::fcCreateNew, ERROR_FILE_EXISTS},
        {dir, TFile::faWrite, TFile::fcOpenExisting, ERROR_DIRECTORY},
        {existing, TFile::faReadWrite, TFile::fcOpenExisting, ERROR_SUCCESS},
    };
    for (const Case &c : cases) {
        TFile f;
        EXPECT_EQ(f.Open(c.Path, c.Access, c.Create), c.Expected) << c.Path.toStdString();
        EXPECT_EQ(f.IsOpen(), c.Expected == ERROR_SUCCESS);
    }
}

TEST(File, ReadWriteSeekTruncate)
{
    const QString path = test::MakeTempDir() + QStringLiteral("/f");
    TFile f;
    ASSERT_EQ(f.Open(path, TFile::faReadWrite, TFile::fcCreateNew, 0600), ERROR_SUCCESS);
    EXPECT_TRUE(fcntl(f.Handle(), F_GETFD) & FD_CLOEXEC);
    QByteArray data((1 << 20) + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    int64_t done = 0, pos = -1, size = -1;
    ASSERT_EQ(f.Write(data.constData(), data.size(), done), ERROR_SUCCESS);
    EXPECT_EQ(done, data.size());
    ASSERT_EQ(f.Seek(0, SEEK_SET, pos), ERROR_SUCCESS);
    EXPECT_EQ(pos, 0);
    QByteArray back(data.size() + 100, '\0');
    ASSERT_EQ(f.Read(back.data(), back.size(), done), ERROR_SUCCESS);
    EXPECT_EQ(done, data.size()) << "a short count with success means end of file";
    back.resize(done);
    EXPECT_EQ(back, data);

    ASSERT_EQ(f.Truncate(10), ERROR_SUCCESS);
    ASSERT_EQ(f.Size(size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(f.Sync(), ERROR_SUCCESS);

    TFile moved(std::move(f));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
}

// A pipe nobody writes to would block an open for reading for ever, a
// device gives endless or no data: neither opens for reading, and the open
// returns at once.
TEST(File, ReadingRefusesPipesAndDevicesWithoutWaiting)
{
    const QString dir = test::MakeTempDir();
    const QString fifo = dir + QStringLiteral("/pipe");
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        auto open = std::async(std::launch::async, [path] {
            TFile f;
            return f.Open(path, TFile::faRead);
        });
        if (open.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the blocked open end before failing.
            const int writer = ::open(path.toUtf8().constData(), O_WRONLY | O_NONBLOCK);
            open.wait();
            if (writer >= 0)
                ::close(writer);
            FAIL() << "the open waited for a writer";
        }
        EXPECT_EQ(open.get(), ERROR_NOT_SUPPORTED);
    }
    TFile f;
    EXPECT_EQ(f.Open(dir, TFile::faRead), ERROR_SUCCESS) << "folders still open for reading";
}

// A pipe that no one reads, put where a log or a copy goes, would block an
// open for writing for ever: the open fails at once; with a reader it
// opens, and writes wait as they do on any pipe.
TEST(File, WritingToAPipeWithoutReaderDoesNotWait)
{
    const QString dir = test::MakeTempDir();
    const QString fifo = dir + QStringLiteral("/pipe");
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    auto open = std::async(std::launch::async, [&] {
        TFile f;
        return f.Open(fifo, TFile::faWrite, TFile::fcOpenExisting);
    });
    if (open.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked open end before failing.
        const int reader = ::open(fifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
        open.wait();
        if (reader >= 0)
            ::close(reader);
        FAIL() << "the open waited for a reader";
    }
    EXPECT_EQ(open.get(), ERROR_BAD_FILE_TYPE);
    const int reader = ::open(fifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TFile f;
    ASSERT_EQ(f.Open(fifo, TFile::faWrite, TFile::fcOpenExisting), ERROR_SUCCESS);
    EXPECT_EQ(fcntl(f.Handle(), F_GETFL) & O_NONBLOCK, 0) << "writes wait as on any file";
    ::close(reader);
}

TEST(File, FullDiskIsReported)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is missing";
    TFile f;
    ASSERT_EQ(f.Open(QStringLiteral("/dev/full"), TFile::faWrite), ERROR_SUCCESS);
    const QByteArray data(4096, 'x');
    int64_t done = -1;
    EXPECT_EQ(f.Write(data.constData(), data.size(), done), ERROR_DISK_FULL);
    EXPECT_EQ(done, 0);
}

// The lock of a whole file, taken through a descriptor open for reading
// only: one open file holds it at a time, a byte-range lock does not stand
// in its way, and closing the holder frees it.
TEST(File, WholeFileLockHoldsAgainstOtherOpensOfTheFile)
{
    const QString path = test::MakeTempDir(QStringLiteral("lock")) + QStringLiteral("/task.buj");
    test::WriteBytes(path, "[Global]\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    TFile first, second, ranged;
    ASSERT_EQ(first.Open(path, TFile::faRead), ERROR_SUCCESS);
    ASSERT_EQ(second.Open(path, TFile::faRead), ERROR_SUCCESS);
    ASSERT_EQ(ranged.Open(path, TFile::faRead), ERROR_SUCCESS);
    EXPECT_EQ(TryLockRange(ranged.Handle(), 0, 10, false), ERROR_SUCCESS);
    EXPECT_EQ(TryLockWholeFile(first.Handle()), ERROR_SUCCESS);
    EXPECT_EQ(TryLockWholeFile(first.Handle()), ERROR_SUCCESS) << "the holder may ask again";
    EXPECT_EQ(TryLockWholeFile(second.Handle()), ERROR_LOCK_VIOLATION);
    first.Close();
    EXPECT_EQ(TryLockWholeFile(second.Handle()), ERROR_SUCCESS);
}
