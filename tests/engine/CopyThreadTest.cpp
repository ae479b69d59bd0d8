// The copy-thread base: plain copies through temporary files, the data
// loops and their error codes, pause and cancel, progress, the write stream.
#include "engine/CopyWorker.h"
#include "engine/WinCopyThread.h"
#include "engine/Encryption.h"
#include "engine/ExtFileTools.h"
#include "platform/File.h"
#include "engine/FilePropUtils.h"

#include "common/RawFs.h"
#include "common/TestUtils.h"
#include "core/PathUtils.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace vl {
namespace {

using namespace vl::test;

using TCall = std::tuple<TFileAction, int64_t, bool>;

// Progress calls as the owner sees them; each must arrive on the owning thread.
struct TProgressLog {
    std::vector<TCall> Calls;
    // Set when the log is constructed, so the log has to be made on the thread that owns the copy
    // thread and handles its messages.
    std::thread::id Owner = std::this_thread::get_id();
    bool WrongThread = false;

    TFileProgressEvent Handler()
    {
        // The handler keeps a pointer to this log, so the log must outlive the last progress call.
        // RunToEnd helps by delivering posted calls before it returns. Calls has no lock, as the
        // calls are expected on the owning thread alone.
        return [this](TFileAction a, int64_t c, bool s) {
            if (std::this_thread::get_id() != Owner)
                WrongThread = true;
            Calls.emplace_back(a, c, s);
        };
    }
};

// The function returns void because ASSERT_TRUE needs that. A timeout after 60 seconds marks the
// test as failed but leaves only this helper, so the caller goes on to its own checks.
void RunToEnd(const std::shared_ptr<TThread> &t)
{
    t->Start();
    ASSERT_TRUE(t->WaitFor(60000));
    ProcessMessages(); // progress posted just before the end
}

QByteArray RandomData(int64_t size, uint32_t seed = 7)
{
    // A fixed seed makes the bytes the same on every run, so a failure can be repeated. The buffer
    // starts uninitialized and the loop fills every byte with the low eight bits of a generator
    // value.
    std::mt19937 rng(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(rng());
    return data;
}

uint32_t Crc(const QByteArray &data)
{
    // Computed over the whole buffer in one call, as an independent value for the CRC that the
    // threads build block by block. zlib takes the length as uInt, so the data has to stay below 4
    // GiB.
    return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QStringList Entries(const QString &dir)
{
    QStringList names;
    // The iterator skips . and .. but returns other names with a leading dot, so a leftover such
    // as .dst.bin.vltmp shows up in the lists and counts the tests compare. Its order is
    // unspecified, hence the sort below.
    for (const auto &e : std::filesystem::directory_iterator(N(dir).toStdString()))
        names.append(DecodeFileName(QByteArray::fromStdString(e.path().filename().string())));
    names.sort();
    return names;
}

mode_t ModeOf(const QString &path)
{
    struct stat s {};
    // lstat does not follow a link, so the mode is that of the entry itself. If the call fails,
    // the zeroed structure makes the result 0 besides the reported failure. The mask drops the
    // file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(::lstat(N(path).constData(), &s), 0);
    return s.st_mode & 07777;
}

void SetTimes(const QString &path, time_t atime, time_t mtime)
{
    const timespec ts[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, N(path).constData(), ts, 0), 0);
}

// A copy thread whose body is given by the test, with the protected
// operations opened up.
class TProbeThread : public TCopyThread {
public:
    using TBody = std::function<int32_t(TProbeThread &)>;
    // The body runs on the worker thread and usually refers to locals of the test, so the test has
    // to wait for the end, as RunToEnd does, before those locals go away.
    TProbeThread(const QString &src, const QString &dst, int32_t bufSize, TBody body)
        : TCopyThread(src, dst, bufSize), FBody(std::move(body)) {}

    using TCopyThread::AttachEncryption;
    using TCopyThread::CompareStreams;
    using TCopyThread::CopyBlocks;
    using TCopyThread::CreateTempStream;
    using TCopyThread::CTotal;
    using TCopyThread::DeflateStream;
    using TCopyThread::FCompress;
    using TCopyThread::FCrc;
    using TCopyThread::FreeTempStream;
    using TCopyThread::FVerify;
    using TCopyThread::InflateStream;
    using TCopyThread::InflateToTrailer;
    using TCopyThread::OpenForVerify;
    using TCopyThread::PlainCopy;
    using TCopyThread::SetSysError;
    using TCopyThread::UTotal;
    using TCopyThread::WriteStaged;
    using TCopyThread::sDest;

    int32_t Raw = -1; // the body's own result, before the operation bits

protected:
    // Raw keeps what the body returned, while ErrorCode shows it after Finish. A body that returns
    // 0x116 ends with 0x1116, since a new thread's ErrorType is 0x1000. A Raw of -1 means that the
    // body never ran.
    void Execute() override
    {
        Raw = FBody(*this);
        Finish(Raw);
    }

private:
    TBody FBody;
};

std::shared_ptr<TProbeThread> Probe(TProbeThread::TBody body, int32_t bufSize = 4,
                                    const QString &src = QString(), const QString &dst = QString())
{
    // The default buffer of 4 bytes turns ten bytes of data into blocks of 4, 4 and 2, small
    // enough to list every progress call. The paths may stay empty when the body works on its own
    // streams.
    return std::make_shared<TProbeThread>(src, dst, bufSize, std::move(body));
}

// A memory stream with scripted failures.
class TFakeStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    // When set, a script replaces the base call completely: the stream does not move or store
    // anything unless the script does so. An empty one leaves the normal memory stream behaviour.
    std::function<int64_t(void *, int64_t)> OnRead;
    std::function<int64_t(const void *, int64_t)> OnWrite;
    // LastError returns this whether or not a call failed. Left at 0, it shows which error the
    // copy code supplies on its own.
    uint32_t Error = 0;
    int Reads = 0;
    bool SizeFails = false;

    int64_t Read(void *buffer, int64_t count) override
    {
        // Counted before the script runs, so a failing read counts too, and a total of 0 proves
        // that no read was tried.
        ++Reads;
        return OnRead ? OnRead(buffer, count) : TMemoryStream::Read(buffer, count);
    }
    int64_t Write(const void *buffer, int64_t count) override
    {
        return OnWrite ? OnWrite(buffer, count) : TMemoryStream::Write(buffer, count);
    }
    int64_t Size() override { return SizeFails ? -1 : TMemoryStream::Size(); }
    uint32_t LastError() const override { return Error; }
};

class CopyThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a new folder. Src and Dst are only names in it, and neither file exists
        // until the test writes it.
        Dir = MakeTempDir(QStringLiteral("copy"));
        Src = Dir + QStringLiteral("/src.bin");
        Dst = Dir + QStringLiteral("/dst.bin");
    }
    QString Dir, Src, Dst;
};

// ---- Plain copies ----

// The owner waits for a file given to the copy worker the moment Give
// returns, before the worker has woken up: the wait must last until the
// copy is on disk under its name.
TEST_F(CopyThreadTest, WaitRightAfterGivingToTheWorkerLastsUntilTheCopyIsDone)
{
    const QByteArray data(256 * 1024, 'w');
    WriteBytes(Src, data);
    const std::shared_ptr<TCopyWorker> worker = TCopyWorker::Create();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Each round needs a name of its own, because Overwrite is off and a second copy to the
        // same name would be refused. Twenty rounds give the race between Give and WaitFor more
        // chances to show.
        const QString dest = Dst + QString::number(i);
        auto t = std::make_shared<TWinCopyThread>(Src, dest, nullptr, TCopyOptions(0), 64 * 1024);
        ASSERT_TRUE(worker->Give(t));
        ASSERT_TRUE(t->WaitFor());
        EXPECT_TRUE(t->Done());
        EXPECT_EQ(t->ErrorCode(), 0u);
        EXPECT_EQ(ReadBytes(dest), data);
    }
    worker->Stop();
}

