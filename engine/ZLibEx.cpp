#include "engine/ZLibEx.h"

#include "core/Format.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/PieceDeflate.h"
#include "platform/SysErrors.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace vl {

namespace {

constexpr int kBufferSize = 65536;
constexpr int kSkipSize = 8192;
// Below this the whole-buffer deflater stores the data as it is, which
// comes out larger than zlib's coded block: such input goes to zlib.
constexpr int64_t kWholeMinimum = 64;
// zlib counts in unsigned int; larger requests are fed in pieces.
constexpr int64_t kMaxZChunk = int64_t(1) << 30;

int ZLevel(TZCompressionLevel level)
{
    switch (level) {
    case TZCompressionLevel::zcNone:
        return Z_NO_COMPRESSION;
    case TZCompressionLevel::zcFastest:
        return Z_BEST_SPEED;
    case TZCompressionLevel::zcDefault:
        return Z_DEFAULT_COMPRESSION;
    case TZCompressionLevel::zcMax:
        return Z_BEST_COMPRESSION;
    }
    return Z_DEFAULT_COMPRESSION;
}

// The stream's own message where zlib left one (it names the damage, e.g.
// "invalid block type"), else zlib's text for the code.
QString ZMessage(const z_stream &s, int code)
{
    if (s.msg && *s.msg)
        return QString::fromLatin1(s.msg);
    return QString::fromLatin1(zError(code));
}

// The whole-buffer deflater's level for a zlib level: one whose output is
// no larger than zlib's at that level on the benchmark corpus (text, logs,
// random and empty parts) and on periodic text mixed with random blocks,
// where its levels up to 6 come out larger than zlib's 6. The fastest level
// is only smaller on the corpus (up to 1.6 % larger on the mixed blocks):
// it is the level asked for speed. 0 (stored) stays with zlib.
int WholeLevel(int zlevel)
{
    switch (zlevel) {
    case Z_BEST_SPEED:
        return 1;
    case Z_BEST_COMPRESSION:
        return 8;
    default:
        return 7;
    }
}

} // namespace

// The calling thread's whole-buffer deflater and its buffers, kept from
// stream to stream (a backup deflates file after file) and freed when the
// thread ends. One stream of the thread uses them at a time.

struct TZCompressionStream::TWholeDeflate {
    libdeflate_compressor *Compressor = nullptr;
    int Level = -1;
    bool Busy = false;
    std::vector<uint8_t> In;
    std::vector<uint8_t> Out;

    TWholeDeflate() = default;
    TWholeDeflate(const TWholeDeflate &) = delete;
    TWholeDeflate &operator=(const TWholeDeflate &) = delete;
    ~TWholeDeflate()
    {
        if (Compressor)
            libdeflate_free_compressor(Compressor);
    }

    libdeflate_compressor *CompressorFor(int level)
    {
        if (Compressor && Level != level) {
            libdeflate_free_compressor(Compressor);
            Compressor = nullptr;
        }
        if (!Compressor) {
            Compressor = libdeflate_alloc_compressor(level);
            Level = Compressor ? level : -1;
        }
        return Compressor;
    }
};

namespace {

TZCompressionStream::TWholeDeflate &ThreadWholeDeflate()
{
    thread_local TZCompressionStream::TWholeDeflate whole;
    return whole;
}

} // namespace

struct TZDecompressionStream::TWholeInflate {
    libdeflate_decompressor *Decompressor = nullptr;
    bool Busy = false;
    std::vector<uint8_t> In;
    std::vector<uint8_t> Out;

    TWholeInflate() = default;
    TWholeInflate(const TWholeInflate &) = delete;
    TWholeInflate &operator=(const TWholeInflate &) = delete;
    ~TWholeInflate()
    {
        if (Decompressor)
            libdeflate_free_decompressor(Decompressor);
    }
};

namespace {

// As the deflater: one per thread, kept from stream to stream.
TZDecompressionStream::TWholeInflate &ThreadWholeInflate()
{
    thread_local TZDecompressionStream::TWholeInflate whole;
    return whole;
}

[[noreturn]] void RaiseInvalidCompressionOp()
{
    throw EZCompressionError(Tr("Invalid ZStream operation!"));
}

[[noreturn]] void RaiseInvalidDecompressionOp()
{
    throw EZDecompressionError(Tr("Invalid ZStream operation!"));
}

} // namespace

