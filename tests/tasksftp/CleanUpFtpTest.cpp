// The cleanup of a backup folder on an FTP server, against proftpd (MLSD
// listings in UTC) and the LIST-only pyftpdlib peer: trees are put on the
// server's disk below the peer's root, selected with the cleanup window's
// settings, deleted through the connection, and what is left on disk, the
// counters and the log lines tell the outcome.
#include "tasks/CleanUpDialog.h"

#include "tasks/ScanTestHelpers.h"
#include "backup/FormLogFixture.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/Settings.h"
#include "core/WindowServices.h"
#include "engine/FtpUtils.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "tasks/AgeFilter.h"
#include "tasks/FileTransferList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vl {
namespace {

using namespace test;
using namespace Qt::StringLiterals;

using TPeerStart = std::function<std::unique_ptr<TFtpPeer>()>;

int64_t DaysAgo(int ADays)
{
    return int64_t(std::time(nullptr)) - int64_t(ADays) * 86400;
}

// yyyy-mm-dd of today minus ADays, local.
QString DateText(int ADays)
{
    return FormatDateTime(u"yyyy-mm-dd"_s, Today() - ADays);
}

class CleanUpFtpTest : public FormLogTest {
protected:
    void SetUp() override
    {
        SavedSettings = VlSettings;
        SetDefaultSettings(VlSettings);
        FormLogTest::SetUp();
        NewDialog();
    }
    // A fresh window: every age, no security copies, nothing unpacked.
    void NewDialog()
    {
        D.reset();
        D = std::make_unique<TCleanUpDialog>(Form);
        D->FormCreate();
        D->SetAgeMode(kCuAgeAll, true);
        D->BakSec = TSecSettings();
        D->SyncSec = TSecSettings();
        D->DriveIdent = u"Drv?"_s;
        D->cbCompressed.SetChecked(false);
        D->cbIgnoreEnc.SetChecked(false);
    }
    void TearDown() override
    {
        D.reset();
        Peer.reset();
        FormLogTest::TearDown();
        VlSettings = SavedSettings;
    }

    bool Start(const TPeerStart &AStart)
    {
        Peer = AStart();
        if (!Peer)
            return false;
        Backup = Peer->Root + u"/backup"_s;
        QDir(Backup).removeRecursively();
        return QDir().mkpath(Backup);
    }
    bool StartProftpd() { return Start([] { return test::StartProftpd(); }); }
    // proftpd with ATree in the backup folder and a connection standing
    // there; false when the test cannot go on.
    bool ConnectedProftpd(const QStringList &ATree)
    {
        if (!StartProftpd())
            return false;
        PutAll(ATree);
        Connect();
        return !HasFailure();
    }

    // A file of the backup on the server's disk (with its folders).
    void Put(const QString &ARel, int64_t AMTime = 0)
    {
        const QString path = Backup + u'/' + ARel;
        QDir().mkpath(QFileInfo(path).path());
        WriteBytes(path, "data");
        if (AMTime)
            SetMTime(path, AMTime);
    }
    void PutAll(const QStringList &ARels)
    {
        for (const QString &rel : ARels)
            Put(rel);
    }

    // A new connection standing in the task's folder (ADir below the
    // login folder; the backup folder unless given), as a run has it.
    void Connect(const QString &ADir = QString())
    {
        if (!ADir.isEmpty())
            TaskDir = ADir;
        D->FTP = std::make_unique<TExtFtp>();
        D->FtpPar = PeerParams(*Peer, TaskDir);
        D->FTP->SetParams(D->FtpPar);
        D->FTP->Password = Peer->Password;
        ASSERT_TRUE(D->FTP->DoConnect(1, false)) << D->FTP->GetIndyError().toStdString();
        ASSERT_TRUE(D->FTP->ChangeToDir(TaskDir)) << D->FTP->GetIndyError().toStdString();
    }

    // The scan of the connection's folder with the window's settings.
    void Scan()
    {
        QString text;
        int sel = 0;
        int64_t limit = 0;
        D->GetAgeSelection(D->AgeModeFromControls(), text, sel, limit);
        List.Clear();
        Count = 0;
        Found = D->ScanFtpCleanupSelection(limit, D->GetSecCopyLimit(), sel, List, Count);
    }
    // The sources of the selected files (or root directories).
    QStringList Selected() const
    {
        QStringList out;
        for (int i = 0; i < List.Count(); ++i) {
            const TFileTransferInfo &e = List.GetFileTransferInfo(i);
            if (e.IsSelected && (e.FType == TFileType::ftFile || D->rgSubject.ItemIndex() == kCuRootDirs))
                out << e.FSource;
        }
        return out;
    }
    QStringList Lines() const
    {
        QStringList out;
        for (int i = 0; i < List.Count(); ++i) {
            const TFileTransferInfo &e = List.GetFileTransferInfo(i);
            out << EntryTypeName(e.FType) + (e.IsSelected ? u"*"_s : QString()) + u' ' + List.Strings(i) + u" ["_s
                       + e.FSource + u']';
        }
        return out;
    }

