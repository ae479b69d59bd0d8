// Every deflating backup form (per-file gzip, encrypted gzip, single-file
// zip, zip archive) at the sizes around its in-memory limits: the data comes
// back through Velkor's readers, the standard tools accept the plain output,
// the same source gives the same bytes, and members made in one piece are
// the fast whole-buffer deflater's.
#include "engine/ZipFormat.h"
#include "engine/ZipRead.h"
#include "engine/ZipWrite.h"

#include "common/TestUtils.h"
#include "engine/Encryption.h"
#include "engine/GzipTestHelpers.h"
#include "engine/PieceDeflate.h"
#include "engine/WinCopyThread.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

namespace vl {
namespace {

using namespace test;

const char kPassword[] = "s3cret pass";

QString Path(const QString &dir, const QString &name)
{
    return dir + QLatin1Char('/') + name;
}

bool HasTool(const char *name)
{
    return std::system((QByteArray("command -v ") + name + " >/dev/null 2>&1").constData()) == 0;
}

// A missing tool fails the check clearly instead of passing it unseen.
void ExpectToolAccepts(const char *tool, const QString &args)
{
    if (!HasTool(tool)) {
        ADD_FAILURE() << tool << " is not installed (scripts/install-deps installs it)";
        return;
    }
    const QString command = QString::fromLatin1(tool) + QLatin1Char(' ') + args + QStringLiteral(" >/dev/null 2>&1");
    EXPECT_EQ(std::system(EncodeFileName(command).constData()), 0) << command.toStdString();
}

// The whole-buffer deflater's raw output at the level that stands for zlib's
// default: what a member made in one piece holds.
QByteArray WholeDeflate(const QByteArray &data)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(7);
    QByteArray out(qsizetype(libdeflate_deflate_compress_bound(c, size_t(data.size()))), Qt::Uninitialized);
    const size_t n = libdeflate_deflate_compress(c, data.constData(), size_t(data.size()), out.data(), size_t(out.size()));
    libdeflate_free_compressor(c);
    out.truncate(qsizetype(n));
    return out;
}

// The size of zlib's stream of data at its default level.
int64_t ZlibDeflatedSize(const QByteArray &data)
{
    uLongf n = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(n), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(data.constData()),
                        uLong(data.size()), 6),
              Z_OK);
    return int64_t(n);
}

enum class TForm { Gzip, GzipEncrypted, SingleZip, SingleZipEncrypted, ZipArchive, ZipArchiveEncrypted };

struct TFormInfo {
    TForm Form;
    const char *Name;
    const char *Suffix;
    bool Encrypted;
};

const TFormInfo kForms[] = {
    {TForm::Gzip, "gzip", ".gz", false},
    {TForm::GzipEncrypted, "encrypted gzip", ".gze", true},
    {TForm::SingleZip, "single-file zip", ".zip", false},
    {TForm::SingleZipEncrypted, "encrypted single-file zip", ".zip", true},
    {TForm::ZipArchive, "zip archive", ".zip", false},
    {TForm::ZipArchiveEncrypted, "AES zip archive", ".zip", true},
};

int32_t ZipCopy(const QString &source, const QString &dest, TEncryption *enc, bool verify)
{
    TCopyOptions options = CopyOptionBit(TCopyOption::coZipCompress) | CopyOptionBit(TCopyOption::coOverwrite)
                           | CopyOptionBit(TCopyOption::coTimeStamp) | CopyOptionBit(TCopyOption::coCompress);
    if (verify)
        options |= CopyOptionBit(TCopyOption::coVerify);
    auto t = std::make_shared<TWinCopyThread>(source, dest, enc, options, kSmallBuffer);
    const int32_t code = RunThread(t);
    EXPECT_TRUE(t->SysErrorMsg().isEmpty() || code != 0) << t->SysErrorMsg().toStdString();
    return code;
}

// Backs source up in the form to dest; verify: the form's own read-back
// check of what was written (inflate, CRC, sizes, authentication code).
void BackUp(const TFormInfo &f, const QString &source, const QString &dest, bool verify)
{
    auto enc = f.Encrypted ? MakeEncryption(3, kPassword) : nullptr;
    switch (f.Form) {
    case TForm::Gzip:
    case TForm::GzipEncrypted:
        ASSERT_EQ(GzipFile(source, dest, enc.get(), verify), 0);
        break;
    case TForm::SingleZip:
    case TForm::SingleZipEncrypted:
        ASSERT_EQ(ZipCopy(source, dest, enc.get(), verify), 0);
        break;
    case TForm::ZipArchive:
    case TForm::ZipArchiveEncrypted: {
        TZipWrite zip(dest, QFileInfo(source).absolutePath(), f.Encrypted ? QByteArray(kPassword) : QByteArray(),
                      f.Encrypted ? 3 : 0, 0);
        int32_t ratio = 0;
        zip.AddFile(source, ratio, true);
        zip.WriteDirectory();
        if (verify)
            zip.Verify();
        break;
    }
    }
}

