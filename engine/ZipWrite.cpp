/*
 * Writes zip archives, whole or cut into segments of at most fMaxSize bytes of entry data, and can
 * read them back to verify them. Adding an entry writes or reserves its local header, has a worker
 * thread pack the data, completes the header and appends a TPkHeader to FileList; WriteDirectory
 * later turns that list into the central directory and end records. While a worker runs, the owner
 * waits in a polling loop, so Suspend, Resume and Cancel can reach it through ZipThread or
 * CopyThread. A failed entry is cut off again at its start offset, so that the next one can follow
 * the last good one. FStream is the segment being written, and FClosed bars further additions once
 * it is lost.
 */
#include "engine/ZipWrite.h"

#include "core/DirUtils.h"
#include "core/FileInfo.h"
#include "core/Format.h"
#include "core/Masks.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/ZLibEx.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/Thread.h"

#include <QRandomGenerator>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace vl {

namespace {

constexpr int32_t kDefaultZipBufSize = 0x80000;
constexpr int32_t kRenameError = 39; // "Error renaming file"
// This is 50 MiB (50 * 1024 * 1024). Compressed data for a segmented archive, and data gathered
// for verification, goes to a temporary file above it and stays in memory up to it.
constexpr int64_t kZipTempThreshold = 52428800;
// Entries up to this size are made in memory and written with their final
// local header in one piece: no header patches, one write per entry.
constexpr int64_t kZipStageLimit = 1048576;
constexpr uint16_t kCreateMode = 0xFF00;      // create or truncate, read and write
constexpr uint16_t kReadMode = kOpenReadShared; // read, others may read and write

// The result goes into FErrorFlag and separates trouble with the archive's disk from trouble with
// a single source file.
bool IsCode5or7(int32_t code)
{
    const int32_t n = ErrorNumber(code);
    return n == feWriteFile || n == feLowDiskSpace;
}

// A temporary file of ours: random name, created new with mode 0600, so
// two runs sharing a folder never meet and no planted link is followed.
std::shared_ptr<TStream> CreateZipTemp(const QString &ADir, QString &AName)
{
    // The random number is padded to 16 hex digits. AName is set before the file is opened, so it
    // is filled even when the constructor below throws.
    AName = ADir + QStringLiteral("zip-%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return std::make_shared<TExtFileStream>(AName, uint16_t(0xFF04), 0600u);
}

// A new archive or segment: it holds private files, so only the owner may
// read it, also where an older archive of that name is truncated.
std::shared_ptr<TZipStream> CreateArchiveStream(const QString &AName)
{
    auto stream = std::make_shared<TZipStream>(AName, kCreateMode, 0600u);
    ::fchmod(stream->Handle(), 0600);
    // Held while written: a run that meets the file under a temporary name
    // removes it only when no writer holds it.
    TryLockRange(stream->Handle(), 0, 0, true);
    return stream;
}

} // namespace

// ---- TZipStream ----

int64_t TZipStream::Write(const void *buffer, int64_t count)
{
    // A failed write leaves as an exception, so header writes need no check of a negative count. A
    // short count is still returned, and WriteBytes tests for it.
    const int64_t written = TExtFileStream::Write(buffer, count);
    if (written < 0)
        throw EWriteFileStreamError(int32_t(LastError() ? LastError() : ERROR_DISK_FULL));
    return written;
}

// ---- EZipError ----

EZipError::EZipError(const QString &AErrString, int32_t AErrCode, const QString &ASysErrMsg)
    : EInOutError(AErrString, uint32_t(AErrCode | eoZip)), FZipError(AErrCode | eoZip), FSysErrorMsg(ASysErrMsg)
{
}

// ---- TPkHeader ----

TPkHeader::TPkHeader(const QByteArray &Fn, const QByteArray &Eb, uint32_t Ec, uint16_t Al, uint32_t Ts,
                     uint32_t Chk, uint32_t AA, uint16_t AV, uint16_t AF, uint16_t AM, uint16_t EV, uint16_t ED,
                     uint16_t EM, uint16_t SM, int64_t Ofs, int64_t CSz, int64_t USz)
    : FName(Fn), EBuffer(Eb), ErrCode(Ec), TimeStamp(Ts), CRC(Chk), PkVersion(AV), GpFlag(AF), ExtAttr(AA),
      CompMethod(AM), DirLength(Al), Segment(SM), EncMode(ED), EncVers(EV), EncMeth(EM), Offset(Ofs), CSize(CSz),
      USize(USz)
{
    UpdateFlags();
}

// The copy drops the encrypted name and gets a new offset. The flags are worked out again because
// Zip64 depends on the offset.
TPkHeader TPkHeader::Assign(const TPkHeader &APkHeader, int64_t Ofs)
{
    TPkHeader h = APkHeader;
    h.EBuffer.clear();
    h.Offset = Ofs;
    h.UpdateFlags();
    return h;
}

void TPkHeader::UpdateFlags()
{
    // A directory is marked as one; an empty file is no directory.
    IsDir = IsZipDirectoryEntry(ExtAttr, FName);
    // One value at the limit is enough: an entry of 10 bytes still needs the wide fields when it
    // starts beyond the 32-bit range.
    Zip64 = uint64_t(Offset) >= kZip32Limit || uint64_t(CSize) >= kZip32Limit || uint64_t(USize) >= kZip32Limit;
}

// ---- TZip ----

TZip::TZip(const QString &ZipName, const QByteArray &Password, int32_t AKeyMode, int32_t ABufSize, uint16_t AMode)
    : FBufferSize(ABufSize > 0 ? ABufSize : kDefaultZipBufSize), ZName(ZipName)
{
    // These are defaults. InitEncryption replaces Mode with the key mode in use, and each entry
    // sets Version and Method in its own copy.
    PkExtraCrypt.Version = 2;
    PkExtraCrypt.Mode = 1;
    PkExtraCrypt.Method = kZipMethodDeflate;
    fZipTmpDir = WithTrailingDelimiter(TempDirectory());
    // Only a new archive gets the private mode and the lock from CreateArchiveStream; other modes
    // open the file as it is.
    FStream = AMode == kCreateMode ? CreateArchiveStream(ZipName) : std::make_shared<TZipStream>(ZipName, AMode, 0600u);
    InitEncryption(Password, AKeyMode);
}

TZip::~TZip() = default;

// The encryption object holds its own copy of the event, so a change must be passed on to it.
// InitEncryption does the same for a new object.
void TZip::SetOnProgress(const TFileProgressEvent &Value)
{
    FOnProgress = Value;
    if (FEncryption)
        FEncryption->OnProgress = Value;
}

// Without an open stream the position is -1, which no real position can be.
int64_t TZip::FilePosition() const
{
    return FStream ? FStream->Position() : -1;
}

void TZip::SetFilePosition(int64_t Value)
{
    if (FStream)
        FStream->SetPosition(Value);
}

// An empty password switches encryption off. Otherwise a new object replaces the old one; a worker
// that still holds the old one through its shared pointer keeps it alive.
void TZip::InitEncryption(const QByteArray &Password, int32_t AKeyMode)
{
    FEncryption.reset();
    FEncrypt = false;
    if (Password.isEmpty())
        return;
    FEncryption = std::make_shared<TEncryption>(Password, AKeyMode, FBufferSize);
    FEncryption->OnProgress = FOnProgress;
    PkExtraCrypt.Mode = uint8_t(FEncryption->KeyMode());
    FEncrypt = true;
}

int32_t TZip::WaitForThread(TThread &AThread, bool AAskTimeout, const std::function<int32_t()> &ACode)
{
    AThread.Start();
    return WaitForWork([&AThread] { return AThread.Done(); }, [&AThread] { AThread.Abandon(); }, AAskTimeout, ACode);
}

// Polls ADone until the work has ended or OnTimeout asks to give up, then returns ACode's result.
// ADone, AAbandon and ACode stand for the thread or entry, so the same loop serves a thread of its
// own and an entry on the shared worker.
int32_t TZip::WaitForWork(const std::function<bool()> &ADone, const std::function<void()> &AAbandon,
                          bool AAskTimeout, const std::function<int32_t()> &ACode)
{
    bool gaveUp = false;
    auto last = std::chrono::steady_clock::now();
    WaitUntil(
        [&] {
            if (ADone())
                return true;
            if (AAskTimeout && OnTimeout) {
                const auto now = std::chrono::steady_clock::now();
                // OnTimeout is asked at most once every 10 ms, however often the condition is
                // tested.
                if (now - last >= std::chrono::milliseconds(10)) {
                    last = now;
                    if (OnTimeout()) {
                        gaveUp = true;
                        return true;
                    }
                }
            }
            return false;
        },
        10);
    // ADone is asked again because the work may have ended while OnTimeout ran; its real result
    // then counts and nothing is abandoned.
    if (gaveUp && !ADone()) {
        // The worker keeps what it uses alive through shared ownership and
        // checks before every write that it has not been given up.
        // The code is read first: once given up, the entry may end at once
        // as cancelled, and the run must learn of the time-out instead.
        const int32_t code = ACode();
        AAbandon();
        return code != 0 ? code : (feCopyTimeout | ecError);
    }
    return ACode();
}

// Copies SLength bytes between the current positions of both streams. It blocks in WaitFor, so the
// raw stream references handed to the thread stay valid until it has ended.
int32_t TZip::CopyToZip(TZip &AZip, int64_t SLength)
{
    if (!FStream || !AZip.FStream)
        return feUndefinedStream;
    auto thread = std::make_shared<TCopyStreamThread>(*FStream, *AZip.FStream, SLength, !FIsTemp, FBufferSize,
                                                      FPriority);
    thread->SetOnProgress(FOnProgress);
    thread->Start();
    thread->WaitFor(-1);
    return thread->ErrorCode();
}

// ---- TZipWrite ----

TZipWrite::TZipWrite(const QString &ZipName, const QString &BasicDirectory, int64_t AMaxSize,
                     const QByteArray &Password, int32_t AKeyMode, int32_t ABufSize) try
    : TZip(ZipName, Password, AKeyMode, ABufSize, kCreateMode)
{
    fMaxSize = AMaxSize;
    FBaseDir = WithTrailingDelimiter(BasicDirectory);
    // A segmented archive starts with a four-byte signature, so its first local header lies at
    // offset 4. The bytes count towards the first segment's room.
    if (fMaxSize > 0)
        WriteBytes(LeBytes32(kZipSpanSignature));
} catch (const EExtFileStreamError &e) {
    // The function try block also covers the base constructor, which opens the file. Members are
    // already destroyed in this handler, so it must use the parameter ZipName and not ZName.
    throw EZipError(GuardedFormat(Tr("Error creating \"%s\""), ZipName), feCreateFile | ecError, e.Message());
} catch (const EWriteFileStreamError &e) {
    throw EZipError(GuardedFormat(Tr("Error creating \"%s\""), ZipName), feCreateFile | ecError, e.Message());
}

TZipWrite::TZipWrite(const QString &ZipName, const QString &BasicDirectory, const QByteArray &Password,
                     int32_t AKeyMode, int32_t ABufSize)
    : TZipWrite(ZipName, BasicDirectory, 0, Password, AKeyMode, ABufSize)
{
}

// The worker is dealt with before the streams go. An idle one is stopped and waited for; one with
// a running entry is abandoned, because waiting for it could block for ever. The segment locks are
// released last.
TZipWrite::~TZipWrite()
{
    if (FWorker) {
        FWorker->Stop();
        if (ZipThread && !ZipThread->EntryDone()) {
            // An exception left the wait while an entry still runs; it may
            // never return, so it and its worker are given up on.
            ZipThread->Abandon();
            FWorker->Abandon();
        } else {
            FWorker->WaitFor(-1); // idle: it ends at once
        }
        FWorker.reset();
    }
    // A worker given up on holds its own references; nothing to close twice.
    ZipThread.reset();
    FileList.clear();
    FEncryption.reset();
    FStream.reset();
    for (const int fd : FSegmentLocks)
        ::close(fd);
}

// The object owns the duplicated descriptors. Closing them drops its share in the locks, which
// last until the last duplicate is closed.
TArchiveLocks::~TArchiveLocks()
{
    for (const int fd : FFiles)
        ::close(fd);
}

// Returns duplicates of all descriptors that carry a lock, the closed segments' and the current
// file's, so the locks can outlast this object.
TArchiveLocks TZipWrite::KeepLocks() const
{
    // Open-file-description locks: a duplicate holds them as the original does.
    std::vector<int> held;
    const auto keep = [&](int AFd) {
        // A negative descriptor or a failed duplication is left out; the result may then hold
        // fewer locks than there are segments.
        if (const int fd = AFd >= 0 ? ::fcntl(AFd, F_DUPFD_CLOEXEC, 0) : -1; fd >= 0)
            held.push_back(fd);
    };
    for (const int fd : FSegmentLocks)
        keep(fd);
    if (FStream)
        keep(FStream->Handle());
    return TArchiveLocks(std::move(held));
}

// An empty or missing folder falls back to the system's temporary folder, so fZipTmpDir always
// holds a path with a trailing delimiter.
void TZipWrite::SetTempDir(const QString &Value)
{
    if (!Value.isEmpty() && XlDirectoryExists(Value, true))
        fZipTmpDir = WithTrailingDelimiter(Value);
    else
        fZipTmpDir = WithTrailingDelimiter(TempDirectory());
}

void TZipWrite::GiveTempDir(TZipThread &AThread, int64_t ASize)
{
    // Only encrypted data above the memory limit goes through a temporary
    // file; the folder is looked at only then (it was checked when set).
    if (FEncrypt && ASize > kTempFileThreshold)
        AThread.SetTempDir(fZipTmpDir);
    else
        AThread.UseTempDir(fZipTmpDir);
}

std::shared_ptr<TStream> TZipWrite::ArchiveRef()
{
    return FStream;
}

// Each adding method calls this before it touches FStream. FClosed may be set while a stream still
// exists, for instance after an entry could not be taken back, so both are tested.
void TZipWrite::CheckOpen(const QString &AContext)
{
    if (!FStream || FClosed)
        throw EZipError(AContext, feNewZipSegment | ecError, Tr("The archive file has been closed."));
}

// Writes the whole block or throws. When the stream reports no error for a short write, a full
// disk is assumed, and the callers' handlers turn that into feLowDiskSpace or feWriteFile. FStream
// must exist.
void TZipWrite::WriteBytes(const QByteArray &ABytes)
{
    const int64_t written = FStream->Write(ABytes.constData(), ABytes.size());
    if (written != ABytes.size())
        throw EWriteFileStreamError(int32_t(FStream->LastError() ? FStream->LastError() : ERROR_DISK_FULL));
}

// Overwrites bytes already written and returns to the end, so the next write appends. Without the
// last step the next entry would be written over this one's data.
void TZipWrite::PatchBytes(int64_t APos, const QByteArray &ABytes)
{
    const int64_t end = FStream->Seek(0, TSeekOrigin::soEnd);
    FStream->SetPosition(APos);
    WriteBytes(ABytes);
    FStream->SetPosition(end);
}

// Both calls are needed: with the size alone reduced, the position would stay behind the new end
// and the next write would leave a gap.
void TZipWrite::CutBack(int64_t AOffset)
{
    if (!FStream)
        return;
    FStream->SetSize(AOffset);
    FStream->SetPosition(AOffset);
}

// Runs one entry on the shared worker thread and waits for it. ZipThread points to the entry just
// for that time, which is how Suspend, Resume and Cancel find it.
int32_t TZipWrite::RunWorker(const std::shared_ptr<TZipThread> &AThread, QString &ASysMsg)
{
    ZipThread = AThread;
    // Give refuses when the worker is stopping or an earlier entry is still waiting. The old
    // worker is then told to stop and a new one takes the entry; the first entry starts a worker
    // the same way.
    if (!FWorker || !FWorker->Give(AThread)) {
        if (FWorker)
            FWorker->Stop();
        FWorker = std::make_shared<TZipEntryWorker>();
        FWorker->Start();
        FWorker->Give(AThread);
    }
    // The wait ends with EntryDone, not with the end of the thread, since the worker thread lives
    // on for the next entry.
    const int32_t code = WaitForWork([&] { return AThread->EntryDone(); },
                                     [&] {
                                         AThread->Abandon();
                                         // The entry may never return: the next one gets a new worker.
                                         FWorker->Abandon();
                                         FWorker.reset();
                                     },
                                     true, [&] { return AThread->ErrorCode(); });
    ASysMsg = AThread->SysErrorMsg();
    ZipThread.reset();
    // A cancel wins over the entry's own result, even if the entry finished in the meantime.
    if (FCanceled)
        return feTerminated;
    return code;
}

// Both failures concern the source file and not the archive, so FErrorFlag is cleared before the
// exception leaves.
void TZipWrite::ReadFindData(const QString &SourceName, TFindData &FileData)
{
    const QString err = GuardedFormat(Tr("Error adding file to \"%s\""), ZName);
    if (!XlFileExists(SourceName, true)) {
        FErrorFlag = false;
        throw EZipError(err, feFileNotFound | ecError, SourceName);
    }
    if (!XlFindFileData(SourceName, FileData)) {
        FErrorFlag = false;
        throw EZipError(err, feReadFile | ecError, LastSystemErrorText());
    }
}

// Makes sure a local header is never split: if it does not fit, a new segment is begun first. With
// a limit of 1000, position 980 and a header of 50 bytes, 1030 exceeds the limit and the header
// opens the next segment. Only the header is measured, as file data may run across segments.
void TZipWrite::StartSegmentFor(int64_t AHeaderSize, const QString &AError)
{
    int32_t code = 0;
    if (CheckSegment(AHeaderSize))
        code = NewSegment();
    if (code != 0) {
        FErrorFlag = IsCode5or7(code);
        throw EZipError(AError, code | ecError, LastSystemErrorText());
    }
}

// Returns the flag bits for the name and fills AName with what the header shows. With encrypted
// names that is a numbered placeholder, and the real name goes to AEncName. The number is the
// entry's place in FileList, so the third entry gets 3; the entry must be appended after this
// call. If the name cannot be encrypted, the plain one is kept and the flag stays off.
uint16_t TZipWrite::EncodeEntryName(const QString &ARelName, const QString &AError, QByteArray &AName,
                                    QByteArray &AEncName)
{
    bool utf8 = false;
    QString nameError;
    if (!EncodeZipName(ARelName, AName, utf8, nameError)) {
        FErrorFlag = false;
        throw EZipError(AError, feIllegalHeader | ecError, nameError);
    }
    uint16_t flags = utf8 ? kZipFlagUtf8 : 0;
    if (FEncNames && FEncryption && EncryptZipEntryName(*FEncryption, AName, AEncName)) {
        AName = ZipEncNamePlaceholder(int64_t(FileList.size()) + 1);
        flags |= kZipFlagEncryptedName;
    } else {
        AEncName.clear();
    }
    return flags;
}

// Adds a header without data. A missing folder, or one whose relative name is empty, is skipped
// without an error.
void TZipWrite::AddDir(const QString &DirName)
{
    const QString err = GuardedFormat(Tr("Error adding directory to \"%s\""), ZName);
    CheckOpen(err);
    if (!XlDirectoryExists(DirName, true))
        return;
    QString rel = RelativePathTo(FBaseDir, DirName);
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    if (rel.isEmpty())
        return;
    // A folder's stored name ends in the separator: readers that go by the
    // name alone would make a file of it.
    QByteArray name, encName;
    uint16_t flags = EncodeEntryName(WithTrailingDelimiter(rel), err, name, encName);
    QByteArray extra;
    if (flags & kZipFlagEncryptedName) {
        // A folder has no data to encrypt, so its copy names the stored method. The extra fields
        // only carry the encrypted name.
        TPKExtraEncField aes = PkExtraCrypt;
        aes.Version = 2;
        aes.Method = kZipMethodStored;
        extra = EncodeAesExtra(aes) + MakeZipExtraField(kZipExtraEncName, encName);
    }
    extra += MakeZipUnicodePathExtra(name, flags);
    QString noDelim = DirName;
    // The loop stops at one character, so the root folder keeps its slash.
    while (noDelim.size() > 1 && noDelim.endsWith(QLatin1Char('/')))
        noDelim.chop(1);
    const uint32_t time = uint32_t(DirectoryAge(noDelim));
    uint32_t attr = XlFileGetAttr(noDelim, true);
    if (attr == faInvalid)
        attr = faDirectory;
    TStatInfo st;
    // The mask keeps the permission bits with setuid, setgid and sticky; 0755 stands in when the
    // folder cannot be examined.
    const uint32_t mode = StatPath(noDelim, true, st) == 0 ? (st.Mode & 07777) : 0755;

    TZipLocalHeader lh;
    lh.VersionNeeded = FEncrypt ? kZipVersionAes : kZipVersionDefault;
    lh.Flags = flags;
    lh.Method = kZipMethodStored;
    lh.Time = time;
    lh.NameLength = uint16_t(name.size());
    lh.ExtraLength = uint16_t(extra.size());

    StartSegmentFor(kZipLocalHeaderSize + name.size() + extra.size(), err);
    // The offset is taken after StartSegmentFor, which may have moved on to a new file where
    // positions start again at 0.
    const int64_t offset = FStream->Position();
    try {
        WriteBytes(EncodeZipLocalHeader(lh) + name + extra);
    } catch (const EWriteFileStreamError &e) {
        // A partly written header is removed, so the next entry starts where this one would have.
        CutBack(offset);
        FErrorFlag = true;
        throw EZipError(err, feWriteFile | ecError, e.Message());
    }
    auto header = std::make_unique<TPkHeader>(name, encName, 0, 0, time, 0,
                                              MakeZipExternalAttr(uint16_t(attr), mode, true), lh.VersionNeeded,
                                              flags, kZipMethodStored, 0, 0, 0, uint16_t(FCurSeg), offset, 0, 0);
    FileList.push_back({rel, std::move(header)});
}

void TZipWrite::AddFile(const QString &SourceName, bool ACompress)
{
    int32_t ratio = 0;
    AddFile(SourceName, ratio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, int32_t &ARatio, bool ACompress)
{
    TFindData data;
    ReadFindData(SourceName, data);
    DoAddFile(SourceName, RelativePathTo(FBaseDir, SourceName), data, ARatio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const TFindData &FileData, bool ACompress)
{
    int32_t ratio = 0;
    DoAddFile(SourceName, RelativePathTo(FBaseDir, SourceName), FileData, ratio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName, bool ACompress)
{
    int32_t ratio = 0;
    AddFile(SourceName, FileName, ratio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName, int32_t &ARatio, bool ACompress)
{
    TFindData data;
    ReadFindData(SourceName, data);
    DoAddFile(SourceName, FileName, data, ARatio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName, const TFindData &FileData,
                        int32_t &ARatio, bool ACompress)
{
    DoAddFile(SourceName, FileName, FileData, ARatio, ACompress);
}

// The data is read from SourceName while the stored name comes from FilePath, so a copy can be
// added under the original's name.
void TZipWrite::AddFileFrom(const QString &SourceName, const QString &FilePath, const TFindData &FileData,
                            int32_t &ARatio, bool ACompress)
{
    DoAddFile(SourceName, RelativePathTo(FBaseDir, FilePath), FileData, ARatio, ACompress);
}

// Adds the matching files of one folder and does not descend into subfolders. Count is raised for
// each success and never reset, so a caller can add up several calls. A folder that cannot be
// listed adds nothing and reports nothing.
void TZipWrite::AddFiles(const QString &Directory, const QString &Filter, const QString &SubDir, int32_t &Count,
                         QStringList *ErrList)
{
    std::vector<TDirEntry> entries;
    if (ListDirectory(Directory, entries) != 0)
        return;
    QStringList masks;
    // Masks after an empty one are ignored: "*.txt;;*.doc" matches text files only. An empty
    // filter gives no mask at all, and no file is added.
    for (const QString &mask : Filter.split(QLatin1Char(';'))) {
        if (mask.isEmpty())
            break; // an empty mask ends the filter
        masks.append(mask);
    }
    for (const TDirEntry &e : entries) {
        const QString path = JoinPath(Directory, e.Name);
        if (!XlFileExists(path, true) ||
            std::none_of(masks.begin(), masks.end(), [&](const QString &m) {
                try {
                    return MatchesMask(e.Name, m);
                } catch (const Exception &) {
                    return false; // an invalid mask matches nothing
                }
            }))
            continue;
        // A failed file does not stop the others; DoAddFile has already taken it back. Exceptions
        // of other types leave the loop.
        try {
            int32_t ratio = 0;
            AddFile(path, JoinPath(SubDir, e.Name), ratio, true);
            ++Count;
        } catch (const EZipError &ex) {
            if (ErrList)
                ErrList->append(ex.SysErrorMsg());
        }
    }
}

// All AddFile variants and AddFileFrom end here. The header's layout is settled from the listed
// size before any data is read, so the actual sizes are checked against it later. There are three
// ways for the data: in memory with one write, straight into the archive, or staged and then
// spread over segments.
void TZipWrite::DoAddFile(const QString &SourceName, const QString &FileName, const TFindData &FileData,
                          int32_t &ARatio, bool ACompress)
{
    const QString err = GuardedFormat(Tr("Error adding file to \"%s\""), ZName);
    CheckOpen(err);
    // -1 means that no ratio applies; it stays for stored and empty files and for failures.
    ARatio = -1;
    // Step 1: what the header needs to know in advance.
    const int64_t size = FileData.Size;
    const uint32_t time = FileTimeToZipTime(FileData.LastWriteTime);
    // The choice fixes the header's length, because the zip64 field must be reserved now. It can't
    // be added once data follows.
    const bool zip64 = size > kZip64LocalThreshold;
    const bool ae2 = size < kZipAe2Limit;

    // Step 2: the name.
    QString rel = FileName;
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    QByteArray name, encName;
    uint16_t flags = EncodeEntryName(rel, err, name, encName);

    // Step 3: versions, flags and method.
    uint16_t version, method;
    bool compress = ACompress;
    TPKExtraEncField aes = PkExtraCrypt;
    if (FEncrypt) {
        version = kZipVersionAes;
        flags |= kZipFlagEncrypted;
        // The header names AES as its method, and the method really used for the data moves into
        // the AES extra field.
        method = kZipMethodAes;
        // With encryption this is set whatever the caller asked for, so the data always passes
        // through the worker's output. In a segmented archive a false value would copy the plain
        // source file.
        compress = true;
        aes.Version = ae2 ? 2 : 1;
        aes.Method = size > 0 ? kZipMethodDeflate : kZipMethodStored;
    } else {
        version = zip64 ? kZipVersionZip64 : kZipVersionDefault;
        if (size > 0 && ACompress) {
            method = kZipMethodDeflate;
            flags |= kZipFlagDeflated;
        } else {
            method = kZipMethodStored;
            compress = false;
        }
    }
    const bool deflate = compress && size > 0;

    // Step 4: the extra fields.
    QByteArray extra;
    // This field must stay first: complete() finds its values right after the name and skips the
    // four bytes of its id and length.
    if (zip64)
        extra += MakeZip64LocalExtra(0, 0);
    if (FEncrypt)
        extra += EncodeAesExtra(aes);
    if (flags & kZipFlagEncryptedName)
        extra += MakeZipExtraField(kZipExtraEncName, encName);
    extra += MakeZipUnicodePathExtra(name, flags);

    // Step 5: the segment.
    StartSegmentFor(kZipLocalHeaderSize + name.size() + extra.size(), err);
    int32_t code = 0;
    // Offset and segment numbers are kept for the way back, and the entry's record needs them too,
    // since FCurSeg may have grown by then.
    const int64_t offset = FStream->Position();
    const int32_t headerSegment = FCurSeg;
    const int32_t headerNumSeg = FNumSeg;

    QString sysMsg;
    uint32_t crc = 0;
    int64_t csize = 0, usize = 0;
    try {
        // Step 6: the local header, with CRC and sizes still open unless the
        // entry is made in memory first.
        TZipLocalHeader lh;
        lh.VersionNeeded = version;
        lh.Flags = flags;
        lh.Method = method;
        lh.Time = time;
        // With zip64 the 32-bit fields hold the marker value for good; the real sizes are patched
        // into the extra field.
        lh.CSize = zip64 ? kZipMax32 : 0;
        lh.USize = zip64 ? kZipMax32 : 0;
        lh.NameLength = uint16_t(name.size());
        lh.ExtraLength = uint16_t(extra.size());
        // Segments rule this out, because header and data are written in one piece, and zip64
        // entries would be too large anyway.
        const bool staged = fMaxSize <= 0 && !zip64 && size <= kZipStageLimit;
        if (!staged)
            WriteBytes(EncodeZipLocalHeader(lh) + name + extra);

        // Fills in what was open when the header was written. In a local header the CRC lies at
        // byte 14 and the two sizes at 18 and 22, compressed size first; the zip64 field holds
        // them the other way round. For encrypted entries of version 2 the CRC field is left
        // alone.
        const auto complete = [&] {
            if (!FEncrypt || !ae2)
                PatchBytes(offset + 14, LeBytes32(crc));
            if (zip64)
                PatchBytes(offset + kZipLocalHeaderSize + name.size() + 4, LeBytes64(uint64_t(usize)) + LeBytes64(uint64_t(csize)));
            else
                PatchBytes(offset + 18, LeBytes32(uint32_t(csize)) + LeBytes32(uint32_t(usize)));
        };
        // A file that changed between listing and reading must still fit
        // the header decided above.
        const auto checkSizes = [&] {
            // The method was chosen by whether the file was empty, so a file listed with 0 bytes
            // that now yields 10 is refused. Without the zip64 field, both sizes must also fit
            // into 32 bits.
            if ((size > 0) != (usize > 0) ||
                (!zip64 && (uint64_t(usize) >= kZip32Limit || uint64_t(csize) >= kZip32Limit))) {
                sysMsg = Tr("The file changed its size while it was added.");
                return feSizeMismatch | ecError;
            }
            return feOk;
        };

        // Deflates (and encrypts) the file into ATarget on the worker and
        // takes its check sum and sizes.
        const auto deflateInto = [&](std::shared_ptr<TStream> ATarget) {
            // The target is passed as a shared pointer, so an entry that was given up on never
            // writes to a freed stream.
            auto thread = std::make_shared<TZipWriteThread>(SourceName, FEncryption, std::move(ATarget), deflate,
                                                            !FIsTemp, FBufferSize, FPriority, FOnProgress);
            GiveTempDir(*thread, size);
            code = RunWorker(thread, sysMsg);
            if (code == 0) {
                crc = thread->Crc();
                usize = thread->UncompressedTotal();
                csize = thread->CompressedTotal();
                code = checkSizes();
            }
        };

        if (staged) {
            // Step 7a: the data in memory, then header and data at once,
            // the header already holding what complete() would patch in.
            auto data = std::make_shared<TMemoryStream>();
            deflateInto(data);
            if (code == 0) {
                // An encrypted entry of version 2 leaves the CRC out of its header, as in
                // complete(); the record in FileList still gets it.
                if (!FEncrypt || !ae2)
                    lh.Crc = crc;
                csize = data->Size(); // what goes into the archive
                lh.CSize = uint32_t(csize);
                lh.USize = uint32_t(usize);
                WriteBytes(EncodeZipLocalHeader(lh) + name + extra + data->Data());
            }
        } else if (fMaxSize <= 0) {
            // Step 7: straight into the archive.
            deflateInto(ArchiveRef());
            if (code == 0)
                complete();
        } else {
            // Step 8: data staged first, then copied segment by segment.
            std::shared_ptr<TStream> data;
            QString tempName;
            // An entry that is not compressed leaves data empty: there is nothing to stage, and
            // its source file is copied directly below.
            if (compress && size > kZipTempThreshold) {
                // A temporary folder we cannot write to fails this entry
                // like any other, and the header is taken back.
                try {
                    data = CreateZipTemp(fZipTmpDir, tempName);
                } catch (const EExtFileStreamError &e) {
                    // CreateZipTemp had already set the name. It is cleared so that the cleanup
                    // does not remove a file this run did not create.
                    tempName.clear();
                    sysMsg = e.Message();
                    code = feCreateFile | ecError;
                }
            } else if (compress) {
                data = std::make_shared<TMemoryStream>();
            }
            if (code == 0) {
                // With data empty the worker only reads the file for its CRC and size. Both must
                // be known before the copy starts, because the header is completed first.
                auto thread = std::make_shared<TZipWriteThread>(SourceName, FEncryption, data, deflate, !FIsTemp,
                                                                FBufferSize, FPriority, FOnProgress);
                GiveTempDir(*thread, size);
                code = RunWorker(thread, sysMsg);
                if (code == 0) {
                    crc = thread->Crc();
                    usize = thread->UncompressedTotal();
                    csize = data ? data->Size() : usize;
                    code = checkSizes();
                }
            }
            if (code == 0 && !data) {
                try {
                    // A file that is stored unchanged is opened a second time, now as the source
                    // of the copy.
                    data = std::make_shared<TExtFileStream>(SourceName, kReadMode);
                } catch (const EExtFileStreamError &e) {
                    sysMsg = e.Message();
                    code = feOpenFile | ecError;
                }
            }
            if (code == 0) {
                // The header must be completed before the copy: CopyIntoSegments may call
                // NewSegment, which closes and renames the file that holds it.
                complete();
                data->SetPosition(0);
                code = CopyIntoSegments(*data, csize, sysMsg);
            }
            // The stream is released before its file is removed.
            data.reset();
            if (!tempName.isEmpty())
                RemoveFile(tempName);
        }
    } catch (const EWriteFileStreamError &e) {
        sysMsg = e.Message();
        // These exceptions come from writes on this thread, such as the header. A full disk gets
        // its own code, so the caller can tell it from other write errors.
        code = (e.ErrorCode() == ERROR_DISK_FULL ? feLowDiskSpace : feWriteFile) | ecError;
    }

    if (code != 0) {
        // Only a failed NewSegment leaves the archive file closed; any
        // other failure (a full disk on a header write included) is cut back.
        if (FStream && !FClosed) {
            // Back to the entry's start, also across segments begun meanwhile.
            while (FCurSeg > headerSegment && FStream) {
                FStream.reset();
                RemoveFile(ZName);
                const QString seg = ZipSegmentName(ZName, FCurSeg - 1);
                if (MoveNoReplace(seg, ZName) != 0)
                    break;
                --FCurSeg;
                FNumSeg = FCurSeg;
                try {
                    FStream = std::make_shared<TZipStream>(ZName, uint16_t(0x0042));
                } catch (const EExtFileStreamError &) {
                    FClosed = true;
                }
            }
            // The cut is made only in the segment that holds the header, as the offset means
            // nothing in another file.
            if (FCurSeg == headerSegment) {
                FNumSeg = headerNumSeg;
                CutBack(offset);
            }
            else
                FClosed = true;
        } else {
            FClosed = true;
        }
        FErrorFlag = IsCode5or7(code);
        // ErrorNumber strips the flags from the code, and the exception gets a uniform ecError.
        throw EZipError(err, ErrorNumber(code) | ecError, sysMsg);
    }

    // Step 9: the ratio.
    if (compress && size > 0 && usize > 0) {
        // The ratio is in thousandths: 250 of 1000 bytes give 250. A result of 1000 or more means
        // nothing was saved and is reported as -1.
        const int32_t r = int32_t(std::lround(1000.0 * double(csize) / double(usize)));
        ARatio = r >= 1000 ? -1 : r;
    }
    // Step 10: the entry.
    uint32_t attr = XlFileGetAttr(SourceName, true);
    // If the file is gone by now, the attributes from its listing are used; the permission bits
    // fall back to 0644 in the same way.
    if (attr == faInvalid)
        attr = FileData.Attr;
    TStatInfo st;
    const uint32_t mode = StatPath(SourceName, true, st) == 0 ? (st.Mode & 07777) : 0644;
    // The record names the segment where the header lies, not the one where the data ended. It
    // keeps the real CRC even when the written header omits it.
    auto header = std::make_unique<TPkHeader>(
        name, encName, 0, 0, time, crc, MakeZipExternalAttr(uint16_t(attr), mode, false), version, flags, method,
        FEncrypt ? aes.Version : 0, FEncrypt ? uint16_t(PkExtraCrypt.Mode) : 0, FEncrypt ? aes.Method : 0,
        uint16_t(headerSegment), offset, csize, usize);
    // The entry is listed only after everything was written, so a failed one never reaches the
    // central directory. The list keeps the caller's name, while the header may hold a
    // placeholder.
    FileList.push_back({FileName, std::move(header)});
}

// Copies ALength bytes from the source's current position to the end of the current segment, so
// successive calls continue where the last one stopped. The negative length announces the total to
// the progress event.
int32_t TZipWrite::CopyStep(TStream &ASource, int64_t ALength, TFileAction AAction, QString &ASysMsg)
{
    if (FCanceled)
        return feTerminated;
    if (FOnProgress)
        FOnProgress(AAction, -ALength, false);
    auto thread = std::make_shared<TCopyStreamThread>(ASource, *FStream, ALength, !FIsTemp, FBufferSize, FPriority);
    if (FOnProgress)
        thread->SetOnProgress(FOnProgress);
    ZipThread.reset();
    CopyThread = thread;
    thread->Start();
    // This wait has no way to give up: the thread uses both streams by reference, and they must
    // stay alive until it is done.
    WaitUntil([&] { return thread->Done(); }, 10);
    CopyThread.reset();
    ASysMsg = thread->SysErrorMsg();
    if (FCanceled)
        return feTerminated;
    const int32_t code = thread->ErrorCode();
    return code == 0 ? 0 : (ErrorNumber(code) | ecError);
}

// Fills the rest of the current segment, then whole segments, then the remainder. With a limit of
// 1000, position 700 and 2500 bytes, the pieces are 300, 1000, 1000 and 200.
int32_t TZipWrite::CopyIntoSegments(TStream &ASource, int64_t ALength, QString &ASysMsg)
{
    int64_t remaining = ALength;
    // The position may already lie past the limit; the room is then 0 and the copy starts in a new
    // segment.
    const int64_t room = std::max<int64_t>(fMaxSize - FStream->Position(), 0);
    if (remaining <= room)
        return CopyStep(ASource, remaining, TFileAction::acZipCopy, ASysMsg);
    int32_t code = room > 0 ? CopyStep(ASource, room, TFileAction::acZipCopy, ASysMsg) : 0;
    if (code != 0)
        return code;
    remaining -= room;
    if ((code = NewSegment()) != 0)
        return code | ecError;
    // The comparison is strict, so a last piece of exactly fMaxSize is left to the final copy and
    // no empty segment follows it.
    while (remaining > fMaxSize) {
        if ((code = CopyStep(ASource, fMaxSize, TFileAction::acSegmentCopy, ASysMsg)) != 0)
            return code;
        remaining -= fMaxSize;
        if ((code = NewSegment()) != 0)
            return code | ecError;
    }
    return CopyStep(ASource, remaining, TFileAction::acSegmentCopy, ASysMsg);
}

// Adds data from a stream, unencrypted and under a plain name even when the archive has a
// password. The header goes first and is patched after the worker has finished.
void TZipWrite::AddStream(std::unique_ptr<TStream> ASource, const QString &AName, bool ACompress)
{
    const QString err = GuardedFormat(Tr("Error adding stream to \"%s\""), ZName);
    CheckOpen(err);
    bool utf8 = false;
    const QByteArray name = EncodeZipStreamName(AName, utf8);
    // A null source counts as size 0 here, but the worker then reports feUndefinedStream, so the
    // header is cut back and the call throws.
    const int64_t size = ASource ? ASource->Size() : 0;
    const bool deflate = size > 0 && ACompress;
    TZipLocalHeader lh;
    lh.VersionNeeded = kZipVersionDefault;
    lh.Flags = (deflate ? kZipFlagDeflated : 0) | (utf8 ? kZipFlagUtf8 : 0);
    lh.Method = deflate ? kZipMethodDeflate : kZipMethodStored;
    lh.Time = NowZipTime();
    lh.NameLength = uint16_t(name.size());
    const QByteArray extra = MakeZipUnicodePathExtra(name, lh.Flags);
    lh.ExtraLength = uint16_t(extra.size());
    const int64_t offset = FStream->Position();
    QString sysMsg;
    int32_t code = 0;
    uint32_t crc = 0;
    int64_t csize = 0, usize = 0;
    try {
        WriteBytes(EncodeZipLocalHeader(lh) + name + extra);
        auto thread = std::make_shared<TZipWriteThread>(std::move(ASource), nullptr, ArchiveRef(), deflate,
                                                        !FIsTemp, FBufferSize, FPriority, FOnProgress);
        GiveTempDir(*thread, 0); // unencrypted: no temporary file
        code = RunWorker(thread, sysMsg);
        if (code == 0) {
            crc = thread->Crc();
            usize = thread->UncompressedTotal();
            csize = thread->CompressedTotal();
            // The header was written without a zip64 field, so larger sizes could not be recorded.
            // The check runs after the data is written, and the entry is cut off again.
            if (uint64_t(usize) >= kZip32Limit || uint64_t(csize) >= kZip32Limit) {
                sysMsg = Tr("The stream is too large for an entry without zip64 fields.");
                code = feSizeMismatch | ecError;
            } else {
                // CRC, compressed and uncompressed size lie next to each other from byte 14 on, so
                // one patch of 12 bytes fills all three.
                PatchBytes(offset + 14, LeBytes32(crc) + LeBytes32(uint32_t(csize)) + LeBytes32(uint32_t(usize)));
            }
        }
    } catch (const EWriteFileStreamError &e) {
        sysMsg = e.Message();
        code = (e.ErrorCode() == ERROR_DISK_FULL ? feLowDiskSpace : feWriteFile) | ecError;
    }
    if (code != 0) {
        // Header and data go together, also after a cancel, which arrives here as feTerminated.
        CutBack(offset);
        FErrorFlag = IsCode5or7(code);
        throw EZipError(err, ErrorNumber(code) | ecError, sysMsg);
    }
    auto header = std::make_unique<TPkHeader>(name, QByteArray(), 0, 0, lh.Time, crc, kZipAttrArchive,
                                              kZipVersionDefault, lh.Flags, lh.Method, 0, 0, 0, uint16_t(FCurSeg),
                                              offset, csize, usize);
    FileList.push_back({AName, std::move(header)});
}

// Takes back the last entry if it is a folder and returns its name, or an empty string if nothing
// was removed. It works on the last entry alone, because cutting the file removes everything after
// the offset.
QString TZipWrite::RemLastDir()
{
    if (FileList.empty() || !FileList.back().Header->IsDir || !FStream || FClosed)
        return QString();
    const TPkHeader &h = *FileList.back().Header;
    if (h.Segment != FCurSeg)
        return QString(); // its segment is closed; it stays
    CutBack(h.Offset);
    // The name is copied before pop_back destroys the entry, which also ends the life of h.
    QString name = FileList.back().Name;
    FileList.pop_back();
    return name;
}

// Writes one central record for each entry in FileList, then the end records. It must run after
// the last entry was added, because the records follow the data directly.
void TZipWrite::WriteDirectory()
{
    const QString endErr = Tr("Error writing end record");
    CheckOpen(endErr);
    const int32_t cdDisk = FCurSeg;
    const int64_t cdOffset = FStream->Position();
    uint64_t cdSize = 0;
    int64_t firstInLastSegment = 0;
    const int64_t count = int64_t(FileList.size());
    for (int64_t i = 0; i < count; ++i) {
        const TPkHeader &h = *FileList[size_t(i)].Header;
        QByteArray extra = MakeZip64CentralExtra(uint64_t(h.USize), uint64_t(h.CSize), uint64_t(h.Offset));
        uint32_t crc = h.CRC;
        if (h.EncMode != 0) {
            // The copy keeps the archive's key mode, while version and method come from the entry,
            // since both vary with the file's size.
            TPKExtraEncField aes = PkExtraCrypt;
            aes.Version = h.EncVers;
            aes.Method = h.EncMeth;
            extra += EncodeAesExtra(aes);
            // Version 2 leaves the CRC out of the directory too. The record in FileList is not
            // changed.
            if (h.EncVers == 2)
                crc = 0;
            if ((h.GpFlag & kZipFlagEncryptedName) && !h.EBuffer.isEmpty())
                extra += MakeZipExtraField(kZipExtraEncName, h.EBuffer);
        }
        extra += MakeZipUnicodePathExtra(h.FName, h.GpFlag);
        TZipCentralHeader ch;
        ch.VersionMadeBy = h.PkVersion;
        ch.VersionNeeded = h.PkVersion;
        ch.Flags = h.GpFlag;
        ch.Method = h.CompMethod;
        ch.Time = h.TimeStamp;
        ch.Crc = crc;
        // Sizes and offset go through ZipField32 for the 32-bit fields, and the extra field built
        // above was given the full values.
        ch.CSize = ZipField32(uint64_t(h.CSize));
        ch.USize = ZipField32(uint64_t(h.USize));
        ch.NameLength = uint16_t(h.FName.size());
        ch.ExtraLength = uint16_t(extra.size());
        ch.DiskStart = h.Segment;
        ch.ExternalAttr = h.ExtAttr;
        ch.LocalOffset = ZipField32(uint64_t(h.Offset));
        const QByteArray record = EncodeZipCentralHeader(ch) + h.FName + extra;
        const QString recErr = GuardedFormat(Tr("Error writing directory entry: \"%s\""), FileList[size_t(i)].Name);
        // A record is never split between segments. One that does not fit opens a new segment,
        // which may happen several times in a long directory.
        if (CheckSegment(record.size())) {
            const int32_t code = NewSegment();
            if (code != 0) {
                FClosed = true;
                throw EZipError(recErr, feWriteFile | ecError, LastSystemErrorText());
            }
            // Remembers the first record of the newest segment. If 10 entries are listed and the
            // one with index 7 opens the last segment, the end record counts 10 - 7 = 3 entries
            // there.
            firstInLastSegment = i;
        }
        try {
            WriteBytes(record);
        } catch (const EWriteFileStreamError &e) {
            throw EZipError(recErr, feWriteFile | ecError, e.Message());
        }
        cdSize += uint64_t(record.size());
    }
    try {
        const uint64_t endPos = uint64_t(FStream->Position());
        // One cause is enough for the zip64 records: the end position, the number of entries or
        // the directory's size. A count of 65535 already triggers them.
        const bool zip64 = endPos >= kZip32Limit || count >= 0xFFFF || cdSize >= kZip32Limit;
        const uint64_t diskEntries = uint64_t(count - firstInLastSegment);
        if (zip64) {
            TZip64EndRecord r;
            r.DiskNumber = uint32_t(FCurSeg);
            r.CentralDisk = uint32_t(cdDisk);
            r.DiskEntries = diskEntries;
            r.TotalEntries = uint64_t(count);
            r.CentralSize = cdSize;
            r.CentralOffset = uint64_t(cdOffset);
            TZip64Locator loc;
            loc.EndDisk = uint32_t(FCurSeg);
            // The locator points to the zip64 end record, so the position was taken before that
            // record is written.
            loc.EndOffset = endPos;
            // Segments are numbered from 0, so the total is the current number plus one.
            loc.TotalDisks = uint32_t(FCurSeg + 1);
            WriteBytes(EncodeZip64EndRecord(r) + EncodeZip64Locator(loc));
        }
        TZipEndRecord e;
        e.DiskNumber = zip64 ? kZipMax16 : uint16_t(FCurSeg);
        e.CentralDisk = zip64 ? kZipMax16 : uint16_t(cdDisk);
        e.DiskEntries = count > 0xFFFF ? kZipMax16 : uint16_t(diskEntries);
        e.TotalEntries = count > 0xFFFF ? kZipMax16 : uint16_t(count);
        e.CentralSize = (zip64 && cdSize >= kZip32Limit) ? kZipMax32 : uint32_t(cdSize);
        e.CentralOffset = zip64 ? kZipMax32 : uint32_t(cdOffset);
        WriteBytes(EncodeZipEndRecord(e));
    } catch (const EWriteFileStreamError &ex) {
        throw EZipError(endErr, feWriteFile | ecError, ex.Message());
    }
}

// Finds the entry's stored data and has a TZipVerifyThread check it. The source is the open
// archive file, a closed segment, or a temporary stream with the pieces of data that run across
// segments. Returns 0 when the data is good, or an error code with its text in ASysMsg.
int32_t TZipWrite::VerifyEntry(const TPkHeader &AHeader, QString &ASysMsg)
{
    if (AHeader.CSize == 0)
        return 0;
    std::shared_ptr<TStream> source;
    QString tempName;
    // The gathered data's file goes on every way out.
    const auto dropTemp = qScopeGuard([&] {
        // The stream is let go before its file is removed.
        source.reset();
        if (!tempName.isEmpty())
            RemoveFile(tempName);
    });
    int64_t dataPos = 0;
    const auto readLocal = [&](TStream &s, int64_t pos) -> bool {
        QByteArray b(kZipLocalHeaderSize, '\0');
        TZipLocalHeader lh;
        if (s.Seek(pos, TSeekOrigin::soBeginning) != pos || s.Read(b.data(), b.size()) != b.size() ||
            !DecodeZipLocalHeader(b, lh))
            return false;
        // Name and extra lengths are read from the local header itself, because its extra fields
        // differ from those in the directory. With the format's 30-byte header at 100, a name of 8
        // and extras of 20 bytes, the data starts at 158.
        dataPos = pos + kZipLocalHeaderSize + lh.NameLength + lh.ExtraLength;
        return true;
    };
    try {
        if (AHeader.Segment == FCurSeg) {
            // The current segment is read through the stream that also writes it, so this moves
            // the archive's own position; the end of the method puts it back.
            source = FStream;
            if (!readLocal(*source, AHeader.Offset)) {
                ASysMsg = Tr("Local header not found.");
                return feVerification | ecError;
            }
            source->SetPosition(dataPos);
        } else {
            auto seg = std::make_shared<TExtFileStream>(ZipSegmentName(ZName, AHeader.Segment), kReadMode);
            if (!readLocal(*seg, AHeader.Offset)) {
                ASysMsg = Tr("Local header not found.");
                return feVerification | ecError;
            }
            const int64_t segSize = seg->Size();
            // Data that ends within its segment is read in place; anything longer is gathered
            // first, as the verify thread reads a single stream.
            if (dataPos + AHeader.CSize <= segSize) {
                seg->SetPosition(dataPos);
                source = seg;
            } else {
                // Gather the data that runs across segments.
                if (AHeader.USize > kZipTempThreshold)
                    source = CreateZipTemp(fZipTmpDir, tempName);
                else
                    source = std::make_shared<TMemoryStream>();
                if (FOnProgress)
                    FOnProgress(TFileAction::acCopy, -AHeader.CSize, false);
                int64_t remaining = AHeader.CSize;
                std::shared_ptr<TStream> cur = seg;
                int32_t index = AHeader.Segment;
                cur->SetPosition(dataPos);
                while (remaining > 0) {
                    // Takes what the current segment still holds, or less when the data ends
                    // before it. With 500 bytes left to gather and 300 in this segment, 300 are
                    // copied and the next one supplies 200.
                    const int64_t n = std::min(remaining, cur->Size() - cur->Position());
                    if (n > 0) {
                        auto thread =
                            std::make_shared<TCopyStreamThread>(*cur, *source, n, false, FBufferSize, FPriority);
                        thread->Start();
                        // The thread uses both streams by reference, so the wait lasts until it is
                        // done.
                        WaitUntil([&] { return thread->Done(); }, 10);
                        if (thread->ErrorCode() != 0) {
                            ASysMsg = thread->SysErrorMsg();
                            return thread->ErrorCode();
                        }
                        remaining -= n;
                    }
                    if (remaining <= 0)
                        break;
                    ++index;
                    // Running past the last segment means that the files hold less data than the
                    // record says.
                    if (index > FCurSeg) {
                        ASysMsg = Tr("The entry's data ends early.");
                        return feReadZipSegment;
                    }
                    // The last segment still bears the archive's name and is open, so its stream
                    // is used; the others are opened by their segment names.
                    cur = index == FCurSeg ? std::static_pointer_cast<TStream>(FStream)
                                           : std::make_shared<TExtFileStream>(ZipSegmentName(ZName, index), kReadMode);
                    cur->SetPosition(index == 0 ? 4 : 0);
                }
                // The check reads from the current position, which the gathering left at the end.
                source->SetPosition(0);
            }
        }
    } catch (const EExtFileStreamError &e) {
        ASysMsg = e.Message();
        return feReadZipSegment;
    }
    const bool encrypted = AHeader.EncMode != 0;
    // No progress event is passed on, as Verify reports by entry and not by byte. Without
    // encryption the method number tells the thread whether to inflate.
    auto thread = std::make_shared<TZipVerifyThread>(encrypted ? FEncryption : nullptr, AHeader.CRC, source,
                                                     AHeader.CSize, AHeader.USize, AHeader.CompMethod != 0,
                                                     !FIsTemp, FBufferSize, FPriority, nullptr);
    GiveTempDir(*thread, 0); // a verification makes no temporary file
    QString msg;
    int32_t code = RunWorker(thread, msg);
    ASysMsg = msg;
    // Reading may have left the position inside the archive; it goes back to the end so that later
    // writes append.
    if (FStream)
        FStream->Seek(0, TSeekOrigin::soEnd);
    return code;
}

// Checks the entries in order and throws at the first bad one. The event gets the negative number
// of entries first, then the index of each.
void TZipWrite::Verify()
{
    CheckOpen(Tr("Error verifying archive"));
    const int64_t count = int64_t(FileList.size());
    if (OnVerifyProgress)
        OnVerifyProgress(TFileAction::acZipVerify, -count, false);
    // The byte progress is dropped for good, so copies made while gathering data do not mix with
    // the count of entries.
    FOnProgress = nullptr;
    for (int64_t i = 0; i < count; ++i) {
        if (OnVerifyProgress)
            OnVerifyProgress(TFileAction::acZipVerify, i, false);
        QString msg;
        const int32_t code = VerifyEntry(*FileList[size_t(i)].Header, msg);
        if (code != 0)
            throw EZipError(GuardedFormat(Tr("Error verifying \"%s\""), FileList[size_t(i)].Name), code, msg);
        // A cancel during a running check comes back as feTerminated and throws above; this exit
        // serves entries without data, which are never handed to the worker.
        if (FCanceled)
            break;
    }
}

// The stream is closed first. With FCurSeg at 2, the files of segments 0 and 1 are removed under
// their segment names and the last one under ZName. The first failure throws and leaves the
// remaining files in place.
void TZipWrite::DeleteZipFile()
{
    FStream.reset();
    FClosed = true;
    for (int32_t i = 0; i <= FCurSeg; ++i) {
        const QString name = i < FCurSeg ? ZipSegmentName(ZName, i) : ZName;
        const uint32_t r = RemoveFile(name);
        if (r != 0)
            throw EZipError(Tr("Error deleting file") + QStringLiteral(": ") + name, feDeleteFile | ecError,
                            SystemErrorText(r));
    }
}

// Moves the closed segments under segment names made from NewName, and the last file to NewName
// itself. A failure throws at once; files moved before it keep their new names.
void TZipWrite::RenameZipFile(const QString &NewName)
{
    FStream.reset();
    FClosed = true;
    for (int32_t i = 0; i <= FCurSeg; ++i) {
        const QString from = i < FCurSeg ? ZipSegmentName(ZName, i) : ZName;
        const QString to = i < FCurSeg ? ZipSegmentName(NewName, i) : NewName;
        const uint32_t r = XlMoveFile(from, to);
        if (r != 0)
            throw EZipError(Tr("Error renaming file") + QStringLiteral(": ") + from, kRenameError | ecError,
                            SystemErrorText(r));
    }
}

// Closes the current file, renames it to its numbered segment name and creates a new one under
// ZName. The segment being written therefore always bears the archive's name. Returns 0, also
// without a segment limit, when there is nothing to do.
int32_t TZipWrite::NewSegment()
{
    if (fMaxSize <= 0)
        return 0;
    // Closing the stream would drop the file's lock; the duplicate holds it until this object
    // ends.
    if (const int held = FStream ? ::fcntl(FStream->Handle(), F_DUPFD_CLOEXEC, 0) : -1; held >= 0)
        FSegmentLocks.push_back(held);
    FStream.reset(); // close errors are ignored: the file is read back by Verify
    int64_t freeBytes = 0, total = 0;
    // The handler is asked only when the free space does not exceed a full segment, and true from
    // it stops the archive. Without a handler, or when the space cannot be determined, writing
    // goes on.
    if (DiskSpace(ParentDirectory(ZName), freeBytes, total) == 0 && freeBytes <= fMaxSize && OnFullDisk &&
        OnFullDisk()) {
        FClosed = true;
        return feLowDiskSpace;
    }
    const QString seg = ZipSegmentName(ZName, FCurSeg);
    int32_t result = 0;
    // A file left under the segment's name is deleted first. The rename must come before the
    // creation, which would otherwise truncate the segment just finished.
    if (!DeleteFileIfExists(seg) || XlMoveFile(ZName, seg) != 0) {
        result = feNewZipSegment;
    } else {
        try {
            FStream = CreateArchiveStream(ZName);
            // The number grows only once the new file exists, so after a failure FCurSeg still
            // names the last segment that was written.
            ++FCurSeg;
        } catch (const EExtFileStreamError &) {
            result = feNewZipSegment;
        }
    }
    FNumSeg = FCurSeg;
    if (result != 0)
        FClosed = true;
    return result;
}

// Data that fits exactly stays: position 900 plus 100 bytes with a limit of 1000 needs no new
// segment. Without a limit or an open stream the answer is false.
bool TZipWrite::CheckSegment(int64_t ASpace)
{
    return fMaxSize > 0 && FStream && FStream->Position() + ASpace > fMaxSize;
}

// Pauses whichever thread is at work. The pointers are set only while the owner waits for an entry
// or a copy, so at other times this does nothing.
void TZipWrite::Suspend()
{
    if (ZipThread && !ZipThread->Done())
        ZipThread->SetPaused(true);
    if (CopyThread && !CopyThread->Done())
        CopyThread->SetPaused(true);
}

// Lifting a pause needs no check for a finished thread.
void TZipWrite::Resume()
{
    if (ZipThread)
        ZipThread->SetPaused(false);
    if (CopyThread)
        CopyThread->SetPaused(false);
}

// The pause is lifted first, so a suspended entry can run on and notice the cancel. FCanceled is
// set even when nothing runs, and no method here clears it, so later workers and copies end with
// feTerminated.
void TZipWrite::Cancel()
{
    if (ZipThread) {
        ZipThread->SetPaused(false);
        if (!ZipThread->Done())
            ZipThread->CancelThread();
    }
    if (CopyThread && !CopyThread->Done())
        CopyThread->Terminate();
    FCanceled = true;
}

} // namespace vl
