/*
 * Drives the volume shadow copy service through one backup-components object, from taking a
 * snapshot set to querying and deleting shadow copies, and logs the steps. Initialize has to come
 * first, because the service calls go through Components(), which throws while no object exists.
 * CreateSnapshotSet then runs the sequence and leaves context bits, writer list and snapshot ids
 * as state for later calls. Failed results become exceptions through CheckResult, and asynchronous
 * operations are waited for before the next step. TVssThread runs this for one drive, turns
 * exceptions into a stored error text and afterwards maps live paths into the snapshot. The log
 * has a lock of its own, since two threads write to it.
 */
#include "engine/VssUtils.h"

#include "core/Drives.h"
#include "core/FileTimes.h"
#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Translate.h"
#include "engine/WinExecute.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/Terminal.h"
#include "platform/Volumes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vl {

namespace {

// One row of the table below. ShowStatusFmt fills both texts with the same argument, so a
// placeholder in one needs its counterpart in the other.
struct TStatusEntry {
    const char *Log;
    const char *Status; // marked for translation
};

// The status table: the log gets the English text, the callback the
// translation of the second text.
const TStatusEntry kStatus[vssStatusCount] = {
    {"Snapshots could not be initialized on this system!",
     VL_TR_NOOP("Snapshots could not be initialized on this system!")},
    {"Initializing IVssBackupComponents Interface ...", VL_TR_NOOP("Initializing IVssBackupComponents Interface ...")},
    {"Initialize writer metadata ...", VL_TR_NOOP("Initialize writer metadata ...")},
    {"Gathering writer metadata ...", VL_TR_NOOP("Gathering writer metadata ...")},
    {"Gathering writer status ...", VL_TR_NOOP("Gathering writer status ...")},
    {"Discover directly excluded components ...", VL_TR_NOOP("Discover directly excluded components ...")},
    {"Discover components that reside outside the shadow set ...",
     VL_TR_NOOP("Discover components that reside outside the shadow set ...")},
    {"Discover all excluded components ...", VL_TR_NOOP("Discover all excluded components ...")},
    {"Discover excluded writes ...", VL_TR_NOOP("Discover excluded writers ...")},
    {"Discover explicitly included components ...", VL_TR_NOOP("Discover explicitly included components ...")},
    {"Select explicitly included components ...", VL_TR_NOOP("Select explicitly included components ...")},
    {"Saving the backup components document ...", VL_TR_NOOP("Saving the backup components document ...")},
    {"Add volumes to snapshot set ...", VL_TR_NOOP("Add volumes to snapshot set ...")},
    {"Preparing for backup ...", VL_TR_NOOP("Preparing for backup ...")},
    {"Creating the shadow copy ...", VL_TR_NOOP("Creating the shadow copy ...")},
    {"Shadow copy set successfully created", VL_TR_NOOP("Shadow copy set successfully created")},
    {"Querying all shadow copies in the system ...", VL_TR_NOOP("Querying all shadow copies in the system ...")},
    {"Querying all shadow copies with the SnapshotSetID %s ...",
     VL_TR_NOOP("Querying all shadow copies with the SnapshotSetID %s ...")},
    {"Creating shadow set {%s} ...", VL_TR_NOOP("Creating shadow set {%s} ...")},
    {"Completing the backup ...", VL_TR_NOOP("Completing the backup ...")},
};

// Messages carry CR LF breaks; WriteLineToLog turns them into single line feeds before they reach
// the file.
const QString kCrLf = QStringLiteral("\r\n");

QString Str(const char *s)
{
    return QString::fromUtf8(s);
}

// COM has no counterpart here: the service is a library in this process,
// so the per-thread initialisation always succeeds and its undo is empty.
HRESULT CoInitialize()
{
    return S_OK;
}
void CoUninitialize() {}

// Likewise the process-wide security set-up.
HRESULT InitializeComSecurity()
{
    return S_OK;
}

// Joins the short date and long time formats with a space, so a creation time follows the
// program's format settings and is shown in local time.
QString SnapshotTimeText(int64_t FileTime)
{
    const TFormatSettings &fs = FormatSettings();
    return FormatDateTime(fs.ShortDateFormat + QLatin1Char(' ') + fs.LongTimeFormat,
                          FileTimeToLocalDateTime(static_cast<TFileTime>(FileTime)));
}

// Logs the failed call, its code and the system's text if a log callback is set, then throws
// EOSError with the same code. It does not return, so a caller needs no path after it.
[[noreturn]] void RaiseWin32Error(uint32_t Code, const QString &Text, const TOutputString &Log)
{
    if (Log) {
        Log(GuardedFormat(QStringLiteral("\r\nERROR : Win32 call \"%s\" failed."), Text));
        Log(GuardedFormat(QStringLiteral(" - GetLastError = %d"), Code));
        Log(GuardedFormat(QStringLiteral(" - Error text: %s"), SystemErrorMessage(Code)));
    }
    throw EOSError(SystemErrorMessage(Code), Code);
}

} // namespace

// An index outside 0 to vssStatusCount - 1 gives a null string instead of a read past the table.
QString VssStatusLogText(int Index)
{
    return Index >= 0 && Index < vssStatusCount ? Str(kStatus[Index].Log) : QString();
}

// Has the same range check as the log text. The translation is looked up at each call, because the
// table holds just the untranslated source.
QString VssStatusText(int Index)
{
    return Index >= 0 && Index < vssStatusCount ? Tr(kStatus[Index].Status) : QString();
}

// The service counts states from 1 and the array from 0: state 1 gives "stable", state 6 the first
// of the failed texts. A value outside the range, such as 0, comes back as "Unknown constant: 0".
QString WriterStateText(int32_t State)
{
    static const char *const texts[] = {
        "Writer state : stable",
        "Writer state : waiting for freeze",
        "Writer state : waiting for thaw",
        "Writer state : waiting for post snapshot",
        "Writer state : waiting for backup complete",
        "Writer state : failed at identy",
        "Writer state : failed at prepare backup",
        "Writer state : failed at prepare snapshot",
        "Writer state : failed at freeze",
        "Writer state : failed at thaw",
        "Writer state : failed at post snapshot",
        "Writer state : failed at backup complete",
        "Writer state : failed at restore",
        "Writer state : failed at post restore",
    };
    // The upper bound has to equal the number of texts; another text needs it raised.
    if (State >= 1 && State <= 14)
        return Str(texts[State - 1]);
    return GuardedFormat(QStringLiteral("Unknown constant: %d"), State);
}

// ---- TVolumeShadowCopy ----

TVolumeShadowCopy::TVolumeShadowCopy() : fLogFileName(TempDirectory() + QStringLiteral("VssUtils.log")) {}

