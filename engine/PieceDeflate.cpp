/*
 * Cuts input into pieces, deflates each with its own zlib state, and passes the results to an
 * output callback in input order. Write fills the current piece and Submit hands it to the queue,
 * or deflates it at once when there are no helpers. WriteOut then takes finished pieces from the
 * front, extends the running CRC and recycles the buffers. The piece list, the spare list and the
 * totals belong to the calling thread; the queue, the stop flag and the state of submitted pieces
 * are shared under one lock. Finish has to come last, because it produces the final block.
 */
#include "engine/PieceDeflate.h"

#include "core/Translate.h"
#include "engine/ExtFileTools.h"
#include "engine/ZLibEx.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <sched.h>

namespace vl {

namespace {

// zlib's window: what a piece may refer back to.
constexpr size_t kDictionarySize = 32768;

std::atomic<int> gThreadLimit{0};

// Helper threads of all deflaters of the process together.
std::mutex gBudgetLock;
int gHelpersInUse = 0;

// The affinity mask comes first because it counts just the cores this process may run on; the
// hardware count is the fallback and may be 0, hence the floor of 1.
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int TakeHelpers(int AWanted)
{
    std::lock_guard<std::mutex> lock(gBudgetLock);
    // With 8 cores and 6 helpers in use, a request for 4 gets 2. The lower bound of 0 covers a
    // core count that has since shrunk below the number in use.
    const int n = std::clamp(UsableCores() - gHelpersInUse, 0, AWanted);
    gHelpersInUse += n;
    return n;
}

void ReturnHelpers(int ACount)
{
    std::lock_guard<std::mutex> lock(gBudgetLock);
    gHelpersInUse -= ACount;
}

} // namespace

int DeflateThreadsFor(TThreadPriority APriority)
{
    int n = UsableCores();
    switch (APriority) {
    case TThreadPriority::tpIdle:
        n = 1;
        break;
    case TThreadPriority::tpLowest:
        n /= 4;
        break;
    case TThreadPriority::tpLower:
        n /= 2;
        break;
    default:
        break;
    }
    const int limit = gThreadLimit.load();
    if (limit > 0)
        n = std::min(n, limit);
    // Integer division can reach 0: at tpLowest 6 cores give 1, but 2 cores give 0, which is
    // raised to 1 here.
    return std::max(n, 1);
}

void SetDeflateThreadLimit(int ALimit)
{
    // A negative limit is stored as 0, meaning no limit. Deflaters that already exist keep their
    // helpers.
    gThreadLimit.store(std::max(ALimit, 0));
}

uint32_t CombineCrc32(uint32_t ACrc1, uint32_t ACrc2, int64_t ALength2)
{
    return uint32_t(crc32_combine(ACrc1, ACrc2, z_off_t(ALength2)));
}

// A piece moves from FCurrent to FInFlight to FSpare, with one owner at a time. Once it is queued,
// the helper that takes it fills in the output fields, and the caller reads them only after State
// says done or failed.
struct TPieceDeflater::TPiece {
    enum TState { psFilling, psQueued, psDone, psFailed };
    std::vector<uint8_t> In; // the dictionary, then the piece's data
    size_t DictSize = 0;
    // Not zeroed: only what zlib writes is ever touched.
    std::unique_ptr<uint8_t[]> Out;
    size_t OutCapacity = 0;
    size_t OutSize = 0;
    uint32_t Crc = 0;
    bool Last = false;
    TState State = psFilling;
    QString Error;

    size_t DataSize() const { return In.size() - DictSize; }
    // Room for ACapacity bytes of output, the first AKeep of them kept.
    void Reserve(size_t ACapacity, size_t AKeep)
    {
        std::unique_ptr<uint8_t[]> grown(new uint8_t[ACapacity]);
        // On first use Out is still null and AKeep is 0, so there is nothing to copy.
        if (AKeep > 0)
            std::memcpy(grown.get(), Out.get(), AKeep);
        Out = std::move(grown);
        OutCapacity = ACapacity;
    }
};

// One zlib state, kept from piece to piece.
struct TPieceDeflater::TWorker {
    z_stream S{};
    bool Ready = false;

