// The single-file zip of the per-file copy: one source file per zip,
// marked by flag bit 7, written by TGZipThread::ZipFile, read back by
// VerifyZipFile, ExtractZipEntry (restore and comparison) and TUnZipThread.
#include "engine/ZipFormat.h"

#include "core/Translate.h"
#include "engine/Encryption.h"
#include "engine/GzipThread.h"
#include "platform/SysErrors.h"

#include <algorithm>

namespace vl {

namespace {

// Use it only after a cipher call that did not give orOk: a user break becomes feTerminated, and
// any other value, orOk included, becomes AError.
int32_t CipherFailure(TOpResult AResult, int32_t AError)
{
    return AResult == TOpResult::orUserBreak ? feTerminated : AError;
}

} // namespace

// WriteZipFile writes to sDest only, so a small file is staged by putting a memory stream in that
// member and running the same code. The real destination gets its bytes after a feOk result and
// stays untouched when building the zip fails. Sources above kStagedBackupLimit go straight to the
// destination, which keeps memory use bounded.
int32_t TGZipThread::ZipFile(bool ACompress)
{
    if (SourceFileData.FileSize > kStagedBackupLimit)
        return WriteZipFile(ACompress);
    // A small file's zip is put together in memory and written in one
    // piece: no separate header writes and seeks back to patch the sizes.
    std::unique_ptr<TStream> file;
    {
        std::lock_guard<std::mutex> lock(FStreamLock);
        file = std::move(sDest);
        sDest = std::make_unique<TMemoryStream>();
    }
    // Must run on every way out, exceptions included. Otherwise sDest would keep the memory buffer
    // and the real stream would be closed with the local variable that holds it.
    const auto takeBack = [this, &file] {
        std::lock_guard<std::mutex> lock(FStreamLock);
        std::unique_ptr<TStream> staged = std::move(sDest);
        sDest = std::move(file);
        return staged;
    };
    int32_t result;
    try {
        result = WriteZipFile(ACompress);
    } catch (...) {
        takeBack();
        throw;
    }
    const std::unique_ptr<TStream> staged = takeBack();
    // The cast holds because the stream taken back is the TMemoryStream put into sDest above.
    if (result == feOk)
        result = WriteStaged(static_cast<const TMemoryStream &>(*staged).Data());
    return result;
}

// Writes the local header with placeholder sizes, then the data, then goes back to patch in the
// CRC and sizes, and ends with the central directory. The destination must therefore be seekable.
// Returns at the first error and leaves the partial zip to the caller.
int32_t TGZipThread::WriteZipFile(bool ACompress)
{
    const bool encrypted = FCrypting != nullptr;
    // Encrypted data is always deflated first.
    const bool compress = ACompress || encrypted;
    // The size before reading fixes the zip64 and AES forms, because both decide how long the
    // header is and it cannot grow once data follows it.
    const int64_t size = sSource->Size();
    const bool zip64 = size > kZip64LocalThreshold;
    const bool ae2 = encrypted && ZipAesVersionFor(size) == 2;

    QByteArray name;
    bool utf8 = false;
    QString nameError;
    if (!EncodeZipName(SourceFileData.FileName, name, utf8, nameError)) {
        FSysErrMsg = nameError;
        return feUnsupportedFormat | ecError;
    }

    TZipLocalHeader local;
    local.VersionNeeded = encrypted ? kZipVersionAes : zip64 ? kZipVersionZip64 : kZipVersionDefault;
    local.Flags = kZipFlagSingleFile;
    if (utf8)
        local.Flags |= kZipFlagUtf8;
    // An encrypted entry names AES as its method; the real compression method stands in the AES
    // extra field, where ExtractZipEntry reads it as AesMethod.
    if (encrypted) {
        local.Flags |= kZipFlagEncrypted;
        local.Method = kZipMethodAes;
    } else if (compress && size > 0) {
        // An empty file is stored even when compression is asked for, so its entry has no data
        // bytes.
        local.Flags |= kZipFlagDeflated;
        local.Method = kZipMethodDeflate;
    } else {
        local.Method = kZipMethodStored;
    }
    local.Time = SourceFileData.TimeStamps.Valid ? FileTimeToZipTime(SourceFileData.TimeStamps.LastWriteTime)
                                                 : NowZipTime();
    // With zip64 the 32-bit fields keep kZipMax32 for good, which sends a reader to the zip64
    // extra field. Without it they hold 0 until the sizes are patched in below.
    local.CSize = local.USize = zip64 ? kZipMax32 : 0;
    local.NameLength = uint16_t(name.size());
    QByteArray extra;
    // This field has to come first in the extra data: the patch of the 64-bit sizes below computes
    // its offset from that position.
    if (zip64)
        extra.append(MakeZip64LocalExtra(0, 0));
    QByteArray aesExtra;
    if (encrypted)
        aesExtra = EncodeAesExtra(MakeAesExtraFor(size, FCrypting->KeyMode()));
    extra.append(aesExtra);
    const QByteArray unicodeExtra = MakeZipUnicodePathExtra(name, local.Flags);
    extra.append(unicodeExtra);
    local.ExtraLength = uint16_t(extra.size());

    // Writes that fail or fall short (full disk) end the zip.
    int32_t result = feOk;
    // The first failure stays in result and turns the later put and seek calls into no-ops, so
    // long runs of them need no checks in between. A short write without a system error counts as
    // ERROR_DISK_FULL.
    const auto put = [this, &result](const QByteArray &ABytes) {
        if (result != feOk)
            return;
        try {
            if (sDest->Write(ABytes.constData(), ABytes.size()) != ABytes.size()) {
                const uint32_t code = sDest->LastError() ? sDest->LastError() : uint32_t(ERROR_DISK_FULL);
                SetSysError(code);
                result = (code == ERROR_DISK_FULL ? feLowDiskSpace : feWriteFile) | ecError;
            }
        } catch (const std::exception &e) {
            result = WriteErrorCode(e);
        }
    };
    // A failed seek also blocks the put after it, which would otherwise overwrite bytes at the
    // wrong position.
    const auto seek = [this, &result](int64_t APos) {
        if (result != feOk)
            return;
        try {
            sDest->SetPosition(APos);
        } catch (const std::exception &e) {
            result = WriteErrorCode(e);
        }
    };

    put(EncodeZipLocalHeader(local));
    put(name);
    put(extra);
    if (result != feOk)
        return result;

    // Both counters must describe this entry alone, since they go into its headers and
    // VerifyZipFile compares the total with what it reads back.
    FCrc = 0;
    UTotal = 0;
    result = CompressToDest(*sSource, compress);
    if (result != feOk)
        return result;
    // AE-2 entries carry 0 in the CRC field and rely on the authentication code, so
    // ExtractZipEntry compares the CRC of an encrypted entry only for AE-1.
    const uint32_t crc = ae2 ? 0 : FCrc;
    const uint64_t usize = uint64_t(UTotal), csize = uint64_t(CTotal);
    // Without a zip64 field in the local header there is no room for larger sizes, and none can be
    // inserted in front of data already written.
    if (!zip64 && (usize >= kZip32Limit || csize >= kZip32Limit)) {
        // The file grew past the 32-bit fields while it was read.
        FSysErrMsg = Tr(VL_TR_NOOP("The file changed while it was read."));
        return feReadFile | ecError;
    }
    // The end of the data is also where the central directory starts. It has to be taken before
    // the patching moves the position.
    const int64_t end = sDest->Position();
    if (!ae2) {
        // The CRC field follows 4 bytes of signature, 2 each of version, flags and method, and 4
        // of time and date: 4 + 6 + 4 = 14.
        seek(14);
        put(LeBytes32(crc));
    }
    if (zip64) {
        // Skips the header, the name and the extra field's 2-byte id and 2-byte length. With the
        // 30-byte header and a name of 8 bytes the sizes start at 30 + 8 + 4 = 42. Here the
        // uncompressed size comes first, the reverse of the 32-bit fields.
        seek(kZipLocalHeaderSize + name.size() + 4);
        put(LeBytes64(usize) + LeBytes64(csize));
    } else {
        // 14 plus the 4 bytes of the CRC gives 18, where the compressed size stands, followed by
        // the uncompressed one.
        seek(18);
        put(LeBytes32(uint32_t(csize)) + LeBytes32(uint32_t(usize)));
    }
    // Without this the central directory would overwrite the start of the entry's data.
    seek(end);

    TZipCentralHeader central;
    central.VersionMadeBy = central.VersionNeeded = local.VersionNeeded;
    central.Flags = local.Flags;
    central.Method = local.Method;
    central.Time = local.Time;
    central.Crc = crc;
    central.CSize = zip64 ? ZipField32(csize) : uint32_t(csize);
    central.USize = zip64 ? ZipField32(usize) : uint32_t(usize);
    central.NameLength = local.NameLength;
    QByteArray centralExtra;
    if (zip64) {
        // The field is written whenever the local header has one, holding
        // only the sizes that need it (possibly none).
        QByteArray data;
        // A 5 GiB file packed to 1 GiB puts only its uncompressed size here, 8 bytes in all. The
        // order, uncompressed before compressed, is fixed by the format.
        if (usize >= kZip32Limit)
            data.append(LeBytes64(usize));
        if (csize >= kZip32Limit)
            data.append(LeBytes64(csize));
        centralExtra = MakeZipExtraField(kZipExtraZip64, data);
    }
    centralExtra.append(aesExtra);
    centralExtra.append(unicodeExtra);
    central.ExtraLength = uint16_t(centralExtra.size());
    central.ExternalAttr = MakeZipExternalAttr(uint16_t(SourceFileData.FileAttr), SourceFileData.Mode, false);
    central.LocalOffset = 0;
    put(EncodeZipCentralHeader(central));
    put(name);
    put(centralExtra);

    const uint64_t centralSize = kZipCentralHeaderSize + uint64_t(name.size()) + uint64_t(centralExtra.size());
    const uint64_t afterCentral = uint64_t(end) + centralSize;
    // Decided apart from the entry's own zip64 form. A 5 GiB file packed to 1 GiB needs no zip64
    // end record, while data just under the limit may need one once the central directory is
    // added.
    const bool zip64End = afterCentral >= kZip32Limit;
    if (zip64End) {
        TZip64EndRecord end64;
        end64.DiskEntries = end64.TotalEntries = 1;
        end64.CentralSize = centralSize;
        end64.CentralOffset = uint64_t(end);
        put(EncodeZip64EndRecord(end64));
        TZip64Locator locator;
        locator.EndOffset = afterCentral;
        put(EncodeZip64Locator(locator));
    }
    TZipEndRecord endRecord;
    endRecord.DiskEntries = endRecord.TotalEntries = 1;
    endRecord.CentralSize = zip64End ? ZipField32(centralSize) : uint32_t(centralSize);
    // Beside a zip64 end record the offset is always kZipMax32, even if it would fit, so that
    // readers take it from that record.
    endRecord.CentralOffset = zip64End ? kZipMax32 : uint32_t(end);
    put(EncodeZipEndRecord(endRecord));
    return result;
}

// Reads the finished zip back from the destination and decodes it into no output. The header must
// agree with the counters left by the writing step, so this has to run on the same object after
// ZipFile and before those counters change.
int32_t TGZipThread::VerifyZipFile()
{
    int32_t result = OpenForVerify(DestName);
    if (result != feOk)
        return result;
    // The decoding helpers count in the same members as the writing did, so the written values are
    // kept here and put back at the end.
    const uint32_t writtenCrc = FCrc;
    const int64_t writtenU = UTotal, writtenC = CTotal;
    TZipFileInfo info;
    // The restore recognises the zip by its single entry.
    if (ReadZipEntryCount(*sDest) != 1 || !ReadZipLocalHeader(*sDest, info)) {
        ReleaseStreams();
        return feIllegalHeader;
    }
    const bool encrypted = (info.Flag & kZipFlagEncrypted) != 0;
    // The readers take the sizes from the header: they must be the ones written.
    if (info.CSize != writtenC || info.USize != writtenU || encrypted != (FCrypting != nullptr))
        result = feVerification | ecError;
    FCrc = 0;
    UTotal = 0;
    // An encrypted entry is decrypted but not inflated: the result of the decryption is the check,
    // and no CRC is compared.
    if (result == feOk && encrypted) {
        DoProgress(TFileAction::acVerify, -info.CSize, false);
        FCrypting->SetKeyMode(info.KeyMode);
        const TOpResult r =
            FCrypting->DecryptStreamEx(*sDest, nullptr, info.CSize, true, [this] { return IsCanceled(); });
        if (r != TOpResult::orOk)
            result = CipherFailure(r, feVerification | ecError);
    } else if (result == feOk) {
        DoProgress(TFileAction::acVerify, -info.USize, false);
        if (info.Method == kZipMethodDeflate)
            result = InflateStream(*sDest, nullptr, true, info.CSize);
        else
            result = CopyBlocks(*sDest, nullptr, true, info.CSize);
        // A damaged stream and a read error both end as a failed verification; only a cancel keeps
        // its own code.
        if (result != feOk && result != feTerminated)
            result = feVerification | ecError;
        if (result == feOk && (FCrc != info.Crc || UTotal != info.USize))
            result = feVerification | ecError;
    }
    FCrc = writtenCrc;
    UTotal = writtenU;
    CTotal = writtenC;
    ReleaseStreams();
    return result;
}

int32_t TCopyThread::ExtractZipEntry(TStream &ASource, TStream &ADest)
{
    uint32_t time = 0;
    return ExtractZipEntry(ASource, ADest, time);
}

// Needs ASource at the start of the local header and writes the decoded data to ADest. CRC and
// size are compared after the data has passed through, so ADest may hold bytes even when an error
// is returned, and the caller must then discard them.
int32_t TCopyThread::ExtractZipEntry(TStream &ASource, TStream &ADest, uint32_t &ATime)
{
    TZipFileInfo info;
    if (!ReadZipLocalHeader(ASource, info))
        return feIllegalHeader;
    // Set before the checks below, so the time is there even for an entry that is refused later.
    // Only an illegal header leaves ATime as it was.
    ATime = ZipTimeToUnixSeconds(info.TimeStamp);
    FCrc = 0;
    UTotal = 0;
    CTotal = 0;
    const auto unsupported = [this]() {
        FSysErrMsg = Tr(VL_TR_NOOP("The zip entry uses a method or form that is not supported."));
        return feUnsupportedFormat | ecError;
    };
    // Sizes after the data (bit 3) are never written by us; the local
    // header would claim an empty entry.
    if (info.Flag & kZipFlagDescriptor)
        return unsupported();

    if (info.Flag & kZipFlagEncrypted) {
        // SetKeyMode is reached with 1 to 3 only. UnzipFile skips the password check for other
        // values and relies on this test to refuse them.
        if (info.Method != kZipMethodAes || info.KeyMode < 1 || info.KeyMode > 3
            || (info.AesMethod != kZipMethodDeflate && info.AesMethod != kZipMethodStored))
            return unsupported();
        if (!FCrypting) {
            FSysErrMsg = Tr(VL_TR_NOOP("The file is encrypted and no password was given."));
            return feDecryption | ecError;
        }
        FCrypting->SetKeyMode(info.KeyMode);
        DoProgress(TFileAction::acDecrypt, -info.CSize, false);
        std::unique_ptr<TStream> temp;
        QString tempName;
        // The whole entry is decrypted to a temporary stream before anything is inflated, so a
        // failed decryption leaves ADest without a single byte.
        int32_t result = CreateTempStream(QStringLiteral("encrypt.tmp"), info.CSize, kZipMemoryLimit, temp, tempName);
        if (result == feOk) {
            const TOpResult r =
                FCrypting->DecryptStreamEx(ASource, temp.get(), info.CSize, true, [this] { return IsCanceled(); });
            if (r != TOpResult::orOk) {
                result = CipherFailure(r, feDecryption | ecError);
                // If the temporary stream has an error of its own, the disk is to blame and not
                // the password or the data, so its code replaces the decryption error.
                if (r == TOpResult::orError && temp->LastError() != 0) {
                    SetSysError(temp->LastError());
                    result = (temp->LastError() == ERROR_DISK_FULL ? feLowDiskSpace : feWriteFile) | ecError;
                }
            }
        }
        if (result == feOk) {
            const int64_t tempSize = temp->Size();
            DoProgress(TFileAction::acUnCompress, -tempSize, false);
            temp->SetPosition(0);
            TEntrySizeCap capped(ADest, info.USize);
            if (info.AesMethod == kZipMethodDeflate)
                result = InflateStream(*temp, &capped, false, tempSize);
            else
                result = CopyBlocks(*temp, &capped, false, tempSize);
            // The input here is the decrypted temporary stream and not the backup file, so a read
            // error means that the content is bad.
            if (result == (feReadFile | ecError))
                result = feCorruptFile | ecError;
            // The authentication code covers the data; AE-1 keeps a CRC and
            // every entry its size, which must agree as well.
            if (result == feOk && (UTotal != info.USize || (info.AesVersion == 1 && FCrc != info.Crc)))
                result = feReadFile | ecError;
        }
        CTotal = info.CSize;
        // Freed after failures as well; temp is null when creating the stream failed.
        if (temp)
            FreeTempStream(temp, tempName);
        return result;
    }

    if (info.Method != kZipMethodDeflate && info.Method != kZipMethodStored)
        return unsupported();
    DoProgress(TFileAction::acUnCompress, -info.USize, false);
    int32_t result;
    TEntrySizeCap capped(ADest, info.USize);
    if (info.Method == kZipMethodDeflate)
        result = InflateStream(ASource, &capped, true, info.CSize);
    else
        result = CopyBlocks(ASource, &capped, true, info.CSize);
    CTotal = info.CSize;
    // Compared only after a clean decode, so an earlier error or a cancel keeps its own code.
    if (result == feOk && (FCrc != info.Crc || UTotal != info.USize))
        result = feReadFile | ecError;
    return result;
}

// ---- TUnZipThread ----

TUnZipThread::TUnZipThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                           int32_t ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority)
{
    if (AEncryption)
        AttachEncryption(AEncryption);
    FErrFlag = eoGunzip;
}