TEST_F(CopyThreadTest, EmptySourceGivesEmptyFileInOnePass)
{
    WriteRaw(Src, QByteArray());
    auto t = std::make_shared<TCopyThread>(Src, Dst, 65536);
    TProgressLog log;
    t->SetOnProgress(log.Handler());
    RunToEnd(t);
    EXPECT_EQ(t->ErrorCode(), 0);
    EXPECT_EQ(t->Ratio(), -1);
    EXPECT_TRUE(t->SysErrorMsg().isEmpty());
    EXPECT_EQ(ReadRaw(Dst), QByteArray());
    EXPECT_FALSE(log.WrongThread);
    // The opening call carries the negated size, which is 0 for an empty file, so it differs from
    // the closing call only in its last value.
    const std::vector<TCall> expected{{TFileAction::acCopy, 0, false}, {TFileAction::acCopy, 0, true}};
    EXPECT_EQ(log.Calls, expected);
    EXPECT_EQ(Entries(Dir), QStringList({QStringLiteral("dst.bin"), QStringLiteral("src.bin")}));
}

TEST_F(CopyThreadTest, FailuresBeforeCopyingCreateNothing)
{
    struct TCase {
        const char *Name;
        bool SourceExists;
        QString Dest;
        int32_t Code;
    };
    const TCase cases[] = {
        {"missing source", false, Dst, 0x110E},
        {"empty destination name", true, QString(), 0x1101},
        {"destination folder missing", true, Dir + QStringLiteral("/no/dst.bin"), 0x1101},
        {"source is a folder", false, Dst, 0x110E},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString dir = MakeTempDir(QStringLiteral("fail"));
        const QString src = dir + QStringLiteral("/src");
        if (c.SourceExists)
            WriteRaw(src, "data");
        // This case has SourceExists false so that no file is written under the name where the
        // folder has to go.
        if (QString::fromLatin1(c.Name) == QStringLiteral("source is a folder"))
            MkDir(src);
        // A Dest equal to Dst only marks the normal case and is replaced by a name in this round's
        // folder, so that a file created by mistake would show in the count below. The other two
        // destinations are used as they stand.
        const QString dst = c.Dest == Dst ? dir + QStringLiteral("/dst") : c.Dest;
        auto t = std::make_shared<TCopyThread>(src, dst, 4096);
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), c.Code);
        // At most the source itself may be in the folder. A folder as source counts as existing,
        // so one entry is right there too, while a missing source has to leave nothing at all.
        EXPECT_EQ(Entries(dir).size(), Exists(src) ? 1 : 0) << Entries(dir).join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(CopyThreadTest, FolderAtDestinationIsRefusedBeforeCopying)
{
    WriteRaw(Src, QByteArray(200000, 'f'));
    MkDir(Dst);
    auto t = std::make_shared<TCopyThread>(Src, Dst, 4096);
    // Overwrite is on to show that it covers files only: a folder under the destination name is
    // refused all the same.
    t->Overwrite = true;
    TProgressLog log;
    t->SetOnProgress(log.Handler());
    RunToEnd(t);
    EXPECT_EQ(t->ErrorCode(), 0x1101);
    EXPECT_TRUE(t->SysErrorMsg().contains(QStringLiteral("Access denied"))) << t->SysErrorMsg().toStdString();
    EXPECT_TRUE(log.Calls.empty()); // refused before any data was copied
    EXPECT_EQ(Entries(Dir), QStringList({QStringLiteral("dst.bin"), QStringLiteral("src.bin")}));
}

TEST_F(CopyThreadTest, ExistingDestinationWithoutOverwriteIsLeftAlone)
{
    WriteRaw(Src, "new data");
    WriteRaw(Dst, "old");
    auto t = std::make_shared<TCopyThread>(Src, Dst, 4096);
    RunToEnd(t);
    EXPECT_EQ(t->ErrorCode(), 0x1101);
    // 0x50 is 80, file exists. The high word is 0 because the name was found taken at the start;
    // when the final rename finds it taken, as in DestinationCreatedMeanwhileIsNotReplaced, the
    // text shows 0x00070050.
    EXPECT_EQ(t->SysErrorMsg(), QStringLiteral("System error: The file exists (0x00000050)"));
    EXPECT_EQ(ReadRaw(Dst), QByteArray("old"));
    EXPECT_EQ(Entries(Dir).size(), 2);
}

TEST_F(CopyThreadTest, OverwriteReplacesReadOnlyDestination)
{
    WriteRaw(Src, "new data", 0640);
    // A rename onto this file needs write access to the folder and not to the file, so mode 0444
    // must not stop the copy. The new file then has the source's 0640 and nothing of the old mode.
    WriteRaw(Dst, "old", 0444);
    auto t = std::make_shared<TCopyThread>(Src, Dst, 4096);
    t->Overwrite = true;
    RunToEnd(t);
    EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
    EXPECT_EQ(ReadRaw(Dst), QByteArray("new data"));
    EXPECT_EQ(ModeOf(Dst), mode_t(0640));
    EXPECT_EQ(Entries(Dir).size(), 2);
}

TEST_F(CopyThreadTest, DestinationGetsSourceModeWhateverTheUmask)
{
    const struct {
        // With 0640 and a umask of 0077, a file merely created with the source's mode would end up
        // as 0600, so the mode has to be set explicitly. The source is made writable again after
        // each round, or the next write to it could fail after 0444.
        mode_t Mode, Umask;
    } cases[] = {{0640, 0077}, {0600, 0}, {0755, 0022}, {0444, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Mode);
        const QString dst = Dir + QStringLiteral("/m%1").arg(c.Mode, 0, 8);
        WriteRaw(Src, "x");
        ASSERT_EQ(::chmod(N(Src).constData(), c.Mode), 0);
        // The umask belongs to the whole process and so also applies to the worker thread. It is
        // put back right after the run, before any check.
        const mode_t old = ::umask(c.Umask);
        auto t = std::make_shared<TCopyThread>(Src, dst, 4096);
        // Even with CopyAttr off, the permission bits are expected to follow the source.
        t->CopyAttr = false;
        RunToEnd(t);
        ::umask(old);
        EXPECT_EQ(t->ErrorCode(), 0);
        EXPECT_EQ(ModeOf(dst), c.Mode);
        ::chmod(N(Src).constData(), 0644);
    }
}

TEST_F(CopyThreadTest, LastWriteTimeCopiedAndAccessTimeOnlyWithAllTimes)
{
    WriteRaw(Src, "timed");
    for (const bool allTimes : {false, true}) {
        SCOPED_TRACE(allTimes);
        // Reading the source may move its access time: set both each time.
        SetTimes(Src, 946684800 /* 2000-01-01 */, 981158400 /* 2001-02-03 */);
        const QString dst = Dir + (allTimes ? QStringLiteral("/all") : QStringLiteral("/last"));
        auto t = std::make_shared<TCopyThread>(Src, dst, 4096);
        // On this platform the flag for the creation time decides about the access time: off, only
        // the modification time is carried over.
        t->CopyCreationTime = allTimes;
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0);
        struct stat s {};
        ASSERT_EQ(::stat(N(dst).constData(), &s), 0);
        EXPECT_EQ(s.st_mtim.tv_sec, 981158400);
        // The comparison works in both directions: the year 2000 has to appear with the flag on
        // and must not appear with it off.
        EXPECT_EQ(s.st_atim.tv_sec == 946684800, allTimes);
    }
}

