/*
 * Turns the writer metadata of the snapshot service into lists of writers, components and file
 * descriptors, and decides from them which components take part in a backup. The Initialize
 * methods run from writer to component to descriptor, and a descriptor names the volume it lies on
 * through VolumeNameForPath. The Discover functions then set exclusion and inclusion flags in
 * place. They depend on the order SelectComponentsForBackup runs them in, since a later step reads
 * the flags of the earlier ones. The functions at the end name volumes from the mount table, so
 * that a writer's files and the volumes of a snapshot set can be compared as text.
 */
#include "engine/VssWriters.h"

#include "core/Drives.h"
#include "core/Format.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace vl {

namespace {

// Separates the parts of a component's logical path; file system paths here use "/".
const QString kBackslash = QStringLiteral("\\");

// The log callback may be empty; the line is then dropped, so callers need no check of their own.
void WriteLine(const TOutputString &log, const QString &line)
{
    if (log)
        log(line);
}

// Case is ignored, so an id matches whichever case its hex digits are typed in.
bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString YesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// Inserts at the place a binary search finds, so the list has to be sorted by the same order
// already; lists filled through this function are. The comparison is case-sensitive: "/Data/" and
// "/data/" stay two entries.
void AddSortedUnique(QStringList &list, const QString &value)
{
    const auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it == list.end() || *it != value)
        list.insert(it, value);
}

QString WithLeadingBackslash(const QString &s)
{
    return s.startsWith(kBackslash) ? s : kBackslash + s;
}

// The result is the key by which components are matched and nested: "DB" and "main" give
// "\DB\main", and an empty logical path with "main" gives "\main". The leading backslash makes
// "DB" and "\DB" the same logical path.
QString BuildFullPath(const QString &logicalPath, const QString &name)
{
    if (logicalPath.isEmpty())
        return WithLeadingBackslash(name);
    return WithLeadingBackslash(logicalPath) + kBackslash + name;
}

// The writer by name, writer id or instance id.
bool WriterNamed(const TVssWriter &w, const QString &entry)
{
    // The ids are compared as text, so an entry must write an id in the form GuidToString gave it
    // when the writer was initialized.
    return SameText(w.WriterName, entry) || SameText(w.WriterId, entry) || SameText(w.InstanceId, entry);
}

// The component as writer + ":" + FullPath, the writer in any of its forms.
bool ComponentNamed(const TVssWriter &w, const TVssComponent &c, const QString &entry)
{
    // FullPath starts with a backslash, so an entry for the component "\DB\main" of a writer
    // called "W" reads "W:\DB\main".
    const QString tail = QLatin1Char(':') + c.FullPath;
    return SameText(w.WriterName + tail, entry) || SameText(w.WriterId + tail, entry)
        || SameText(w.InstanceId + tail, entry);
}

// Ends a failed verification. The exception is given an empty message and just the code, so
// callers write the reason to the log before they come here.
[[noreturn]] void RaiseInvalidArg()
{
    throw EOleSysError(QString(), E_INVALIDARG);
}

// A getter that must hand back an object: a failing call raises, and so does
// an empty result, as unexpected.
template <class T, class Get>
std::shared_ptr<T> GetChecked(Get get, const QString &text, const TOutputString &log)
{
    std::shared_ptr<T> item;
    // Get fills the pointer it is handed by reference. A success code that leaves it empty is
    // turned into a failure below, so callers may use the result without testing it.
    CheckComCall(get(item), text, log);
    if (!item)
        CheckComCall(E_UNEXPECTED, text, log);
    return item;
}

} // namespace

// ---- TVssFileDescriptor ----

TVssFileDescriptor::TVssFileDescriptor(TOutputString writeLineToLog) : fWriteLineToLog(std::move(writeLineToLog)) {}

// Copies what the service declares, then derives ExpandedPath and AffectedVolume from it. A
// failing getter raises and leaves the object half filled; the callers in TVssComponent and
// TVssWriter add a descriptor to their lists after this returns, so such an object is not kept.
void TVssFileDescriptor::Initialize(IVssWMFiledesc &pFileDesc, VSS_DESCRIPTOR_TYPE typeParam)
{
    fdType = typeParam;
    CheckComCall(pFileDesc.GetPath(path), QStringLiteral("TVssFileDescriptor.Initialize:pFileDesc.GetPath"),
                 fWriteLineToLog);
    CheckComCall(pFileDesc.GetFilespec(filespec),
                 QStringLiteral("TVssFileDescriptor.Initialize:pFileDesc.GetFilespec"), fWriteLineToLog);
    bool recursive = false;
    CheckComCall(pFileDesc.GetRecursive(recursive),
                 QStringLiteral("TVssFileDescriptor.Initialize:pFileDesc.GetRecursive"), fWriteLineToLog);
    isRecursive = recursive;
    CheckComCall(pFileDesc.GetAlternateLocation(alternatePath),
                 QStringLiteral("TVssFileDescriptor.Initialize:pFileDesc.GetAlternateLocation"), fWriteLineToLog);
    // With HOME set to "/home/ann", "%HOME%/mail" becomes "/home/ann/mail/". The closing slash
    // lets "/srv/db" and "/srv/db/" fall together in a component's AffectedPaths. An empty path is
    // not given a slash, which would turn it into the root folder.
    if (!path.isEmpty()) {
        ExpandedPath = ExpandEnvironmentStrings(path);
        if (!ExpandedPath.endsWith(QLatin1Char('/')))
            ExpandedPath += QLatin1Char('/');
    }
    // Without a known volume the folder itself serves as the name. A component with such a
    // descriptor is later excluded, unless SameVolume accepts that name for an entry of the shadow
    // set.
    if (!VolumeNameForPath(ExpandedPath, AffectedVolume))
        AffectedVolume = ExpandedPath;
}

