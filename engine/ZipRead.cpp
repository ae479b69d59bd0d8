/*
 * Lists the entries of a zip archive from its central directory, then extracts them or compares
 * them with files. ReadDirectory fills FileList and FUnsafe, and the other calls work on the
 * headers held there, so it has to run first. For one entry, PrepareEntry reads the local header
 * and hands over a stream standing at the data; a worker thread then decrypts, unpacks and checks
 * it while RunWorker waits. Workers share ownership of the streams and the encryption object, so
 * one that is given up on still has valid objects. Failures travel as fe codes combined with
 * ecError or ecWarning plus a system message, until a method of TZipRead throws them as EZipError.
 */
#include "engine/ZipRead.h"

#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/Encryption.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace vl {

namespace {

// Above this uncompressed size, entry data that spans segments is gathered
// in a temporary file instead of memory.
constexpr int64_t kGatherMemoryLimit = 52428800;
// The attributes a restore applies: read-only, hidden, system, archive.
constexpr uint16_t kRestoredAttr = 0x27;
// Stream positions and sizes are signed 64-bit while zip64 fields are unsigned. Values above this
// limit are clamped or refused before a cast could make them negative.
constexpr int64_t kMaxStreamValue = std::numeric_limits<int64_t>::max();

// The program's own exceptions carry their text as a QString; for others the bytes of what() are
// taken in the local encoding.
QString ErrorText(const std::exception &e)
{
    if (const auto *x = dynamic_cast<const Exception *>(&e))
        return x->Message();
    return QString::fromLocal8Bit(e.what());
}

// The mode of files whose entry keeps none: 0666 less the process's umask,
// read without changing it.
uint32_t DefaultFileMode()
{
    // Worked out at the first call and kept for the life of the process, so a later change of the
    // umask is not seen. A umask of 022 gives 0666 & ~022 = 0644, one of 077 gives 0600.
    static const uint32_t mode = [] {
        // This mask stays in force when the status file cannot be opened or has no readable Umask
        // line.
        uint32_t mask = 022;
        // Our own process file, not user data.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    // The value is octal text: "Umask:\t0022" loses its 6-character label and the
                    // tab, and "0022" read in base 8 gives 022.
                    const uint32_t v = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        mask = v & 0777;
                }
            }
        }
        return 0666u & ~mask;
    }();
    return mode;
}

// ALength bytes from the source's position to the target's, block by block
// with the message loop running in between. 0, or 0x104 / 0x105 / 0x107.
int32_t CopyStreamPart(TStream &ASource, TStream &ADest, int64_t ALength, int32_t ABufSize, QString &ASysMsg)
{
    // At least 64 KiB even for a smaller ABufSize. The bytes may start uninitialized, since a
    // block is written out only after it has been read in full.
    QByteArray buffer(std::max(ABufSize, 65536), Qt::Uninitialized);
    int64_t remaining = ALength;
    try {
        while (remaining > 0) {
            const int64_t n = std::min<int64_t>(remaining, buffer.size());
            const int64_t read = ASource.Read(buffer.data(), n);
            // The caller asks for an exact length, so a short read is a failure. If the stream has
            // no error code of its own, it is reported as the end of the file.
            if (read != n) {
                ASysMsg = SystemErrorLine(ASource.LastError() ? ASource.LastError() : ERROR_HANDLE_EOF);
                return feReadFile | ecError;
            }
            const int64_t written = ADest.Write(buffer.constData(), n);
            if (written != n) {
                // A short write without an error code is taken for a full disk. That keeps
                // feLowDiskSpace apart from other write errors, which callers see in the code.
                const uint32_t code = ADest.LastError() ? ADest.LastError() : ERROR_DISK_FULL;
                ASysMsg = SystemErrorLine(code);
                return (code == ERROR_DISK_FULL ? feLowDiskSpace : feWriteFile) | ecError;
            }
            remaining -= n;
            ProcessMessages();
        }
    } catch (const std::exception &e) {
        // The try block spans both streams, so an exception from the target is reported as a read
        // error too.
        ASysMsg = ErrorText(e);
        return feReadFile | ecError;
    }
    return feOk;
}

} // namespace

// ---- Entry names ----

QString CleanZipEntryName(const QString &AName, bool &AUnsafe)
{
    // Strips a stored name step by step to a path relative to the target folder: "C:\dir\.\a.txt"
    // becomes "C:/dir/./a.txt", "/dir/./a.txt", "/dir/a.txt" and at last "dir/a.txt". A ".."
    // element is not resolved, only reported through AUnsafe; the name is returned all the same so
    // that it can be listed.
    QString s = ZipNameToPath(AName);
    // Drive parts: "C:" of the program's archives of several drives, and
    // "//server/share" of network sources.
    if (s.size() >= 2 && s.at(1) == QLatin1Char(':') && s.at(0).isLetter() && s.at(0).unicode() < 0x80)
        s.remove(0, 2);
    else if (s.startsWith(QLatin1String("//")) && s.size() > 2 && s.at(2) != QLatin1Char('/')) {
        // Finds the slash after the server and the one after the share: "//server/share/dir/f"
        // keeps "/dir/f". Without the second slash nothing but the share is named, and the result
        // is empty.
        const qsizetype server = s.indexOf(QLatin1Char('/'), 2);
        const qsizetype share = server < 0 ? -1 : s.indexOf(QLatin1Char('/'), server + 1);
        s = share < 0 ? QString() : s.mid(share);
    }
    // A "." element names the folder it stands in: "a/./b" is "a/b", and
    // the folder entry "a/." is the folder "a/".
    const QStringList parts = s.split(QLatin1Char('/'));
    // A final "." is replaced by an empty part, so that the join ends in "/": "a/." gives "a" and
    // "", joined to "a/". A lone "." leaves the list empty and gives an empty name.
    QStringList kept;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts.at(i) != QLatin1String("."))
            kept << parts.at(i);
        else if (i == parts.size() - 1 && !kept.isEmpty())
            kept << QString();
    }
    s = kept.join(QLatin1Char('/'));
    // Leading slashes go last because the steps before can expose them: "C:/a" has become "/a",
    // and ".//a" as well. Left in place, they would make the name an absolute path, which
    // CanonicalPath takes as it stands.
    qsizetype lead = 0;
    while (lead < s.size() && s.at(lead) == QLatin1Char('/'))
        ++lead;
    s.remove(0, lead);
    // Overwrites whatever the caller had in AUnsafe. A NUL character would end the path early in
    // system calls that take C strings. ".." counts only as a whole element, so "a..b" passes.
    AUnsafe = s.contains(QChar(0));
    for (const QString &part : s.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            AUnsafe = true;
    return s;
}