TEST_F(CopyThreadTest, KernelCopyAndBlockLoopGiveTheSameBytes)
{
    // Verification needs the CRC, so that copy runs through the block loop.
    const QByteArray data = RandomData(3 * 65536 + 17);
    WriteRaw(Src, data);
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        const QString dst = Dir + (verify ? QStringLiteral("/loop") : QStringLiteral("/kernel"));
        auto t = Probe([verify](TProbeThread &p) {
            // Set by the body on the worker before PlainCopy chooses its data path, which is what
            // makes one test cover both paths.
            p.FVerify = verify;
            return p.PlainCopy();
        }, 65536, Src, dst);
        TProgressLog log;
        t->SetOnProgress(log.Handler());
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
        EXPECT_EQ(ReadRaw(dst), data);
        // Without verification no CRC is computed and Crc stays 0, since the kernel moves the data
        // without the thread seeing it.
        EXPECT_EQ(t->Crc(), verify ? Crc(data) : 0u);
        // The kernel copies in steps of at least a mebibyte.
        const std::vector<TCall> expected =
            verify ? std::vector<TCall>{{TFileAction::acCopy, -data.size(), false},
                                        {TFileAction::acCopy, 65536, true},
                                        {TFileAction::acCopy, 131072, true},
                                        {TFileAction::acCopy, 196608, true},
                                        {TFileAction::acCopy, data.size(), true}}
                   : std::vector<TCall>{{TFileAction::acCopy, -data.size(), false},
                                        {TFileAction::acCopy, data.size(), true}};
        // The size is 3 * 65536 + 17 = 196625. The block loop reports 65536, 131072, 196608 and
        // 196625, while the kernel copy is done in one step because the file is smaller than a
        // mebibyte.
        EXPECT_EQ(log.Calls, expected);
    }
}

// A large file is sent to its device while it is copied, by either data
// path; a part that cannot be sent fails the copy, which leaves nothing
// under the destination's name.
TEST_F(CopyThreadTest, LargeFileWrittenBehindAndAFailedWriteBehindFailsTheCopy)
{
    const QByteArray data = RandomData(20 * 1024 * 1024 + 5);
    WriteRaw(Src, data);
    for (const bool fail : {false, true})
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(testing::Message() << "fail " << fail << " verify " << verify);
            const QString dst = Dir + (verify ? QStringLiteral("/loop") : QStringLiteral("/kernel"));
            // The setting is global and not tied to one thread, so it is cleared directly after
            // the run and before the first check; otherwise it would reach later copies.
            SetWritebackFailureForTesting(fail ? uint32_t(ERROR_IO_DEVICE) : 0u);
            auto t = Probe([verify](TProbeThread &p) {
                p.FVerify = verify;
                return p.PlainCopy();
            }, 65536, Src, dst);
            RunToEnd(t);
            SetWritebackFailureForTesting(0);
            if (!fail) {
                EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
                EXPECT_EQ(ReadRaw(dst), data);
                // The failing rounds use the same two names. A file left here would get those
                // copies refused for an existing name, and the check that nothing exists there
                // would fail.
                RemoveFile(dst);
                continue;
            }
            EXPECT_EQ(ErrorNumber(t->ErrorCode()), feWriteFile) << t->SysErrorMsg().toStdString();
            EXPECT_TRUE(t->SysErrorMsg().contains(QStringLiteral("Input/output error"))) << t->SysErrorMsg().toStdString();
            EXPECT_FALSE(Exists(dst));
        }
    EXPECT_EQ(Entries(Dir), QStringList{QStringLiteral("src.bin")});
}

TEST_F(CopyThreadTest, NameWithInvalidUtf8AndLongPathsCopy)
{
    QString deep = Dir;
    // Each element stays well below the 255 bytes a name may have; it is the whole path that grows
    // past 320 characters.
    while (deep.size() < 320)
        deep += QStringLiteral("/folder-with-a-rather-long-name");
    ASSERT_EQ(MakeDirs(deep), 0u);
    // A lone byte E9 followed by a dot is not valid UTF-8. The name has to pass through QString
    // and come out with the same byte, or the source would not be found.
    const QString latin = DecodeFileName(QByteArray("caf\xe9.txt"));
    const QString longName = QString(240, QLatin1Char('n'));
    const struct {
        QString Src, Dst;
    } cases[] = {
        {Dir + QLatin1Char('/') + latin, Dir + QStringLiteral("/copy-") + latin},
        {deep + QStringLiteral("/source.txt"), deep + QStringLiteral("/dest.txt")},
        {Dir + QStringLiteral("/long-src"), Dir + QLatin1Char('/') + longName},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(N(c.Dst).toStdString());
        WriteRaw(c.Src, "payload");
        auto t = std::make_shared<TCopyThread>(c.Src, c.Dst, 4096);
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
        EXPECT_EQ(ReadRaw(c.Dst), QByteArray("payload"));
    }
    EXPECT_TRUE(Exists(Dir + QStringLiteral("/copy-") + latin));
    // Encoding the name again has to give back the byte E9 and not a replacement character.
    EXPECT_TRUE(N(Dir + QStringLiteral("/copy-") + latin).endsWith("caf\xe9.txt"));
}

// ---- Pause and cancel ----

TEST_F(CopyThreadTest, PausedThreadSeesCancelOnlyWhenResumed)
{
    WriteRaw(Src, RandomData(100000));
    WriteRaw(Dst, "old");
    auto t = std::make_shared<TCopyThread>(Src, Dst, 4096);
    t->Overwrite = true;
    // Paused before Start, so the worker has no chance to copy anything before it reaches the
    // gate.
    t->SetPaused(true);
    EXPECT_TRUE(t->Paused());
    t->Start();
    EXPECT_FALSE(t->WaitFor(150));
    t->CancelThread();
    EXPECT_FALSE(t->WaitFor(150)); // nothing happens while paused
    EXPECT_EQ(ReadRaw(Dst), QByteArray("old"));
    t->SetPaused(false);
    ASSERT_TRUE(t->WaitFor(10000));
    // 0x1080 is the operation's 0x1000 with 0x80 for a cancelled run.
    EXPECT_EQ(t->ErrorCode(), 0x1080);
    EXPECT_EQ(ReadRaw(Dst), QByteArray("old"));
    EXPECT_EQ(Entries(Dir).size(), 2); // no temporary file left
    t->SetPaused(true);                // ignored once done
    EXPECT_FALSE(t->Paused());
}

// Cancels itself after the second block, in the middle of the copy.
class TSelfCancelThread : public TCopyThread {
public:
    // With FVerify on, the copy goes through the block loop, otherwise through the kernel copy, so
    // one class can cancel either path.
    TSelfCancelThread(const QString &s, const QString &d, bool verify) : TCopyThread(s, d, 65536) { FVerify = verify; }
    int64_t LastCount = 0;

protected:
    void DoProgress(TFileAction a, int64_t c, bool l) override
    {
        TCopyThread::DoProgress(a, c, l);
        LastCount = c;
        // The opening call has a negative count and does not trigger this. In the block loop the
        // second call reaches 131072; the kernel copy passes that mark with its first step of
        // 1048576.
        if (c >= 2 * 65536)
            CancelThread();
    }
};

TEST_F(CopyThreadTest, CancelMidCopyLeavesExistingDestinationAndNoTempFile)
{
    // Four mebibytes leave plenty uncopied after the cancel on both paths: the block loop stops at
    // 128 KiB, the kernel copy at 1 MiB.
    const QByteArray data = RandomData(4 << 20);
    WriteRaw(Src, data);
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        WriteRaw(Dst, "old");
        auto t = std::make_shared<TSelfCancelThread>(Src, Dst, verify);
        t->Overwrite = true;
        RunToEnd(t);
        // LastCount, checked next, also proves that no further block was reported after the
        // cancel, since a later call would have overwritten it.
        EXPECT_EQ(t->ErrorCode(), 0x1080);
        // The kernel's copy steps a mebibyte at a time.
        EXPECT_EQ(t->LastCount, verify ? 2 * 65536 : 1 << 20);
        EXPECT_EQ(ReadRaw(Dst), QByteArray("old"));
        EXPECT_EQ(Entries(Dir).size(), 2) << Entries(Dir).join(QLatin1Char(',')).toStdString();
    }
}

// Another program creates the destination name while the copy runs.
class TRacedCopy : public TCopyThread {
public:
    using TCopyThread::TCopyThread;

protected:
    void DoProgress(TFileAction a, int64_t c, bool l) override
    {
        TCopyThread::DoProgress(a, c, l);
        // The opening call with its negative count is skipped. With four bytes of source the first
        // positive call comes once the data is written but before the file gets its name, so the
        // name is free at the start and taken at the rename.
        if (c > 0)
            WriteRaw(DestName, "first");
    }
};

