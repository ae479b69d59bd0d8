/*
 * Writes, checks and unpacks the encrypted-file form of a backup. Each path runs through the same
 * stages: open the streams, handle the short file header, pass the rest to the encryption object,
 * then finish the destination or release the streams on failure. The header carries the key mode,
 * which has to reach the encryption object before it reads the salt, because the mode fixes the
 * salt and key lengths. Result codes travel in a local variable, and each stage runs only while
 * that is still feOk.
 */
#include "engine/EncryptedFile.h"

#include "core/FileErrors.h"
#include "core/FileStream.h"
#include "core/FileTimes.h"
#include "engine/Encryption.h"
#include "platform/SysErrors.h"

#include <algorithm>

namespace vl {

namespace {

constexpr int kEncHeaderSize = 10;
constexpr int kEncShortHeaderSize = 4;
constexpr uint8_t kEncFlagBase = 0x42;  // bits 1 and 6
// Leaves out bit 0 (time and attributes present) and bits 3 and 4 (key mode). A flag byte of 0x5B,
// mode 3 with time, gives 0x5B & 0xE6 = 0x42 and is accepted.
constexpr uint8_t kEncFlagMask = 0xE6;  // bits that must match kEncFlagBase
constexpr uint8_t kEncFlagTimeAttr = 0x01;

bool HasEncMagic(const uint8_t *p)
{
    return p[0] == 'Q' && p[1] == 'V' && p[2] == 'E' && (p[3] & kEncFlagMask) == kEncFlagBase;
}

} // namespace

// The outputs get their "not stored" values first: time 0, attributes 0xFFFF, mode 0. After a
// short read the stream is not moved back, so a caller must not go on reading from it.
bool ReadEncHeader(TStream &AStream, uint8_t &AKeyMode, uint32_t &ATime, uint16_t &AAttr)
{
    ATime = 0;
    AAttr = 0xFFFF;
    AKeyMode = 0;
    const int64_t start = AStream.Position();
    if (start < 0)
        return false;
    uint8_t head[kEncHeaderSize];
    if (AStream.Read(head, kEncShortHeaderSize) != kEncShortHeaderSize)
        return false;
    if (!HasEncMagic(head)) {
        // A bare encryption frame: it starts at the first byte.
        return AStream.Seek(start, TSeekOrigin::soBeginning) == start;
    }
    // Bits 3 and 4 hold the mode: 0x53 >> 3 is 0x0A, and & 3 leaves 2.
    AKeyMode = (head[3] >> 3) & 3;
    if (head[3] & kEncFlagTimeAttr) {
        if (AStream.Read(head + kEncShortHeaderSize, kEncHeaderSize - kEncShortHeaderSize)
            != kEncHeaderSize - kEncShortHeaderSize)
            return false;
        ATime = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
        AAttr = uint16_t(head[8] | head[9] << 8);
    }
    return true;
}

bool ReadEncFileInfo(const QString &AFileName, TGzFileInfo &AInfo)
{
    TExtFileStream stream(AFileName, kOpenReadShared);
    uint8_t keyMode = 0;
    uint32_t time = 0;
    uint16_t attr = 0;
    // Mode 0 is refused because the salt length, and with it the data size, cannot be worked out
    // without a mode.
    if (!ReadEncHeader(stream, keyMode, time, attr) || keyMode == 0)
        return false;
    // The data size follows from the header actually present (10 or 4
    // bytes); a file too short for the frame is no encrypted file.
    const int64_t usize = stream.Size() - stream.Position() - SaltLength(keyMode) - 2 - kAesTrailerSize;
    // In mode 3 the overhead is 10 header + 16 salt + 2 verifier + 10 trailer = 38 bytes, so a
    // 138-byte file holds 100 bytes of data.
    if (usize < 0)
        return false;
    AInfo.UnixTime = time;
    AInfo.Attr = attr;
    AInfo.USize = usize;
    return true;
}

// ---- TCopyThread: the encrypted-file form ----

int32_t TCopyThread::ReadEncKeyMode(TStream &AStream, TEncHeader &AHeader)
{
    uint8_t keyMode = 0;
    if (!ReadEncHeader(AStream, keyMode, AHeader.Time, AHeader.Attr))
        return feReadFile;
    // The mode found in the file replaces the configured one and stays set on FCrypting
    // afterwards. A bare frame names no mode, so there the configured one is used.
    if (keyMode != 0 && FCrypting)
        FCrypting->SetKeyMode(keyMode);
    return feOk;
}

int32_t TCopyThread::EncryptFile()
{
    if (!FCrypting)
        return feEncryption | ecError;
    int32_t result = OpenStreams();
    if (result != feOk) {
        ReleaseStreams();
        return result;
    }
    DoProgress(TFileAction::acEncrypt, -SourceFileData.FileSize, false);
    // A small file is put together in memory and written in one piece.
    TMemoryStream stage;
    const bool staged = SourceFileData.FileSize <= kStagedBackupLimit;
    TStream &out = staged ? static_cast<TStream &>(stage) : *sDest;

    const int64_t seconds =
        SourceFileData.TimeStamps.Valid ? FileTimeToUnixSeconds(SourceFileData.TimeStamps.LastWriteTime) : 0;
    // The field has 32 bits, so times before 1970 become 0 and times too late for it stay at the
    // maximum. 0 also stands for an unknown time, which DecryptFile does not apply.
    const uint32_t time = uint32_t(std::clamp<int64_t>(seconds, 0, 0xFFFFFFFFLL));
    const uint32_t attr = SourceFileData.FileAttr;
    const uint8_t header[kEncHeaderSize] = {
        'Q', 'V', 'E', uint8_t(kEncFlagBase + kEncFlagTimeAttr + 8 * FCrypting->KeyMode()),
        uint8_t(time), uint8_t(time >> 8), uint8_t(time >> 16), uint8_t(time >> 24),
        uint8_t(attr), uint8_t(attr >> 8)};
    try {
        if (out.Write(header, kEncHeaderSize) != kEncHeaderSize) {
            SetSysError(out.LastError());
            result = feLowDiskSpace | ecError;
        }
    } catch (const std::exception &e) {
        result = WriteErrorCode(e);
    }
    // This writes salt and verifier and keys the stream, so it must come before the first
    // EncryptBlock.
    if (result == feOk && !FCrypting->WriteHeader(out)) {
        const uint32_t error = out.LastError();
        SetSysError(error);
        result = error == ERROR_DISK_FULL ? feLowDiskSpace | ecError : feEncryption | ecError;
    }

    UTotal = 0;
    while (result == feOk) {
        int64_t n;
        if ((result = ReadBlock(*sSource, FBuffer.data(), FBufSize, false, n)) != feOk)
            break;
        UTotal += n;
        DoProgress(TFileAction::acEncrypt, UTotal, true);
        // Encrypts in place: from here on FBuffer no longer holds the source's bytes.
        FCrypting->EncryptBlock(FBuffer.data(), n);
        if (Cancelled()) { // abandoned: no more writes
            result = feTerminated;
            break;
        }
        try {
            if (out.Write(FBuffer.constData(), n) != n) {
                SetSysError(out.LastError());
                result = feLowDiskSpace | ecError;
            }
        } catch (const std::exception &e) {
            result = WriteErrorCode(e, feEncryption | ecError);
        }
        if (result == feOk && IsCanceled())
            result = feTerminated;
        // Only a short block ends the loop. A file of exactly two buffers takes a third round with
        // n = 0, which adds nothing.
        if (n < FBufSize)
            break;
    }
    // EncryptBlock returns no result. A cipher failure inside it drops the keyed state, and it
    // shows up here as a failed trailer.
    if (result == feOk && !FCrypting->WriteTrailer(out)) {
        const uint32_t error = out.LastError();
        SetSysError(error);
        result = error == ERROR_DISK_FULL ? feLowDiskSpace | ecError : feEncryption | ecError;
    }
    if (result == feOk && SourceFileData.FileSize != UTotal)
        result = feReadFile | ecError; // the file changed while it was read
    // Taken before the staged write, while out is still at its end; it counts header, salt,
    // verifier, data and trailer.
    if (result == feOk)
        CTotal = out.Position();
    if (result == feOk && staged)
        result = WriteStaged(stage.Data(), true); // this form counts every short write as a full disk
    if (result != feOk) {
        ReleaseStreams();
        return result;
    }
    return FinishDestFromSource(CopyStorage, CopyAltStreams, CopyPermissions);
}

// Decrypts without a destination, so the check rests on the password verifier and the
// authentication code; the source is not compared.
int32_t TCopyThread::VerifyEncrypted()
{
    int32_t result = OpenForVerify(DestName);
    if (result != feOk)
        return result;
    DoProgress(TFileAction::acVerify, -UTotal, false);
    TEncHeader header;
    result = ReadEncKeyMode(*sDest, header);
    if (result == feOk && !FCrypting)
        result = feVerification | ecError;
    if (result == feOk) {
        // Counts the whole frame after the file header; DecryptStreamEx takes off salt, verifier
        // and trailer itself.
        const int64_t length = sDest->Size() - sDest->Position();
        const TOpResult r = FCrypting->DecryptStreamEx(*sDest, nullptr, length, true, [this] { return IsCanceled(); });
        if (r == TOpResult::orUserBreak)
            result = feTerminated;
        else if (r != TOpResult::orOk)
            result = feVerification | ecError;
    }
    ReleaseStreams();
    return result;
}

int32_t TCopyThread::DecryptFile()
{
    int32_t result = OpenSource();
    if (result != feOk)
        return result;
    DoProgress(TFileAction::acDecrypt, -SourceFileData.FileSize, true);
    TEncHeader header;
    result = ReadEncKeyMode(*sSource, header);
    // The password is checked before anything is created, so a wrong one
    // leaves an existing destination as it is.
    if (result == feOk)
        result = CheckBackupPassword(FCrypting, *sSource, 0, FSysErrMsg);
    if (result == feOk)
        result = CreateDest(SourceFileData.Mode);
    if (result == feOk) {
        // Measured from the current position, so the password check before must leave the stream
        // at the start of the frame.
        const int64_t length = sSource->Size() - sSource->Position();
        const TOpResult r =
            FCrypting->DecryptStreamEx(*sSource, sDest.get(), length, true, [this] { return IsCanceled(); });
        if (r == TOpResult::orUserBreak) {
            result = feTerminated;
        } else if (r != TOpResult::orOk) {
            // DecryptStreamEx gives one error for all causes. No write error on the destination
            // means the frame itself failed: a short read, the password or the authentication
            // code.
            const uint32_t writeError = sDest->LastError();
            SetSysError(writeError);
            result = writeError == 0                ? feDecryption | ecError
                     : writeError == ERROR_DISK_FULL ? feLowDiskSpace | ecError
                                                     : feWriteFile | ecError;
        }
        UTotal = CTotal = sDest->Position();
    }
    if (result != feOk) {
        ReleaseStreams();
        return result;
    }
    // Only the last-write time is replaced; the other times stay those of the backup file.
    if (header.Time != 0)
        UnixSecondsToFileTime(header.Time, SourceFileData.TimeStamps.LastWriteTime);
    const uint16_t attr = header.Attr != 0xFFFF ? header.Attr : uint16_t(SourceFileData.FileAttr);
    return FinishDest(false, CopyAltStreams, attr, SourceFileData.TimeStamps, CopyPermissions);
}

// ---- TDecryptThread ----

TDecryptThread::TDecryptThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                               int32_t ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority)
{
    if (AEncryption) {
        AttachEncryption(AEncryption);
        FErrFlag = eoDecrypt;
    }
}

// DecryptFile uses FCrypting without a null test, so it may be chosen only when one is attached.
void TDecryptThread::Execute()
{
    Finish(RunThreadBody(*this, FSysErrMsg, [this] { return FCrypting ? DecryptFile() : PlainCopy(); }));
}

} // namespace vl