bool ZipEntryTargetPath(const QString &ATargetDir, const QString &AEntryName, QString &APath)
{
    // Tests twice: the cleaned name must not be flagged, and the resolved path must lie within the
    // resolved target folder. The second test looks at the result, whatever form the name had.
    bool unsafe = false;
    const QString name = CleanZipEntryName(AEntryName, unsafe);
    if (unsafe || ATargetDir.isEmpty())
        return false;
    // Both resolved ("." and ".." elements): CanonicalPath leaves a path
    // that is already absolute as it stands.
    const QString target = CanonicalPath(ATargetDir, QString());
    const QString path = CanonicalPath(ATargetDir, name);
    if (!DirContainsPath(target, path))
        return false;
    // Written on success only; after a false return the caller's APath is unchanged.
    APath = path;
    return true;
}

// ---- TZipReadThread ----

TZipReadThread::TZipReadThread(std::shared_ptr<TStream> ZStream, const QString &AFileName,
                               std::shared_ptr<TEncryption> AEncryption, const TZipFileInfo &AZipInfo, bool ASpeedLimit,
                               int32_t ABufSize, TThreadPriority APriority, const TFileProgressEvent &AOnProgress)
    : TCopyThread(QString(), AFileName, ABufSize, APriority), FZStream(std::move(ZStream)),
      FEncryptionRef(std::move(AEncryption)), FZipInfo(AZipInfo), FSpeedLimit(ASpeedLimit)
{
    FErrFlag = eoZip;
    Overwrite = true;
    CheckTime = false;
    SetOnProgress(AOnProgress);
    // The base class gets a plain pointer. FEncryptionRef is what keeps the object alive, even if
    // the TZipRead that started the thread is gone.
    AttachEncryption(FEncryptionRef.get());
}

// Delegates with an empty destination name. Work takes that as the sign to write to FDestStream
// instead of creating a file.
TZipReadThread::TZipReadThread(std::shared_ptr<TStream> ZStream, std::shared_ptr<TStream> ADest,
                               std::shared_ptr<TEncryption> AEncryption, const TZipFileInfo &AZipInfo, bool ASpeedLimit,
                               int32_t ABufSize, TThreadPriority APriority, const TFileProgressEvent &AOnProgress)
    : TZipReadThread(std::move(ZStream), QString(), std::move(AEncryption), AZipInfo, ASpeedLimit, ABufSize, APriority,
                     AOnProgress)
{
    FDestStream = std::move(ADest);
}

// For a caller that has no entry data: Work fills FZipInfo from the local header at the stream's
// current position before it extracts.
TZipReadThread::TZipReadThread(std::shared_ptr<TStream> ZStream, std::shared_ptr<TStream> ADest, bool ASpeedLimit,
                               int32_t ABufSize, TThreadPriority APriority, const TFileProgressEvent &AOnProgress)
    : TZipReadThread(std::move(ZStream), std::move(ADest), nullptr, TZipFileInfo(), ASpeedLimit, ABufSize, APriority,
                     AOnProgress)
{
    RdLocalHeader = true;
}

// The caller's own limit argument is ignored; the choice made at construction counts for each
// phase.
void TZipReadThread::DoProgress(TFileAction AAction, int64_t ACount, bool)
{
    TCopyThread::DoProgress(AAction, ACount, FSpeedLimit);
}

void TZipReadThread::Execute()
{
    const int32_t result = RunThreadBody(*this, FSysErrMsg, [this] { return Work(); });
    Finish(result);
    // The thread drops its share of both streams once the work has ended, so a thread object that
    // is kept longer does not hold a segment or a reference file open.
    FZStream.reset();
    FDestStream.reset();
}

// With a destination name the entry goes to a file: CreateDest, ExtractData, then FinishDest.
// Without one it goes to FDestStream, which gets no file mode, attributes or times.
int32_t TZipReadThread::Work()
{
    if (!WaitGate())
        return feTerminated;
    if (!FZStream)
        return feUndefinedStream | ecError;
    if (!DestName.isEmpty()) {
        // The password is checked by the decryption before anything is
        // committed: a failed entry leaves an existing file as it was.
        if ((FZipInfo.Flag & kZipFlagEncrypted) && !FCrypting) {
            FSysErrMsg = Tr("The entry is encrypted and no password was given.");
            return feDecryption | ecError;
        }
        int32_t result = CreateDest(FileMode);
        if (result == feOk)
            result = ExtractData(sDest.get());
        // FinishDest is skipped after a failure, so partly written data does not take the place of
        // the destination.
        if (result != feOk) {
            ReleaseStreams();
            return result;
        }
        // Times are applied only if the entry had a valid DOS date.
        CopyTimeStamp = FileTimes.Valid;
        return FinishDest(false, false, FileAttr, FileTimes, false);
    }
    if (!FDestStream)
        return feUndefinedStream | ecError;
    // Reading the header also moves the stream to the first data byte, where ExtractData has to
    // start.
    if (RdLocalHeader) {
        bool ok = false;
        try {
            ok = ReadZipLocalHeader(*FZStream, FZipInfo);
        } catch (const std::exception &e) {
            FSysErrMsg = ErrorText(e);
        }
        if (!ok)
            return feReadFile | ecError;
    }
    return ExtractData(FDestStream.get());
}