// ---- Errors and CRC ----

QString ZLibErrorText(uint32_t ACode)
{
    return SystemErrorText(ACode);
}

// One class serves the copy threads' write streams too, whose messages are
// "System error: ..." lines.
EWriteFileStreamError::EWriteFileStreamError(int32_t ECode)
    : Exception(GuardedFormat(Tr(VL_TR_NOOP("System error: %s")), ZLibErrorText(uint32_t(ECode)))), FCode(ECode)
{
}

uint32_t UpdateCrc32(uint32_t ACrc, const void *Buffer, int64_t Length)
{
    // zlib answers 0 for a null buffer whatever the running value, so
    // empty input must not reach it.
    if (!Buffer || Length <= 0)
        return ACrc;
    // The same CRC-32 as zlib's, several times faster on large blocks.
    return libdeflate_crc32(ACrc, Buffer, size_t(Length));
}

// ---- TCustomZStream ----

struct TCustomZStream::TZState {
    z_stream S{};
    bool Initialized = false; // usable by the stream that holds it
    // A deflate state exists (also after Finish), with these parameters.
    bool Deflating = false;
    int Level = 0;
    int WindowBits = 0;

    TZState() = default;
    TZState(const TZState &) = delete;
    TZState &operator=(const TZState &) = delete;
    ~TZState()
    {
        if (Deflating)
            deflateEnd(&S);
    }
};

namespace {

// The deflate state the calling thread used last, kept for its next
// compression stream: a backup compresses file after file, and a reset
// state costs far less than a new one (allocation and set-up of about
// 270 KiB). Never shared between threads; freed when the thread ends.
std::unique_ptr<TCustomZStream::TZState> &IdleDeflateState()
{
    thread_local std::unique_ptr<TCustomZStream::TZState> idle;
    return idle;
}

} // namespace

TCustomZStream::TCustomZStream(TStream &AStream)
    : FStream(AStream), FZStream(std::make_unique<TZState>()), FBuffer(kBufferSize, Qt::Uninitialized)
{
    FStreamStartPos = FStream.Position();
    FStreamPos = FStreamStartPos;
}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::Progress()
{
    if (OnProgress)
        OnProgress();
}

// ---- TZCompressionStream ----

TZCompressionStream::TZCompressionStream(TStream &dest)
    : TCustomZStream(dest)
{
    Init(TZCompressionLevel::zcDefault, 15);
}

TZCompressionStream::TZCompressionStream(TStream &dest, TZCompressionLevel compressionLevel, int32_t windowBits)
    : TCustomZStream(dest)
{
    Init(compressionLevel, windowBits);
}

TZCompressionStream::TZCompressionStream(TCompressionLevel compressionLevel, TStream &dest)
    : TCustomZStream(dest)
{
    Init(TZCompressionLevel(int(compressionLevel)), 15);
}

void TZCompressionStream::Init(TZCompressionLevel level, int32_t windowBits)
{
    FLevel = level;
    FWindowBits = windowBits;
    const int zlevel = ZLevel(level);
    std::unique_ptr<TZState> &idle = IdleDeflateState();
    if (idle && idle->Level == zlevel && idle->WindowBits == windowBits) {
        // Reset, it deflates exactly as a new state would, whatever the
        // last stream left in it (an error or a write cut short included).
        std::unique_ptr<TZState> state = std::move(idle);
        if (deflateReset(&state->S) == Z_OK)
            FZStream = std::move(state);
    }
    z_stream &s = FZStream->S;
    if (!FZStream->Deflating) {
        const int rc = deflateInit2(&s, zlevel, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK)
            throw EZCompressionError(ZMessage(s, rc));
        FZStream->Deflating = true;
        FZStream->Level = zlevel;
        FZStream->WindowBits = windowBits;
    }
    s.next_out = reinterpret_cast<Bytef *>(FBuffer.data());
    s.avail_out = uInt(FBuffer.size());
    FZStream->Initialized = true;
}

