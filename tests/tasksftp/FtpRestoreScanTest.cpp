// The scan of a backup on an FTP server, against proftpd (MLSD listings
// in UTC) and the LIST-only pyftpdlib peer: files are put on the server's
// disk below the peer's root with their times set there, and the list the
// scan fills is compared as readable lines.
#include "tasks/RestoreDialog.h"
#include "tasks/TaskFtp.h"
#include "tasks/ScanTestHelpers.h"

#include "backup/editor/BackupForm.h"
#include "common/TestUtils.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/WindowServices.h"
#include "engine/FtpUtils.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <ctime>
#include <functional>
#include <memory>

namespace vl {
namespace {

using namespace test;
using namespace Qt::StringLiterals;


// A whole minute some days ago: LIST lines of recent files show minutes.
int64_t RecentMinute(int ADaysAgo)
{
    // Whole days come off first, which keeps the time of day, and then the seconds: 1700000059
    // becomes 1700000040.
    const int64_t t = int64_t(std::time(nullptr)) - int64_t(ADaysAgo) * 86400;
    return t - t % 60;
}

using TPeerStart = std::function<std::unique_ptr<TFtpPeer>()>;

// A test starts a server with Start, fills its disk with Put, opens the connection with Connect
// and then calls Scan as often as it likes, reading the outcome from List, Count and the dialog D.
// The order matters: Put needs the Backup path that Start sets, and Connect needs the running
// Peer. Files may also be put after Connect, since the scan reads the folders only when it runs.
class FtpRestoreScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // VlSettings is shared by the whole program, so it is saved here, set to defaults for the
        // test and put back in TearDown.
        SavedSettings = VlSettings;
        SetDefaultSettings(VlSettings);
        Target = MakeTempDir(QStringLiteral("target"));
        NewDialog();
    }
    // A fresh window; its backup folder on the server is "backup".
    void NewDialog()
    {
        // The old window goes before the new one is made; a plain assignment would have both alive
        // on the same Form for a moment.
        D.reset();
        // The case twins test flips Caseless on a dialog that already exists and expects the next
        // scan to follow it, so the member itself is handed over, not a fixed choice.
        D = NewScanDialog(Form, Caseless, false);
        D->FtpPar.Directory = QStringLiteral("backup");
    }
    void TearDown() override
    {
        // The dialog holds the FTP connection, so it goes first, while the server it talks to is
        // still running.
        D.reset();
        Peer.reset();
        VlSettings = SavedSettings;
    }

    // Starts the server; its backup folder is Backup on disk.
    bool Start(const TPeerStart &AStart)
    {
        // On a second call the new server is started before the old one is destroyed, because the
        // old pointer is released only by the assignment.
        Peer = AStart();
        if (!Peer)
            return false;
        Backup = Peer->Root + QStringLiteral("/backup");
        // The folder is emptied and made again, so no file of an earlier round can show up in a
        // listing.
        QDir(Backup).removeRecursively();
        return QDir().mkpath(Backup);
    }

    // A new connection standing in the backup folder, as the run leaves it.
    void Connect(int32_t ATimeOffset = 0)
    {
        // A connection left from an earlier round is replaced here, so the scan talks to the
        // current Peer with the current offset.
        D->FTP = std::make_unique<TExtFtp>();
        TFtpParams params = PeerParams(*Peer);
        // An offset of 0 turns the option off altogether, rather than applying an offset of zero
        // minutes.
        params.UseTimeOffset = ATimeOffset != 0;
        params.TimeOffset = ATimeOffset;
        D->FTP->SetParams(params);
        D->FTP->Password = Peer->Password;
        ASSERT_TRUE(D->FTP->DoConnect(1, false)) << D->FTP->GetIndyError().toStdString();
        ASSERT_TRUE(D->FTP->ChangeToDir(QStringLiteral("backup"))) << D->FTP->GetIndyError().toStdString();
        // The path is the one known to the connection, not a path on disk. Expected lines and the
        // check after the scan are both built from it.
        StartDir = D->FTP->CurrentDir();
    }