void TUnZipThread::Execute()
{
    Finish(RunThreadBody(*this, FSysErrMsg, [this] { return UnzipFile(); }));
}

// Opens the source, checks the header and password, creates the destination, extracts, and then
// finishes it with attributes and times. A failure at any of the steps before the last releases
// the streams and skips the finishing.
int32_t TUnZipThread::UnzipFile()
{
    int32_t result = OpenSource();
    if (result == feOk) {
        // The password is checked before anything is created, so a wrong
        // one leaves an existing destination as it is.
        TZipFileInfo info;
        if (!ReadZipLocalHeader(*sSource, info))
            result = feIllegalHeader;
        else if ((info.Flag & kZipFlagEncrypted) && info.KeyMode >= 1 && info.KeyMode <= 3)
            result = CheckBackupPassword(FCrypting, *sSource, info.KeyMode, FSysErrMsg);
    }
    if (result == feOk) {
        // The header and password checks have moved the position, and ExtractZipEntry reads the
        // local header again from the start.
        sSource->SetPosition(0);
        // The backup file carries the source's mode bits.
        result = CreateDest(SourceFileData.Mode);
    }
    if (result == feOk)
        result = ExtractZipEntry(*sSource, *sDest);
    if (result != feOk) {
        ReleaseStreams();
        return result;
    }
    return FinishDest(false, false, uint16_t(SourceFileData.FileAttr), SourceFileData.TimeStamps, CopyPermissions);
}

} // namespace vl