void TVssFileDescriptor::Print() const
{
    if (!fWriteLineToLog)
        return;
    QString typeText;
    switch (fdType) {
    case VSS_FDT_EXCLUDE_FILES: typeText = QStringLiteral("Exclude"); break;
    case VSS_FDT_FILELIST: typeText = QStringLiteral("File List"); break;
    case VSS_FDT_DATABASE: typeText = QStringLiteral("Database"); break;
    case VSS_FDT_DATABASE_LOG: typeText = QStringLiteral("Database Log"); break;
    default: typeText = QStringLiteral("Undefined"); break;
    }
    QString tail;
    if (isRecursive) {
        tail = QStringLiteral(" Recursive : ") + QStringLiteral("Yes");
        if (!alternatePath.isEmpty())
            tail += QStringLiteral(" ,Alternate Location = ") + alternatePath;
    }
    // The path is shown as the writer declared it, with its variables unexpanded; the expanded
    // form of a component's paths appears in the list of affected paths that TVssComponent::Print
    // writes.
    fWriteLineToLog(GuardedFormat(QStringLiteral("      - %s : Path = %s, Filespec = %s%s"), typeText, path,
                                  filespec, tail));
}

// ---- TVssComponent ----

TVssComponent::TVssComponent(TOutputString writeLineToLog) : fWriteLineToLog(std::move(writeLineToLog)) {}

// Fills the component from the writer's metadata, for a backup. IsTopLevel is not known yet: it
// depends on the sibling components, so TVssWriter::Initialize sets it once its list is complete.
void TVssComponent::Initialize(const QString &WriterNameParam, IVssWMComponent &pComponent)
{
    WriterName = WriterNameParam;
    PVSSCOMPONENTINFO info;
    CheckComCall(pComponent.GetComponentInfo(info),
                 QStringLiteral("TVssComponent.Initialize:pComponent.GetComponentInfo"), fWriteLineToLog);
    // A call that succeeds without handing back an info falls back to a default-constructed one,
    // so the code below need not test the pointer. This object must live as long as the reference
    // ci.
    const VSS_COMPONENTINFO none;
    const VSS_COMPONENTINFO &ci = info ? *info : none;
    CompName = ci.bstrComponentName;
    LogicalPath = ci.bstrLogicalPath;
    Caption = ci.bstrCaption;
    CompType = ci.type;
    IsSelectable = ci.bSelectable;
    NotifyOnBackupComplete = ci.bNotifyOnBackupComplete;
    FullPath = BuildFullPath(LogicalPath, CompName);

    // One row for each kind of file set: how many there are, the getter that fetches one by index,
    // the type to mark it with, and the text for the log. This lets a single loop read the three
    // kinds.
    struct TKind {
        uint32_t Count;
        HRESULT (IVssWMComponent::*Get)(uint32_t, std::shared_ptr<IVssWMFiledesc> &);
        VSS_DESCRIPTOR_TYPE Type;
        const char *Text;
    };
    const TKind kinds[] = {
        {ci.cFileCount, &IVssWMComponent::GetFile, VSS_FDT_FILELIST, "TVssComponent.Initialize:pComponent.GetFile"},
        {ci.cDatabases, &IVssWMComponent::GetDatabaseFile, VSS_FDT_DATABASE,
         "TVssComponent.Initialize:pComponent.GetDatabaseFile"},
        {ci.cLogFiles, &IVssWMComponent::GetDatabaseLogFile, VSS_FDT_DATABASE_LOG,
         "TVssComponent.Initialize:pComponent.GetDatabaseLogFile"},
    };
    // Descriptors keeps the order of the table: 2 files, 1 database and 1 log file give two file
    // lists, then the database, then the database log. A failing getter raises and ends the whole
    // initialization.
    for (const TKind &kind : kinds) {
        for (uint32_t i = 0; i < kind.Count; ++i) {
            const auto fd = GetChecked<IVssWMFiledesc>([&](auto &item) { return (pComponent.*kind.Get)(i, item); },
                                                       QString::fromLatin1(kind.Text), fWriteLineToLog);
            auto d = std::make_unique<TVssFileDescriptor>(fWriteLineToLog);
            d->Initialize(*fd, kind.Type);
            Descriptors.push_back(std::move(d));
        }
    }
    // ci may refer into info, so it must not be read past this point. The texts and counts needed
    // later were copied into the fields and the table above.
    pComponent.FreeComponentInfo(info);
    // Several descriptors may share a folder or a volume; the lists hold one entry for each. Three
    // folders on "/dev/sda2" give three affected paths but one affected volume, which
    // DiscoverComponentsOutsideShadowSet then looks up once.
    for (const auto &d : Descriptors) {
        AddSortedUnique(AffectedPaths, d->ExpandedPath);
        AddSortedUnique(AffectedVolumes, d->AffectedVolume);
    }
}

