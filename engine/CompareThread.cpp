/*
 * Checks a backup against its reference file by comparing contents byte streams rather than stored
 * forms. Execute runs CompareFiles, which opens both files and picks one comparison by format:
 * zip, gzip, encrypted or plain. The three packed formats first restore the backup into a
 * temporary stream, and CompareUnpacked then compares that stream with the reference and frees it.
 * Results travel as one code, where ecSecondFile marks a backup that is missing or cannot be
 * opened.
 */
#include "engine/CompareThread.h"

#include "core/FileErrors.h"
#include "core/Translate.h"
#include "engine/EncryptedFile.h"
#include "engine/Encryption.h"
#include "engine/ZipFormat.h"

#include <algorithm>

namespace vl {

TCompareThread::TCompareThread(const QString &AVerifyName, const QString &ARefName, TEncryption *AEncryption,
                               bool ACompress, bool AZipCompress, int32_t ABufSize, TThreadPriority APriority)
    : TGUnZipThread(AVerifyName, ARefName, AEncryption, ABufSize, APriority), FZipCompress(AZipCompress),
      FGzip(ACompress)
{
    // The order matters when several apply: a gzip backup with encryption gets eoGunzip, not
    // eoDecrypt. CompareFiles tests the formats in the same order.
    FErrFlag = FZipCompress ? eoZip : FGzip ? eoGunzip : AEncryption ? eoDecrypt : eoNone;
}

void TCompareThread::Execute()
{
    Finish(RunThreadBody(*this, FSysErrMsg, [this] { return CompareFiles(); }));
}

int32_t TCompareThread::CompareFiles()
{
    int32_t result = feOk;
    TFileData refData;
    // The reference is looked up first, so when both files are missing the result names the
    // reference.
    if (!ReadFileData(DestName, refData))
        result = feFileNotFound | ecError;
    else if (!ReadFileData(SourceName, SourceFileData))
        result = feFileNotFound | ecSecondFile;
    std::unique_ptr<TStream> ref, backup;
    if (result == feOk)
        result = OpenReadShared(DestName, ref, FSysErrMsg);
    if (result == feOk && OpenReadShared(SourceName, backup, FSysErrMsg) != feOk)
        result = feOpenFile | ecSecondFile;
    if (result == feOk) {
        {
            // The roles are crossed here: sSource holds the reference (DestName) and sDest the
            // backup (SourceName). The lock covers only the handover, not the long comparison.
            std::lock_guard<std::mutex> lock(FStreamLock);
            sSource = std::move(ref);
            sDest = std::move(backup);
        }
        if (FZipCompress)
            result = CompareZip(*sSource, *sDest);
        else if (FGzip)
            result = CompareGzip(*sSource, *sDest);
        else if (FCrypting)
            result = CompareEncrypted(*sSource, *sDest);
        else
            result = CompareStreams(*sSource, *sDest, true);
    }
    // Also reached after a failed open, when the members were not set here.
    ReleaseStreams();
    return result;
}

int32_t TCompareThread::CompareUnpacked(TStream &ARef, std::unique_ptr<TStream> &ATemp, const QString &ATempName,
                                        int32_t AResult)
{
    // An earlier error passes through unchanged and skips the comparison.
    if (AResult == feOk) {
        DoProgress(TFileAction::acVerify, -ATemp->Size(), false);
        AResult = CompareStreams(ARef, *ATemp, false);
    }
    // The stream can be null when its creation failed; otherwise it is freed on success and error
    // alike.
    if (ATemp)
        FreeTempStream(ATemp, ATempName);
    return AResult;
}

int32_t TCompareThread::CompareGzip(TStream &ARef, TStream &ABackup)
{
    TGzHeader header;
    int32_t result = ReadGzHeaderEx(ABackup, header);
    if (result != feOk)
        return result;
    const int64_t refSize = ARef.Size();
    std::unique_ptr<TStream> temp;
    QString tempName;
    result = CreateTempStream(QStringLiteral("gzip.tmp"), refSize, kTempFileThreshold, temp, tempName);
    if (result == feOk) {
        // Read and checked as a restore reads it; the decrypted data of an
        // encrypted member is the compressed data: as large as the backup.
        TCappedStream capped(*temp, refSize + 1);
        result = UnpackGzMember(ABackup, header, capped, true, std::max(refSize, ABackup.Size()), kTempFileThreshold);
    }
    return CompareUnpacked(ARef, temp, tempName, result);
}

int32_t TCompareThread::CompareEncrypted(TStream &ARef, TStream &ABackup)
{
    const int64_t refSize = ARef.Size();
    std::unique_ptr<TStream> temp;
    QString tempName;
    int32_t result = CreateTempStream(QStringLiteral("encrypt.tmp"), refSize, kTempFileThreshold, temp, tempName);
    if (result == feOk) {
        DoProgress(TFileAction::acDecrypt, -ABackup.Size(), false);
        TEncHeader header;
        result = ReadEncKeyMode(ABackup, header);
    }
    if (result == feOk) {
        const int64_t length = ABackup.Size() - ABackup.Position();
        // One byte beyond the reference size is enough to show a backup that is too long: for a
        // reference of 100 bytes at most 101 are kept, which cannot match.
        TCappedStream capped(*temp, refSize + 1);
        const TOpResult r =
            FCrypting->DecryptStreamEx(ABackup, &capped, length, true, [this] { return IsCanceled(); });
        // The capped stream goes along with the cipher's result, so both decide the code.
        result = CipherResult(r, capped, feDecryption | ecError);
    }
    return CompareUnpacked(ARef, temp, tempName, result);
}

int32_t TCompareThread::CompareZip(TStream &ARef, TStream &ABackup)
{
    const int64_t refSize = ARef.Size();
    std::unique_ptr<TStream> temp;
    QString tempName;
    int32_t result = CreateTempStream(QStringLiteral("unzip.tmp"), refSize, kTempFileThreshold, temp, tempName);
    if (result == feOk) {
        TCappedStream capped(*temp, refSize + 1);
        // The CRC is taken over all unpacked data, also what the cap drops.
        result = ExtractZipEntry(ABackup, capped);
    }
    return CompareUnpacked(ARef, temp, tempName, result);
}

} // namespace vl