    // A file of the backup on the server's disk (with its folders).
    void Put(const QString &ARelPath, int64_t AMTime = 0, const QByteArray &AData = "data")
    {
        // Folders in ARelPath are made on the way, so "sub/deep/d.txt" needs no PutFolder before
        // it. That one is for folders that stay empty.
        const QString path = Backup + u'/' + ARelPath;
        QDir().mkpath(QFileInfo(path).path());
        WriteBytes(path, AData);
        // A time of 0 means that the file keeps the time at which it was written.
        if (AMTime)
            SetMTime(path, AMTime);
    }
    void PutFolder(const QString &ARelPath) { QDir().mkpath(Backup + u'/' + ARelPath); }

    void Scan(int AOverwrite = 0, const TAgeFilter &AAge = TAgeFilter(), bool ALinks = false)
    {
        // List and Count start empty for each scan. D->ScanErrors is not touched here, so a test
        // that counts errors over several scans clears it itself.
        List.Clear();
        Count = TScanCounters();
        D->ScanFtpDirectory(Target, QString(), Count, List, ALinks, AAge, AOverwrite);
    }

    // One line per entry: type, selection mark, text, [source], and the
    // destination relative to the target.
    QStringList Lines() const
    {
        // Each list entry gives exactly one line, so an index into List is also the index of its
        // line.
        QStringList out;
        for (int i = 0; i < List.Count(); ++i)
            out << EntryLine(List, i, Target, true);
        return out;
    }
    QStringList FileLines() const
    {
        // Folder, "dirup" and error lines drop out. Links stay, as they are files on the server
        // too.
        QStringList out;
        for (const QString &line : Lines())
            if (line.startsWith(u"file") || line.startsWith(u"link"))
                out << line;
        return out;
    }

    // The index of the file entry made from server file ASource; -1 when none.
    int IndexOfSource(const QString &ASource) const
    {
        // FSource holds the name without its folder ("c.txt" for sub/c.txt), and the first match
        // wins, so tests using this give their files distinct names. Link entries count as file
        // entries.
        for (int i = 0; i < List.Count(); ++i)
            if (IsFileEntry(List.GetFileType(i)) && List.GetFileTransferInfo(i).FSource == ASource)
                return i;
        return -1;
    }

    // The connection is back where the scan started.
    void ExpectBackInStartFolder()
    {
        QString dir;
        // The folder is compared with the StartDir taken in Connect; a scan that forgot to climb
        // out of a subfolder fails here.
        ASSERT_TRUE(D->FTP->ReadCurrentDir(dir));
        EXPECT_EQ(dir, StartDir);
    }

    TVlSettings SavedSettings;
    TBackupForm Form;
    std::unique_ptr<TRestoreDialog> D;
    std::unique_ptr<TFtpPeer> Peer;
    // True makes names that differ only in case meet at the target.
    bool Caseless = false;
    // Backup and Target are paths on the local disk, StartDir is the backup folder as the FTP
    // connection names it.
    QString Backup, Target, StartDir;
    TFileTransferList List;
    TScanCounters Count;
};

// Takes no parameter, so it can be used as a TPeerStart directly.
std::unique_ptr<TFtpPeer> Proftpd()
{
    return StartProftpd(TPeerTls::None);
}

std::unique_ptr<TFtpPeer> ListOnly(const TPyFaults &AFaults = {})
{
    // The caller's faults are kept and only the local times are switched on. Having a parameter,
    // the function is wrapped in a lambda where a TPeerStart is wanted.
    TPyFaults faults = AFaults;
    faults.LocalTimes = true;
    return StartPyFtpd(TPeerTls::None, faults);
}

// ---- Entries ----

