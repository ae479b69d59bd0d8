// Zip records, extra fields, entry names, DOS times and the archive file
// functions.
#include "engine/ZipFormat.h"

#include "common/TestUtils.h"
#include "platform/LocalTime.h"
#include "core/FileStream.h"
#include "engine/Encryption.h"
#include "engine/GzipTestHelpers.h"
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <random>

namespace vl {
namespace {

using namespace test;

QString Path(const QString &dir, const char *name)
{
    return dir + QLatin1Char('/') + QString::fromUtf8(name);
}

// Each row goes through EncodeZipName, then back through DecodeZipName and ZipNameToPath, so a row
// fixes the stored bytes, the flag and the restored name together. After the table come the names
// that are refused and the forms that are accepted only when reading.
TEST(ZipNames, EncodingTable)
{
    const struct {
        const char *What;
        QString Name;
        QByteArray Bytes;
        bool Utf8;
        bool UnicodeExtra; // text beyond ASCII flagged as UTF-8
    } cases[] = {
        {"ASCII path", QStringLiteral("dir/sub/file.txt"), QByteArray("dir/sub/file.txt"), false, false},
        {"directory", QStringLiteral("dir/"), QByteArray("dir/"), false, false},
        // Readers on Linux show flagless names garbled: what CP437 holds is UTF-8 too.
        {"fits CP437: e acute", QString::fromUtf8("caf\xC3\xA9"), QByteArray("caf\xC3\xA9"), true, true},
        {"fits CP437: section and pilcrow", QString::fromUtf8("\xC2\xA7\xC2\xB6"), QByteArray("\xC2\xA7\xC2\xB6"), true,
         true},
        {"a acute has no CP437 entry", QString::fromUtf8("\xC3\xA1"), QByteArray("\xC3\xA1"), true, true},
        {"euro sign", QString::fromUtf8("\xE2\x82\xAC.txt"), QByteArray("\xE2\x82\xAC.txt"), true, true},
        {"control 0x14 clashes with the pilcrow", QString(QChar(0x14)), QByteArray("\x14"), true, false},
        {"raw byte 0xE9", DecodeFileName(QByteArray("x\xE9")), QByteArray("x\xE9"), false, false},
        // 0x82 alone would read back as CP437 e acute: the UTF-8 flag keeps it raw.
        {"raw byte 0x82", DecodeFileName(QByteArray("x\x82")), QByteArray("x\x82"), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QByteArray bytes;
        // Starts as the opposite of the expected flag, so a call that succeeds without setting it
        // fails the check below.
        bool utf8 = !c.Utf8;
        QString error;
        ASSERT_TRUE(EncodeZipName(c.Name, bytes, utf8, error)) << error.toStdString();
        EXPECT_EQ(bytes.toHex(), c.Bytes.toHex());
        EXPECT_EQ(utf8, c.Utf8);
        QString back = c.Name;
        // Decoded names use "\" between elements, so "dir/sub/file.txt" is expected back as
        // "dir\sub\file.txt".
        back.replace(QLatin1Char('/'), QLatin1Char('\\'));
        EXPECT_EQ(DecodeZipName(bytes, utf8), back);
        // The path made from the decoded name is compared as file system bytes, which shows that
        // raw bytes such as 0xE9 and 0x82 survive the whole way through the archive and out again.
        EXPECT_EQ(EncodeFileName(ZipNameToPath(DecodeZipName(bytes, utf8))), EncodeFileName(c.Name));
        const uint16_t flags = utf8 ? kZipFlagUtf8 : 0;
        QByteArray unicode;
        EXPECT_EQ(FindZipExtraField(MakeZipUnicodePathExtra(bytes, flags), kZipExtraUnicodePath, unicode),
                  c.UnicodeExtra);
        if (c.UnicodeExtra) {
            // The field's data starts with five bytes, a version byte and the CRC-32 of the header
            // name, and the UTF-8 name follows them.
            EXPECT_EQ(unicode.mid(5).toHex(), bytes.toHex());
        }
        // A hidden name is never repeated in the clear.
        EXPECT_TRUE(MakeZipUnicodePathExtra(bytes, flags | kZipFlagEncryptedName).isEmpty());
    }
    QByteArray bytes;
    bool utf8;
    QString error;
    // A "\" inside an element cannot be stored: DecodeZipName reads it as a separator, so the file
    // "a\b" would come back as "b" in a folder "a". The error has to quote the element so that the
    // user can find the file.
    EXPECT_FALSE(EncodeZipName(QStringLiteral("dir/a\\b"), bytes, utf8, error));
    EXPECT_TRUE(error.contains(QStringLiteral("a\\b")));
    // Names beyond the 16-bit length fields (with room for the extras of an
    // encrypted name) are refused, not cut.
    EXPECT_TRUE(EncodeZipName(QString(kZipMaxNameBytes, QLatin1Char('n')), bytes, utf8, error));
    EXPECT_EQ(bytes.size(), kZipMaxNameBytes);
    // 0x10000 is the first length that 16 bits cannot hold.
    EXPECT_FALSE(EncodeZipName(QString(0x10000, QLatin1Char('n')), bytes, utf8, error));
    EXPECT_FALSE(error.isEmpty());
    // The limit applies to the encoded bytes. U+00E1 takes two bytes in UTF-8, so this name has
    // only about half the permitted number of characters and still ends at least one byte over.
    EXPECT_FALSE(EncodeZipName(QString(kZipMaxNameBytes / 2 + 1, QChar(0xE1)), bytes, utf8, error)) << "UTF-8 bytes count";
    // Names of other programs and of older archives: "/" and "\" read
    // alike, CP437 box characters (no ANSI equivalent) keep their bytes.
    EXPECT_EQ(DecodeZipName(QByteArray("a/b"), false), QStringLiteral("a\\b"));
    EXPECT_EQ(DecodeZipName(QByteArray("a\\b"), false), QStringLiteral("a\\b"));
    // A stream's name given with "\" is stored with the separator "/";
    // beyond ASCII as UTF-8, as every other name.
    EXPECT_EQ(EncodeZipStreamName(QStringLiteral("log\\run.txt"), utf8), QByteArray("log/run.txt"));
    EXPECT_FALSE(utf8);
    EXPECT_EQ(EncodeZipStreamName(QString::fromUtf8("log\\\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt"), utf8),
              QByteArray("log/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt"));
    EXPECT_TRUE(utf8);
    // Archives of older versions: names that fit CP437 without the flag.
    EXPECT_EQ(DecodeZipName(QByteArray("Gr\x94\xE1" "e/\x8Epfel.txt"), false),
              QString::fromUtf8("Gr\xC3\xB6\xC3\x9F" "e\\\xC3\x84pfel.txt"));
    EXPECT_EQ(EncodeFileName(DecodeZipName(QByteArray("\xB0"), false)), QByteArray("\xB0"));
}

TEST(ZipNames, CodePageTables)
{
    EXPECT_TRUE(NameFitsOem(QString::fromUtf8("\xC3\xA9")));
    EXPECT_FALSE(NameFitsOem(QString::fromUtf8("\xC3\xA1")));
    EXPECT_FALSE(NameFitsOem(QString::fromUtf8("\xE2\x82\xAC")));
    EXPECT_FALSE(NameFitsOem(QString(QChar(0x80))));
    EXPECT_EQ(AnsiToOemName(QByteArray("\xE9\xC4\xA7")), QByteArray("\x82\x8E\x15"));
    // This direction loses information: 0xB0, a shading character with no Latin-1 equivalent,
    // becomes 0xD7. That is why the loop below tests only characters that pass NameFitsOem, and
    // why DecodeZipName must keep such a byte itself instead of relying on this table.
    EXPECT_EQ(OemToAnsiName(QByteArray("\x82\x8E\x15\x14\xB0")), QByteArray("\xE9\xC4\xA7\xB6\xD7"));
    // Every character that fits comes back through both tables.
    for (int c = 0x80; c < 0x100; ++c) {
        const QString s{QChar(char16_t(c))};
        if (NameFitsOem(s)) {
            const QByteArray oem = AnsiToOemName(s.toLatin1());
            EXPECT_TRUE(IsOemNameByte(uint8_t(oem[0]))) << c;
            EXPECT_EQ(OemToAnsiName(oem), s.toLatin1()) << c;
        }
    }
    // U+00FF is the last Latin-1 character and U+0100, tested next, the first one beyond.
    EXPECT_TRUE(IsLatin1Text(QString::fromUtf8("\xC3\xBF")));
    EXPECT_FALSE(IsLatin1Text(QString::fromUtf8("\xC4\x80")));
}

TEST(ZipTimes, DosTimeConversions)
{
    // DOS times are local times, so the zone is fixed to UTC to make the expected numbers
    // independent of the machine. The order matters: tzset reads TZ and therefore has to follow
    // the change.
    TScopedEnv tz({{"TZ", "UTC"}});
    tzset();
    LocalZoneChanged();
    TFileTime ft;
    UnixSecondsToFileTime(1623760496, ft); // 2021-06-15 12:34:56
    // The fields are the year since 1980 (41 for 2021), month, day, hour, minute and half the
    // seconds (28 for 56). Since DOS time counts in steps of two seconds, the exact round trip
    // below works only because the chosen second is even.
    const uint32_t dos = (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | 28u;
    EXPECT_EQ(FileTimeToZipTime(ft), dos);
    EXPECT_EQ(ZipTimeToUnixSeconds(dos), 1623760496u);
    TFileTime back = 0;
    ASSERT_TRUE(ZipTimeToFileTime(dos, back));
    EXPECT_EQ(back, ft);
    // Before 1980: the first DOS day.
    UnixSecondsToFileTime(100, ft);
    // Year 0, month 1 and day 1 give (1 << 21) | (1 << 16) = 0x00210000, midnight on 1 January
    // 1980.
    EXPECT_EQ(FileTimeToZipTime(ft), 0x00210000u);
    // Month 13 is no date.
    EXPECT_FALSE(ZipTimeToFileTime((41u << 25) | (13u << 21) | (1u << 16), back));
    EXPECT_NE(NowZipTime(), 0u);
}

TEST(ZipRecords, EncodeDecodeAndExtras)
{
    TZipCentralHeader c;
    c.VersionMadeBy = c.VersionNeeded = 51;
    c.Flags = 0x0881;
    c.Method = 99;
    c.Time = 0x12345678;
    c.Crc = 0xCAFEBABE;
    c.CSize = 7;
    c.USize = 9;
    c.NameLength = 3;
    c.ExtraLength = 11;
    c.DiskStart = 2;
    c.ExternalAttr = MakeZipExternalAttr(0x21, 0640, false);
    c.LocalOffset = 0x01020304;
    const QByteArray b = EncodeZipCentralHeader(c);
    ASSERT_EQ(b.size(), kZipCentralHeaderSize);
    EXPECT_EQ(b.left(4), QByteArray("PK\x01\x02"));
    // External attributes lie at offset 38, low byte first. S_IFREG | 0640 is 0x81A0 and fills the
    // upper half, so the value 0x81A00021 is stored as 21 00 a0 81.
    EXPECT_EQ(b.mid(38, 4).toHex(), QByteArray("2100a081")); // attributes, then S_IFREG | 0640
    TZipCentralHeader d;
    ASSERT_TRUE(DecodeZipCentralHeader(b, d));
    // Encoding the decoded header again and comparing the bytes covers the stored fields at once,
    // without a comparison for each.
    EXPECT_EQ(EncodeZipCentralHeader(d), b);
    // The fixed part of a central header has 46 bytes, so this one is a single byte short.
    EXPECT_FALSE(DecodeZipCentralHeader(b.left(45), d));

    uint32_t mode = 0;
    EXPECT_TRUE(ZipExternalMode(c.ExternalAttr, mode));
    EXPECT_EQ(mode, 0640u);
    EXPECT_FALSE(ZipExternalMode(0x20, mode)); // another program's entry: no mode kept
    // A mode of 0 is still a mode. The return value tells "no permissions" apart from "no mode
    // stored", so callers must look at it and not only at the number.
    EXPECT_TRUE(ZipExternalMode(MakeZipExternalAttr(0x10, 0, true), mode));
    EXPECT_EQ(mode, 0u);

    // Directories by attribute or trailing separator; an empty file is none.
    EXPECT_TRUE(IsZipDirectoryEntry(0x10, QStringLiteral("d")));
    EXPECT_TRUE(IsZipDirectoryEntry(0x20, QStringLiteral("d\\")));
    // The text form takes decoded names with "\", the byte form takes names as stored with "/".
    EXPECT_TRUE(IsZipDirectoryEntry(0, QByteArray("d/")));
    EXPECT_FALSE(IsZipDirectoryEntry(0x20, QStringLiteral("empty.txt")));
    // A last "." element names its folder; "." alone names none.
    EXPECT_TRUE(IsZipDirectoryEntry(0x20, QStringLiteral("d/.")));
    EXPECT_TRUE(IsZipDirectoryEntry(0, QByteArray("d/.")));
    EXPECT_FALSE(IsZipDirectoryEntry(0x20, QStringLiteral(".")));

    const QByteArray aes = EncodeAesExtra(MakeAesExtraFor(19, 3));
    // The bytes are the id 0x9901, the data size 7, the version 2, the letters "AE", the key mode
    // 3 and the real method 8, numbers low byte first. The size given first decides the version:
    // 19 bytes still get version 2, 20 bytes get version 1. An empty file also gets method 0
    // instead of 8.
    EXPECT_EQ(aes.toHex(), QByteArray("0199070002004145030800"));
    EXPECT_EQ(EncodeAesExtra(MakeAesExtraFor(0, 1)).toHex(), QByteArray("0199070002004145010000"));
    EXPECT_EQ(EncodeAesExtra(MakeAesExtraFor(20, 2)).toHex(), QByteArray("0199070001004145020800"));
    TPKExtraEncField f;
    // The decoder takes only the field's data, so the four bytes of id and size are skipped. Six
    // of the seven data bytes, as tried below, are not enough.
    EXPECT_TRUE(DecodeAesExtraData(aes.mid(4), f));
    EXPECT_EQ(f.Mode, 3);
    EXPECT_FALSE(DecodeAesExtraData(aes.mid(4, 6), f));

    // Only values of 2^32 and more go to the central zip64 extra, in order.
    EXPECT_TRUE(MakeZip64CentralExtra(1, 2, 3).isEmpty());
    const QByteArray z = MakeZip64CentralExtra(kZip32Limit, 5, kZip32Limit + 1);
    // Four bytes of id and size plus two values of eight bytes: the compressed size 5 fits the
    // header and is left out.
    EXPECT_EQ(z.size(), 20);
    uint64_t u, cs, off;
    // kZipMax32 in a header field means that the value is in the extra, taken in the order
    // uncompressed size, compressed size, offset. The 5 is no such marker, so it passes through
    // and uses up none of the extra.
    EXPECT_TRUE(ApplyZip64ExtraData(z.mid(4), kZipMax32, 5, kZipMax32, u, cs, off));
    EXPECT_EQ(u, kZip32Limit);
    EXPECT_EQ(cs, 5u);
    EXPECT_EQ(off, kZip32Limit + 1);
    // Two markers need 16 bytes but only eight are given, so the call must fail and not leave the
    // offset at its marker value.
    EXPECT_FALSE(ApplyZip64ExtraData(z.mid(4, 8), kZipMax32, 5, kZipMax32, u, cs, off));
    // Unlike the central extra, the local one holds both sizes even when they are small, so its
    // length does not depend on the values.
    EXPECT_EQ(MakeZip64LocalExtra(1, 2).size(), kZip64LocalExtraSize);

    // Extra areas: a field that overruns is refused, the ones before it kept.
    const QByteArray area = aes + MakeZipExtraField(0x9909, QByteArray("xyz"));
    std::vector<TZipExtraField> fields;
    EXPECT_TRUE(ParseZipExtraFields(area, fields));
    ASSERT_EQ(fields.size(), 2u);
    QByteArray data;
    EXPECT_TRUE(FindZipExtraField(area, kZipExtraEncName, data));
    EXPECT_EQ(data, QByteArray("xyz"));
    // The second field still announces three bytes with only two left. The call returns false, yet
    // the AES field before it stays in the list.
    EXPECT_FALSE(ParseZipExtraFields(area.left(area.size() - 1), fields));
    EXPECT_EQ(fields.size(), 1u);
}

TEST(ZipRecords, DirectoryInfoFromEndRecords)
{
    // A zip64 tail: zip64 end record, locator, end record.
    TZip64EndRecord e64;
    e64.DiskNumber = 3;
    e64.CentralDisk = 2;
    e64.DiskEntries = 7;
    e64.TotalEntries = 70000;
    e64.CentralSize = 1234;
    e64.CentralOffset = 5000000000ULL;
    TZip64Locator loc;
    loc.EndDisk = 3;
    // Matches the ten filler bytes put in front of the zip64 end record below; the reader finds
    // that record through this offset.
    loc.EndOffset = 10;
    loc.TotalDisks = 4;
    TZipEndRecord end;
    // Maximum values in the plain end record send the reader to the zip64 record for the real
    // ones.
    end.DiskNumber = end.CentralDisk = 0xFFFF;
    end.DiskEntries = end.TotalEntries = 0xFFFF;
    end.CentralSize = 1234;
    end.CentralOffset = kZipMax32;
    const QByteArray bytes = QByteArray(10, 'x') + EncodeZip64EndRecord(e64) + EncodeZip64Locator(loc)
                             + EncodeZipEndRecord(end);
    TMemoryStream s(bytes);
    TZipDirectoryInfo info;
    ASSERT_TRUE(ReadZipDirectoryInfo(s, info));
    EXPECT_TRUE(info.Zip64);
    EXPECT_EQ(info.TotalEntries, 70000u);
    // The offset lies far beyond the end of this small stream, so reading the end records does not
    // require the central directory itself to be present.
    EXPECT_EQ(info.CentralOffset, 5000000000ULL);
    EXPECT_EQ(info.CentralDisk, 2u);
    TMemoryStream s2(bytes);
    EXPECT_EQ(ReadZipEntryCount(s2), 70000);
    // Counting has to leave the stream at its start, not at the tail it read.
    EXPECT_EQ(s2.Position(), 0);

    // Every cut and a random mess: no directory, no crash.
    std::mt19937 rng(5);
    for (int cut = 0; cut < bytes.size(); ++cut) {
        QByteArray b = bytes.mid(cut);
        if (cut > 0 && cut < 10)
            continue; // still a whole tail
        if (cut >= 10) {
            TMemoryStream m(b);
            // With ten or more bytes gone, the locator's offset 10 no longer points at the start
            // of an intact zip64 end record. The plain end record may still be accepted, so only a
            // result that claims Zip64 is an error.
            EXPECT_FALSE(ReadZipDirectoryInfo(m, info) && info.Zip64) << cut;
        }
    }
    for (int i = 0; i < 2000; ++i) {
        QByteArray b = bytes;
        // One byte is overwritten per round. The fixed seed lets a failing round be repeated with
        // the same build.
        b[rng() % b.size()] = char(rng());
        TMemoryStream m(b);
        // Either result is acceptable for damaged bytes; the call only has to return.
        ReadZipDirectoryInfo(m, info);
        TMemoryStream m2(b);
        EXPECT_GE(ReadZipEntryCount(m2), -1);
    }
}

TEST(ZipNames, EncryptedNames)
{
    // The number is written as eight upper-case hex digits, so 10 becomes "0000000A".
    EXPECT_EQ(ZipEncNamePlaceholder(5), QByteArray("00000005"));
    EXPECT_EQ(ZipEncNamePlaceholder(10), QByteArray("0000000A"));
    const QByteArray plain = MakeEncNamePlain(QByteArray("abc"));
    // Two bytes precede the name, and short names are padded to 31. For "abc" the name ends at
    // index 4 and the remaining 28 bytes are filler in the range 33 to 96, which the loop below
    // checks.
    ASSERT_EQ(plain.size(), 2 + 31);
    for (int i = 5; i < plain.size(); ++i)
        EXPECT_TRUE(plain[i] >= 33 && plain[i] <= 96);
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        TEncryption enc(QByteArray("pw"), mode, 4096);
        // One name is shorter than the 31 bytes that short names are padded to, the other longer.
        for (const QByteArray &name : {QByteArray("a"), QByteArray(40, 'n')}) {
            QByteArray cipher, back;
            ASSERT_TRUE(EncryptZipEntryName(enc, name, cipher));
            EXPECT_EQ(cipher.size(), ZipEncNameDataSize(mode, name.size()));
            ASSERT_TRUE(DecryptZipEntryName(enc, cipher, back));
            EXPECT_EQ(back, name);
            // A wrong password has to be reported as a failure, not return a garbled name.
            TEncryption wrong(QByteArray("other"), mode, 4096);
            EXPECT_FALSE(DecryptZipEntryName(wrong, cipher, back));
            // A single flipped bit, here in the byte before the last ten, must make decryption
            // fail instead of yielding a changed name.
            cipher[cipher.size() - 11] ^= 1;
            EXPECT_FALSE(DecryptZipEntryName(enc, cipher, back));
        }
    }
}

TEST(ArchiveFiles, NamesAndSplitArchives)
{
    EXPECT_TRUE(IsZipFile(QStringLiteral("A.ZIP")));
    // The whole extension counts, so ".gze" does not pass as ".gz", and below a bare "zip" without
    // a dot is no zip file.
    EXPECT_FALSE(IsGzFile(QStringLiteral("a.gze")));
    EXPECT_TRUE(IsGzeFile(QStringLiteral("a.GZE")));
    EXPECT_TRUE(IsEncFile(QStringLiteral("x/a.enc")));
    EXPECT_FALSE(IsZipFile(QStringLiteral("zip")));
    // The index starts at 0 and the extension at 1. Numbers have at least two digits and grow when
    // needed, so index 99 gives ".z100".
    EXPECT_EQ(ZipSegmentName(QStringLiteral("/b/a.zip"), 0), QStringLiteral("/b/a.z01"));
    EXPECT_EQ(ZipSegmentName(QStringLiteral("/b/a.zip"), 99), QStringLiteral("/b/a.z100"));

    // An upload's own temporary name is one of the reserved archive names,
    // its segments belong to it (a record of it finds them), and two
    // uploads of one archive never share one.
    const QString temp = UniqueTempArchiveName(QStringLiteral("a.ZIP"));
    EXPECT_TRUE(IsTempArchiveName(temp)) << temp.toStdString();
    EXPECT_TRUE(temp.startsWith(QStringLiteral(".a.")) && temp.endsWith(QStringLiteral(".ZIP.vltmp"))) << temp.toStdString();
    EXPECT_TRUE(IsTempArchivePart(temp, ZipSegmentName(temp, 0))) << ZipSegmentName(temp, 0).toStdString();
    EXPECT_TRUE(IsTempArchivePart(temp, ZipSegmentName(temp, 11)));
    // This name lacks the part that sets one temporary name apart from another, so it must not be
    // counted as a segment of this upload.
    EXPECT_FALSE(IsTempArchivePart(temp, QStringLiteral(".a.zip.vltmp")));
    EXPECT_NE(UniqueTempArchiveName(QStringLiteral("a.zip")), UniqueTempArchiveName(QStringLiteral("a.zip")));

    // A split archive of two segments: only its end record matters here.
    const QString dir = MakeTempDir();
    const QString zip = Path(dir, "a.zip");
    TZipEndRecord end;
    // Disk numbers start at 0 and the ".zip" itself is the last disk, so 2 means that two segment
    // files come before it.
    end.DiskNumber = 2;
    WriteFileRaw(ZipSegmentName(zip, 0), QByteArray(100, 's'));
    WriteFileRaw(ZipSegmentName(zip, 1), QByteArray(50, 's'));
    WriteFileRaw(zip, QByteArray(8, 'z') + EncodeZipEndRecord(end));
    EXPECT_EQ(GetZipSegmentCount(zip), 2);
    // The segments have 100 and 50 bytes, the last file 8 bytes of filler and a 22-byte end
    // record: 180 together.
    EXPECT_EQ(GetZipArchiveSize(zip), 180);
    EXPECT_EQ(GetZipArchiveSize(Path(dir, "none.zip")), 0);
    EXPECT_EQ(CopyZipArchive(zip, Path(dir, "c.zip")), 0u);
    EXPECT_EQ(GetZipArchiveSize(Path(dir, "c.zip")), 180);
    EXPECT_EQ(CopyZipArchive(Path(dir, "none.zip"), Path(dir, "d.zip")), 2u);
    EXPECT_EQ(RenameZipArchive(Path(dir, "c.zip"), Path(dir, "r.zip"), 0), 0u);
    // Renaming has to take the segments along, or the new ".zip" would lack its data.
    EXPECT_FALSE(FileExists(Path(dir, "c.z01")));
    EXPECT_EQ(GetZipArchiveSize(Path(dir, "r.zip")), 180);
    // The source was renamed away above, so this is a rename of a missing archive.
    EXPECT_EQ(RenameZipArchive(Path(dir, "c.zip"), Path(dir, "x.zip"), 0), 2u);
    EXPECT_EQ(DeleteZipArchive(Path(dir, "r.zip")), 0u);
    EXPECT_EQ(DeleteZipArchive(zip), 0u);
    // An empty folder shows that deleting removed the segments too, and that the failed copy and
    // rename left nothing behind.
    EXPECT_TRUE(DirNames(dir).isEmpty());

    // Zip64 end records: the locator's disk count.
    TZip64Locator loc;
    loc.TotalDisks = 5;
    TZipEndRecord end64;
    end64.CentralOffset = kZipMax32;
    // The locator counts disks including the ".zip", so 5 means four segments, whereas DiskNumber
    // above is already the index of the last disk. The zip64 end record itself is not needed for
    // the count.
    WriteFileRaw(zip, EncodeZip64Locator(loc) + EncodeZipEndRecord(end64));
    EXPECT_EQ(GetZipSegmentCount(zip), 4);
    WriteFileRaw(zip, QByteArray("no zip at all, long enough for an end record"));
    EXPECT_EQ(GetZipSegmentCount(zip), 0);
}

TEST(ArchiveFiles, ReadZipFileInfoOfForeignAndEmptyZips)
{
    const QString dir = MakeTempDir();
    TGzFileInfo info;
    EXPECT_EQ(ReadZipFileInfo(Path(dir, "missing.zip"), info), 2);
    // An empty zip: end record only.
    WriteFileRaw(Path(dir, "empty.zip"), EncodeZipEndRecord(TZipEndRecord()));
    // An empty archive gives the same result as a missing file, so the result alone does not tell
    // them apart.
    EXPECT_EQ(ReadZipFileInfo(Path(dir, "empty.zip"), info), 2);
    // One stored entry without flag bit 7.
    TZipLocalHeader h;
    h.NameLength = 1;
    h.CSize = h.USize = 2;
    h.Crc = 0x12345678;
    h.Time = (41u << 25) | (1u << 21) | (1u << 16);
    const QByteArray local = EncodeZipLocalHeader(h) + "f" + "ab";
    TZipCentralHeader c;
    c.NameLength = 1;
    c.CSize = c.USize = 2;
    const QByteArray central = EncodeZipCentralHeader(c) + "f";
    TZipEndRecord e;
    e.DiskEntries = e.TotalEntries = 1;
    e.CentralSize = uint32_t(central.size());
    // The directory follows the local entry directly, so its offset is that entry's size: 30 bytes
    // of header, one of name and two of data, 33 in all.
    e.CentralOffset = uint32_t(local.size());
    WriteFileRaw(Path(dir, "one.zip"), local + central + EncodeZipEndRecord(e));
    EXPECT_EQ(ReadZipFileInfo(Path(dir, "one.zip"), info), 1);
    EXPECT_EQ(info.Filename, QStringLiteral("f"));
    EXPECT_EQ(info.USize, 2);
    EXPECT_FALSE(info.Encrypted);
    // No file exists under this name, as only "one.zip" was written.
    EXPECT_FALSE(IsSingleFileZip(Path(dir, "one")));
    // Starts with a value that is no valid result here, to show that an unencrypted archive sets
    // the key mode to 0.
    int32_t keyMode = 5;
    EXPECT_FALSE(IsZipEncrypted(Path(dir, "one.zip"), keyMode));
    EXPECT_EQ(keyMode, 0);
    // A split archive's first local header lies after the spanning signature.
    QByteArray spanned = QByteArray("PK\x07\x08") + local;
    h.Flags = kZipFlagEncrypted;
    h.Method = kZipMethodAes;
    h.ExtraLength = kZipAesExtraSize;
    // The file ends after the extra field and has no central directory: the first local header is
    // enough to recognise encryption and to read the key mode.
    WriteFileRaw(Path(dir, "s.zip"), QByteArray("PK\x07\x08") + EncodeZipLocalHeader(h) + "f"
                                         + EncodeAesExtra(MakeAesExtraFor(30, 2)));
    EXPECT_TRUE(IsZipEncrypted(Path(dir, "s.zip"), keyMode));
    EXPECT_EQ(keyMode, 2);
}

TEST(ArchiveFiles, LocalHeaderReaderSurvivesDamage)
{
    TZipLocalHeader h;
    h.NameLength = 4;
    // Both sizes hold the marker, so both come from the zip64 extra, even the compressed size
    // 4000000000 that would still fit into 32 bits.
    h.CSize = h.USize = kZipMax32;
    const QByteArray extra = MakeZip64LocalExtra(5000000000ULL, 4000000000ULL) + EncodeAesExtra(MakeAesExtraFor(9, 1));
    h.ExtraLength = uint16_t(extra.size());
    const QByteArray bytes = EncodeZipLocalHeader(h) + "name" + extra + "data";
    TMemoryStream s(bytes);
    TZipFileInfo info;
    ASSERT_TRUE(ReadZipLocalHeader(s, info));
    EXPECT_EQ(info.USize, 5000000000LL);
    EXPECT_EQ(info.CSize, 4000000000LL);
    EXPECT_EQ(info.KeyMode, 1);
    // The reader must stop right after the extra fields, at the four bytes of "data", so that the
    // caller can go on with the contents.
    EXPECT_EQ(s.Position(), bytes.size() - 4);
    // The cuts run through the fixed header, the name and the extras. A missing end of the data is
    // no matter for the header reader and is not tried.
    for (int cut = 0; cut < bytes.size() - 4; ++cut) {
        TMemoryStream m(bytes.left(cut));
        EXPECT_FALSE(ReadZipLocalHeader(m, info)) << cut;
    }
    std::mt19937 rng(9);
    for (int i = 0; i < 5000; ++i) {
        QByteArray b = bytes;
        for (int k = 0; k < 3; ++k)
            b[rng() % b.size()] = char(rng());
        TMemoryStream m(b);
        // Damaged headers may still be accepted, but their sizes must not be negative: a zip64
        // size with its top bit set would become so in a signed 64-bit number and upset later size
        // calculations.
        if (ReadZipLocalHeader(m, info)) {
            EXPECT_GE(info.CSize, 0);
            EXPECT_GE(info.USize, 0);
        }
    }
}

} // namespace
} // namespace vl