// Fills the component from a stored backup document, for a restore. Just the type, name and
// logical path are read; the caption, descriptors, affected lists and selection flags keep the
// values they had.
void TVssComponent::Initialize(const QString &WriterNameParam, IVssComponent &pComponent)
{
    WriterName = WriterNameParam;
    CheckComCall(pComponent.GetComponentType(CompType),
                 QStringLiteral("TVssComponent.Initialize:pComponent.GetComponentType"), fWriteLineToLog);
    CheckComCall(pComponent.GetComponentName(CompName),
                 QStringLiteral("TVssComponent.Initialize:pComponent.GetComponentName"), fWriteLineToLog);
    CheckComCall(pComponent.GetLogicalPath(LogicalPath),
                 QStringLiteral("TVssComponent.Initialize:pComponent.GetLogicalPath"), fWriteLineToLog);
    FullPath = BuildFullPath(LogicalPath, CompName);
}

QString TVssComponent::GetStringFromComponentType(VSS_COMPONENT_TYPE eComponentType)
{
    switch (eComponentType) {
    case VSS_CT_DATABASE: return QStringLiteral("VSS_CT_DATABASE");
    case VSS_CT_FILEGROUP: return QStringLiteral("VSS_CT_FILEGROUP");
    default: return QStringLiteral("Unknown constant");
    }
}

bool TVssComponent::IsAncestorOf(const TVssComponent &descendent) const
{
    // A path of the same length or longer cannot be an ancestor. This also keeps a component from
    // counting as its own ancestor, which would leave no component at the top level.
    if (FullPath.size() >= descendent.FullPath.size())
        return false;
    // The backslash added to both sides makes the match end at a whole path part: "\DB" is an
    // ancestor of "\DB\main", but not of "\DBX", since "\DBX\" does not start with "\DB\".
    return (descendent.FullPath + kBackslash).startsWith(FullPath + kBackslash, Qt::CaseInsensitive);
}

// A non-selectable component below another one cannot be added by itself; it comes in through an
// ancestor. The answer depends on IsExcluded, so it is final only once the exclusion steps have
// run.
bool TVssComponent::CanBeExplicitlyIncluded() const
{
    return !IsExcluded && (IsSelectable || IsTopLevel);
}

void TVssComponent::Print(bool bListDetailedInfo) const
{
    if (!fWriteLineToLog)
        return;
    fWriteLineToLog(GuardedFormat(
        QStringLiteral("    - Component: \"%s:%s\"\r\n      - Name: \"%s\"\r\n      - Logical Path: \"%s\"\r\n"
                       "      - Full Path: \"%s\"\r\n      - Caption: \"%s\"\r\n      - Type: %s [%d]\r\n"
                       "      - Is Selectable: %s\r\n      - Is top level: %s\r\n"
                       "      - Notify on backup complete: %s"),
        WriterName, FullPath, CompName, LogicalPath, FullPath, Caption, GetStringFromComponentType(CompType),
        static_cast<int32_t>(CompType), YesNo(IsSelectable), YesNo(IsTopLevel), YesNo(NotifyOnBackupComplete)));
    if (!bListDetailedInfo)
        return;
    fWriteLineToLog(GuardedFormat(QStringLiteral("      - Components (%u):"), uint32_t(Descriptors.size())));
    for (const auto &d : Descriptors)
        d->Print();
    fWriteLineToLog(GuardedFormat(QStringLiteral("        - Affected paths by this component (%u):"),
                                  uint32_t(AffectedPaths.size())));
    for (const QString &p : AffectedPaths)
        fWriteLineToLog(GuardedFormat(QStringLiteral("          - %s"), p));
    fWriteLineToLog(GuardedFormat(QStringLiteral("        - Affected volumes by this component (%u):"),
                                  uint32_t(AffectedVolumes.size())));
    // AffectedVolume may be a plain folder where no volume was found. Such a name usually has no
    // mount to show and is marked as not valid here.
    for (const QString &v : AffectedVolumes) {
        QString mount;
        if (ShortestMountPath(v, mount))
            fWriteLineToLog(GuardedFormat(QStringLiteral("          - %s [%s]"), v, mount));
        else
            fWriteLineToLog(GuardedFormat(QStringLiteral("          - %s [Not valid for local machine]"), v));
    }
}

// ---- TVssWriter ----

TVssWriter::TVssWriter(TOutputString writeLineToLog) : fWriteLineToLog(std::move(writeLineToLog)) {}