TEST_F(CopyThreadTest, DestinationCreatedMeanwhileIsNotReplaced)
{
    WriteRaw(Src, "mine");
    auto t = std::make_shared<TRacedCopy>(Src, Dst, 4096);
    RunToEnd(t);
    EXPECT_EQ(t->ErrorCode(), 0x1101);
    // 80 again, now with 7 in the high word: the refusal comes from the system call that gives the
    // file its name and not from the check at the start.
    EXPECT_EQ(t->SysErrorMsg(), QStringLiteral("System error: The file exists (0x00070050)"));
    EXPECT_EQ(ReadRaw(Dst), QByteArray("first"));
    EXPECT_EQ(Entries(Dir).size(), 2);
}

TEST_F(CopyThreadTest, AbandonedWorkerWritesNothing)
{
    WriteRaw(Src, RandomData(100000));
    WriteRaw(Dst, "old");
    auto t = std::make_shared<TCopyThread>(Src, Dst, 4096);
    t->Overwrite = true;
    t->SetPaused(true);
    t->Start();
    EXPECT_FALSE(t->WaitFor(100));
    // Unlike CancelThread in the test of the paused thread, which leaves the worker waiting,
    // Abandon needs no SetPaused(false) after it. The end code is the same 0x1080.
    t->Abandon(); // opens the gate; the worker must stop without writing
    ASSERT_TRUE(t->WaitFor(10000));
    EXPECT_EQ(t->ErrorCode(), 0x1080);
    EXPECT_EQ(ReadRaw(Dst), QByteArray("old"));
    EXPECT_EQ(Entries(Dir).size(), 2);
}

// ---- Data loops ----

TEST_F(CopyThreadTest, CopyBlocksReportsEveryBlockAndTheCrc)
{
    const QByteArray data("0123456789");
    for (const bool withDest : {true, false}) {
        SCOPED_TRACE(withDest);
        TMemoryStream in(data), out;
        // Without a destination the loop only reads and computes the CRC, and it reports that as
        // acPrepare instead of acCopy. CopyBlocks makes no opening call with a negative size; the
        // callers that want one make it themselves.
        auto t = Probe([&](TProbeThread &p) { return p.CopyBlocks(in, withDest ? &out : nullptr, true, data.size()); });
        TProgressLog log;
        t->SetOnProgress(log.Handler());
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0);
        EXPECT_EQ(t->Crc(), Crc(data));
        EXPECT_EQ(out.Data(), withDest ? data : QByteArray());
        const TFileAction a = withDest ? TFileAction::acCopy : TFileAction::acPrepare;
        // With the 4-byte buffer the ten bytes end at 4, 8 and 10: each count is the total so far
        // and not the size of the block.
        const std::vector<TCall> expected{{a, 4, true}, {a, 8, true}, {a, 10, true}};
        EXPECT_EQ(log.Calls, expected);
    }
}

TEST_F(CopyThreadTest, CopyBlocksErrorCodes)
{
    struct TCase {
        const char *Name;
        // Runs after both streams exist and before the thread starts, and may script either side.
        // The low digits of the code then tell what failed: 07 a full disk, 05 another write
        // error, 04 a read error.
        std::function<void(TFakeStream &in, TFakeStream &out)> Arrange;
        int32_t Code;
        const char *Message;
    };
    const TCase cases[] = {
        {"disk full raised", [](TFakeStream &, TFakeStream &o) { o.OnWrite = [](const void *, int64_t) -> int64_t { throw EWriteFileStreamError(112); }; },
         0x1107, "System error: There is not enough space on the disk (0x00000070)"},
        {"access denied raised", [](TFakeStream &, TFakeStream &o) { o.OnWrite = [](const void *, int64_t) -> int64_t { throw EWriteFileStreamError(5); }; },
         0x1105, "System error: Access denied (0x00000005)"},
        {"other exception", [](TFakeStream &, TFakeStream &o) { o.OnWrite = [](const void *, int64_t) -> int64_t { throw EWriteError(QStringLiteral("boom")); }; },
         0x1105, "boom"},
        {"short write", [](TFakeStream &, TFakeStream &o) { o.Error = 112; o.OnWrite = [](const void *, int64_t n) { return n - 1; }; },
         0x1107, "System error: There is not enough space on the disk (0x00070070)"},
        {"failed write", [](TFakeStream &, TFakeStream &o) { o.Error = 5; o.OnWrite = [](const void *, int64_t) { return int64_t(-1); }; },
         0x1105, "System error: Access denied (0x00070005)"},
        {"failed read", [](TFakeStream &i, TFakeStream &) { i.Error = 1117; i.OnRead = [](void *, int64_t) { return int64_t(-1); }; },
         0x1104, "System error: Input/output error of the device (0x0007045D)"},
        {"source shrank", [](TFakeStream &i, TFakeStream &) { i.SetSize(6); }, 0x1104, "System error: End of file reached (0x00070026)"},
        {"read raises", [](TFakeStream &i, TFakeStream &) { i.OnRead = [](void *, int64_t) -> int64_t { throw EReadError(QStringLiteral("bad sector")); }; },
         0x1104, "bad sector"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeStream in(QByteArray("0123456789")), out;
        c.Arrange(in, out);
        // The message also shows which way an error came. Number 112 (0x70) thrown by the stream
        // appears as 0x00000070, but as 0x00070070 when a short write makes the thread ask
        // LastError. In the case of the shrunken source LastError is 0, so end of file, 38 or
        // 0x26, is supplied by the copy code.
        auto t = Probe([&](TProbeThread &p) { return p.CopyBlocks(in, &out, true, 10); });
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), c.Code);
        EXPECT_EQ(t->SysErrorMsg(), QString::fromUtf8(c.Message));
    }
}

TEST_F(CopyThreadTest, CompareStreamsCases)
{
    struct TCase {
        const char *Name;
        QByteArray Ref, Other;
        int32_t Raw;
        // When the sizes differ, the opening call is also the last one, so the count is the
        // negated reference size, -3 for "abc". A block that differs is still reported: a wrong
        // first byte ends at 4 and not at 0.
        int64_t LastCount; // the comparison stops at the first differing block
    };
    const TCase cases[] = {
        {"both empty", "", "", 0, 0},
        {"equal over several blocks", "0123456789", "0123456789", 0, 10},
        {"sizes differ", "abc", "abcd", 0x115, -3},
        {"last byte differs", "0123456789", "012345678X", 0x11E, 10},
        {"first byte differs", "0123456789", "X123456789", 0x11E, 4},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeStream ref(c.Ref), other(c.Other);
        ref.Seek(0, TSeekOrigin::soEnd); // the comparison starts at 0 whatever the positions
        auto t = Probe([&](TProbeThread &p) { return p.CompareStreams(ref, other, true); });
        TProgressLog log;
        t->SetOnProgress(log.Handler());
        RunToEnd(t);
        EXPECT_EQ(t->Raw, c.Raw);
        ASSERT_FALSE(log.Calls.empty());
        EXPECT_EQ(log.Calls.front(), TCall(TFileAction::acVerify, -c.Ref.size(), false));
        // With the buffer of 4, equal data ends at 10. For two empty streams the opening call
        // already gives 0.
        EXPECT_EQ(std::get<1>(log.Calls.back()), c.LastCount);
        if (c.Raw == 0x115) {
            EXPECT_EQ(ref.Reads + other.Reads, 0); // decided without reading
        }
    }
}