// Restores the backup through Velkor's reader of the form.
void Restore(const TFormInfo &f, const QString &backup, const QString &out)
{
    auto enc = f.Encrypted ? MakeEncryption(3, kPassword) : nullptr;
    switch (f.Form) {
    case TForm::Gzip:
    case TForm::GzipEncrypted:
        ASSERT_EQ(GunzipFile(backup, out, enc.get()), 0);
        break;
    case TForm::SingleZip:
    case TForm::SingleZipEncrypted: {
        auto t = std::make_shared<TUnZipThread>(backup, out, enc.get(), kSmallBuffer);
        ASSERT_EQ(RunThread(t), 0) << t->SysErrorMsg().toStdString();
        break;
    }
    case TForm::ZipArchive:
    case TForm::ZipArchiveEncrypted: {
        TZipRead reader(backup, f.Encrypted ? QByteArray(kPassword) : QByteArray(), 0, 0);
        reader.ReadDirectory();
        ASSERT_EQ(reader.Count(), 1);
        reader.ExtractToFile(0, out, false);
        break;
    }
    }
}

// What the standard tools say about the backup (the gzip tool does not
// know the encrypted member).
void ExpectToolsAccept(const TFormInfo &f, const QString &backup)
{
    const QString quoted = QLatin1Char('\'') + backup + QLatin1Char('\'');
    switch (f.Form) {
    case TForm::Gzip:
        ExpectToolAccepts("gzip", QStringLiteral("-t ") + quoted);
        break;
    case TForm::GzipEncrypted:
        break;
    case TForm::SingleZip:
    case TForm::ZipArchive:
        ExpectToolAccepts("unzip", QStringLiteral("-tq ") + quoted);
        ExpectToolAccepts("7z", QStringLiteral("t ") + quoted);
        break;
    case TForm::SingleZipEncrypted:
    case TForm::ZipArchiveEncrypted:
        ExpectToolAccepts("7z", QStringLiteral("t -p'") + QString::fromLatin1(kPassword) + QStringLiteral("' ") + quoted);
        break;
    }
}

TEST(DeflateForms, EverySizeRoundTripsInEveryForm)
{
    const QString dir = MakeTempDir(QStringLiteral("forms"));
    // Around 1 MiB (the buffer) and 4 MiB (the whole-member engine's limit),
    // and above it in several pieces deflated on their own threads.
    const int64_t sizes[] = {0, 1, 65536, 1048575, 1048576, 1048577, 4194304, 4194305, 4194304 + 3 * kDeflatePieceSize + 777};
    for (const int64_t size : sizes) {
        const QByteArray data = PatternData(size, uint32_t(size) + 7);
        const QString src = Path(dir, QStringLiteral("file%1.bin").arg(size));
        WriteFileRaw(src, data, 0640);
        SetMTime(src, 1700000000);
        for (const TFormInfo &f : kForms) {
            SCOPED_TRACE(testing::Message() << f.Name << ", " << size << " bytes");
            const QString backup = Path(dir, QStringLiteral("b") + QString::fromLatin1(f.Suffix));
            const QString again = Path(dir, QStringLiteral("again") + QString::fromLatin1(f.Suffix));
            const QString out = Path(dir, QStringLiteral("out.bin"));
            RemoveFile(backup);
            RemoveFile(again);
            RemoveFile(out);
            ASSERT_NO_FATAL_FAILURE(BackUp(f, src, backup, true));
            ASSERT_NO_FATAL_FAILURE(Restore(f, backup, out));
            EXPECT_TRUE(ReadFileRaw(out) == data);
            ExpectToolsAccept(f, backup);

            if (f.Encrypted)
                continue; // a new salt every time
            const QByteArray bytes = ReadFileRaw(backup);
            // Deflated by one thread this time: still the same bytes.
            SetDeflateThreadLimit(1);
            ASSERT_NO_FATAL_FAILURE(BackUp(f, src, again, false));
            SetDeflateThreadLimit(0);
            EXPECT_TRUE(ReadFileRaw(again) == bytes) << "the same source gives the same backup";
            // Made in one piece by the whole-buffer deflater up to its limit
            // (tiny data goes to zlib, whose block is smaller there); above
            // it zlib streams, so the member is not the one-piece output.
            if (size >= 64 && size <= 4194304) {
                EXPECT_TRUE(bytes.contains(WholeDeflate(data)));
            } else if (size > 4194304) {
                EXPECT_FALSE(bytes.contains(WholeDeflate(data)));
                // No more than 0.5 % over zlib's single stream (and the headers).
                EXPECT_LE(double(bytes.size()), double(ZlibDeflatedSize(data)) * 1.005 + 200);
            }
        }
    }
}