// The order matters. Closing the log first turns late log calls into no-ops, the writers go before
// the service object, and CoUninitialize comes last, and only if Initialize got past CoInitialize.
TVolumeShadowCopy::~TVolumeShadowCopy()
{
    CloseLogFile();
    FWriterList.clear();
    FVssBackupComponents.reset();
    if (FCoInitializeCalled)
        CoUninitialize();
}

// Callers treat a return from here as success and go on to use what the call filled in, so a
// failure has to leave as an exception. S_FALSE must pass, since QuerySnapshotSet tests for it
// afterwards. Text names the method and the call.
void TVolumeShadowCopy::CheckResult(HRESULT Result, const QString &Text)
{
    CheckComCall(Result, Text, [this](const QString &s) { WriteLineToLog(s); });
}

// Turns use before Initialize, or after it could not create the object, into the "could not be
// initialized" error instead of a null dereference.
IVssBackupComponents &TVolumeShadowCopy::Components()
{
    if (!FVssBackupComponents)
        throw EVssError(Tr(kStatus[vssNotInitialized].Status));
    return *FVssBackupComponents;
}

// The null QString tells ShowStatusFmt that there is no argument, so the text is used without
// formatting.
void TVolumeShadowCopy::ShowStatus(int Index, uint8_t Flags)
{
    ShowStatusFmt(Index, QString(), Flags);
}

// Sends the translated text to the callback and the English one to the log. The break flags change
// the log text alone; the callback gets the plain status.
void TVolumeShadowCopy::ShowStatusFmt(int Index, const QString &Arg, uint8_t Flags)
{
    QString status = VssStatusText(Index);
    QString log = VssStatusLogText(Index);
    // The test is for null, not for empty: an empty argument that is not null still fills the
    // placeholder, while a null one leaves the text as it stands in the table.
    if (!Arg.isNull()) {
        status = GuardedFormat(status, Arg);
        log = GuardedFormat(log, Arg);
    }
    if (fShowStatus)
        fShowStatus(status);
    // This test just saves building the line. WriteLineToLog checks again under its lock, so a log
    // closed in between simply gets nothing.
    if (IsLogging()) {
        if (Flags & ssBreakBefore)
            log.prepend(kCrLf);
        if (Flags & ssBreakAfter)
            log.append(kCrLf);
        WriteLineToLog(log);
    }
}

// Creates the service object and prepares it in the order the service expects: first for backup or
// restore, then the context, then the backup state. AContext is kept because its bits later decide
// whether writers take part and how far CreateSnapshotSet goes.
void TVolumeShadowCopy::Initialize(uint32_t AContext, const QString &AXmlDoc, bool ADuringRestore)
{
    WriteLineToLog(QString());
    if (!IsVssApiLoaded())
        throw EVssError(Tr(kStatus[vssNotInitialized].Status));
    ShowStatus(vssInitializing);
    CheckResult(CoInitialize(), QStringLiteral("TVolumeShadowCopy.Initialize:CoInitialize"));
    // Set as soon as the call has passed, so the destructor undoes it even if a later step here
    // throws.
    FCoInitializeCalled = true;
    CheckResult(CreateVssBackupComponents(FVssBackupComponents),
                QStringLiteral("TVolumeShadowCopy.Initialize:CreateVssBackupComponents"));
    FDuringRestore = ADuringRestore;
    if (FDuringRestore)
        CheckResult(Components().InitializeForRestore(AXmlDoc),
                    QStringLiteral("TVolumeShadowCopy.Initialize:VssBackupComponents.InitializeForRestore"));
    else
        CheckResult(Components().InitializeForBackup(AXmlDoc),
                    QStringLiteral("TVolumeShadowCopy.Initialize:VssBackupComponents.InitializeForBackup"));
    FVssContext = AContext;
    // Zero leaves the service's default context in place and skips the call; TVssThread works this
    // way.
    if (FVssContext != 0)
        CheckResult(Components().SetContext(static_cast<int32_t>(AContext)),
                    QStringLiteral("TVolumeShadowCopy.Initialize:VssBackupComponents.SetContext"));
    // The arguments ask for components selected one by one, no bootable system state, a copy
    // backup and no partial files. A copy backup leaves the writers' own backup history alone, so
    // it does not disturb other backup schedules.
    CheckResult(Components().SetBackupState(true, false, VSS_BT_COPY, false),
                QStringLiteral("TVolumeShadowCopy.Initialize:VssBackupComponents.SetBackupState"));
}

// Blocks without a time limit until the operation has ended, and returns normally only if the
// operation itself succeeded.
void TVolumeShadowCopy::WaitAndCheckForAsyncOperation(IVssAsync *Async)
{
    WriteLineToLog(QStringLiteral("  => Waiting for the asynchronous operation to finish ..."));
    // Covers a start call that reported success but handed back no object. The line after it
    // dereferences Async, so this relies on CheckResult throwing for E_UNEXPECTED.
    if (!Async)
        CheckResult(E_UNEXPECTED, QStringLiteral("TVolumeShadowCopy.WaitAndCheckForAsyncOperation:Async.Wait"));
    CheckResult(Async->Wait(INFINITE), QStringLiteral("TVolumeShadowCopy.WaitAndCheckForAsyncOperation:Async.Wait"));
    HRESULT returned = S_OK;
    CheckResult(Async->QueryStatus(returned, nullptr),
                QStringLiteral("TVolumeShadowCopy.WaitAndCheckForAsyncOperation:Async.QueryStatus"));
    // Wait and QueryStatus can both succeed for an operation that failed, because they just say
    // that it ended and could be asked. Its own result therefore needs a third check.
    CheckResult(returned, QStringLiteral("TVolumeShadowCopy.WaitAndCheckForAsyncOperation:Async.QueryStatus:hrReturned"));
}

// Start points to the service method that begins the work and fills in the async object; Text
// names that method if the start fails. The local shared pointer keeps the object alive until the
// wait is over.
void TVolumeShadowCopy::RunAsyncOperation(HRESULT (IVssBackupComponents::*Start)(std::shared_ptr<IVssAsync> &),
                                          const QString &Text)
{
    std::shared_ptr<IVssAsync> async;
    CheckResult((Components().*Start)(async), Text);
    WaitAndCheckForAsyncOperation(async.get());
}

// Metadata can be read only once the gathering has finished, so InitializeWriterMetadata has to
// follow the wait.
void TVolumeShadowCopy::GatherWriterMetadata()
{
    ShowStatus(vssGatherWriterMetadata);
    RunAsyncOperation(&IVssBackupComponents::GatherWriterMetadata,
                      QStringLiteral("TVolumeShadowCopy.GatherWriterMetadata:VssBackupComponents.GatherWriterMetadata"));
    InitializeWriterMetadata();
}

