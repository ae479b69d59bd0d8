/*
 * Runs one zip entry's work on a worker thread: writing packs a file or a given stream into a
 * destination, or only reads it for its check sum, and verifying reads stored data back and
 * compares it. Execute hands WriteData or VerifyData to RunThreadBody and passes the result to
 * Finish. The classes hold streams and the encryption object through shared pointers, so both
 * outlive an owner that stops waiting. RunOnWorker serves entries that run on a borrowed thread
 * and announces their end through FEntryDone.
 */
#include "engine/ZipThreads.h"

#include "core/FileErrors.h"
#include "platform/SysErrors.h"

#include <mutex>
#include <utility>

namespace vl {

namespace {

// A stream a worker may use without owning it: the archive file (or a
// temporary stream) stays alive as long as any worker still holds it.
// With AWriter, writes, moves and size changes go through AWriter's guard:
// once the archive gave the entry up, cut it back and wrote on, the worker
// changes nothing of it (the archive's own file position included).
class TSharedStreamRef : public TStream {
public:
    explicit TSharedStreamRef(std::shared_ptr<TStream> AStream, const TThread *AWriter = nullptr)
        : FStream(std::move(AStream)), FWriter(AWriter) {}
    int64_t Read(void *buffer, int64_t count) override { return FStream->Read(buffer, count); }
    int64_t Write(const void *buffer, int64_t count) override
    {
        // The count starts at -1, so a write refused by the guard reads as a failed write to the
        // caller.
        int64_t n = -1;
        Guarded([&] { n = FStream->Write(buffer, count); });
        return n;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        int64_t n = -1;
        Guarded([&] { n = FStream->Seek(offset, origin); });
        return n;
    }
    int64_t Size() override { return FStream->Size(); }
    bool SetSize(int64_t newSize) override
    {
        bool ok = false;
        Guarded([&] { ok = FStream->SetSize(newSize); });
        return ok;
    }
    // After one refused change the answer stays ERROR_CANCELLED, because FGivenUp is never
    // cleared; the stream's own error could belong to the archive's later work.
    uint32_t LastError() const override { return FGivenUp ? ERROR_CANCELLED : FStream->LastError(); }

private:
    template <class F>
    void Guarded(F &&AChange)
    {
        // Without a writer the change runs unguarded, as in verification. With one,
        // WriteUnlessAbandoned decides whether it runs, and a refusal is remembered for LastError.
        if (!FWriter)
            AChange();
        else if (!FWriter->WriteUnlessAbandoned(AChange))
            FGivenUp = true;
    }

    std::shared_ptr<TStream> FStream;
    const TThread *FWriter;
    bool FGivenUp = false;
};

} // namespace

// The base class takes the raw pointer and FEncryptionRef keeps the object alive for it. Bases are
// initialized before members, so get() is read before the move empties AEncryption.
TZipThread::TZipThread(const QString &ASourceName, std::shared_ptr<TEncryption> AEncryption, bool ASpeedLimit,
                       int32_t ABufSize, TThreadPriority APriority, const TFileProgressEvent &AOnProgress)
    : TGZipThread(ASourceName, QString(), AEncryption.get(), ABufSize, APriority), FSpeedLimit(ASpeedLimit),
      FEncryptionRef(std::move(AEncryption))
{
    FErrFlag = eoZip;
    if (AOnProgress)
        SetOnProgress(AOnProgress);
}

void TZipThread::DoProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit)
{
    // Throttling needs both the caller's wish for this step and the setting given to the
    // constructor.
    TGZipThread::DoProgress(AAction, ACount, ASpeedLimit && FSpeedLimit);
}

void TZipThread::RunOnWorker()
{
    try {
        Execute();
    } catch (...) {
        // Execute keeps its own failures; nothing may stop the worker, and
        // an entry that threw has failed, not succeeded.
        if (FError == 0)
            FError = feWriteFile | ecError | FErrFlag;
    }
    // The release store pairs with the acquire load in EntryDone: an owner that sees true also
    // sees the error code, totals and check sum written before it. It must therefore stay after
    // Execute and the catch block.
    FEntryDone.store(true, std::memory_order_release);
    // Wakes the owner's wait at once (dropped when it gave up on us).
    Queue([] {});
}

TZipWriteThread::TZipWriteThread(const QString &AFileName, std::shared_ptr<TEncryption> AEncryption,
                                 std::shared_ptr<TStream> ZStream, bool ACompress, bool ASpeedLimit, int32_t ABufSize,
                                 TThreadPriority APriority, const TFileProgressEvent &AOnProgress)
    : TZipThread(AFileName, std::move(AEncryption), ASpeedLimit, ABufSize, APriority, AOnProgress),
      FZStream(std::move(ZStream))
{
    FCompress = ACompress;
}

