// The zip archive writer: archives that other tools accept (plain, AES,
// split), zip64 end records and extras, encrypted names, cancel.
#include "engine/ZipWrite.h"

#include "core/FileErrors.h"
#include "core/PathUtils.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/LittleEndian.h"
#include "engine/WinCopyThread.h"
#include "engine/ZLibEx.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "tests/common/TestUtils.h"
#include "tests/engine/GzipTestHelpers.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace vl::test {
namespace {

// Single quotes keep blanks, dollar signs and brackets in a path from being read by the shell. The
// path must hold no single quote itself, as that would end the quoting early.
std::string Q(const QString &s)
{
    return "'" + s.toStdString() + "'";
}

// Exit code of a shell command (output discarded).
int Shell(const std::string &cmd)
{
    // The redirection is appended to the text, so with several commands in cmd it would cover only
    // the last one. Callers therefore pass one command each, at most with a variable such as
    // LC_ALL set in front.
    const int r = std::system((cmd + " >/dev/null 2>&1").c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked. A shell
    // ended by a signal, or one that could not be started, gives -1, which no caller can take for
    // success.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// "command -v" is built into the shell and exits with 0 only when the name can be run. Tests ask
// this first and skip, or leave out the outside check, instead of failing on a machine without the
// tool.
bool Have(const char *tool)
{
    return Shell(std::string("command -v ") + tool) == 0;
}

uint16_t Get16(const QByteArray &b, qsizetype p)
{
    // The casts to uint8_t matter where char is signed: a byte 0xE9 would otherwise be extended to
    // a negative int and set all the upper bits. The bytes 34 12 give 0x1234. The caller sees to
    // it that p + 1 lies inside the array.
    return uint16_t(uint8_t(b[p]) | (uint8_t(b[p + 1]) << 8));
}

uint32_t Get32(const QByteArray &b, qsizetype p)
{
    // The upper half is widened before the shift, because a uint16_t is promoted to int and a
    // value from 0x8000 up shifted by 16 would not fit in it.
    return uint32_t(Get16(b, p)) | (uint32_t(Get16(b, p + 2)) << 16);
}

// One central directory record taken apart: the decoded fixed part and the raw bytes of the two
// fields of variable length that follow it.
struct TCentral {
    TZipCentralHeader H;
    QByteArray Name, Extra;
};

// The central directory of an unsplit archive.
std::vector<TCentral> ReadCentral(const QString &zip, TZipDirectoryInfo &info)
{
    std::vector<TCentral> out;
    const QByteArray all = ReadFileRaw(zip);
    TMemoryStream ms(all);
    // EXPECT and not ASSERT here, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_TRUE(ReadZipDirectoryInfo(ms, info));
    // The offset is used as a position in this one file, which holds only when the directory and
    // the entries lie in the same file. Tests of split archives join the segments first.
    qsizetype p = qsizetype(info.CentralOffset);
    for (uint64_t i = 0; i < info.TotalEntries; ++i) {
        TCentral c;
        // A record that does not decode ends the walk, since its lengths are needed to find the
        // next one. The records read so far are returned, and the failure is already noted for the
        // test.
        if (!DecodeZipCentralHeader(all.mid(p, kZipCentralHeaderSize), c.H)) {
            ADD_FAILURE() << "central record " << i;
            break;
        }
        c.Name = all.mid(p + kZipCentralHeaderSize, c.H.NameLength);
        c.Extra = all.mid(p + kZipCentralHeaderSize + c.H.NameLength, c.H.ExtraLength);
        // The step covers the fixed part, name and extra field but no entry comment, so the walk
        // stays in step only with records that have none.
        p += kZipCentralHeaderSize + c.H.NameLength + c.H.ExtraLength;
        out.push_back(c);
    }
    return out;
}

// Gives each test a fresh source tree and a folder beside it for archives. The sizes are chosen
// for the tests: data longer than a 64 KiB segment, an empty file, and files of 19 and 20 bytes on
// the two sides of the limit at which AES entries change their form.
class ZipWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir(QStringLiteral("zw"));
        Src = Dir + QStringLiteral("/src");
        // Creates sub on the way to sub/deeper; both must stand before the files below are written
        // into them.
        ASSERT_EQ(MakeDirs(Src + QStringLiteral("/sub/deeper")), 0u);
        // The modes 0640 here and 0600 on small19 are read back from the central directory by the
        // first test, so changing them means changing the numbers there.
        WriteFileRaw(Src + QStringLiteral("/text.txt"), PatternData(100000, 1), 0640);
        WriteFileRaw(Src + QStringLiteral("/sub/random.bin"), PatternData(70000, 2));
        WriteFileRaw(Src + QStringLiteral("/sub/empty"), QByteArray());
        WriteFileRaw(Src + QStringLiteral("/sub/deeper/small19"), QByteArray(19, 'x'), 0600);
        WriteFileRaw(Src + QStringLiteral("/sub/deeper/small20"), QByteArray(20, 'y'));
        // A name that is not UTF-8 (byte 0xE9).
        WriteFileRaw(Src + QStringLiteral("/") + DecodeFileName(QByteArray("caf\xE9.txt")), PatternData(500, 3));
    }

    // Every file and folder of the source, folders first.
    void AddTree(TZipWrite &zip, bool compress = true)
    {
        // The order of the calls fixes the indexes that tests use on the central directory: 0
        // sub/, 1 sub/deeper/, 2 text.txt, 3 sub/random.bin, 4 sub/empty, 5 small19, 6 small20, 7
        // the name with byte 0xE9.
        zip.AddDir(Src + QStringLiteral("/sub"));
        zip.AddDir(Src + QStringLiteral("/sub/deeper"));
        for (const char *f : {"text.txt", "sub/random.bin", "sub/empty", "sub/deeper/small19", "sub/deeper/small20"})
            zip.AddFile(Src + QStringLiteral("/") + QString::fromLatin1(f), compress);
        // This name cannot join the list above: QString::fromLatin1 would turn byte 0xE9 into the
        // letter U+00E9, which is a different file name from the raw byte that SetUp wrote.
        zip.AddFile(Src + QStringLiteral("/") + DecodeFileName(QByteArray("caf\xE9.txt")), compress);
    }

    // Src is the base that entry names are made relative to. Archives go into Dir itself, outside
    // Src, so an archive never turns up among its own source files.
    QString Dir, Src;
};

TEST_F(ZipWriteTest, PlainArchivesPassUnzipWithNamesModesAndMethods)
{
    if (!Have("unzip"))
        GTEST_SKIP() << "unzip missing";
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        const QString zipName = Dir + (compress ? QStringLiteral("/d.zip") : QStringLiteral("/s.zip"));
        {
            // The inner block destroys the writer before anything outside reads the archive, so
            // the checks below see the finished file and not a state still held by an open writer.
            TZipWrite zip(zipName, Src, QByteArray(), 0, 4096);
            AddTree(zip, compress);
            zip.WriteDirectory();
            zip.Verify();
        }
        EXPECT_EQ(Shell("unzip -t " + Q(zipName)), 0);
        TZipDirectoryInfo info;
        const auto central = ReadCentral(zipName, info);
        // Two folders and six files from AddTree. The check has to stop the test, as the lines
        // below index up to 7.
        ASSERT_EQ(central.size(), 8u);
        EXPECT_FALSE(info.Zip64);
        EXPECT_EQ(central[0].Name, QByteArray("sub/")) << "a folder ends in the separator";
        EXPECT_EQ(central[2].Name, QByteArray("text.txt"));
        EXPECT_EQ(central[3].Name, QByteArray("sub/random.bin"));
        EXPECT_EQ(central[7].Name, QByteArray("caf\xE9.txt")) << "raw bytes";
        // Bit 11 promises that the name is UTF-8, and a lone byte 0xE9 is not, so the flag has to
        // stay clear for readers to treat the name as plain bytes.
        EXPECT_EQ(central[7].H.Flags & kZipFlagUtf8, 0);
        // The high byte of this field names the host system, and 0 stands for MS-DOS. The Unix
        // modes checked next must be found all the same.
        for (const auto &c : central)
            EXPECT_EQ(c.H.VersionMadeBy >> 8, 0);
        uint32_t mode = 0;
        ASSERT_TRUE(ZipExternalMode(central[2].H.ExternalAttr, mode));
        EXPECT_EQ(mode, 0640u);
        ASSERT_TRUE(ZipExternalMode(central[5].H.ExternalAttr, mode));
        EXPECT_EQ(mode, 0600u);
        // 0x10 is the MS-DOS directory attribute, by which readers that ignore Unix modes
        // recognise a folder.
        EXPECT_EQ(central[0].H.ExternalAttr & 0x10, 0x10u);
        // Holds in both rounds: even when compression is asked for, an entry without data gets the
        // stored method, while text.txt below follows the compress argument.
        EXPECT_EQ(central[4].H.Method, kZipMethodStored) << "an empty file is stored";
        EXPECT_EQ(central[2].H.Method, compress ? kZipMethodDeflate : kZipMethodStored);
        EXPECT_EQ(central[2].H.Flags & kZipFlagDeflated, compress ? kZipFlagDeflated : 0);
    }
}