// Appends one writer per metadata entry to what FWriterList already holds. Component selection,
// the check for selected writers and SetBackupSucceeded all work from this list.
void TVolumeShadowCopy::InitializeWriterMetadata()
{
    ShowStatus(vssInitWriterMetadata);
    uint32_t count = 0;
    CheckResult(Components().GetWriterMetadataCount(count),
                QStringLiteral("TVolumeShadowCopy.InitializeWriterMetadata:VssBackupComponents.GetWriterMetadataCount"));
    for (uint32_t i = 0; i < count; ++i) {
        VSS_ID instance;
        std::shared_ptr<IVssExamineWriterMetadata> metadata;
        CheckResult(Components().GetWriterMetadata(i, instance, metadata),
                    QStringLiteral("TVolumeShadowCopy.InitializeWriterMetadata:VssBackupComponents.GetWriterMetadata"));
        // Success without an object is treated as a failure here, because the reference passed to
        // Initialize below needs a real one.
        if (!metadata)
            CheckResult(E_UNEXPECTED,
                        QStringLiteral("TVolumeShadowCopy.InitializeWriterMetadata:VssBackupComponents.GetWriterMetadata"));
        // The callback captures this, so a writer must not outlive the object; the destructor
        // clears the list for that reason too.
        auto writer = std::make_unique<TVssWriter>([this](const QString &s) { WriteLineToLog(s); });
        // Appended before it is initialised, so a writer that fails half-way
        // is still freed with the list.
        TVssWriter &w = *writer;
        // The move empties the local pointer, but w still refers to the writer, which the list now
        // owns and which stays where it is when the list grows.
        FWriterList.push_back(std::move(writer));
        w.Initialize(*metadata);
    }
}

// The service hands out writer states as of the last gathering, so this has to run again before a
// check that should see the effect of the latest step.
void TVolumeShadowCopy::GatherWriterStatus()
{
    ShowStatus(vssGatherWriterStatus);
    RunAsyncOperation(&IVssBackupComponents::GatherWriterStatus,
                      QStringLiteral("TVolumeShadowCopy.GatherWriterStatus:ssBackupComponents.GatherWriterStatus"));
}

void TVolumeShadowCopy::ListWriterMetadata(bool bListDetailedInfo)
{
    // The vl:: is needed: inside the class the member of the same name hides the free function.
    vl::ListWriterMetadata(FWriterList, bListDetailedInfo, [this](const QString &s) { WriteLineToLog(s); });
}

// InstanceId is kept as text, so the GUID is converted and compared without regard to case. An
// instance that is not in FWriterList, or is marked excluded, counts as not selected.
bool TVolumeShadowCopy::IsWriterSelected(const TGUID &InstanceId) const
{
    const QString id = GuidToString(InstanceId);
    for (const auto &w : FWriterList)
        if (w->InstanceId.compare(id, Qt::CaseInsensitive) == 0 && !w->IsExcluded)
            return true;
    return false;
}

// Throws if a writer that takes part in the backup reports a failed state; an excluded writer may
// fail without stopping it. Runs after the steps that involve writers: PrepareForBackup,
// DoSnapshotSet and BackupComplete.
void TVolumeShadowCopy::CheckSelectedWriterStatus()
{
    // A context without writers has no states to gather, and CreateSnapshotSet has not filled the
    // writer list either.
    if (FVssContext & kVssContextNoWriters)
        return;
    GatherWriterStatus();
    uint32_t count = 0;
    CheckResult(Components().GetWriterStatusCount(count),
                QStringLiteral("TVolumeShadowCopy.CheckSelectedWriterStatus:VssBackupComponents.GetWriterStatusCount"));
    for (uint32_t i = 0; i < count; ++i) {
        VSS_ID instance, writer;
        QString name;
        VSS_WRITER_STATE state = VSS_WS_UNKNOWN;
        HRESULT failure = S_OK;
        CheckResult(Components().GetWriterStatus(i, instance, writer, name, state, failure),
                    QStringLiteral("TVolumeShadowCopy.CheckSelectedWriterStatus:VssBackupComponents.GetWriterStatus"));
        // The failed states are one unbroken block, 6 to 14 in WriterStateText. State 5, waiting
        // for backup complete, therefore passes, while 9, failed at freeze, stops the backup.
        if (IsWriterSelected(instance) && state >= VSS_WS_FAILED_AT_IDENTIFY && state <= VSS_WS_FAILED_AT_POST_RESTORE) {
            // The failure code and both ids are logged before the throw, because the exception
            // carries just the state text and number.
            WriteLineToLog(GuardedFormat(QStringLiteral("ERROR : Selected writer \"%s\" is in failed state!\r\nStatus: "
                                                        "%d (%s)\r\nWriter Failure code : $%.8x\r\nWriter ID : "
                                                        "{%s}\r\nInstance ID : {%s}"),
                                         name, int32_t(state), WriterStateText(state), uint32_t(failure),
                                         GuidToString(writer), GuidToString(instance)));
            // The state names the failure; an empty message would leave the
            // thread's "ERROR : " line blank.
            throw EOleSysError(WriterStateText(state), state);
        }
    }
}

// Works on FWriterList, so the metadata must have been gathered first. The two lists are pointers
// so that a caller can pass null for none, as the one-volume CreateSnapshotSet does.
void TVolumeShadowCopy::SelectComponentsForBackup(const QStringList &ShadowSourceVolumes,
                                                  const QStringList *ExcludedWriterAndComponentList,
                                                  const QStringList *IncludedWriterAndComponentList)
{
    vl::SelectComponentsForBackup(FWriterList, ShadowSourceVolumes, ExcludedWriterAndComponentList,
                                  IncludedWriterAndComponentList, FDuringRestore, Components(),
                                  [this](const QString &s) { WriteLineToLog(s); },
                                  [this](int index) { ShowStatus(index); });
}

// Runs the whole sequence for one set. The order is fixed by the service: components are chosen
// from the metadata first, volumes are added to a started set, and writers prepare after that but
// before the snapshot is taken. A failure at any step leaves by exception and skips the rest.
void TVolumeShadowCopy::CreateSnapshotSet(const QStringList &AVolumeList, const QStringList *AExcludedWriterList,
                                          const QStringList *AIncludedWriterList, const QString &AOutXmlFile)
{
    // One context bit drops the metadata, the selection and PrepareForBackup together; preparing
    // without a selection would have nothing to work on.
    const bool writers = !(FVssContext & kVssContextNoWriters);
    if (writers) {
        GatherWriterMetadata();
        SelectComponentsForBackup(AVolumeList, AExcludedWriterList, AIncludedWriterList);
    }
    // Fills FLatestSnapshotSetID, which the status line below and the closing list both use.
    CheckResult(Components().StartSnapshotSet(FLatestSnapshotSetID),
                QStringLiteral("TVolumeShadowCopy.CreateSnapshotSet:VssBackupComponents.StartSnapshotSet"));
    ShowStatusFmt(vssCreatingSet, GuidToString(FLatestSnapshotSetID));
    AddToSnapshotSet(AVolumeList);
    if (writers)
        PrepareForBackup();
    DoSnapshotSet();
    // A fast snapshot ends here: no document is written, even if AOutXmlFile is given, and no list
    // is printed.
    if (FVssContext & kVssContextFastSnapshot) {
        WriteLineToLog(QStringLiteral("\r\nFast snapshot created. Exiting... \r\n"));
        return;
    }
    if (!AOutXmlFile.isEmpty())
        SaveBackupComponentsDocument(AOutXmlFile);
    // A transportable set is meant to be imported elsewhere, so its copies are not listed here.
    // GetLastShadowDeviceName tests the same bit.
    if (!(FVssContext & kVssContextTransportable)) {
        WriteLineToLog(QStringLiteral("\r\nList of created shadow copies:"));
        QuerySnapshotSet(FLatestSnapshotSetID);
    }
}