TEST_F(FtpRestoreScanTest, TreeEntriesInOrderOnBothServers)
{
    // The files get times whole minutes apart, so each survives a listing that shows minutes, and
    // a time given to the wrong entry is noticed.
    const int64_t t = RecentMinute(3);
    const struct {
        const char *Peer;
        TPeerStart StartPeer;
    } peers[] = {{"proftpd", Proftpd}, {"pyftpdlib", [] { return ListOnly(); }}};
    // The files of a folder come before its subfolders, and every subfolder is closed by a "dirup"
    // line, an empty one included. The packed b.txt.gz shows under its restored name with the
    // server name in brackets, while a link keeps its extension.
    const QStringList withTopFiles{
        u"root backup [] -> T"_s, u"dir* ./ [] -> T"_s, u"file* a.txt [a.txt] -> T/a.txt"_s,
        u"file* b.txt [b.txt.gz] -> T/b.txt"_s, u"link* docs.vllink [docs.vllink] -> T/docs.vllink"_s,
        u"empty* ./empty [empty] -> T/empty"_s, u"dirup  [empty] -> T/empty"_s, u"dir* ./sub [sub] -> T/sub"_s,
        u"file* c.txt [c.txt] -> T/sub/c.txt"_s, u"dir* ./sub/deep [sub/deep] -> T/sub/deep"_s,
        u"file* d.txt [d.txt] -> T/sub/deep/d.txt"_s, u"dirup  [deep] -> T/sub/deep"_s, u"dirup  [sub] -> T/sub"_s};
    // Without links only the link's own line disappears; order and remaining entries stay the
    // same.
    QStringList withoutLinks = withTopFiles;
    withoutLinks.removeAll(u"link* docs.vllink [docs.vllink] -> T/docs.vllink"_s);
    const struct {
        bool Links;
        bool TopFiles;
        QStringList Expected;
    } cases[] = {
        {true, true, withTopFiles},
        {false, true, withoutLinks},
        // Folders met before the first file open with their server path.
        {true, false,
         {u"root backup [] -> T"_s, u"dir* ./ [] -> T"_s, u"subroot <SERVER>/empty [empty] -> T/empty"_s,
          u"empty* ./empty [empty] -> T/empty"_s, u"dirup  [empty] -> T/empty"_s,
          u"subroot <SERVER>/sub [sub] -> T/sub"_s, u"dir* ./sub [sub] -> T/sub"_s,
          u"file* c.txt [c.txt] -> T/sub/c.txt"_s, u"dir* ./sub/deep [sub/deep] -> T/sub/deep"_s,
          u"file* d.txt [d.txt] -> T/sub/deep/d.txt"_s, u"dirup  [deep] -> T/sub/deep"_s,
          u"dirup  [sub] -> T/sub"_s}},
    };
    for (const auto &p : peers) {
        SCOPED_TRACE(p.Peer);
        if (!Start(p.StartPeer))
            return;
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.Links) + " " + std::to_string(c.TopFiles));
            // The tree is built anew for each case, as the last one must not find the top files of
            // those before it.
            QDir(Backup).removeRecursively();
            PutFolder(QStringLiteral("empty"));
            Put(QStringLiteral("sub/deep/d.txt"), t + 180);
            Put(QStringLiteral("sub/c.txt"), t + 120);
            if (c.TopFiles) {
                Put(QStringLiteral("a.txt"), t);
                Put(QStringLiteral("b.txt.gz"), t + 60, "gz bytes");
                Put(QStringLiteral("docs.vllink"), t + 240);
                // This file lies in the backup folder but has no line in the expected list: the
                // scan has to pass over it.
                Put(QStringLiteral("$TIMESTAMP.VLU"), t);
            }
            Connect();
            Scan(0, TAgeFilter(), c.Links);
            QStringList expected = c.Expected;
            for (QString &line : expected) {
                // The text between the first "[" and the next "]" is the folder's path below the
                // backup: "subroot <SERVER>/sub [sub] -> T/sub" gives "sub".
                const QString rel = line.section(u'[', 1).section(u']', 0, 0);
                // The server path depends on the peer and may be shortened, so it is worked out at
                // run time. Lines without the placeholder stay as they are.
                line.replace(u"<SERVER>/"_s + rel, ShortenPath(StartDir + u'/' + rel, 50));
            }
            EXPECT_EQ(Lines(), expected) << Lines().join(u'\n').toStdString();
            EXPECT_TRUE(D->ScanErrors.isEmpty());
            ExpectBackInStartFolder();

            // File entries: listed size for both sizes, the listing time
            // as the time stamp and as Unix seconds by index.
            const struct {
                const char *Source;
                int64_t Time;
                int64_t Size;
            } files[] = {{"a.txt", t, 4}, {"b.txt.gz", t + 60, 8}, {"c.txt", t + 120, 4}, {"d.txt", t + 180, 4}};
            for (const auto &f : files) {
                const int i = IndexOfSource(QString::fromLatin1(f.Source));
                // Without top files only c.txt (t + 120) and d.txt (t + 180) exist; a.txt and
                // b.txt.gz have earlier times and are passed over.
                if (!c.TopFiles && f.Time < t + 120)
                    continue;
                ASSERT_GE(i, 0) << f.Source;
                const TFileTransferInfo &e = List.GetFileTransferInfo(i);
                // The times are kept by list index. The default of -1 makes an entry without a
                // time fail the comparison.
                EXPECT_EQ(D->FtpEntryTimes.value(i, -1), f.Time) << f.Source;
                TFileTime ft = 0;
                // The time stamp is in local time, so it is turned back into Unix seconds before
                // it is compared with the time set on disk.
                ASSERT_TRUE(LocalDateTimeToFileTime(ft, e.FTimeStamp));
                EXPECT_EQ(FileTimeToUnixSeconds(ft), f.Time) << f.Source;
                EXPECT_EQ(e.FSize, f.Size) << f.Source;
                EXPECT_EQ(e.USize, f.Size) << f.Source;
                EXPECT_EQ(e.FAttr, 0);
                EXPECT_EQ(e.DirIndex, 0);
            }
            // Only files and links count: a.txt, b.txt.gz, docs.vllink, c.txt and d.txt make 5,
            // without links 4, and without the top files c.txt and d.txt make 2. Folders add
            // nothing.
            EXPECT_EQ(Count.Entered, c.TopFiles ? (c.Links ? 5 : 4) : 2);
        }
    }
}

