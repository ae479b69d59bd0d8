// The worker threads of the zip archives: each moves one entry's data
// (written or read back for verification) while the archive's owner waits
// and processes messages; TZipEntryWorker runs them one after another on
// one thread.
#pragma once

#include "core/FileStream.h"
#include "core/Progress.h"
#include "engine/Encryption.h"
#include "engine/GzipThread.h"
#include "platform/Thread.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vl {

// Worker threads of the archives.
class TZipThread : public TGZipThread {
public:
    TZipThread(const QString &ASourceName, std::shared_ptr<TEncryption> AEncryption, bool ASpeedLimit,
               int32_t ABufSize, TThreadPriority APriority, const TFileProgressEvent &AOnProgress);
    int64_t UncompressedTotal() const { return UTotal; }
    int64_t CompressedTotal() const { return CTotal; }
    // The archive's temporary folder, checked by the archive already.
    void UseTempDir(const QString &ADir) { fTmpDir = ADir; }

    // Runs the body on the calling thread (the archive's entry worker)
    // instead of a thread of its own; EntryDone() once it has returned.
    // Pause, cancel and abandonment work as for a started thread.
    void RunOnWorker();
    bool EntryDone() const { return FEntryDone.load(std::memory_order_acquire); }

protected:
    void DoProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit) override;
    bool FSpeedLimit;
    std::shared_ptr<TEncryption> FEncryptionRef;

private:
    std::atomic<bool> FEntryDone{false};
};

// One thread that runs the entry workers of an archive one after another:
// starting a thread per entry costs more than compressing a small file.
// Each entry keeps its own pause gate, cancel flag and progress; a worker
// given up on ends once its entry returns, and the archive starts another.
class TZipEntryWorker : public TThread {
public:
    // False when an entry is still waiting to be taken or the worker stops.
    bool Give(std::shared_ptr<TZipThread> AEntry)
    {
        {
            std::lock_guard<std::mutex> lock(FJobLock);
            if (FEntry || FStop)
                return false;
            FEntry = std::move(AEntry);
        }
        FJobChanged.notify_one();
        return true;
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(FJobLock);
            FStop = true;
        }
        FJobChanged.notify_one();
    }

protected:
    void Execute() override
    {
        for (;;) {
            std::shared_ptr<TZipThread> entry;
            {
                std::unique_lock<std::mutex> lock(FJobLock);
                FJobChanged.wait(lock, [this] { return FEntry || FStop; });
                if (!FEntry)
                    return;
                entry = std::move(FEntry);
            }
            entry->RunOnWorker();
            entry.reset();
            if (Cancelled())
                return;
        }
    }

private:
    std::mutex FJobLock;
    std::condition_variable FJobChanged;
    std::shared_ptr<TZipThread> FEntry;
    bool FStop = false;
};

class TZipWriteThread : public TZipThread {
public:
    // The data of the named file (opened with all sharing allowed), or of
    // ASource (freed by the thread). ZStream: destination, or null for a
    // read-only pass that computes the CRC.
    TZipWriteThread(const QString &AFileName, std::shared_ptr<TEncryption> AEncryption,
                    std::shared_ptr<TStream> ZStream, bool ACompress, bool ASpeedLimit, int32_t ABufSize,
                    TThreadPriority APriority, const TFileProgressEvent &AOnProgress);
    TZipWriteThread(std::unique_ptr<TStream> ASource, std::shared_ptr<TEncryption> AEncryption,
                    std::shared_ptr<TStream> ZStream, bool ACompress, bool ASpeedLimit, int32_t ABufSize,
                    TThreadPriority APriority, const TFileProgressEvent &AOnProgress);

protected:
    void Execute() override;

private:
    int32_t WriteData();
    std::unique_ptr<TStream> FGivenSource;
    std::shared_ptr<TStream> FZStream;
};

class TZipVerifyThread : public TZipThread {
public:
    // ALength bytes of entry data from ZStream's position.
    TZipVerifyThread(std::shared_ptr<TEncryption> AEncryption, uint32_t ACrc, std::shared_ptr<TStream> ZStream,
                     int64_t ALength, int64_t USize, bool ACompress, bool ASpeedLimit, int32_t ABufSize,
                     TThreadPriority APriority, const TFileProgressEvent &AOnProgress);

protected:
    void Execute() override;

private:
    int32_t VerifyData();
    std::shared_ptr<TStream> FZStream;
    uint32_t FExpectedCrc;
    int64_t FLength;
    int64_t FSize;
};

} // namespace vl