// The disk fills up in the middle of a file deflated in pieces: the form
// reports the write error and nothing stays under the backup's name.
TEST(DeflateForms, FailedWriteMidFileLeavesNoBackupUnderItsName)
{
    const QString dir = MakeTempDir(QStringLiteral("full"));
    const QString src = Path(dir, QStringLiteral("big.bin"));
    const QByteArray data = PatternData(16 << 20, 51);
    WriteFileRaw(src, data);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const TFormInfo &f : kForms) {
        if (f.Form == TForm::ZipArchive || f.Form == TForm::ZipArchiveEncrypted)
            continue; // an archive reports failures by exception, tested with its writer
        SCOPED_TRACE(f.Name);
        const QString backup = Path(dir, QStringLiteral("b") + QString::fromLatin1(f.Suffix));
        auto enc = f.Encrypted ? MakeEncryption(3, kPassword) : nullptr;
        // Files may grow to 3 MiB: about a third of the deflated data.
        rlimit small = old;
        small.rlim_cur = 3 << 20;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int32_t code;
        if (f.Form == TForm::Gzip || f.Form == TForm::GzipEncrypted) {
            code = GzipFile(src, backup, enc.get(), false);
        } else {
            auto t = std::make_shared<TWinCopyThread>(
                src, backup, enc.get(),
                CopyOptionBit(TCopyOption::coZipCompress) | CopyOptionBit(TCopyOption::coCompress), kSmallBuffer);
            code = RunThread(t);
        }
        setrlimit(RLIMIT_FSIZE, &old);
        SCOPED_TRACE(testing::Message() << std::hex << code);
        // The encrypted forms name a write error other than a full disk
        // a failed encryption.
        EXPECT_TRUE(ErrorNumber(code) == feWriteFile || ErrorNumber(code) == feLowDiskSpace
                    || (f.Encrypted && ErrorNumber(code) == feEncryption));
        EXPECT_EQ(ErrorClass(code), ecError);
        EXPECT_EQ(DirNames(dir), QStringList{QStringLiteral("big.bin")});
    }
    std::signal(SIGXFSZ, oldHandler);
}

// A file a backup with the earlier deflate and key derivation wrote
// (AES-256, password "Velkor bench password 2024"): it must restore.
TEST(DeflateForms, EarlierEncryptedGzipStillRestores)
{
    const QByteArray gze = QByteArray::fromHex(
        "1f8b082c00f1536500001a000100100056000000000000006a000000000000005156020003006e6f74652e747874000bebb13adb68d9be"
        "1f5cc1a6afbb6fb7772bc67ad65ae1dd221ec4f585e437b752762e35b6d4ff21fe5ad6e82f4c42896b918c7f308f87b7f50e33fe1a14e2"
        "19e85c56f5f0ad012d0bdd9beb12576734b0ef7dad35d6000000006a000000");
    const QString dir = MakeTempDir(QStringLiteral("old"));
    const QString file = Path(dir, QStringLiteral("note.txt.gze"));
    const QString out = Path(dir, QStringLiteral("note.txt"));
    WriteFileRaw(file, gze);
    auto enc = MakeEncryption(3, "Velkor bench password 2024");
    ASSERT_EQ(GunzipFile(file, out, enc.get()), 0);
    const QByteArray line("Velkor keeps this file as one encrypted gzip member.\n");
    EXPECT_TRUE(ReadFileRaw(out) == line + line);
    EXPECT_EQ(FileMTime(out), 1700000000);
}

// Slow: deflates 3 GiB of zeros in every form and reads it all back.
TEST(DeflateForms, SlowSparseFileAbove4GiBMarksRoundTripsInEveryForm)
{
    const QString dir = MakeTempDir(QStringLiteral("sparse"));
    const QString src = Path(dir, QStringLiteral("sparse.bin"));
    const int64_t size = int64_t(3) << 30;
    {
        const int fd = ::open(EncodeFileName(src).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }
    for (const TFormInfo &f : kForms) {
        SCOPED_TRACE(f.Name);
        const QString backup = Path(dir, QStringLiteral("b") + QString::fromLatin1(f.Suffix));
        RemoveFile(backup);
        // The data comes back through the form's reader: the check after
        // writing inflates (and decrypts) everything and compares CRC-32 and
        // the 64-bit sizes; a restore would need 3 GiB of room.
        ASSERT_NO_FATAL_FAILURE(BackUp(f, src, backup, true));
        if (f.Form == TForm::Gzip || f.Form == TForm::GzipEncrypted) {
            TGzFileInfo info;
            ASSERT_TRUE(ReadGzFileInfo(backup, info));
            EXPECT_EQ(info.USize, size);
        } else {
            TZipRead reader(backup, f.Encrypted ? QByteArray(kPassword) : QByteArray(), 0, 0);
            reader.ReadDirectory();
            ASSERT_EQ(reader.Count(), 1);
            EXPECT_EQ(reader.Directory()[0].Header->USize, size);
        }
        ExpectToolsAccept(f, backup);
        RemoveFile(backup);
    }
}

} // namespace
} // namespace vl