// The files and folders below ADir: a folder as its path with "/" and no
// data, a file with its bytes.
std::map<QString, QByteArray> TreeOf(const QString &ADir)
{
    // A map keeps its keys sorted, so two trees compare equal whatever order the file system lists
    // them in.
    std::map<QString, QByteArray> out;
    // Hidden and System widen the listing to dot files and to special entries such as broken
    // links, so a stray item left by an extracting tool shows up as a difference too.
    QDirIterator it(ADir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths relative to ADir let a tree extracted somewhere else be compared with the source.
        const QString rel = QDir(ADir).relativeFilePath(path);
        // The trailing "/" is what tells an empty folder from an empty file, since both carry no
        // bytes: "hollow/" against "sub/empty". A tool that made a file out of a folder entry
        // would give another key.
        if (QFileInfo(path).isDir())
            out[rel + QLatin1Char('/')] = QByteArray();
        else
            out[rel] = ReadFileRaw(path);
    }
    return out;
}

// Paths with sizes instead of contents, for a failure message one can read. It is compared first
// to show which entries differ; the comparison of the maps that follows then covers the bytes.
QStringList Listed(const std::map<QString, QByteArray> &ATree)
{
    QStringList out;
    for (const auto &[path, data] : ATree)
        out << path + QStringLiteral(" (%1)").arg(data.size());
    return out;
}