// Encrypted data takes two passes through a temporary stream: it is decrypted completely, then
// unpacked to ADest, so ADest receives nothing from data that failed to decrypt. Other data is
// unpacked straight from the archive. In both cases the stream must stand at the first data byte,
// and the unpacked size and, where it applies, the CRC are checked last.
int32_t TZipReadThread::ExtractData(TStream *ADest)
{
    // Caps the output at the size the entry states. If it says 100 bytes and the data unpacks to
    // 5000, ADest gets 100 while Size() reports 5000, so the size check below fails.
    TEntrySizeCap limited(ADest, FZipInfo.USize);
    int32_t result = feOk;
    const bool encrypted = (FZipInfo.Flag & kZipFlagEncrypted) != 0;
    if (encrypted) {
        if (!FCrypting) {
            FSysErrMsg = Tr("The entry is encrypted and no password was given.");
            return feDecryption | ecError;
        }
        // 0 lets the password length choose, as for archives without AES extra.
        FCrypting->SetKeyMode(FZipInfo.KeyMode);
        DoProgress(TFileAction::acDecrypt, -FZipInfo.CSize, false);
        std::unique_ptr<TStream> temp;
        QString tempName;
        // The compressed size is enough to choose between memory and disk: it covers the decrypted
        // data plus the salt, the verifier and the authentication code.
        result = CreateTempStream(QStringLiteral("encrypt.tmp"), FZipInfo.CSize, kZipMemoryLimit, temp, tempName);
        if (result == feOk) {
            const TOpResult r = FCrypting->DecryptStreamEx(*FZStream, temp.get(), FZipInfo.CSize, FSpeedLimit,
                                                           [this] { return IsCanceled(); });
            if (r == TOpResult::orUserBreak) {
                result = feTerminated;
            } else if (r == TOpResult::orError) {
                // A decryption error has two sources. An error code on the temporary stream means
                // that writing to it failed; without one, the password or the data is to blame.
                const uint32_t writeError = temp->LastError();
                if (writeError != 0) {
                    SetSysError(writeError);
                    result = (writeError == ERROR_DISK_FULL ? feLowDiskSpace : feWriteFile) | ecError;
                } else {
                    FSysErrMsg = Tr("Wrong password or damaged data.");
                    result = feDecryption | ecError;
                }
            }
        }
        if (result == feOk) {
            const int64_t size = temp->Size();
            DoProgress(TFileAction::acUnCompress, -size, false);
            // Decrypting has left the stream at its end, and unpacking reads from the start.
            temp->SetPosition(0);
            // The method field of an AES entry holds 99, so the real method comes from its extra
            // field. Even an empty file deflates to a few bytes, hence a decrypted size of 0 is
            // corrupt here, while a stored entry may be empty. The speed limit is off because it
            // was already applied while decrypting.
            if (FZipInfo.AesMethod == kZipMethodDeflate)
                result = size > 0 ? InflateStream(*temp, &limited, false, size) : feCorruptFile | ecError;
            else if (FZipInfo.AesMethod == kZipMethodStored)
                result = CopyBlocks(*temp, &limited, false, size);
            else
                result = feUnsupportedFormat | ecError;
        }
        // Runs after failures as well, so the temporary file is not left behind. The stream is
        // null if creating it failed.
        if (temp)
            FreeTempStream(temp, tempName);
    } else {
        DoProgress(TFileAction::acUnCompress, -FZipInfo.USize, false);
        // Stored data is copied as it is, so its two sizes must agree. A method of 99 without the
        // encrypted flag ends as an unsupported format.
        if (FZipInfo.Method == kZipMethodDeflate)
            result = InflateStream(*FZStream, &limited, FSpeedLimit, FZipInfo.CSize);
        else if (FZipInfo.Method == kZipMethodStored)
            result = FZipInfo.CSize == FZipInfo.USize ? CopyBlocks(*FZStream, &limited, FSpeedLimit, FZipInfo.CSize)
                                                      : feCorruptFile | ecError;
        else
            result = feUnsupportedFormat | ecError;
    }
    if (result != feOk)
        return result;
    // Catches both too little and too much data, since the cap counts the bytes it drops.
    if (limited.Size() != FZipInfo.USize)
        return feReadFile | ecError;
    // The authentication code covers encrypted data; the CRC of AE-1
    // entries still checks the unpacking.
    const bool checkCrc = !encrypted || FZipInfo.AesVersion == 1;
    // AE-2 entries have no CRC to compare. By ZipAesVersionFor a 19-byte file is AE-2 and skips
    // this test, while one of 20 bytes is AE-1 and takes it.
    if (checkCrc && FCrc != FZipInfo.Crc)
        return feReadFile | ecError;
    CTotal = FZipInfo.CSize;
    UTotal = FZipInfo.USize;
    return feOk;
}

// The reference stream takes the place of the destination in the base class; here it is only read.
TZipCompareThread::TZipCompareThread(std::shared_ptr<TStream> ZStream, std::shared_ptr<TStream> ARef,
                                     std::shared_ptr<TEncryption> AEncryption, const TZipFileInfo &AZipInfo,
                                     bool ASpeedLimit, int32_t ABufSize, TThreadPriority APriority,
                                     const TFileProgressEvent &AOnProgress)
    : TZipReadThread(std::move(ZStream), std::move(ARef), std::move(AEncryption), AZipInfo, ASpeedLimit, ABufSize,
                     APriority, AOnProgress)
{
}

