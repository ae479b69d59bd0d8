/*
 * Runs shadow copy clients and the worker thread against a made-up machine and checks what they
 * leave behind. The fixture replaces the mount table, the snapshot providers and, where a test
 * asks for it, the backup writers; these settings live outside the fixture object, so they are
 * taken back after each test. Client tests go through Initialize and CreateSnapshotSet before they
 * save, complete, list or delete, while thread tests start a worker, wait for it and then ask it
 * for its results. Outcomes are read from the log file, the status callback, the exceptions thrown
 * and the frozen files below the shadow device's folder.
 */
#include "engine/VssUtils.h"

#include "common/TestUtils.h"
#include "engine/SnapshotService.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <thread>

namespace vl {
namespace {

using namespace test;

// Reads a log as a list of lines in which empty lines count: "a\n\nb\n" gives "a", "" and "b".
// Empty text gives a list with one empty string, not an empty list.
QStringList FileLines(const QString &path)
{
    QString text = QString::fromUtf8(ReadBytes(path));
    // Without this, the newline that ends the last line would add an empty entry, and the tests
    // that look at last() or compare the whole list would fail.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Whether lines occur in log in this order (others may lie between them);
// the first line not found in order goes to missing.
bool InOrder(const QStringList &log, const QStringList &lines, QString &missing)
{
    // Each search starts behind the previous match. Taking the earliest match leaves the most log
    // for the lines that follow, so no valid order is missed.
    qsizetype at = 0;
    for (const QString &l : lines) {
        const qsizetype i = log.indexOf(l, at);
        if (i < 0) {
            missing = l;
            return false;
        }
        // Stepping past the match makes a repeated line need a log entry of its own: the same text
        // listed twice is not satisfied by one occurrence.
        at = i + 1;
    }
    return true;
}

// The loop wrapper makes the macro one statement and keeps missing_ local, so it can be used
// several times in a test. InOrder runs first and fills missing_ before the message is put
// together. The log argument is evaluated again for a failure message, so a FileLines call passed
// here then reads the file a second time.
#define EXPECT_IN_ORDER(log, ...)                                                                                   \
    do {                                                                                                            \
        QString missing_;                                                                                           \
        EXPECT_TRUE(InOrder(log, QStringList{__VA_ARGS__}, missing_)) << "missing or out of order: "             \
                                                                      << missing_.toStdString() << "\nlog:\n"     \
                                                                      << log.join(QLatin1Char('\n')).toStdString();           \
    } while (0)

// Two made-up volumes below the test folder: vol (/dev/vssa1, a few files)
// and big (/dev/vssb1, more files than the test provider copies); the test
// provider keeps its frozen copies in snaps.
class VssUtilsTest : public ::testing::Test {
protected:
    // Builds the folders and the mount table first, then points the volume lookup and the snapshot
    // code at them. The log gets only a name here; a client creates the file.
    void SetUp() override
    {
        FRoot = MakeTempDir(QStringLiteral("vss"));
        FVol = FRoot + QStringLiteral("/vol");
        FBig = FRoot + QStringLiteral("/big");
        FSnaps = FRoot + QStringLiteral("/snaps");
        QDir().mkpath(FVol + QStringLiteral("/data"));
        QDir().mkpath(FBig);
        // The content "before" is what a snapshot must still show after a test has changed the
        // file on vol.
        WriteBytes(FVol + QStringLiteral("/data/a.txt"), "before");
        // 30 files are more than the 20 passed to the provider below, which makes big the volume
        // that no provider accepts.
        for (int i = 0; i < 30; ++i)
            WriteBytes(FBig + QStringLiteral("/f%1").arg(i), "x");
        // Lines in the format of Linux's mountinfo: mount id, parent id, device number, root
        // within the device, mount point, options, then file system type and source after the
        // dash. Both volumes hang below mount 21, the root. Some tests append a mount with id 42
        // to this table.
        WriteBytes(FRoot + QStringLiteral("/mountinfo"),
                   "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                   "40 21 8:17 / " + FVol.toUtf8() + " rw - ext4 /dev/vssa1 rw\n"
                   "41 21 8:33 / " + FBig.toUtf8() + " rw - ext4 /dev/vssb1 rw\n");
        TVolumeSources sources;
        sources.MountInfoFile = FRoot + QStringLiteral("/mountinfo");
        // All three point to a folder that is not created, so that labels, UUIDs and block devices
        // of the host play no part in the lookup.
        sources.ByLabelDir = sources.ByUuidDir = sources.SysBlockDir = FRoot + QStringLiteral("/none");
        SetVolumeSourcesForTesting(&sources);
        const TSnapshotProviders providers{NewTestSnapshotProvider(FSnaps, 20)};
        SetSnapshotProvidersForTest(&providers);
        FLog = FRoot + QStringLiteral("/vss.log");
    }

    // Null pointers end the replacements made by SetUp and SetWriters. Left in place, they would
    // carry over into the next test, along with paths into this test's folder.
    void TearDown() override
    {
        SetWritersForTest(nullptr);
        SetSnapshotProvidersForTest(nullptr);
        SetVolumeSourcesForTesting(nullptr);
    }

    // A writer with one selectable component whose files lie on vol.
    static TWriterDesc Writer(const QString &name, const QString &filePath, VSS_WRITER_STATE state = VSS_WS_STABLE)
    {
        TWriterDesc w;
        // New identifiers on each call, so a test that checks them in the log has to keep the
        // description it passed on.
        w.InstanceId = QUuid::createUuid();
        w.WriterId = QUuid::createUuid();
        w.Name = name;
        w.State = state;
        TWriterComponentDesc c;
        // The log shows the two names joined, as \Store\Data.
        c.LogicalPath = QStringLiteral("Store");
        c.Name = QStringLiteral("Data");
        // The folder decides whether the component is selected: below a volume in the shadow set
        // it is added, elsewhere it is excluded.
        c.Files.push_back({filePath, QStringLiteral("*"), QString(), true});
        w.Components.push_back(c);
        return w;
    }

    // A test that does not call this runs without writer components, which BackupComplete then
    // reports in the log.
    void SetWriters(const std::vector<TWriterDesc> &writers) { SetWritersForTest(&writers); }

    // Makes a client that logs to FLog and reports status to FStatus. The name has to be set
    // before logging is switched on, because switching on with a name that cannot be written
    // leaves logging off.
    std::unique_ptr<TVolumeShadowCopy> Client(bool log = true)
    {
        auto c = std::make_unique<TVolumeShadowCopy>();
        c->SetLogFileName(FLog);
        c->SetWriteLog(log);
        // The callback holds the fixture's this pointer, so a client must not live longer than the
        // test. All clients of a test append to the same list.
        c->SetOnStatusMessage([this](const QString &s) { FStatus << s; });
        return c;
    }

    // A test may change FLog, but only before it calls Client, which hands the name on.
    QString FRoot, FVol, FBig, FSnaps, FLog;
    QStringList FStatus;
};

// The full run with one writer whose files lie on the snapshotted volume, so that every writer
// step has something to do.
TEST_F(VssUtilsTest, BackupRunLogsItsStepsInOrderAndReportsStatus)
{
    SetWriters({Writer(QStringLiteral("Data Writer"), FVol + QStringLiteral("/data"))});
    auto c = Client();
    c->Initialize(0, QString(), false);
    c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    const QString device = c->GetLastShadowDeviceName();
    const QString doc = FRoot + QStringLiteral("/VssBackupDoc.xml");
    // Saved once before BackupComplete and once after it, to show that the component's result
    // changes from 0 to 1 in between.
    c->SaveBackupComponentsDocument(doc);
    c->BackupComplete(true);
    const QString docAfter = FRoot + QStringLiteral("/after.xml");
    c->SaveBackupComponentsDocument(docAfter);

    const QString set = GuidToString(c->LatestSnapshotSetID());
    const QString wait = QStringLiteral("  => Waiting for the asynchronous operation to finish ...");
    const QString status = QStringLiteral("Gathering writer status ...");
    const QStringList log = FileLines(FLog);
    EXPECT_EQ(log.value(0), QString()); // Initialize's empty line
    // The wait line is listed seven times and the writer status line three times, and each needs
    // its own log entry at its place. A step that no longer waits, or waits at another point,
    // therefore breaks the match.
    EXPECT_IN_ORDER(log, QStringLiteral("Initializing IVssBackupComponents Interface ..."),
                    QStringLiteral("Gathering writer metadata ..."), wait, QStringLiteral("Initialize writer metadata ..."),
                    QStringLiteral("Discover directly excluded components ..."),
                    QStringLiteral("Discover excluded writes ..."),
                    QStringLiteral("Verifying explicitly specified writers/components ..."),
                    QStringLiteral("Select explicitly included components ..."),
                    QStringLiteral(" * Writer \"Data Writer\":"), QStringLiteral("  - Add component \\Store\\Data"),
                    QStringLiteral("Creating shadow set {%1} ...").arg(set), QStringLiteral("Add volumes to snapshot set ..."),
                    QStringLiteral("- Adding volume /dev/vssa1 [%1] to the shadow set...").arg(FVol),
                    QStringLiteral("Preparing for backup ..."), wait, status, wait,
                    QStringLiteral("Creating the shadow copy ..."), wait, status, wait,
                    QStringLiteral("Shadow copy set successfully created"), QString(), QString(),
                    QStringLiteral("List of created shadow copies:"),
                    QStringLiteral("Querying all shadow copies with the SnapshotSetID %1 ...").arg(set), QString(),
                    QStringLiteral("* SNAPSHOT ID = %1 ...").arg(GuidToString(c->LatestSnapshotIdList().at(0))),
                    QStringLiteral("   - Shadow copy device name: %1").arg(device),
                    QStringLiteral("Saving the backup components document ..."),
                    QStringLiteral("- Mark all writers as successfully backed up ... "), QString(),
                    QStringLiteral("Completing the backup ..."), wait, status, wait);
    EXPECT_FALSE(log.contains(QStringLiteral("- There were no writer components in this backup")));

    // The callback gets every status line, with the set identifier filled in.
    EXPECT_EQ(FStatus.first(), QStringLiteral("Initializing IVssBackupComponents Interface ..."));
    // The callback's text for this step says "writers" where the log line above says "writes"; the
    // two texts are checked separately.
    EXPECT_TRUE(FStatus.contains(QStringLiteral("Discover excluded writers ...")));
    EXPECT_TRUE(FStatus.contains(QStringLiteral("Creating shadow set {%1} ...").arg(set)));
    // These three follow each other directly, so the wait lines that the log has between them do
    // not reach the callback. The last one comes from the second save, made after completion.
    EXPECT_EQ(FStatus.mid(FStatus.size() - 3),
              (QStringList{QStringLiteral("Completing the backup ..."), QStringLiteral("Gathering writer status ..."),
                           QStringLiteral("Saving the backup components document ...")}));
    // Once after preparing, once after creating the shadow copy and once after completing the
    // backup.
    EXPECT_EQ(FStatus.count(QStringLiteral("Gathering writer status ...")), 3);

    // The document: UTF-16LE code units, no byte-order mark. The included
    // component is in it, reported as backed up once the backup completed.
    const auto text = [](const QString &path) {
        // Two bytes make one code unit, so the length passed on is half the byte count. Passing
        // the full count would read past the end of the array.
        const QByteArray bytes = ReadBytes(path);
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    };
    const QByteArray bytes = ReadBytes(doc);
    // Stops the test on an empty or tiny file before the bytes below are indexed.
    ASSERT_GT(bytes.size(), 2);
    // "<" in UTF-16LE is the byte 3C followed by 00; a byte-order mark would put FF FE in their
    // place.
    EXPECT_EQ(bytes.at(0), '<');
    EXPECT_EQ(bytes.at(1), '\0');
    EXPECT_TRUE(text(doc).contains(QStringLiteral("name=\"Data\" succeeded=\"0\"")));
    EXPECT_TRUE(text(docAfter).contains(QStringLiteral("name=\"Data\" succeeded=\"1\"")));
}

// Status messages and the shadow copy itself must not depend on the log: with logging off, the
// steps run and the callback still hears of them.
TEST_F(VssUtilsTest, LoggingOffWritesNoFileButReportsStatus)
{
    auto c = Client(false);
    c->Initialize(0, QString(), false);
    c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    EXPECT_FALSE(c->WriteLog());
    EXPECT_FALSE(QFile::exists(FLog));
    EXPECT_FALSE(c->GetLastShadowDeviceName().isEmpty());
    EXPECT_EQ(FStatus.first(), QStringLiteral("Initializing IVssBackupComponents Interface ..."));
    EXPECT_TRUE(FStatus.contains(QStringLiteral("Shadow copy set successfully created")));
}

// The log is appended to, not replaced. One empty line separates the runs, and a CR LF inside a
// message becomes a plain newline, so "next\r\nrun" ends up as two lines.
TEST_F(VssUtilsTest, ExistingLogGetsAnEmptyLineThenTheNewLines)
{
    WriteBytes(FLog, "earlier run\n");
    auto c = Client();
    c->WriteLineToLog(QStringLiteral("next\r\nrun"));
    EXPECT_EQ(ReadBytes(FLog), QByteArray("earlier run\n\nnext\nrun\n"));

    // Switching names while logging moves to the new file; a new file has
    // no leading empty line.
    const QString other = FRoot + QStringLiteral("/other.log");
    c->SetLogFileName(other);
    c->WriteLineToLog(QStringLiteral("moved"));
    EXPECT_EQ(ReadBytes(other), QByteArray("moved\n"));
    // The old file must not have received the line written after the move.
    EXPECT_EQ(ReadBytes(FLog), QByteArray("earlier run\n\nnext\nrun\n"));
}

// A log that cannot be opened is no reason to give up the backup: nothing is thrown, WriteLog
// reads back false and the snapshot can be used.
TEST_F(VssUtilsTest, UnwritableLogLeavesLoggingOffAndTheSnapshotIsMade)
{
    // The parent folder does not exist, so the file cannot be created. This has to be set before
    // Client, which passes the name on and switches logging on.
    FLog = FRoot + QStringLiteral("/no such folder/vss.log");
    auto c = Client();
    EXPECT_FALSE(c->WriteLog());
    c->Initialize(0, QString(), false);
    c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    const QString device = c->GetLastShadowDeviceName();
    EXPECT_EQ(ReadBytes(device + QStringLiteral("/data/a.txt")), QByteArray("before"));
}

// The context bits that leave steps out.
TEST_F(VssUtilsTest, ContextBitsLeaveOutWritersOrTheListing)
{
    // Writers tells whether the writer steps are expected in the log, Listing whether the created
    // shadow copies are listed at the end.
    struct Case {
        uint32_t Context;
        bool Writers;
        bool Listing;
    } cases[] = {{kVssContextNoWriters, false, true}, {kVssContextTransportable, true, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.Context);
        // Lines left by the first case would otherwise satisfy or break the checks of the second.
        QFile::remove(FLog);
        SetWriters({Writer(QStringLiteral("Data Writer"), FVol + QStringLiteral("/data"))});
        auto c = Client();
        c->Initialize(k.Context, QString(), false);
        c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
        const QStringList log = FileLines(FLog);
        // All four lines belong to the writer steps, so they appear together or not at all.
        for (const char *line : {"Gathering writer metadata ...", "Discover directly excluded components ...",
                                 "Preparing for backup ...", "Gathering writer status ..."})
            EXPECT_EQ(log.contains(QString::fromUtf8(line)), k.Writers) << line;
        EXPECT_EQ(log.contains(QStringLiteral("List of created shadow copies:")), k.Listing);
        EXPECT_IN_ORDER(log, QStringLiteral("Add volumes to snapshot set ..."), QStringLiteral("Creating the shadow copy ..."),
                        QStringLiteral("Shadow copy set successfully created"));
        // The identifier is known in both cases, even where the listing is left out.
        ASSERT_EQ(c->LatestSnapshotIdList().size(), 1u);
        // The device name is there only when the listing ran, so a caller with the transportable
        // context has an identifier but no device path.
        EXPECT_EQ(c->GetLastShadowDeviceName().isEmpty(), !k.Listing);
    }
}

// One client makes one snapshot set. A second attempt must fail while the identifiers of the first
// are still held.
TEST_F(VssUtilsTest, SecondSnapshotSetFailsWithTheAssertion)
{
    auto c = Client();
    c->Initialize(kVssContextNoWriters, QString(), false);
    c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    try {
        c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
        FAIL() << "no exception";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ASSERTION FAILED : No empty list of latest snapshots"));
    }
    // Two lines, because the second attempt logs its new set before the assertion stops it.
    EXPECT_EQ(FileLines(FLog).filter(QStringLiteral("Creating shadow set {")).size(), 2);
}

// A failed writer stops the run only when it is selected: the excluded one
// has its files on a volume outside the set.
TEST_F(VssUtilsTest, FailedWriterStopsTheRunOnlyWhenSelected)
{
    for (bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        QFile::remove(FLog);
        // The same failed writer in both rounds; only the folder differs. On vol its component is
        // selected, on big it lies outside the set and is excluded.
        const TWriterDesc w = Writer(QStringLiteral("Db Writer"),
                                     selected ? FVol + QStringLiteral("/data") : FBig, VSS_WS_FAILED_AT_PREPARE_BACKUP);
        SetWriters({w});
        auto c = Client();
        c->Initialize(0, QString(), false);
        if (!selected) {
            EXPECT_NO_THROW(c->CreateSnapshotSet(QStringLiteral("/dev/vssa1")));
            EXPECT_FALSE(c->GetLastShadowDeviceName().isEmpty());
            continue;
        }
        try {
            c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
            FAIL() << "no exception";
        } catch (const EOleSysError &e) {
            // The exception carries the writer's state as its error code, the same 7 that the log
            // shows as the status.
            EXPECT_EQ(e.ErrorCode(), VSS_WS_FAILED_AT_PREPARE_BACKUP);
        }
        const QStringList log = FileLines(FLog);
        EXPECT_IN_ORDER(log, QStringLiteral("Preparing for backup ..."),
                        QStringLiteral("ERROR : Selected writer \"Db Writer\" is in failed state!"),
                        QStringLiteral("Status: 7 (Writer state : failed at prepare backup)"),
                        QStringLiteral("Writer Failure code : $00000000"),
                        QStringLiteral("Writer ID : {%1}").arg(GuidToString(w.WriterId)),
                        QStringLiteral("Instance ID : {%1}").arg(GuidToString(w.InstanceId)));
        // The writer's state is checked after preparing and before the shadow copy is made, so a
        // failed writer leaves no snapshot behind.
        EXPECT_FALSE(log.contains(QStringLiteral("Creating the shadow copy ...")));
    }
}

TEST_F(VssUtilsTest, ListWriterStatusListsEveryWriter)
{
    const TWriterDesc w = Writer(QStringLiteral("Data Writer"), FVol + QStringLiteral("/data"));
    SetWriters({w});
    auto c = Client();
    c->Initialize(0, QString(), false);
    c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    // Removing the file and switching logging off and on starts a new log without a leading empty
    // line. Only then can the whole list below be compared, free of the lines of the earlier
    // steps.
    QFile::remove(FLog);
    c->SetWriteLog(false);
    c->SetWriteLog(true);
    c->ListWriterStatus();
    EXPECT_EQ(FileLines(FLog),
              (QStringList{QStringLiteral("Listing writer status ..."),
                           QStringLiteral("- Number of writers that responded: 1"), QString(),
                           QStringLiteral("* WRITER \"Data Writer\""),
                           QStringLiteral("   - Status: 1 (Writer state : stable)"),
                           QStringLiteral("   - Writer Failure code: $00000000 (Operation succeeded)"),
                           QStringLiteral("   - Writer ID: %1").arg(GuidToString(w.WriterId)),
                           QStringLiteral("   - Instance ID: %1").arg(GuidToString(w.InstanceId))}));
}

// Without components BackupComplete logs one line and does nothing more: no completion step
// starts, so no status message arrives.
TEST_F(VssUtilsTest, BackupCompleteWithoutWriterComponents)
{
    auto c = Client();
    c->Initialize(0, QString(), false);
    c->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    // Drops the messages of the earlier steps, so that the last check sees only those of
    // BackupComplete.
    FStatus.clear();
    c->BackupComplete(true);
    EXPECT_EQ(FileLines(FLog).last(), QStringLiteral("- There were no writer components in this backup"));
    EXPECT_TRUE(FStatus.isEmpty());
}

TEST_F(VssUtilsTest, ThreadReadsTheSourceFromAFrozenSnapshot)
{
    // A file system mounted below the snapshotted one: the snapshot shows
    // it as an empty folder, so its paths are never mapped into it.
    const QString inner = FVol + QStringLiteral("/inner");
    // The new mount has id 42 and parent 40, which is vol, and must be in the table before the
    // thread looks up its volume.
    QDir().mkpath(inner);
    WriteBytes(inner + QStringLiteral("/b.txt"), "inner");
    WriteBytes(FRoot + QStringLiteral("/mountinfo"), ReadBytes(FRoot + QStringLiteral("/mountinfo"))
                                                        + "42 40 8:49 / " + inner.toUtf8() + " rw - ext4 /dev/vssc1 rw\n");
    const QString source = FVol + QStringLiteral("/data");
    auto t = CreateVssThread(source, true);
    // Log and callback are set up before Start, so that the worker's first lines are caught as
    // well.
    t->SetLogFileName(FLog);
    t->SetWriteLog(true);
    QStringList status;
    t->SetOnStatusMessage([&status](const QString &s) { status << s; });
    t->Start();
    // Written while the worker may be logging too, so its place among the other lines is not
    // fixed. The check further down therefore asks only whether the line is there.
    t->WriteLineToLog(QStringLiteral("Velkor is creating a snapshot: now"));
    ASSERT_TRUE(t->WaitFor(20000));
    ASSERT_TRUE(t->Done());
    ASSERT_TRUE(t->Success());
    EXPECT_TRUE(status.contains(QStringLiteral("Creating the shadow copy ...")));

    const QString device = t->ShadowDeviceName();
    ASSERT_FALSE(device.isEmpty());
    EXPECT_EQ(t->MountPoint(), FVol);
    // ShadowPath replaces the mount point at the front of a path by the device folder:
    // vol/data/a.txt becomes device/data/a.txt, and vol itself becomes device without a trailing
    // slash. For paths outside the snapshot it returns false and hands the path back unchanged.
    const struct {
        QString Path;
        bool Mapped;
        QString Shadowed;
    } cases[] = {
        {source + QStringLiteral("/a.txt"), true, device + QStringLiteral("/data/a.txt")},
        {FVol, true, device},
        {inner + QStringLiteral("/b.txt"), false, inner + QStringLiteral("/b.txt")},
        {inner, false, inner},
        {FBig + QStringLiteral("/f1"), false, FBig + QStringLiteral("/f1")},
    };
    for (const auto &k : cases) {
        QString shadowed;
        EXPECT_EQ(t->ShadowPath(k.Path, shadowed), k.Mapped) << k.Path.toStdString();
        EXPECT_EQ(shadowed, k.Shadowed) << k.Path.toStdString();
    }
    QString shadowFile;
    ASSERT_TRUE(t->ShadowPath(source + QStringLiteral("/a.txt"), shadowFile));
    // The source changes after the snapshot; reading through the mapped path must still give the
    // old content.
    WriteBytes(FVol + QStringLiteral("/data/a.txt"), "after");
    EXPECT_EQ(ReadBytes(shadowFile), QByteArray("before"));

    t->SaveBackupComponentsDocument(FRoot + QStringLiteral("/doc.xml"));
    // This ends the backup, which logs that there were no writer components. The frozen files are
    // looked at only after the thread object is gone.
    t->DeleteShadowCopy();
    EXPECT_IN_ORDER(FileLines(FLog), QStringLiteral("Starting snapshot creation for \"%1\"").arg(source),
                    QStringLiteral("Initializing IVssBackupComponents Interface ..."),
                    QStringLiteral("Shadow copy set successfully created"),
                    QStringLiteral("Saving the backup components document ..."),
                    QStringLiteral("- There were no writer components in this backup"));
    EXPECT_TRUE(FileLines(FLog).contains(QStringLiteral("Velkor is creating a snapshot: now")));
    // The snapshot ends with the thread object, which the worker may still
    // hold for a moment after it has finished.
    std::weak_ptr<TVssThread> object = t;
    // Gives up the test's own reference; the weak pointer then shows when the last one is gone.
    t.reset();
    // The deadline turns an object that is never released into a failed test instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!object.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(object.expired());
    // Meaningful only once the object has expired, as asserted just before; until then the folder
    // may still exist.
    EXPECT_FALSE(QFile::exists(device));
}

// Errors in the worker do not reach the caller as exceptions. They show as Done without Success,
// an empty device name and an error as the last log line.
TEST_F(VssUtilsTest, ThreadFailsWhereNoSnapshotCanBeMade)
{
    // The first case fails while the volume is added, since big has more files than the provider
    // takes. The second fails earlier, because there is no provider at all.
    struct Case {
        const char *Name;
        bool Service;
        QString Drive;
        QString Error;
    } cases[] = {
        {"no provider fits", true, FBig,
         QStringLiteral("ERROR : TVolumeShadowCopy.AddToSnapshotSet:VssBackupComponents.AddToSnapshotSet "
                        "(VSS: specified volume is not supported)")},
        {"no service", false, FVol, QStringLiteral("ERROR : Snapshots could not be initialized on this system!")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.Name);
        QFile::remove(FLog);
        // The empty provider list stays in force until TearDown, so this case has to come last.
        if (!k.Service) {
            const TSnapshotProviders none;
            SetSnapshotProvidersForTest(&none);
        }
        auto t = CreateVssThread(k.Drive, true);
        t->SetLogFileName(FLog);
        t->SetWriteLog(true);
        t->Start();
        ASSERT_TRUE(t->WaitFor(20000));
        EXPECT_TRUE(t->Done());
        EXPECT_FALSE(t->Success());
        EXPECT_TRUE(t->ShadowDeviceName().isEmpty());
        const QStringList log = FileLines(FLog);
        EXPECT_EQ(log.last(), k.Error);
        if (!k.Service) {
            // The whole log is three lines: the start, an empty line and the error. Not even the
            // first initialization step is logged.
            EXPECT_EQ(log, (QStringList{QStringLiteral("Starting snapshot creation for \"%1\"").arg(FVol), QString(), k.Error}));
        }
    }
}

// A device mounted twice is asked for by the mount point that holds the
// source, so the snapshot stands for that mount.
TEST_F(VssUtilsTest, VolumeNameOfDriveNamesTheMountThatHoldsTheSource)
{
    const QString bind = FRoot + QStringLiteral("/bind");
    // The new entry has the same device number, 8:17, as vol but shows the device's folder /data.
    // The bind folder is not created here, as the lookup goes by the table alone.
    WriteBytes(FRoot + QStringLiteral("/mountinfo"),
               ReadBytes(FRoot + QStringLiteral("/mountinfo"))
                   + "42 21 8:17 /data " + bind.toUtf8() + " rw - ext4 /dev/vssa1 rw\n");
    // vol shows the root of its device, so the device name is enough. bind shows only a folder of
    // it, so the mount point itself is the volume name. A path below neither falls to the root
    // mount, and a relative path gives two empty strings.
    struct Case {
        QString Path;
        QString Volume;
        QString MountPoint;
    } cases[] = {
        {FVol + QStringLiteral("/data"), QStringLiteral("/dev/vssa1"), FVol},
        {bind + QStringLiteral("/x"), bind, bind},
        {FRoot + QStringLiteral("/other"), QStringLiteral("/dev/sda1"), QStringLiteral("/")},
        {QStringLiteral("relative/path"), QString(), QString()},
    };
    for (const Case &k : cases) {
        QString mount;
        EXPECT_EQ(VolumeNameOfDrive(k.Path, mount), k.Volume) << k.Path.toStdString();
        EXPECT_EQ(mount, k.MountPoint) << k.Path.toStdString();
    }
}

// A source on a mount that shows another folder of its device is
// snapshotted by that mount point; the writers' file sets are named alike,
// so a component there stays in the backup and one on the device's other
// mount (not in the snapshot) does not.
TEST_F(VssUtilsTest, ThreadKeepsTheWriterComponentsOfTheMountItSnapshots)
{
    const QString bind = FRoot + QStringLiteral("/bind");
    // Unlike in the lookup test, the folder must exist here, because a snapshot of it is really
    // made.
    QDir().mkpath(bind + QStringLiteral("/db"));
    WriteBytes(FRoot + QStringLiteral("/mountinfo"), ReadBytes(FRoot + QStringLiteral("/mountinfo"))
                                                        + "42 21 8:17 /data " + bind.toUtf8() + " rw - ext4 /dev/vssa1 rw\n");
    // Both writers have files on the same device, but only the first one's path lies on the mount
    // that is snapshotted.
    SetWriters({Writer(QStringLiteral("Bound"), bind + QStringLiteral("/db")),
                Writer(QStringLiteral("Other"), FVol + QStringLiteral("/data"))});
    auto t = CreateVssThread(bind + QStringLiteral("/db"), true);
    t->SetLogFileName(FLog);
    t->SetWriteLog(true);
    t->Start();
    ASSERT_TRUE(t->WaitFor(20000));
    ASSERT_TRUE(t->Success());
    const QStringList log = FileLines(FLog);
    // The volume name and the mount point in brackets are the same here, since the mount was asked
    // for by its path.
    EXPECT_IN_ORDER(log, QStringLiteral(" * Writer \"Bound\":"), QStringLiteral("  - Add component \\Store\\Data"),
                    QStringLiteral("- Adding volume %1 [%1] to the shadow set...").arg(bind));
    // Exactly one component is added; a second would mean that the device was compared instead of
    // the mount point.
    EXPECT_EQ(log.filter(QStringLiteral("Add component")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("    Component \"\\Store\\Data\" from writer \"Other\" is excluded from "
                                            "backup (it requires \"%1\" in the shadow set)")
                                 .arg(FVol)));
}

// The flag covers just the case that security was already set up in this process. Without it the
// same result is raised as an error, with the system's text in the message.
TEST_F(VssUtilsTest, ComSecurityTooLateIsAcceptedOnlyWhenAllowed)
{
    EXPECT_NO_THROW(CheckComSecurityResult(RPC_E_TOO_LATE, true));
    // S_FALSE is a success code, so it passes whatever the flag says.
    EXPECT_NO_THROW(CheckComSecurityResult(S_FALSE, false));
    try {
        CheckComSecurityResult(RPC_E_TOO_LATE, false);
        FAIL() << "no exception";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.ErrorCode(), RPC_E_TOO_LATE);
        EXPECT_EQ(e.Message(), QStringLiteral("ERROR : COM call \"CoInitializeSecurity\" failed. (Security must be "
                                              "initialized before any interfaces are marshalled or unmarshalled. It "
                                              "cannot be changed once initialized.)"));
    }
}

// Two snapshots of vol made one after the other; a third client lists and
// deletes them.
TEST_F(VssUtilsTest, ListingAndDeletingSnapshots)
{
    // The lister makes no snapshots of its own, so what it finds and deletes shows that the calls
    // reach beyond the client's own sets.
    auto lister = Client();
    lister->Initialize(0, QString(), false);
    // The null identifier asks for all shadow copies in the system, and at this point there are
    // none.
    lister->QuerySnapshotSet(GUID_NULL);
    EXPECT_IN_ORDER(FileLines(FLog), QStringLiteral("Querying all shadow copies in the system ..."), QString(), QString(),
                    QStringLiteral("There are no shadow copies in the system"), QString());

    auto first = Client();
    first->Initialize(kVssContextNoWriters, QString(), false);
    first->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    const QString firstDevice = first->GetLastShadowDeviceName();
    // Keeps the two creation times apart, so that it is clear which snapshot is the oldest.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = Client();
    second->Initialize(kVssContextNoWriters, QString(), false);
    second->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    const QString secondDevice = second->GetLastShadowDeviceName();
    const TGUID firstId = first->LatestSnapshotIdList().at(0);

    QFile::remove(FLog);
    // Starts a new log for the listing, so that the count of two snapshots is not mixed with
    // earlier lines.
    lister->SetWriteLog(false);
    lister->SetWriteLog(true);
    lister->QuerySnapshotSet(GUID_NULL);
    QStringList log = FileLines(FLog);
    EXPECT_EQ(log.filter(QStringLiteral("* SNAPSHOT ID = ")).size(), 2);
    EXPECT_IN_ORDER(log, QStringLiteral("* SNAPSHOT ID = %1 ...").arg(GuidToString(firstId)),
                    QStringLiteral("   - Shadow copy Set: %1").arg(GuidToString(first->LatestSnapshotSetID())),
                    QStringLiteral("   - Original count of shadow copies = 1"),
                    QStringLiteral("   - Original Volume name: /dev/vssa1 [%1]").arg(FVol),
                    QStringLiteral("   - Shadow copy device name: %1").arg(firstDevice),
                    QStringLiteral("   - Attributes:  Auto_Release No_Writers"), QString());

    // The oldest of vol goes; big has none.
    QFile::remove(FLog);
    lister->SetWriteLog(false);
    lister->SetWriteLog(true);
    lister->DeleteOldestSnapshot(QStringLiteral("/dev/vssa1"));
    // The volume may be given by its mount point as well as by its device. Having nothing to
    // delete is logged and is no error.
    lister->DeleteOldestSnapshot(FBig);
    log = FileLines(FLog);
    ASSERT_FALSE(log.isEmpty());
    // The provider's identifier stands between the two parts checked here and is not compared.
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("- Deleting shadow copy \"%1\" on /dev/vssa1 from provider \"")
                                           .arg(GuidToString(firstId))))
        << log.first().toStdString();
    EXPECT_TRUE(log.first().endsWith(QStringLiteral("[$00000010] ...")));
    EXPECT_IN_ORDER(log, QString(), QStringLiteral("There are no shadow copies on the system"), QString());
    EXPECT_FALSE(QFile::exists(firstDevice));
    // Only the oldest one goes; the later snapshot of the same volume must stay.
    EXPECT_TRUE(QFile::exists(secondDevice));