// Archives name their entries with the zip format's "/", so tools that do
// not guess the separator (Python's zipfile, libarchive's bsdtar) extract
// the folders as folders: every form the writer makes gives back the
// source tree, empty folders included.
TEST_F(ZipWriteTest, ToolsThatDoNotGuessExtractFoldersAsFolders)
{
    if (!Have("python3") || !Have("bsdtar") || !Have("zip"))
        GTEST_SKIP() << "python3, bsdtar (libarchive-tools) or zip missing";
    const QString tree = Dir + QStringLiteral("/tree");
    // The letter i with two dots exists in CP437 but the euro sign does not, so this folder name
    // can only come back right if it is stored and read as Unicode.
    const QString folder = QString::fromUtf8("na\xC3\xAFve \xE2\x82\xAC");
    // The folder hollow gets no files. Only its own directory entry can bring it back, whereas a
    // tool would create the others anyway while extracting the files in them.
    for (const QString &d : {QStringLiteral("/sub/deeper"), QStringLiteral("/hollow"), QLatin1Char('/') + folder})
        ASSERT_EQ(MakeDirs(tree + d), 0u);
    const QStringList files = {QStringLiteral("top.txt"), QStringLiteral("sub/a.txt"),
                               QStringLiteral("sub/deeper/b.bin"), QStringLiteral("sub/empty"),
                               folder + QStringLiteral("/c.txt")};
    // Sizes are 700, 9700, 18700, 0 and 36700 bytes. No stored entry reaches the 40000 bytes of a
    // segment, so none can touch more than two, while the sum of 65800 makes sure that the split
    // case has a second segment.
    for (int i = 0; i < files.size(); ++i)
        WriteFileRaw(tree + QLatin1Char('/') + files[i], files[i].endsWith(QStringLiteral("empty")) ? QByteArray()
                                                                                      : PatternData(9000 * i + 700, i));
    const std::map<QString, QByteArray> expected = TreeOf(tree);

    const struct {
        const char *What;
        int64_t MaxSize;
        QByteArray Password;
        bool Compress, Zip64;
    } cases[] = {
        {"deflated", 0, {}, true, false},
        {"stored", 0, {}, false, false},
        // Each entry spans two segments at most (see SplitArchiveJoinsAndPassesUnzip).
        {"split and joined", 40000, {}, false, false},
        {"zip64 extras", 0, {}, true, true},
        {"AES-256", 0, QByteArray("s3cret"), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const QString work = MakeTempDir(QStringLiteral("interop"));
        const QString zipName = work + QStringLiteral("/a.zip");
        {
            // The key mode must agree with the password: 0 goes with an empty one and 3 with the
            // AES case.
            TZipWrite zip(zipName, tree, c.MaxSize, c.Password, c.Password.isEmpty() ? 0 : 3, 4096);
            for (const QString &d : {QStringLiteral("sub"), QStringLiteral("sub/deeper"), QStringLiteral("hollow"), folder})
                zip.AddDir(tree + QLatin1Char('/') + d);
            for (const QString &f : files) {
                // The find data is fetched here and handed to the writer, which allows the listed
                // size to be raised without having a file of 4 GB. The empty file keeps its true
                // size of 0.
                TFindData fd;
                ASSERT_TRUE(XlFindFileData(tree + QLatin1Char('/') + f, fd));
                // Listed above the threshold: the entry gets the zip64 extras.
                if (c.Zip64 && fd.Size > 0)
                    fd.Size = 0xFF000001LL;
                int32_t ratio = 0;
                zip.AddFile(tree + QLatin1Char('/') + f, f, fd, ratio, c.Compress);
            }
            zip.WriteDirectory();
            zip.Verify();
        }
        if (c.MaxSize > 0) {
            EXPECT_TRUE(PathExists(ZipSegmentName(zipName, 0), false)) << "a segment before the last";
        }
        QString readable = zipName;
        if (c.MaxSize > 0) {
            readable = work + QStringLiteral("/joined.zip");
            // With -s 0 the zip tool writes a split archive again as a single file. The reading
            // tools below get that joined copy, not the separate segments.
            ASSERT_EQ(Shell("zip -s 0 " + Q(zipName) + " --out " + Q(readable)), 0);
        }
        const QString byBsdtar = work + QStringLiteral("/bsdtar");
        // bsdtar changes into the folder given with -C and fails if it is missing, so it is made
        // beforehand. Python's zipfile creates its target folder itself.
        ASSERT_EQ(MakeDirs(byBsdtar), 0u);
        // The password goes into the command unquoted, so the passwords in the table must be free
        // of blanks and of characters special to the shell.
        const std::string pass = c.Password.isEmpty() ? "" : " --passphrase " + c.Password.toStdString();
        // Names are converted to the locale's character set.
        EXPECT_EQ(Shell("LC_ALL=C.UTF-8 bsdtar -xf " + Q(readable) + pass + " -C " + Q(byBsdtar)), 0);
        EXPECT_EQ(Listed(TreeOf(byBsdtar)), Listed(expected));
        EXPECT_TRUE(TreeOf(byBsdtar) == expected);
        // Python's zipfile reads no AES data; its names are read all the same.
        if (c.Password.isEmpty()) {
            const QString byPython = work + QStringLiteral("/python");
            EXPECT_EQ(Shell("LC_ALL=C.UTF-8 python3 -m zipfile -e " + Q(readable) + " " + Q(byPython)), 0);
            EXPECT_EQ(Listed(TreeOf(byPython)), Listed(expected));
            EXPECT_TRUE(TreeOf(byPython) == expected);
        } else {
            const QString names = work + QStringLiteral("/names.txt");
            // The names go through a file because Shell discards what a command prints. The path
            // comes in as an argument, which avoids a third level of quoting inside the Python
            // text.
            EXPECT_EQ(Shell("python3 -c 'import sys, zipfile; open(sys.argv[2], \"w\", encoding=\"utf-8\").write("
                            "\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "
                            + Q(readable) + " " + Q(names)),
                      0);
            QStringList listed = QString::fromUtf8(ReadFileRaw(names)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QStringList paths;
            for (const auto &entry : expected)
                paths << entry.first;
            // The archive lists entries in the order they were added, folders first, while the map
            // is ordered by path. Both lists are sorted the same way so that only the names count.
            paths.sort();
            listed.sort();
            EXPECT_EQ(listed, paths);
        }
    }
}

// What a shell command prints, as bytes: listed names need not be UTF-8.
QByteArray Output(const std::string &cmd)
{
    QByteArray out;
    // The exit code is not looked at. A command that fails or cannot be started simply yields
    // fewer lines, and the caller's comparison of the names then reports it.
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        // The length from fread is used for appending, so bytes of zero and bytes that are not
        // UTF-8 arrive unchanged.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, qsizetype(n));
        pclose(p);
    }
    return out;
}

// The lines of AOut that start with APrefix, without it.
QList<QByteArray> Lines(const QByteArray &AOut, const QByteArray &APrefix = QByteArray())
{
    QList<QByteArray> out;
    // Splitting after a final line break leaves an empty last part, which is dropped. With the
    // prefix "Path = ", the text "Path = a, Size = 3" spread over two lines gives just "a".
    for (const QByteArray &line : AOut.split('\n'))
        if (!line.isEmpty() && line.startsWith(APrefix))
            out << line.mid(APrefix.size());
    return out;
}

// Puts a list into one string so that a failed EXPECT_EQ prints both sides in full. The order of
// the items counts, so callers sort first.
std::string Joined(const QList<QByteArray> &AList)
{
    return AList.join(" | ").toStdString();
}

// Name, flags and extra field as the archive stores them twice, before the data and in the central
// directory. Readers may rely on either copy, so the tests check the two separately.
struct TStoredEntry {
    uint16_t LocalFlags = 0, CentralFlags = 0;
    QByteArray LocalName, CentralName, LocalExtra, CentralExtra;
};

// Local and central records of every entry of an unsplit archive.
std::vector<TStoredEntry> ReadEntries(const QString &zip)
{
    std::vector<TStoredEntry> out;
    TZipDirectoryInfo info;
    const QByteArray all = ReadFileRaw(zip);
    for (const TCentral &c : ReadCentral(zip, info)) {
        TStoredEntry e;
        e.CentralFlags = c.H.Flags;
        e.CentralName = c.Name;
        e.CentralExtra = c.Extra;
        TMemoryStream ms(all);
        // The central record's offset leads to the matching local record. As in ReadCentral, that
        // is a position in a single file, so a split archive has to be joined before it comes
        // here.
        ms.SetPosition(c.H.LocalOffset);
        TZipLocalHeader lh;
        EXPECT_TRUE(ReadZipLocalRecord(ms, lh, e.LocalName, e.LocalExtra));
        e.LocalFlags = lh.Flags;
        out.push_back(e);
    }
    return out;
}

// Names as readers on Linux list them: plain ASCII as it is, every other
// text as UTF-8 with flag bit 11 and a Unicode Path extra repeating it
// (even where CP437 would hold it), a name that is not UTF-8 as its raw
// bytes without the flag. The same for every writer of names: files and
// folders, split archives, streams and the single-file zip.
TEST_F(ZipWriteTest, NonAsciiNamesAreUtf8ForLinuxReaders)
{
    if (!Have("7z") || !Have("unzip") || !Have("bsdtar") || !Have("python3") || !Have("zip"))
        GTEST_SKIP() << "7z, unzip, bsdtar, python3 or zip missing";
    // Some literals are broken off after \x9F because a hex escape in C++ takes in all hex digits
    // that follow: written in one piece, the "e" of the name would become part of the escape.
    const struct {
        const char *What;
        QByteArray Path; // on disk, relative; a folder ends in "/"
        bool Utf8;
        QByteArray Stored;
        // The last row shows why each tool has its own column. Byte 0xE9 is a Greek theta in
        // CP437, which Python prints as the UTF-8 bytes CE 98, while bsdtar escapes the byte as
        // octal 351, the same 233 in decimal.
        QByteArray SevenZip, Unzip, Bsdtar, Python; // as each lists it
    } cases[] = {
        {"plain ASCII", "dir/plain.txt", false, "dir/plain.txt", //
         "dir/plain.txt", "dir/plain.txt", "dir/plain.txt", "dir/plain.txt"},
        {"folder that fits CP437", "Gr\xC3\xB6\xC3\x9F" "e/", true, "Gr\xC3\xB6\xC3\x9F" "e/", //
         "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e/", "Gr\xC3\xB6\xC3\x9F" "e/", "Gr\xC3\xB6\xC3\x9F" "e/"},
        {"fits CP437", "Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84pfel.txt", true, "Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84pfel.txt",
         "Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84pfel.txt", "Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84pfel.txt",
         "Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84pfel.txt", "Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84pfel.txt"},
        {"outside CP437", "\xCE\xB1\xCE\xB2\xCE\xB3.txt", true, "\xCE\xB1\xCE\xB2\xCE\xB3.txt", //
         "\xCE\xB1\xCE\xB2\xCE\xB3.txt", "\xCE\xB1\xCE\xB2\xCE\xB3.txt", "\xCE\xB1\xCE\xB2\xCE\xB3.txt",
         "\xCE\xB1\xCE\xB2\xCE\xB3.txt"},
        // Readers take flagless bytes as CP437 or as they are; our own
        // restore gives the same bytes back.
        {"raw byte 0xE9", "caf\xE9.txt", false, "caf\xE9.txt", //
         "caf\xE9.txt", "caf\xDA.txt", "caf\\351.txt", "caf\xCE\x98.txt"},
    };
    const QString tree = Dir + QStringLiteral("/names");
    for (const auto &c : cases) {
        const QString path = tree + QLatin1Char('/') + DecodeFileName(c.Path);
        // Cutting at the last "/" serves both kinds of case: "dir/plain.txt" gives the parent
        // folder dir, and a path that ends in "/" gives the folder itself, which then needs no
        // more work.
        ASSERT_EQ(MakeDirs(path.left(path.lastIndexOf(QLatin1Char('/')))), 0u);
        if (!c.Path.endsWith('/'))
            WriteFileRaw(path, PatternData(3000, uint32_t(c.Path.size())));
    }

    enum class TForm { Archive, Split, Streams, SingleFile };
    const struct {
        const char *What;
        TForm Form;
    } forms[] = {{"archive", TForm::Archive},
                 {"split archive", TForm::Split},
                 {"streams", TForm::Streams},
                 {"single-file zips", TForm::SingleFile}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.What);
        const QString work = MakeTempDir(QStringLiteral("names"));
        QStringList zips;
        if (form.Form == TForm::SingleFile) {
            for (const auto &c : cases) {
                if (c.Path.endsWith('/'))
                    continue;
                // The archives are numbered 0.zip, 1.zip and so on, so the name inside can only
                // come from the source file and not from the name of the archive.
                const QString zip = work + QStringLiteral("/%1.zip").arg(zips.size());
                auto t = std::make_shared<TWinCopyThread>(tree + QLatin1Char('/') + DecodeFileName(c.Path), zip,
                                                          nullptr, CopyOptionBit(TCopyOption::coZipCompress),
                                                          kSmallBuffer);
                ASSERT_EQ(RunThread(t), 0) << c.What;
                zips << zip;
            }
        } else {
            const QString zip = work + QStringLiteral("/a.zip");
            {
                // Stored entries of 3000 bytes in two segments of 8192:
                // the directory starts inside the last one, where the
                // joining tool looks for it.
                TZipWrite w(zip, tree, form.Form == TForm::Split ? 8192 : 0, QByteArray(), 0, 4096);
                for (const auto &c : cases) {
                    const QString path = tree + QLatin1Char('/') + DecodeFileName(c.Path);
                    if (form.Form == TForm::Streams) {
                        // A stream has no folder behind it, so the folder case is left out here
                        // and again where the expected names are collected. The two conditions
                        // must stay the same.
                        if (!c.Path.endsWith('/'))
                            w.AddStream(std::make_unique<TMemoryStream>(ReadFileRaw(path)), DecodeFileName(c.Path),
                                        false);
                    } else if (c.Path.endsWith('/')) {
                        w.AddDir(path);
                    } else {
                        w.AddFile(path, false);
                    }
                }
                w.WriteDirectory();
                w.Verify();
            }
            if (form.Form == TForm::Split) {
                // Four stored files of 3000 bytes make 12000 bytes of data, more than one segment
                // of 8192 can take, so the split form really does split.
                EXPECT_TRUE(PathExists(ZipSegmentName(zip, 0), false)) << "a segment before the last";
                ASSERT_EQ(Shell("zip -s 0 " + Q(zip) + " --out " + Q(work + QStringLiteral("/joined.zip"))), 0);
                zips << work + QStringLiteral("/joined.zip");
            } else {
                zips << zip;
            }
        }

        // Entries and listings are gathered over all archives of the form. The single-file form
        // has four archives with one entry each, the others a single archive, and the checks below
        // treat both alike.
        std::vector<TStoredEntry> entries;
        QList<QByteArray> bySevenZip, byUnzip, byBsdtar, byPython;
        for (const QString &zip : zips) {
            for (const TStoredEntry &e : ReadEntries(zip))
                entries.push_back(e);
            // Without a UTF-8 locale the tools would replace or escape the letters outside ASCII
            // when printing, and the lists would differ although the archive is right.
            const std::string env = "LC_ALL=C.UTF-8 ";
            // The -slt listing has one property per line, from which the "Path = " lines are
            // picked. Option -ba drops the header, whose own "Path = " line would otherwise add
            // the name of the archive.
            bySevenZip << Lines(Output(env + "7z l -slt -ba " + Q(zip)), "Path = ");
            byUnzip << Lines(Output(env + "unzip -Z1 " + Q(zip)));
            byBsdtar << Lines(Output(env + "bsdtar -tf " + Q(zip) + " 2>/dev/null"));
            byPython << Lines(Output(env + "python3 -c 'import sys, zipfile; sys.stdout.buffer.write(b\"\".join("
                                           "n.encode(\"utf-8\", \"surrogateescape\") + b\"\\n\" "
                                           "for n in zipfile.ZipFile(sys.argv[1]).namelist()))' " + Q(zip)));
        }
        // The single-file zip holds the file's own name.
        const auto named = [&](QByteArray ANamed) {
            // Without a "/" in the name lastIndexOf gives -1, so mid starts at 0 and the name
            // stays whole. "dir/plain.txt" becomes "plain.txt".
            return form.Form == TForm::SingleFile ? ANamed.mid(ANamed.lastIndexOf('/') + 1) : ANamed;
        };
        QList<QByteArray> sevenZip, unzip, bsdtar, python;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.What);
            if (c.Path.endsWith('/') && (form.Form == TForm::Streams || form.Form == TForm::SingleFile))
                continue;
            sevenZip << named(c.SevenZip);
            unzip << named(c.Unzip);
            bsdtar << named(c.Bsdtar);
            python << named(c.Python);
            const QByteArray stored = named(c.Stored);
            // Looked up by the central name rather than by index, as the cases skipped for this
            // form would shift the positions.
            const auto e = std::find_if(entries.begin(), entries.end(),
                                        [&](const TStoredEntry &AEntry) { return AEntry.CentralName == stored; });
            ASSERT_NE(e, entries.end()) << stored.toStdString();
            EXPECT_EQ(e->LocalName, stored);
            EXPECT_EQ(e->CentralFlags & kZipFlagUtf8, c.Utf8 ? kZipFlagUtf8 : 0);
            EXPECT_EQ(e->LocalFlags & kZipFlagUtf8, c.Utf8 ? kZipFlagUtf8 : 0);
            // The Unicode Path extra: version 1, the CRC-32 of the name
            // field and the same UTF-8 name.
            const QByteArray unicode =
                c.Utf8 ? "\x01" + LeBytes32(UpdateCrc32(0, stored.constData(), stored.size())) + stored : QByteArray();
            // When an extra is not wanted, both arrays have to stay empty, and the expected value
            // is empty as well. The two comparisons below therefore hold for either kind of name.
            QByteArray local, central;
            EXPECT_EQ(FindZipExtraField(e->LocalExtra, kZipExtraUnicodePath, local), c.Utf8);
            EXPECT_EQ(FindZipExtraField(e->CentralExtra, kZipExtraUnicodePath, central), c.Utf8);
            EXPECT_EQ(local, unicode);
            EXPECT_EQ(central, unicode);
        }
        // The order in which a tool lists entries is of no interest here. The lists are taken by
        // pointer so that the originals are sorted and not copies of them.
        for (auto *list : {&sevenZip, &unzip, &bsdtar, &python})
            std::sort(list->begin(), list->end());
        for (auto *list : {&bySevenZip, &byUnzip, &byBsdtar, &byPython})
            std::sort(list->begin(), list->end());
        EXPECT_EQ(Joined(bySevenZip), Joined(sevenZip)) << "7z";
        EXPECT_EQ(Joined(byUnzip), Joined(unzip)) << "unzip";
        EXPECT_EQ(Joined(byBsdtar), Joined(bsdtar)) << "bsdtar";
        EXPECT_EQ(Joined(byPython), Joined(python)) << "python";
    }

    // A hidden name keeps its form inside the encrypted extra (bit 11
    // telling which) and is never repeated in the clear.
    const QString hidden = Dir + QStringLiteral("/hidden.zip");
    {
        TZipWrite w(hidden, tree, QByteArray("pw"), 3, 0);
        w.SetEncryptNames(true);
        for (const auto &c : cases) {
            const QString path = tree + QLatin1Char('/') + DecodeFileName(c.Path);
            if (c.Path.endsWith('/'))
                w.AddDir(path);
            else
                w.AddFile(path, true);
        }
        w.WriteDirectory();
    }
    // A second encryption object with the same password and key mode, independent of the writer,
    // shows that the archive and the password are enough to get the names back.
    TEncryption enc(QByteArray("pw"), 3, 0);
    const auto entries = ReadEntries(hidden);
    // From here on entries and cases are matched by index, which works because all cases were
    // added in table order. A different count must therefore stop the test.
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].What);
        const TStoredEntry &e = entries[i];
        QByteArray unused, encName;
        EXPECT_FALSE(FindZipExtraField(e.LocalExtra, kZipExtraUnicodePath, unused));
        EXPECT_FALSE(FindZipExtraField(e.CentralExtra, kZipExtraUnicodePath, unused));
        EXPECT_EQ(e.CentralFlags & kZipFlagUtf8, cases[i].Utf8 ? kZipFlagUtf8 : 0);
        // The local record is asked because it carries the encrypted name for folders too; the
        // central record of a folder has none.
        ASSERT_TRUE(FindZipExtraField(e.LocalExtra, kZipExtraEncName, encName));
        QByteArray plainName;
        ASSERT_TRUE(DecryptZipEntryName(enc, encName, plainName));
        EXPECT_EQ(plainName, cases[i].Stored);
    }
}