// Unpacks the whole entry to a temporary stream before comparing. The size and CRC checks of
// ExtractData thus come first, and a damaged entry is reported as such and not as a difference.
int32_t TZipCompareThread::Work()
{
    if (!WaitGate())
        return feTerminated;
    if (!FZStream || !FDestStream)
        return feUndefinedStream | ecError;
    // This stream coexists with the "encrypt.tmp" that ExtractData may create for an encrypted
    // entry, so it needs a name of its own.
    std::unique_ptr<TStream> temp;
    QString tempName;
    // Staged by the unpacked size: a well-compressed entry of a few hundred
    // megabytes has a compressed size far below the memory limit.
    int32_t result = CreateTempStream(QStringLiteral("gzip.tmp"), std::max(FZipInfo.CSize, FZipInfo.USize),
                                      kZipMemoryLimit, temp, tempName);
    if (result == feOk)
        result = ExtractData(temp.get());
    if (result == feOk)
        result = CompareStreams(*FDestStream, *temp, FSpeedLimit);
    if (temp)
        FreeTempStream(temp, tempName);
    FDestStream.reset();
    return result;
}

// ---- TZipRead ----

TZipRead::TZipRead(const QString &ZipName, const QByteArray &Password, int32_t AKeyMode, int32_t ABufSize) try
    : TZip(ZipName, Password, AKeyMode, ABufSize, 0x0010) {
} catch (const EExtFileStreamError &e) {
    // The base constructor opens the archive, so its exception can only be caught by a try around
    // the initializer list. In such a handler the members no longer exist; only the parameters may
    // be used.
    throw EZipError(GuardedFormat(Tr(VL_TR_NOOP("Error opening \"%s\"")), ZipName), feOpenFile | ecError, e.Message());
}

// Cancel only asks a running worker to stop and does not wait for it. The worker's own shared
// pointers keep its streams and encryption valid.
TZipRead::~TZipRead()
{
    Cancel();
    ClearFileList();
}

// FUnsafe holds plain pointers to headers that FileList owns, so the two must be emptied together.
// A pointer left behind could match a new header at the same address.
void TZipRead::ClearFileList()
{
    FUnsafe.clear();
    FileList.clear();
}

QString TZipRead::Filename(int Index) const
{
    return Index >= 0 && Index < Count() ? FileList[size_t(Index)].Name : QString();
}

bool TZipRead::IsEncrypted(int Index) const
{
    return Index >= 0 && Index < Count() && (FileList[size_t(Index)].Header->GpFlag & kZipFlagEncrypted) != 0;
}

// Unsafe entries are known by the address of their header, which keeps two entries with the same
// name apart.
bool TZipRead::IsUnsafe(int Index) const
{
    return Index >= 0 && Index < Count() && FUnsafe.count(FileList[size_t(Index)].Header.get()) != 0;
}

// Compares addresses, not contents: a copy of a header is not found and gives -1.
int TZipRead::IndexOf(const TPkHeader &AHeader) const
{
    for (size_t i = 0; i < FileList.size(); ++i)
        if (FileList[i].Header.get() == &AHeader)
            return int(i);
    return -1;
}

// Never returns. Callers rely on this and go on without a return statement, for example to index
// FileList after a range check.
void TZipRead::RaiseRead(int32_t ACode, const QString &ASysMsg)
{
    throw EZipError(GuardedFormat(Tr(VL_TR_NOOP("Error reading from \"%s\"")), ZName), ACode, ASysMsg);
}

// Segments count from 0, and the last one is the archive file itself. With FNumSeg 2, indexes 0
// and 1 are opened as files of their own while 2 returns the shared FStream; a single-file archive
// has just index 0. FStream keeps the position of its last use, so callers have to seek before
// they read.
int32_t TZipRead::OpenSegment(int AIndex, std::shared_ptr<TStream> &AStream, QString &ASysMsg)
{
    if (AIndex == FNumSeg) {
        AStream = FStream;
        return feOk;
    }
    // The index can come straight from a record of the archive and may lie outside the segments.
    if (AIndex < 0 || AIndex > FNumSeg)
        return feReadZipSegment | ecError;
    try {
        AStream = std::make_shared<TExtFileStream>(ZipSegmentName(ZName, AIndex), kOpenReadShared);
    } catch (const EExtFileStreamError &e) {
        ASysMsg = e.Message();
        return feReadZipSegment | ecError;
    }
    return feOk;
}

// Throws for all failures, but a name that could not be deciphered is reported only after the last
// record. In that case the list is complete, and the entries concerned keep the name field as
// stored. After other errors it holds the entries read so far.
void TZipRead::ReadDirectory(const TGetNumStrProc &Callback)
{
    bool nameFailed = false;
    int32_t code = feOk;
    try {
        code = ReadDirectoryRecords(Callback, nameFailed);
    } catch (const std::exception &) {
        code = feReadFile;
    }
    if (code == feOk && nameFailed)
        code = feDecryption;
    if (code != feOk)
        RaiseRead((code & 0xFF) | ecError, QString());
}

