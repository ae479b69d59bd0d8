// The FTP side of a backup run against real servers: replacing a remote
// file (security copy, renamed over, stepping aside where the server will
// not rename over it, refused renames, an old copy a broken run left
// aside, on the task's record only), replacing a split zip archive as a whole set, synchronisation of an
// include list in mode 3, and the log's note of a broken connection.
#include "backup/editor/BackupForm.h"
#include "backup/run/RunContext.h"
#include "backup/run/TempArchiveRecord.h"
#include "core/DateTime.h"
#include "core/FileErrors.h"
#include "core/XlFileUtils.h"
#include "ftp/FtpFormFixture.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

QStringList Listing(const QString &ADir)
{
    return QDir(ADir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// ---- One file over an existing remote copy ---------------------------------

struct TReplaceCase {
    const char *Name;
    bool KeepBak;
    QStringList Refuse;
    bool NoRenameOver;      // the server renames onto new names only
    int Result;
    QStringList Remote;     // the remote folder afterwards
    QByteArray RemoteData;  // of a.txt afterwards
    QStringList LogTexts;   // texts the log must hold
    bool NoRecord = false;  // the task keeps no record of copies moved aside
};

// The task's record of old copies moved aside (BackupFtp.cpp).
TTempArchiveRecord AsideRecord(const QString &ATask)
{
    return TTempArchiveRecord(SettingsFolder, ATask, u"FtpAsideCopies"_s);
}

// The old copy keeps its name until the new one takes it: it is renamed
// over where the server allows, else it steps aside and goes only once the
// new one has the name, and comes back when the new one cannot have it.
// No DELE ever reaches the old copy under its name.
TEST(BackupFtp, FileOverExistingRemoteCopy)
{
    const QString aside = u"..a.txt.vltmp.vltmp"_s;
    const TReplaceCase cases[] = {
        {"renamed over", false, {}, false, 2, {u"a.txt"_s}, "new", {u"was renamed: \".a.txt.vltmp\" to \"a.txt\""_s}},
        {"security copy", true, {}, false, 2, {u"a.bak.txt"_s, u"a.txt"_s}, "new", {u"to \"a.bak.txt\""_s}},
        // A server that will not delete the old copy: it is never asked to.
        {"delete refused", false, {u"DELE a.txt=550 Busy"_s}, false, 2, {u"a.txt"_s}, "new",
         {u"was renamed: \".a.txt.vltmp\" to \"a.txt\""_s}},
        {"server renames onto new names only", false, {}, true, 2, {u"a.txt"_s}, "new",
         {u"was renamed: \"a.txt\" to \""_s + aside + u'"', u"was renamed: \".a.txt.vltmp\" to \"a.txt\""_s,
          u"File was deleted: \""_s + aside + u'"'}},
        // The new copy has the name; the old one waits for the next run.
        {"onto new names only, the old copy not deleted", false, {u"DELE "_s + aside + u"=550 Busy"_s}, true, 2,
         {aside, u"a.txt"_s}, "new", {u"Error deleting file: \""_s + aside + u'"'}},
        // The old version stays in place, the new one beside it under its
        // temporary name: the file is not backed up.
        {"rename refused altogether", false, {u"RNFR=550 Not allowed"_s}, false, 291, {u".a.txt.vltmp"_s, u"a.txt"_s},
         "old", {u"Error renaming File: \".a.txt.vltmp\" to \"a.txt\""_s}},
        {"new copy refused its name, the old one comes back", false, {u"RNFR .a.txt.vltmp=550 Busy"_s}, true, 291,
         {u".a.txt.vltmp"_s, u"a.txt"_s}, "old",
         {u"was renamed: \"a.txt\" to \""_s + aside + u'"', u"was renamed: \""_s + aside + u"\" to \"a.txt\""_s}},
        // The step that failed is named: a rename, not a deletion.
        {"security copy refused", true, {u"RNFR a.txt=550 Busy"_s}, false, MakeFileError(39),
         {u".a.txt.vltmp"_s, u"a.txt"_s}, "old", {u"Error renaming File: \"a.txt\" to \"a.bak.txt\""_s}},
        // Without a record the old copy never steps aside: a run that broke
        // off then would leave it where no later run finds it.
        {"onto new names only, no record of the task", false, {}, true, 291, {u".a.txt.vltmp"_s, u"a.txt"_s}, "old",
         {u"The old copy was not moved aside: the task's record of such copies cannot be written: \"a.txt\""_s},
         true},
    };
    const QString savedSettings = SettingsFolder;
    const auto restoreSettings = qScopeGuard([&] { SettingsFolder = savedSettings; });
    for (const TReplaceCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TPyFaults faults;
        faults.Refuse = c.Refuse;
        faults.NoRenameOver = c.NoRenameOver;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
        WriteBytes(peer->Root + u"/a.txt"_s, "old");
        const QString src = MakeTempDir(u"src"_s);
        WriteBytes(src + u"/a.txt"_s, "new");

        TFtpForm f;
        ASSERT_TRUE(f.Connect(*peer)) << f.Form.Run().FTP->GetIndyError().toStdString();
        SettingsFolder = c.NoRecord ? QString() : MakeTempDir(u"settings"_s) + u'/';
        f.Form.Run().TaskPath = u"/tasks/replace.buj"_s;
        f.Form.UseArchivCB.SetChecked(true); // decided by the archive bit: copied
        f.Form.KeepBakCB.SetChecked(c.KeepBak);
        f.Form.BakSec.DirMode = TSecDirMode::sdNone;
        f.Form.BakSec.FileSuffix = u"bak"_s;
        f.Form.BakSec.MaxHist = 1;

        TBackupRun::TFtpFileJob job;
        job.Source = src + u"/a.txt"_s;
        job.Name = u"a.txt"_s;
        job.RelPath = u"a.txt"_s;
        job.Size = 3;
        job.SourceTime = XlFileAgeOrDefault(job.Source, 0);
        job.ArchiveBit = true;
        int files = 0, errors = 0;
        int64_t bytes = 0;
        const int result = f.Form.LastRun().FtpBackupFile(job, files, bytes, errors);
        EXPECT_EQ(result, c.Result);
        EXPECT_TRUE(job.Exists);
        EXPECT_EQ(files, 1);
        EXPECT_EQ(Listing(peer->Root), c.Remote);
        EXPECT_EQ(ReadBytes(peer->Root + u"/a.txt"_s), c.RemoteData);
        if (c.Result != 2) {
            EXPECT_EQ(ReadBytes(peer->Root + u"/.a.txt.vltmp"_s), "new");
        }
        if (c.KeepBak && c.Result == 2) {
            EXPECT_EQ(ReadBytes(peer->Root + u"/a.bak.txt"_s), "old");
        }
        // The record names an old copy exactly while it stands aside.
        const QString entry = TTempArchiveRecord::FtpEntry(peer->User, peer->Host, peer->Port, u"/a.txt"_s);
        if (c.Remote.contains(aside)) {
            EXPECT_EQ(ReadBytes(peer->Root + u'/' + aside), "old");
            EXPECT_EQ(AsideRecord(u"/tasks/replace.buj"_s).Entries(), QStringList{u"placed "_s + entry});
        } else if (!c.NoRecord) {
            EXPECT_EQ(AsideRecord(u"/tasks/replace.buj"_s).Entries(), QStringList());
        }
        for (const QString &text : c.LogTexts)
            EXPECT_TRUE(f.Log().contains(text)) << text.toStdString() << "\n" << f.Log().toStdString();
        EXPECT_FALSE(ReadBytes(peer->LogFile).contains("<- DELE a.txt\n")) << ReadBytes(peer->LogFile).toStdString();
    }
    EXPECT_EQ(FileErrorMessage(MakeFileError(39)), u"Error - Error renaming file"_s);
}

// ---- Uploading one file -----------------------------------------------------

int BackUpOneFile(TFtpForm &AForm, const QString &ASource, const QString &AName, int64_t ASize)
{
    TBackupRun::TFtpFileJob job;
    job.Source = ASource;
    job.Name = AName;
    job.RelPath = AName;
    job.Size = ASize;
    job.SourceTime = XlFileAgeOrDefault(ASource, 0);
    job.ArchiveBit = true;
    int files = 0, errors = 0;
    int64_t bytes = 0;
    return AForm.Form.LastRun().FtpBackupFile(job, files, bytes, errors);
}

// The old copies that runs of the task left aside, as its record names
// them, are settled when the next run has its destination, whatever the
// source holds now: back under a name that stands empty, deleted where the
// new copy had taken the name; where another file holds the name both stay
// and it is an error. A name that only looks like one of ours, or one of
// another server, is never touched.
TEST(BackupFtp, OldCopiesLeftAsideAreSettledByTheRecord)
{
    const QString aside = u"..a.txt.vltmp.vltmp"_s;
    const QString task = u"/tasks/aside.buj"_s;
    const struct {
        const char *Name;
        std::map<QString, QByteArray> Before;
        QString Entry; // "" none; "placed": the new copy had the name; "other": another server's
        std::map<QString, QByteArray> After;
        bool Kept;    // the entry stays on the record
        int Errors;
        const char *LogText;
    } cases[] = {
        {"name stands empty", {{aside, "old"}}, u"moved"_s, {{u"a.txt"_s, "old"}}, false, 0,
         "File was renamed: \"/backup/..a.txt.vltmp.vltmp\" to \"/backup/a.txt\""},
        {"new copy had taken the name", {{aside, "old"}, {u"a.txt"_s, "new"}}, u"placed"_s, {{u"a.txt"_s, "new"}},
         false, 0, "Temporary file of an interrupted run was deleted: \"/backup/..a.txt.vltmp.vltmp\""},
        {"another file holds the name", {{aside, "old"}, {u"a.txt"_s, "other"}}, u"moved"_s,
         {{aside, "old"}, {u"a.txt"_s, "other"}}, true, 1,
         "An old copy stays under a temporary name, as another file holds its name: "
         "\"/backup/..a.txt.vltmp.vltmp\""},
        {"nothing aside any more", {{u"a.txt"_s, "new"}}, u"moved"_s, {{u"a.txt"_s, "new"}}, false, 0, ""},
        {"a name that only looks like ours", {{aside, "not ours"}}, QString(), {{aside, "not ours"}}, false, 0, ""},
        {"another server's", {{aside, "not ours"}}, u"other"_s, {{aside, "not ours"}}, true, 0, ""},
    };
    const QString savedSettings = SettingsFolder;
    const auto restoreSettings = qScopeGuard([&] { SettingsFolder = savedSettings; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        VL_START_PEER(peer, StartPyFtpd());
        QDir().mkpath(peer->Root + u"/backup"_s);
        QDir().mkpath(peer->Root + u"/base"_s);
        for (const auto &[name, data] : c.Before)
            WriteBytes(peer->Root + u"/backup/"_s + name, data);
        SettingsFolder = MakeTempDir(u"settings"_s) + u'/';
        const QString path = c.Entry == u"placed"_s ? u"placed "_s : QString();
        const QString entry = TTempArchiveRecord::FtpEntry(peer->User, peer->Host,
                                                           c.Entry == u"other"_s ? peer->Port + 1 : peer->Port,
                                                           u"/backup/a.txt"_s);
        if (!c.Entry.isEmpty()) {
            ASSERT_TRUE(AsideRecord(task).Add(path + entry));
        }
        TFtpForm f;
        ASSERT_TRUE(f.Connect(*peer)) << f.Form.Run().FTP->GetIndyError().toStdString();
        TBackupRun::TRunContext &R = f.Form.Run();
        R.TaskPath = task;
        ASSERT_TRUE(R.FTP->ChangeToDir(u"/base"_s));
        R.FtpBaseDir = R.FTP->CurrentDir();
        R.DestReady = true;
        f.Form.LastRun().SettleFtpAsideCopies(R);

        std::map<QString, QByteArray> after;
        for (const QString &name : Listing(peer->Root + u"/backup"_s))
            after[name] = ReadBytes(peer->Root + u"/backup/"_s + name);
        EXPECT_EQ(after, c.After) << f.Log().toStdString();
        EXPECT_EQ(AsideRecord(task).Entries(), c.Kept ? QStringList{path + entry} : QStringList());
        EXPECT_EQ(R.Count.ErrorCount, c.Errors) << f.Log().toStdString();
        if (*c.LogText) {
            EXPECT_TRUE(f.Log().contains(QString::fromUtf8(c.LogText))) << f.Log().toStdString();
        }
        // The walk starts where the destination was made ready.
        EXPECT_TRUE(R.DestReady);
        EXPECT_EQ(R.FTP->CurrentDir(), u"/base"_s);
    }
}

// ---- Files of the source named like another file's forms --------------------

// The server holds the copies of "dump.sql.gz" and its neighbours, files of
// the source: uploading "dump.sql" (plain) leaves every one of them.
TEST(BackupFtp, SourceFilesNamedLikeFormsOfAnotherKeepTheirCopies)
{
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, TPyFaults()));
    const QString src = MakeTempDir(u"src"_s);
    QStringList remote;
    for (const QString &name : {u"dump.sql.gz"_s, u"dump.sql.zip"_s, u"dump.sql.enc"_s, u"dump.sql.gze"_s}) {
        WriteBytes(src + u'/' + name, "source " + name.toUtf8());
        WriteBytes(peer->Root + u'/' + name, "copy of " + name.toUtf8());
        remote << name;
    }
    WriteBytes(src + u"/dump.sql"_s, "the dump");

    TFtpForm f;
    ASSERT_TRUE(f.Connect(*peer)) << f.Form.Run().FTP->GetIndyError().toStdString();
    EXPECT_EQ(BackUpOneFile(f, src + u"/dump.sql"_s, u"dump.sql"_s, 8), 2) << f.Log().toStdString();
    EXPECT_EQ(ReadBytes(peer->Root + u"/dump.sql"_s), "the dump");
    for (const QString &name : remote)
        EXPECT_EQ(ReadBytes(peer->Root + u'/' + name), "copy of " + name.toUtf8()) << name.toStdString();
}

// ---- A connection that keeps breaking -----------------------------------------

// The note of a broken connection gives its time in the form of every other
// time in the log.
TEST(BackupFtp, BrokenConnectionNoteUsesTheLogsDateForm)
{
    TPyFaults faults;
    faults.DropAfterBytes = 100000;
    faults.DropTransfers = 100;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    const QString src = MakeTempDir(u"src"_s);
    WriteBytes(src + u"/big.bin"_s, QByteArray(300000, 'x'));

    TFtpForm f;
    ASSERT_TRUE(f.Connect(*peer)) << f.Form.Run().FTP->GetIndyError().toStdString();
    BackUpOneFile(f, src + u"/big.bin"_s, u"big.bin"_s, 300000);
    const QString note = u"FTP connection broken - try to reconnect ("_s;
    const QString log = f.Log();
    const qsizetype at = log.indexOf(note);
    ASSERT_GE(at, 0) << log.toStdString();
    // The same form: the same text once every digit is made alike.
    const auto shape = [](QString AText) { return AText.replace(QRegularExpression(u"\\d"_s), u"9"_s); };
    const QString shown = log.mid(at + note.size()).section(u')', 0, 0);
    EXPECT_EQ(shape(shown), shape(FormatDateTime(u"ddddd tt"_s, Now()))) << shown.toStdString();
}

// ---- A new file whose upload is killed ---------------------------------------

// A run killed while it uploads a file that is new on the server must leave
// nothing under the final name: the next run would take a truncated file
// for the current one.
TEST(BackupFtp, KilledUploadOfNewFileLeavesOnlyTemporaryName)
{
    TPyFaults faults;
    faults.ReadLimit = 64 * 1024;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    const QString src = MakeTempDir(u"src"_s);
    // About four seconds to upload: long enough to kill the upload midway,
    // short of the client's transfer timeout when the next run sends it whole.
    QByteArray data(256 * 1024, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    WriteBytes(src + u"/big.bin"_s, data);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TFtpForm f;
        if (f.Connect(*peer))
            BackUpOneFile(f, src + u"/big.bin"_s, u"big.bin"_s, data.size());
        _exit(0);
    }
    // Killed once part of the file has arrived.
    QDeadlineTimer deadline(20000);
    auto arrived = [&] {
        for (const QString &name : Listing(peer->Root))
            if (QFileInfo(peer->Root + u'/' + name).size() > 0)
                return true;
        return false;
    };
    while (!arrived() && !deadline.hasExpired())
        QThread::msleep(20);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(arrived()) << "no upload started";
    EXPECT_EQ(Listing(peer->Root), QStringList{u".big.bin.vltmp"_s});
    EXPECT_LT(QFileInfo(peer->Root + u"/.big.bin.vltmp"_s).size(), data.size());

    // The next run uploads the file again.
    TFtpForm f;
    ASSERT_TRUE(f.Connect(*peer)) << f.Form.Run().FTP->GetIndyError().toStdString();
    EXPECT_EQ(BackUpOneFile(f, src + u"/big.bin"_s, u"big.bin"_s, data.size()), 2);
    EXPECT_EQ(Listing(peer->Root), QStringList{u"big.bin"_s});
    EXPECT_TRUE(ReadBytes(peer->Root + u"/big.bin"_s) == data);
    EXPECT_TRUE(f.Log().contains(u"Temporary file of an interrupted run was deleted: \"/.big.bin.vltmp\""_s))
        << f.Log().toStdString();
}

// ---- Zip archive sets -------------------------------------------------------

// A local archive of one segment: the end record names disk 1.
QString MakeSplitZip(const QString &ADir)
{
    const QString zip = ADir + u"/VlTemp.zip"_s;
    WriteBytes(ADir + u"/VlTemp.z01"_s, "new segment");
    QByteArray end("new zip PK\x05\x06", 12);
    end += QByteArray("\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 18);
    WriteBytes(zip, end);
    return zip;
}

void WriteOldSet(const QString &ARoot)
{
    WriteBytes(ARoot + u"/arc.zip"_s, "old zip");
    for (const QString &ext : {u"z01"_s, u"z02"_s, u"z03"_s})
        WriteBytes(ARoot + u"/arc."_s + ext, "old " + ext.toUtf8());
}

TEST(BackupFtp, ZipSetReplacedWholeSurplusSegmentsGo)
{
    VL_START_PEER(peer, StartPyFtpd());
    WriteOldSet(peer->Root);
    const QString zip = MakeSplitZip(MakeTempDir(u"zip"_s));
    TFtpForm f;
    ASSERT_TRUE(f.Connect(*peer));
    f.Form.cbVerify.SetChecked(true);
    int segments = 0;
    int64_t size = 0;
    EXPECT_EQ(f.Form.LastRun().CopyToFtp(zip, f.Form.Run().FTP->CurrentDir(), u"arc.zip"_s, segments, size, true), 0)
        << f.Log().toStdString();
    EXPECT_EQ(segments, 2);
    EXPECT_EQ(size, 11 + 30);
    EXPECT_EQ(Listing(peer->Root), (QStringList{u"arc.z01"_s, u"arc.zip"_s}));
    EXPECT_EQ(ReadBytes(peer->Root + u"/arc.z01"_s), "new segment");
    EXPECT_TRUE(ReadBytes(peer->Root + u"/arc.zip"_s).startsWith("new zip"));
    EXPECT_FALSE(QFileInfo::exists(zip)) << "the local archive is deleted";
    EXPECT_EQ(TBackupRun::SegmentInfoText(2, 41).count(u" - 2 "_s), 1);
}

TEST(BackupFtp, ZipSetFailingMidwayLeavesOldSetWhole)
{
    TPyFaults faults;
    faults.Refuse = {u"STOR .arc.=552 Quota exceeded"_s};
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    WriteOldSet(peer->Root);
    const QString zip = MakeSplitZip(MakeTempDir(u"zip"_s));
    TFtpForm f;
    ASSERT_TRUE(f.Connect(*peer));
    int segments = 0;
    int64_t size = 0;
    EXPECT_NE(f.Form.LastRun().CopyToFtp(zip, f.Form.Run().FTP->CurrentDir(), u"arc.zip"_s, segments, size, false), 0);
    EXPECT_EQ(Listing(peer->Root), (QStringList{u"arc.z01"_s, u"arc.z02"_s, u"arc.z03"_s, u"arc.zip"_s}));
    EXPECT_EQ(ReadBytes(peer->Root + u"/arc.zip"_s), "old zip");
    EXPECT_EQ(ReadBytes(peer->Root + u"/arc.z01"_s), "old z01");
    EXPECT_TRUE(QFileInfo::exists(zip)) << "kept without DeleteLocal";
}

// Another task uploads an archive of the same name into the folder at the
// same time (a server has no locks): each upload goes up under a name of
// its own, so neither deletes nor overwrites the other's parts, and the
// archive that takes the name last is whole.
TEST(BackupFtp, ZipUploadLeavesAnotherUploadOfTheSameNameAlone)
{
    VL_START_PEER(peer, StartPyFtpd());
    WriteBytes(peer->Root + u"/arc.zip"_s, "old zip");
    // The other upload under way, under the name one fixed scheme would
    // give both.
    const QByteArray other = "part of the other task's upload";
    WriteBytes(peer->Root + u"/.arc.zip.vltmp"_s, other);
    const QString zip = MakeSplitZip(MakeTempDir(u"zip"_s));
    TFtpForm f;
    ASSERT_TRUE(f.Connect(*peer));
    int segments = 0;
    int64_t size = 0;
    EXPECT_EQ(f.Form.LastRun().CopyToFtp(zip, f.Form.Run().FTP->CurrentDir(), u"arc.zip"_s, segments, size, false), 0)
        << f.Log().toStdString();
    EXPECT_EQ(Listing(peer->Root), (QStringList{u".arc.zip.vltmp"_s, u"arc.z01"_s, u"arc.zip"_s}));
    EXPECT_EQ(ReadBytes(peer->Root + u"/.arc.zip.vltmp"_s), other);
    EXPECT_TRUE(ReadBytes(peer->Root + u"/arc.zip"_s).startsWith("new zip"));
    EXPECT_EQ(ReadBytes(peer->Root + u"/arc.z01"_s), "new segment");
}

// ---- Synchronisation, include list, mode 3 ----------------------------------

struct TSyncCase {
    const char *Name;
    QStringList Refuse;
    bool Result;
    QStringList Gone;  // remote paths removed
    QStringList Kept;  // remote paths still there
    const char *LogText;
};

TEST(BackupFtp, SyncIncludeListModeThree)
{
    const TSyncCase cases[] = {
        {"normal", {}, true, {u"c"_s, u"gone"_s, u"a/b/stale.txt"_s, u"root.txt"_s},
         {u"a/b/f.txt"_s}, "Directory was deleted: \"gone\""},
        // A stale tree the server will not remove is an error, not a success.
        {"tree kept by the server", {u"RMD gone=550 Busy"_s}, false, {u"c"_s, u"gone/x.txt"_s},
         {u"gone"_s, u"a/b/f.txt"_s}, "Error deleting directory: \"gone\""},
    };
    for (const TSyncCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TPyFaults faults;
        faults.Refuse = c.Refuse;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
        // Source: a (not included) holds a/b (included); c is not included.
        const QString src = MakeTempDir(u"src"_s);
        QDir().mkpath(src + u"/a/b"_s);
        QDir().mkpath(src + u"/c"_s);
        WriteBytes(src + u"/a/b/f.txt"_s, "f");
        // Remote: the backup of a/b, a stale file in it, the non-included
        // leaf c, a directory without source, a file in the entry's root.
        QDir().mkpath(peer->Root + u"/a/b"_s);
        QDir().mkpath(peer->Root + u"/c"_s);
        QDir().mkpath(peer->Root + u"/gone"_s);
        WriteBytes(peer->Root + u"/a/b/f.txt"_s, "f");
        WriteBytes(peer->Root + u"/a/b/stale.txt"_s, "s");
        WriteBytes(peer->Root + u"/c/x.txt"_s, "x");
        WriteBytes(peer->Root + u"/gone/x.txt"_s, "x");
        WriteBytes(peer->Root + u"/root.txt"_s, "r");

        TFtpForm f;
        ASSERT_TRUE(f.Connect(*peer));
        f.Form.SyncMode = 3;
        TExtensionList list(TTimePeriod(), TSubDirMode::sdmNormal);
        list.IncludeDirs = true;
        list.AddSubDir(src + u"/a/b/"_s);
        int count = 0, deleted = 0;
        EXPECT_EQ(f.Form.LastRun().SyncFtpDirectory(src, u"ftp://dest"_s, list, count, deleted, false, false,
                                          f.Form.Run().FTP->CurrentDir(), QString()),
                  c.Result)
            << f.Log().toStdString();
        for (const QString &p : c.Gone)
            EXPECT_FALSE(QFileInfo::exists(peer->Root + u"/"_s + p)) << p.toStdString();
        for (const QString &p : c.Kept)
            EXPECT_TRUE(QFileInfo::exists(peer->Root + u"/"_s + p)) << p.toStdString();
        EXPECT_TRUE(QFileInfo::exists(peer->Root + u"/a/b"_s)) << "a leads to an included directory";
        EXPECT_TRUE(f.Log().contains(QString::fromUtf8(c.LogText))) << f.Log().toStdString();
    }
}

// The copy of "Upper.TXT" on the server is "upper.txt": the
// synchronisation finds its source through the same name change and keeps
// it, while a file the source does not hold goes.
TEST(BackupFtp, SyncKeepsTheCopiesOfRenamedFiles)
{
    const struct {
        const char *Name;
        TTextChange Case;
        bool Replace;
        QString Source;
        QString Copy;
    } cases[] = {
        {"lower case", TTextChange::tcLower, false, u"Upper.TXT"_s, u"upper.txt"_s},
        {"upper case", TTextChange::tcUpper, false, u"lower.txt"_s, u"LOWER.TXT"_s},
        {"replaced characters", TTextChange::tcNone, true, u"a:b?.txt"_s, u"a~b~.txt"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None));
        const QString src = MakeTempDir(u"src"_s);
        WriteBytes(src + u"/"_s + c.Source, "renamed");
        WriteBytes(peer->Root + u"/"_s + c.Copy, "renamed");
        WriteBytes(peer->Root + u"/gone.txt"_s, "no source");

        TFtpForm f;
        ASSERT_TRUE(f.Connect(*peer));
        f.Form.SyncMode = 1;
        f.Form.FnMode = c.Case;
        f.Form.ReplMode = c.Replace ? TCharRepl::cpSimple : TCharRepl::cpNot;
        f.Form.ReplChar = QLatin1Char('~');
        TExtensionList list(TTimePeriod(), TSubDirMode::sdmNormal);
        int count = 0, deleted = 0;
        EXPECT_TRUE(f.Form.LastRun().SyncFtpDirectory(src, u"ftp://dest"_s, list, count, deleted, false, false,
                                            f.Form.Run().FTP->CurrentDir(), QString()))
            << f.Log().toStdString();
        EXPECT_EQ(Listing(peer->Root), QStringList{c.Copy}) << f.Log().toStdString();
        EXPECT_EQ(deleted, 1) << f.Log().toStdString();
    }
}

// A source folder that reads as empty keeps its remote backup (a disk that
// is not mounted looks the same): the entry's root as a subfolder; the
// rest of the entry is synchronised as usual.
TEST(BackupFtp, SyncKeepsTheBackupOfAnEmptySourceFolder)
{
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None));
    const QString src = MakeTempDir(u"src"_s);
    QDir().mkpath(src + u"/sub"_s);
    WriteBytes(src + u"/a.txt"_s, "a");
    for (const QString &p : {u"a.txt"_s, u"gone.txt"_s, u"sub/x.txt"_s, u"sub/deeper/y.txt"_s}) {
        QDir().mkpath(QFileInfo(peer->Root + u'/' + p).path());
        WriteBytes(peer->Root + u'/' + p, "backup");
    }
    TFtpForm f;
    ASSERT_TRUE(f.Connect(*peer));
    f.Form.SyncMode = 1;
    TExtensionList list(TTimePeriod(), TSubDirMode::sdmNormal);
    f.Form.Run().StartTime = Now();
    // The step: a held folder makes it fail.
    EXPECT_FALSE(f.Form.LastRun().SynchronizeFtp(list, src, u"ftp://dest"_s)) << f.Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(peer->Root + u"/gone.txt"_s));
    for (const QString &p : {u"a.txt"_s, u"sub/x.txt"_s, u"sub/deeper/y.txt"_s})
        EXPECT_EQ(ReadBytes(peer->Root + u'/' + p), "backup") << p.toStdString();
    EXPECT_EQ(f.Form.Run().SyncDelCount, 1);
    const QString log = f.Log();
    EXPECT_TRUE(log.contains(u"Synchronize - \""_s + src + u"/sub\": the source folder is empty / not mounted: "
                                                          "nothing deleted in the backup"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"delete its backup by hand: \"ftp://dest/sub\""_s)) << log.toStdString();

    // The whole source empty: nothing goes.
    QFile::remove(src + u"/a.txt"_s);
    QDir(src + u"/sub"_s).removeRecursively();
    EXPECT_FALSE(f.Form.LastRun().SynchronizeFtp(list, src, u"ftp://dest"_s));
    EXPECT_EQ(Listing(peer->Root), (QStringList{u"a.txt"_s, u"sub"_s}));
    EXPECT_EQ(ReadBytes(peer->Root + u"/sub/deeper/y.txt"_s), "backup");
}

