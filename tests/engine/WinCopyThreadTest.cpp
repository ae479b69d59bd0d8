// The backup copy of one file: options, forms, verification, attributes and
// times, and the failures a backup run meets.
#include "engine/Encryption.h"
#include "engine/WinCopyThread.h"

#include "common/RawFs.h"
#include "common/TestUtils.h"
#include "core/FileTimes.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <tuple>
#include <vector>

namespace vl {
namespace {

using namespace vl::test;

using TCall = std::tuple<TFileAction, int64_t, bool>;

// Folds the options into one mask with OR, so order and repeats make no difference and an empty
// list gives 0. The result can be OR-ed onto a raw mask such as 0x0184.
constexpr TCopyOptions Opt(std::initializer_list<TCopyOption> options)
{
    TCopyOptions mask = 0;
    for (TCopyOption o : options)
        mask |= CopyOptionBit(o);
    return mask;
}

// Starts the thread, waits for its end and then runs the pending messages, so a test reads results
// only after this returns. The wait is bounded at 60 s. An assertion that fails in here leaves
// only this helper: the calling test goes on with its own checks.
void RunToEnd(const std::shared_ptr<TThread> &t)
{
    t->Start();
    ASSERT_TRUE(t->WaitFor(60000));
    ProcessMessages();
}

// The seed is fixed, so equal sizes give equal bytes, and a longer block starts with the whole of
// a shorter one: RandomData(300000) begins with RandomData(5000). Changing the seed or the fill
// order changes the data for every test here.
QByteArray RandomData(int64_t size)
{
    std::mt19937 rng(11);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(rng());
    return data;
}

// Counts the direct entries without descending and without "." and "..". Hidden names count too,
// so a temporary file left beside the copy raises the number.
int EntryCount(const QString &dir)
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(N(dir).toStdString())) {
        (void)e;
        ++n;
    }
    return n;
}

// Gives whole seconds only; a test that cares about the fraction calls stat itself. When stat
// fails, the expectation is recorded and 0 comes back from the zeroed structure.
time_t MTimeOf(const QString &path)
{
    struct stat s {};
    EXPECT_EQ(::stat(N(path).constData(), &s), 0);
    return s.st_mtim.tv_sec;
}

// Sets the access time along with the modification time, both to the full second. A source
// prepared here therefore has a known old access time as well.
void SetMTime(const QString &path, time_t t)
{
    const timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, N(path).constData(), ts, 0), 0);
}

// Stores the text without its terminating zero and replaces a value already there. The file system
// must support user xattrs, so callers ask UserXattrsSupported first.
void SetDosAttrib(const QString &path, const char *value)
{
    ASSERT_EQ(::setxattr(N(path).constData(), "user.DOSATTRIB", value, strlen(value), 0), 0);
}

// A failed read is recorded as a test failure and leaves the attributes at 0, which a later
// comparison would then report as well.
uint32_t AttrOf(const QString &path)
{
    uint32_t attr = 0;
    EXPECT_EQ(GetFileAttr(path, false, attr), 0u);
    return attr;
}

// Gives each test its own folder and two names in it. SetUp creates neither file, so after a
// successful copy the folder holds exactly two entries, and a third would be a leftover.
class WinCopyThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir(QStringLiteral("wincopy"));
        Src = Dir + QStringLiteral("/source.dat");
        Dst = Dir + QStringLiteral("/backup.dat");
    }
    // Only builds the thread; the caller can still set its callback, times or shell mode before
    // RunToEnd starts it. Src and Dst are read at this moment, so tests that change them do so
    // first. The encryption object belongs to the caller and has to outlive the thread.
    std::shared_ptr<TWinCopyThread> Copy(TCopyOptions options, TEncryption *enc = nullptr, int32_t bufSize = 65536)
    {
        return std::make_shared<TWinCopyThread>(Src, Dst, enc, options, bufSize);
    }
    QString Dir, Src, Dst;
};