TEST_F(CopyThreadTest, CompareStreamsReadFailuresNameTheSide)
{
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second);
        TFakeStream ref(QByteArray("0123456789")), other(QByteArray("0123456789"));
        TFakeStream &failing = second ? other : ref;
        failing.Error = 5;
        failing.OnRead = [](void *, int64_t) { return int64_t(-1); };
        auto t = Probe([&](TProbeThread &p) { return p.CompareStreams(ref, other, false); });
        RunToEnd(t);
        // The same read error is 0x104 on the reference side and 0x304 on the other, so the extra
        // 0x200 tells the user which of the two files is unreadable.
        EXPECT_EQ(t->Raw, second ? 0x304 : 0x104);
        EXPECT_EQ(t->SysErrorMsg(), QStringLiteral("System error: Access denied (0x00070005)"));
    }
    // A size that cannot be read is a read failure of that side, not a
    // size mismatch, and never "equal" when both fail.
    const struct {
        bool RefFails, OtherFails;
        // When both sizes fail, the reference is named. Two failed sizes are both -1, so a plain
        // test for equality would take them for a match.
        int32_t Raw;
    } sizeCases[] = {{true, true, 0x104}, {true, false, 0x104}, {false, true, 0x304}};
    for (const auto &c : sizeCases) {
        SCOPED_TRACE(c.Raw);
        TFakeStream ref(QByteArray("0123456789")), other(QByteArray("0123456789"));
        ref.SizeFails = c.RefFails;
        other.SizeFails = c.OtherFails;
        // Both streams get the same error, so only the code tells which side the thread blamed.
        ref.Error = other.Error = 5;
        auto t = Probe([&](TProbeThread &p) { return p.CompareStreams(ref, other, false); });
        RunToEnd(t);
        EXPECT_EQ(t->Raw, c.Raw);
        EXPECT_EQ(ref.Reads + other.Reads, 0);
    }
}

TEST_F(CopyThreadTest, DeflateAndInflateRoundTrip)
{
    // Half of the data hardly packs and half packs very well, so the loops meet both output as
    // large as its input and output that is much smaller. The buffer of 1000 bytes makes them go
    // round several times.
    const QByteArray data = RandomData(5000).left(2500) + QByteArray(2500, 'a');
    TMemoryStream in(data), packed;
    auto deflate = Probe([&](TProbeThread &p) { return p.DeflateStream(in, packed, true); }, 1000);
    RunToEnd(deflate);
    ASSERT_EQ(deflate->ErrorCode(), 0);
    EXPECT_EQ(deflate->Crc(), Crc(data));
    ASSERT_GT(packed.Size(), 0);

    // The gzip trailer's 8 bytes after the data stay unread.
    TMemoryStream withTrailer(packed.Data() + QByteArray("TRAILER!"));
    TMemoryStream out;
    auto inflate = Probe([&](TProbeThread &p) { return p.InflateToTrailer(withTrailer, &out, true); }, 1000);
    RunToEnd(inflate);
    EXPECT_EQ(inflate->ErrorCode(), 0) << inflate->SysErrorMsg().toStdString();
    EXPECT_EQ(out.Data(), data);
    EXPECT_EQ(inflate->Crc(), Crc(data));
    // Inflating has to stop right in front of the last 8 bytes, because the next step of a gzip
    // reader takes its trailer from this position.
    EXPECT_EQ(withTrailer.Position(), packed.Size());

    // Damaged data, no data at all.
    QByteArray damaged = packed.Data();
    // Read as deflate data, a first byte of 0xFF asks for block type 3, which the format reserves,
    // so inflating fails at the start and not at some later point.
    damaged[0] = char(0xFF);
    damaged[1] = char(0xFF);
    TMemoryStream bad(damaged), sink;
    auto broken = Probe([&](TProbeThread &p) { return p.InflateStream(bad, &sink, true, damaged.size()); }, 1000);
    RunToEnd(broken);
    EXPECT_EQ(broken->ErrorCode(), 0x1104);
    EXPECT_FALSE(broken->SysErrorMsg().isEmpty());
    // Taking off the 8 trailer bytes leaves no packed data. That has to be a read error, since
    // even an empty file packs into a few bytes.
    TMemoryStream trailerOnly(QByteArray("TRAILER!"));
    auto empty = Probe([&](TProbeThread &p) { return p.InflateToTrailer(trailerOnly, &sink, true); }, 1000);
    RunToEnd(empty);
    EXPECT_EQ(empty->ErrorCode(), 0x1104);
}

// A small backup file goes out in one write: a short one is a full disk
// unless it reports another error, a failed one keeps its kind, a whole one
// is written as it is. The encrypted form counts every short write as a
// full disk.
TEST_F(CopyThreadTest, StagedBackupWriteFailuresMapToDiskFullOrWriteError)
{
    const QByteArray bytes = RandomData(5000);
    const struct {
        int64_t Room;   // bytes the target takes (-1: all)
        uint32_t Error; // its LastError after a short write
        int32_t Throws; // error number of an exception instead (0: none)
        // With this flag a short write counts as a full disk even when the stream reports access
        // denied: 100 bytes taken and error 5 give 0x1107 with it and 0x1105 without.
        bool ShortIsFull;
        int32_t Code;
    } cases[] = {
        {-1, 0, 0, false, 0},         {100, 112, 0, false, 0x1107}, {100, 0, 0, false, 0x1107},
        {0, 0, 112, false, 0x1107},   {0, 0, 5, false, 0x1105},     {100, 5, 0, false, 0x1105},
        {100, 5, 0, true, 0x1107},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Room << " " << c.Error << " " << c.Throws << " " << c.ShortIsFull);
        // Declared outside the body because the stream that fills it belongs to the thread and may
        // be used for as long as the thread runs.
        QByteArray written;
        auto t = Probe([&](TProbeThread &p) {
            auto out = std::make_unique<TFakeStream>();
            out->Error = c.Error;
            out->OnWrite = [&written, c](const void *buffer, int64_t count) -> int64_t {
                if (c.Throws)
                    throw EWriteFileStreamError(c.Throws);
                // With room for 100 of the 5000 bytes the stream takes 100 and says so, as a
                // nearly full disk would. A room of -1 takes everything.
                const int64_t n = c.Room < 0 ? count : std::min(count, c.Room);
                written.append(static_cast<const char *>(buffer), qsizetype(n));
                return n;
            };
            // The thread owns the stream from here on, and WriteStaged writes to sDest without
            // being given a target.
            p.sDest = std::move(out);
            return p.WriteStaged(bytes, c.ShortIsFull);
        });
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), c.Code);
        if (c.Code == 0) {
            EXPECT_EQ(written, bytes);
        }
    }
}

TEST_F(CopyThreadTest, DeflateWriteFailuresMapToDiskFullOrWriteError)
{
    for (const int32_t code : {112, 5}) {
        SCOPED_TRACE(code);
        // Random bytes hardly shrink, so there is a lot of packed data to write and the failing
        // write is certain to be reached.
        TMemoryStream in(RandomData(200000));
        TFakeStream out;
        out.OnWrite = [code](const void *, int64_t) -> int64_t { throw EWriteFileStreamError(code); };
        auto t = Probe([&](TProbeThread &p) { return p.DeflateStream(in, out, true); }, 65536);
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), code == 112 ? 0x1107 : 0x1105);
    }
}

// ---- Finish step, messages, ratio ----

TEST_F(CopyThreadTest, SystemErrorsKeepTheirNumberInTheMessage)
{
    const struct {
        // A bare number such as 5 is shown as 0x00070005. A code with a high word of its own, and
        // one with ERROR_ERRNO_BIT, are shown unchanged: 0x20000000 with 71 (0x47) gives
        // 0x20000047.
        uint32_t Code;
        const char *Message;
    } cases[] = {
        {5, "System error: Access denied (0x00070005)"},
        {0x80070005, "System error: Access denied (0x80070005)"},
        {0x00070050, "System error: The file exists (0x00070050)"},
        {ERROR_ERRNO_BIT | 71 /* EPROTO */, "System error: Protocol error (0x20000047)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Code);
        auto t = Probe([&](TProbeThread &p) {
            // Zero means no error and gives false, so a caller can use the result directly as the
            // answer to whether something failed.
            EXPECT_FALSE(p.SetSysError(0));
            EXPECT_TRUE(p.SetSysError(c.Code));
            return 0;
        });
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0); // a kept system error alone is no failure
        EXPECT_EQ(t->SysErrorMsg(), QString::fromUtf8(c.Message));
    }
}