// Reads the identity first, because the components take WriterName from it. A second call on the
// same object would append to the lists rather than replace them.
void TVssWriter::Initialize(IVssExamineWriterMetadata &Metadata)
{
    VSS_ID instance, writer;
    QString name;
    VSS_USAGE_TYPE usage = VSS_UT_UNDEFINED;
    VSS_SOURCE_TYPE source = VSS_ST_UNDEFINED;
    CheckComCall(Metadata.GetIdentity(instance, writer, name, usage, source),
                 QStringLiteral("TVssWriter.Initialize:Metadata.GetIdentity"), fWriteLineToLog);
    QString service, userProcedure;
    bool reboot = false;
    uint32_t mappings = 0;
    CheckComCall(Metadata.GetRestoreMethod(RestoreMethod, service, userProcedure, WriterRestoreConditions, reboot,
                                           mappings),
                 QStringLiteral("TVssWriter.Initialize:Metadata.GetRestoreMethod"), fWriteLineToLog);
    RebootRequiredAfterRestore = reboot;
    WriterName = name;
    WriterId = GuidToString(writer);
    InstanceId = GuidToString(instance);
    // Any condition but "never" counts as support, the undefined one included.
    supportsRestore = WriterRestoreConditions != VSS_WRE_NEVER;

    uint32_t includeFiles = 0, excludeFiles = 0, components = 0;
    CheckComCall(Metadata.GetFileCounts(includeFiles, excludeFiles, components),
                 QStringLiteral("TVssWriter.Initialize:Metadata.GetFileCounts"), fWriteLineToLog);
    for (uint32_t i = 0; i < excludeFiles; ++i) {
        const auto fd = GetChecked<IVssWMFiledesc>([&](auto &item) { return Metadata.GetExcludeFile(i, item); },
                                                   QStringLiteral("TVssWriter.Initialize:Metadata.GetExcludeFile"),
                                                   fWriteLineToLog);
        auto d = std::make_unique<TVssFileDescriptor>(fWriteLineToLog);
        d->Initialize(*fd, VSS_FDT_EXCLUDE_FILES);
        ExcludedFiles.push_back(std::move(d));
    }
    for (uint32_t i = 0; i < components; ++i) {
        const auto mc = GetChecked<IVssWMComponent>([&](auto &item) { return Metadata.GetComponent(i, item); },
                                                    QStringLiteral("TVssWriter.Initialize:Metadata.GetComponent"),
                                                    fWriteLineToLog);
        auto c = std::make_unique<TVssComponent>(fWriteLineToLog);
        c->Initialize(WriterName, *mc);
        Components.push_back(std::move(c));
    }
    // Needs the complete component list, as an ancestor may come after its descendant. With "\DB",
    // "\DB\main" and "\Logs\x", only "\DB\main" loses the flag; "\Logs\x" stays top-level because
    // no component "\Logs" exists.
    for (const auto &c : Components) {
        c->IsTopLevel = true;
        for (const auto &other : Components)
            if (other->IsAncestorOf(*c)) {
                c->IsTopLevel = false;
                break;
            }
    }
}

// Replaces the components of the metadata by those of the backup document. Initialize must have
// run before, since WriterName comes from there. Pointers to the former components become invalid,
// and top-level flags are not worked out for the new ones.
void TVssWriter::InitializeComponentsForRestore(IVssWriterComponentsExt &WriterComponents)
{
    Components.clear();
    uint32_t count = 0;
    CheckComCall(WriterComponents.GetComponentCount(count),
                 QStringLiteral("TVssWriter.InitializeComponentsForRestore:WriterComponents.GetComponentCount"),
                 fWriteLineToLog);
    for (uint32_t i = 0; i < count; ++i) {
        const auto rc = GetChecked<IVssComponent>(
            [&](auto &item) { return WriterComponents.GetComponent(i, item); },
            QStringLiteral("TVssWriter.InitializeComponentsForRestore:WriterComponents.GetComponent"), fWriteLineToLog);
        auto c = std::make_unique<TVssComponent>(fWriteLineToLog);
        c->Initialize(WriterName, *rc);
        WriteLine(fWriteLineToLog,
                  GuardedFormat(QStringLiteral("- Found component available for restore : \"%s\""), c->FullPath));
        Components.push_back(std::move(c));
    }
}

QString TVssWriter::GetStringFromRestoreMethod(VSS_RESTOREMETHOD_ENUM eRestoreMethod)
{
    // The enum value is the index, so the order of the texts has to follow the values 0 to 8. The
    // range check below must change along with the table.
    static const char *const names[] = {"VSS_RME_UNDEFINED",
                                        "VSS_RME_RESTORE_IF_NOT_THERE",
                                        "VSS_RME_RESTORE_IF_CAN_REPLACE",
                                        "VSS_RME_STOP_RESTORE_START",
                                        "VSS_RME_RESTORE_TO_ALTERNATE_LOCATION",
                                        "VSS_RME_RESTORE_AT_REBOOT",
                                        "VSS_RME_RESTORE_AT_REBOOT_IF_CANNOT_REPLACE",
                                        "VSS_RME_CUSTOM",
                                        "VSS_RME_RESTORE_STOP_START"};
    const int i = static_cast<int>(eRestoreMethod);
    return i >= 0 && i <= 8 ? QString::fromLatin1(names[i]) : QStringLiteral("Undefined");
}

QString TVssWriter::GetStringFromRestoreConditions(VSS_WRITERRESTORE_ENUM eRestoreEnum)
{
    // Indexed by the enum value like the restore methods, here for the values 0 to 3.
    static const char *const names[] = {"VSS_WRE_UNDEFINED", "VSS_WRE_NEVER", "VSS_WRE_IF_REPLACE_FAILS",
                                        "VSS_WRE_ALWAYS"};
    const int i = static_cast<int>(eRestoreEnum);
    return i >= 0 && i <= 3 ? QString::fromLatin1(names[i]) : QStringLiteral("Undefined");
}

// The detail switch is passed on to the components only; the excluded files are listed either way.
void TVssWriter::Print(bool bListDetailedInfo) const
{
    if (!fWriteLineToLog)
        return;
    fWriteLineToLog(GuardedFormat(
        QStringLiteral("\r\n* WRITER \"%s\"\r\n    - WriterId   = %s\r\n    - InstanceId = %s\r\n"
                       "    - Supports restore events = %s\r\n    - Writer restore conditions = %s\r\n"
                       "    - Restore method = %s\r\n    - Requires reboot after restore = %s\r\n"),
        WriterName, WriterId, InstanceId, YesNo(supportsRestore),
        GetStringFromRestoreConditions(WriterRestoreConditions), GetStringFromRestoreMethod(RestoreMethod),
        YesNo(RebootRequiredAfterRestore)));
    fWriteLineToLog(GuardedFormat(QStringLiteral("    - Excluded files (%u):"), uint32_t(ExcludedFiles.size())));
    for (const auto &d : ExcludedFiles)
        d->Print();
    for (const auto &c : Components)
        c->Print(bListDetailedInfo);
}