TEST_F(WinCopyThreadTest, AttributesTimesAndVerifyCopyPlainly)
{
    const QByteArray data = RandomData(200000);
    WriteRaw(Src, data, 0640);
    SetMTime(Src, 1000000000);
    auto t = Copy(0x0184);
    std::vector<TCall> calls;
    // The lambda holds a reference to the local list, which is safe to read once RunToEnd has
    // returned.
    t->SetOnProgress([&](TFileAction a, int64_t c, bool s) { calls.emplace_back(a, c, s); });
    RunToEnd(t);
    EXPECT_EQ(t->ErrorType(), 0x1000);
    EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
    EXPECT_EQ(t->Ratio(), -1);
    EXPECT_EQ(ReadRaw(Dst), data);
    EXPECT_EQ(t->Crc(), uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
    EXPECT_EQ(MTimeOf(Dst), 1000000000);
    // Stops the test before front() and back() could touch an empty list. The least expected is
    // one opening call for the copy, one for the verification and a closing call.
    ASSERT_GE(calls.size(), 3u);
    // A stage opens with the size as a negative count: -200000 for the copy, then -200000 again
    // for the verification. The last call carries +200000 and true.
    EXPECT_EQ(calls.front(), TCall(TFileAction::acCopy, -data.size(), false));
    EXPECT_NE(std::find(calls.begin(), calls.end(), TCall(TFileAction::acVerify, -data.size(), false)), calls.end());
    EXPECT_EQ(calls.back(), TCall(TFileAction::acVerify, data.size(), true));
    EXPECT_EQ(EntryCount(Dir), 2);
}

// The owner hands over what it read when it listed the folder, which may be
// long before the copy: a file grown, narrowed or touched since is copied as
// it is when opened, never cut to the listed size.
TEST_F(WinCopyThreadTest, SourceChangedSinceTheOwnerLookedIsCopiedAsItIsNow)
{
    // The plain case can be compared byte by byte; the gzip case shows the same rule for a form
    // whose size differs from the source's.
    const struct {
        const char *Name;
        TCopyOptions Options;
    } cases[] = {
        {"plain", 0x0184},
        {"gzip", Opt({TCopyOption::coCompress, TCopyOption::coVerify})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteRaw(Src, RandomData(5000));
        // The previous round left the source at 0600, so the mode is set back here. Otherwise the
        // listed and the current mode would agree in the second round and the mode check would
        // prove nothing.
        ASSERT_EQ(::chmod(N(Src).constData(), 0644), 0);
        SetMTime(Src, 1000000000);
        TStatInfo listed;
        ASSERT_EQ(StatPath(Src, true, listed), 0u);
        TFileData data;
        FileDataFromStat(Src, listed, 0x20, data);
        // From here on everything listed is out of date: 5000 bytes became 300000, 0644 became
        // 0600 and the time moved on by 100000000 s.
        const QByteArray now = RandomData(300000);
        WriteRaw(Src, now);
        ASSERT_EQ(::chmod(N(Src).constData(), 0600), 0);
        SetMTime(Src, 1100000000);
        // The second round finds the backup of the first under the same name, so without
        // coOverwrite it would be refused.
        auto t = Copy(c.Options | Opt({TCopyOption::coOverwrite}));
        t->SetSourceData(data);
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
        struct stat d {};
        ASSERT_EQ(::stat(N(Dst).constData(), &d), 0);
        EXPECT_EQ(d.st_mode & 0777, 0600u);
        // Only the plain copy equals its source byte for byte. For gzip the size decides: 300000
        // random bytes stay near 300000, while a file cut at the listed 5000 would end far below
        // 290000.
        if (c.Options == 0x0184) {
            EXPECT_EQ(ReadRaw(Dst), now);
            EXPECT_EQ(MTimeOf(Dst), 1100000000);
        } else
            EXPECT_GT(d.st_size, 290000) << "random data does not shrink: the whole file went in";
    }
}

// The owner's times go onto the finished copy from its own thread, through
// the copy it still holds open (after the rename onto its name); a copy
// refused because a file has that name puts no times on that file.
TEST_F(WinCopyThreadTest, OwnersTimesGoOntoTheCopyAndNeverOntoAnotherFile)
{
    const QByteArray data = RandomData(3000);
    WriteRaw(Src, data);
    // The source's time differs from both times handed over, so a copy that took the source's time
    // instead would be noticed.
    SetMTime(Src, 1000000000);
    TFileTimestamps times;
    times.Valid = true;
    // A quarter of a second is a whole number of the 100 ns units a FILETIME counts in, so it must
    // come back as exactly 250000000 ns.
    times.LastWriteTime = TimespecToFileTime({1200000000, 250000000});
    times.LastAccessTime = TimespecToFileTime({1100000000, 0});
    const struct {
        const char *Name;
        bool AllTimes;
        bool Taken; // a file of someone else's has the name
    } cases[] = {{"write time", false, false}, {"all times", true, false}, {"name taken", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with a free name; the file left by the case before would make the copy
        // fail with 0x1101.
        RemoveFile(Dst);
        if (c.Taken) {
            WriteRaw(Dst, "theirs");
            SetMTime(Dst, 1000000000);
        }
        // No options at all: without coOverwrite a taken name is refused, and without coTimeStamp
        // the times found on the copy can only come from SetDestTimes.
        auto t = Copy(0);
        t->SetDestTimes(times, false, c.AllTimes);
        RunToEnd(t);
        if (c.Taken) {
            EXPECT_EQ(t->ErrorCode(), 0x1101);
            EXPECT_FALSE(t->DestTimesSet());
            EXPECT_EQ(ReadRaw(Dst), QByteArray("theirs"));
            EXPECT_EQ(MTimeOf(Dst), 1000000000);
            EXPECT_EQ(EntryCount(Dir), 2) << "no temporary copy is left";
            continue;
        }
        EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
        EXPECT_TRUE(t->DestTimesSet());
        // Before the data is read back, which may move the access time.
        struct stat d {};
        ASSERT_EQ(::stat(N(Dst).constData(), &d), 0);
        EXPECT_EQ(ReadRaw(Dst), data);
        EXPECT_EQ(d.st_mtim.tv_sec, 1200000000);
        EXPECT_EQ(d.st_mtim.tv_nsec, 250000000);
        // With AllTimes off, the access time handed over must be left out although it was filled
        // in above.
        if (c.AllTimes)
            EXPECT_EQ(d.st_atim.tv_sec, 1100000000);
        else
            EXPECT_NE(d.st_atim.tv_sec, 1100000000);
        EXPECT_EQ(EntryCount(Dir), 2);
    }
}

// Only constructs threads and starts none, so the source need not exist. Zip comes first whatever
// else is set, coCompress gives 0x2000 with or without encryption, and encryption alone gives
// 0x5000.
TEST_F(WinCopyThreadTest, OptionsChooseTheKindOfThread)
{
    TEncryption enc(QByteArray("secret"), 1, 65536);
    const struct {
        TCopyOptions Options;
        bool Encrypted;
        int32_t ErrorType;
    } cases[] = {
        {0, false, 0x1000},
        {Opt({TCopyOption::coCompress}), false, 0x2000},
        {Opt({TCopyOption::coCompress}), true, 0x2000},
        {0, true, 0x5000},
        {Opt({TCopyOption::coZipCompress}), false, 0x4000},
        {Opt({TCopyOption::coZipCompress, TCopyOption::coCompress}), true, 0x4000},
    };
    for (const auto &c : cases) {
        TWinCopyThread t(Src, Dst, c.Encrypted ? &enc : nullptr, c.Options, 4096);
        EXPECT_EQ(t.ErrorType(), c.ErrorType) << c.Options << " " << c.Encrypted;
    }
    // Each option bit sets its own property and no other (swapped bits
    // would pass an all-or-nothing check).
    const struct {
        TCopyOption Option;
        bool TWinCopyThread::*Property;
    } bits[] = {
        {TCopyOption::coOverwrite, &TWinCopyThread::Overwrite},
        {TCopyOption::coStorage, &TWinCopyThread::CopyStorage},
        {TCopyOption::coAltStreams, &TWinCopyThread::CopyAltStreams},
        {TCopyOption::coPermissions, &TWinCopyThread::CopyPermissions},
        {TCopyOption::coAttributes, &TWinCopyThread::CopyAttr},
        {TCopyOption::coTimeStamp, &TWinCopyThread::CopyTimeStamp},
        {TCopyOption::coCreationTime, &TWinCopyThread::CopyCreationTime},
        {TCopyOption::coCheckTime, &TWinCopyThread::CheckTime},
        {TCopyOption::coResetArchive, &TWinCopyThread::ResetArchiveBit},
    };
    // Each round sets one bit and compares all the properties with it: with coCheckTime alone,
    // CheckTime has to be true and the other eight false. A new option belongs in this table, or a
    // mix-up with it goes unnoticed.
    for (const auto &set : bits) {
        TWinCopyThread t(Src, Dst, nullptr, Opt({set.Option}), 4096);
        for (const auto &other : bits)
            EXPECT_EQ(t.*(other.Property), other.Option == set.Option) << int(set.Option) << " " << int(other.Option);
        EXPECT_EQ(t.ShellCopy, 0);
    }
}

// Every form must leave its own signature at the start of the file: 1f 8b for gzip, PK 03 04 for
// zip, with or without encryption, and QVE for the encrypted form. With coVerify set, the content
// is checked by the copy itself, whose failure would show in ErrorCode.
TEST_F(WinCopyThreadTest, FormsWriteTheirOwnFiles)
{
    WriteRaw(Src, QByteArray(5000, 'v'));
    TEncryption enc(QByteArray("secret"), 1, 65536);
    const struct {
        TCopyOptions Options;
        bool Encrypted;
        QByteArray Magic;
    } cases[] = {
        {Opt({TCopyOption::coCompress, TCopyOption::coVerify}), false, QByteArray("\x1f\x8b", 2)},
        {Opt({TCopyOption::coVerify}), true, QByteArray("QVE")},
        {Opt({TCopyOption::coZipCompress, TCopyOption::coVerify}), false, QByteArray("PK\x03\x04")},
        {Opt({TCopyOption::coZipCompress, TCopyOption::coCompress, TCopyOption::coVerify}), true,
         QByteArray("PK\x03\x04")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Magic.toHex().toStdString());
        // All cases write to the same name, so from the second one on coOverwrite is needed.
        auto t = Copy(c.Options | Opt({TCopyOption::coOverwrite}), c.Encrypted ? &enc : nullptr);
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
        EXPECT_TRUE(ReadRaw(Dst).startsWith(c.Magic));
    }
}

TEST_F(WinCopyThreadTest, AttributesFollowTheSourceAndLoseTheArchiveBitOnReset)
{
    if (!UserXattrsSupported(Dir))
        GTEST_SKIP() << "no user xattrs on the test file system";
    // The bits are the Windows ones: 0x01 read-only, 0x02 hidden, 0x04 system, 0x20 archive. A
    // file without the xattr gets 0x01 from its mode and counts as archived, hence 0x21 for 0444.
    // A reset takes 0x20 from the copy only: 0x24 becomes 0x04.
    const struct {
        mode_t Mode;
        const char *DosAttrib;
        bool Reset;
        uint32_t SourceAttr, DestAttr;
    } cases[] = {
        {0444, nullptr, true, 0x21, 0x01},
        {0444, nullptr, false, 0x21, 0x21},
        {0644, "0x24", true, 0x24, 0x04},
        {0644, "0x26", false, 0x26, 0x26},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(i);
        Src = Dir + QStringLiteral("/src%1").arg(i);
        // The counter moves on only here, after the source name was made, so both files of a case
        // share one number.
        Dst = Dir + QStringLiteral("/dst%1").arg(i++);
        WriteRaw(Src, "attributes", 0644);
        if (c.DosAttrib)
            SetDosAttrib(Src, c.DosAttrib);
        // The mode goes on last, because writing the data and the xattr needs write permission,
        // which 0444 takes away.
        ASSERT_EQ(::chmod(N(Src).constData(), c.Mode), 0);
        // Checks the preparation, so that a wrong value on the copy cannot be due to a source that
        // never had the expected attributes.
        ASSERT_EQ(AttrOf(Src), c.SourceAttr);
        // With the times: setting them must not bring the archive bit back.
        TCopyOptions options = Opt({TCopyOption::coAttributes, TCopyOption::coTimeStamp});
        if (c.Reset)
            options |= Opt({TCopyOption::coResetArchive});
        auto t = Copy(options);
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
        EXPECT_EQ(AttrOf(Dst), c.DestAttr);
        EXPECT_EQ(AttrOf(Src), c.SourceAttr); // the source is only read
    }
}

// Changes the destination once it is open for verification.
class TCorruptingCopy : public TWinCopyThread {
public:
    using TWinCopyThread::TWinCopyThread;

protected:
    // The base class goes first, so the call is reported as usual before the file changes. The
    // negative count marks the opening of the verification, which comes once the data is written.
    // The file is opened without truncation, so its size stays the same and one byte at 1234
    // differs.
    void DoProgress(TFileAction a, int64_t c, bool l) override
    {
        TWinCopyThread::DoProgress(a, c, l);
        if (a == TFileAction::acVerify && c < 0) {
            const int fd = ::open(N(DestName).constData(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "!", 1, 1234), 1);
            ::close(fd);
        }
    }
};

// The size still matches after the change, so only a comparison of the content can find it; the
// expected result is 0x110C.
TEST_F(WinCopyThreadTest, DestinationThatReadsBackDifferentlyFailsVerification)
{
    WriteRaw(Src, RandomData(100000));
    auto t = std::make_shared<TCorruptingCopy>(Src, Dst, nullptr, 0x0184, 4096);
    RunToEnd(t);
    EXPECT_EQ(t->ErrorCode(), 0x110C);
}

TEST_F(WinCopyThreadTest, ShellCopyAppliesOnlyTheTimes)
{
    // The first case asks for coTimeStamp without coCreationTime and coVerify, and its copy keeps
    // the time it was written. The second adds both and takes the source's time. coAttributes is
    // set in both and must have no effect.
    const struct {
        TCopyOptions Options;
        bool TimesCopied;
    } cases[] = {
        {Opt({TCopyOption::coTimeStamp, TCopyOption::coAttributes}), false},
        {Opt({TCopyOption::coTimeStamp, TCopyOption::coCreationTime, TCopyOption::coAttributes, TCopyOption::coVerify}),
         true},
    };
    const bool xattrs = UserXattrsSupported(Dir);
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Options);
        Src = Dir + QStringLiteral("/src%1").arg(i);
        Dst = Dir + QStringLiteral("/dst%1").arg(i++);
        WriteRaw(Src, "shell copy data", 0640);
        if (xattrs)
            SetDosAttrib(Src, "0x24");
        SetMTime(Src, 1200000000);
        auto t = Copy(c.Options);
        // ShellCopy is a mask with one bit for each mode, so the mode is shifted into place. No
        // copy option sets it; it has to be assigned before the thread starts.
        t->ShellCopy = 1u << unsigned(TShellCopyMode::scmCopy);
        std::vector<TCall> calls;
        t->SetOnProgress([&](TFileAction a, int64_t n, bool s) { calls.emplace_back(a, n, s); });
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0) << t->SysErrorMsg().toStdString();
        EXPECT_EQ(ReadRaw(Dst), QByteArray("shell copy data"));
        ASSERT_FALSE(calls.empty());
        // A shell copy announces itself with -1, where the ordinary copy gives the negative size.
        EXPECT_EQ(calls.front(), TCall(TFileAction::acCopy, -1, false));
        // Compares two truth values, so a time copied in the first case fails just as one missing
        // in the second.
        EXPECT_EQ(MTimeOf(Dst) == 1200000000, c.TimesCopied);
        if (xattrs) {
            EXPECT_EQ(AttrOf(Dst) & 0x04, 0u); // no attributes applied
        }
    }
}