TEST_F(FtpRestoreScanTest, ExtensionsTellTheRestoredNameAndForm)
{
    if (!Start(Proftpd))
        return;
    // All names are put on the server once; the cases then scan the same folder again with other
    // switches and look at one entry each.
    const char *const names[] = {"x.txt.gze", "y.txt.gz",  "z.txt.zip", "s.txt.enc", "W.ENC",
                                 "L.VLLINK",  ".gz",       "..gz",      ".enc",      "plain.txt"};
    for (const char *name : names)
        Put(QString::fromLatin1(name));
    Connect();
    // The gz and zip switches decide only about their own extensions: with gz off, x.txt.gze keeps
    // its name and counts as neither packed nor encrypted. The ".enc" ending is cut whatever the
    // switches say, and in capitals too. A zip sets both Compressed and ZipCompressed, a gz only
    // the first.
    const struct {
        const char *Source;
        bool Gz, Zip, NoDecrypt, Links;
        const char *Line; // nullptr: no entry
        bool Compressed, ZipCompressed, Encrypted;
    } cases[] = {
        {"x.txt.gze", true, false, false, false, "file* x.txt [x.txt.gze] -> T/x.txt", true, false, true},
        {"x.txt.gze", false, false, false, false, "file* x.txt.gze [x.txt.gze] -> T/x.txt.gze", false, false, false},
        {"y.txt.gz", true, false, false, false, "file* y.txt [y.txt.gz] -> T/y.txt", true, false, false},
        {"y.txt.gz", false, true, false, false, "file* y.txt.gz [y.txt.gz] -> T/y.txt.gz", false, false, false},
        {"z.txt.zip", false, true, false, false, "file* z.txt [z.txt.zip] -> T/z.txt", true, true, false},
        {"z.txt.zip", true, false, false, false, "file* z.txt.zip [z.txt.zip] -> T/z.txt.zip", false, false, false},
        {"s.txt.enc", true, true, false, false, "file* s.txt [s.txt.enc] -> T/s.txt", false, false, true},
        // The local backups' "No decryption of *.enc files" has no say here.
        {"s.txt.enc", true, true, true, false, "file* s.txt [s.txt.enc] -> T/s.txt", false, false, true},
        {"W.ENC", false, false, false, false, "file* W [W.ENC] -> T/W", false, false, true},
        {"L.VLLINK", true, true, false, true, "link* L.VLLINK [L.VLLINK] -> T/L.VLLINK", false, false, false},
        {"L.VLLINK", true, true, false, false, nullptr, false, false, false},
        // Names that would be empty or lead elsewhere without the
        // extension stay as they are, and so does the file.
        {".gz", true, false, false, false, "file* .gz [.gz] -> T/.gz", false, false, false},
        {"..gz", true, false, false, false, "file* ..gz [..gz] -> T/..gz", false, false, false},
        {".enc", true, false, false, false, "file* .enc [.enc] -> T/.enc", false, false, false},
        {"plain.txt", true, true, false, false, "file* plain.txt [plain.txt] -> T/plain.txt", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Source) + " gz " + std::to_string(c.Gz) + " zip " + std::to_string(c.Zip)
                     + " no decryption " + std::to_string(c.NoDecrypt) + " links " + std::to_string(c.Links));
        D->cbGz.SetChecked(c.Gz);
        D->cbZip.SetChecked(c.Zip);
        D->cbNoDecrypt.SetChecked(c.NoDecrypt);
        Scan(0, TAgeFilter(), c.Links);
        // A link scanned with links off must leave no entry at all, not one of another type.
        const int i = IndexOfSource(QString::fromLatin1(c.Source));
        if (!c.Line) {
            EXPECT_EQ(i, -1);
            continue;
        }
        ASSERT_GE(i, 0);
        EXPECT_EQ(Lines()[i], QString::fromLatin1(c.Line));
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        EXPECT_EQ(e.Compressed, c.Compressed);
        EXPECT_EQ(e.ZipCompressed, c.ZipCompressed);
        EXPECT_EQ(e.Encrypted, c.Encrypted);
    }
}