TZCompressionStream::~TZCompressionStream()
{
    if (!FFinished) {
        // A destructor must not throw; whoever needs to know about a
        // failed final write calls Finish() first.
        try {
            Finish();
        } catch (...) {
        }
    }
    FZStream->Initialized = false;
    if (FWholeState) {
        FWholeState->In.clear();
        FWholeState->Busy = false;
    }
    // The state goes back to the thread for its next stream.
    if (FZStream->Deflating) {
        FZStream->S.next_in = nullptr;
        FZStream->S.avail_in = 0;
        FZStream->S.next_out = nullptr;
        FZStream->S.avail_out = 0;
        IdleDeflateState() = std::move(FZStream);
    }
}

void TZCompressionStream::WriteBuffer(const char *Buffer, int32_t Count)
{
    if (Count <= 0)
        return;
    // Write streams of the copy threads raise EWriteFileStreamError
    // themselves; that passes through unchanged.
    const int64_t n = FStream.Write(Buffer, Count);
    if (n == Count)
        return;
    // A short write loses data just as a failed one does (a full disk
    // usually shows up as a short write first).
    const uint32_t code = FStream.LastError();
    if (code != 0)
        throw EWriteFileStreamError(int32_t(code));
    throw EWriteError(n < 0 ? Tr("Stream write error") : GuardedFormat(Tr("Stream write error: %d of %d bytes written"), n, Count));
}

void TZCompressionStream::SetWholeBufferLimit(int64_t ALimit)
{
    // Only before the first byte, for raw deflate at a compressing level,
    // and for one stream of the thread at a time.
    if (FTotalIn > 0 || FFinished || FWindowBits > 0 || ZLevel(FLevel) == Z_NO_COMPRESSION || ALimit <= 0)
        return;
    TWholeDeflate &whole = ThreadWholeDeflate();
    if (!FWholeState && whole.Busy)
        return;
    whole.Busy = true;
    whole.In.clear();
    FWholeState = &whole;
    FWhole = true;
    FWholeLimit = ALimit;
}

void TZCompressionStream::SetPieceThreads(int AThreads)
{
    if (FTotalIn == 0 && !FFinished)
        FPieceThreads = std::max(AThreads, 0);
}

uint32_t TZCompressionStream::InputCrc() const
{
    return FPieces ? FPieces->Crc() : FCrc;
}

int64_t TZCompressionStream::Write(const void *buffer, int64_t count)
{
    if (!FZStream->Initialized)
        RaiseInvalidCompressionOp();
    if (count <= 0)
        return 0;
    if (FPieces) {
        FPieces->Write(buffer, count);
        FTotalIn += count;
        return count;
    }
    if (FWhole) {
        std::vector<uint8_t> &in = FWholeState->In;
        const int64_t kept = int64_t(in.size());
        if (count <= FWholeLimit - kept) {
            // Grown in steps but never beyond the limit.
            if (size_t(kept + count) > in.capacity())
                in.reserve(size_t(std::min<int64_t>(FWholeLimit, std::max<int64_t>(kept + count, 2 * int64_t(in.capacity())))));
            const auto *p = static_cast<const uint8_t *>(buffer);
            in.insert(in.end(), p, p + count);
            FTotalIn += count;
            return count;
        }
        // Too large for one piece: the piece deflater or zlib takes over,
        // with what was kept first.
        FWhole = false;
        if (FPieceThreads > 0) {
            FPieces = std::make_unique<TPieceDeflater>(ZLevel(FLevel), FPieceThreads,
                                                       [this](const char *b, int32_t n) { WriteOutput(b, n); });
            if (kept > 0)
                FPieces->Write(in.data(), kept);
            in.clear();
            FPieces->Write(buffer, count);
            FTotalIn += count;
            return count;
        }
        if (kept > 0)
            ZlibWrite(in.data(), kept);
        in.clear();
    }
    ZlibWrite(buffer, count);
    FTotalIn += count;
    return count;
}

void TZCompressionStream::ZlibWrite(const void *buffer, int64_t count)
{
    if (FStreamPos >= 0 && FStream.Position() != FStreamPos)
        FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);

    FCrc = UpdateCrc32(FCrc, buffer, count);
    z_stream &s = FZStream->S;
    const Bytef *in = static_cast<const Bytef *>(buffer);
    int64_t left = count;
    while (left > 0) {
        const int64_t piece = std::min(left, kMaxZChunk);
        s.next_in = const_cast<Bytef *>(in);
        s.avail_in = uInt(piece);
        while (s.avail_in > 0) {
            const int rc = deflate(&s, Z_NO_FLUSH);
            if (rc < 0 && rc != Z_BUF_ERROR)
                throw EZCompressionError(ZMessage(s, rc));
            if (s.avail_out == 0) {
                WriteBuffer(FBuffer.constData(), int32_t(FBuffer.size()));
                s.next_out = reinterpret_cast<Bytef *>(FBuffer.data());
                s.avail_out = uInt(FBuffer.size());
                if (FStreamPos >= 0)
                    FStreamPos += FBuffer.size();
                Progress();
            }
        }
        in += piece;
        left -= piece;
    }
}