// Shortcut for one volume: null for both writer lists means none given, and the empty file name
// means no document is saved.
void TVolumeShadowCopy::CreateSnapshotSet(const QString &AVolume)
{
    const QStringList volumes{AVolume};
    CreateSnapshotSet(volumes, nullptr, nullptr, QString());
}

// Collects one snapshot id per volume in the order of AVolumeList. GetLastShadowDeviceName relies
// on that order when it takes the first id.
void TVolumeShadowCopy::AddToSnapshotSet(const QStringList &AVolumeList)
{
    ShowStatus(vssAddVolumes);
    FLatestVolumeList = AVolumeList;
    // Ids of two sets must not mix, so a list that still holds ids from an earlier set stops the
    // call before a volume is added.
    if (!FLatestSnapshotIdList.empty())
        throw EAssertionFailed(QStringLiteral("ASSERTION FAILED : No empty list of latest snapshots"));
    for (const QString &volume : AVolumeList) {
        QString display;
        if (!ShortestMountPath(volume, display))
            display = QStringLiteral("??");
        WriteLineToLog(GuardedFormat(QStringLiteral("- Adding volume %s [%s] to the shadow set..."), volume, display));
        VSS_ID snapshot;
        // The null id leaves the choice of provider to the service.
        CheckResult(Components().AddToSnapshotSet(volume, GUID_NULL, snapshot),
                    QStringLiteral("TVolumeShadowCopy.AddToSnapshotSet:VssBackupComponents.AddToSnapshotSet"));
        FLatestSnapshotIdList.push_back(snapshot);
    }
}

// The writers are checked straight after preparing, so one that failed stops the run before the
// snapshot is taken.
void TVolumeShadowCopy::PrepareForBackup()
{
    ShowStatus(vssPrepareForBackup);
    RunAsyncOperation(&IVssBackupComponents::PrepareForBackup,
                      QStringLiteral("TVolumeShadowCopy.PrepareForBackup:VssBackupComponents.PrepareForBackup"));
    CheckSelectedWriterStatus();
}

// Takes the snapshot of the volumes added so far, so AddToSnapshotSet has to come before it.
void TVolumeShadowCopy::DoSnapshotSet()
{
    ShowStatus(vssCreating);
    RunAsyncOperation(&IVssBackupComponents::DoSnapshotSet,
                      QStringLiteral("TVolumeShadowCopy.DoSnapshotSet:VssBackupComponents.DoSnapshotSet"));
    // Leaves out the writer check and the "created" status. CreateSnapshotSet tests the same bit
    // and returns right afterwards.
    if (FVssContext & kVssContextFastSnapshot) {
        WriteLineToLog(QStringLiteral("\r\nFast DoSnapshotSet finished.\r\n"));
        return;
    }
    CheckSelectedWriterStatus();
    ShowStatus(vssCreated);
    WriteLineToLog(QString());
}

// Asks the service for the properties of the first id in the list, so for a set of several volumes
// the name belongs to the volume added first. The result is empty for a transportable context or
// when no volume was added.
QString TVolumeShadowCopy::GetLastShadowDeviceName()
{
    QString result;
    if (FVssContext & kVssContextTransportable)
        return result;
    if (!FLatestSnapshotIdList.empty()) {
        VSS_SNAPSHOT_PROP prop;
        CheckResult(Components().GetSnapshotProperties(FLatestSnapshotIdList.front(), prop),
                    QStringLiteral("TVolumeShadowCopy.GetLastShadowDeviceName:VssBackupComponents.GetSnapshotProperties"));
        // Copied out before the next line frees the properties.
        result = prop.m_pwszSnapshotDeviceObject;
        VssFreeSnapshotProperties(prop);
    }
    return result;
}