int32_t TZipRead::ReadDirectoryRecords(const TGetNumStrProc &Callback, bool &ANameFailed)
{
    ClearFileList();
    TZipDirectoryInfo info;
    if (!ReadZipDirectoryInfo(*FStream, info))
        return feZipSignature;
    // Disk numbers of a damaged zip64 record must not turn negative.
    if (info.CentralDisk > info.DiskNumber || info.DiskNumber > uint32_t(std::numeric_limits<int32_t>::max()))
        return feZipSignature;
    // Must be set before OpenSegment, which checks its index against FNumSeg.
    FNumSeg = FCurSeg = int32_t(info.DiskNumber);
    // An offset beyond the signed range is clamped, so the comparison with the segment size below
    // refuses it instead of meeting a negative number.
    bod = int64_t(std::min<uint64_t>(info.CentralOffset, uint64_t(kMaxStreamValue)));
    int segIndex = int(info.CentralDisk);
    std::shared_ptr<TStream> seg;
    QString sysMsg;
    if (OpenSegment(segIndex, seg, sysMsg) != feOk)
        return feReadZipSegment;
    int64_t segSize = seg->Size();
    if (bod > segSize)
        return feReadFile;
    seg->SetPosition(bod);
    // A worker that was given up on may still decrypt with the archive's
    // encryption object: names stay undeciphered (error 11) rather than
    // share it.
    if (FAbandonedCrypt && FAbandonedCrypt->Done())
        FAbandonedCrypt.reset();
    const bool cryptBusy = FAbandonedCrypt != nullptr;
    QByteArray record, rawName, extra, comment;
    // The count comes from the archive, so nothing is allocated by it. If it is too high, the loop
    // ends at the first record that cannot be read.
    for (uint64_t i = 0; i < info.TotalEntries; ++i) {
        ProcessMessages();
        // The directory may go on in the next segment, but the change happens only between
        // records; one that is cut off by the end of a segment fails as a read error.
        if (seg->Position() >= segSize && segIndex < FNumSeg) {
            if (OpenSegment(++segIndex, seg, sysMsg) != feOk)
                return feReadZipSegment;
            segSize = seg->Size();
            seg->SetPosition(0);
        }
        TZipCentralHeader c;
        if (!ReadExact(*seg, record, kZipCentralHeaderSize))
            return feReadFile;
        if (!DecodeZipCentralHeader(record, c))
            return feZipSignature;
        if (c.Method != kZipMethodStored && c.Method != kZipMethodDeflate && c.Method != kZipMethodAes)
            return feUnsupportedFormat;
        // The three fields follow the fixed 46 bytes in this order. The comment is not kept, but
        // reading it moves the stream to the next record.
        if (!ReadExact(*seg, rawName, c.NameLength) || !ReadExact(*seg, extra, c.ExtraLength)
            || !ReadExact(*seg, comment, c.CommentLength))
            return feReadFile;
        std::vector<TZipExtraField> fields;
        if (!ParseZipExtraFields(extra, fields))
            return feReadFile;
        // Starts from the 32-bit fields; a zip64 extra then replaces just those that hold
        // 0xFFFFFFFF.
        uint64_t usize = c.USize, csize = c.CSize, offset = c.LocalOffset;
        TPKExtraEncField aes;
        bool hasAes = false, hasEncName = false;
        QByteArray encName;
        for (const TZipExtraField &f : fields) {
            if (f.Id == kZipExtraZip64)
                ApplyZip64ExtraData(f.Data, c.USize, c.CSize, c.LocalOffset, usize, csize, offset);
            else if (f.Id == kZipExtraAes)
                hasAes = DecodeAesExtraData(f.Data, aes);
            else if (f.Id == kZipExtraEncName && !hasEncName) {
                hasEncName = true;
                encName = f.Data;
            }
        }
        // Has to come before the casts to int64_t below, as later code takes sizes and offsets to
        // be zero or more.
        if (usize > uint64_t(kMaxStreamValue) || csize > uint64_t(kMaxStreamValue)
            || offset > uint64_t(kMaxStreamValue))
            return feReadFile;

        auto header = std::make_unique<TPkHeader>();
        // Stays the entry's name unless it is deciphered below. With an encrypted name the field
        // is just a number such as "0000000A".
        header->FName = rawName;
        // The sum can exceed 16 bits and is held at the maximum: 46 + 65000 + 1000 = 66046 is
        // stored as 65535.
        header->DirLength = uint16_t(std::min(kZipCentralHeaderSize + c.NameLength + c.ExtraLength, 0xFFFF));
        header->TimeStamp = c.Time;
        header->CRC = c.Crc;
        header->ExtAttr = c.ExternalAttr;
        header->PkVersion = c.VersionNeeded;
        header->GpFlag = c.Flags;
        header->CompMethod = c.Method;
        if (hasAes) {
            header->EncVers = aes.Version;
            header->EncMode = aes.Mode;
            header->EncMeth = aes.Method;
        }
        // The offset counts from the start of this segment, not of the whole archive.
        header->Segment = c.DiskStart;
        header->Offset = int64_t(offset);
        header->CSize = int64_t(csize);
        header->USize = int64_t(usize);

        // Without an encryption object neither branch is taken: the placeholder remains and is not
        // counted as a failure.
        if ((c.Flags & kZipFlagEncryptedName) && FEncryption && cryptBusy) {
            ANameFailed = true;
        } else if ((c.Flags & kZipFlagEncryptedName) && FEncryption) {
            QByteArray name;
            bool ok;
            if (hasEncName) {
                // The key strength must be set before deciphering. An entry without an AES extra
                // uses the mode now set.
                FEncryption->SetKeyMode(hasAes ? aes.Mode : FEncryption->KeyMode());
                ok = DecryptZipEntryName(*FEncryption, encName, name);
            } else {
                // Directory entries carry the enciphered name only in their
                // local header.
                const int64_t pos = seg->Position();
                ok = DecipherLocalName(*header, name);
                // For the last segment DecipherLocalName moves this very stream, since OpenSegment
                // shares it. Without the seek back, the next central record would be read from the
                // wrong place.
                seg->SetPosition(pos);
            }
            if (ok)
                header->FName = name;
            else
                ANameFailed = true;
        }
        const QString stored = DecodeZipName(header->FName, (c.Flags & kZipFlagUtf8) != 0);
        bool unsafe = false;
        const QString name = CleanZipEntryName(stored, unsafe);
        header->UpdateFlags();
        // Empty files are files: only the attribute or a trailing delimiter
        // makes a folder.
        header->IsDir = IsZipDirectoryEntry(c.ExternalAttr, stored);
        // Both callbacks run before the entry is added: i is its coming index, but Filename(i) is
        // still empty at this point.
        if (OnReadDirStatus)
            OnReadDirStatus(int32_t(i), name);
        if (Callback)
            Callback(int32_t(i), name);
        // The pointer stays valid after the move below, which hands over ownership without moving
        // the header itself.
        if (unsafe)
            FUnsafe.insert(header.get());
        FileList.push_back(TZipListItem{name, std::move(header)});
    }
    return feOk;
}