// A packed name whose cut name is another server file's target keeps its
// own name: neither the user's "notes" nor their "notes.gz" drops out.
TEST_F(FtpRestoreScanTest, APackedNameMeetingAnotherFilesTargetKeepsItsOwnName)
{
    if (!Start(Proftpd))
        return;
    Put(QStringLiteral("notes"), 1500000000);
    Put(QStringLiteral("notes.gz"), 1600000000);
    Put(QStringLiteral("notes.zip"), 1600000000);
    Connect();
    // Both switches must be on. With them off the packed names would stay uncut anyway and never
    // meet "notes".
    D->cbGz.SetChecked(true);
    D->cbZip.SetChecked(true);
    Scan();
    EXPECT_EQ(FileLines(), QStringList({QStringLiteral("file* notes [notes] -> T/notes"),
                                        QStringLiteral("file* notes.gz [notes.gz] -> T/notes.gz"),
                                        QStringLiteral("file* notes.zip [notes.zip] -> T/notes.zip")}))
        << Lines().join(u'\n').toStdString();
    // Keeping the full name goes with keeping the bytes: an entry restored as notes.gz must not be
    // marked for unpacking.
    for (const QString &name : {QStringLiteral("notes.gz"), QStringLiteral("notes.zip")}) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(IndexOfSource(name));
        EXPECT_FALSE(e.Compressed || e.ZipCompressed || e.Encrypted) << name.toStdString();
    }
}

TEST_F(FtpRestoreScanTest, CaseTwinsAtACaselessTargetAreRefused)
{
    if (!Start(Proftpd))
        return;
    Put(QStringLiteral("README"));
    Put(QStringLiteral("Readme"));
    Connect();
    // Both rounds use the same files, dialog and connection, so only the flag can make the
    // difference.
    for (const bool caseless : {false, true}) {
        SCOPED_TRACE(caseless);
        Caseless = caseless;
        D->ScanErrors.clear();
        Scan();
        // At a caseless target one of the two names is taken and the other becomes one error, both
        // in ScanErrors and as a line of the list.
        EXPECT_EQ(FileLines().size(), caseless ? 1 : 2) << Lines().join(u'\n').toStdString();
        EXPECT_EQ(D->ScanErrors.size(), caseless ? 1 : 0);
        EXPECT_EQ(Lines().filter(QStringLiteral("error")).size(), caseless ? 1 : 0);
    }
}

// ---- Selection by name, age and the overwrite rule ----