TEST_F(ZipWriteTest, NameWithBackslashIsRefusedOthersGoOn)
{
    // On Linux a backslash is an ordinary character in a file name, so such a file can exist,
    // while some zip readers would take it for a folder separator.
    const QString bad = Src + QStringLiteral("/a\\b.txt");
    WriteFileRaw(bad, QByteArray("data"));
    const QString zipName = Dir + QStringLiteral("/b.zip");
    TZipWrite zip(zipName, Src, QByteArray(), 0, 0);
    zip.AddFile(Src + QStringLiteral("/text.txt"), true);
    const int64_t before = zip.FilePosition();
    try {
        zip.AddFile(bad, true);
        FAIL() << "no error";
    } catch (const EZipError &e) {
        // The top four bits of a code tell the area it comes from, so the mask checks that the zip
        // writer raised it without fixing the exact reason.
        EXPECT_EQ(e.ZipError() & 0xF000, eoZip);
        EXPECT_FALSE(e.SysErrorMsg().isEmpty());
        // A refused name concerns this entry only: the flag stays clear, nothing has been written,
        // as the position below shows, and the next file can be added at once.
        EXPECT_FALSE(zip.ErrorFlag());
    }
    EXPECT_EQ(zip.FilePosition(), before);
    zip.AddFile(Src + QStringLiteral("/sub/random.bin"), true);
    zip.WriteDirectory();
    // Counts text.txt and random.bin; the refused file must not leave a record in the directory.
    EXPECT_EQ(zip.Directory().size(), 2u);
    if (Have("unzip")) {
        EXPECT_EQ(Shell("unzip -t " + Q(zipName)), 0);
    }
}

TEST_F(ZipWriteTest, AesArchivesPass7zInEveryKeyMode)
{
    if (!Have("7z"))
        GTEST_SKIP() << "7z missing";
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        const QString zipName = Dir + QStringLiteral("/aes%1.zip").arg(mode);
        {
            TZipWrite zip(zipName, Src, QByteArray("s3cret pw"), mode, 0);
            AddTree(zip);
            zip.WriteDirectory();
            zip.Verify();
        }
        // A wrong password is tried first, because a test that passes with the right one would
        // prove little if the data were not really encrypted.
        EXPECT_EQ(Shell("7z t -pwrong " + Q(zipName)) != 0, true) << "a wrong password fails";
        // The quotes enclose the whole option, as this password contains a blank and would
        // otherwise be split into two arguments.
        EXPECT_EQ(Shell("7z t '-ps3cret pw' " + Q(zipName)), 0);
        TZipDirectoryInfo info;
        const auto central = ReadCentral(zipName, info);
        ASSERT_EQ(central.size(), 8u);
        const int salt = SaltLength(mode);
        for (const auto &c : central) {
            QByteArray aes;
            const bool isDir = (c.H.ExternalAttr & 0x10) != 0;
            EXPECT_EQ(c.H.VersionNeeded, kZipVersionAes);
            // Only files are encrypted. A folder has no data, so it carries no AES extra, although
            // its version needed is that of the AES entries.
            EXPECT_EQ(FindZipExtraField(c.Extra, kZipExtraAes, aes), !isDir);
            if (isDir)
                continue;
            TPKExtraEncField f;
            ASSERT_TRUE(DecodeAesExtraData(aes, f));
            EXPECT_EQ(f.Mode, mode);
            // The method in the header only says that the entry is AES data. The method that
            // applies after decryption is in the extra field, which is where the empty file below
            // is looked up.
            EXPECT_EQ(c.H.Method, kZipMethodAes);
            // Version 2 of the AES format leaves the CRC at 0, since the checksum of so few bytes
            // could reveal them; the authentication code guards the data instead. The limit lies
            // at 20 bytes: 19 gives version 2, and 20 below gives version 1 with its CRC.
            if (c.Name == QByteArray("sub/deeper/small19")) {
                EXPECT_EQ(f.Version, 2);
                EXPECT_EQ(c.H.Crc, 0u);
            }
            if (c.Name == QByteArray("sub/deeper/small20")) {
                EXPECT_EQ(f.Version, 1);
                EXPECT_NE(c.H.Crc, 0u);
            }
            // An empty file still stores the salt, 2 bytes to check the password and 10 bytes of
            // authentication code. In mode 3 the salt has 16 bytes, which makes 28 in all.
            if (c.Name == QByteArray("sub/empty")) {
                EXPECT_EQ(f.Method, kZipMethodStored);
                EXPECT_EQ(c.H.CSize, uint32_t(salt + 12));
            }
        }
    }
}