    // A snapshot that is gone cannot be deleted again.
    try {
        lister->DeleteSnapshot(firstId);
        FAIL() << "no exception";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.ErrorCode(), VSS_E_OBJECT_NOT_FOUND);
    }
    // The failure is both thrown and logged, after the line that announces the deletion.
    EXPECT_IN_ORDER(FileLines(FLog), QStringLiteral("- Deleting shadow copy \"%1\" ...").arg(GuidToString(firstId)),
                    QStringLiteral("Error while deleting shadow copies ..."),
                    QStringLiteral("ERROR : COM call \"TVolumeShadowCopy.DeleteSnapshotSet:VssBackupComponents."
                                   "DeleteSnapshots\" failed."));

    // Deletes by the identifier of the set, where the calls before went by volume and by single
    // snapshot.
    lister->DeleteSnapshotSet(second->LatestSnapshotSetID());
    EXPECT_FALSE(QFile::exists(secondDevice));

    // Exposed remotely without an exposed path.
    auto third = Client();
    third->Initialize(kVssContextNoWriters | VSS_VOLSNAP_ATTR_EXPOSED_REMOTELY, QString(), false);
    third->CreateSnapshotSet(QStringLiteral("/dev/vssa1"));
    const QString thirdDevice = third->GetLastShadowDeviceName();
    QFile::remove(FLog);
    lister->SetWriteLog(false);
    lister->SetWriteLog(true);
    lister->GetSnapshotProperties(third->LatestSnapshotIdList().at(0));
    log = FileLines(FLog);
    EXPECT_EQ(log.value(0), QStringLiteral("- Properties of shadow copy \"%1\" ...")
                                .arg(GuidToString(third->LatestSnapshotIdList().at(0))));
    // With an empty path the first line ends after "as ", trailing space included, and the "Not
    // Exposed" line still follows.
    EXPECT_IN_ORDER(log, QStringLiteral("   - Shadow copy device name: %1").arg(thirdDevice),
                    QStringLiteral("   - Exposed remotely as "), QStringLiteral("   - Not Exposed"));
    lister->DeleteAllSnapshots();
    EXPECT_FALSE(QFile::exists(thirdDevice));
}