TEST_F(FtpRestoreScanTest, FiltersAndOverwriteRuleUseTheListingTime)
{
    if (!Start(Proftpd))
        return;
    // Ten days back leaves room for the times up to t + 2 * 86400 to lie in the past still.
    const int64_t t = RecentMinute(10);
    Put(QStringLiteral("old.txt"), t - 86400);
    Put(QStringLiteral("new.txt"), t + 86400);
    Put(QStringLiteral("skip.tmp"), t + 86400);
    Put(QStringLiteral("kept.txt"), t + 86400);
    // Target files: one older than the backup's, one newer.
    WriteBytes(Target + QStringLiteral("/new.txt"), "older here");
    // The backup's new.txt is from t + 86400, a day newer than this one; the target's kept.txt
    // below is a day newer than its backup.
    SetMTime(Target + QStringLiteral("/new.txt"), t);
    WriteBytes(Target + QStringLiteral("/kept.txt"), "newer here");
    SetMTime(Target + QStringLiteral("/kept.txt"), t + 2 * 86400);
    Connect();
    // The pattern is a wildcard, not a regular expression. It excludes skip.tmp, which therefore
    // appears in no case below although its time would let it through.
    D->RFilter.SetRegular(false);
    D->RFilter.SetFilter(QStringLiteral("*.tmp"));
    D->RFilter.SetMode(TFilterMode::fmExclude);
    TAgeFilter older;
    // Type 1 takes files older than the reference, here old.txt alone; type 2 below takes those
    // from the reference on.
    older.Type = 1;
    older.Reference = t;
    TAgeFilter since;
    since.Type = 2;
    since.Reference = t;
    const struct {
        const char *Name;
        TAgeFilter Age;
        // 0 overwrites every target file, 1 only those older than the backup's, 2 none.
        int Overwrite;
        QStringList Taken;
        // Counts the files left out because of the target's own file. With rule 2 these are
        // new.txt and kept.txt; a file dropped by the name or age filter is not among them.
        int Existing;
    } cases[] = {
        {"all, overwrite all", TAgeFilter(), 0, {u"kept.txt"_s, u"new.txt"_s, u"old.txt"_s}, 0},
        {"all, when older", TAgeFilter(), 1, {u"new.txt"_s, u"old.txt"_s}, 1},
        {"all, none", TAgeFilter(), 2, {u"old.txt"_s}, 2},
        {"older than t", older, 0, {u"old.txt"_s}, 0},
        {"since t, when older", since, 1, {u"new.txt"_s}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Scan(c.Overwrite, c.Age);
        QStringList taken;
        // The second word of a line is the restored name: "file* new.txt [new.txt] -> T/new.txt"
        // gives "new.txt". This works as long as the names hold no spaces.
        for (const QString &line : FileLines())
            taken << line.section(u' ', 1, 1);
        EXPECT_EQ(taken, c.Taken);
        EXPECT_EQ(Count.Existing, c.Existing);
        EXPECT_EQ(Count.Entered, c.Taken.size());
    }
}

// LIST-only servers show their local time; east and west of UTC, with and
// without a time offset on the connection, the scan finds the same times
// and takes the same files as from a server listing UTC.
TEST_F(FtpRestoreScanTest, LocalListingTimesGiveTheSameTimesAndSelectionAsUtcListings)
{
    const int64_t t = RecentMinute(5);
    // With the reference at t - 1 h, early.txt is too old and the other two are taken. Read 9
    // hours ahead, early.txt would move to t + 6 h and come in; read 7 hours behind, mid.txt would
    // move to t - 7 h and drop out.
    const int64_t times[] = {t - 3 * 3600, t, t + 7 * 3600};
    // AShift in seconds moves the files' times on disk, to stand for a server whose clock is ahead
    // by that much. The target file is not moved.
    const auto putFiles = [&](int64_t AShift) {
        QDir(Backup).removeRecursively();
        Put(QStringLiteral("early.txt"), times[0] + AShift);
        Put(QStringLiteral("mid.txt"), times[1] + AShift);
        Put(QStringLiteral("sub/late.txt"), times[2] + AShift);
    };
    // A target file between two backup times decides the overwrite rule,
    // and the age reference lies between two others: a time shifted by a
    // zone's offset would change both.
    WriteBytes(Target + QStringLiteral("/mid.txt"), "x");
    SetMTime(Target + QStringLiteral("/mid.txt"), t - 3600);
    TAgeFilter since;
    since.Type = 2;
    since.Reference = t - 3600;

    const auto scanResult = [&](QStringList &ATaken, QList<int64_t> &ATimes) {
        Scan(1, since);
        ATaken.clear();
        ATimes.clear();
        for (int i = 0; i < List.Count(); ++i)
            if (IsFileEntry(List.GetFileType(i))) {
                // The name and the time are taken at the same index, so the two lists stay in
                // step.
                ATaken << List.Strings(i);
                ATimes << D->FtpEntryTimes.value(i, -1);
            }
    };

    if (!Start(Proftpd))
        return;
    putFiles(0);
    Connect();
    QStringList utcTaken;
    QList<int64_t> utcTimes;
    scanResult(utcTaken, utcTimes);
    // The UTC result is checked against fixed values first, so that the rounds below are not
    // compared with a wrong one.
    EXPECT_EQ(utcTaken, (QStringList{u"mid.txt"_s, u"late.txt"_s}));
    EXPECT_EQ(utcTimes, (QList<int64_t>{times[1], times[2]}));

    const struct {
        const char *Zone;
        int32_t Offset; // minutes the server's times are ahead
    } cases[] = {{"XST-9", 0}, {"YST+7", 0}, {"XST-9", 90}, {"YST+7", -120}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Zone) + " offset " + std::to_string(c.Offset));
        // In these zone names the sign is the reverse of the usual one: "XST-9" is 9 hours ahead
        // of UTC, "YST+7" 7 hours behind. The zone is set before the server and the connection of
        // the round are made and lasts until the round ends.
        TScopedTimeZone zone(c.Zone);
        NewDialog();
        if (!Start([] { return ListOnly(); }))
            return;
        // Minutes become seconds: an offset of 90 puts the files 5400 seconds later, and Connect
        // is given the same 90 to take off again.
        putFiles(int64_t(c.Offset) * 60);
        Connect(c.Offset);
        // A server offering MLSD would list UTC, and the round would then prove nothing about
        // local times.
        ASSERT_FALSE(D->FTP->CanUseMLS());
        QStringList taken;
        QList<int64_t> entryTimes;
        scanResult(taken, entryTimes);
        EXPECT_EQ(taken, utcTaken);
        EXPECT_EQ(entryTimes, utcTimes);
    }
}

