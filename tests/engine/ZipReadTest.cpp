/*
 * Checks TZipRead against two kinds of archive: ones made by running the zip and 7z command line
 * tools through a shell, and ones assembled byte by byte with the zip format encoders. A test puts
 * an archive into a temporary directory, constructs a reader on it with a password, and calls
 * ReadDirectory before it lists, compares or extracts entries. Results are judged by restored
 * bytes, file modes and existence, and by numeric error codes, which ZipCode takes out of a thrown
 * EZipError. Tests that run a tool assert that its exit status is 0, so they fail where the tool
 * is not installed.
 */
#include "engine/ZipRead.h"

#include "common/TestUtils.h"
#include "core/FileErrors.h"
#include "core/Stream.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/Encryption.h"
#include "engine/ZLibEx.h"
#include "engine/ZipFormat.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <cstdlib>
#include <random>

namespace vl {
namespace {

using namespace test;

// Wraps a path in single quotes for the POSIX shell. Nothing can be escaped inside such quotes, so
// an embedded quote closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
QString Shell(const QString &s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The parentheses make the redirection cover a whole chain such as "cd x && zip y", not just its
// last command. The result is the raw status of std::system, so callers only compare it with 0.
int RunShell(const QString &cmd)
{
    return std::system((QStringLiteral("( ") + cmd + QStringLiteral(" ) >/dev/null 2>&1")).toLocal8Bit().constData());
}

QByteArray RawDeflate(const QByteArray &data)
{
    z_stream z{};
    // Negative window bits give bare deflate data without the zlib header and checksum, which is
    // the form a zip entry holds.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The output buffer has the worst-case size for this stream, so one deflate call with Z_FINISH
    // can complete it without a loop.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the worst-case buffer down to the bytes really produced; the rest is zero padding that
    // would otherwise be stored as entry data.
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

uint32_t Crc(const QByteArray &data)
{
    return UpdateCrc32(0, data.constData(), data.size());
}

// One entry of a hand-built archive: the bytes exactly as they are to be
// stored.
struct TFixtureEntry {
    QByteArray Name;
    QByteArray Data; // entry data as stored
    uint16_t Flags = 0;
    uint16_t Method = kZipMethodStored;
    uint32_t Crc = 0;
    // Length of the content before compression and encryption. The stored length has no field,
    // because BuildZip takes it from Data.
    uint32_t USize = 0;
    uint32_t Attr = kZipAttrArchive;
    QByteArray LocalExtra;
    QByteArray CentralExtra;
    QByteArray CentralName; // when it differs from Name
};

// Writes header, name, extra and data of each entry in turn, then all central records, then the
// end record. Lengths and offsets are computed, but flags, method, CRC and USize are copied
// unchecked from the fixture, so the caller must keep them consistent with Data.
QByteArray BuildZip(const std::vector<TFixtureEntry> &AEntries)
{
    QByteArray file, central;
    for (const TFixtureEntry &e : AEntries) {
        TZipLocalHeader l;
        l.Flags = e.Flags;
        l.Method = e.Method;
        // The high word 0x5A21 is the DOS date: year bits 45 counted from 1980, month 1, day 1.
        // The low word 0x6000 is 12:00:00.
        l.Time = 0x5A216000; // 2025-01-01
        l.Crc = e.Crc;
        l.CSize = uint32_t(e.Data.size());
        l.USize = e.USize;
        l.NameLength = uint16_t(e.Name.size());
        l.ExtraLength = uint16_t(e.LocalExtra.size());
        TZipCentralHeader c;
        c.Flags = e.Flags;
        c.Method = e.Method;
        c.Time = l.Time;
        c.Crc = e.Crc;
        c.CSize = l.CSize;
        c.USize = e.USize;
        // Tests for null, not for empty, so a fixture can give the central record a deliberately
        // empty name with a non-null empty array.
        const QByteArray cname = e.CentralName.isNull() ? e.Name : e.CentralName;
        c.NameLength = uint16_t(cname.size());
        c.ExtraLength = uint16_t(e.CentralExtra.size());
        c.ExternalAttr = e.Attr;
        // Must be taken before this entry is appended: at this point the size of the file is the
        // position where its local header will start, 0 for the first entry.
        c.LocalOffset = uint32_t(file.size());
        file += EncodeZipLocalHeader(l) + e.Name + e.LocalExtra + e.Data;
        central += EncodeZipCentralHeader(c) + cname + e.CentralExtra;
    }
    TZipEndRecord end;
    end.DiskEntries = end.TotalEntries = uint16_t(AEntries.size());
    end.CentralSize = uint32_t(central.size());
    // The central directory directly follows the last entry's data, so its offset is the size of
    // everything written before it.
    end.CentralOffset = uint32_t(file.size());
    return file + central + EncodeZipEndRecord(end);
}

// Relies on the default method being stored: the data goes in as it is, so USize equals the stored
// length and the CRC covers the same bytes.
TFixtureEntry StoredEntry(const QByteArray &AName, const QByteArray &AData)
{
    TFixtureEntry e;
    e.Name = AName;
    e.Data = AData;
    e.Crc = Crc(AData);
    e.USize = uint32_t(AData.size());
    return e;
}

// Returns 0 when fn throws nothing. Only EZipError is caught, so an exception of another type
// passes through and fails the test.
int32_t ZipCode(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const EZipError &e) {
        return e.ZipError();
    }
    return 0;
}

uint32_t ModeOf(const QString &path)
{
    struct stat st {};
    // The failure value has bits outside the 07777 mask, so it can't equal the mode of an existing
    // file.
    if (stat(EncodeFileName(path).constData(), &st) != 0)
        return 0xFFFFFFFF;
    return st.st_mode & 07777;
}

// Archives of other tools, all methods we read, extracted byte for byte.
TEST(ZipReadTest, ToolArchivesExtractByteExact)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    // The fixed seed gives the same bytes on every run. Random data hardly compresses, so this
    // file stays large in the deflated archives too.
    std::mt19937 rng(7);
    QByteArray random(300000, '\0');
    for (char &c : random)
        c = char(rng());
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    struct TFile {
        QString Name;
        QByteArray Data;
        uint32_t Mode;
    };
    // The single byte E9 is not valid UTF-8, so this name checks that raw name bytes survive the
    // way through the archive and back.
    const QString latin = DecodeFileName(QByteArray("caf\xE9.txt"));
    const std::vector<TFile> files = {
        {QStringLiteral("text.txt"), text, 0644},
        {QStringLiteral("empty.txt"), QByteArray(), 0644},
        {QStringLiteral("sub/random.bin"), random, 0644},
        {QStringLiteral("sub/private.txt"), "secret\n", 0600},
        {QStringLiteral("sub/small.txt"), "tiny", 0640},
        {QStringLiteral("sub/zzz-last-empty"), QByteArray(), 0644},
    };
    ASSERT_EQ(MakeDirs(src + QStringLiteral("/sub")), 0u);
    ASSERT_EQ(MakeDirs(src + QStringLiteral("/emptydir")), 0u);
    for (const TFile &f : files) {
        WriteBytes(src + QLatin1Char('/') + f.Name, f.Data);
        // The modes are set explicitly so that the umask has no say in them; the restored files
        // are later compared with these values.
        ASSERT_EQ(Chmod(src + QLatin1Char('/') + f.Name, f.Mode), 0u);
    }
    // Kept out of the files list because it is deleted from the source before the first 7z case
    // and is then checked only where RawNames is set.
    WriteBytes(src + QLatin1Char('/') + latin, "raw name bytes");

    struct TCase {
        const char *Label;
        const char *Command; // run in src; %1 = archive
        QByteArray Password;
        bool RawNames;       // the tool keeps non-UTF-8 names as bytes
    };
    // The rows with RawNames must come first, because the first row without it removes the Latin-1
    // file from the shared source directory for good. In the streamed row zip writes to a pipe,
    // where it can't seek back to fill in sizes and CRC, so it puts them in a descriptor after the
    // data.
    const TCase cases[] = {
        {"zip deflate", "zip -q -r %1 .", "", true},
        {"zip stored", "zip -q -0 -r %1 .", "", true},
        {"zip streamed (data descriptors)", "zip -q -r - . | cat > %1", "", true},
        {"7z deflate", "7z a -tzip %1 .", "", false},
        {"7z stored", "7z a -tzip -mx0 %1 .", "", false},
        {"7z AES-256", "7z a -tzip -mem=AES256 -pS3cret!pw %1 .", "S3cret!pw", false},
        {"7z AES-128 stored", "7z a -tzip -mx0 -mem=AES128 -pS3cret!pw %1 .", "S3cret!pw", false},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString zip = MakeTempDir(QStringLiteral("zip")) + QStringLiteral("/a") + QString::number(++n)
                            + QStringLiteral(".zip");
        if (!c.RawNames)
            RemoveFile(src + QLatin1Char('/') + latin);
        ASSERT_EQ(RunShell(QStringLiteral("cd ") + Shell(src) + QStringLiteral(" && ")
                      + QString::fromLatin1(c.Command).arg(Shell(zip))),
                  0);
        const QString out = MakeTempDir(QStringLiteral("out"));
        // An existing read-only file is replaced.
        WriteBytes(out + QStringLiteral("/text.txt"), "old");
        // The file starts with other content and mode 0444. The checks below want the archive's
        // text and 0644, so neither keeping the old file nor only changing its content would pass.
        ASSERT_EQ(Chmod(out + QStringLiteral("/text.txt"), 0444), 0u);
        TZipRead reader(zip, c.Password, 0, 0);
        reader.ReadDirectory();
        ASSERT_GT(reader.Count(), 0);
        bool sawEmptyDir = false;
        for (int i = 0; i < reader.Count(); ++i) {
            reader.ExtractEntryTo(i, out, false);
            const TPkHeader &h = *reader.Directory()[size_t(i)].Header;
            if (reader.Filename(i).startsWith(QStringLiteral("emptydir"))) {
                sawEmptyDir = sawEmptyDir || h.IsDir;
            }
            if (reader.Filename(i).contains(QStringLiteral("empty.txt"))
                || reader.Filename(i).contains(QStringLiteral("last-empty"))) {
                EXPECT_FALSE(h.IsDir) << "an empty file is no folder";
            }
            // Folders and empty files are left out, since they have no content to encipher and a
            // tool may store them plain.
            if (!c.Password.isEmpty() && !h.IsDir && h.USize > 0) {
                EXPECT_TRUE(reader.IsEncrypted(i));
            }
        }
        EXPECT_TRUE(sawEmptyDir);
        for (const TFile &f : files) {
            const QString restored = out + QLatin1Char('/') + f.Name;
            EXPECT_EQ(ReadBytes(restored), f.Data) << f.Name.toStdString();
            EXPECT_EQ(ModeOf(restored), f.Mode) << f.Name.toStdString();
        }
        EXPECT_TRUE(XlDirectoryExists(out + QStringLiteral("/emptydir"), false));
        if (c.RawNames) {
            EXPECT_EQ(ReadBytes(out + QLatin1Char('/') + latin), QByteArray("raw name bytes"));
        }

        // The same entries compare equal with their sources, and a changed
        // source differs.
        for (int i = 0; i < reader.Count(); ++i) {
            if (reader.Filename(i) != QStringLiteral("sub/small.txt"))
                continue;
            // CompareToFile reports through exceptions: returning normally means equal, and 0x4115
            // is the code for a difference.
            EXPECT_EQ(ZipCode([&] { reader.CompareToFile(i, src + QStringLiteral("/sub/small.txt")); }), 0);
            EXPECT_EQ(ZipCode([&] { reader.CompareToFile(i, src + QStringLiteral("/text.txt")); }), 0x4115);
            TMemoryStream m;
            // The lookup by name ignores case, so this finds sub/small.txt. An unknown name gives
            // false, not an exception.
            EXPECT_TRUE(reader.ExtractToStream(QStringLiteral("SUB/Small.TXT"), m));
            EXPECT_EQ(m.Data(), QByteArray("tiny"));
            EXPECT_FALSE(reader.ExtractToStream(QStringLiteral("missing"), m));
        }
    }
}

// Split archives: entries whose data runs on into the next segments, and a
// central directory that begins in an earlier segment.
TEST(ZipReadTest, SplitArchive)
{
    const QString dir = MakeTempDir();
    std::mt19937 rng(3);
    QByteArray random(300000, '\0');
    for (char &c : random)
        c = char(rng());
    QByteArray names;
    for (int i = 0; i < 3000; ++i)
        names += "n" + QByteArray::number(i);
    WriteBytes(dir + QStringLiteral("/r.bin"), random);
    WriteBytes(dir + QStringLiteral("/s.txt"), "short");
    // Many small entries make a directory larger than a segment.
    ASSERT_EQ(MakeDirs(dir + QStringLiteral("/many")), 0u);
    // Each central record takes 46 fixed bytes plus a name of 28 to 30 bytes, so 800 files need
    // about 60,000 bytes even before the extra fields that zip adds.
    for (int i = 0; i < 800; ++i)
        WriteBytes(dir + QStringLiteral("/many/file-with-a-long-name-") + QString::number(i), QByteArray::number(i));
    ASSERT_EQ(RunShell(QStringLiteral("cd ") + Shell(dir) + QStringLiteral(" && zip -q -r -s 64k sp.zip r.bin s.txt many")),
              0);
    // Confirms that zip really split the archive: r.bin has 300,000 incompressible bytes and a
    // segment holds 65,536, so the random file alone needs more than four segments.
    ASSERT_TRUE(PathExists(dir + QStringLiteral("/sp.z05"), false));
    TZipRead reader(dir + QStringLiteral("/sp.zip"), QByteArray(), 0, 0);
    reader.ReadDirectory();
    EXPECT_GE(reader.NumberOfSegments(), 5);
    // Two single files, 800 small ones and the entry for the folder "many" itself.
    ASSERT_EQ(reader.Count(), 803);
    const QString out = dir + QStringLiteral("/out");
    for (int i = 0; i < reader.Count(); ++i)
        reader.ExtractEntryTo(i, out, false);
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/r.bin")), random);
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/s.txt")), QByteArray("short"));
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/many/file-with-a-long-name-799")), QByteArray("799"));
    // A missing segment is the reader's segment error.
    ASSERT_EQ(RemoveFile(dir + QStringLiteral("/sp.z02")), 0u);
    // Entry 0 is r.bin, the first name given to zip, and its data runs through the deleted
    // segment. The reader has already read the directory and extracted this entry once, so the
    // error must come from going back to the segment files.
    EXPECT_EQ(ZipCode([&] { reader.ExtractToFile(0, out + QStringLiteral("/again.bin"), false); }), 0x4124);
}

// Cancels from inside the progress callback on the third report and expects the cancel code
// 0x4080, with nothing left in the output directory.
TEST(ZipReadTest, CancelLeavesNoFile)
{
    if (test::kThreadSanitized)
        GTEST_SKIP() << "the owner must act while the entry still runs; the thread sanitizer delays it past the entry's end";
    const QString dir = MakeTempDir();
    // The archive is made with -0, so all 4 MiB pass through the reader. Deflated, these equal
    // bytes would shrink to a few kilobytes and the entry could end before the third report.
    WriteBytes(dir + QStringLiteral("/big.bin"), QByteArray(4 << 20, 'x'));
    ASSERT_EQ(RunShell(QStringLiteral("cd ") + Shell(dir) + QStringLiteral(" && zip -q -0 c.zip big.bin")), 0);
    TZipRead reader(dir + QStringLiteral("/c.zip"), QByteArray(), 0, 4096);
    reader.ReadDirectory();
    int reports = 0;
    reader.SetOnProgress([&](TFileAction, int64_t, bool) {
        if (++reports == 3)
            reader.Cancel();
    });
    const QString dest = dir + QStringLiteral("/out/big.bin");
    // Created up front so that the later listing succeeds and an empty result really means that no
    // file was left behind.
    ASSERT_EQ(MakeDirs(dir + QStringLiteral("/out")), 0u);
    EXPECT_EQ(ZipCode([&] { reader.ExtractToFile(0, dest, false); }), 0x4080);
    // At least 3, not exactly 3, because further reports may arrive before the cancellation takes
    // effect.
    EXPECT_GE(reports, 3);
    std::vector<TDirEntry> left;
    ASSERT_EQ(ListDirectory(dir + QStringLiteral("/out"), left), 0u);
    EXPECT_TRUE(left.empty()) << "no destination and no temporary file";
}

// Lowest byte first, as zip stores its numbers: 16 becomes the byte 0x10 followed by seven zero
// bytes.
QByteArray Le64Bytes(uint64_t v)
{
    QByteArray b;
    for (int i = 0; i < 8; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// Zip64 values in the extras and the zip64 end records, as written for
// large archives, on a small entry.
TEST(ZipReadTest, Zip64Records)
{
    const QByteArray data = "zip64 entry data";
    TZipLocalHeader l;
    l.Crc = Crc(data);
    // The highest 32-bit value is the mark that sends a reader to the zip64 extra field for the
    // real size.
    l.CSize = l.USize = kZipMax32;
    l.NameLength = 5;
    const QByteArray localExtra = MakeZip64LocalExtra(uint64_t(data.size()), uint64_t(data.size()));
    l.ExtraLength = uint16_t(localExtra.size());
    const QByteArray file = EncodeZipLocalHeader(l) + "z.bin" + localExtra + data;
    TZipCentralHeader c;
    c.Crc = l.Crc;
    c.CSize = c.USize = c.LocalOffset = kZipMax32;
    c.NameLength = 5;
    // The zip64 extra holds uncompressed size, compressed size and local header offset in this
    // fixed order, and a value is present only if its 32-bit field carries the mark. All three
    // fields do here, giving 16, 16 and 0.
    const QByteArray centralExtra =
        MakeZipExtraField(kZipExtraZip64, Le64Bytes(uint64_t(data.size())) + Le64Bytes(uint64_t(data.size())) + Le64Bytes(0));
    c.ExtraLength = uint16_t(centralExtra.size());
    const QByteArray central = EncodeZipCentralHeader(c) + "z.bin" + centralExtra;
    TZip64EndRecord e64;
    e64.DiskEntries = e64.TotalEntries = 1;
    e64.CentralSize = uint64_t(central.size());
    e64.CentralOffset = uint64_t(file.size());
    TZip64Locator loc;
    // The locator stores where the zip64 end record starts, which is right behind the central
    // directory.
    loc.EndOffset = uint64_t(file.size() + central.size());
    TZipEndRecord end;
    end.DiskNumber = end.CentralDisk = 0xFFFF;
    end.DiskEntries = end.TotalEntries = 0xFFFF;
    end.CentralSize = end.CentralOffset = kZipMax32;
    const QByteArray zip = file + central + EncodeZip64EndRecord(e64) + EncodeZip64Locator(loc) + EncodeZipEndRecord(end);

    const QString dir = MakeTempDir();
    const QString name = dir + QStringLiteral("/z64.zip");
    WriteBytes(name, zip);
    {
        TZipRead reader(name, QByteArray(), 0, 0);
        reader.ReadDirectory();
        ASSERT_EQ(reader.Count(), 1);
        EXPECT_EQ(reader.DirectoryOffset(), file.size());
        // An archive in a single file reports 0 segments, not 1.
        EXPECT_EQ(reader.NumberOfSegments(), 0);
        EXPECT_EQ(reader.Directory()[0].Header->USize, data.size());
        reader.ExtractToFile(0, dir + QStringLiteral("/z.bin"), false);
        EXPECT_EQ(ReadBytes(dir + QStringLiteral("/z.bin")), data);
    }
    QByteArray badLocator = zip;
    // Counted from the end, the file closes with the 22-byte end record and before it the 20-byte
    // locator, so this is the second byte of the locator's signature, turning PK into PQ. The end
    // record holds only marks, so without the locator the real values can't be found.
    badLocator[zip.size() - 22 - 20 + 1] = 'Q';
    // Disk numbers beyond any segment count (the directory's disk the same).
    TZip64EndRecord hugeDisk = e64;
    hugeDisk.DiskNumber = hugeDisk.CentralDisk = 0xFFFFFFFF;
    const QByteArray badDisk =
        file + central + EncodeZip64EndRecord(hugeDisk) + EncodeZip64Locator(loc) + EncodeZipEndRecord(end);
    for (const QByteArray &bad : {badLocator, badDisk}) {
        WriteBytes(name, bad);
        TZipRead reader(name, QByteArray(), 0, 0);
        EXPECT_EQ(ZipCode([&] { reader.ReadDirectory(); }), 0x4120);
        // Must hold even after the failed read: the disk number 0xFFFFFFFF would be -1 if it were
        // taken over as a signed 32-bit count.
        EXPECT_GE(reader.NumberOfSegments(), 0);
    }
}

// The names are not enciphered here, so the directory reads with any password and the error only
// comes on extraction. A missing password gives the same code as a wrong one.
TEST(ZipReadTest, EncryptedEntryNeedsTheRightPassword)
{
    const QString dir = MakeTempDir();
    const QString zip = dir + QStringLiteral("/aes.zip");
    WriteBytes(dir + QStringLiteral("/f.txt"), QByteArray(5000, 'q'));
    ASSERT_EQ(RunShell(QStringLiteral("cd ") + Shell(dir) + QStringLiteral(" && 7z a -tzip -mem=AES256 -pright a.zip f.txt && mv a.zip ")
                  + Shell(zip)),
              0);
    struct TCase {
        QByteArray Password;
        // The right password has to stay last: all cases share one destination, and a file left by
        // an earlier success would break the check that a failed extraction leaves none.
        int32_t Code;
    } cases[] = {{"wrong", 0x410B}, {"", 0x410B}, {"right", 0}};
    for (const TCase &c : cases) {
        TZipRead reader(zip, c.Password, 0, 0);
        reader.ReadDirectory();
        ASSERT_EQ(reader.Count(), 1);
        const QString dest = dir + QStringLiteral("/out.txt");
        EXPECT_EQ(ZipCode([&] { reader.ExtractToFile(0, dest, false); }), c.Code) << c.Password.constData();
        EXPECT_EQ(PathExists(dest, false), c.Code == 0);
    }
}

// Names hidden in the 0x9909 extra; the folder entry has its enciphered
// name only in the local header.
TEST(ZipReadTest, EncryptedNames)
{
    const QByteArray password = "names-pw";
    TEncryption enc(password, 3, 0);
    const QByteArray content = QByteArray("hidden content ").repeated(40);

    QByteArray dirName, fileName;
    // The names are enciphered with backslashes, while the reader is expected to list them with
    // forward slashes.
    ASSERT_TRUE(EncryptZipEntryName(enc, "folder\\", dirName));
    ASSERT_TRUE(EncryptZipEntryName(enc, "folder\\secret.txt", fileName));
    TFixtureEntry d;
    d.Name = ZipEncNamePlaceholder(1);
    // Only the name flag is set, not the one for encrypted data, because a folder has no data.
    // CentralExtra stays empty, so the reader has to fetch the name from the local header.
    d.Flags = kZipFlagEncryptedName;
    d.Attr = kZipAttrDirectory;
    TPKExtraEncField dirAes;
    dirAes.Version = 2;
    dirAes.Mode = 3;
    dirAes.Method = 0;
    d.LocalExtra = EncodeAesExtra(dirAes) + MakeZipExtraField(kZipExtraEncName, dirName);

    TMemoryStream plain, cipher;
    // Compression has to come before encryption, since enciphered bytes no longer compress.
    const QByteArray deflated = RawDeflate(content);
    plain.Write(deflated.constData(), deflated.size());
    // Writing left the position at the end of the stream, so it has to go back to the start before
    // EncryptStream reads from it.
    plain.SetPosition(0);
    ASSERT_TRUE(enc.EncryptStream(plain, cipher, false));
    TFixtureEntry f;
    f.Name = ZipEncNamePlaceholder(2);
    f.Data = cipher.Data();
    f.Flags = kZipFlagEncrypted | kZipFlagEncryptedName;
    f.Method = kZipMethodAes;
    // CRC and size describe the original content, neither the deflated nor the enciphered bytes.
    f.Crc = Crc(content);
    f.USize = uint32_t(content.size());
    const QByteArray extra = EncodeAesExtra(MakeAesExtraFor(content.size(), 3))
                             + MakeZipExtraField(kZipExtraEncName, fileName);
    f.LocalExtra = f.CentralExtra = extra;

    const QString dir = MakeTempDir();
    const QString zip = dir + QStringLiteral("/names.zip");
    WriteBytes(zip, BuildZip({d, f}));

    {
        TZipRead reader(zip, password, 3, 0);
        reader.ReadDirectory();
        ASSERT_EQ(reader.Count(), 2);
        EXPECT_EQ(reader.Filename(0), QStringLiteral("folder/"));
        EXPECT_EQ(reader.Filename(1), QStringLiteral("folder/secret.txt"));
        EXPECT_TRUE(reader.Directory()[0].Header->IsDir);
        const QString out = dir + QStringLiteral("/out");
        reader.ExtractEntryTo(0, out, false);
        reader.ExtractEntryTo(1, out, false);
        EXPECT_EQ(ReadBytes(out + QStringLiteral("/folder/secret.txt")), content);
    }
    // With a wrong password ReadDirectory throws, yet both entries must already be listed under
    // their placeholder names. With none it returns normally with the same list. Extraction is
    // refused with 0x410B either way.
    for (const QByteArray &wrong : {QByteArray("wrong"), QByteArray()}) {
        TZipRead reader(zip, wrong, 3, 0);
        const int32_t code = ZipCode([&] { reader.ReadDirectory(); });
        EXPECT_EQ(code, wrong.isEmpty() ? 0 : 0x410B);
        ASSERT_EQ(reader.Count(), 2) << "the list stays complete";
        EXPECT_EQ(reader.Filename(0), QStringLiteral("00000001"));
        EXPECT_EQ(reader.Filename(1), QStringLiteral("00000002"));
        EXPECT_EQ(ZipCode([&] { reader.ExtractToFile(1, dir + QStringLiteral("/x"), false); }), 0x410B);
    }
}

// Listed names lose drive letters, server and share, and leading separators, and use forward
// slashes. An entry that still has a ".." component is refused with 0x4121, even ok/../inside.txt,
// which would end up inside the target. Dots within a component, as in dots..name.txt, are
// allowed.
TEST(ZipReadTest, UnsafeNamesAreRefused)
{
    struct TCase {
        QByteArray Stored;
        const char *Listed;
        bool Safe;
    };
    const TCase cases[] = {
        {"..\\evil1.txt", "../evil1.txt", false},
        {"a\\..\\..\\evil2.txt", "a/../../evil2.txt", false},
        {"ok\\..\\inside.txt", "ok/../inside.txt", false},
        {"C:\\..\\evil3.txt", "../evil3.txt", false},
        {"../evil4.txt", "../evil4.txt", false},
        {"D:\\data\\drive.txt", "data/drive.txt", true},
        {"\\\\server\\share\\unc.txt", "unc.txt", true},
        {"/abs/path.txt", "abs/path.txt", true},
        {"\\\\\\lead.txt", "lead.txt", true},
        {"dots..name.txt", "dots..name.txt", true},
    };
    std::vector<TFixtureEntry> entries;
    // Each entry's content is its own stored name, so restoring the wrong entry would show up in
    // the byte comparison.
    for (const TCase &c : cases)
        entries.push_back(StoredEntry(c.Stored, c.Stored));
    const QString dir = MakeTempDir();
    const QString zip = dir + QStringLiteral("/slip.zip");
    WriteBytes(zip, BuildZip(entries));
    // The target lies three levels below the test directory so that names climbing out of it would
    // still land where the test can look: ../evil1.txt would become a/b/evil1.txt.
    const QString target = dir + QStringLiteral("/a/b/target");
    ASSERT_EQ(MakeDirs(target), 0u);

    TZipRead reader(zip, QByteArray(), 0, 0);
    reader.ReadDirectory();
    ASSERT_EQ(reader.Count(), int(std::size(cases)));
    for (int i = 0; i < reader.Count(); ++i) {
        const TCase &c = cases[i];
        SCOPED_TRACE(c.Stored.constData());
        EXPECT_EQ(reader.Filename(i), QString::fromLatin1(c.Listed));
        EXPECT_EQ(reader.IsUnsafe(i), !c.Safe);
        EXPECT_EQ(ZipCode([&] { reader.ExtractEntryTo(i, target, false); }), c.Safe ? 0 : 0x4121);
        if (c.Safe) {
            EXPECT_EQ(ReadBytes(target + QLatin1Char('/') + QString::fromLatin1(c.Listed)), c.Stored);
        }
        // Also a caller that builds the path itself cannot write outside.
        EXPECT_EQ(ZipCode([&] { reader.ExtractToFile(i, dir + QStringLiteral("/direct.txt"), false); }),
                  c.Safe ? 0 : 0x4121);
    }
    for (const char *evil : {"evil1.txt", "evil2.txt", "evil3.txt", "evil4.txt", "a/evil2.txt", "a/b/evil1.txt"})
        EXPECT_FALSE(PathExists(dir + QLatin1Char('/') + QString::fromLatin1(evil), false)) << evil;

    // File entries without a name of their own never take the target's place.
    const QString nameless = dir + QStringLiteral("/nameless");
    // After the drive letter or dot is dropped nothing is left of these names, so the joined path
    // would be the target directory itself. That directory doesn't exist yet, and a file must not
    // appear under its name.
    WriteBytes(zip, BuildZip({StoredEntry("", "empty name"), StoredEntry(".", "dot"), StoredEntry("C:", "drive")}));
    TZipRead bare(zip, QByteArray(), 0, 0);
    bare.ReadDirectory();
    ASSERT_EQ(bare.Count(), 3);
    for (int i = 0; i < bare.Count(); ++i) {
        EXPECT_EQ(ZipCode([&] { bare.ExtractEntryTo(i, nameless, false); }), 0x4121) << i;
        EXPECT_FALSE(XlFileExists(nameless, false)) << i;
    }

    QString path;
    EXPECT_TRUE(ZipEntryTargetPath(QStringLiteral("/t/x"), QStringLiteral("a/b.txt"), path));
    EXPECT_EQ(path, QStringLiteral("/t/x/a/b.txt"));
    // Dot components in the caller's own target path are resolved, as is a single dot in the entry
    // name; only an entry name that climbs is refused.
    EXPECT_TRUE(ZipEntryTargetPath(QStringLiteral("/t/q/../x"), QStringLiteral("a/./b.txt"), path));
    EXPECT_EQ(path, QStringLiteral("/t/x/a/b.txt"));
    EXPECT_FALSE(ZipEntryTargetPath(QStringLiteral("/t/x"), QStringLiteral("a/../../y"), path));
    // The explicit length 3 keeps the NUL in the string. File system calls would stop at it and
    // see just "a", so such a name is refused.
    EXPECT_FALSE(ZipEntryTargetPath(QStringLiteral("/t/x"), QString::fromLatin1("a\0b", 3), path));
}

// Archives of older versions stored names that fit CP437 in it, without
// the UTF-8 flag: they still list and restore under their own names, the
// single-file zip too.
TEST(ZipReadTest, Cp437NamesWithoutFlagReadBack)
{
    // In CP437 the bytes 94, E1 and 8E are ö, ß and Ä. The literal is split before the "e" because
    // a hex escape takes in every hex digit that follows it.
    const QByteArray cp437 = "Gr\x94\xE1" "e/\x8Epfel.txt";
    const QString name = QString::fromUtf8("Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84pfel.txt");
    const QString dir = MakeTempDir();
    const QString zip = dir + QStringLiteral("/old.zip");
    WriteBytes(zip, BuildZip({StoredEntry(cp437, "apples")}));
    TZipRead reader(zip, QByteArray(), 0, 0);
    reader.ReadDirectory();
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.Filename(0), name);
    const QString target = dir + QStringLiteral("/out");
    ASSERT_EQ(ZipCode([&] { reader.ExtractEntryTo(0, target, false); }), 0);
    EXPECT_EQ(ReadBytes(target + QLatin1Char('/') + name), QByteArray("apples"));

    TFixtureEntry single = StoredEntry("\x8Epfel.txt", "apples");
    single.Flags = kZipFlagSingleFile;
    const QString singleZip = dir + QStringLiteral("/single.zip");
    WriteBytes(singleZip, BuildZip({single}));
    TGzFileInfo info;
    // ReadZipFileInfo is called without a TZipRead and reports by return value, so the decoding of
    // CP437 names is checked on this route as well.
    ASSERT_EQ(ReadZipFileInfo(singleZip, info), 0);
    EXPECT_EQ(info.Filename, QString::fromUtf8("\xC3\x84pfel.txt"));
}

// Damaged archives give the reader's codes: a directory that cannot be
// read, a signature, a method, a CRC.
TEST(ZipReadTest, DamagedArchivesGiveErrorCodes)
{
    const QString dir = MakeTempDir();
    WriteBytes(dir + QStringLiteral("/a.txt"), QByteArray("alpha ").repeated(2000));
    WriteBytes(dir + QStringLiteral("/b.txt"), "bravo");
    const QString good = dir + QStringLiteral("/good.zip");
    ASSERT_EQ(RunShell(QStringLiteral("cd ") + Shell(dir) + QStringLiteral(" && zip -q good.zip b.txt a.txt")), 0);
    const QByteArray bytes = ReadBytes(good);
    const int central = int(bytes.lastIndexOf(QByteArray("PK\x01\x02", 4), bytes.size() - 23));
    const int firstCentral = int(bytes.indexOf(QByteArray("PK\x01\x02", 4)));
    ASSERT_GT(central, 0);

    QByteArray comment = bytes;
    // The last two bytes of the end record are the comment length. Setting it to 3 and adding
    // three bytes makes a well-formed archive comment, and the reader is expected to answer it
    // with the same code as a cut end record.
    comment[comment.size() - 2] = 3;
    comment += "abc";
    QByteArray badCentralSig = bytes;
    badCentralSig[firstCentral + 2] = 9;
    QByteArray badMethod = bytes;
    // Offset 10 of a central record is the low byte of the method. The value 12 is bzip2, which is
    // expected to give the code for an unsupported method.
    badMethod[firstCentral + 10] = 12;
    QByteArray badData = bytes;
    // b.txt is stored first: a flipped data byte fails its CRC.
    const int dataStart = 30 + uint8_t(bytes[26]) + uint8_t(bytes[28]) + 256 * uint8_t(bytes[29]);
    badData[dataStart + 1] = char(badData[dataStart + 1] ^ 0x55);
    QByteArray badCount = bytes;
    // These are the low bytes of the total count and of the count for this disk. Both say 9, so
    // they agree with each other, but only two records follow.
    badCount[badCount.size() - 12] = 9;
    badCount[badCount.size() - 14] = 9;

    struct TCase {
        const char *Label;
        QByteArray Data;
        int32_t DirCode;     // from ReadDirectory
        int32_t ExtractCode; // of the first entry, when the directory was read
    } cases[] = {
        {"comment", comment, 0x4120, 0},
        {"cut end record", bytes.left(bytes.size() - 1), 0x4120, 0},
        {"empty file", QByteArray(), 0x4120, 0},
        {"central signature", badCentralSig, 0x4120, 0},
        {"method", badMethod, 0x4122, 0},
        {"count beyond records", badCount, 0x4104, 0},
        {"damaged data", badData, 0, 0x4104},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString zip = dir + QStringLiteral("/bad.zip");
        WriteBytes(zip, c.Data);
        TZipRead reader(zip, QByteArray(), 0, 0);
        EXPECT_EQ(ZipCode([&] { reader.ReadDirectory(); }), c.DirCode);
        if (c.DirCode == 0) {
            EXPECT_EQ(ZipCode([&] { reader.ExtractToFile(0, dir + QStringLiteral("/x.txt"), false); }),
                      c.ExtractCode);
        }
    }
    // The constructor itself throws for a file that can't be opened, so the reader has to be
    // created inside the lambda.
    EXPECT_EQ(ZipCode([] { TZipRead reader(QStringLiteral("/nonexistent/x.zip"), QByteArray(), 0, 0); }), 0x4102);
    TZipRead reader(good, QByteArray(), 0, 0);
    reader.ReadDirectory();
    // The archive has entries 0 and 1, so -1 and 2 are the nearest indexes outside the range on
    // either side.
    EXPECT_EQ(ZipCode([&] { reader.ExtractToFile(-1, dir + QStringLiteral("/x"), false); }), 0x4104);
    EXPECT_EQ(ZipCode([&] { reader.ExtractToFile(2, dir + QStringLiteral("/x"), false); }), 0x4104);
}

// Cut-off, bit-flipped and random archives for a bounded time: every
// outcome is a listed archive or an EZipError, never a crash or another
// exception.
TEST(ZipReadTest, FuzzedArchivesNeverCrash)
{
    const QString dir = MakeTempDir();
    WriteBytes(dir + QStringLiteral("/a.txt"), QByteArray("alpha beta ").repeated(300));
    WriteBytes(dir + QStringLiteral("/b.bin"), "bb");
    WriteBytes(dir + QStringLiteral("/e.txt"), QByteArray());
    ASSERT_EQ(RunShell(QStringLiteral("cd ") + Shell(dir) + QStringLiteral(" && zip -q p.zip a.txt b.bin e.txt && ")
                  + QStringLiteral("7z a -tzip -mem=AES128 -ppw q.zip a.txt b.bin")),
              0);
    // One plain archive with an empty entry and one with AES. The reader below gets the password
    // of the second, so damaged data can also reach the decryption.
    const QByteArray seeds[] = {ReadBytes(dir + QStringLiteral("/p.zip")), ReadBytes(dir + QStringLiteral("/q.zip"))};
    const QString zip = dir + QStringLiteral("/fuzz.zip");
    const QString out = dir + QStringLiteral("/out");
    std::mt19937 rng(12345);
    // A fixed number of cases, so a slow machine or a sanitizer build tries the same archives.
    int read = 0;
    for (int runs = 0; runs < 400; ++runs) {
        const QByteArray &seed = seeds[runs % 2];
        QByteArray data;
        switch (rng() % 4) {
        case 0: // cut off
            // The length runs from 0 to one byte short of the seed, so the archive is never
            // complete.
            data = seed.left(int(rng() % seed.size()));
            break;
        case 1: // flipped bytes, mostly in the directory
        case 2:
            data = seed;
            for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) {
                // About half of the changes fall into the last 120 bytes, where the directory
                // records lie, and the others anywhere. For a 500-byte seed that is 380 to 499.
                // The max calls keep the start at 0 for a seed shorter than 120 bytes.
                const int from = rng() % 2 ? int(seed.size()) - 120 : 0;
                const int at = std::max(0, from) + int(rng() % uint32_t(seed.size() - std::max(0, from)));
                data[at] = char(rng());
            }
            break;
        default: // random bytes with an end record
            data.resize(int(rng() % 300));
            for (char &ch : data)
                ch = char(rng());
            // Ends the random bytes with the seed's genuine 22-byte end record, so the reader gets
            // past that check and has to cope with a directory that isn't there.
            data += seed.right(22);
        }
        WriteBytes(zip, data);
        try {
            TZipRead reader(zip, "pw", 0, 0);
            reader.ReadDirectory();
            ++read;
            for (int i = 0; i < reader.Count(); ++i) {
                // Caught for each entry separately, so one damaged entry doesn't keep the
                // remaining ones from being tried.
                try {
                    reader.ExtractEntryTo(i, out, false);
                } catch (const EZipError &) {
                }
            }
        } catch (const EZipError &e) {
            // Every reader error has to carry the 0x4000 bit, as 0x4120 does; a code of 0 would
            // fail here.
            EXPECT_EQ(e.ZipError() & 0x4000, 0x4000);
        }
    }
    // Guards against a loop that proves nothing: if every archive were rejected by ReadDirectory,
    // extraction would never have run.
    EXPECT_GT(read, 0);
}

} // namespace
} // namespace vl