TEST_F(CopyThreadTest, RatioRoundsHalvesToEven)
{
    const struct {
        // The ratio is the packed size in thousandths of the unpacked size, so 1 of 3 gives 333.
        // Of 2000, 1 is 0.5 and becomes 0, 3 is 1.5 and becomes 2, and 5 is 2.5 and becomes 2.
        // Without compression, or with nothing unpacked to divide by, it is -1.
        bool Compress;
        int64_t U, C;
        int32_t Ratio;
    } cases[] = {
        {true, 3, 1, 333}, {true, 2000, 1, 0}, {true, 2000, 3, 2}, {true, 2000, 5, 2},
        {true, 0, 0, -1},  {false, 10, 5, -1},
    };
    for (const auto &c : cases) {
        auto t = Probe([&](TProbeThread &p) {
            p.FCompress = c.Compress;
            p.UTotal = c.U;
            p.CTotal = c.C;
            return 0;
        });
        RunToEnd(t);
        EXPECT_EQ(t->Ratio(), c.Ratio) << c.U << "/" << c.C;
    }
}

TEST_F(CopyThreadTest, OpenForVerifyRetriesAndNamesThePause)
{
    auto t = Probe([&](TProbeThread &p) { return p.OpenForVerify(Dir + QStringLiteral("/missing")); });
    t->VerifyDelay = 1; // 40 ms between the 26 attempts
    const auto start = std::chrono::steady_clock::now();
    RunToEnd(t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(t->ErrorCode(), 0x1116);
    EXPECT_TRUE(t->SysErrorMsg().endsWith(QStringLiteral(" (1000ms)"))) << t->SysErrorMsg().toStdString();
    EXPECT_TRUE(t->SysErrorMsg().contains(QStringLiteral("missing")));
    // 26 attempts have 25 pauses between them, and 25 * 40 ms is the lower bound of 1000 ms. The
    // upper bound is loose so that a busy machine does not fail the test.
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 10000);

    // A cancel ends the waiting at once.
    auto c = Probe([&](TProbeThread &p) { return p.OpenForVerify(Dir + QStringLiteral("/missing")); });
    // A much longer delay keeps the thread in its waiting phase when the cancel comes. The end
    // within 2 seconds then shows that the pause is interrupted and not slept through.
    c->VerifyDelay = 100;
    c->Start();
    EXPECT_FALSE(c->WaitFor(100));
    c->CancelThread();
    ASSERT_TRUE(c->WaitFor(2000));
    EXPECT_EQ(c->ErrorCode(), 0x1080);
}

// ---- Write stream, temporary streams, options ----