// Permission bits do not hold root back, so the cases run as an ordinary user, who first has to
// own the folder to work in it. A source that cannot be opened gives 0x1102, a destination that
// cannot be written 0x1101.
TEST_F(WinCopyThreadTest, AccessDeniedCases)
{
    ChownTree(Dir);
    RunUnprivileged([this] {
        // Unreadable source: nothing created.
        WriteRaw(Src, "private", 0000);
        auto t = Copy(0x0184);
        RunToEnd(t);
        EXPECT_EQ(t->ErrorCode(), 0x1102);
        EXPECT_TRUE(t->SysErrorMsg().contains(QStringLiteral("Access denied"))) << t->SysErrorMsg().toStdString();
        EXPECT_FALSE(Exists(Dst));

        // Destination folder without write access.
        ASSERT_EQ(::chmod(N(Src).constData(), 0644), 0);
        // Mode 0555 lets the user list the folder but create nothing in it, so the count of 0
        // below also covers temporary files.
        const QString locked = Dir + QStringLiteral("/locked");
        MkDir(locked, 0555);
        auto d = std::make_shared<TWinCopyThread>(Src, locked + QStringLiteral("/backup.dat"), nullptr, 0x0184, 4096);
        RunToEnd(d);
        EXPECT_EQ(d->ErrorCode(), 0x1101);
        EXPECT_TRUE(d->SysErrorMsg().contains(QStringLiteral("Access denied"))) << d->SysErrorMsg().toStdString();
        EXPECT_EQ(EntryCount(locked), 0);

        // A read-only backup file is replaced with coOverwrite.
        WriteRaw(Dst, "old", 0444);
        // The source still holds "private" from the first case and has been readable since the
        // chmod above, so only the read-only backup could stand in the way.
        auto o = Copy(0x0184 | Opt({TCopyOption::coOverwrite}));
        RunToEnd(o);
        EXPECT_EQ(o->ErrorCode(), 0) << o->SysErrorMsg().toStdString();
        EXPECT_EQ(ReadRaw(Dst), QByteArray("private"));
    });
}

} // namespace
} // namespace vl