// The joining tool mishandles entries that span three segments or more
// (its own split archives too), so each entry here spans at most two;
// RenameAndDeleteWholeSplitArchive verifies an entry across four.
TEST_F(ZipWriteTest, SplitArchiveJoinsAndPassesUnzip)
{
    WriteFileRaw(Src + QStringLiteral("/sub/big.bin"), PatternData(100000, 9));
    const QString zipName = Dir + QStringLiteral("/split.zip");
    const int64_t maxSize = 65536;
    int segments = 0;
    {
        TZipWrite zip(zipName, Src, maxSize, QByteArray(), 0, 4096);
        AddTree(zip);
        zip.AddFile(Src + QStringLiteral("/sub/big.bin"), false); // stored: the source is copied directly
        // The same source goes in a second time under another entry name, so the archive also has
        // a compressed entry after the stored one that crosses segments.
        zip.AddFile(Src + QStringLiteral("/text.txt"), QStringLiteral("again.txt"), true);
        zip.WriteDirectory();
        zip.Verify(); // entries that run across segments are gathered
        // Read before the block ends, as the count is known only to the writer, which is gone when
        // the segments are checked.
        segments = zip.NumberOfSegments();
    }
    EXPECT_GE(segments, 3);
    const QByteArray first = ReadFileRaw(ZipSegmentName(zipName, 0));
    ASSERT_GE(first.size(), 8);
    // A split archive opens with a signature of 4 bytes, so the first local header stands at
    // offset 4 and not at 0.
    EXPECT_EQ(Get32(first, 0), kZipSpanSignature);
    EXPECT_EQ(Get32(first, 4), kZipLocalSignature);
    for (int i = 0; i < segments; ++i)
        EXPECT_LE(ReadFileRaw(ZipSegmentName(zipName, i)).size(), maxSize) << i;
    // The checks above read the bytes directly and need no tools, so they run on each machine;
    // only the part from here on may be skipped.
    if (!Have("zip") || !Have("unzip"))
        GTEST_SKIP() << "zip/unzip missing";
    const QString joined = Dir + QStringLiteral("/joined.zip");
    ASSERT_EQ(Shell("zip -s 0 " + Q(zipName) + " --out " + Q(joined)), 0);
    EXPECT_EQ(Shell("unzip -t " + Q(joined)), 0);
}

TEST_F(ZipWriteTest, SegmentLimitWithoutSecondSegment)
{
    const QString zipName = Dir + QStringLiteral("/one.zip");
    {
        TZipWrite zip(zipName, Src, 1 << 30, QByteArray(), 0, 0);
        zip.AddFile(Src + QStringLiteral("/text.txt"), true);
        zip.WriteDirectory();
        EXPECT_EQ(zip.NumberOfSegments(), 1);
    }
    const QByteArray all = ReadFileRaw(zipName);
    // The limit of 1 GiB is never reached, yet the signature is there: a size limit alone brings
    // it in. The first entry therefore starts at offset 4, which the central record must state as
    // well.
    EXPECT_EQ(Get32(all, 0), kZipSpanSignature);
    TZipDirectoryInfo info;
    const auto central = ReadCentral(zipName, info);
    ASSERT_EQ(central.size(), 1u);
    EXPECT_EQ(central[0].H.LocalOffset, 4u);
    // The last part of a split archive carries the .zip name, so with just one part no segment
    // name may appear on disk.
    EXPECT_FALSE(PathExists(ZipSegmentName(zipName, 0), false));
}

// Directory entries need no worker thread, so many entries are cheap.
TEST_F(ZipWriteTest, Zip64EndRecordsFrom65535Entries)
{
    // 65535 is 0xFFFF, the value that in the 16-bit count means "see the zip64 record". 65534 is
    // thus the largest count the plain record can state itself.
    for (const int count : {65534, 65535}) {
        SCOPED_TRACE(count);
        const QString zipName = Dir + QStringLiteral("/many%1.zip").arg(count);
        {
            TZipWrite zip(zipName, Src, QByteArray(), 0, 0);
            // The same folder is added over and over, which the writer accepts; only the number of
            // entries matters here.
            for (int i = 0; i < count; ++i)
                zip.AddDir(Src + QStringLiteral("/sub"));
            zip.WriteDirectory();
        }
        const QByteArray all = ReadFileRaw(zipName);
        TMemoryStream ms(all);
        TZipDirectoryInfo info;
        ASSERT_TRUE(ReadZipDirectoryInfo(ms, info));
        EXPECT_EQ(info.TotalEntries, uint64_t(count));
        EXPECT_EQ(info.Zip64, count == 65535);
        TZipEndRecord end;
        // The plain end record is taken from the very last bytes, which works because the archive
        // ends without a comment after it.
        ASSERT_TRUE(DecodeZipEndRecord(all.right(kZipEndSize), end));
        EXPECT_EQ(end.TotalEntries, uint16_t(count));
        EXPECT_EQ(end.DiskEntries, uint16_t(count));
        // With the zip64 record present the plain one gives up its offset too and holds the marker
        // value, although the real offset would fit in 32 bits.
        EXPECT_EQ(end.CentralOffset == kZipMax32, count == 65535);
        if (Have("unzip")) {
            EXPECT_EQ(Shell("unzip -tq " + Q(zipName)), 0);
        }
    }
}

// The local zip64 extra depends on the size listed before writing: a
// given find data of exactly 0xFF000000 bytes gets none, one byte more gets
// it (version 45), with the real sizes filled in after the data.
TEST_F(ZipWriteTest, LocalZip64ExtraThreshold)
{
    const QByteArray data = PatternData(5000, 4);
    const QString file = Src + QStringLiteral("/five.bin");
    WriteFileRaw(file, data);
    for (const int64_t listed : {int64_t(0xFF000000LL), int64_t(0xFF000001LL)}) {
        const bool zip64 = listed > 0xFF000000LL;
        SCOPED_TRACE(zip64);
        const QString zipName = Dir + (zip64 ? QStringLiteral("/z64.zip") : QStringLiteral("/z32.zip"));
        {
            TZipWrite zip(zipName, Src, QByteArray(), 0, 0);
            TFindData fd;
            // Only the listed size is large; the file has 5000 bytes. The header's form has to be
            // chosen before the data is read, so this is enough to pass the threshold without a
            // huge file.
            fd.Size = listed;
            fd.Attr = 0x20;
            int32_t ratio = 0;
            zip.AddFile(file, QStringLiteral("five.bin"), fd, ratio, true);
            zip.WriteDirectory();
        }
        const QByteArray all = ReadFileRaw(zipName);
        TZipLocalHeader lh;
        // Without a size limit there is no signature in front, so the first local header starts at
        // byte 0.
        ASSERT_TRUE(DecodeZipLocalHeader(all.left(kZipLocalHeaderSize), lh));
        EXPECT_EQ(lh.VersionNeeded, zip64 ? kZipVersionZip64 : kZipVersionDefault);
        EXPECT_EQ(lh.ExtraLength, zip64 ? kZip64LocalExtraSize : 0);
        TZipDirectoryInfo info;
        const auto central = ReadCentral(zipName, info);
        ASSERT_EQ(central.size(), 1u);
        EXPECT_TRUE(central[0].Extra.isEmpty()) << "small values stay in the central record";
        if (zip64) {
            // The marker sends readers to the extra field: 2 bytes of id, 2 bytes of length (16),
            // then the full size at offset 4 and the compressed size at 12, 8 bytes each. Get32
            // reads the lower halves, which hold these small values completely.
            EXPECT_EQ(lh.USize, kZipMax32);
            const QByteArray extra = all.mid(kZipLocalHeaderSize + lh.NameLength, lh.ExtraLength);
            EXPECT_EQ(Get16(extra, 0), kZipExtraZip64);
            EXPECT_EQ(Get16(extra, 2), 16);
            EXPECT_EQ(Get32(extra, 4), uint32_t(data.size()));
            EXPECT_EQ(Get32(extra, 12), central[0].H.CSize);
        } else {
            EXPECT_EQ(lh.USize, uint32_t(data.size()));
        }
        if (Have("unzip")) {
            EXPECT_EQ(Shell("unzip -t " + Q(zipName)), 0);
        }
    }
}