TEST_F(CopyThreadTest, WriteStreamReplacesATempLeftByAKilledWriterButNotALiveOne)
{
    // A writer that was killed leaves its temporary file unlocked: the next
    // writer of the same file takes its place instead of leaving it behind.
    // A copy carries its source's mode: a read-only leftover goes too.
    for (const mode_t mode : {mode_t(0644), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        const QString stale = Dir + QStringLiteral("/.dst.bin.vltmp");
        // The first choice of temporary name is a fixed one, a dot before and .vltmp after the
        // file name. That is what lets the next writer find the leftover of a killed one.
        EXPECT_EQ(TempCopyName(Dst), stale);
        test::WriteBytes(stale, QByteArray(1000, 'x'));
        ASSERT_EQ(::chmod(stale.toUtf8().constData(), mode), 0);
        {
            TWriteFileStream w(Dst, true, kSequentialScan, 0);
            EXPECT_EQ(w.TempName(), stale);
            // The 1000 old bytes have to be gone before anything is written; otherwise the three
            // bytes written below would be followed by the rest of them.
            EXPECT_EQ(ReadRaw(stale), QByteArray());
            // A live writer holds its file: a second one must not take it,
            // nor may a run that clears leftovers.
            TWriteFileStream other(Dst, true, kSequentialScan, 0);
            // The second writer falls back to another name, which still has to be recognized as a
            // temporary one, or a run that clears leftovers would miss it after a crash. It is
            // never committed, so its file goes away with it at the end of the block.
            EXPECT_NE(other.TempName(), stale);
            EXPECT_TRUE(IsTempCopyName(LastPathElement(other.TempName())));
            EXPECT_FALSE(RemoveStaleTempCopy(stale));
            EXPECT_EQ(w.Write("abc", 3), 3);
            EXPECT_EQ(w.Commit(), 0u);
        }
        EXPECT_EQ(ReadRaw(Dst), QByteArray("abc"));
        EXPECT_EQ(Entries(Dir), QStringList{QStringLiteral("dst.bin")});
        QFile::remove(Dst);
    }
}

// A copy that replaces a file is written under a temporary name, which its
// owner renames onto the file only after the writer has finished. Until
// then the file is still held: a run clearing leftovers must not remove it
// as a killed writer's, whatever the writer (plain, gzip, verified).
TEST_F(CopyThreadTest, FinishedCopyUnderATemporaryNameIsHeldUntilItsOwnerLetsGo)
{
    WriteRaw(Src, RandomData(100 * 1024));
    const struct {
        const char *Name;
        TCopyOptions Options;
    } writers[] = {{"plain", TCopyOptions(0)},
                   {"gzip", CopyOptionBit(TCopyOption::coCompress)},
                   {"verified", CopyOptionBit(TCopyOption::coVerify)}};
    // The copy's destination is itself the temporary name for Dst, which is how an owner uses it
    // when it wants to rename the result later.
    const QString temp = TempCopyName(Dst);
    for (const auto &w : writers) {
        SCOPED_TRACE(w.Name);
        auto t = std::make_shared<TWinCopyThread>(Src, temp, nullptr, w.Options, 64 * 1024);
        t->SetTempDir(Dir + QLatin1Char('/'));
        RunToEnd(t);
        ASSERT_EQ(t->ErrorCode(), 0u) << t->SysErrorMsg().toStdString();
        ASSERT_TRUE(t->Committed());
        // The run is over and the file committed, yet the thread object still holds the lock on
        // it, so it does not count as a leftover.
        EXPECT_FALSE(RemoveStaleTempCopy(temp));
        EXPECT_TRUE(Exists(temp));
        // Once its owner lets go, what is left there is a leftover.
        t->ReleaseDestLock();
        // Removing the file also clears the name for the second copy below, which does not
        // overwrite.
        EXPECT_TRUE(RemoveStaleTempCopy(temp));
        EXPECT_FALSE(Exists(temp));
        // The thread object going away lets go as well.
        auto u = std::make_shared<TWinCopyThread>(Src, temp, nullptr, w.Options, 64 * 1024);
        u->SetTempDir(Dir + QLatin1Char('/'));
        RunToEnd(u);
        ASSERT_EQ(u->ErrorCode(), 0u) << u->SysErrorMsg().toStdString();
        EXPECT_FALSE(RemoveStaleTempCopy(temp));
        u.reset();
        // The worker drops its own reference just after it reports its end,
        // and the lock goes with the last reference: wait for that, bounded.
        bool removed = RemoveStaleTempCopy(temp);
        for (int i = 0; i < 1000 && !removed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            removed = RemoveStaleTempCopy(temp);
        }
        EXPECT_TRUE(removed);
        EXPECT_FALSE(Exists(temp));
    }
}

TEST_F(CopyThreadTest, WriteStreamWritesBesideAndCommitsByRename)
{
    {
        // 0604 is not a mode that a usual umask would leave on a new file, so finding it proves
        // that the value passed in was applied. The temporary file has it already, before the
        // rename.
        TWriteFileStream w(Dst, false, kSequentialScan, 0, 0604);
        const QString temp = w.TempName();
        EXPECT_TRUE(N(temp).startsWith(N(Dir + QStringLiteral("/.dst.bin."))));
        EXPECT_TRUE(temp.endsWith(QStringLiteral(".vltmp")));
        EXPECT_EQ(w.Write("abc", 3), 3);
        // The stream only writes, so a read fails with -1 and the null buffer is not touched.
        EXPECT_EQ(w.Read(nullptr, 1), -1);
        // Until Commit the data is visible only under the temporary name, so nobody can open a
        // half-written file under the final one.
        EXPECT_FALSE(Exists(Dst));
        EXPECT_EQ(ModeOf(temp), mode_t(0604));
        EXPECT_EQ(w.Commit(), 0u);
        EXPECT_TRUE(w.Committed());
        EXPECT_FALSE(Exists(temp));
    }
    EXPECT_EQ(ReadRaw(Dst), QByteArray("abc"));
    EXPECT_EQ(ModeOf(Dst), mode_t(0604));

    // Not committed: nothing stays behind.
    { TWriteFileStream w(Dir + QStringLiteral("/never"), true, kSequentialScan | kWriteThrough, 0); w.Write("x", 1); }
    EXPECT_EQ(Entries(Dir), QStringList{QStringLiteral("dst.bin")});

    // Without Overwrite: refused up front, and at the rename when the name
    // appeared meanwhile.
    try {
        TWriteFileStream w(Dst, false, kSequentialScan, 0);
        ADD_FAILURE() << "created over an existing file";
    } catch (const EWriteFileStreamError &e) {
        // 80 is the number for an existing file. The constructor throws it, while Commit returns
        // the same number when the name is taken later, so a caller has to handle both ways.
        EXPECT_EQ(e.ErrorCode(), 80);
    }
    const QString late = Dir + QStringLiteral("/late");
    {
        TWriteFileStream w(late, false, kSequentialScan, 0);
        w.Write("new", 3);
        WriteRaw(late, "first");
        EXPECT_EQ(w.Commit(), 80u);
    }
    EXPECT_EQ(ReadRaw(late), QByteArray("first"));
    EXPECT_EQ(Entries(Dir).size(), 2);

    // A name of 255 bytes still has room for its temporary name.
    const QString longName = Dir + QLatin1Char('/') + QString(255, QLatin1Char('L'));
    {
        TWriteFileStream w(longName, false, kSequentialScan, 0);
        EXPECT_EQ(w.Commit(), 0u);
    }
    EXPECT_TRUE(Exists(longName));
}

// A new file written without a name: nothing is in the folder until it is
// committed, then exactly the file; a name taken meanwhile by another file
// is never replaced; an uncommitted file leaves nothing; a thread's copy
// asked to be nameless takes its name the same way.
TEST_F(CopyThreadTest, UnnamedWriteStreamShowsOnlyWhenCommittedAndNeverReplaces)
{
    if (!UnnamedFilesWork(Dir))
        GTEST_SKIP() << "the test folder's file system makes no nameless files";
    {
        TWriteFileStream w(Dst, false, kSequentialScan, 0, 0604, QString(), true);
        // An empty name tells the owner that there is no temporary file to rename or clear.
        EXPECT_EQ(w.TempName(), QString());
        EXPECT_EQ(w.Write("abc", 3), 3);
        EXPECT_EQ(Entries(Dir), QStringList());
        EXPECT_EQ(w.Commit(), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(Dst).constData(), &st), 0);
        // The device and inode reported by the stream must be those of the file now found under
        // the name, so an owner can tell it from another file that replaces it later.
        EXPECT_EQ(w.Dev(), uint64_t(st.st_dev));
        EXPECT_EQ(w.Ino(), uint64_t(st.st_ino));
    }
    EXPECT_EQ(ReadRaw(Dst), QByteArray("abc"));
    EXPECT_EQ(ModeOf(Dst), mode_t(0604));
    EXPECT_EQ(Entries(Dir), QStringList{QStringLiteral("dst.bin")});
    // Exactly the bits given, whatever the umask takes away or leaves.
    for (const mode_t mask : {mode_t(0077), mode_t(0)}) {
        const QString name = Dir + QStringLiteral("/masked");
        const mode_t old = ::umask(mask);
        {
            TWriteFileStream w(name, false, kSequentialScan, 0, 0664, QString(), true);
            EXPECT_EQ(w.Write("m", 1), 1);
            EXPECT_EQ(w.Commit(), 0u);
            EXPECT_TRUE(w.ModeApplied());
        }
        ::umask(old);
        EXPECT_EQ(ModeOf(name), mode_t(0664)) << "umask " << mask;
        // The next round creates the same name without Overwrite and would be refused if the file
        // stayed.
        ASSERT_TRUE(QFile::remove(name));
    }

    const QString late = Dir + QStringLiteral("/late");
    {
        TWriteFileStream w(late, false, kSequentialScan, 0, 0644, QString(), true);
        w.Write("new", 3);
        WriteRaw(late, "first");
        // Giving the file its name fails when the name is taken, with the same 80 that a named
        // stream returns from its rename.
        EXPECT_EQ(w.Commit(), 80u);
    }
    EXPECT_EQ(ReadRaw(late), QByteArray("first"));
    { TWriteFileStream w(Dir + QStringLiteral("/never"), false, kSequentialScan, 0, 0644, QString(), true); w.Write("x", 1); }
    EXPECT_EQ(Entries(Dir), (QStringList{QStringLiteral("dst.bin"), QStringLiteral("late")}));

    WriteRaw(Src, RandomData(100 * 1024));
    const QString copy = Dir + QStringLiteral("/copy.bin");
    auto t = std::make_shared<TWinCopyThread>(Src, copy, nullptr, TCopyOptions(0), 64 * 1024);
    // Has to be set before the run, as the destination is created while the thread runs.
    t->DestUnnamed = true;
    RunToEnd(t);
    ASSERT_EQ(t->ErrorCode(), 0u) << t->SysErrorMsg().toStdString();
    EXPECT_EQ(ReadRaw(copy), ReadRaw(Src));
    EXPECT_EQ(Entries(Dir), (QStringList{QStringLiteral("copy.bin"), QStringLiteral("dst.bin"), QStringLiteral("late"),
                                         QStringLiteral("src.bin")}));
    // A name that is taken fails the copy as a file that existed before
    // does (not created, error 80), and the file there stays. A small
    // nameless copy finds it taken only when it links: nothing of it is
    // left either.
    auto named = std::make_shared<TWinCopyThread>(Src, late, nullptr, TCopyOptions(0), 64 * 1024);
    RunToEnd(named);
    auto taken = std::make_shared<TWinCopyThread>(Src, late, nullptr, TCopyOptions(0), 64 * 1024);
    taken->DestUnnamed = true;
    RunToEnd(taken);
    EXPECT_EQ(named->ErrorCode(), 0x1101u);
    EXPECT_EQ(taken->ErrorCode(), named->ErrorCode());
    EXPECT_EQ(taken->SysErrorMsg(), named->SysErrorMsg());
    EXPECT_EQ(ReadRaw(late), QByteArray("first"));
    EXPECT_EQ(Entries(Dir), (QStringList{QStringLiteral("copy.bin"), QStringLiteral("dst.bin"), QStringLiteral("late"),
                                         QStringLiteral("src.bin")}));
}

// A writer without the privilege to keep set-id bits loses them with its
// first write: a copy, written under a temporary name or without a name,
// still ends with exactly the bits given.
TEST_F(CopyThreadTest, SetIdBitsSurviveTheWritesOfAnUnprivilegedWriter)
{
    const QString dir = Dir + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkdir(dir));
    // The child may give up its user and must still be able to create files here. chmod is used
    // because the mode given at creation would be cut by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    const bool unnamed = UnnamedFilesWork(dir);
    // The test runs in a child because dropping privileges could not be undone for the remaining
    // tests. The child reports through its exit status: 77 for no unprivileged user, 3 for a
    // failed write, otherwise the sum of 1 for the named and 2 for the nameless copy.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group ids change first, since after the user ids are dropped the process may no
        // longer change them. A process that is not root is unprivileged already and skips this.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(77);
        int failed = 0;
        for (const bool nameless : {false, true}) {
            if (nameless && !unnamed)
                continue;
            const QString name = dir + (nameless ? QStringLiteral("/nameless") : QStringLiteral("/named"));
            bool applied = false;
            {
                TWriteFileStream w(name, false, kSequentialScan, 0, 04755, QString(), nameless);
                if (w.Write("#!/bin/sh\n", 10) != 10 || w.Commit() != 0)
                    ::_exit(3);
                // Taken while the stream still exists. The mode is read from the disk afterwards,
                // so both the stream's own answer and the real file have to agree.
                applied = w.ModeApplied();
            }
            struct stat st {};
            if (::stat(QFile::encodeName(name).constData(), &st) != 0 || (st.st_mode & 07777) != 04755 || !applied)
                failed |= nameless ? 2 : 1;
        }
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to read, so this is checked before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the named copy, 2: the nameless copy lost bits";
}