TZipWriteThread::TZipWriteThread(std::unique_ptr<TStream> ASource, std::shared_ptr<TEncryption> AEncryption,
                                 std::shared_ptr<TStream> ZStream, bool ACompress, bool ASpeedLimit, int32_t ABufSize,
                                 TThreadPriority APriority, const TFileProgressEvent &AOnProgress)
    : TZipThread(QString(), std::move(AEncryption), ASpeedLimit, ABufSize, APriority, AOnProgress),
      FGivenSource(std::move(ASource)), FZStream(std::move(ZStream))
{
    FCompress = ACompress;
}

void TZipWriteThread::Execute()
{
    Finish(RunThreadBody(*this, FSysErrMsg, [this] { return WriteData(); }));
}

int32_t TZipWriteThread::WriteData()
{
    {
        // FStreamLock covers only the moments when sSource and sDest are replaced; opening the
        // file and the long copy run outside it.
        std::lock_guard<std::mutex> lock(FStreamLock);
        if (FGivenSource)
            sSource = std::move(FGivenSource);
    }
    if (!sSource) {
        if (SourceName.isEmpty())
            return feUndefinedStream | ecError;
        std::unique_ptr<TStream> source;
        const int32_t r = OpenReadShared(SourceName, source, FSysErrMsg);
        if (r != feOk)
            return r;
        std::lock_guard<std::mutex> lock(FStreamLock);
        sSource = std::move(source);
    }
    int32_t result;
    if (FZStream) {
        {
            std::lock_guard<std::mutex> lock(FStreamLock);
            sDest = std::make_unique<TSharedStreamRef>(FZStream, this);
        }
        result = CompressToDest(*sSource, FCompress);
    } else {
        // Without a destination the data is only read, for CRC and length. Reading fewer or more
        // bytes than the size taken at the start counts as a read error: a size of 100 with 90
        // bytes read fails.
        const int64_t size = sSource->Size();
        DoProgress(TFileAction::acPrepare, -size, false);
        result = CopyBlocks(*sSource, nullptr, true, size);
        if (result == feOk && size != UTotal) {
            SetSysError(sSource->LastError());
            result = feReadFile | ecError;
        }
    }
    // Both streams are let go here, so the source file is closed by the time the entry reports its
    // end.
    std::lock_guard<std::mutex> lock(FStreamLock);
    sSource.reset();
    sDest.reset();
    return result;
}

TZipVerifyThread::TZipVerifyThread(std::shared_ptr<TEncryption> AEncryption, uint32_t ACrc,
                                   std::shared_ptr<TStream> ZStream, int64_t ALength, int64_t USize, bool ACompress,
                                   bool ASpeedLimit, int32_t ABufSize, TThreadPriority APriority,
                                   const TFileProgressEvent &AOnProgress)
    : TZipThread(QString(), std::move(AEncryption), ASpeedLimit, ABufSize, APriority, AOnProgress),
      FZStream(std::move(ZStream)), FExpectedCrc(ACrc), FLength(ALength), FSize(USize)
{
    FCompress = ACompress;
}

void TZipVerifyThread::Execute()
{
    Finish(RunThreadBody(*this, FSysErrMsg, [this] { return VerifyData(); }));
}

int32_t TZipVerifyThread::VerifyData()
{
    TSharedStreamRef source(FZStream);
    if (FCrypting) {
        DoProgress(TFileAction::acVerify, -FLength, false);
        // An encrypted entry is checked by decrypting it without a destination; FExpectedCrc and
        // FSize are not compared on this path. A user break becomes feTerminated, and other
        // failures count as a failed verification.
        const TOpResult r =
            FCrypting->DecryptStreamEx(source, nullptr, FLength, FSpeedLimit, [this] { return IsCanceled(); });
        if (r == TOpResult::orUserBreak)
            return feTerminated;
        return r == TOpResult::orOk ? feOk : (feVerification | ecError);
    }
    DoProgress(TFileAction::acVerify, -FSize, false);
    // FLength counts the stored bytes, while FSize is the length after inflating. For a stored
    // entry the bytes are only read through.
    const int32_t result =
        FCompress ? InflateStream(source, nullptr, true, FLength) : CopyBlocks(source, nullptr, true, FLength);
    if (result != feOk)
        return result;
    // Check sum and length must both match.
    if (FCrc != FExpectedCrc || UTotal != FSize)
        return feVerification | ecError;
    return feOk;
}

} // namespace vl