// Fetches the enciphered name from the entry's local header. A failure of whatever kind gives
// false, which the caller notes while it goes on with the next entry. The stream is left at
// another position.
bool TZipRead::DecipherLocalName(const TPkHeader &AHeader, QByteArray &AName)
{
    std::shared_ptr<TStream> stream;
    QString sysMsg;
    if (OpenSegment(FNumSeg == 0 ? 0 : AHeader.Segment, stream, sysMsg) != feOk)
        return false;
    TZipFileInfo info;
    try {
        if (AHeader.Offset > stream->Size())
            return false;
        stream->SetPosition(AHeader.Offset);
        if (!ReadZipLocalHeader(*stream, info) || info.EncName.isEmpty())
            return false;
    } catch (const std::exception &) {
        return false;
    }
    if (info.KeyMode > 0)
        FEncryption->SetKeyMode(info.KeyMode);
    return DecryptZipEntryName(*FEncryption, info.EncName, AName);
}

// On success AStream stands at the first data byte and holds the CSize bytes without a break,
// either in the segment itself or in a gathered copy. A non-empty ATempName is a file the caller
// must remove, after a failure too.
int32_t TZipRead::PrepareEntry(const TPkHeader &AHeader, std::shared_ptr<TStream> &AStream, TZipFileInfo &AInfo,
                               QString &ATempName, QString &ASysMsg)
{
    AStream.reset();
    ATempName.clear();
    const int segIndex = FNumSeg == 0 ? 0 : AHeader.Segment;
    std::shared_ptr<TStream> seg;
    int32_t result = OpenSegment(segIndex, seg, ASysMsg);
    if (result != feOk)
        return result;
    int64_t segSize = 0, dataStart = 0;
    try {
        segSize = seg->Size();
        bool ok = AHeader.Offset <= segSize;
        if (ok) {
            seg->SetPosition(AHeader.Offset);
            ok = ReadZipLocalHeader(*seg, AInfo);
        }
        if (!ok) {
            ASysMsg = SystemErrorLine(seg->LastError() ? seg->LastError() : ERROR_HANDLE_EOF);
            return feReadFile | ecError;
        }
        dataStart = seg->Position();
    } catch (const std::exception &e) {
        ASysMsg = ErrorText(e);
        return feReadFile | ecError;
    }
    // With this flag the local header need not hold the CRC and the sizes, so those of the central
    // record replace them before CSize is used below.
    if (AInfo.Flag & kZipFlagDescriptor) {
        AInfo.Crc = AHeader.CRC;
        AInfo.CSize = AHeader.CSize;
        AInfo.USize = AHeader.USize;
    }
    // The last segment has no successor, so its stream is used in any case. Elsewhere the data
    // must fit: in a segment of 1000 bytes with data from 900 on, 100 bytes fit and 101 have to be
    // gathered.
    if (segIndex == FNumSeg || dataStart + AInfo.CSize <= segSize) {
        AStream = seg;
        return feOk;
    }
    // The data continues in the following segments: gather it.
    std::shared_ptr<TStream> temp;
    // Both sizes count: the gathered bytes are the compressed ones, and a
    // damaged header may claim a small unpacked size for them.
    if (std::max(AInfo.USize, AInfo.CSize) > kGatherMemoryLimit) {
        for (int attempt = 0; !temp; ++attempt) {
            ATempName = WithTrailingDelimiter(fZipTmpDir) + QStringLiteral("zip-")
                        + QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFULL, 36)
                        + QStringLiteral(".tmp");
            try {
                // Exclusive creation fails if the name is taken, so an existing file is not
                // overwritten. Mode 0600 lets only the owner read the gathered data.
                temp = std::make_shared<TExtFileStream>(ATempName, uint16_t(kCreateExclusive | 0x04), 0600);
            } catch (const EExtFileStreamError &e) {
                // A taken name leads to a new random one, up to 16 times; other errors end the
                // attempt at once.
                if (uint32_t(e.ErrorCode()) == ERROR_FILE_EXISTS && attempt < 16)
                    continue;
                // The file was not created by this call, so the caller must not get its name and
                // delete it.
                ATempName.clear();
                ASysMsg = e.Message();
                return feCreateFile | ecError;
            }
        }
    } else {
        temp = std::make_shared<TMemoryStream>();
    }
    int64_t missing = AInfo.CSize;
    // What the first segment holds, which is less than CSize here. With a size of 1000, data from
    // 900 on and CSize 250, 100 bytes come from this segment and 150 are still missing.
    int64_t n = segSize - dataStart;
    result = CopyStreamPart(*seg, *temp, n, FBufferSize, ASysMsg);
    missing -= n;
    for (int next = segIndex + 1; result == feOk && missing > 0; ++next) {
        // Data still missing after the last segment is reported like a segment that cannot be
        // opened.
        if (next > FNumSeg || (result = OpenSegment(next, seg, ASysMsg)) != feOk) {
            result = feReadZipSegment | ecError;
            break;
        }
        try {
            n = std::min(missing, seg->Size());
            // A following segment continues the data at its first byte. The seek is needed above
            // all for the last one, whose shared stream may stand anywhere.
            seg->SetPosition(0);
        } catch (const std::exception &e) {
            ASysMsg = ErrorText(e);
            result = feReadFile | ecError;
            break;
        }
        result = CopyStreamPart(*seg, *temp, n, FBufferSize, ASysMsg);
        missing -= n;
    }
    if (result != feOk)
        return result;
    temp->SetPosition(0);
    AStream = temp;
    return feOk;
}