    // zlib's internal state points back to its z_stream, so a copied worker would not be usable.
    TWorker(const TWorker &) = delete;
    TWorker &operator=(const TWorker &) = delete;
    // Negative window bits select raw deflate with a 32 KiB window and no header or trailer, which
    // is what lets the pieces be joined.
    explicit TWorker(int ALevel) { Ready = deflateInit2(&S, ALevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~TWorker()
    {
        if (Ready)
            deflateEnd(&S);
    }

    // Deflates APiece into its Out; false with APiece.Error set on failure.
    bool Deflate(TPiece &APiece)
    {
        if (!Ready) {
            APiece.Error = QString::fromLatin1(zError(Z_MEM_ERROR));
            return false;
        }
        const uint8_t *data = APiece.In.data() + APiece.DictSize;
        const size_t size = APiece.DataSize();
        // The dictionary is left out, since those bytes were already counted in the piece before.
        APiece.Crc = UpdateCrc32(0, data, int64_t(size));
        // The reset drops the history of whatever piece this worker had last; the dictionary must
        // be set after it and before the first deflate call.
        int rc = deflateReset(&S);
        if (rc == Z_OK && APiece.DictSize > 0)
            rc = deflateSetDictionary(&S, APiece.In.data(), uInt(APiece.DictSize));
        if (rc != Z_OK) {
            APiece.Error = QString::fromLatin1(zError(rc));
            return false;
        }
        // Room for the data as stored blocks and the flush marker; grown
        // below should zlib need more.
        const size_t bound = deflateBound(&S, uLong(size)) + 64;
        if (APiece.OutCapacity < bound)
            APiece.Reserve(bound, 0);
        S.next_in = const_cast<Bytef *>(data);
        S.avail_in = uInt(size);
        size_t produced = 0;
        const int flush = APiece.Last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            // Set anew on each round, because Reserve may have moved the buffer.
            S.next_out = APiece.Out.get() + produced;
            S.avail_out = uInt(APiece.OutCapacity - produced);
            rc = deflate(&S, flush);
            produced = APiece.OutCapacity - S.avail_out;
            // Z_BUF_ERROR is not a failure here: it only says that no progress was possible, and
            // the tests below decide whether to stop or to grow.
            if (rc == Z_STREAM_ERROR) {
                APiece.Error = QString::fromLatin1(zError(rc));
                return false;
            }
            // Done: the final block written, or the input taken and the
            // flush complete (room left over).
            if (APiece.Last ? rc == Z_STREAM_END : (S.avail_in == 0 && S.avail_out != 0))
                break;
            if (S.avail_out == 0)
                APiece.Reserve(2 * APiece.OutCapacity, produced);
        }
        APiece.OutSize = produced;
        return true;
    }
};

TPieceDeflater::TPieceDeflater(int AZLevel, int AThreads, TOutput AOutput)
    : FLevel(AZLevel), FOutput(std::move(AOutput))
{
    const int helpers = AThreads > 1 ? TakeHelpers(AThreads) : 0;
    if (helpers == 0) {
        FOwnWorker = std::make_unique<TWorker>(FLevel);
        return;
    }
    // Two pieces per helper leave one waiting while another is deflated; 3 helpers allow 6 in
    // flight.
    FMaxInFlight = size_t(2 * helpers);
    try {
        for (int i = 0; i < helpers; ++i)
            FHelpers.emplace_back([this] {
                // The worker lives on the thread's own stack, so its zlib state needs no lock.
                TWorker worker(FLevel);
                HelperLoop(worker);
            });
    } catch (...) {
        // Fewer threads than asked for: those that started serve.
        ReturnHelpers(helpers - int(FHelpers.size()));
        if (FHelpers.empty())
            FOwnWorker = std::make_unique<TWorker>(FLevel);
        // If 2 of 4 helpers started, the limit drops from 8 to 4; with none it is 0, as for a
        // deflater without helpers.
        FMaxInFlight = 2 * FHelpers.size();
    }
}

TPieceDeflater::~TPieceDeflater()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Set under the lock so that a helper between testing its condition and going to sleep
        // cannot miss the wake-up.
        FStop = true;
    }
    FWork.notify_all();
    // The helpers hold plain pointers into FInFlight, so they must have ended before the members
    // are destroyed. One that is busy finishes its piece first.
    for (std::thread &t : FHelpers)
        t.join();
    ReturnHelpers(int(FHelpers.size()));
}

void TPieceDeflater::HelperLoop(TWorker &AWorker)
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWork.wait(lock, [this] { return FStop || !FQueue.empty(); });
        if (FStop)
            return;
        // FInFlight still owns the piece and keeps it until its state is done or failed, so the
        // pointer stays valid while unlocked.
        TPiece *piece = FQueue.front();
        FQueue.pop_front();
        lock.unlock();
        bool ok = false;
        try {
            // Runs without the lock, so that helpers work side by side. An exception leaving the
            // thread function would end the process, so it becomes a failed piece.
            ok = AWorker.Deflate(*piece);
        } catch (const std::exception &e) { // no memory for the output
            piece->Error = QString::fromLocal8Bit(e.what());
        }
        lock.lock();
        // Changing the state under the lock also makes the output, size and CRC written before it
        // visible to the caller.
        piece->State = ok ? TPiece::psDone : TPiece::psFailed;
        FDoneCv.notify_all();
    }
}