void TZCompressionStream::FinishWhole()
{
    TWholeDeflate &whole = *FWholeState;
    const std::vector<uint8_t> &in = whole.In;
    libdeflate_compressor *c = whole.CompressorFor(WholeLevel(ZLevel(FLevel)));
    if (!c)
        throw EZCompressionError(QString::fromLatin1(zError(Z_MEM_ERROR)));
    const size_t bound = libdeflate_deflate_compress_bound(c, in.size());
    if (whole.Out.size() < bound)
        whole.Out.resize(bound);
    const int64_t produced =
        int64_t(libdeflate_deflate_compress(c, in.data(), in.size(), whole.Out.data(), whole.Out.size()));
    if (produced <= 0)
        throw EZCompressionError(QString::fromLatin1(zError(Z_BUF_ERROR)));
    FCrc = UpdateCrc32(0, in.data(), int64_t(in.size()));
    WriteOutput(reinterpret_cast<const char *>(whole.Out.data()), int32_t(produced));
    FTotalOut = produced;
}

void TZCompressionStream::WriteOutput(const char *Buffer, int32_t Count)
{
    if (FStreamPos >= 0 && FStream.Position() != FStreamPos)
        FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);
    WriteBuffer(Buffer, Count);
    if (FStreamPos >= 0)
        FStreamPos += Count;
    Progress();
}

void TZCompressionStream::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    if (!FZStream->Initialized)
        return;
    z_stream &s = FZStream->S;
    // Write raises from here on; the state itself is kept for reuse.
    struct TRelease {
        TZState &Z;
        ~TRelease() { Z.Initialized = false; }
    } release{*FZStream};

    if (FPieces) {
        FPieces->Finish();
        return;
    }
    if (FWhole) {
        std::vector<uint8_t> &in = FWholeState->In;
        if (int64_t(in.size()) >= kWholeMinimum) {
            FinishWhole();
            return;
        }
        // Tiny input: zlib's output is the smaller one.
        FWhole = false;
        ZlibWrite(in.data(), int64_t(in.size()));
        in.clear();
    }
    s.next_in = nullptr;
    s.avail_in = 0;
    if (FStreamPos >= 0 && FStream.Position() != FStreamPos)
        FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);
    for (;;) {
        const int rc = deflate(&s, Z_FINISH);
        if (rc == Z_STREAM_END)
            break;
        if (rc < 0 && rc != Z_BUF_ERROR)
            throw EZCompressionError(ZMessage(s, rc));
        if (s.avail_out != 0) {
            // The buffer error with room left means zlib cannot go on.
            if (rc == Z_BUF_ERROR)
                throw EZCompressionError(ZMessage(s, rc));
            continue;
        }
        WriteBuffer(FBuffer.constData(), int32_t(FBuffer.size()));
        s.next_out = reinterpret_cast<Bytef *>(FBuffer.data());
        s.avail_out = uInt(FBuffer.size());
        if (FStreamPos >= 0)
            FStreamPos += FBuffer.size();
        Progress();
    }
    // The last partial block is as much part of the data as the others: a
    // failure here raises too, or the file would end cut off unnoticed.
    const int32_t rest = int32_t(FBuffer.size() - int64_t(s.avail_out));
    WriteBuffer(FBuffer.constData(), rest);
    if (FStreamPos >= 0)
        FStreamPos += rest;
    s.next_out = reinterpret_cast<Bytef *>(FBuffer.data());
    s.avail_out = uInt(FBuffer.size());
}

int64_t TZCompressionStream::Read(void *, int64_t)
{
    RaiseInvalidCompressionOp();
}

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == TSeekOrigin::soCurrent)
        return FTotalIn;
    RaiseInvalidCompressionOp();
}

int64_t TZCompressionStream::Size()
{
    RaiseInvalidCompressionOp();
}