// Covers three outcomes: exit code 0, another exit code, and a program that cannot be started.
// Only the first returns normally; the other two throw different exceptions.
TEST_F(VssUtilsTest, ExecuteCommandNeedsExitCodeZero)
{
    auto c = Client();
    // The rule of 53 dashes is logged before and after the command.
    const QString dashes(53, QLatin1Char('-'));
    EXPECT_NO_THROW(c->ExecuteCommand(QStringLiteral("/bin/sh"), QStringLiteral("-c 'exit 0'")));
    EXPECT_IN_ORDER(FileLines(FLog), dashes, QStringLiteral("- Executing command \"/bin/sh -c 'exit 0'\" ..."),
                    QStringLiteral("- Command completed."), dashes);

    QFile::remove(FLog);
    c->SetWriteLog(false);
    c->SetWriteLog(true);
    try {
        c->ExecuteCommand(QStringLiteral("/bin/sh"), QStringLiteral("-c 'exit 3'"));
        FAIL() << "no exception";
    } catch (const EOleSysError &) {
        FAIL() << "wrong exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Catastrophic failure"));
    }
    // "Command completed" only says that the process ended, so it is logged for exit code 3 too.
    // The error line names the program without its arguments.
    EXPECT_IN_ORDER(FileLines(FLog), QStringLiteral("- Command completed."), dashes,
                    QStringLiteral("ERROR : Command line \"/bin/sh\" failed!. Aborting the backup ..."),
                    QStringLiteral("- Returned error code: 3"));

    QFile::remove(FLog);
    c->SetWriteLog(false);
    c->SetWriteLog(true);
    const QString missing = FRoot + QStringLiteral("/no such program");
    try {
        c->ExecuteCommand(missing, QString());
        FAIL() << "no exception";
    } catch (const EOSError &e) {
        // 2 is the system's code for a file that does not exist; the log shows the same number as
        // GetLastError.
        EXPECT_EQ(e.ErrorCode(), 2u);
    }
    const QStringList log = FileLines(FLog);
    EXPECT_IN_ORDER(log, QString(), QStringLiteral("ERROR : Win32 call \"CreateProcess('%1' )\" failed.").arg(missing),
                    QStringLiteral(" - GetLastError = 2"), dashes);
    // The program never ran, so there is no completion to report, although the closing dashes are
    // still written.
    EXPECT_FALSE(log.contains(QStringLiteral("- Command completed.")));
}

} // namespace
} // namespace vl