// A failure is final: the stream would have a gap, so later calls to Write or Finish are refused.
void TPieceDeflater::Check() const
{
    if (FFailed)
        throw EZCompressionError(Tr("Invalid ZStream operation!"));
}

std::unique_ptr<TPieceDeflater::TPiece> TPieceDeflater::NewPiece(const TPiece *APrevious)
{
    std::unique_ptr<TPiece> piece;
    if (!FSpare.empty()) {
        piece = std::move(FSpare.back());
        FSpare.pop_back();
    } else {
        piece = std::make_unique<TPiece>();
        piece->In.reserve(kDictionarySize + size_t(kDeflatePieceSize));
    }
    // Clearing keeps the capacity, and Out is left alone, so a recycled piece seldom allocates
    // again.
    piece->In.clear();
    piece->DictSize = 0;
    piece->Last = false;
    piece->State = TPiece::psFilling;
    piece->Error.clear();
    if (APrevious) {
        // The end of the previous piece's data is this one's dictionary.
        const size_t n = std::min(kDictionarySize, APrevious->DataSize());
        const uint8_t *end = APrevious->In.data() + APrevious->In.size();
        piece->In.insert(piece->In.end(), end - n, end);
        piece->DictSize = n;
    }
    return piece;
}

// A piece that is exactly full stays in FCurrent until more input or Finish arrives. Writing
// 600000 bytes at once submits two pieces of 262144 and keeps 75712.
void TPieceDeflater::Write(const void *Buffer, int64_t Count)
{
    Check();
    const auto *p = static_cast<const uint8_t *>(Buffer);
    while (Count > 0) {
        if (!FCurrent) {
            FCurrent = NewPiece(nullptr);
        } else if (int64_t(FCurrent->DataSize()) == kDeflatePieceSize) {
            // More input follows, so the full piece is not the last one.
            std::unique_ptr<TPiece> next = NewPiece(FCurrent.get());
            // The next piece has copied its dictionary by now; after Submit this one may already
            // be on the spare list.
            Submit(std::move(FCurrent));
            FCurrent = std::move(next);
        }
        const int64_t n = std::min<int64_t>(Count, kDeflatePieceSize - int64_t(FCurrent->DataSize()));
        FCurrent->In.insert(FCurrent->In.end(), p, p + n);
        p += n;
        Count -= n;
    }
}

void TPieceDeflater::Finish()
{
    Check();
    // Empty input still needs a final block to be a valid stream.
    if (!FCurrent)
        FCurrent = NewPiece(nullptr);
    // Must be set before Submit, as a helper may start on the piece at once.
    FCurrent->Last = true;
    Submit(std::move(FCurrent));
    WriteOut(0);
}

void TPieceDeflater::Submit(std::unique_ptr<TPiece> APiece)
{
    TPiece *piece = APiece.get();
    if (FOwnWorker) {
        bool ok = false;
        try {
            ok = FOwnWorker->Deflate(*piece);
        } catch (const std::exception &e) {
            piece->Error = QString::fromLocal8Bit(e.what());
        }
        piece->State = ok ? TPiece::psDone : TPiece::psFailed;
        FInFlight.push_back(std::move(APiece));
    } else {
        {
            std::lock_guard<std::mutex> lock(FLock);
            piece->State = TPiece::psQueued;
            FInFlight.push_back(std::move(APiece));
            FQueue.push_back(piece);
        }
        FWork.notify_one();
    }
    // With a limit of 6, the seventh piece makes the caller wait for the oldest, which bounds the
    // memory held.
    WriteOut(FMaxInFlight);
}

void TPieceDeflater::WriteOut(size_t AKeep)
{
    while (!FInFlight.empty()) {
        TPiece &piece = *FInFlight.front();
        {
            std::unique_lock<std::mutex> lock(FLock);
            const auto finished = [&piece] { return piece.State == TPiece::psDone || piece.State == TPiece::psFailed; };
            if (!finished()) {
                // Only unfinished pieces are subject to AKeep; a finished one at the front is
                // written in any case.
                if (FInFlight.size() <= AKeep)
                    return;
                FDoneCv.wait(lock, finished);
            }
        }
        if (piece.State == TPiece::psFailed) {
            FFailed = true;
            throw EZCompressionError(piece.Error);
        }
        try {
            // Called without the lock, so a slow write does not hold up the helpers.
            FOutput(reinterpret_cast<const char *>(piece.Out.get()), int32_t(piece.OutSize));
        } catch (...) {
            FFailed = true;
            throw;
        }
        // Updated only after the write succeeded and in stream order, since combining CRCs depends
        // on the order.
        FCrc = CombineCrc32(FCrc, piece.Crc, int64_t(piece.DataSize()));
        FTotalOut += int64_t(piece.OutSize);
        FSpare.push_back(std::move(FInFlight.front()));
        FInFlight.pop_front();
    }
}

} // namespace vl