// Runs the worker and returns its error code, with its message in ASysMsg. A worker that was given
// up on is still running on return, so everything it uses must belong to it and not to the
// caller's stack.
int32_t TZipRead::RunWorker(const std::shared_ptr<TZipReadThread> &AThread, bool AEncrypted, QString &ASysMsg)
{
    if (FAbandonedCrypt && FAbandonedCrypt->Done())
        FAbandonedCrypt.reset();
    // Both workers would use the same encryption object at once, so encrypted entries are refused
    // until the old one is done. Other entries can still be read.
    if (AEncrypted && FAbandonedCrypt) {
        ASysMsg = Tr("An earlier extraction that was given up on is still running.");
        return feCopyTimeout | ecError;
    }
    AThread->SetTempDir(fZipTmpDir);
    // Set for the time of the wait only, so that Cancel can reach the worker.
    ZipThread = AThread;
    // WaitForThread starts it.
    const int32_t code = WaitForThread(*AThread, true, [AThread] { return AThread->ErrorCode(); });
    ASysMsg = AThread->SysErrorMsg();
    ZipThread.reset();
    if (!AThread->Done()) {
        // Given up on: it may still read the archive stream, so the next
        // entries get a stream of their own.
        if (AEncrypted)
            FAbandonedCrypt = AThread;
        try {
            // The old stream lives on through the worker's shared pointer. If opening fails,
            // FStream keeps the old one, and the message tells the reason.
            FStream = std::make_shared<TZipStream>(ZName, uint16_t(0x0010), 0644u);
        } catch (const EExtFileStreamError &e) {
            ASysMsg = e.Message();
        }
    }
    return code;
}

void TZipRead::ExtractToFile(int Index, const QString &DestFilename, bool ResetArchiveBit)
{
    if (Index < 0 || Index >= Count())
        RaiseRead(feReadFile | ecError, QString());
    const TPkHeader &header = *FileList[size_t(Index)].Header;
    // Raised before a thread or a destination file exists.
    if ((header.GpFlag & kZipFlagEncrypted) && !FEncryption)
        RaiseRead(feDecryption | ecError, QString());
    ExtractToFile(header, DestFilename, ResetArchiveBit);
}

// Takes a header owned by FileList: FUnsafe and IndexOf know entries by address, so a copy would
// not be recognized as unsafe.
void TZipRead::ExtractToFile(const TPkHeader &pkHeader, const QString &DestFilename, bool ResetArchiveBit)
{
    if (FUnsafe.count(&pkHeader) != 0) {
        const int index = IndexOf(pkHeader);
        RaiseRead(feExtractFile | ecError,
                  GuardedFormat(Tr(VL_TR_NOOP("Unsafe entry name \"%s\"")), Filename(index)));
    }
    std::shared_ptr<TStream> source;
    TZipFileInfo info;
    QString tempName, sysMsg;
    int32_t code = PrepareEntry(pkHeader, source, info, tempName, sysMsg);
    if (code == feOk) {
        auto thread = std::make_shared<TZipReadThread>(source, DestFilename, FEncryption, info, !FIsTemp,
                                                       FBufferSize, FPriority, FOnProgress);
        uint32_t mode = 0;
        // A mode set by the caller wins, then the one kept in the entry, then the default. Of the
        // entry's mode only the permission bits are taken, so 04755 is restored as 0755 without
        // the set-user-ID bit.
        thread->FileMode = ExtractFileMode != 0                      ? ExtractFileMode
                           : ZipExternalMode(pkHeader.ExtAttr, mode) ? (mode & 0777)
                                                                      : DefaultFileMode();
        // The mask drops the directory bit and others: 0x30 becomes 0x20.
        thread->FileAttr = pkHeader.Attr() & kRestoredAttr;
        thread->ResetArchiveBit = ResetArchiveBit;
        TFileTime time = 0;
        // A DOS time is a single value and serves for both times. An invalid date leaves FileTimes
        // unset.
        if (ZipTimeToFileTime(pkHeader.TimeStamp, time)) {
            thread->FileTimes.Valid = true;
            thread->FileTimes.LastWriteTime = time;
            thread->FileTimes.LastAccessTime = time;
        }
        code = RunWorker(thread, (info.Flag & kZipFlagEncrypted) != 0, sysMsg);
    }
    // Removing the name of a file that is still open does not disturb its reader, so a worker that
    // was given up on can finish with the gathered data.
    source.reset();
    if (!tempName.isEmpty())
        RemoveFile(tempName);
    if (code == feOk)
        return;
    code &= 0xFFF;
    // The two warnings name the destination file instead of the archive and leave FErrorFlag as it
    // was.
    if (code == (feSetTimestamp | ecWarning))
        throw EZipError(GuardedFormat(Tr(VL_TR_NOOP("Error setting timestamps of \"%s\"")), DestFilename), code,
                        sysMsg);
    if (code == (feSetAttributes | ecWarning))
        throw EZipError(GuardedFormat(Tr(VL_TR_NOOP("Error setting attributes of \"%s\"")), DestFilename), code,
                        sysMsg);
    // Tells callers that the fault lies with the destination, although the message below speaks of
    // reading from the archive.
    FErrorFlag = (code & 0xFF) == feWriteFile || (code & 0xFF) == feLowDiskSpace;
    RaiseRead(code, sysMsg);
}