// Slow: deflates about 4 GiB of zeros.
TEST_F(ZipWriteTest, SlowSparseFileAboveThresholdGetsZip64Extra)
{
    const QString file = Src + QStringLiteral("/sparse.bin");
    {
        const int fd = ::open(EncodeFileName(file).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data. The file takes up hardly any disk space
        // and reads as zeros.
        ASSERT_EQ(::ftruncate(fd, off_t(0xFF000001LL)), 0);
        ::close(fd);
    }
    const QString zipName = Dir + QStringLiteral("/sparse.zip");
    int32_t ratio = 0;
    {
        TZipWrite zip(zipName, Src, QByteArray(), 0, 0);
        zip.AddFile(file, ratio, true);
        zip.WriteDirectory();
    }
    // Zeros deflate to about a thousandth of their size. The lower bound matters because the size,
    // 0xFF000001, does not fit in a signed 32-bit number, and a calculation that wrapped could
    // come out negative.
    EXPECT_GE(ratio, 0);
    EXPECT_LT(ratio, 10);
    // 80 bytes cover all that is looked at: 30 for the fixed header, 10 for the name "sparse.bin"
    // and 20 for the extra field.
    const QByteArray head = ReadFileRaw(zipName).left(80);
    TZipLocalHeader lh;
    ASSERT_TRUE(DecodeZipLocalHeader(head, lh));
    EXPECT_EQ(lh.VersionNeeded, kZipVersionZip64);
    EXPECT_EQ(lh.ExtraLength, kZip64LocalExtraSize);
    const QByteArray extra = head.mid(kZipLocalHeaderSize + lh.NameLength, 20);
    EXPECT_EQ(Get16(extra, 0), kZipExtraZip64);
    EXPECT_EQ(Get32(extra, 4), 0xFF000001u);
    if (Have("unzip")) {
        EXPECT_EQ(Shell("unzip -tq " + Q(zipName)), 0);
    }
}

TEST_F(ZipWriteTest, EncryptedNamesUsePlaceholders)
{
    const QString zipName = Dir + QStringLiteral("/names.zip");
    {
        TZipWrite plain(Dir + QStringLiteral("/p.zip"), Src, QByteArray(), 0, 0);
        plain.SetEncryptNames(true);
        // Names are encrypted with the archive's password, so the request has no effect on an
        // archive without one, and the getter says so.
        EXPECT_FALSE(plain.EncryptNames()) << "no password, no encrypted names";
    }
    {
        TZipWrite zip(zipName, Src, QByteArray("pw"), 3, 0);
        zip.SetEncryptNames(true);
        ASSERT_TRUE(zip.EncryptNames());
        AddTree(zip);
        zip.WriteDirectory();
        zip.Verify();
    }
    TZipDirectoryInfo info;
    const auto central = ReadCentral(zipName, info);
    ASSERT_EQ(central.size(), 8u);
    TEncryption enc(QByteArray("pw"), 3, 0);
    const QByteArray all = ReadFileRaw(zipName);
    // In the order of AddTree, since the placeholder tells nothing but the position of the entry.
    const QList<QByteArray> real = {"sub/", "sub/deeper/", "text.txt", "sub/random.bin", "sub/empty",
                                    "sub/deeper/small19", "sub/deeper/small20", "caf\xE9.txt"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const auto &c = central[size_t(i)];
        // The visible name is the entry's number from 1 as 8 hex digits in capitals, so entry 0 is
        // "00000001" and entry 7 is "00000008".
        EXPECT_EQ(c.Name, QByteArray::number(i + 1, 16).toUpper().rightJustified(8, '0'));
        EXPECT_TRUE(c.H.Flags & kZipFlagEncryptedName);
        QByteArray encName;
        const bool isDir = i < 2;
        // A directory's central record carries no name extra; its local header does.
        EXPECT_EQ(FindZipExtraField(c.Extra, kZipExtraEncName, encName), !isDir);
        if (isDir) {
            TMemoryStream ms(all);
            ms.SetPosition(c.H.LocalOffset);
            TZipLocalHeader lh;
            QByteArray name, extra;
            ASSERT_TRUE(ReadZipLocalRecord(ms, lh, name, extra));
            EXPECT_EQ(name, c.Name);
            ASSERT_TRUE(FindZipExtraField(extra, kZipExtraEncName, encName));
        }
        QByteArray plainName;
        ASSERT_TRUE(DecryptZipEntryName(enc, encName, plainName));
        EXPECT_EQ(plainName, real[i]);
    }
    if (Have("7z")) {
        EXPECT_EQ(Shell("7z t -ppw " + Q(zipName)), 0);
    }
}

TEST_F(ZipWriteTest, CancelDuringAddCutsBackToLastWholeEntry)
{
    WriteFileRaw(Src + QStringLiteral("/large.bin"), PatternData(8 << 20, 5));
    const QString zipName = Dir + QStringLiteral("/cancel.zip");
    struct TCase {
        int64_t MaxSize;
        bool Compress;
        bool OnSegmentCopy; // cancel once the data has reached a new segment
    };
    // The three rounds are an unsplit archive, a split one with compressed data, and a split one
    // with stored data that is canceled only when the entry has moved on to a new segment. The
    // last needs a segment taken back, not just bytes.
    for (const TCase c : {TCase{0, true, false}, TCase{1 << 20, true, false}, TCase{1 << 20, false, true}}) {
        SCOPED_TRACE(c.MaxSize + c.OnSegmentCopy);
        {
            TZipWrite zip(zipName, Src, c.MaxSize, QByteArray(), 0, 16384);
            zip.AddFile(Src + QStringLiteral("/text.txt"), true);
            // Position and segment count after the last whole entry are the state that a canceled
            // entry must restore.
            const int64_t whole = zip.FilePosition();
            const int32_t segments = zip.NumberOfSegments();
            // Cancel is called from inside the progress report, while AddFile is still waiting.
            // 100000 bytes are well short of the 8 MiB of the file, so the entry cannot have
            // finished by then.
            zip.SetOnProgress([&zip, c](TFileAction action, int64_t count, bool) {
                if (c.OnSegmentCopy ? action == TFileAction::acSegmentCopy : count > 100000)
                    zip.Cancel();
            });
            try {
                zip.AddFile(Src + QStringLiteral("/large.bin"), c.Compress);
                FAIL() << "not canceled";
            } catch (const EZipError &e) {
                EXPECT_EQ(e.ZipError(), 0x4180);
                EXPECT_FALSE(zip.ErrorFlag());
            }
            EXPECT_EQ(zip.FilePosition(), whole);
            EXPECT_EQ(zip.NumberOfSegments(), segments);
            // With one segment this is the .z01 name, which exists only after the archive has
            // moved on to a second part. It has to be gone again once the entry is cut back.
            EXPECT_FALSE(PathExists(ZipSegmentName(zipName, segments - 1), false));
            zip.WriteDirectory();
            EXPECT_EQ(zip.Directory().size(), 1u);
        }
        if (Have("unzip")) {
            EXPECT_EQ(Shell("unzip -t " + Q(zipName)), 0);
        }
        // The next round uses the same archive name, so all parts of this one have to go first.
        DeleteZipArchive(zipName);
    }
}

TEST_F(ZipWriteTest, StreamsRemLastDirAndVerifyFindsDamage)
{
    const QString zipName = Dir + QStringLiteral("/misc.zip");
    {
        TZipWrite zip(zipName, Src, QByteArray(), 0, 0);
        zip.AddFile(Src + QStringLiteral("/text.txt"), true);
        // RemLastDir answers with the name of the folder it took back, and with an empty string
        // when the last entry is not a folder and was left alone.
        EXPECT_TRUE(zip.RemLastDir().isEmpty()) << "a file entry stays";
        // An empty file has both sizes 0 but is no directory: it stays too.
        zip.AddStream(std::make_unique<TMemoryStream>(), QStringLiteral("empty.txt"), true);
        EXPECT_TRUE(zip.RemLastDir().isEmpty()) << "an empty file entry stays";
        zip.AddDir(Src + QStringLiteral("/sub"));
        const int64_t before = zip.FilePosition();
        zip.AddDir(Src + QStringLiteral("/sub/deeper"));
        EXPECT_EQ(zip.RemLastDir(), QStringLiteral("sub/deeper"));
        EXPECT_EQ(zip.FilePosition(), before);
        zip.AddDir(Src); // the base itself adds nothing
        // A folder that does not exist raises no error and adds no entry, as the count of 6 below
        // confirms.
        zip.AddDir(Src + QStringLiteral("/missing"));
        zip.AddStream(std::make_unique<TMemoryStream>(PatternData(3000, 7)), QStringLiteral("log\\run.txt"), true);
        // An empty mask ends the filter: "*" after it adds nothing.
        int32_t count = 0;
        QStringList errors;
        zip.AddFiles(Src, QStringLiteral("*.txt;;*"), QStringLiteral("x"), count, &errors);
        // Src itself holds two names that match *.txt: text.txt and the one with byte 0xE9.
        EXPECT_EQ(count, 2);
        EXPECT_TRUE(errors.isEmpty());
        zip.WriteDirectory();
        // The entries are text.txt, empty.txt, sub, the stream with run.txt in its name, and the
        // two from the mask. The stream is therefore number 3, which the next line relies on.
        ASSERT_EQ(zip.Directory().size(), 6u);
        EXPECT_EQ(zip.Directory()[3].Header->ExtAttr, uint32_t(kZipAttrArchive)) << "stream entry";
        zip.Verify();
    }
    if (Have("unzip")) {
        EXPECT_EQ(Shell("unzip -t " + Q(zipName)), 0);
    }
    // Damaged entry data: Verify names it.
    {
        TZipWrite zip(Dir + QStringLiteral("/bad.zip"), Src, QByteArray(), 0, 0);
        zip.AddFile(Src + QStringLiteral("/text.txt"), true);
        // Overwrite the data in place through a second handle.
        TFile f;
        ASSERT_EQ(f.Open(Dir + QStringLiteral("/bad.zip"), TFile::faReadWrite, TFile::fcOpenExisting, 0644), 0u);
        int64_t pos = 0;
        // Offset 60 lies in the entry's data: the local header has 30 bytes and the name
        // "text.txt" 8, so the data starts at 38. Damage to the header would be a different case.
        ASSERT_EQ(f.Seek(60, SEEK_SET, pos), 0u);
        int64_t done = 0;
        const char junk[4] = {1, 2, 3, 4};
        ASSERT_EQ(f.Write(junk, 4, done), 0u);
        f.Close();
        try {
            // Verify is called before WriteDirectory here, so it has to check the entries against
            // what the writer remembers of them.
            zip.Verify();
            FAIL() << "damage not found";
        } catch (const EZipError &e) {
            EXPECT_EQ(e.ZipError() & 0xF000, eoZip);
            EXPECT_NE(e.ZipError() & 0xFF, 0);
        }
    }
}

// The archive file on a disk that fills up at Limit: writes beyond it come
// back short, as a full disk's do.
class TFullDiskStream : public TZipStream {
public:
    TFullDiskStream(const QString &AName, int64_t ALimit) : TZipStream(AName, uint16_t(0x0042)), Limit(ALimit)
    {
        // The file already holds entries when this stream takes over, so writing has to go on at
        // its end.
        Seek(0, TSeekOrigin::soEnd);
    }
    int64_t Write(const void *buffer, int64_t count) override
    {
        // Room is what is left up to Limit, and never negative when the position is already past
        // it. With Limit 10 bytes beyond the position, a header of 30 bytes gets only 10 of them
        // written.
        const int64_t room = std::max<int64_t>(Limit.load() - Position(), 0);
        return TZipStream::Write(buffer, std::min(count, room));
    }
    // Atomic because the entries are written on a worker thread while the test changes the limit
    // from its own.
    std::atomic<int64_t> Limit;
};

class TFullDiskZip : public TZipWrite {
public:
    using TZipWrite::TZipWrite;
    // Replaces the writer's stream by one on the same file that runs full at ALimit. The returned
    // pointer shares ownership, so the test can raise the limit later while the writer goes on
    // using the stream.
    std::shared_ptr<TFullDiskStream> FillDiskAt(int64_t ALimit)
    {
        auto s = std::make_shared<TFullDiskStream>(ZName, ALimit);
        FStream = s;
        return s;
    }
};

// Failures after the entry's header was written take the header back, so
// the archive stays whole and the next entry follows the last good one.
TEST_F(ZipWriteTest, FailedAddAfterHeaderCutsBack)
{
    const QString zipName = Dir + QStringLiteral("/full.zip");
    {
        // The disk fills up in the middle of the local header.
        TFullDiskZip zip(zipName, Src, QByteArray(), 0, 0);
        zip.AddFile(Src + QStringLiteral("/text.txt"), true);
        const int64_t whole = zip.FilePosition();
        auto disk = zip.FillDiskAt(whole + 10);
        try {
            zip.AddFile(Src + QStringLiteral("/sub/random.bin"), true);
            FAIL() << "no error";
        } catch (const EZipError &e) {
            EXPECT_EQ(e.ZipError(), 0x4107);
            // Running out of room while writing to the archive sets the flag, unlike a refused
            // name or a cancel. Even so the header is taken back, and adding works again once
            // there is room.
            EXPECT_TRUE(zip.ErrorFlag());
        }
        EXPECT_EQ(zip.FilePosition(), whole);
        // The file on disk is checked as well as the writer's position, since the 10 bytes of the
        // broken header had already reached it.
        EXPECT_EQ(ReadFileRaw(zipName).size(), whole);
        disk->Limit = INT64_MAX; // room again
        zip.AddFile(Src + QStringLiteral("/sub/random.bin"), true);
        zip.WriteDirectory();
        zip.Verify();
    }
    if (Have("unzip")) {
        EXPECT_EQ(Shell("unzip -t " + Q(zipName)), 0);
    }
    // A split archive stages large data in a temporary file; a temporary
    // folder that has gone fails that entry only.
    const QString big = Src + QStringLiteral("/big.sparse");
    {
        const int fd = ::open(EncodeFileName(big).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // One byte more than 50 MiB, so that the data is too large to be staged in memory. The
        // file is sparse and costs no real disk space.
        ASSERT_EQ(::ftruncate(fd, off_t(52428801)), 0);
        ::close(fd);
    }
    const QString tmp = Dir + QStringLiteral("/tmp");
    ASSERT_EQ(MakeDir(tmp), 0u);
    const QString splitName = Dir + QStringLiteral("/tmpgone.zip");
    {
        TZipWrite zip(splitName, Src, 1 << 30, QByteArray(), 0, 0);
        zip.SetTempDir(tmp);
        // The folder is removed only after the writer has been told to use it, so the loss comes
        // to light when the first temporary file is needed.
        ASSERT_EQ(RemoveDir(tmp), 0u);
        // A small file is staged without a temporary file, so it goes in although the folder is
        // gone.
        zip.AddFile(Src + QStringLiteral("/text.txt"), true);
        const int64_t whole = zip.FilePosition();
        try {
            zip.AddFile(big, true);
            FAIL() << "no error";
        } catch (const EZipError &e) {
            EXPECT_EQ(e.ZipError(), 0x4101);
            EXPECT_FALSE(e.SysErrorMsg().isEmpty());
            // The failure happened before the archive file itself was harmed, so the flag stays
            // clear and the next file is added as usual.
            EXPECT_FALSE(zip.ErrorFlag());
        }
        EXPECT_EQ(zip.FilePosition(), whole);
        zip.AddFile(Src + QStringLiteral("/sub/random.bin"), true);
        zip.WriteDirectory();
        EXPECT_EQ(zip.Directory().size(), 2u);
    }
    if (Have("unzip")) {
        EXPECT_EQ(Shell("unzip -t " + Q(splitName)), 0);
    }
}

// An entry above the memory limit that runs across segments is gathered in
// a temporary file of the writer's; a verification that stops early, here
// at a segment gone from the medium, removes it too.
TEST_F(ZipWriteTest, SplitVerifyThatStopsEarlyLeavesNoGatheredFile)
{
    const QString big = Src + QStringLiteral("/big.bin");
    {
        const int fd = ::open(EncodeFileName(big).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(52428801)), 0); // sparse: only zeros to read
        ::close(fd);
    }
    const QString tmp = Dir + QStringLiteral("/gather");
    ASSERT_EQ(MakeDir(tmp), 0u);
    const QString zipName = Dir + QStringLiteral("/gathered.zip");
    // The writer is not put in a block of its own: it is still alive at the last check, so the
    // gathered file must have been removed by Verify and not merely by the destructor.
    TZipWrite zip(zipName, Src, 20 * 1024 * 1024, QByteArray(), 0, 0);
    zip.SetTempDir(tmp);
    zip.AddFile(big, false);
    zip.WriteDirectory();
    ASSERT_GE(zip.NumberOfSegments(), 2); // .z01, .z02 and the .zip part
    // Index 1 is .z02, the middle one of three parts of 20, 20 and about 10 MiB. The entry begins
    // in .z01, so gathering is already under way when the gap is met.
    ASSERT_EQ(RemoveFile(ZipSegmentName(zipName, 1)), 0u);
    EXPECT_THROW(zip.Verify(), EZipError);
    // Hidden is part of the filter so that a temporary file whose name starts with a dot would be
    // found too.
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ZipWriteTest, RenameAndDeleteWholeSplitArchive)
{
    EXPECT_TRUE(FileErrorMessage(0x127).contains(QStringLiteral("Error renaming file")));
    // Three segments of 65536 bytes hold 196608, less than these 200000, so the stored entry needs
    // a fourth.
    WriteFileRaw(Src + QStringLiteral("/big.bin"), PatternData(200000, 11));
    const QString zipName = Dir + QStringLiteral("/r.zip");
    const QString newName = Dir + QStringLiteral("/renamed.zip");
    {
        TZipWrite zip(zipName, Src, 65536, QByteArray(), 0, 0);
        zip.AddFile(Src + QStringLiteral("/big.bin"), false);
        zip.WriteDirectory();
        ASSERT_GE(zip.NumberOfSegments(), 3);
        zip.Verify(); // the entry is gathered from four segments
        // Called while the archive is still open in the writer. All parts have to move together,
        // since readers find the segments by the name of the .zip part; the checks below look at
        // both ends of the move.
        zip.RenameZipFile(newName);
    }
    EXPECT_FALSE(PathExists(zipName, false));
    EXPECT_TRUE(PathExists(newName, false));
    EXPECT_TRUE(PathExists(ZipSegmentName(newName, 0), false));
    EXPECT_FALSE(PathExists(ZipSegmentName(zipName, 0), false));
    {
        // The target name is taken: the rename stops with 0x4127.
        TZipWrite zip(zipName, Src, QByteArray(), 0, 0);
        // The old name is free again after the rename, and an archive without entries is enough to
        // try it against the name now taken.
        zip.WriteDirectory();
        try {
            zip.RenameZipFile(newName);
            FAIL() << "renamed onto an existing archive";
        } catch (const EZipError &e) {
            EXPECT_EQ(e.ZipError(), 0x4127);
        }
    }
    {
        TZipWrite zip(Dir + QStringLiteral("/d.zip"), Src, 65536, QByteArray(), 0, 0);
        zip.AddFile(Src + QStringLiteral("/big.bin"), false);
        zip.WriteDirectory();
        // Deletes through the writer that still has the archive open; the .z01 part must disappear
        // along with the .zip part.
        zip.DeleteZipFile();
    }
    EXPECT_FALSE(PathExists(Dir + QStringLiteral("/d.zip"), false));
    EXPECT_FALSE(PathExists(Dir + QStringLiteral("/d.z01"), false));
}

// The entries share one worker thread. An entry that stops making progress
// (held at its pause gate) is given up on by the time-out; the worker that
// served it ends with it, and the next entries get a new one.
TEST_F(ZipWriteTest, StalledEntryIsAbandonedAndTheNextGetsANewWorker)
{
    // Large enough that the entry is still under way when the wait first
    // looks at it, also on a busy machine: the worker reports to this
    // thread only when the wait processes messages.
    WriteFileRaw(Src + QStringLiteral("/large.bin"), PatternData(16 * 1024 * 1024, 9));
    const QString zipName = Dir + QStringLiteral("/stalled.zip");
    {
        TZipWrite zip(zipName, Src, QByteArray(), 0, 4096);
        zip.AddFile(Src + QStringLiteral("/text.txt"), true);
        const int64_t whole = zip.FilePosition();
        using Clock = std::chrono::steady_clock;
        // The largest time point means "not held yet". OnTimeout calls stall before it subtracts,
        // so this value never enters the calculation.
        Clock::time_point stalledAt = Clock::time_point::max();
        // Held at its gate from the first report or the wait's first look,
        // whichever comes first.
        const auto stall = [&] {
            // Held only once. Later reports and looks must not move stalledAt forward, or the 200
            // ms would never pass.
            if (stalledAt == Clock::time_point::max()) {
                zip.Suspend();
                stalledAt = Clock::now();
            }
        };
        zip.SetOnProgress([&](TFileAction, int64_t count, bool) {
            if (count > 0)
                stall();
        });
        // Asked again and again while AddFile waits; returning true gives the entry up.
        zip.OnTimeout = [&] {
            stall();
            return Clock::now() - stalledAt > std::chrono::milliseconds(200);
        };
        try {
            zip.AddFile(Src + QStringLiteral("/large.bin"), true);
            FAIL() << "the stalled entry was not given up on";
        } catch (const EZipError &e) {
            EXPECT_EQ(e.ZipError(), eoZip | ecError | feCopyTimeout);
        }
        // The abandoned entry is cut back like a failed one, so the next entry follows directly
        // after text.txt.
        EXPECT_EQ(zip.FilePosition(), whole);
        // An entry handed to the worker given up on would never run: the
        // time-out (reached after 30 s) would end it too.
        zip.SetOnProgress(nullptr);
        // Any value but the maximum keeps stall from suspending the writer again. A time 30 s
        // ahead makes the difference negative until then, so OnTimeout lets the next two entries
        // run.
        stalledAt = Clock::now() + std::chrono::seconds(30);
        zip.AddFile(Src + QStringLiteral("/sub/random.bin"), true);
        zip.AddFile(Src + QStringLiteral("/sub/deeper/small20"), true);
        zip.WriteDirectory();
        zip.Verify();
        EXPECT_EQ(zip.Directory().size(), 3u);
    }
    if (Have("unzip")) {
        EXPECT_EQ(Shell("unzip -t " + Q(zipName)), 0);
    }
}

// An exception that leaves the wait for an entry (here from the time-out
// question) while the entry is held at its pause gate: closing the archive
// gives the entry and its worker up instead of waiting for them forever.
TEST_F(ZipWriteTest, ClosingWhileAnEntryStillRunsDoesNotWaitForIt)
{
    if (test::kThreadSanitized)
        GTEST_SKIP() << "the owner must act while the entry still runs; the thread sanitizer delays it past the entry's end";
    WriteFileRaw(Src + QStringLiteral("/large.bin"), PatternData(600000, 9));
    // Held by pointer so that the writer can be handed to another thread for closing.
    auto zip = std::make_unique<TZipWrite>(Dir + QStringLiteral("/left.zip"), Src, QByteArray(), 0, 4096);
    bool stalled = false;
    zip->SetOnProgress([&](TFileAction, int64_t count, bool) {
        if (count > 0 && !stalled) {
            zip->Suspend();
            stalled = true;
        }
    });
    // Throws only once the entry is held at its gate. Before that it answers false, so the wait
    // goes on until there is a running entry to leave behind.
    zip->OnTimeout = [&]() -> bool {
        if (stalled)
            throw std::runtime_error("left the wait");
        return false;
    };
    EXPECT_THROW(zip->AddFile(Src + QStringLiteral("/large.bin"), true), std::runtime_error);
    // If the entry had never been held, closing would have nothing to wait for and the rest would
    // prove nothing.
    ASSERT_TRUE(stalled);
    // Both callbacks refer to variables of this test, and the writer may outlive it on the
    // detached thread if the close hangs. They are removed before it is handed over.
    zip->SetOnProgress(nullptr);
    zip->OnTimeout = nullptr;
    // Closed on a thread of its own, so a close that hangs fails the test
    // instead of stopping the run.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared by pointer for the same reason: a detached thread may still set it after
    // the test has returned. The lambda is mutable because reset changes the captured pointer.
    std::thread([z = std::move(zip), closed]() mutable {
        z.reset();
        closed->store(true);
    }).detach();
    // Waits in short steps and leaves as soon as the close is done, so the 10 s are spent only
    // when it hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!closed->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(closed->load()) << "the archive waited for the running entry";
}

// An entry whose body throws on the archive's worker has failed: the worker
// goes on, and the archive sees a write error, not a success.
TEST_F(ZipWriteTest, EntryThatThrowsOnTheWorkerFails)
{
    // An entry whose body does nothing but throw. The null arguments are enough, since Execute
    // never gets to use a file or an archive.
    class TThrowingEntry : public TZipThread {
    public:
        TThrowingEntry() : TZipThread(QString(), nullptr, false, 4096, TThreadPriority::tpNormal, nullptr) {}

    protected:
        void Execute() override { throw std::runtime_error("entry failed"); }
    };
    auto entry = std::make_shared<TThrowingEntry>();
    // Called directly on the test's thread, without a worker, so an exception that got out of
    // RunOnWorker would fail the test here.
    entry->RunOnWorker();
    // The entry must count as done even after the exception, because an owner waiting for it would
    // otherwise never be released.
    EXPECT_TRUE(entry->EntryDone());
    EXPECT_EQ(entry->ErrorCode(), eoZip | ecError | feWriteFile);
}

} // namespace
} // namespace vl::test