TEST(FtpListingTimeTest, UnsetValuesGiveWayToTheOtherOne)
{
    TScopedTimeZone zone("XST-9");
    const int64_t unix = 1700000040;
    const TDateTime utc = UnixSecondsToDateTime(uint32_t(unix));
    // A TDateTime counts in days, so nine hours are 9 / 24 of one.
    const TDateTime local = utc + 9.0 / 24;
    // Without an MLSD connection both values are the server's local time.
    const struct {
        // A value of 0 is unset, and so is 0.05, a bare 72 minutes after the zero date. The other
        // value then decides; with both unset the result is 0.
        TDateTime Local, Gmt;
        int64_t Expected;
    } cases[] = {{local, local, unix}, {0, local, unix}, {local, 0, unix}, {0.05, local, unix}, {0, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(FtpListingTime(nullptr, TFtpFileInfo(QStringLiteral("f"), 1, c.Local, c.Gmt)), c.Expected)
            << c.Local << " " << c.Gmt;
}

// ---- Folders that cannot be entered, Stop ----

TEST_F(FtpRestoreScanTest, AFolderRefusingCwdIsAnErrorAndItsSiblingsAreScanned)
{
    TPyFaults faults;
    // The text before "=" is the command to refuse, the text after it the reply the client gets.
    faults.Refuse << QStringLiteral("CWD bad=550 Not allowed here");
    if (!Start([&] { return ListOnly(faults); }))
        return;
    Put(QStringLiteral("a/x.txt"));
    // The refused folder lies between two good ones, so c/z.txt shows that the scan went on after
    // the error.
    Put(QStringLiteral("bad/y.txt"));
    Put(QStringLiteral("bad/inner/w.txt"));
    Put(QStringLiteral("c/z.txt"));
    Connect();
    Scan();
    EXPECT_EQ(FileLines(), (QStringList{u"file* x.txt [x.txt] -> T/a/x.txt"_s, u"file* z.txt [z.txt] -> T/c/z.txt"_s}))
        << Lines().join(u'\n').toStdString();
    // One error stands for the whole folder; bad/inner is never reached and reports nothing of its
    // own.
    ASSERT_EQ(D->ScanErrors.size(), 1);
    EXPECT_TRUE(D->ScanErrors[0].contains(u"/bad\""_s)) << D->ScanErrors[0].toStdString();
    EXPECT_TRUE(D->ScanErrors[0].contains(u"550 Not allowed here"_s)) << D->ScanErrors[0].toStdString();
    const QStringList errors = Lines().filter(QRegularExpression(QStringLiteral("^error")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(D->ScanErrors[0]));
    // No folder line may be left behind for a folder that was not entered.
    EXPECT_TRUE(Lines().filter(u"./bad"_s).isEmpty());
    ExpectBackInStartFolder();
}

// A connection dropped as the scan enters a folder or lists one comes
// back where the scan was: nothing is missed and nothing is reported.
TEST_F(FtpRestoreScanTest, AConnectionDroppedDuringTheWalkIsTakenUpAgain)
{
    // "CWD backup" (the connect) and the first LISTs pass: the drop meets
    // folder b.
    const struct {
        const char *Command;
        // The number of matching commands let through before the drop. "CWD backup" also begins
        // with "CWD b", so one is skipped; for LIST the listings of the backup folder and of a
        // pass, and the third, that of b, is cut off.
        int Skip;
    } cases[] = {{"CWD b", 1}, {"LIST", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Command);
        TPyFaults faults;
        faults.DropCommand = QString::fromLatin1(c.Command);
        faults.DropCommandSkip = c.Skip;
        if (!Start([&] { return ListOnly(faults); }))
            return;
        Put(QStringLiteral("a/x.txt"));
        Put(QStringLiteral("b/y.txt"));
        Put(QStringLiteral("c/z.txt"));
        Connect();
        // The dialog is kept from one round to the next, so errors of the former round must not
        // count in this one.
        D->ScanErrors.clear();
        Scan();
        EXPECT_EQ(FileLines(), (QStringList{u"file* x.txt [x.txt] -> T/a/x.txt"_s, u"file* y.txt [y.txt] -> T/b/y.txt"_s,
                                            u"file* z.txt [z.txt] -> T/c/z.txt"_s}))
            << Lines().join(u'\n').toStdString();
        EXPECT_TRUE(D->ScanErrors.isEmpty()) << D->ScanErrors.join(u'\n').toStdString();
        ExpectBackInStartFolder();
        // Without this check the test would also pass if the server had never dropped the
        // connection.
        EXPECT_TRUE(ReadBytes(Peer->LogFile).contains("dropping the connection at '" + QByteArray(c.Command)));
    }
}

// Presses Stop once the scan shows the folder AFolder.
class TStopAtFolder : public THeadlessStatusWindow {
public:
    // The object installs itself as the status window for its lifetime only, so it has to live
    // around the scan it is to stop.
    explicit TStopAtFolder(const QString &AFolder) : FFolder(AFolder) { SetStatusWindow(this); }
    ~TStopAtFolder() override { SetStatusWindow(nullptr); }
    // Stop stays pressed once the folder was shown, whatever status follows. The text must match
    // exactly, so "b/deeper" would not trigger it.
    void SetStatus(const QString &AValue) override { FStopped = FStopped || AValue == FFolder; }
    bool Stopped() const override { return FStopped; }

private:
    QString FFolder;
    bool FStopped = false;
};

TEST_F(FtpRestoreScanTest, StopEndsTheScanAndLeavesTheConnectionWhereItStarted)
{
    if (!Start(Proftpd))
        return;
    for (const char *f : {"a/1.txt", "b/2.txt", "b/deeper/3.txt", "c/4.txt", "top.txt"})
        Put(QString::fromLatin1(f));
    Connect();
    {
        // The block removes the status window again before the results are checked.
        TStopAtFolder stop(QStringLiteral("b"));
        Scan();
    }
    // The first two lines, the root and its "./" folder, are skipped. Folder a is complete; b was
    // already entered when Stop came, so it is closed as an empty folder without its file, and c
    // does not appear.
    EXPECT_EQ(Lines().mid(2), (QStringList{u"file* top.txt [top.txt] -> T/top.txt"_s, u"dir* ./a [a] -> T/a"_s,
                                           u"file* 1.txt [1.txt] -> T/a/1.txt"_s, u"dirup  [a] -> T/a"_s,
                                           u"empty* ./b [b] -> T/b"_s, u"dirup  [b] -> T/b"_s}))
        << Lines().join(u'\n').toStdString();
    // Only top.txt and a/1.txt were taken before the stop.
    EXPECT_EQ(Count.Entered, 2);
    ExpectBackInStartFolder();
}

} // namespace
} // namespace vl