    // Deletes what the scan selected over a fresh connection, as the run.
    void Delete()
    {
        Connect();
        Files = Errors = Dirs = 0;
        NewLines();
        if (D->rgSubject.ItemIndex() == kCuRootDirs)
            D->DeleteSelectedFtpDirs(List, Dirs, Errors, Files);
        else
            D->DeleteSelectedFtpFiles(List, Files, Errors);
    }

    // Files below the backup folder, and empty folders with a trailing "/";
    // "-" when the backup folder itself is gone.
    QStringList OnDisk() const
    {
        if (!QFileInfo::exists(Backup))
            return {u"-"_s};
        QStringList out;
        QDirIterator it(Backup, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            const QString rel = f.filePath().mid(Backup.size() + 1);
            if (f.isFile())
                out << rel;
            else if (QDir(f.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                out << rel + u'/';
        }
        out.sort();
        return out;
    }

    // The log's lines written since the last call.
    QStringList NewLines()
    {
        const QString log = Log();
        const QStringList lines = log.mid(Seen).split(QRegularExpression(u"\r?\n"_s), Qt::SkipEmptyParts);
        Seen = log.size();
        return lines;
    }

    void SetFilter(TFilterMode AMode, const QString &AMask)
    {
        D->RFilter.SetRegular(false);
        D->RFilter.SetFilter(AMask);
        D->RFilter.SetMode(AMode);
    }

    TVlSettings SavedSettings;
    std::unique_ptr<TCleanUpDialog> D;
    std::unique_ptr<TFtpPeer> Peer;
    QString Backup;
    QString TaskDir = u"backup"_s;
    qsizetype Seen = 0;
    TFileTransferList List;
    int Count = 0, Found = 0, Files = 0, Errors = 0, Dirs = 0;
};

// ---- Files ----

// What goes and what stays on the server, by subject, age, type, name
// filter and security copies; emptied folders go unless kept.
TEST_F(CleanUpFtpTest, SelectionAndDeletionOnTheServer)
{
    if (!StartProftpd())
        return;
    const QString oldCopy = u"report.txt."_s + DateText(100) + u".bak"_s;
    const QString newCopy = u"report.txt."_s + DateText(1) + u".bak"_s;
    const QString oldSet = u"_sync/docs-"_s + DateText(100) + u"/any.odt"_s;
    const QString newSet = u"_sync/docs-"_s + DateText(1) + u"/any.odt"_s;
    const QStringList tree{u"a.txt"_s,      u"b.doc"_s,    u"c.doc.gz"_s, u"sub/d.txt"_s, u"sub/deep/e.TXT"_s,
                           u"old/f.txt"_s,  oldCopy,       newCopy,       oldSet,         newSet,
                           u"~bak/g.txt"_s};
    QStringList all = tree;
    all.sort();
    const auto without = [&all](const QStringList &AGone) {
        QStringList left = all;
        for (const QString &g : AGone)
            left.removeAll(g);
        return left;
    };
    const struct {
        const char *Label;
        std::function<void(TCleanUpDialog &)> Setup;
        QStringList Gone;   // sources, in list order
        QStringList Left;   // on disk afterwards
    } cases[] = {
        // Security copies are files like any other here, and their folders
        // are walked; every emptied folder goes, the backup folder too.
        {"all files", [](TCleanUpDialog &) {}, all, {u"-"_s}},
        {"all files, empty folders retained", [](TCleanUpDialog &d) { d.cbRetainDirs.SetChecked(true); }, all,
         {u"_sync/docs-"_s + DateText(1) + u'/', u"_sync/docs-"_s + DateText(100) + u'/', u"old/"_s,
          u"sub/deep/"_s, u"~bak/"_s}},
        {"backup folder retained",
         [](TCleanUpDialog &d) {
             d.cbRetainDirs.SetChecked(false);
             d.cbRetainRoot.SetChecked(true);
         },
         all, {}},
        // The filter judges the name with its extension, also the name a
        // packed file stands for.
        {"filter *.doc protects",
         [this](TCleanUpDialog &d) {
             d.cbCompressed.SetChecked(true);
             SetFilter(TFilterMode::fmExclude, u"*.doc"_s);
         },
         without({u"b.doc"_s, u"c.doc.gz"_s}), {u"b.doc"_s, u"c.doc.gz"_s}},
        {"only txt",
         [](TCleanUpDialog &d) {
             d.SetTypeMode(kCuTypesOnly);
             d.edTypes.SetText(u"txt"_s);
         },
         {u"a.txt"_s, u"old/f.txt"_s, u"sub/d.txt"_s, u"sub/deep/e.TXT"_s, u"~bak/g.txt"_s},
         without({u"a.txt"_s, u"old/f.txt"_s, u"sub/d.txt"_s, u"sub/deep/e.TXT"_s, u"~bak/g.txt"_s})},
        // Copies by the date in their names and dated folders of copies
        // older than a month; everything else stays.
        {"security copies older than a month",
         [](TCleanUpDialog &d) {
             d.rgSubject.SetItemIndex(kCuSecCopies);
             d.SetSecOptions(kCuSecOptionOn | (1 << 12) | 1);
         },
         {oldCopy, oldSet}, without({oldCopy, oldSet})},
        // In a folder of copies stored by name a file must carry the
        // suffix too; in one of copies stored in folders every file goes.
        {"every security copy", [](TCleanUpDialog &d) { d.rgSubject.SetItemIndex(kCuSecCopies); },
         {newCopy, oldCopy, oldSet, newSet}, without({newCopy, oldCopy, oldSet, newSet})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Backup).removeRecursively();
        PutAll(tree);
        NewDialog();
        D->BakSec.Selection = TSecSelections{TSecSelection::ssFiles, TSecSelection::ssDirs};
        D->BakSec.FileSuffix = u"%bdate%.bak"_s;
        D->BakSec.DirPrefix = u"~bak"_s;
        D->SyncSec.Selection = TSecSelections{TSecSelection::ssDirs};
        D->SyncSec.DirPrefix = u"_sync"_s;
        c.Setup(*D);
        Connect();
        if (HasFailure())
            return;
        Scan();
        QStringList gone = Selected();
        gone.sort();
        QStringList expected = c.Gone;
        expected.sort();
        EXPECT_EQ(gone, expected) << Lines().join(u'\n').toStdString();
        EXPECT_EQ(Count, expected.size());
        Delete();
        QStringList left = c.Left;
        left.sort();
        EXPECT_EQ(OnDisk(), left);
        EXPECT_EQ(Files, expected.size());
        EXPECT_EQ(Errors, 0) << Log().toStdString();
    }
}

// The entries of a walk: the start folder, folders with their paths below
// it, folders without selected files marked empty, and the way back up.
TEST_F(CleanUpFtpTest, EntriesOfAWalk)
{
    if (!StartProftpd())
        return;
    PutAll({u"top.txt"_s, u"keep/k.doc"_s, u"keep/low/go.txt"_s});
    D->SetTypeMode(kCuTypesOnly);
    D->edTypes.SetText(u"txt"_s);
    Connect();
    if (HasFailure())
        return;
    const QString start = D->FTP->CurrentDir();
    Scan();
    EXPECT_EQ(Lines(), (QStringList{u"root "_s + start + u" []"_s, u"dir* ./ []"_s, u"file* top.txt [top.txt]"_s,
                                    u"empty* ./keep [keep]"_s, u"dir* ./keep/low [keep/low]"_s,
                                    u"file* go.txt [keep/low/go.txt]"_s, u"dirup  [low]"_s, u"dirup  [keep]"_s}));
    EXPECT_EQ(Found, 1);
    EXPECT_EQ(D->FTP->CurrentDir(), start);
}

// Ages are judged by the files' real times in UTC: a limit of the user's
// local midnight, east and west of UTC, on a server listing in UTC and on
// one listing its local time.
TEST_F(CleanUpFtpTest, AgeIsJudgedByTheRealTimeEastAndWestOfUtc)
{
    const struct {
        const char *Peer;
        TPeerStart Start;
    } peers[] = {{"proftpd", [] { return test::StartProftpd(); }},
                 {"pyftpdlib, local times", [] {
                      TPyFaults faults;
                      faults.LocalTimes = true;
                      return StartPyFtpd(TPeerTls::None, faults);
                  }}};
    for (const char *zoneName : {"XST-9", "YST5"}) {
        TScopedTimeZone zone(zoneName);
        for (const auto &p : peers) {
            SCOPED_TRACE(std::string(zoneName) + " " + p.Peer);
            if (!Start(p.Start))
                return;
            // Two hours either side of the local midnight five days ago:
            // read in the wrong frame, the zone's offset would turn one.
            const int64_t midnight = UnixOfLocalTime(Today() - 5);
            Put(u"older.txt"_s, midnight - 7200);
            Put(u"newer.txt"_s, midnight + 7200);
            D->reCount.SetValue(5);
            const struct {
                int Mode;
                QStringList Gone;
            } cases[] = {{kCuAgeDays, {u"older.txt"_s}}, {kCuAgeAll, {u"newer.txt"_s, u"older.txt"_s}}};
            for (const auto &c : cases) {
                D->SetAgeMode(c.Mode, true);
                Connect();
                if (HasFailure())
                    return;
                Scan();
                EXPECT_EQ(Selected(), c.Gone) << c.Mode;
            }
        }
    }
}

// ---- Synchronisation ----

// Against a compare folder: what the source no longer has goes. A zip is
// judged as the file it holds when compressed files are examined, and as
// itself otherwise or when neither is in the source; a compare folder that
// cannot be used deletes nothing.
TEST_F(CleanUpFtpTest, ComparisonWithAFolder)
{
    if (!StartProftpd())
        return;
    const QString src = MakeTempDir(u"src"_s);
    WriteBytes(src + u"/kept.txt"_s, "x");
    WriteBytes(src + u"/held.txt"_s, "x");
    QDir().mkpath(src + u"/sub"_s);
    WriteBytes(src + u"/sub/own.zip"_s, "x");
    const QStringList tree{u"kept.txt"_s, u"gone.txt"_s, u"held.txt.zip"_s, u"lost.txt.zip"_s, u"sub/own.zip"_s,
                           u"sub/kept.txt"_s};
    const struct {
        const char *Label;
        QString Compare;
        bool Compressed;
        QStringList Lines; // selected file entries: "text [source]"
        QStringList Missing;
    } cases[] = {
        {"compressed files examined", src, true,
         {u"gone.txt [gone.txt]"_s, u"lost.txt.zip [lost.txt.zip]"_s, u"kept.txt [sub/kept.txt]"_s}, {}},
        // Under its own name, with its ".zip".
        {"compressed files not examined", src, false,
         {u"gone.txt [gone.txt]"_s, u"held.txt.zip [held.txt.zip]"_s, u"lost.txt.zip [lost.txt.zip]"_s,
          u"kept.txt [sub/kept.txt]"_s},
         {}},
        {"compare folder missing", src + u"/nothing"_s, false, {}, {src + u"/nothing"_s}},
        {"compare folder not absolute", u"src"_s, false, {}, {u"src"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Backup).removeRecursively();
        PutAll(tree);
        D->SetSyncMode(kCuSyncDir);
        D->cbSyncDir.SetText(c.Compare);
        D->cbCompressed.SetChecked(c.Compressed);
        Connect();
        if (HasFailure())
            return;
        Scan();
        QStringList lines;
        for (const QString &line : Lines())
            if (line.startsWith(u"file* "_s))
                lines << line.mid(6);
        EXPECT_EQ(lines, c.Lines);
        EXPECT_EQ(D->MissingCompareDirs, c.Missing);
        Delete();
        QStringList left = tree;
        for (const QString &line : c.Lines)
            left.removeAll(line.section(u'[', 1).chopped(1));
        left.sort();
        EXPECT_EQ(OnDisk(), left);
    }
}

// Against the source folders through drive folders: the task's folder in
// a drive folder compares with the folder it stands for; a backup folder
// compares each drive folder with its drive, and one whose drive is not
// mounted here is left alone.
TEST_F(CleanUpFtpTest, ComparisonThroughDriveFolders)
{
    if (!StartProftpd())
        return;
    const QString src = MakeTempDir(u"src"_s);
    WriteBytes(src + u"/kept.txt"_s, "x");
    const QString inDrive = u"Drvroot"_s + src;
    const QStringList tree{inDrive + u"/kept.txt"_s, inDrive + u"/gone.txt"_s, u"DrvNoSuchDrive/x.txt"_s};
    const struct {
        const char *Label;
        QString Dir;
        int Found;
        QStringList Gone;    // below the backup folder
        QStringList Missing; // compare folders left alone
    } cases[] = {
        {"inside a drive folder", u"backup/"_s + inDrive, 1, {inDrive + u"/gone.txt"_s}, {}},
        {"drive folders of the backup", u"backup"_s, 2, {inDrive + u"/gone.txt"_s}, {u":NoSuchDrive:/"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Backup).removeRecursively();
        PutAll(tree);
        NewDialog();
        D->SetSyncMode(kCuSyncOrigin);
        D->cbRetainDirs.SetChecked(true);
        Connect(c.Dir);
        if (HasFailure())
            return;
        Scan();
        EXPECT_EQ(Found, c.Found);
        EXPECT_EQ(D->MissingCompareDirs, c.Missing);
        Delete();
        EXPECT_EQ(Files, 1);
        EXPECT_EQ(Errors, 0) << Log().toStdString();
        QStringList left = tree;
        for (const QString &g : c.Gone)
            left.removeAll(g);
        left.sort();
        EXPECT_EQ(OnDisk(), left);
    }
}

// ---- Root directories ----

// Whole backup sets by age: each holds its files with its subfolders, and
// their files count as deleted; kept root directories stay empty. A file
// the server keeps makes its root directory an error, also when the root
// directory itself is kept.
TEST_F(CleanUpFtpTest, RootDirectoriesCountTheirFiles)
{
    const TPeerStart proftpd = [] { return test::StartProftpd(); };
    const TPeerStart keeping = [] {
        TPyFaults faults;
        faults.Refuse << u"DELE 1.txt=550 Busy"_s;
        return StartPyFtpd(TPeerTls::None, faults);
    };
    const struct {
        const char *Label;
        TPeerStart Peer;
        bool RetainRoot;
        int Files, Errors;
        QStringList Left;
    } cases[] = {
        {"removed", proftpd, false, 5, 0, {u"new/n.txt"_s}},
        {"kept empty", proftpd, true, 5, 0, {u"new/n.txt"_s, u"old/"_s}},
        {"a file kept by the server", keeping, false, 4, 1, {u"new/n.txt"_s, u"old/1.txt"_s}},
        {"a file kept by the server, root kept", keeping, true, 4, 1, {u"new/n.txt"_s, u"old/1.txt"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        if (!Start(c.Peer))
            return;
        PutAll({u"old/1.txt"_s, u"old/2.txt"_s, u"old/3.txt"_s, u"old/sub/4.txt"_s, u"old/sub/deep/5.txt"_s,
                u"new/n.txt"_s});
        SetMTime(Backup + u"/old"_s, DaysAgo(30));
        SetMTime(Backup + u"/new"_s, DaysAgo(1));
        NewDialog();
        D->rgSubject.SetItemIndex(kCuRootDirs);
        D->reCount.SetValue(10);
        D->SetAgeMode(kCuAgeDays, true);
        D->cbRetainDirs.SetChecked(false);
        D->cbRetainRoot.SetChecked(c.RetainRoot);
        Connect();
        if (HasFailure())
            return;
        Scan();
        EXPECT_EQ(Selected(), QStringList{u"old"_s});
        Delete();
        EXPECT_EQ(Dirs, 1);
        EXPECT_EQ(Files, c.Files);
        EXPECT_EQ(Errors, c.Errors) << Log().toStdString();
        EXPECT_EQ(OnDisk(), c.Left);
        const QStringList lines = NewLines();
        EXPECT_EQ(lines.filter(u" C: Error deleting directory: \"old\""_s).size(), c.Errors) << Log().toStdString();
        EXPECT_EQ(lines.contains(u"      Directory was deleted: \"old\""_s), c.Errors == 0) << Log().toStdString();
    }
}

// ---- Refusals ----

// A folder the server will not let the deletion enter: its files are
// errors with the server's reply, and the file of the same name in the
// folder the connection still stands in stays; the next folder is
// cleaned as usual.
TEST_F(CleanUpFtpTest, AFolderThatCannotBeEnteredDeletesNothingElsewhere)
{
    TPyFaults faults;
    // The scan enters by relative names, the deletion by full paths.
    faults.Refuse << u"CWD /backup/locked=550 Not allowed here"_s;
    if (!Start([&faults] { return StartPyFtpd(TPeerTls::None, faults); }))
        return;
    PutAll({u"same.txt"_s, u"locked/same.txt"_s, u"open/other.txt"_s});
    D->cbRetainDirs.SetChecked(true);
    Connect();
    if (HasFailure())
        return;
    Scan();
    ASSERT_EQ(Selected(), (QStringList{u"same.txt"_s, u"locked/same.txt"_s, u"open/other.txt"_s}));
    // The user keeps the top file.
    for (int i = 0; i < List.Count(); ++i)
        if (List.GetFileTransferInfo(i).FSource == u"same.txt"_s)
            List.SetSelected(i, false);
    Delete();
    EXPECT_EQ(OnDisk(), (QStringList{u"locked/same.txt"_s, u"open/"_s, u"same.txt"_s}));
    EXPECT_EQ(Files, 1);
    EXPECT_EQ(Errors, 1);
    const QStringList lines = NewLines();
    const QString log = lines.join(u'\n');
    EXPECT_TRUE(log.contains(u"Error deleting file: \"locked/same.txt\""_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"550 Not allowed here"_s)) << log.toStdString();
    EXPECT_TRUE(lines.contains(u"      File was deleted: \"open/other.txt\""_s)) << log.toStdString();
}

// A folder the server will not list (a refused listing, a dropped data
// connection) is an error of its own entry with the server's reply; the
// deletion goes on with the next entry and nothing escapes to the run.
TEST_F(CleanUpFtpTest, AFolderTheServerCannotListFailsOnlyItsEntry)
{
    const struct {
        const char *Label;
        TPyFaults Faults;
        int Subject;
        QString Reply;     // in the log
        int Errors, Dirs;
        QStringList Left;
    } cases[] = {
        {"root directories, listing refused", [] {
             TPyFaults f;
             f.Refuse << u"LIST=550 Not listable"_s;
             return f;
         }(), kCuRootDirs, u"550 Not listable"_s, 2, 2, {u"one/a.txt"_s, u"two/b.txt"_s}},
        {"root directories, first listing dropped", [] {
             TPyFaults f;
             f.DropCommand = u"LIST"_s;
             return f;
         }(), kCuRootDirs, QString(), 1, 2, {u"one/a.txt"_s}},
        // Files go by name; the emptied folders cannot be listed: one
        // error for their step.
        {"files, listing refused", [] {
             TPyFaults f;
             f.Refuse << u"LIST=550 Not listable"_s;
             return f;
         }(), kCuFiles, u"550 Not listable"_s, 1, 0, {u"one/"_s, u"two/"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const TPyFaults faults = c.Faults;
        if (!Start([&faults] { return StartPyFtpd(TPeerTls::None, faults); }))
            return;
        PutAll({u"one/a.txt"_s, u"two/b.txt"_s});
        NewDialog();
        D->rgSubject.SetItemIndex(c.Subject);
        D->cbRetainDirs.SetChecked(false);
        // What a scan found before the server changed its mind.
        List.Clear();
        if (c.Subject == kCuRootDirs) {
            for (const QString &dir : {u"one"_s, u"two"_s})
                List.AddItem(dir, TFileType::ftDir, dir, QString(), 0, 0, 0, 0, 0, false, false, false, true);
        } else {
            List.AddItem(u"/backup"_s, TFileType::ftRoot, QString(), QString(), 0, 0);
            for (const QString &dir : {u"one"_s, u"two"_s}) {
                List.AddAndSelectItem(u"./"_s + dir, TFileType::ftDir, dir, QString(), 0, 0);
                const QString file = dir == u"one"_s ? u"a.txt"_s : u"b.txt"_s;
                List.AddItem(file, TFileType::ftFile, dir + u'/' + file, QString(), 0, 0, 0, 0, 0, false, false,
                             false, true);
                List.AddItem(QString(), TFileType::ftDirUp, dir, QString(), 0, 0);
            }
        }
        EXPECT_NO_THROW(Delete());
        EXPECT_EQ(Errors, c.Errors) << Log().toStdString();
        EXPECT_EQ(Dirs, c.Dirs);
        EXPECT_EQ(OnDisk(), c.Left);
        if (!c.Reply.isEmpty()) {
            EXPECT_TRUE(Log().contains(c.Reply)) << Log().toStdString();
        }
    }
}

// ---- Whole runs ----

// Unattended runs from the connection the caller opened: exit codes, log
// lines and what is left on the server; the connection is closed after.
TEST_F(CleanUpFtpTest, UnattendedRuns)
{
    const TPeerStart proftpd = [] { return test::StartProftpd(); };
    const auto refusing = [](const QString &ARule) {
        return TPeerStart([ARule] {
            TPyFaults faults;
            faults.Refuse << ARule;
            return StartPyFtpd(TPeerTls::None, faults);
        });
    };
    const QStringList tree{u"a.txt"_s, u"sub/b.txt"_s};
    const struct {
        const char *Label;
        TPeerStart Peer;
        std::function<void(TCleanUpDialog &)> Setup; // after connecting
        int Exit;
        QStringList Lines; // among the log's lines
        QStringList Left;
        QString Failure;   // a run that ends before its log: why
    } cases[] = {
        {"files gone", proftpd, [](TCleanUpDialog &) {}, 0,
         {u"  Mode: Delete files"_s, u"  Status: OK (2 files deleted)"_s}, {u"-"_s}, {}},
        {"nothing matches", proftpd,
         [](TCleanUpDialog &d) {
             d.SetTypeMode(kCuTypesOnly);
             d.edTypes.SetText(u"xyz"_s);
         },
         0, {u"  ==> No matching files for Cleanup found!"_s}, tree, {}},
        {"root directory", proftpd, [](TCleanUpDialog &d) { d.rgSubject.SetItemIndex(kCuRootDirs); }, 0,
         {u"  Mode: Delete root directories"_s, u"  Status: OK (1 directory deleted - 1 file deleted)"_s},
         {u"a.txt"_s}, {}},
        // Nothing is deleted when a compare folder cannot be used.
        {"compare folder missing", proftpd,
         [](TCleanUpDialog &d) {
             d.SetSyncMode(kCuSyncDir);
             d.cbSyncDir.SetText(u"/no/such/folder"_s);
         },
         3, {}, tree, u"Could not find directory: \"/no/such/folder\""_s},
        {"a file the server keeps", refusing(u"DELE a.txt=550 Busy"_s), [](TCleanUpDialog &) {}, 4,
         {u"  Status: 1 error(s) on deleting (1 file deleted)"_s}, {u"a.txt"_s}, {}},
        // An emptied folder the server keeps is no success either.
        {"an emptied folder the server keeps", refusing(u"RMD=550 Not allowed"_s), [](TCleanUpDialog &) {}, 4,
         {u"  Status: 1 error(s) on deleting (2 files deleted)"_s}, {u"sub/"_s}, {}},
        {"task folder gone before the deletion", refusing(u"MKD=550 Not here"_s),
         [](TCleanUpDialog &d) { d.FtpPar.Directory = u"moved"_s; }, 3,
         {u"  Status: Connection to FTP server failed (No files deleted)"_s}, tree, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        if (!Start(c.Peer))
            return;
        PutAll(tree);
        NewDialog();
        Connect(u"backup"_s);
        if (HasFailure())
            return;
        c.Setup(*D);
        ProgExitCode = 0;
        NewLines();
        D->RunFtpCleanup(false, true, 0);
        EXPECT_EQ(ProgExitCode, c.Exit);
        const QStringList lines = NewLines();
        for (const QString &line : c.Lines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << lines.join(u'\n').toStdString();
        EXPECT_EQ(D->RunFailure, c.Failure);
        if (!c.Failure.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(lines.contains(u"  Directory: "_s + FtpDestinationUrl(D->FtpPar)))
                << lines.join(u'\n').toStdString();
        }
        QStringList left = c.Left;
        left.sort();
        EXPECT_EQ(OnDisk(), left);
        EXPECT_FALSE(D->FTP->Connected());
    }
}

// A walk that lost its way back to a folder saw only part of the server:
// the run ends as a failed connection, logs and deletes nothing.
TEST_F(CleanUpFtpTest, AnUnfinishedScanDeletesNothing)
{
    TPyFaults faults;
    // The walk enters "sub" and can neither climb back nor return by path.
    faults.Refuse << u"CDUP=550 No"_s << u"CWD /=550 No"_s;
    if (!Start([&faults] { return StartPyFtpd(TPeerTls::None, faults); }))
        return;
    const QStringList tree{u"a.txt"_s, u"sub/b.txt"_s, u"zz/c.txt"_s};
    PutAll(tree);
    Connect();
    if (HasFailure())
        return;
    ProgExitCode = 0;
    NewLines();
    EXPECT_EQ(D->RunFtpCleanup(false, true, 0), TBuResult::brError);
    EXPECT_EQ(ProgExitCode, 3);
    EXPECT_EQ(D->RunFailure, u"Connection to FTP server failed: "_s + FtpDestinationUrl(D->FtpPar));
    EXPECT_TRUE(NewLines().isEmpty());
    EXPECT_EQ(OnDisk(), tree);
}

// A failure inside the run ends it as a failed run: nothing escapes to the
// caller, exit code 4, the connection closed and nothing deleted.
TEST_F(CleanUpFtpTest, AFailureInsideTheRunEndsItAsFailed)
{
    if (!ConnectedProftpd({u"a.txt"_s}))
        return;
    struct TBrokenStatusWindow : THeadlessStatusWindow {
        TBrokenStatusWindow() { SetStatusWindow(this); }
        ~TBrokenStatusWindow() override { SetStatusWindow(nullptr); }
        void SetInfo(const QString &) override { throw std::runtime_error("status window gone"); }
    } status;
    ProgExitCode = 0;
    TBuResult result = TBuResult::brOK;
    EXPECT_NO_THROW(result = D->RunFtpCleanup(false, true, 0));
    EXPECT_EQ(result, TBuResult::brError);
    EXPECT_EQ(ProgExitCode, 4);
    EXPECT_EQ(D->RunFailure, u"Unexpected error (status window gone)"_s);
    EXPECT_FALSE(D->FTP->Connected());
    EXPECT_EQ(OnDisk(), QStringList{u"a.txt"_s});
}

// A secure connection asked for and not had: the note follows the start
// lines, the directory line among them (showing the plain connection's
// ftp:// address), in the log and in the mail.
TEST_F(CleanUpFtpTest, TheTlsNoteFollowsTheDirectoryLine)
{
    if (!ConnectedProftpd({u"a.txt"_s}))
        return;
    D->FtpPar.SecureMode = 1;
    D->MailMode = TMailMode::mmAlways;
    NewLines();
    D->RunFtpCleanup(false, true, 0);
    TFtpParams plain = D->FtpPar;
    plain.SecureMode = 0;
    const QString directory = u"  Directory: "_s + FtpDestinationUrl(plain);
    ASSERT_TRUE(directory.startsWith(u"  Directory: ftp://"_s));
    const QString first = u"  *** Requested secure connection is not available"_s;
    const QString second = u"on connection with \"%1\"!"_s.arg(Peer->Host);
    const QStringList lines = NewLines();
    const QStringList mail = BuMainForm().Mailer().Body;
    // The report breaks the note into two lines of its own.
    const struct {
        const char *Where;
        QStringList Lines;
        QStringList Note;
    } reports[] = {{"log", lines, {first + u' ' + second}}, {"mail", mail, {first, second}}};
    for (const auto &r : reports) {
        SCOPED_TRACE(r.Where);
        const qsizetype dirAt = r.Lines.indexOf(directory);
        const qsizetype noteAt = r.Lines.indexOf(r.Note.first());
        EXPECT_GE(dirAt, 0) << r.Lines.join(u'\n').toStdString();
        EXPECT_GT(noteAt, dirAt) << r.Lines.join(u'\n').toStdString();
        EXPECT_EQ(r.Lines.mid(noteAt, r.Note.size()), r.Note) << r.Lines.join(u'\n').toStdString();
    }
}

// The account's login folder as the task's folder would empty the whole
// account: the run connected there is refused (exit code 6), nothing goes.
TEST_F(CleanUpFtpTest, TheLoginFolderIsRefused)
{
    if (!StartProftpd())
        return;
    QDir(Backup).removeRecursively();
    Backup = Peer->Root;
    PutAll({u"a.txt"_s, u"sub/b.txt"_s});
    Connect(Peer->LoginDir);
    if (HasFailure())
        return;
    D->cbRetainDirs.SetChecked(false);
    D->cbRetainRoot.SetChecked(false);
    ProgExitCode = 0;
    NewLines();
    EXPECT_EQ(D->RunFtpCleanup(false, true, 0), TBuResult::brError);
    EXPECT_EQ(ProgExitCode, 6);
    EXPECT_TRUE(D->RunFailure.contains(u"is the login directory or above it"_s)) << D->RunFailure.toStdString();
    EXPECT_EQ(OnDisk(), (QStringList{u"a.txt"_s, u"sub/b.txt"_s}));
}

// A scan stopped in the status window ends the run with nothing deleted and
// nothing logged; the start says why.
TEST_F(CleanUpFtpTest, AStoppedScanEndsTheRun)
{
    if (!StartProftpd())
        return;
    PutAll({u"a.txt"_s, u"sub/b.txt"_s});
    Connect();
    if (HasFailure())
        return;
    struct TStoppedStatusWindow : THeadlessStatusWindow {
        TStoppedStatusWindow() { SetStatusWindow(this); }
        ~TStoppedStatusWindow() override { SetStatusWindow(nullptr); }
        bool Stopped() const override { return true; }
    } status;
    ProgExitCode = 0;
    NewLines();
    EXPECT_EQ(D->RunFtpCleanup(true, false, 0), TBuResult::brError);
    EXPECT_EQ(ProgExitCode, 5);
    EXPECT_EQ(D->RunFailure, u"Canceled by user"_s);
    EXPECT_TRUE(NewLines().isEmpty());
    EXPECT_EQ(OnDisk(), (QStringList{u"a.txt"_s, u"sub/b.txt"_s}));
    EXPECT_FALSE(D->FTP->Connected());
}

} // namespace
} // namespace vl