// Writes the document as UTF-16, low byte first, and replaces an existing file. No byte order mark
// is added here. A file that cannot be created and one that cannot be written raise different
// exceptions.
void TVolumeShadowCopy::SaveBackupComponentsDocument(const QString &AFileName)
{
    ShowStatus(vssSaveDocument);
    QString xml;
    CheckResult(Components().SaveAsXML(xml),
                QStringLiteral("TVolumeShadowCopy.SaveBackupComponentsDocument:VssBackupComponents.SaveAsXML"));
    QByteArray data;
    data.reserve(xml.size() * 2);
    // Splitting by hand gives the same bytes on any machine: U+0041 becomes 41 00 and U+20AC
    // becomes AC 20. A character beyond U+FFFF is two QChars and so takes four bytes. as_const
    // keeps the loop from detaching the string.
    for (QChar c : std::as_const(xml)) {
        data.append(char(c.unicode() & 0xFF));
        data.append(char(c.unicode() >> 8));
    }
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(Tr("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    // QFile buffers its writes, so a full disk may show only at the flush; without that test the
    // document could be cut short unnoticed.
    if (file.write(data) != data.size() || !file.flush())
        throw EWriteError(Tr("Could not write to file \"%1\". %2").arg(AFileName, file.errorString()));
}

// The service takes the outcome per component, not per writer. Components that are not explicitly
// included are skipped, and the same outcome is given to the rest.
void TVolumeShadowCopy::SetBackupSucceeded(bool succeeded)
{
    for (const auto &w : FWriterList) {
        for (const auto &c : w->Components) {
            if (!c->IsExplicitlyIncluded)
                continue;
            VSS_ID instance, writer;
            // The writer list keeps its ids as text while the service takes binary GUIDs.
            StringToGuid(w->InstanceId, instance);
            StringToGuid(w->WriterId, writer);
            CheckResult(Components().SetBackupSucceeded(instance, writer, c->CompType, c->LogicalPath, c->CompName,
                                                        succeeded),
                        QStringLiteral("TVolumeShadowCopy.SetBackupSucceeded:VssBackupComponents.SetBackupSucceeded"));
        }
    }
}

// The closing step with the writers. The outcomes have to be set before the service's
// BackupComplete, because that call is what tells the writers the backup is over; the check
// afterwards catches a writer that failed on it.
void TVolumeShadowCopy::BackupComplete(bool succeeded)
{
    uint32_t count = 0;
    CheckResult(Components().GetWriterComponentsCount(count),
                QStringLiteral("TVolumeShadowCopy.BackupComplete:VssBackupComponents.GetWriterComponentsCount"));
    // Without components there is nothing to mark, and the service's BackupComplete is left out as
    // well.
    if (count == 0) {
        WriteLineToLog(QStringLiteral("- There were no writer components in this backup"));
        return;
    }
    WriteLineToLog(succeeded ? QStringLiteral("- Mark all writers as successfully backed up ... ")
                             : QStringLiteral("- Backup failed. Mark all writers as not successfully backed up ... "));
    SetBackupSucceeded(succeeded);
    ShowStatus(vssCompleting, ssBreakBefore);
    RunAsyncOperation(&IVssBackupComponents::BackupComplete,
                      QStringLiteral("TVolumeShadowCopy.BackupComplete:VssBackupComponents.BackupComplete"));
    CheckSelectedWriterStatus();
}

// ---- Listing, deletion, commands ----

void TVolumeShadowCopy::QuerySnapshotSet(const TGUID &SnapshotSetID)
{
    // A null set id means no filter, so every shadow copy is listed; any other id limits the list
    // to that set.
    const bool all = SnapshotSetID.isNull();
    if (all)
        ShowStatus(vssQueryAll, ssBreakAfter);
    else
        ShowStatusFmt(vssQuerySet, GuidToString(SnapshotSetID), ssBreakAfter);
    std::shared_ptr<IVssEnumObject> objects;
    // The query itself cannot be narrowed to a set, so all snapshots are fetched and the set id is
    // compared in the loop.
    const HRESULT hr = Components().Query(GUID_NULL, VSS_OBJECT_NONE, VSS_OBJECT_SNAPSHOT, objects);
    CheckResult(hr, QStringLiteral("TVolumeShadowCopy.QuerySnapshotSet:VssBackupComponents.Query"));
    // S_FALSE counts as success and says that nothing was found. The message speaks of the whole
    // system, so it is kept for the unfiltered list.
    if (hr == S_FALSE && all) {
        WriteLineToLog(QStringLiteral("\r\nThere are no shadow copies in the system\r\n"));
        return;
    }
    if (!objects)
        return;
    for (;;) {
        VSS_OBJECT_PROP prop;
        uint32_t fetched = 0;
        CheckResult(objects->Next(1, &prop, fetched), QStringLiteral("TVolumeShadowCopy.QuerySnapshotSet:pIEnumSnapshots.Next"));
        // Next reports the end by fetching nothing, not by a failure code, so the count is what
        // ends the loop.
        if (fetched == 0)
            break;
        if (all || prop.Snap.m_SnapshotSetId == SnapshotSetID)
            PrintSnapshotProperties(prop.Snap);
        // Freed for the copies that were filtered out as well as for those printed.
        VssFreeSnapshotProperties(prop.Snap);
    }
}

// Despite its name, the parameter is passed on as the id of a single shadow copy, not of a set.
void TVolumeShadowCopy::GetSnapshotProperties(const TGUID &SnapshotSetID)
{
    WriteLineToLog(GuardedFormat(QStringLiteral("- Properties of shadow copy \"%s\" ..."), GuidToString(SnapshotSetID)));
    VSS_SNAPSHOT_PROP prop;
    const HRESULT hr = Components().GetSnapshotProperties(SnapshotSetID, prop);
    // The extra line goes to the log first; CheckResult then throws, so properties that were not
    // filled in are not printed.
    if (Failed(hr)) {
        WriteLineToLog(QStringLiteral("Error while retrieving properties of shadow copy ..."));
        CheckResult(hr, QStringLiteral("TVolumeShadowCopy.etSnapshotProperties:VssBackupComponents.GetSnapshotProperties"));
    }
    PrintSnapshotProperties(prop);
    VssFreeSnapshotProperties(prop);
}

// The result goes to the log alone, so with the log off it returns before the mount lookup and the
// formatting.
void TVolumeShadowCopy::PrintSnapshotProperties(const VSS_SNAPSHOT_PROP &Prop)
{
    if (!IsLogging())
        return;
    const uint32_t attr = static_cast<uint32_t>(Prop.m_lSnapshotAttributes);
    QString display;
    // A volume without a mount path is no error here; it is listed with a question mark.
    if (!ShortestMountPath(Prop.m_pwszOriginalVolumeName, display))
        display = QStringLiteral("?");
    WriteLineToLog(GuardedFormat(QStringLiteral("* SNAPSHOT ID = %s ..."), GuidToString(Prop.m_SnapshotId)));
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Shadow copy Set: %s"), GuidToString(Prop.m_SnapshotSetId)));
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Original count of shadow copies = %d"), Prop.m_lSnapshotsCount));
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Original Volume name: %s [%s]"), Prop.m_pwszOriginalVolumeName, display));
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Creation Time: %s"), SnapshotTimeText(Prop.m_tsCreationTimestamp)));
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Shadow copy device name: %s"), Prop.m_pwszSnapshotDeviceObject));
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Originating machine: %s"), Prop.m_pwszOriginatingMachine));
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Service machine: %s"), Prop.m_pwszServiceMachine));
    if (attr & VSS_VOLSNAP_ATTR_EXPOSED_LOCALLY) {
        WriteLineToLog(GuardedFormat(QStringLiteral("   - Exposed locally as: %s"), Prop.m_pwszExposedName));
    } else if (attr & VSS_VOLSNAP_ATTR_EXPOSED_REMOTELY) {
        WriteLineToLog(GuardedFormat(QStringLiteral("   - Exposed remotely as %s"), Prop.m_pwszExposedName));
        if (!Prop.m_pwszExposedPath.isEmpty())
            WriteLineToLog(GuardedFormat(QStringLiteral("   - Path exposed: %s"), Prop.m_pwszExposedPath));
        else
            WriteLineToLog(QStringLiteral("   - Not Exposed"));
    }
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Provider id: %s"), GuidToString(Prop.m_ProviderId)));
    // Set bits add their word with a leading space. Releasing is stated either way, so the text is
    // not empty even when no bit is set: 0 gives " Auto_Release".
    QString attributes;
    if (attr & VSS_VOLSNAP_ATTR_TRANSPORTABLE)
        attributes += QStringLiteral(" Transportable");
    attributes += (attr & VSS_VOLSNAP_ATTR_NO_AUTO_RELEASE) ? QStringLiteral(" No_Auto_Release")
                                                            : QStringLiteral(" Auto_Release");
    if (attr & VSS_VOLSNAP_ATTR_PERSISTENT)
        attributes += QStringLiteral(" Persistent");
    if (attr & VSS_VOLSNAP_ATTR_CLIENT_ACCESSIBLE)
        attributes += QStringLiteral(" Client_accessible");
    if (attr & VSS_VOLSNAP_ATTR_HARDWARE_ASSISTED)
        attributes += QStringLiteral(" Hardware");
    if (attr & VSS_VOLSNAP_ATTR_NO_WRITERS)
        attributes += QStringLiteral(" No_Writers");
    if (attr & VSS_VOLSNAP_ATTR_IMPORTED)
        attributes += QStringLiteral(" Imported");
    if (attr & VSS_VOLSNAP_ATTR_PLEX)
        attributes += QStringLiteral(" Plex");
    if (attr & VSS_VOLSNAP_ATTR_DIFFERENTIAL)
        attributes += QStringLiteral(" Differential");
    WriteLineToLog(GuardedFormat(QStringLiteral("   - Attributes: %s"), attributes));
    WriteLineToLog(QString());
}

// Common end of the deletions: success returns silently, failure logs the id that stopped the
// service and then throws. Nondeleted is a reference, so it shows the value filled in by the
// DeleteSnapshots call in the same argument list, whatever order the arguments are evaluated in.
void TVolumeShadowCopy::CheckDeletion(HRESULT Result, const TGUID &Nondeleted, const QString &Text)
{
    if (!Failed(Result))
        return;
    WriteLineToLog(QStringLiteral("Error while deleting shadow copies ..."));
    WriteLineToLog(GuardedFormat(QStringLiteral("- Last shadow copy that could not be deleted: \"%s\""),
                                 GuidToString(Nondeleted)));
    CheckResult(Result, Text);
}

void TVolumeShadowCopy::DeleteSnapshot(const TGUID &snapshotID)
{
    WriteLineToLog(GuardedFormat(QStringLiteral("- Deleting shadow copy \"%s\" ..."), GuidToString(snapshotID)));
    int32_t deleted = 0;
    VSS_ID nondeleted;
    // The object type makes the service read the id as a single copy; false asks for no forced
    // deletion.
    CheckDeletion(Components().DeleteSnapshots(snapshotID, VSS_OBJECT_SNAPSHOT, false, deleted, nondeleted), nondeleted,
                  QStringLiteral("TVolumeShadowCopy.DeleteSnapshotSet:VssBackupComponents.DeleteSnapshots"));
}

void TVolumeShadowCopy::DeleteSnapshotSet(const TGUID &snapshotSetID)
{
    WriteLineToLog(GuardedFormat(QStringLiteral("- Deleting shadow copy set \"%s\" ..."), GuidToString(snapshotSetID)));
    int32_t deleted = 0;
    VSS_ID nondeleted;
    // Differs from DeleteSnapshot in the object type, which makes the service read the id as that
    // of a whole set.
    CheckDeletion(Components().DeleteSnapshots(snapshotSetID, VSS_OBJECT_SNAPSHOT_SET, false, deleted, nondeleted),
                  nondeleted, QStringLiteral("TVolumeShadowCopy.DeleteSnapshotSet:VssBackupComponents.DeleteSnapshots"));
}

// For callers that already hold the properties, so the log can also name the volume, provider and
// attributes. FailureText tells which operation failed. Prop stays the caller's to free.
void TVolumeShadowCopy::DeleteOneSnapshot(const VSS_SNAPSHOT_PROP &Prop, const QString &FailureText)
{
    WriteLineToLog(GuardedFormat(QStringLiteral("- Deleting shadow copy \"%s\" on %s from provider \"%s\" [$%.8x] ..."),
                                 GuidToString(Prop.m_SnapshotId), Prop.m_pwszOriginalVolumeName,
                                 GuidToString(Prop.m_ProviderId), uint32_t(Prop.m_lSnapshotAttributes)));
    int32_t deleted = 0;
    VSS_ID nondeleted;
    CheckDeletion(Components().DeleteSnapshots(Prop.m_SnapshotId, VSS_OBJECT_SNAPSHOT, false, deleted, nondeleted),
                  nondeleted, FailureText);
}

// Deletes while it enumerates. The first copy that cannot be deleted throws, so the ones after it
// are left in place.
void TVolumeShadowCopy::DeleteAllSnapshots()
{
    std::shared_ptr<IVssEnumObject> objects;
    CheckResult(Components().Query(GUID_NULL, VSS_OBJECT_NONE, VSS_OBJECT_SNAPSHOT, objects),
                QStringLiteral("TVolumeShadowCopy.DeleteAllSnapshots:VssBackupComponents.Query"));
    // An empty result may come without an enumerator; there is then nothing to delete.
    if (!objects)
        return;
    for (;;) {
        VSS_OBJECT_PROP prop;
        uint32_t fetched = 0;
        CheckResult(objects->Next(1, &prop, fetched), QStringLiteral("TVolumeShadowCopy.DeleteAllSnapshots:pIEnumSnapshots.Next"));
        if (fetched == 0)
            break;
        DeleteOneSnapshot(prop.Snap, QStringLiteral("TVolumeShadowCopy.DeleteAllSnapshots:VssBackupComponents.DeleteSnapshots"));
        VssFreeSnapshotProperties(prop.Snap);
    }
}

void TVolumeShadowCopy::DeleteOldestSnapshot(const QString &stringVolumeName)
{
    // A mounted device is already a volume name: taken as a path it would
    // name the volume of /dev instead.
    QString volume = stringVolumeName;
    bool isDevice = false;
    for (const TVolume &v : ListVolumes())
        if (v.Source.compare(volume, Qt::CaseInsensitive) == 0)
            isDevice = true;
    QString normalised;
    // A path that cannot be resolved stays as given and is compared as it stands; if no copy
    // carries that name, the call ends with the message below.
    if (!isDevice && VolumeNameForPath(volume, normalised))
        volume = normalised;

    std::shared_ptr<IVssEnumObject> objects;
    CheckResult(Components().Query(GUID_NULL, VSS_OBJECT_NONE, VSS_OBJECT_SNAPSHOT, objects),
                QStringLiteral("TVolumeShadowCopy.DeleteOldestSnapshot:VssBackupComponents.Query"));
    bool found = false;
    VSS_SNAPSHOT_PROP oldest;
    while (objects) {
        VSS_OBJECT_PROP prop;
        uint32_t fetched = 0;
        CheckResult(objects->Next(1, &prop, fetched),
                    QStringLiteral("TVolumeShadowCopy.DeleteOldestSnapshot:pIEnumSnapshots.Next"));
        if (fetched == 0)
            break;
        // Keeps the smallest creation time seen for this volume. With times 30, 10, 20 it takes
        // 30, replaces it by 10 and keeps that. The found test comes first because oldest holds no
        // time yet, and the strict comparison keeps the earlier entry of two equal ones.
        if (prop.Snap.m_pwszOriginalVolumeName.compare(volume, Qt::CaseInsensitive) == 0
            && (!found || prop.Snap.m_tsCreationTimestamp < oldest.m_tsCreationTimestamp)) {
            // Copied because prop is freed below and ends with this round; the copy is freed after
            // the deletion.
            oldest = prop.Snap;
            found = true;
        }
        VssFreeSnapshotProperties(prop.Snap);
    }
    // Also reached when the query gave no enumerator, since the loop is then skipped.
    if (!found) {
        WriteLineToLog(QStringLiteral("\r\nThere are no shadow copies on the system\r\n"));
        return;
    }
    DeleteOneSnapshot(oldest, QStringLiteral("TVolumeShadowCopy.DeleteAllSnapshots:VssBackupComponents.DeleteSnapshots"));
    VssFreeSnapshotProperties(oldest);
}

// Reads the states last gathered and does not gather them itself, so GatherWriterStatus has to run
// before. Unlike CheckSelectedWriterStatus it reports failed writers without throwing for them.
void TVolumeShadowCopy::ListWriterStatus()
{
    WriteLineToLog(QStringLiteral("Listing writer status ..."));
    uint32_t count = 0;
    CheckResult(Components().GetWriterStatusCount(count), QString());
    WriteLineToLog(GuardedFormat(QStringLiteral("- Number of writers that responded: %u"), count));
    for (size_t i = 0; i < FWriterList.size(); ++i) {
        VSS_ID instance, writer;
        QString name;
        VSS_WRITER_STATE state = VSS_WS_UNKNOWN;
        HRESULT failure = S_OK;
        CheckResult(Components().GetWriterStatus(uint32_t(i), instance, writer, name, state, failure), QString());
        if (IsLogging())
            WriteLineToLog(GuardedFormat(QStringLiteral("\r\n* WRITER \"%s\"\r\n   - Status: %d (%s)\r\n   - Writer Failure "
                                                        "code: $%.8x (%s)\r\n   - Writer ID: %s\r\n   - Instance ID: %s"),
                                         name, int32_t(state), WriterStateText(state), uint32_t(failure),
                                         VssErrorText(failure), GuidToString(writer), GuidToString(instance)));
    }
}

// Runs the command and returns normally only if its result is 0. A failed start, a timeout and a
// nonzero exit code all end in an exception, with the log framed by dashed lines in each case.
void TVolumeShadowCopy::ExecuteCommand(const QString &Command, const QString &Param)
{
    const QString dashes(53, QLatin1Char('-'));
    WriteLineToLog(dashes);
    WriteLineToLog(GuardedFormat(QStringLiteral("- Executing command \"%s %s\" ..."), Command, Param));
    // The command is one shell word whatever it holds; the parameters are
    // shell text.
    const QString cmdLine = QString::fromUtf8(ShellQuote(Command.toUtf8())) + QLatin1Char(' ') + Param;
    const TOutputString log = [this](const QString &s) { WriteLineToLog(s); };
    uint32_t result = 0;
    try {
        result = ExecuteProcess(QString(), cmdLine, QString(), 0, 0, false, nullptr, 65001);
        // Tested before the general case, so that the log names the wait and not the process
        // creation as what failed.
        if (result == WAIT_TIMEOUT)
            RaiseWin32Error(result, QStringLiteral("WaitForSingleObject"), log);
        // An exit code carries kExitCodeBit, which tells a program that returned 5 from system
        // error 5. The system error is raised here; the exit code goes on to the test after the
        // try block.
        if (result != 0 && !(result & kExitCodeBit))
            RaiseWin32Error(result, QStringLiteral("CreateProcess(") + cmdLine + QLatin1Char(')'), log);
        WriteLineToLog(QStringLiteral("- Command completed."));
    } catch (...) {
        // Closes the dashed frame on failure too, then passes the exception on unchanged.
        WriteLineToLog(dashes);
        throw;
    }
    WriteLineToLog(dashes);
    // A nonzero result here is the program's own exit code, since system errors have already been
    // raised above.
    if (result != 0) {
        WriteLineToLog(GuardedFormat(QStringLiteral("ERROR : Command line \"%s\" failed!. Aborting the backup ..."), Command));
        // The marker bit is removed so the log shows the number the program returned.
        WriteLineToLog(GuardedFormat(QStringLiteral("- Returned error code: %d"), int32_t(result & ~kExitCodeBit)));
        throw Exception(VssErrorText(E_UNEXPECTED));
    }
}

// ---- The log ----

bool TVolumeShadowCopy::IsLogging() const
{
    // The flag can change on another thread, so even this read takes the lock. The mutex is not
    // recursive: code that already holds it has to read fWriteLog directly, as WriteLineToLog
    // does.
    std::lock_guard<std::mutex> lock(FLogLock);
    return fWriteLog;
}

// Does nothing while the log is closed, so callers need no test of their own. A failed write
// throws, and that can end the operation being logged.
void TVolumeShadowCopy::WriteLineToLog(const QString &s)
{
    std::lock_guard<std::mutex> lock(FLogLock);
    if (!fWriteLog)
        return;
    QString line = s;
    // For example, "\r\nFast DoSnapshotSet finished.\r\n" comes out as an empty line, the text and
    // another empty line, the last break being the one added below.
    line.replace(kCrLf, QStringLiteral("\n"));
    line += QLatin1Char('\n');
    // One write per line, under the lock, so lines of the owner and the
    // worker never mix.
    if (!WriteAll(FLogFile, line.toUtf8())) {
        // errno is read at once, before building the message can change it.
        const uint32_t code = ErrnoToError(errno);
        throw EInOutError(Tr("Could not write to file \"%1\". %2").arg(fLogFileName, SystemErrorMessage(code)), code);
    }
}

// True means the log is open, also if it already was. An empty name, a failed open or a failed
// first write gives false and leaves the state as it was.
bool TVolumeShadowCopy::OpenLogFile()
{
    std::lock_guard<std::mutex> lock(FLogLock);
    if (fWriteLog)
        return true;
    const QByteArray name = QFile::encodeName(fLogFileName);
    if (name.isEmpty())
        return false;
    // Asked before the open, because O_CREAT would make the file exist in any case. An existing
    // log gets an empty line to set this run apart; a new one does not.
    const bool existed = ::access(name.constData(), F_OK) == 0;
    // O_APPEND puts each write at the current end of the file, O_CLOEXEC keeps the descriptor out
    // of programs started by ExecuteCommand, and 0600 gives a new file to its owner alone.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (existed && !WriteAll(fd, QByteArrayLiteral("\n"))) {
        ::close(fd);
        return false;
    }
    // Set after everything has passed, so fWriteLog is true only while FLogFile is an open
    // descriptor.
    FLogFile = fd;
    fWriteLog = true;
    return true;
}

// Can be called repeatedly. The -1 marks that there is no file, so a descriptor is not closed
// twice, which could hit a number reused elsewhere in the process.
void TVolumeShadowCopy::CloseLogFile()
{
    std::lock_guard<std::mutex> lock(FLogLock);
    if (FLogFile >= 0)
        ::close(FLogFile);
    FLogFile = -1;
    fWriteLog = false;
}

// Returns a copy made under the lock, because SetLogFileName may replace the name meanwhile.
QString TVolumeShadowCopy::LogFileName() const
{
    std::lock_guard<std::mutex> lock(FLogLock);
    return fLogFileName;
}

// Moves a running log to the new file, or just stores the name for the next OpenLogFile. The lock
// is taken in separate blocks because CloseLogFile and OpenLogFile take it themselves; holding it
// across those calls would deadlock.
void TVolumeShadowCopy::SetLogFileName(const QString &Value)
{
    bool reopen = false;
    {
        std::lock_guard<std::mutex> lock(FLogLock);
        reopen = fWriteLog && Value.compare(fLogFileName, Qt::CaseInsensitive) != 0;
    }
    if (reopen)
        CloseLogFile();
    {
        std::lock_guard<std::mutex> lock(FLogLock);
        fLogFileName = Value;
    }
    // If the new file cannot be opened, logging stays off, since the old file is already closed.
    if (reopen)
        OpenLogFile();
}

bool TVolumeShadowCopy::WriteLog() const
{
    return IsLogging();
}

// Turning the log on can fail without an error here, so WriteLog has to be read back to know
// whether it is open.
void TVolumeShadowCopy::SetWriteLog(bool Value)
{
    if (Value)
        OpenLogFile();
    else
        CloseLogFile();
}

// ---- TVssThread ----

QString VolumeNameOfDrive(const QString &Path, QString &MountPoint)
{
    // Cleared first, so a path on no known volume leaves it empty, which ShadowPath takes as no
    // snapshot.
    MountPoint.clear();
    TVolume volume;
    if (!FindPathVolume(ListVolumes(), Path, volume))
        return QString();
    MountPoint = volume.MountPoint;
    // Named as the writers' file sets are, so their components on this
    // volume stay in the selection.
    QString name;
    VolumeNameForPath(Path, name);
    return name;
}

// Creates the client and notes the drive; no service call is made before Execute.
TVssThread::TVssThread(const QString &ADrive)
    : FVolumeShadowCopy(std::make_unique<TVolumeShadowCopy>()), FDrive(ADrive)
{
}

// The worker holds a reference while it runs, so the body has ended here
// and the client (with the snapshot) can go.
TVssThread::~TVssThread() = default;

// The body of the worker. Its outcome is left in FSuccess, FShadowDeviceName and FErrorText, so a
// failed snapshot is reported through these fields.
void TVssThread::Execute()
{
    try {
        FVolumeShadowCopy->WriteLineToLog(GuardedFormat(QStringLiteral("Starting snapshot creation for \"%s\""), FDrive));
        // Context 0 has none of the kVssContext bits set, so writers take part, their states are
        // checked and the finished set is listed.
        FVolumeShadowCopy->Initialize(0, QString(), false);
        // Also fills FMountPoint, without which ShadowPath refuses every path.
        const QString volume = VolumeNameOfDrive(FDrive, FMountPoint);
        FVolumeShadowCopy->CreateSnapshotSet(volume);
        FShadowDeviceName = FVolumeShadowCopy->GetLastShadowDeviceName();
        // Set last, so it is true only when each step above has passed.
        FSuccess = true;
    } catch (const Exception &e) {
        FShadowDeviceName.clear();
        FErrorText = e.Message();
        FVolumeShadowCopy->WriteLineToLog(QStringLiteral("ERROR : ") + e.Message());
    } catch (const std::exception &e) {
        FShadowDeviceName.clear();
        // what() gives bytes in the local encoding, so it has to be decoded, unlike Message().
        FErrorText = QString::fromLocal8Bit(e.what());
        FVolumeShadowCopy->WriteLineToLog(QStringLiteral("ERROR : ") + FErrorText);
    }
}

// Translates a live path into the same path inside the snapshot. Shadowed starts as Path, so when
// the result is false the caller still holds the live path. With mount /home and device /snap/1,
// /home/a/b.txt becomes /snap/1/a/b.txt.
bool TVssThread::ShadowPath(const QString &Path, QString &Shadowed) const
{
    Shadowed = Path;
    if (!FSuccess || FShadowDeviceName.isEmpty() || FMountPoint.isEmpty())
        return false;
    // Only what lies on the snapshotted mount itself: a file system mounted
    // below it shows as an empty folder in the snapshot.
    TVolume own;
    // If /home is the snapshotted mount and /home/data another one, /home/data/x belongs to
    // /home/data and is refused.
    if (!FindPathVolume(ListVolumes(), Path, own) || own.MountPoint != FMountPoint)
        return false;
    // The closing slash keeps /homestead from matching /home. The root mount already ends in one
    // and gets no second.
    QString mount = FMountPoint;
    if (!mount.endsWith(QLatin1Char('/')))
        mount += QLatin1Char('/');
    // The mount point itself maps to the device itself. Written without the slash, it would fail
    // the prefix test below.
    if (Path == FMountPoint || Path == mount) {
        Shadowed = FShadowDeviceName;
        return true;
    }
    if (!Path.startsWith(mount))
        return false;
    QString root = FShadowDeviceName;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    // mount includes its slash, so for /home/ six characters are cut from /home/a/b.txt and
    // a/b.txt is joined to the snapshot root.
    Shadowed = root + Path.mid(mount.size());
    return true;
}

void TVssThread::SaveBackupComponentsDocument(const QString &AFileName)
{
    FVolumeShadowCopy->SaveBackupComponentsDocument(AFileName);
}

void TVssThread::WriteLineToLog(const QString &s)
{
    FVolumeShadowCopy->WriteLineToLog(s);
}

// Completes the backup with the writers as successful. No delete call is made here; the service
// object is let go when this object is destroyed.
void TVssThread::DeleteShadowCopy()
{
    FVolumeShadowCopy->BackupComplete(true);
}

// RPC_E_TOO_LATE says that the security of the process has already been set, which is accepted
// only if the caller allows it. Results of zero or above are successes; the rest throw.
void CheckComSecurityResult(HRESULT Result, bool AllowLateSecurity)
{
    if (Result >= 0 || (Result == RPC_E_TOO_LATE && AllowLateSecurity))
        return;
    RaiseVssError(Result, QStringLiteral("ERROR : COM call \"CoInitializeSecurity\" failed."));
}

// The security check comes first, so a failure throws before a thread object exists. The result is
// shared because the worker keeps its own reference while it runs.
std::shared_ptr<TVssThread> CreateVssThread(const QString &ADrive, bool AllowLateSecurity)
{
    CheckComSecurityResult(InitializeComSecurity(), AllowLateSecurity);
    return std::make_shared<TVssThread>(ADrive);
}

} // namespace vl
