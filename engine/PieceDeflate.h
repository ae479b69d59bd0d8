// Deflating a long input on several threads as one raw deflate stream.
//
// The input is cut into pieces of kDeflatePieceSize at fixed offsets. Each
// piece is deflated by zlib on its own, primed with the last 32 KiB of the
// piece before it as the preset dictionary, and ended on a byte boundary by
// a sync flush (the last one by the final block), so the pieces joined in
// order are one standard stream, readable by any inflater. The output
// depends only on the input and the level, never on the number of threads,
// and is only a few bytes a piece larger than zlib's single stream.
//
// The caller's thread takes the input and writes the pieces out in order
// (so the target sees writes from that thread only); helper threads only
// deflate in memory. At most twice as many pieces as helpers are in flight.
// Helpers are started by the caller, so they run at its scheduling priority.
#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vl {

enum class TThreadPriority;

inline constexpr int64_t kDeflatePieceSize = 256 * 1024;

// The number of threads for deflating in pieces at a worker's priority: the
// cores this process may use, fewer below normal priority (half at lower,
// a quarter at lowest, one at idle), never more than the limit set by
// SetDeflateThreadLimit, and at least one.
int DeflateThreadsFor(TThreadPriority APriority);
// An upper bound for DeflateThreadsFor (0: none), for benchmarks and tests.
void SetDeflateThreadLimit(int ALimit);

// The CRC-32 of two pieces of data joined, from the CRCs of each and the
// length of the second.
uint32_t CombineCrc32(uint32_t ACrc1, uint32_t ACrc2, int64_t ALength2);

class TPieceDeflater {
public:
    // Writes one piece of output; raises on a failed write (passed on by
    // Write and Finish).
    using TOutput = std::function<void(const char *Buffer, int32_t Count)>;

    // AZLevel: a zlib level of 1 to 9 (or -1). AThreads: how many threads
    // may deflate; 1 deflates on the caller's thread. Helpers come out of a
    // budget shared by the whole process (the number of cores), so streams
    // that run side by side together use no more; with none left the
    // caller deflates itself.
    TPieceDeflater(int AZLevel, int AThreads, TOutput AOutput);
    // Stops the helpers; pieces not yet written are dropped unwritten.
    ~TPieceDeflater();
    TPieceDeflater(const TPieceDeflater &) = delete;
    TPieceDeflater &operator=(const TPieceDeflater &) = delete;

    // Raises what the output raises, EZCompressionError on a zlib failure
    // and after an earlier failure.
    void Write(const void *Buffer, int64_t Count);
    // Deflates and writes everything left, the final block included.
    void Finish();

    // Of everything written out so far (all of it after Finish).
    uint32_t Crc() const { return FCrc; }
    int64_t TotalOut() const { return FTotalOut; }
    // Helper threads this deflater got (0: it deflates on the caller's).
    int Helpers() const { return int(FHelpers.size()); }

    struct TPiece;
    struct TWorker;

private:
    std::unique_ptr<TPiece> NewPiece(const TPiece *APrevious);
    void Submit(std::unique_ptr<TPiece> APiece);
    // Writes the oldest pieces in order: those done, and waits for more
    // until no more than AKeep are left in flight.
    void WriteOut(size_t AKeep);
    void HelperLoop(TWorker &AWorker);
    void Check() const;

    const int FLevel;
    TOutput FOutput;
    std::unique_ptr<TWorker> FOwnWorker; // for deflating on the caller's thread
    std::unique_ptr<TPiece> FCurrent;    // being filled
    std::vector<std::unique_ptr<TPiece>> FSpare;
    std::deque<std::unique_ptr<TPiece>> FInFlight; // submitted, not yet written, in order
    size_t FMaxInFlight = 0;
    uint32_t FCrc = 0;
    int64_t FTotalOut = 0;
    bool FFailed = false;

    std::mutex FLock;                 // guards FQueue, FStop and every submitted piece's state
    std::condition_variable FWork;    // a piece was queued or the helpers must stop
    std::condition_variable FDoneCv;  // a piece was deflated
    std::deque<TPiece *> FQueue;      // submitted, not yet taken by a helper
    bool FStop = false;
    std::vector<std::thread> FHelpers;
};

} // namespace vl