bool TZCompressionStream::SetSize(int64_t)
{
    return false;
}

float TZCompressionStream::CompressionRate() const
{
    // The totals stay until the state is reset for another stream, so
    // this holds after Finish too.
    if (FTotalIn == 0)
        return 0;
    const double out = FPieces ? double(FPieces->TotalOut())
                       : FWhole ? double(FTotalOut)
                                : double(FZStream->S.total_out);
    return float((1.0 - out / double(FTotalIn)) * 100.0);
}

// ---- TZDecompressionStream ----

TZDecompressionStream::TZDecompressionStream(TStream &source)
    : TCustomZStream(source)
{
    Init(15, 0);
}

TZDecompressionStream::TZDecompressionStream(TStream &source, int64_t ALength)
    : TCustomZStream(source)
{
    Init(15, ALength);
}

TZDecompressionStream::TZDecompressionStream(TStream &source, int32_t WindowBits, int64_t ALength)
    : TCustomZStream(source)
{
    Init(WindowBits, ALength);
}

void TZDecompressionStream::Init(int32_t windowBits, int64_t length)
{
    // Without a limit the source's own end stops the reading.
    FLimit = length > 0 ? length : INT64_MAX;
    SLength = FLimit;
    FWindowBits = windowBits;
    z_stream &s = FZStream->S;
    s.next_in = reinterpret_cast<Bytef *>(FBuffer.data());
    s.avail_in = 0;
    const int rc = inflateInit2(&s, windowBits);
    if (rc != Z_OK)
        throw EZDecompressionError(ZMessage(s, rc));
    FZStream->Initialized = true;
}

TZDecompressionStream::~TZDecompressionStream()
{
    ReleaseWhole();
    if (FZStream->Initialized) {
        inflateEnd(&FZStream->S);
        FZStream->Initialized = false;
    }
}

void TZDecompressionStream::SetWholeBufferLimit(int64_t ALimit)
{
    if (Produced() == 0 && FWindowBits < 0 && ALimit > 0)
        FWholeLimit = ALimit;
}

void TZDecompressionStream::ReleaseWhole()
{
    if (FWholeState) {
        FWholeState->Busy = false;
        FWholeState = nullptr;
    }
    FWholeSize = FWholePos = 0;
}

int64_t TZDecompressionStream::Produced() const
{
    return FWholeState ? FWholePos : int64_t(FZStream->S.total_out);
}