// ---- Selection ----

void DiscoverDirectlyExcludedComponents(TVssWriterList &Writers, const QStringList *ExcludedWriterAndComponentList,
                                        const TOutputString &Log)
{
    // A writer named as a whole is flagged and left at once, with the flags of its components
    // untouched. The later steps therefore have to test the writer's flag before they look at its
    // components.
    for (auto &w : Writers) {
        bool named = false;
        if (ExcludedWriterAndComponentList)
            for (const QString &entry : *ExcludedWriterAndComponentList)
                if (WriterNamed(*w, entry)) {
                    named = true;
                    break;
                }
        if (named) {
            w->IsExcluded = true;
            continue;
        }
        // Stays false when no component is left, which is also the case for a writer without
        // components; such a writer is excluded even when the exclusion list is null. With "\A"
        // and "\B", listing both drops the writer, listing one keeps it.
        bool anyIncluded = false;
        for (auto &c : w->Components) {
            bool excluded = false;
            if (ExcludedWriterAndComponentList)
                for (const QString &entry : *ExcludedWriterAndComponentList)
                    if (ComponentNamed(*w, *c, entry)) {
                        excluded = true;
                        break;
                    }
            if (excluded) {
                c->IsExcluded = true;
                WriteLine(Log, GuardedFormat(
                                   QStringLiteral("- Component \"%s\" from writer \"%s\" is explicitly excluded from backup"),
                                   c->FullPath, w->WriterName));
            }
            // Tests the flag rather than the local result, so a component that was excluded before
            // this call does not keep its writer in.
            if (!c->IsExcluded)
                anyIncluded = true;
        }
        if (!anyIncluded) {
            WriteLine(Log,
                      GuardedFormat(QStringLiteral("- Excluding writer \"%s\" since it has no selected components for restore."),
                                    w->WriterName));
            w->IsExcluded = true;
        }
    }
}

void DiscoverComponentsOutsideShadowSet(TVssWriterList &Writers, const QStringList &ShadowSourceVolumes,
                                        const TOutputString &Log)
{
    // One affected volume outside the set is enough to exclude a component. If it needs
    // "/dev/sda2" and "/dev/sdb1" and the set holds just "/dev/sda2", it is excluded and the log
    // names the mount of "/dev/sdb1".
    for (auto &w : Writers) {
        WriteLine(Log, GuardedFormat(QStringLiteral(" * Writer: \"%s\":"), w->WriterName));
        if (w->IsExcluded) {
            WriteLine(Log, QStringLiteral("  - Excluded"));
            continue;
        }
        for (auto &c : w->Components) {
            WriteLine(Log, GuardedFormat(QStringLiteral("  * Component: \"%s\":"), c->FullPath));
            if (c->IsExcluded) {
                WriteLine(Log, QStringLiteral("  - Excluded"));
                continue;
            }
            // The volume is taken by copy, because the cluster lookup below may rename it and
            // AffectedVolumes must stay as it is. A component without affected volumes skips this
            // loop and stays in.
            for (QString volume : c->AffectedVolumes) {
                if (ClusterIsPathOnSharedVolume(volume)) {
                    QString name;
                    if (ClusterGetVolumeNameForVolumeMountPoint(volume, name))
                        volume = name;
                }
                // The order of the arguments matters: SameVolume accepts a mount point in its
                // second one, and the entries of the set are what may be given as mount points.
                if (std::any_of(ShadowSourceVolumes.begin(), ShadowSourceVolumes.end(),
                                [&](const QString &entry) { return SameVolume(volume, entry); }))
                    continue;
                c->IsExcluded = true;
                QString mount;
                if (ShortestMountPath(volume, mount))
                    WriteLine(Log, GuardedFormat(QStringLiteral("    Component \"%s\" from writer \"%s\" is excluded from "
                                                                "backup (it requires \"%s\" in the shadow set)"),
                                                 c->FullPath, w->WriterName, mount));
                else
                    WriteLine(Log, GuardedFormat(QStringLiteral("    Component \"%s\" from writer \"%s\" is excluded from backup"),
                                                 c->FullPath, w->WriterName));
                // The first missing volume settles the matter, so the log names that one and not
                // the others.
                break;
            }
        }
    }
}

// Adding a component stands for its descendants too, so one with an excluded descendant cannot be
// added as a whole. One pass is enough in whatever order the components come: if "\A\B\C" is
// excluded, it is itself a descendant of both "\A\B" and "\A", so neither has to wait for the
// other. A sibling such as "\A\D" keeps its flag.
void DiscoverAllExcludedComponents(TVssWriterList &Writers, const TOutputString &Log)
{
    for (auto &w : Writers) {
        if (w->IsExcluded)
            continue;
        for (auto &c : w->Components) {
            for (const auto &d : w->Components) {
                if (c->IsAncestorOf(*d) && d->IsExcluded) {
                    c->IsExcluded = true;
                    WriteLine(Log, GuardedFormat(QStringLiteral("- Component \"%s\" from writer \"%s\" is excluded from "
                                                                "backup (it has an excluded descendent: %s)"),
                                                 c->FullPath, w->WriterName, d->CompName));
                    break;
                }
            }
        }
    }
}