TEST_F(CopyThreadTest, TempStreamsArePrivateAndNeverFollowAPlantedLink)
{
    const QString victim = Dir + QStringLiteral("/victim");
    WriteRaw(victim, "keep me");
    // The link has exactly the name asked for below. Opening that name directly would write
    // through it into victim.
    SymLink(victim, Dir + QStringLiteral("/big.tmp"));
    // With a umask of 0 no bit is taken away, so the 0600 found below has to come from the way the
    // file is created.
    const mode_t old = ::umask(0);
    auto t = Probe([&](TProbeThread &p) {
        p.SetTempDir(Dir);
        std::unique_ptr<TStream> small, big;
        QString smallName, bigName;
        // The size of 10 is within the limit of 100, so the stream stays in memory and the name
        // stays empty. At 101, one above the limit, a file is made.
        EXPECT_EQ(p.CreateTempStream(QStringLiteral("small.tmp"), 10, 100, small, smallName), 0);
        EXPECT_TRUE(smallName.isEmpty());
        EXPECT_NE(dynamic_cast<TMemoryStream *>(small.get()), nullptr);
        EXPECT_EQ(p.CreateTempStream(QStringLiteral("big.tmp"), 101, 100, big, bigName), 0);
        // A name of its own beside the planted link, never the link itself.
        EXPECT_TRUE(bigName.startsWith(Dir + QStringLiteral("/big-")) && bigName.endsWith(QStringLiteral(".tmp")))
            << bigName.toStdString();
        std::unique_ptr<TStream> second;
        QString secondName;
        EXPECT_EQ(p.CreateTempStream(QStringLiteral("big.tmp"), 101, 100, second, secondName), 0);
        // The first file is still open, and two threads may ask for the same base name at the same
        // time, so each call has to get a file of its own.
        EXPECT_NE(secondName, bigName);
        p.FreeTempStream(second, secondName);
        EXPECT_EQ(big->Write("secret", 6), 6);
        EXPECT_FALSE(IsLink(bigName));
        EXPECT_EQ(ModeOf(bigName), mode_t(0600));
        // Frees the stream and deletes the file by the name kept beside it, so the two always have
        // to be passed together.
        p.FreeTempStream(big, bigName);
        EXPECT_FALSE(Exists(bigName));
        return 0;
    });
    RunToEnd(t);
    ::umask(old);
    EXPECT_EQ(ReadRaw(victim), QByteArray("keep me"));
}

TEST_F(CopyThreadTest, TempDirFallsBackToTheSystemFolder)
{
    TCopyThread t(Src, Dst, 16);
    EXPECT_EQ(t.TempDir(), TempDirectory());
    t.SetTempDir(Dir);
    // The stored folder ends with a slash so that a file name can be appended directly.
    EXPECT_EQ(t.TempDir(), Dir + QLatin1Char('/'));
    t.SetTempDir(Dir + QStringLiteral("/missing"));
    // A folder that does not exist is not kept. The thread goes back to the system folder instead
    // of failing later at its first temporary file.
    EXPECT_EQ(t.TempDir(), TempDirectory());
    // Defaults of a new thread.
    EXPECT_EQ(t.ErrorType(), 0x1000);
    EXPECT_EQ(t.Ratio(), -1);
    EXPECT_TRUE(t.CheckTime && t.CopyAttr && t.CopyTimeStamp);
    EXPECT_FALSE(t.CopyCreationTime || t.CopyPermissions || t.CopyStorage || t.CopyAltStreams || t.Overwrite);
    EXPECT_EQ(t.VerifyDelay, 5u);
}

TEST_F(CopyThreadTest, EncryptionObjectIsAttachedAndReleased)
{
    // The thread only borrows this object and sets callbacks in it. It is declared first so that
    // it outlives both threads.
    TEncryption enc(QByteArray("password"), 1, 4096);
    {
        auto t = Probe([](TProbeThread &) { return 0; });
        t->AttachEncryption(&enc);
        EXPECT_TRUE(bool(enc.Event));
        EXPECT_TRUE(bool(enc.OnProgress));
    }
    // The first thread was never started, so its destructor has to clear the callbacks. Left set,
    // they would point to a thread that is gone when the next user of the object calls them.
    EXPECT_FALSE(bool(enc.Event));
    EXPECT_FALSE(bool(enc.OnProgress));

    // A thread that ran lets go at its finish step, while it still lives.
    auto t = Probe([](TProbeThread &) { return 0; });
    t->AttachEncryption(&enc);
    RunToEnd(t);
    EXPECT_FALSE(bool(enc.Event));
    EXPECT_FALSE(bool(enc.OnProgress));
}

TEST_F(CopyThreadTest, PropertySetsAreNothingToCopy)
{
    WriteRaw(Src, "x");
    WriteRaw(Dst, "y");
    // Filled beforehand so that the empty result below shows that reading cleared it and did not
    // just leave it alone.
    TFileSummary summary{TFilePropertySet{QByteArray(16, '\1'), {}}};
    EXPECT_EQ(ReadFileSummary(Src, summary), 0u);
    EXPECT_TRUE(summary.isEmpty());
    EXPECT_EQ(WriteFileSummary(Dst, TFileSummary{TFilePropertySet{QByteArray(16, '\1'), {}}}), 0u);
    EXPECT_EQ(CopyFileSummary(Src, Dst), 0u);
    EXPECT_EQ(ReadRaw(Dst), QByteArray("y"));
    // A file that cannot be reached is a failure; an empty summary still
    // opens nothing.
    const QString missing = Dir + QStringLiteral("/missing");
    // The low word 2 is the number for a file that is not found, in the same form as the other
    // system errors.
    EXPECT_EQ(ReadFileSummary(missing, summary), 0x80070002u);
    EXPECT_EQ(CopyFileSummary(missing, Dst), 0x80070002u);
    EXPECT_EQ(WriteFileSummary(missing, TFileSummary{TFilePropertySet{QByteArray(16, '\1'), {}}}), 0x80070002u);
    // An empty summary returns before the file is looked at, so even a missing file gives 0.
    EXPECT_EQ(WriteFileSummary(missing, TFileSummary()), 0u);
}

// ---- Stream copy thread ----

TEST_F(CopyThreadTest, CopyStreamThreadCopiesTheLengthAndReportsFailures)
{
    {
        TMemoryStream in(QByteArray("0123456789")), out;
        // Seven of the ten bytes are asked for in blocks of 3, so the last block is cut to one
        // byte and the rest of the source stays out of the copy.
        auto t = std::make_shared<TCopyStreamThread>(in, out, 7, true, 3);
        TProgressLog log;
        t->SetOnProgress(log.Handler());
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0);
        EXPECT_EQ(out.Data(), QByteArray("0123456"));
        const std::vector<TCall> expected{{TFileAction::acCopy, 3, true}, {TFileAction::acCopy, 6, true},
                                          {TFileAction::acCopy, 7, true}};
        EXPECT_EQ(log.Calls, expected);
    }
    const struct {
        const char *Name;
        int64_t Length;
        std::function<void(TFakeStream &)> Arrange;
        int32_t Code;
    } cases[] = {
        {"source too short", 20, [](TFakeStream &) {}, 0x1004},
        {"short write", 10, [](TFakeStream &o) { o.OnWrite = [](const void *, int64_t n) { return n / 2; }; }, 0x1007},
        {"write raises", 10, [](TFakeStream &o) { o.OnWrite = [](const void *, int64_t) -> int64_t { throw EWriteFileStreamError(5); }; }, 0x1005},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream in(QByteArray("0123456789"));
        // Its Error stays 0, so the short write has no reason attached and is taken for a full
        // disk, 0x1007.
        TFakeStream out;
        c.Arrange(out);
        auto t = std::make_shared<TCopyStreamThread>(in, out, c.Length, false, 4);
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), c.Code);
    }
}

} // namespace
} // namespace vl