// A kept folder or file whose copy name is taken on the server (by the
// backup of a source folder or file of that name, or by an earlier copy)
// takes a free name: nothing is deleted to make room.
TEST(BackupFtp, SyncKeptCopiesTakeAFreeName)
{
    const QString savedSuffix = VlSettings.SecCopySettings.SyncSuffix;
    VlSettings.SecCopySettings.SyncSuffix = u"sync"_s;
    const auto restore = qScopeGuard([&] { VlSettings.SecCopySettings.SyncSuffix = savedSuffix; });
    const struct {
        const char *Name;
        TSecDirMode Mode;
        QString Kept;     // on the server before, and after unchanged
        QString Gone;     // a remote file without source
        QString Expected; // where the gone file ends up
    } cases[] = {
        {"folder in place", TSecDirMode::sdNone, u"_data/keep.txt"_s, u"data/old.txt"_s, u"_data (2)/old.txt"_s},
        {"file in place", TSecDirMode::sdNone, u"old.sync.txt"_s, u"old.txt"_s, u"old (2).sync.txt"_s},
        {"file in the copy folder", TSecDirMode::sdSubDir, u"_sync/old.txt"_s, u"old.txt"_s,
         u"_sync/old (2).txt"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None));
        const QString src = MakeTempDir(u"src"_s);
        WriteBytes(src + u"/present.txt"_s, "p");
        WriteBytes(peer->Root + u"/present.txt"_s, "p");
        // Backed up from the source, except the earlier copy.
        if (c.Mode == TSecDirMode::sdNone) {
            QDir().mkpath(QFileInfo(src + u'/' + c.Kept).path());
            WriteBytes(src + u'/' + c.Kept, "kept");
        }
        for (const QString &p : {c.Kept, c.Gone})
            QDir().mkpath(QFileInfo(peer->Root + u'/' + p).path());
        WriteBytes(peer->Root + u'/' + c.Kept, "kept");
        WriteBytes(peer->Root + u'/' + c.Gone, "gone");
        TFtpForm f;
        ASSERT_TRUE(f.Connect(*peer));
        f.Form.SyncMode = 1;
        f.Form.KeepSyncCB.SetChecked(true);
        f.Form.SyncSec.DirMode = c.Mode;
        f.Form.SyncSec.DirPrefix = u"_"_s;
        f.Form.SyncSec.DirSuffix.clear();
        f.Form.SyncSec.FileSuffix = u"sync"_s;
        TExtensionList list(TTimePeriod(), TSubDirMode::sdmNormal);
        int count = 0, deleted = 0;
        EXPECT_TRUE(f.Form.LastRun().SyncFtpDirectory(src, u"ftp://dest"_s, list, count, deleted, false, false,
                                                      f.Form.Run().FTP->CurrentDir(), QString()))
            << f.Log().toStdString();
        EXPECT_EQ(ReadBytes(peer->Root + u'/' + c.Kept), "kept") << f.Log().toStdString();
        EXPECT_TRUE(QFileInfo::exists(peer->Root + u'/' + c.Expected)) << f.Log().toStdString();
        if (QFileInfo::exists(peer->Root + u'/' + c.Expected)) {
            EXPECT_EQ(ReadBytes(peer->Root + u'/' + c.Expected), "gone");
        }
        EXPECT_FALSE(QFileInfo::exists(peer->Root + u'/' + c.Gone));
    }
}

} // namespace
} // namespace vl::test