void DiscoverExcludedWriters(TVssWriterList &Writers, const TOutputString &Log)
{
    for (auto &w : Writers) {
        if (w->IsExcluded)
            continue;
        // The exclusion steps before this one must be complete, since CanBeExplicitlyIncluded
        // reads their flags. A writer with nothing left to add is dropped here.
        bool includable = false;
        for (const auto &c : w->Components)
            if (c->CanBeExplicitlyIncluded()) {
                includable = true;
                break;
            }
        if (!includable) {
            w->IsExcluded = true;
            WriteLine(Log, GuardedFormat(QStringLiteral("- The writer \"%s\" is now entirely excluded from the backup:"),
                                         w->WriterName));
            WriteLine(Log, QStringLiteral("  (it does not contain any components that can be potentially included in the backup)"));
            continue;
        }
        // A top-level component that is not selectable cannot be left out by choice, so its
        // exclusion takes the whole writer along. With such a component "\A" excluded, a
        // selectable "\B" that is still available does not save the writer.
        for (const auto &c : w->Components) {
            if (c->IsTopLevel && !c->IsSelectable && c->IsExcluded) {
                w->IsExcluded = true;
                WriteLine(Log, GuardedFormat(QStringLiteral("- The writer \"%s\" is now entirely excluded from the backup:"),
                                             w->WriterName));
                WriteLine(Log, GuardedFormat(QStringLiteral("  (the top-level non-selectable component \"%s\" is an "
                                                            "excluded component)"),
                                             c->FullPath));
                break;
            }
        }
    }
}

void DiscoverExplicitlyIncludedComponents(TVssWriterList &Writers)
{
    for (auto &w : Writers) {
        if (w->IsExcluded)
            continue;
        // Flags the topmost component of each includable branch, so that nothing is added twice.
        // With "\DB" and "\DB\main" both selectable, only "\DB" is flagged. If "\DB" was excluded
        // because of "\DB\log", the selectable "\DB\main" is flagged itself. Afterwards an
        // includable component either has the flag or lies below one that has it.
        for (auto &c : w->Components) {
            if (!c->CanBeExplicitlyIncluded())
                continue;
            bool ancestorIncludable = false;
            for (const auto &a : w->Components)
                if (a->IsAncestorOf(*c) && a->CanBeExplicitlyIncluded()) {
                    ancestorIncludable = true;
                    break;
                }
            c->IsExplicitlyIncluded = !ancestorIncludable;
        }
    }
}