bool TZDecompressionStream::InflateWhole()
{
    // Only data of a known, small enough length, by one stream of the
    // thread at a time.
    if (FLimit == INT64_MAX || FLimit > FWholeLimit || SLength != FLimit)
        return false;
    TWholeInflate &whole = ThreadWholeInflate();
    if (whole.Busy)
        return false;
    if (!whole.Decompressor && !(whole.Decompressor = libdeflate_alloc_decompressor()))
        return false;
    // It must be able to go back for zlib.
    const int64_t start = FStreamPos;
    if (start < 0)
        return false;
    if (FStream.Position() != start)
        FStream.Seek(start, TSeekOrigin::soBeginning);
    whole.In.resize(size_t(FLimit));
    int64_t got = 0;
    while (got < FLimit) {
        const int64_t n = FStream.Read(whole.In.data() + got, FLimit - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (whole.Out.size() < size_t(FWholeLimit))
        whole.Out.resize(size_t(FWholeLimit));
    size_t usedIn = 0, produced = 0;
    const libdeflate_result rc = libdeflate_deflate_decompress_ex(
        whole.Decompressor, whole.In.data(), size_t(got), whole.Out.data(), size_t(FWholeLimit), &usedIn, &produced);
    if (rc != LIBDEFLATE_SUCCESS) {
        // zlib starts over and reports whatever is wrong as it always did.
        FStream.Seek(start, TSeekOrigin::soBeginning);
        return false;
    }
    // The source stands on the first byte after the deflate data.
    FStreamPos = FStream.Seek(start + int64_t(usedIn), TSeekOrigin::soBeginning);
    SLength = FLimit - int64_t(usedIn);
    FStreamEnd = true;
    whole.Busy = true;
    FWholeState = &whole;
    FWholeSize = int64_t(produced);
    FWholePos = 0;
    Progress();
    return true;
}

int64_t TZDecompressionStream::Read(void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    if (FWholeLimit > 0 && !FWholeTried) {
        FWholeTried = true;
        InflateWhole();
    }
    if (FWholeState) {
        const int64_t n = std::min(count, FWholeSize - FWholePos);
        if (n > 0)
            std::memcpy(buffer, FWholeState->Out.data() + FWholePos, size_t(n));
        FWholePos += n;
        return n;
    }
    if (FStreamEnd)
        return 0;
    if (FStreamPos >= 0 && FStream.Position() != FStreamPos)
        FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);

    z_stream &s = FZStream->S;
    Bytef *out = static_cast<Bytef *>(buffer);
    int64_t produced = 0;
    bool sourceDry = false;
    while (produced < count && !FStreamEnd && !sourceDry) {
        const int64_t piece = std::min(count - produced, kMaxZChunk);
        s.next_out = out + produced;
        s.avail_out = uInt(piece);
        while (s.avail_out > 0) {
            if (s.avail_in == 0) {
                const int64_t n = std::min<int64_t>(kBufferSize, SLength);
                const int64_t got = n > 0 ? FStream.Read(FBuffer.data(), n) : 0;
                if (got < 0) {
                    const uint32_t code = FStream.LastError();
                    throw EReadError(code != 0 ? SystemErrorText(code) : Tr("Stream read error"));
                }
                if (got == 0) {
                    sourceDry = true;
                    break;
                }
                // Only what really came counts against the limit, so a short
                // read of a pipe does not cut the allowance.
                SLength -= got;
                s.next_in = reinterpret_cast<Bytef *>(FBuffer.data());
                s.avail_in = uInt(got);
                if (FStreamPos >= 0)
                    FStreamPos += got;
                Progress();
            }
            const int rc = inflate(&s, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                FStreamEnd = true;
                break;
            }
            // Z_NEED_DICT would return again without consuming anything.
            if (rc == Z_NEED_DICT || (rc < 0 && rc != Z_BUF_ERROR))
                throw EZDecompressionError(ZMessage(s, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
        }
        produced += piece - s.avail_out;
    }

    if (FStreamEnd && s.avail_in > 0) {
        // Give back what was read beyond the deflate data, so the source
        // stands on the first byte after it (a trailer or the next entry).
        const int64_t back = s.avail_in;
        const int64_t pos = FStream.Seek(-back, TSeekOrigin::soCurrent);
        FStreamPos = pos;
        SLength += back;
        s.avail_in = 0;
    }
    return produced;
}

int64_t TZDecompressionStream::Write(const void *, int64_t)
{
    RaiseInvalidDecompressionOp();
}

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    z_stream &s = FZStream->S;
    const int64_t current = Produced();
    if (offset == 0 && origin == TSeekOrigin::soBeginning) {
        ReleaseWhole();
        FWholeTried = false;
        inflateReset(&s);
        s.next_in = reinterpret_cast<Bytef *>(FBuffer.data());
        s.avail_in = 0;
        FStream.Seek(FStreamStartPos, TSeekOrigin::soBeginning);
        FStreamPos = FStreamStartPos;
        SLength = FLimit;
        FStreamEnd = false;
        return 0;
    }
    if ((origin == TSeekOrigin::soCurrent && offset >= 0) || (origin == TSeekOrigin::soBeginning && offset >= current)) {
        int64_t skip = origin == TSeekOrigin::soCurrent ? offset : offset - current;
        char piece[kSkipSize];
        while (skip > 0) {
            const int64_t want = std::min<int64_t>(skip, kSkipSize);
            if (Read(piece, want) != want)
                throw EZDecompressionError(Tr("Stream read error"));
            skip -= want;
        }
        return Produced();
    }
    if (offset == 0 && origin == TSeekOrigin::soEnd) {
        char piece[kSkipSize];
        while (Read(piece, kSkipSize) > 0) {
        }
        return Produced();
    }
    RaiseInvalidDecompressionOp();
}

int64_t TZDecompressionStream::Size()
{
    // The inflated size is only known by inflating everything; the reading
    // position is restored afterwards.
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    if (pos != size) {
        Seek(0, TSeekOrigin::soBeginning);
        Seek(pos, TSeekOrigin::soBeginning);
    }
    return size;
}

bool TZDecompressionStream::SetSize(int64_t)
{
    return false;
}

} // namespace vl