// Builds the path from the entry's own name, so it is checked against the target folder before a
// folder or file is created.
void TZipRead::ExtractEntryTo(int Index, const QString &ATargetDir, bool ResetArchiveBit)
{
    if (Index < 0 || Index >= Count())
        RaiseRead(feReadFile | ecError, QString());
    const TZipListItem &item = FileList[size_t(Index)];
    QString path;
    if (FUnsafe.count(item.Header.get()) != 0 || !ZipEntryTargetPath(ATargetDir, item.Name, path))
        RaiseRead(feExtractFile | ecError, GuardedFormat(Tr(VL_TR_NOOP("Unsafe entry name \"%s\"")), item.Name));
    // A file entry without a name of its own ("", ".", "C:") would take the
    // place of the target folder.
    if (!item.Header->IsDir && DirContainsPath(path, CanonicalPath(ATargetDir, QString())))
        RaiseRead(feExtractFile | ecError, GuardedFormat(Tr(VL_TR_NOOP("Unsafe entry name \"%s\"")), item.Name));
    // A file needs its parent folder, a folder entry is created itself. Missing parents are thus
    // made even if the archive has no entries for them.
    const QString dir = item.Header->IsDir ? path : ParentDirectory(path);
    if (const uint32_t err = MakeDirs(dir))
        RaiseRead(feCreateDirectory | ecError, SystemErrorLine(err));
    if (!item.Header->IsDir) {
        ExtractToFile(*item.Header, path, ResetArchiveBit);
        return;
    }
    // A folder keeps its mode, but the restore must still be able to fill it.
    uint32_t mode = 0;
    // Adding 0700 keeps the owner's access: 0555 becomes 0755, and 0 becomes 0700.
    if (ZipExternalMode(item.Header->ExtAttr, mode))
        Chmod(path, (mode & 0777) | 0700);
}

// Returns false only if no entry has the name; a failed extraction throws. The comparison ignores
// case, and the first match in directory order wins.
bool TZipRead::ExtractToStream(const QString &Filename, TStream &sDest)
{
    const TPkHeader *header = nullptr;
    for (const TZipListItem &item : FileList)
        if (item.Name.compare(Filename, Qt::CaseInsensitive) == 0) {
            header = item.Header.get();
            break;
        }
    if (!header)
        return false;
    std::shared_ptr<TStream> source;
    TZipFileInfo info;
    QString tempName, sysMsg;
    int32_t code = PrepareEntry(*header, source, info, tempName, sysMsg);
    auto memory = std::make_shared<TMemoryStream>();
    if (code == feOk) {
        auto thread = std::make_shared<TZipReadThread>(source, memory, FEncryption, info, !FIsTemp, FBufferSize,
                                                       FPriority, FOnProgress);
        code = RunWorker(thread, (info.Flag & kZipFlagEncrypted) != 0, sysMsg);
    }
    source.reset();
    if (!tempName.isEmpty())
        RemoveFile(tempName);
    if (code == feOk) {
        // The worker wrote into a stream of its own: one that was given up
        // on never writes into the caller's.
        memory->SetPosition(0);
        // Writes from the present position of sDest and is reached only after the entry has passed
        // its checks.
        code = CopyStreamPart(*memory, sDest, memory->Size(), FBufferSize, sysMsg);
        // Rewinds the caller's stream so that it can be read from the start, also after a failed
        // copy.
        sDest.SetPosition(0);
    }
    if (code != feOk)
        throw EZipError(GuardedFormat(Tr(VL_TR_NOOP("Error extracting from \"%s\"")), ZName),
                        (code & 0xFF) | ecError, sysMsg);
    return true;
}

void TZipRead::CompareToFile(int Index, const QString &DestFilename)
{
    if (Index < 0 || Index >= Count())
        return;
    const TPkHeader &header = *FileList[size_t(Index)].Header;
    if ((header.GpFlag & kZipFlagEncrypted) && !FEncryption)
        RaiseRead(feDecryption | ecError, QString());
    CompareToFile(header, DestFilename);
}

// The result is told by exception: a normal return means that entry and file agree.
void TZipRead::CompareToFile(const TPkHeader &pkHeader, const QString &RefFilename)
{
    QString sysMsg;
    int32_t code = feOk;
    std::unique_ptr<TStream> ref;
    if (!XlFileExists(RefFilename, true))
        code = feFileNotFound | ecError;
    else if (OpenReadShared(RefFilename, ref, sysMsg) != feOk)
        code = feCreateFile | ecError;
    std::shared_ptr<TStream> source;
    TZipFileInfo info;
    QString tempName;
    if (code == feOk)
        code = PrepareEntry(pkHeader, source, info, tempName, sysMsg);
    if (code == feOk) {
        // The worker takes over the reference stream, because it may outlive this call if it is
        // given up on.
        auto thread = std::make_shared<TZipCompareThread>(source, std::shared_ptr<TStream>(std::move(ref)),
                                                          FEncryption, info, !FIsTemp, FBufferSize, FPriority,
                                                          FOnProgress);
        code = RunWorker(thread, (info.Flag & kZipFlagEncrypted) != 0, sysMsg);
    }
    source.reset();
    if (!tempName.isEmpty())
        RemoveFile(tempName);
    if (code == feOk)
        return;
    code &= 0xFFF;
    // Lets callers tell a failed verification from an entry or file that could not be read.
    FErrorFlag = (code & 0xFF) == feVerification;
    throw EZipError(GuardedFormat(Tr(VL_TR_NOOP("Error comparing file from \"%s\" to \"%s\"")), ZName,
                                  LastPathElement(RefFilename)),
                    code, sysMsg);
}

// ZipThread is null outside RunWorker, so a call at other times does nothing. A worker that was
// given up on is no longer reached.
void TZipRead::Cancel()
{
    if (ZipThread && !ZipThread->Done())
        ZipThread->CancelThread();
}

} // namespace vl