// Checks that a component the caller asked for by name really is in the backup, and raises
// E_INVALIDARG if not. The first match decides.
void VerifyExplicitlyIncludedComponent(const TVssWriterList &Writers, const QString &Entry, bool DuringRestore,
                                       const TOutputString &Log)
{
    WriteLine(Log, GuardedFormat(QStringLiteral("- Verifing component \"%s\" ..."), Entry));
    for (const auto &w : Writers) {
        if (w->IsExcluded)
            continue;
        for (const auto &c : w->Components) {
            // Excluded components are passed over, as are those of excluded writers above, so an
            // entry naming one ends in the "not found" error at the end.
            if (c->IsExcluded || !ComponentNamed(*w, *c, Entry))
                continue;
            // In a restore the match alone is enough. In a backup the component needs the flag
            // itself or on an ancestor: "\DB\main" passes when "\DB" is flagged.
            bool included = DuringRestore || c->IsExplicitlyIncluded;
            if (!included)
                for (const auto &a : w->Components)
                    if (a->IsAncestorOf(*c) && a->IsExplicitlyIncluded) {
                        included = true;
                        break;
                    }
            if (included) {
                WriteLine(Log, GuardedFormat(QStringLiteral(" - The component \"%s\" is selected"), Entry));
                return;
            }
            // Reached by a component that is not excluded but has no way in, for example a
            // non-selectable "\DB\main" whose parent "\DB" was excluded because of "\DB\log".
            WriteLine(Log, GuardedFormat(QStringLiteral("ERROR : The component \"%s\" was not included in the backup! "
                                                        "Aborting backup ..."),
                                         Entry));
            WriteLine(Log, QStringLiteral("- Please reveiw the component/subcomponent definitions"));
            WriteLine(Log, QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
            RaiseInvalidArg();
        }
    }
    WriteLine(Log, GuardedFormat(QStringLiteral("ERROR : The component \"%s\" was not found in the writer components "
                                                "list! Aborting backup ..."),
                                 Entry));
    WriteLine(Log, QStringLiteral("- Please check the syntax of the component name."));
    RaiseInvalidArg();
}

// Asking for a whole writer is stricter than asking for a component: a single excluded component
// fails it, whether the caller's own list, a volume outside the set or an excluded descendant was
// the cause. The first writer that matches the entry decides.
void VerifyExplicitlyIncludedWriter(const TVssWriterList &Writers, const QString &Entry, const TOutputString &Log)
{
    WriteLine(Log, GuardedFormat(QStringLiteral("- Verifing that all components of writer \"%s\" are included in backup ..."),
                                 Entry));
    for (const auto &w : Writers) {
        if (!WriterNamed(*w, Entry))
            continue;
        // Unlike the component check, this one looks at excluded writers as well, so they get a
        // message of their own instead of "not found".
        if (w->IsExcluded) {
            WriteLine(Log, GuardedFormat(QStringLiteral("ERROR : The writer \"%s\" was not included in the backup! "
                                                        "Aborting backup ..."),
                                         Entry));
            WriteLine(Log, QStringLiteral("- Please review the component/subcomponent definitions"));
            WriteLine(Log, QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
            RaiseInvalidArg();
        }
        for (const auto &c : w->Components) {
            if (!c->IsExcluded)
                continue;
            WriteLine(Log, GuardedFormat(QStringLiteral("ERROR : The writer \"%s\" has components not included in the "
                                                        "backup! Aborting backup ..."),
                                         Entry));
            WriteLine(Log, GuardedFormat(QStringLiteral("- The component \"%s\" was not included in the backup."),
                                         c->FullPath));
            WriteLine(Log, QStringLiteral("- Please reveiw the component/subcomponent definitions"));
            WriteLine(Log, QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
            RaiseInvalidArg();
        }
        WriteLine(Log, GuardedFormat(QStringLiteral("  - All components from writer \"%s\" are selected"), Entry));
        return;
    }
    WriteLine(Log, GuardedFormat(QStringLiteral("ERROR : The writer \"%s\" was not found! Aborting backup ..."), Entry));
    WriteLine(Log, QStringLiteral("- Please check the syntax of the writer name/id."));
    RaiseInvalidArg();
}

// Hands the flagged components to the service; descendants that come in through a flagged ancestor
// are not passed. A failing call raises, and the components added before it stay in the set.
void SelectExplicitelyIncludedComponents(const TVssWriterList &Writers, IVssBackupComponents &Components,
                                         const TOutputString &Log)
{
    for (const auto &w : Writers) {
        if (w->IsExcluded)
            continue;
        WriteLine(Log, GuardedFormat(QStringLiteral(" * Writer \"%s\":"), w->WriterName));
        // The writer keeps its ids as text, written by GuidToString; the service wants them as
        // identifiers, so they are converted back.
        VSS_ID instance, writer;
        StringToGuid(w->InstanceId, instance);
        StringToGuid(w->WriterId, writer);
        for (const auto &c : w->Components) {
            if (!c->IsExplicitlyIncluded)
                continue;
            WriteLine(Log, GuardedFormat(QStringLiteral("  - Add component %s"), c->FullPath));
            // The service takes the logical path and the name apart, as it delivered them;
            // FullPath serves matching and the log here.
            CheckComCall(Components.AddComponent(instance, writer, c->CompType, c->LogicalPath, c->CompName),
                         QStringLiteral("TVolumeShadowCopy.SelectExplicitelyIncludedComponents:VssBackupComponents.AddComponent"),
                         Log);
        }
    }
}

// Runs the whole selection in its fixed order: exclusions by name, by volume, by descendant and by
// writer, then the inclusions. The steps do not clear IsExcluded, so a second run on the same list
// starts with the exclusions of the first. Both entry lists may be null.
void SelectComponentsForBackup(TVssWriterList &Writers, const QStringList &ShadowSourceVolumes,
                               const QStringList *ExcludedWriterAndComponentList,
                               const QStringList *IncludedWriterAndComponentList, bool DuringRestore,
                               IVssBackupComponents &Components, const TOutputString &Log,
                               const std::function<void(int)> &ShowStatus)
{
    // The numbers 5 to 10 are indexes into the status table, from vssSelectStep1 to
    // vssSelectExplicitlyIncluded in VssUtils.h. The callback may be empty.
    const auto status = [&](int index) {
        if (ShowStatus)
            ShowStatus(index);
    };
    status(5);
    DiscoverDirectlyExcludedComponents(Writers, ExcludedWriterAndComponentList, Log);
    status(6);
    DiscoverComponentsOutsideShadowSet(Writers, ShadowSourceVolumes, Log);
    status(7);
    DiscoverAllExcludedComponents(Writers, Log);
    status(8);
    DiscoverExcludedWriters(Writers, Log);
    status(9);
    DiscoverExplicitlyIncludedComponents(Writers);
    WriteLine(Log, QStringLiteral("Verifying explicitly specified writers/components ..."));
    // The verification comes before the first AddComponent call, so a requested entry that is
    // missing raises while the service's set is still untouched.
    if (IncludedWriterAndComponentList)
        for (const QString &entry : *IncludedWriterAndComponentList) {
            // The colon alone tells the two kinds of entry apart: "W:\DB\main" is checked as a
            // component, "W" as a writer.
            if (entry.contains(QLatin1Char(':')))
                VerifyExplicitlyIncludedComponent(Writers, entry, DuringRestore, Log);
            else
                VerifyExplicitlyIncludedWriter(Writers, entry, Log);
        }
    status(10);
    SelectExplicitelyIncludedComponents(Writers, Components, Log);
}

void ListWriterMetadata(const TVssWriterList &Writers, bool bListDetailedInfo, const TOutputString &Log)
{
    // Log receives the heading and decides whether anything is listed; the writers print through
    // the callback they were created with.
    if (!Log)
        return;
    Log(QStringLiteral("Listing writer metadata ..."));
    for (const auto &w : Writers)
        w->Print(bListDetailedInfo);
}

// ---- Volumes ----

namespace {

// The shortest mount (the first of equal length) of the source Source;
// nullptr when none, or when its mounts are of more than one file system
// (device number): such a source names no one volume.
const TVolume *ShortestMountOfSource(const QList<TVolume> &volumes, const QString &Source)
{
    // The result points into the list passed in, so the caller has to keep that list alive and
    // unchanged while using it.
    const TVolume *shortest = nullptr;
    for (const TVolume &m : volumes) {
        if (m.Source != Source)
            continue;
        // Comparing with the current shortest mount covers the earlier ones too, since they all
        // had its device number or the function would have returned.
        if (shortest && m.Dev != shortest->Dev)
            return nullptr;
        // Of "/mnt/data" and "/data" the second wins. The strict comparison keeps the first of two
        // equally long ones.
        if (!shortest || m.MountPoint.size() < shortest->MountPoint.size())
            shortest = &m;
    }
    return shortest;
}

} // namespace

bool VolumeNameForPath(const QString &Path, QString &VolumeName)
{
    VolumeName.clear();
    if (Path.isEmpty())
        return false;
    QString path = Path;
    // The path is looked up as a folder, so "/home" and "/home/" give the same name.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // A cluster volume is named by the cluster itself and skips the mount table. Success with an
    // empty name counts as failure.
    if (ClusterIsPathOnSharedVolume(path))
        return ClusterGetVolumePathName(path, VolumeName) && !VolumeName.isEmpty();
    const QList<TVolume> volumes = ListVolumes();
    TVolume v;
    if (!FindPathVolume(volumes, path, v))
        return false;
    // The name itself is tested below instead of a result of this call.
    GetVolumeGuidPath(v.MountPoint, VolumeName);
    if (VolumeName.isEmpty())
        return false;
    // A snapshot of a device stands for its shortest mount. Where this mount
    // shows another folder of the file system (a btrfs subvolume, a bind
    // mount), or the source names several file systems (every tmpfs is
    // "tmpfs"), the mount point names the volume, so that the snapshot set
    // and the writers' file sets name it alike.
    const TVolume *shortest = ShortestMountOfSource(volumes, VolumeName);
    // If "/dev/sda2" is mounted at "/" with the folder "/@" and at "/home" with "/@home", a path
    // below "/home" is named "/home", and one on "/" is named "/dev/sda2". A second mount showing
    // "/@" too would keep the device name. cleanPath lets "/@home/" and "/@home" compare equal.
    if (!shortest
        || (shortest->MountPoint != v.MountPoint && QDir::cleanPath(shortest->FsRoot) != QDir::cleanPath(v.FsRoot)))
        VolumeName = v.MountPoint;
    return true;
}

// The two arguments are not interchangeable: VolumeName has to be in the form VolumeNameForPath
// gives, while Other may also be a mount point. If "/home" is a mount of "/dev/sdb1" named by its
// device, then "/dev/sdb1" with "/home" is true, but the reverse is false.
bool SameVolume(const QString &VolumeName, const QString &Other)
{
    if (VolumeName.compare(Other, Qt::CaseInsensitive) == 0)
        return true;
    // A mount point given for a volume stands for the volume mounted there.
    TVolume v;
    QString name;
    // The mount table is read afresh whenever the texts differ, so the answer follows mounts that
    // change between calls.
    return FindMountPointVolume(ListVolumes(), Other, v) && VolumeNameForPath(v.MountPoint, name)
        && name.compare(VolumeName, Qt::CaseInsensitive) == 0;
}

// Turns a volume name back into a folder, for log texts among others. Path is cleared first and
// stays empty when the result is false.
bool ShortestMountPath(const QString &VolumeName, QString &Path)
{
    Path.clear();
    if (VolumeName.isEmpty())
        return false;
    const QList<TVolume> volumes = ListVolumes();
    if (const TVolume *shortest = ShortestMountOfSource(volumes, VolumeName))
        Path = shortest->MountPoint;
    // Covers names that VolumeNameForPath gave as a mount point, such as "/home" for a subvolume,
    // which are not the source of a mount. A source shared by several file systems, such as
    // "tmpfs", does not start with a slash and gives false.
    if (Path.isEmpty()) {
        TVolume v;
        if (VolumeName.startsWith(QLatin1Char('/')) && FindMountPointVolume(volumes, VolumeName, v))
            Path = v.MountPoint;
    }
    return !Path.isEmpty();
}

// Replaces "%NAME%" and "${NAME}" by environment values in one pass from left to right; a value
// that itself contains such a name is not expanded again.
QString ExpandEnvironmentStrings(const QString &Path)
{
    // A name between percent signs may not contain a slash, so the two signs in "50%/x/20%" are
    // not taken for a variable. The first group holds the "%" form, the second the "${" form.
    static const QRegularExpression names(QStringLiteral("%([^%/]+)%|\\$\\{([^}]+)\\}"));
    QString result;
    qsizetype last = 0;
    auto it = names.globalMatch(Path);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        const QByteArray value = qgetenv(name.toLocal8Bit().constData());
        result += Path.mid(last, m.capturedStart() - last);
        // A variable that is set but empty vanishes from the path, while an unset one stays as
        // written: without DATA, "${DATA}/x" remains "${DATA}/x". The value alone could not tell
        // the two apart.
        if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            result += QString::fromLocal8Bit(value);
        else
            result += m.captured(0);
        last = m.capturedEnd();
    }
    // Adds what follows the last match, which is the whole path when nothing matched.
    result += Path.mid(last);
    return result;
}

} // namespace vl
