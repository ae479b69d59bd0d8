/*
 * Holds the deflate and inflate streams against zlib called directly, over memory, probe and
 * device streams. Seeded helpers make repeatable input, one pair of helpers calls zlib itself as
 * the yardstick and another drives the streams under test, so that bytes, source position and
 * errors can be compared. Failures come from targets that cap, refuse or throw on writes, and may
 * surface in Write or in Finish. Tests that depend on state a thread keeps between streams run in
 * a thread of their own and join it. A target is complete once Finish or the stream's destructor
 * has run.
 */
#include "engine/ZLibEx.h"

#include "engine/ExtFileTools.h"
#include "engine/PieceDeflate.h"

#include "core/FileStream.h"
#include "core/StringUtils.h"
#include "platform/SysErrors.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace vl {
namespace {

// ---- Fixtures ----

// Half text-like (compressible), half random: both deflate paths.
QByteArray MixedData(int size, uint32_t seed = 1)
{
    // The generator's sequence is fixed by the C++ standard, so the same size and seed give the
    // same bytes in any run or thread; tests rely on that when they compare two results.
    std::mt19937 rng(seed);
    QByteArray data(size, Qt::Uninitialized);
    // The words take 39 characters without the terminator. Adding i / 97 shifts the phase once
    // every 97 bytes: byte 96 takes index 96 % 39 = 18, byte 97 takes 98 % 39 = 20. Blocks of 4096
    // bytes alternate, text first, so data of up to 4096 bytes has no random part.
    const char words[] = "backup restore verify cleanup schedule ";
    for (int i = 0; i < size; ++i)
        data[i] = (i / 4096) % 2 ? char(rng()) : words[(i + i / 97) % (sizeof(words) - 1)];
    return data;
}

// Input that deflate can hardly shrink. Compressed output stays about as long as the input, which
// lets tests fill several 65536-byte blocks or a target with limited room predictably.
QByteArray RandomData(int size, uint32_t seed)
{
    std::mt19937 rng(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (auto &c : data)
        c = char(rng());
    return data;
}

// zlib directly, as the independent reference.
QByteArray ZDeflate(const QByteArray &in, int level, int windowBits)
{
    // The zeroed struct leaves the allocator pointers null, which makes zlib use its own
    // allocator. A windowBits of -15 gives raw deflate; 15 adds the zlib header and the Adler-32
    // trailer.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // With room for deflateBound bytes a single Z_FINISH call is certain to complete, so no output
    // loop is needed. The buffer is cut to total_out afterwards.
    QByteArray out(int(deflateBound(&s, uLong(in.size()))), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

// Inflates with zlib alone until it reports something other than Z_OK. Input that stops early ends
// the loop with Z_BUF_ERROR and fails the expectation; bytes after the end of the stream are left
// unread and go unnoticed.
QByteArray ZInflate(const QByteArray &in, int windowBits)
{
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, windowBits), Z_OK);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    s.avail_in = uInt(in.size());
    QByteArray out;
    char buf[16384];
    int rc;
    do {
        s.next_out = reinterpret_cast<Bytef *>(buf);
        s.avail_out = sizeof(buf);
        rc = inflate(&s, Z_NO_FLUSH);
        // The count is what this round produced: the buffer's size less the room zlib left. It has
        // to be appended before rc is tested, because the round that returns Z_STREAM_END usually
        // carries data too.
        out.append(buf, int(sizeof(buf) - s.avail_out));
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&s);
    return out;
}

// Packs data through the stream under test in writes of at most chunk bytes, each of which must be
// accepted whole. Empty data causes no Write at all, so the result then comes from Finish alone.
QByteArray Compress(const QByteArray &data, TZCompressionLevel level, int windowBits, int chunk = 1 << 20)
{
    TMemoryStream target;
    TZCompressionStream z(target, level, windowBits);
    for (int at = 0; at < data.size(); at += chunk)
        EXPECT_EQ(z.Write(data.constData() + at, std::min(chunk, int(data.size()) - at)),
                  std::min(chunk, int(data.size()) - at));
    // Finish has to come before target.Data() is taken: the return value is built while z still
    // exists, so output left to its destructor would not be in it.
    z.Finish();
    return target.Data();
}

// Reads until the stream returns 0 and gathers what came. The default chunk of 7777 bytes divides
// neither the 4096-byte data blocks nor 65536, so reads end at odd places. Exceptions pass through
// to the caller, and the data gathered so far is lost with them.
QByteArray ReadAll(TZDecompressionStream &z, int chunk = 7777)
{
    QByteArray out;
    std::vector<char> buf(chunk);
    for (;;) {
        const int64_t n = z.Read(buf.data(), chunk);
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        out.append(buf.data(), int(n));
    }
    return out;
}

// A memory stream that records what was read from it and can fail reads
// and writes the way files do.
class TProbeStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;

    // Adds up the reads, so a byte read again after a seek counts twice here, while FurthestRead
    // stays where it was.
    int64_t BytesRead = 0;
    int64_t FurthestRead = 0; // position after the furthest byte read
    int64_t WriteRoom = -1;   // bytes that still fit; -1 unlimited
    uint32_t WriteErrorCode = ERROR_DISK_FULL;
    bool FailReads = false;

    int64_t Read(void *buffer, int64_t count) override
    {
        // A failing read moves nothing and leaves both counters alone; the caller sees -1 and
        // finds the reason in LastError.
        if (FailReads) {
            FError = ERROR_IO_DEVICE;
            return -1;
        }
        const int64_t n = TMemoryStream::Read(buffer, count);
        BytesRead += n;
        FurthestRead = std::max(FurthestRead, Position());
        return n;
    }
    int64_t Write(const void *buffer, int64_t count) override
    {
        if (WriteRoom < 0)
            return TMemoryStream::Write(buffer, count);
        // With room for 100 bytes, a write of 65536 stores 100, returns 100 and sets the error
        // code; the next one stores nothing and returns -1. A caller must therefore treat a short
        // count as a failure and ask LastError at once.
        const int64_t n = std::min(count, WriteRoom);
        if (n < count)
            FError = WriteErrorCode;
        if (n == 0)
            return -1;
        WriteRoom -= n;
        return TMemoryStream::Write(buffer, n);
    }
    uint32_t LastError() const override { return FError; }

private:
    // Stays 0 until a read or write fails and is not reset by a later success.
    uint32_t FError = 0;
};

// ---- Round trips ----

TEST(ZLibEx, RoundTripMatchesZlibAtEveryLevel)
{
    const struct {
        TZCompressionLevel Level;
        int ZLevel;
    } levels[] = {{TZCompressionLevel::zcNone, 0},
                  {TZCompressionLevel::zcFastest, 1},
                  {TZCompressionLevel::zcDefault, 6},
                  {TZCompressionLevel::zcMax, 9}};
    // Nothing, one byte, several input blocks of mixed data and data that does not compress: the
    // sizes where header, block and end handling differ.
    const QByteArray inputs[] = {QByteArray(), QByteArray("x"), MixedData(300000), RandomData(70000, 5)};
    for (const int bits : {-15, 15}) {
        for (const auto &l : levels) {
            for (const QByteArray &in : inputs) {
                SCOPED_TRACE(testing::Message() << "bits " << bits << " level " << l.ZLevel << " size " << in.size());
                // 10007 bytes a write matches no block size, so the pieces end in the middle of
                // the stream's own buffers.
                const QByteArray packed = Compress(in, l.Level, bits, 10007);
                // Written in uneven pieces, the output is zlib's own at that
                // level; stored blocks follow the pieces, so level 0 is only
                // checked for storing.
                if (l.ZLevel > 0)
                    EXPECT_TRUE(packed == ZDeflate(in, l.ZLevel, bits));
                else
                    EXPECT_GE(packed.size(), in.size() + (bits > 0 ? 6 : 0));
                // Checks the compressing side alone, with zlib reading. The stream's own inflater
                // gets its turn below, so a mistake made alike on both sides cannot cancel out.
                EXPECT_TRUE(ZInflate(packed, bits) == in);

                TMemoryStream source(packed);
                // The cast to int32_t names the window bits, as opposed to the int64_t length
                // limit of the two-argument form. A last argument of 0 means that no limit
                // applies.
                TZDecompressionStream z(source, int32_t(bits), 0);
                EXPECT_TRUE(ReadAll(z) == in);
                EXPECT_EQ(source.Position(), packed.size());
            }
        }
    }
}

// Covers both ways to end a stream that got no data: an explicit Finish, and the destructor alone.
// Both must leave the same bytes in the target.
TEST(ZLibEx, EmptyInputStillGivesTheEmptyDeflateStream)
{
    for (const bool explicitFinish : {false, true}) {
        TMemoryStream raw, wrapped;
        {
            // The streams sit in an inner scope so that their destructors have run before the
            // targets are compared.
            TZCompressionStream a(raw, TZCompressionLevel::zcDefault, -15);
            TZCompressionStream b(wrapped);
            if (explicitFinish) {
                a.Finish();
                b.Finish();
                a.Finish(); // a second call adds nothing
            }
        }
        // An empty raw stream is one final block with fixed codes: 3 header bits and a 7-bit end
        // code, 10 bits in 2 bytes. The length 2 must be given, since a C string would stop at the
        // zero byte.
        EXPECT_EQ(raw.Data(), QByteArray("\x03\x00", 2));
        EXPECT_EQ(wrapped.Data(), ZDeflate(QByteArray(), 6, 15));
    }
}

// Neither stream is finished by hand; leaving the scope completes both targets. The comparison
// with window bits 15 proves the zlib wrapper, and levels 1 and 6 prove which level each
// constructor picked.
TEST(ZLibEx, OtherConstructorsUseZlibFormatAndTheirLevel)
{
    const QByteArray in = MixedData(50000);
    TMemoryStream fast, deflt;
    {
        TZCompressionStream a(TCompressionLevel::clFastest, fast);
        TZCompressionStream b(deflt);
        a.Write(in.constData(), in.size());
        b.Write(in.constData(), in.size());
    }
    EXPECT_EQ(fast.Data(), ZDeflate(in, 1, 15));
    EXPECT_EQ(deflt.Data(), ZDeflate(in, 6, 15));

    TMemoryStream source(deflt.Data());
    TZDecompressionStream z(source);
    EXPECT_TRUE(ReadAll(z) == in);
}

// A finished stream refuses data instead of dropping it, since the final block is already out.
// Window bits of 3 lie outside zlib's ranges of 8 to 15 and -8 to -15, and both constructors must
// turn that into their own exception.
TEST(ZLibEx, WriteAfterFinishAndBadWindowBitsRaise)
{
    TMemoryStream target;
    TZCompressionStream z(target, TZCompressionLevel::zcDefault, -15);
    z.Finish();
    EXPECT_THROW(z.Write("a", 1), EZCompressionError);
    EXPECT_THROW(TZCompressionStream(target, TZCompressionLevel::zcDefault, 3), EZCompressionError);
    TMemoryStream source;
    EXPECT_THROW(TZDecompressionStream(source, int32_t(3), 0), EZDecompressionError);
}

// ---- Length limit and source position ----

TEST(ZLibEx, LengthLimitIsNeverExceeded)
{
    // Three blocks of 65536 bytes are 196608, so 200000 bytes reach into a fourth block. The
    // limits then fall inside the first block, on its edge, one past it and at the member's very
    // end.
    const QByteArray data = RandomData(200000, 9); // incompressible: > 3 input blocks
    const QByteArray member = Compress(data, TZCompressionLevel::zcDefault, -15);
    // Foreign bytes behind the member: reading beyond the limit would succeed and show in the
    // probe's counters, rather than being hidden by the end of the source.
    const QByteArray tail(100000, 'T');
    const struct {
        int64_t Start;
        int64_t Limit;
    } cases[] = {{0, 10}, {0, 1}, {7, 65536}, {7, 65537}, {3, member.size() - 1}, {3, member.size()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.Start << " limit " << c.Limit);
        TProbeStream source(QByteArray(int(c.Start), 'P') + member + tail);
        source.SetPosition(c.Start);
        TZDecompressionStream z(source, int32_t(-15), c.Limit);
        const QByteArray out = ReadAll(z, 65536);
        // FurthestRead is an absolute position and so includes Start; BytesRead is a plain count.
        // Together they rule out both reading too far and reading the same part twice.
        EXPECT_LE(source.FurthestRead, c.Start + c.Limit);
        EXPECT_LE(source.BytesRead, c.Limit);
        EXPECT_TRUE(data.startsWith(out));
        // Even a limit one byte short of the member must cost output, while the exact limit must
        // give everything and leave the source directly behind the member.
        if (c.Limit >= member.size()) {
            EXPECT_TRUE(out == data);
            EXPECT_EQ(source.Position(), c.Start + member.size());
        } else {
            EXPECT_LT(out.size(), data.size());
        }
    }

    // The limit given as the two-argument form (zlib data).
    const QByteArray wrapped = Compress(data, TZCompressionLevel::zcFastest, 15);
    // Here int64_t selects the length limit. The source holds 100 bytes, so exactly 10 read bytes
    // show that the limit stopped the reading and not the end of the source.
    TProbeStream source(wrapped.left(100));
    TZDecompressionStream z(source, int64_t(10));
    ReadAll(z);
    EXPECT_EQ(source.BytesRead, 10);
}

TEST(ZLibEx, SourceStandsRightAfterEachMember)
{
    // Small members end inside one input block, the large one in a later one.
    const QByteArray first = MixedData(1000, 2), second = RandomData(150000, 3), third = QByteArray();
    const QByteArray m1 = Compress(first, TZCompressionLevel::zcMax, -15);
    const QByteArray m2 = Compress(second, TZCompressionLevel::zcDefault, -15);
    const QByteArray m3 = Compress(third, TZCompressionLevel::zcDefault, -15);
    // The long run of x keeps input available behind the last member. A stream that reads ahead in
    // blocks must set the source back, or the trailer would be read from the wrong place.
    TMemoryStream source("HEAD" + m1 + "TRL1" + m2 + "TRL2" + m3 + "TRL3" + QByteArray(200000, 'x'));
    source.SetPosition(4);
    int64_t expectPos = 4;
    // The entries refer to the arrays above without copying them, so those must outlive the loop.
    const struct {
        const QByteArray &Data;
        const QByteArray &Member;
        const char *Trailer;
    } members[] = {{first, m1, "TRL1"}, {second, m2, "TRL2"}, {third, m3, "TRL3"}};
    for (const auto &m : members) {
        {
            TZDecompressionStream z(source, int32_t(-15), 0);
            EXPECT_TRUE(ReadAll(z, 65536) == m.Data);
            // A read of zero bytes with a null buffer must be accepted and return 0, also at the
            // end of the data.
            EXPECT_EQ(z.Read(nullptr, 0), 0);
            char more[16];
            EXPECT_EQ(z.Read(more, sizeof(more)), 0); // past the end: nothing, no move
        }
        expectPos += m.Member.size();
        // Checked after the stream is gone, so its destructor must not move the source either. For
        // the empty third member the position advances by its 2 bytes, then by 4 for the trailer.
        EXPECT_EQ(source.Position(), expectPos);
        char trailer[4];
        ASSERT_EQ(source.Read(trailer, 4), 4);
        EXPECT_EQ(QByteArray(trailer, 4), QByteArray(m.Trailer));
        expectPos += 4;
    }
}

TEST(ZLibEx, ReadingResumesWhereItLeftWhenTheSourceWasMovedMeanwhile)
{
    const QByteArray data = MixedData(200000, 4);
    const QByteArray packed = Compress(data, TZCompressionLevel::zcDefault, 15);
    TMemoryStream source(packed);
    TZDecompressionStream z(source);
    QByteArray out(data.size(), Qt::Uninitialized);
    ASSERT_EQ(z.Read(out.data(), 1000), 1000);
    // Stands for another user of the same source between two reads. The stream has to return to
    // its own place; continuing from 0 would feed it the start of the data again.
    source.SetPosition(0);
    // One call must deliver the whole rest, although it spans several input blocks: Read fills the
    // buffer as long as data is left.
    ASSERT_EQ(z.Read(out.data() + 1000, data.size() - 1000), data.size() - 1000);
    EXPECT_TRUE(out == data);

    // The same for the compression stream: something else wrote to the
    // target meanwhile and left it elsewhere.
    TMemoryStream target;
    {
        TZCompressionStream c(target, TZCompressionLevel::zcNone, -15);
        // At level zcNone 100000 bytes are more than one output block, so part of the output is in
        // the target before it is moved. Written on from position 0, the next block would destroy
        // that part.
        c.Write(data.constData(), 100000);
        target.SetPosition(0);
        c.Write(data.constData() + 100000, data.size() - 100000);
    }
    EXPECT_TRUE(ZInflate(target.Data(), -15) == data);
}

// ---- Damaged input ----

TEST(ZLibEx, DamagedAndTruncatedInputRaisesOrEndsShort)
{
    // Runs 200 rounds for each format, 50 of each kind of damage. The fixed seed makes a failing
    // round repeatable.
    const QByteArray data = MixedData(120000, 6);
    std::mt19937 rng(1234);
    int raised = 0;
    for (const int bits : {-15, 15}) {
        const QByteArray packed = Compress(data, TZCompressionLevel::zcDefault, bits);
        for (int round = 0; round < 200; ++round) {
            QByteArray bad = packed;
            // Kind 0 cuts the stream, 1 overwrites one to eight bytes, 2 replaces it all with
            // noise of up to 4999 bytes, and 3 flips a bit among the first 64 bytes and then cuts.
            const int kind = round % 4;
            if (kind == 0) {
                bad.truncate(int(rng() % uint32_t(packed.size())));
            } else if (kind == 1) {
                for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i)
                    bad[int(rng() % uint32_t(bad.size()))] = char(rng());
            } else if (kind == 2) {
                bad = RandomData(int(rng() % 5000), rng());
            } else {
                bad[int(rng() % 64)] ^= char(1 << (rng() % 8));
                bad.truncate(int(rng() % uint32_t(packed.size())));
            }
            TMemoryStream source(bad);
            try {
                TZDecompressionStream z(source, int32_t(bits), 0);
                const QByteArray out = ReadAll(z, 4096);
                // Cutting off never invents data: what comes is the start.
                if (kind == 0) {
                    EXPECT_TRUE(data.startsWith(out)) << "cut at " << bad.size();
                }
            } catch (const EZDecompressionError &e) {
                // Another exception type would escape and fail the test, so damage has to be
                // reported as EZDecompressionError with a text.
                ++raised;
                EXPECT_FALSE(e.Message().isEmpty());
            }
        }
    }
    // Guards the test itself: of 400 rounds more than 100 must raise, else the damage would hardly
    // reach the error paths.
    EXPECT_GT(raised, 100);
}

// Inflate answers such a stream with Z_NEED_DICT and makes no progress until it gets the
// dictionary. A read loop that waits for output or the end would go round forever, so the stream
// has to raise.
TEST(ZLibEx, PresetDictionaryStreamRaisesInsteadOfSpinning)
{
    z_stream s{};
    ASSERT_EQ(deflateInit(&s, 6), Z_OK);
    const char dict[] = "dictionary";
    // sizeof counts the terminating zero, so the dictionary is 11 bytes and the input below 22.
    // The size only has to agree with the array, as nothing here inflates the data with the
    // dictionary.
    deflateSetDictionary(&s, reinterpret_cast<const Bytef *>(dict), sizeof(dict));
    char in[] = "dictionary dictionary", out[256];
    s.next_in = reinterpret_cast<Bytef *>(in);
    s.avail_in = sizeof(in);
    s.next_out = reinterpret_cast<Bytef *>(out);
    s.avail_out = sizeof(out);
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    TMemoryStream source(QByteArray(out, int(s.total_out)));
    deflateEnd(&s);
    TZDecompressionStream z(source);
    char buf[64];
    EXPECT_THROW(z.Read(buf, sizeof(buf)), EZDecompressionError);
}

TEST(ZLibEx, FailingSourceRaisesReadError)
{
    TProbeStream source(Compress(MixedData(1000), TZCompressionLevel::zcDefault, -15));
    source.FailReads = true;
    // Built outside the try block: the constructor must not fail on an unreadable source, the
    // first Read reports it.
    TZDecompressionStream z(source, int32_t(-15), 0);
    char buf[64];
    try {
        z.Read(buf, sizeof(buf));
        FAIL() << "no exception";
    } catch (const EReadError &e) {
        // The text must come from the source's LastError, so the cause is not hidden behind a
        // general read error.
        EXPECT_EQ(e.Message(), SystemErrorText(ERROR_IO_DEVICE));
    }
}

// ---- Seek ----

TEST(ZLibEx, CompressionStreamSeeksOnlyToItsPosition)
{
    TMemoryStream target;
    TZCompressionStream z(target, TZCompressionLevel::zcDefault, -15);
    // A seek by 0 from the current position is a question, not a move: it returns the number of
    // input bytes taken so far, not the size of the output.
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soCurrent), 0);
    const QByteArray data = MixedData(100000);
    z.Write(data.constData(), data.size());
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soCurrent), data.size());
    EXPECT_EQ(z.Position(), data.size());
    const struct {
        int64_t Offset;
        TSeekOrigin Origin;
    } bad[] = {{1, TSeekOrigin::soCurrent}, {-1, TSeekOrigin::soCurrent}, {0, TSeekOrigin::soBeginning},
               {0, TSeekOrigin::soEnd}, {100000, TSeekOrigin::soBeginning}};
    for (const auto &b : bad)
        EXPECT_THROW(z.Seek(b.Offset, b.Origin), EZCompressionError);
    char buf[4];
    EXPECT_THROW(z.Read(buf, 4), EZCompressionError);
    EXPECT_FALSE(z.SetSize(0));
    // The count must survive Finish, since callers may ask for the total input once the stream is
    // complete.
    z.Finish();
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soCurrent), data.size());
}

TEST(ZLibEx, DecompressionStreamSeeks)
{
    const QByteArray data = MixedData(100000, 8);
    const QByteArray member = Compress(data, TZCompressionLevel::zcDefault, -15);
    TProbeStream source("ab" + member + "trailer");
    source.SetPosition(2);
    // The limit equals the member's size, so a single pass uses it up. Restarting later works only
    // if the allowance is granted anew.
    TZDecompressionStream z(source, int32_t(-15), member.size());
    char buf[100];

    // Forward seeks inflate and discard. The position goes 0, 20000, 20100 after the read, 30000,
    // 30100.
    EXPECT_EQ(z.Seek(20000, TSeekOrigin::soCurrent), 20000);
    ASSERT_EQ(z.Read(buf, 100), 100);
    EXPECT_EQ(QByteArray(buf, 100), data.mid(20000, 100));
    EXPECT_EQ(z.Seek(30000, TSeekOrigin::soBeginning), 30000);
    ASSERT_EQ(z.Read(buf, 100), 100);
    EXPECT_EQ(QByteArray(buf, 100), data.mid(30000, 100));
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soCurrent), 30100);

    // Backwards only to the start; a restart gets the full allowance again.
    EXPECT_THROW(z.Seek(100, TSeekOrigin::soBeginning), EZDecompressionError);
    EXPECT_THROW(z.Seek(-1, TSeekOrigin::soCurrent), EZDecompressionError);
    EXPECT_THROW(z.Seek(-5, TSeekOrigin::soEnd), EZDecompressionError);
    // The refused seeks above must have left the stream usable, since it goes on from 30100 to the
    // end here. Reaching the end also sets the source right behind the member.
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soEnd), data.size());
    EXPECT_EQ(source.Position(), 2 + member.size());
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soBeginning), 0);
    EXPECT_TRUE(ReadAll(z) == data);
    EXPECT_LE(source.FurthestRead, 2 + member.size());

    // Size inflates everything and keeps the reading position.
    z.Seek(0, TSeekOrigin::soBeginning);
    // Asking for the size at 500 takes a pass over everything and a way back; the read after it
    // must still deliver bytes 500 to 599.
    z.Seek(500, TSeekOrigin::soCurrent);
    EXPECT_EQ(z.Size(), data.size());
    ASSERT_EQ(z.Read(buf, 100), 100);
    EXPECT_EQ(QByteArray(buf, 100), data.mid(500, 100));

    // Forward past the end fails.
    EXPECT_THROW(z.Seek(data.size() + 1, TSeekOrigin::soBeginning), EZDecompressionError);
    EXPECT_THROW(z.Write(buf, 1), EZDecompressionError);
    EXPECT_FALSE(z.SetSize(0));
}

// ---- Write errors ----

TEST(ZLibEx, FullTargetRaisesWriteFileStreamErrorWithItsCode)
{
    const QByteArray data = RandomData(400000, 11);
    // Stored output is a little longer than the 400000 input bytes. Room for six blocks of 65536
    // and 10 bytes lets six full blocks out; the rest stays buffered until Finish and finds no
    // room. The last case shows that the code is the target's own and not a fixed disk-full.
    const struct {
        int64_t Room;      // bytes the target takes
        uint32_t Code;     // its LastError after a short write
        bool FailsInWrite; // else only the last, partial block fails
    } cases[] = {{100000, ERROR_DISK_FULL, true},
                 {0, ERROR_DISK_FULL, true},
                 {65536 * 6 + 10, ERROR_DISK_FULL, false},
                 {100000, ERROR_ACCESS_DENIED, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.Room << " code " << c.Code);
        TProbeStream target;
        target.WriteRoom = c.Room;
        target.WriteErrorCode = c.Code;
        TZCompressionStream z(target, TZCompressionLevel::zcNone, -15);
        try {
            z.Write(data.constData(), data.size());
            // Reached only when Write went through, so it fails for a case whose error should have
            // come by then.
            EXPECT_FALSE(c.FailsInWrite);
            z.Finish();
            FAIL() << "no exception";
        } catch (const EWriteFileStreamError &e) {
            EXPECT_EQ(e.ErrorCode(), int32_t(c.Code));
            EXPECT_EQ(e.Message(), QStringLiteral("System error: ") + ZLibErrorText(c.Code));
        }
    }

    // A short write of a stream that keeps no error number.
    class TShortStream : public TMemoryStream {
    public:
        int64_t Write(const void *buffer, int64_t count) override { return TMemoryStream::Write(buffer, count / 2); }
    } shortTarget;
    TZCompressionStream z(shortTarget, TZCompressionLevel::zcNone, -15);
    EXPECT_THROW(z.Write(data.constData(), data.size()), EWriteError);
}

// The destructor still has to write the empty stream's bytes and finds no room. Destructors do not
// throw by default, so an exception leaving it would end the process; callers who need the error
// must call Finish.
TEST(ZLibEx, DestructorSwallowsFinalWriteError)
{
    TProbeStream target;
    target.WriteRoom = 0;
    EXPECT_NO_THROW({ TZCompressionStream z(target, TZCompressionLevel::zcDefault, -15); });
}

// A target may throw by itself instead of returning a short count. The exception must come through
// with its code, not be wrapped. Three bytes fit in a buffer, so either call below may be the one
// that raises.
TEST(ZLibEx, TargetsOwnWriteErrorPassesThrough)
{
    class TThrowingStream : public TMemoryStream {
    public:
        int64_t Write(const void *, int64_t) override { throw EWriteFileStreamError(ERROR_ACCESS_DENIED); }
    } target;
    TZCompressionStream z(target, TZCompressionLevel::zcDefault, -15);
    try {
        z.Write("abc", 3);
        z.Finish();
        FAIL() << "no exception";
    } catch (const EWriteFileStreamError &e) {
        EXPECT_EQ(e.ErrorCode(), int32_t(ERROR_ACCESS_DENIED));
    }
}

// On Linux /dev/full can be opened, but writes to it fail for lack of space. This checks the way
// from a real system error to ERROR_DISK_FULL, which the probe stream can only imitate.
TEST(ZLibEx, FullDeviceGivesDiskFull)
{
    std::unique_ptr<TExtFileStream> full;
    try {
        full = std::make_unique<TExtFileStream>(QStringLiteral("/dev/full"), uint16_t(0x0001));
    } catch (const EExtFileStreamError &) {
        GTEST_SKIP() << "/dev/full cannot be opened here";
    }
    TZCompressionStream z(*full, TZCompressionLevel::zcFastest, -15);
    // Outside the try block, because three bytes must stay buffered; the device is first written
    // to in Finish.
    z.Write("abc", 3);
    try {
        z.Finish();
        FAIL() << "no exception";
    } catch (const EWriteFileStreamError &e) {
        EXPECT_EQ(e.ErrorCode(), int32_t(ERROR_DISK_FULL));
    }
}

TEST(ZLibEx, ErrorTextIsTheSystemText)
{
    // The text of the code alone; the exception, which the copy threads'
    // write streams raise too, makes a "System error" line of it.
    EXPECT_EQ(ZLibErrorText(ERROR_DISK_FULL), QStringLiteral("There is not enough space on the disk (0x00000070)"));
    const EWriteFileStreamError e(ERROR_DISK_FULL);
    // The hexadecimal 0x70 in the text is 7 * 16 = 112, the same code in decimal.
    EXPECT_EQ(e.ErrorCode(), 112);
    EXPECT_EQ(e.Message(), QStringLiteral("System error: There is not enough space on the disk (0x00000070)"));
}

// ---- Rate, progress, CRC ----

// A thread reuses its deflate state from stream to stream: every stream
// must still give exactly what a new zlib state gives, also after one that
// failed in the middle, one left unfinished, and a change of parameters.
TEST(ZLibEx, ReusedStateDeflatesAsANewOne)
{
    // The way each stream ends decides the condition in which it leaves the deflate state for the
    // next one. The order of the cases matters: each kind of early end is followed by a stream
    // that must come out right.
    enum class TEnd { Finish, TargetFull, TargetThrows, Unfinished };
    const struct {
        QByteArray Data;
        TZCompressionLevel Level;
        int ZLevel;
        int WindowBits;
        TEnd End;
    } cases[] = {
        {MixedData(300000, 1), TZCompressionLevel::zcDefault, Z_DEFAULT_COMPRESSION, -15, TEnd::Finish},
        {RandomData(200000, 2), TZCompressionLevel::zcDefault, Z_DEFAULT_COMPRESSION, -15, TEnd::TargetFull},
        {MixedData(5000, 3), TZCompressionLevel::zcDefault, Z_DEFAULT_COMPRESSION, -15, TEnd::Finish},
        {MixedData(200000, 4), TZCompressionLevel::zcDefault, Z_DEFAULT_COMPRESSION, -15, TEnd::Unfinished},
        {MixedData(70000, 5), TZCompressionLevel::zcDefault, Z_DEFAULT_COMPRESSION, -15, TEnd::Finish},
        {MixedData(70000, 6), TZCompressionLevel::zcMax, Z_BEST_COMPRESSION, 15, TEnd::Finish},
        {MixedData(90000, 7), TZCompressionLevel::zcDefault, Z_DEFAULT_COMPRESSION, -15, TEnd::TargetThrows},
        {MixedData(90000, 8), TZCompressionLevel::zcDefault, Z_DEFAULT_COMPRESSION, -15, TEnd::Finish},
        {QByteArray(), TZCompressionLevel::zcDefault, Z_DEFAULT_COMPRESSION, -15, TEnd::Finish},
        {MixedData(1000, 9), TZCompressionLevel::zcFastest, Z_BEST_SPEED, -15, TEnd::Finish},
    };
    // A thread of its own: the sequence starts without a kept state.
    std::thread([&] {
        int index = 0;
        for (const auto &c : cases) {
            SCOPED_TRACE(index++);
            TProbeStream target;
            // The random data is longer than the 30000 bytes of room, so this stream breaks off
            // with its state in use.
            if (c.End == TEnd::TargetFull)
                target.WriteRoom = 30000;
            class TThrowingStream : public TMemoryStream {
            public:
                int64_t Write(const void *, int64_t) override { throw EWriteFileStreamError(ERROR_ACCESS_DENIED); }
            } throwing;
            // The cast is needed because the two stream classes have no common type of their own
            // for the conditional expression.
            TStream &out = c.End == TEnd::TargetThrows ? static_cast<TStream &>(throwing) : target;
            try {
                TZCompressionStream z(out, c.Level, c.WindowBits);
                // Pieces of 10000 bytes: the failing targets fail in Write.
                for (int at = 0; at < c.Data.size(); at += 10000)
                    z.Write(c.Data.constData() + at, std::min(10000, int(c.Data.size()) - at));
                if (c.End != TEnd::Unfinished)
                    z.Finish();
            } catch (const EWriteFileStreamError &) {
                // An error is right only for the two failing targets. Their output is incomplete,
                // so the comparison below is skipped.
                EXPECT_TRUE(c.End == TEnd::TargetFull || c.End == TEnd::TargetThrows);
                continue;
            } catch (const Exception &e) {
                // Nothing may escape from the thread's function, as that would terminate the whole
                // test program.
                ADD_FAILURE() << e.Message().toStdString();
                continue;
            }
            // The counterpart of the check above: a failing target must not get this far. The
            // stream is destroyed at the end of the try block, so an unfinished one is complete by
            // now.
            EXPECT_TRUE(c.End == TEnd::Finish || c.End == TEnd::Unfinished);
            // The destructor finishes an unfinished stream.
            EXPECT_EQ(target.Data(), ZDeflate(c.Data, c.ZLevel, c.WindowBits));
        }
    }).join();
}

// ---- Whole-buffer deflate ----

// Written in pieces of 10,007 bytes with the whole-buffer limit given.
QByteArray CompressWhole(const QByteArray &data, TZCompressionLevel level, int64_t limit, int64_t *totalIn = nullptr,
                         float *rate = nullptr)
{
    TMemoryStream target;
    TZCompressionStream z(target, level, -15);
    // The limit has to be set before the first Write; once data has been taken the stream stays
    // with zlib.
    z.SetWholeBufferLimit(limit);
    for (int at = 0; at < data.size(); at += 10007)
        z.Write(data.constData() + at, std::min(10007, int(data.size()) - at));
    z.Finish();
    // Both figures are taken after Finish, when the output size is final.
    if (totalIn)
        *totalIn = z.Seek(0, TSeekOrigin::soCurrent);
    if (rate)
        *rate = z.CompressionRate();
    return target.Data();
}

TEST(ZLibEx, WholeBufferDeflateIsSmallerThanZlibStableAndStreamsAboveItsLimit)
{
    constexpr int64_t kLimit = 200000;
    const struct {
        TZCompressionLevel Level;
        int ZLevel;
    } levels[] = {{TZCompressionLevel::zcFastest, 1}, {TZCompressionLevel::zcDefault, 6}, {TZCompressionLevel::zcMax, 9}};
    // The sizes stand on both sides of two borders: 63 and 64, where the whole-buffer deflate
    // starts, and 199999 to 200001 around the limit. An input of exactly the limit still counts as
    // whole.
    const int sizes[] = {0, 1, 63, 64, 65536, int(kLimit) - 1, int(kLimit), int(kLimit) + 1, 600000};
    for (const auto &l : levels) {
        for (const int size : sizes) {
            SCOPED_TRACE(testing::Message() << "level " << l.ZLevel << " size " << size);
            const QByteArray in = MixedData(size, uint32_t(size) + 1);
            int64_t totalIn = -1;
            float rate = -1;
            const QByteArray packed = CompressWhole(in, l.Level, kLimit, &totalIn, &rate);
            EXPECT_TRUE(ZInflate(packed, -15) == in);
            TMemoryStream source(packed);
            TZDecompressionStream z(source, int32_t(-15), 0);
            EXPECT_TRUE(ReadAll(z) == in);
            EXPECT_EQ(source.Position(), packed.size());
            EXPECT_EQ(totalIn, size);
            // The rate is the percentage saved, and it may be negative: one byte packs into 3,
            // giving (1 - 3 / 1) * 100 = -200. Empty input is defined as 0 to avoid the division.
            EXPECT_NEAR(rate, size ? (1.0 - double(packed.size()) / size) * 100.0 : 0.0, 1e-3);

            // The same bytes every time, in this thread and in a new one.
            EXPECT_TRUE(CompressWhole(in, l.Level, kLimit) == packed);
            QByteArray other;
            // A new thread has no kept deflate state, so equal bytes show that the output does not
            // depend on what the thread did before.
            std::thread([&] { other = CompressWhole(in, l.Level, kLimit); }).join();
            EXPECT_TRUE(other == packed);

            const QByteArray zlib = ZDeflate(in, l.ZLevel, -15);
            if (size < 64 || size > kLimit) {
                // Tiny input, or zlib took over with everything kept so far.
                EXPECT_TRUE(packed == zlib);
            } else {
                // Differing from zlib's bytes is the sign that the other deflate was really used;
                // without this check a silent fall back to zlib would pass.
                EXPECT_FALSE(packed == zlib);
                // No larger than before at the default and best levels (the
                // fastest level is only smaller on the benchmark's data; a
                // few KiB may come out some bytes larger).
                if (l.ZLevel != 1 && size >= 65536) {
                    EXPECT_LE(packed.size(), zlib.size());
                }
            }
        }
    }
}

TEST(ZLibEx, WholeBufferWriteFailuresAndStreamsSideBySide)
{
    // The limit of 1 << 20 is above all sizes used here, so Write merely keeps the input and
    // cannot notice that the target is full.
    const QByteArray data = MixedData(150000, 21);
    std::thread([&] {
        // The target fills up: the kept input is only written at the end,
        // where the failure shows as it does for zlib's stream.
        {
            TProbeStream target;
            target.WriteRoom = 100;
            TZCompressionStream z(target, TZCompressionLevel::zcDefault, -15);
            z.SetWholeBufferLimit(1 << 20);
            EXPECT_EQ(z.Write(data.constData(), data.size()), data.size());
            try {
                z.Finish();
                ADD_FAILURE() << "no exception";
            } catch (const EWriteFileStreamError &e) {
                EXPECT_EQ(e.ErrorCode(), int32_t(ERROR_DISK_FULL));
            }
            // The failed Finish has closed the stream: later data is refused rather than kept for
            // output that will not come.
            EXPECT_THROW(z.Write("a", 1), EZCompressionError);
        }
        // Two streams of one thread at once, and one left unfinished: each
        // gives its own data back, and the next stream is whole again.
        const QByteArray other = MixedData(90000, 22);
        // The writes alternate, so neither stream may store its input or its state where the
        // other, in the same thread, would overwrite it. Both are completed by their destructors.
        TMemoryStream a, b;
        {
            TZCompressionStream za(a, TZCompressionLevel::zcDefault, -15);
            TZCompressionStream zb(b, TZCompressionLevel::zcDefault, -15);
            za.SetWholeBufferLimit(1 << 20);
            zb.SetWholeBufferLimit(1 << 20);
            for (int at = 0; at < 90000; at += 30000) {
                za.Write(data.constData() + at, 30000);
                zb.Write(other.constData() + at, 30000);
            }
        }
        EXPECT_TRUE(ZInflate(a.Data(), -15) == data.left(90000));
        EXPECT_TRUE(ZInflate(b.Data(), -15) == other);
        const QByteArray again = CompressWhole(other, TZCompressionLevel::zcDefault, 1 << 20);
        // A result smaller than zlib's shows that the whole-buffer deflate is available again
        // after the two overlapping streams.
        EXPECT_LT(again.size(), ZDeflate(other, 6, -15).size());
        EXPECT_TRUE(again == CompressWhole(other, TZCompressionLevel::zcDefault, 1 << 20));
        EXPECT_TRUE(ZInflate(again, -15) == other);
    }).join();
}

TEST(ZLibEx, WholeBufferAppliesOnlyToRawDeflateAtACompressingLevel)
{
    // Setting the limit on an unsuitable stream is no error; it has no effect. The zlib-wrapped
    // result must equal zlib's own, and the stored one must not be smaller than its input.
    const QByteArray in = MixedData(100000, 23);
    TMemoryStream wrapped, stored;
    {
        TZCompressionStream a(wrapped, TZCompressionLevel::zcDefault, 15);
        a.SetWholeBufferLimit(1 << 20);
        a.Write(in.constData(), in.size());
        TZCompressionStream b(stored, TZCompressionLevel::zcNone, -15);
        b.SetWholeBufferLimit(1 << 20);
        b.Write(in.constData(), in.size());
        // Too late once data was written: the stream stays with zlib.
        TMemoryStream late;
        TZCompressionStream c(late, TZCompressionLevel::zcDefault, -15);
        c.Write(in.constData(), 10);
        c.SetWholeBufferLimit(1 << 20);
        c.Write(in.constData() + 10, in.size() - 10);
        // Finished by hand because its target is compared inside the scope; the other two wait for
        // their destructors.
        c.Finish();
        EXPECT_TRUE(late.Data() == ZDeflate(in, 6, -15));
    }
    EXPECT_TRUE(wrapped.Data() == ZDeflate(in, 6, 15));
    EXPECT_TRUE(ZInflate(stored.Data(), -15) == in);
    EXPECT_GE(stored.Data().size(), in.size());
}

// Read in whole-buffer mode (limit > 0) or by zlib alone: the data, or the
// error's text, and the source's position afterwards.
struct TInflated {
    QByteArray Data;
    QString Error;
    // Both numbers start at -1. Size keeps that value when reading raised, which tells an error
    // from an empty stream of size 0.
    int64_t Position = -1;
    int64_t Size = -1;
    bool operator==(const TInflated &o) const
    {
        return Data == o.Data && Error == o.Error && Position == o.Position && Size == o.Size;
    }
};

// Runs one inflate and turns the outcome, error included, into a value, so that two modes can be
// compared with one ==. Data read before an error is not part of it: ReadAll throws before the
// assignment, and Data stays empty.
TInflated InflateWith(const QByteArray &source, int64_t length, int64_t limit, bool restart)
{
    TInflated r;
    TProbeStream in(source);
    try {
        TZDecompressionStream z(in, int32_t(-15), length);
        if (limit > 0)
            z.SetWholeBufferLimit(limit);
        // Reads a little and goes back to the start, so the result must be the same as without the
        // detour, in either mode.
        if (restart) {
            char head[100];
            z.Read(head, sizeof head);
            z.Seek(0, TSeekOrigin::soBeginning);
        }
        r.Data = ReadAll(z);
        r.Size = z.Seek(0, TSeekOrigin::soCurrent);
    } catch (const Exception &e) {
        r.Error = e.Message();
    }
    // Taken after the stream is destroyed, so it also covers where an error leaves the source.
    r.Position = in.Position();
    return r;
}

TEST(ZLibEx, WholeBufferInflateGivesWhatZlibGives)
{
    constexpr int64_t kLimit = 200000;
    const QByteArray trailer("TRAILER!");
    const QByteArray mixed = MixedData(150000, 31);
    const QByteArray packed = ZDeflate(mixed, 6, -15);
    const QByteArray zeros = ZDeflate(QByteArray(300000, '\0'), 6, -15);
    QByteArray damaged = packed;
    // The exclusive or with 0x55 flips four bits, so the byte is certain to change. Whether this
    // raises or gives wrong data is left to zlib's result to decide.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    const struct {
        const char *What;
        QByteArray Source;
        int64_t Length;
        QByteArray Expected; // empty: an error, or what zlib makes of it
    } cases[] = {
        {"data, then a trailer", packed + trailer, packed.size() + trailer.size(), mixed},
        {"exact length", packed, packed.size(), mixed},
        {"the empty stream", QByteArray("\x03\x00", 2) + trailer, 2 + trailer.size(), QByteArray()},
        {"more output than the limit", zeros + trailer, zeros.size() + trailer.size(), QByteArray(300000, '\0')},
        {"more input than the limit", RandomData(kLimit + 10, 32), kLimit + 10, QByteArray()},
        {"damaged", damaged, damaged.size(), QByteArray()},
        {"cut short", packed.left(packed.size() / 2), packed.size() / 2, QByteArray()},
        {"length beyond the source", packed, packed.size() + 1000, mixed},
    };
    for (const auto &c : cases) {
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.What << (restart ? ", restarted" : ""));
            // Zlib alone is the reference for each source, and the whole-buffer run must match it
            // in data, error text and position, even where no fixed outcome is listed.
            const TInflated zlib = InflateWith(c.Source, c.Length, 0, restart);
            const TInflated whole = InflateWith(c.Source, c.Length, kLimit, restart);
            EXPECT_TRUE(whole == zlib) << whole.Error.toStdString() << " / " << zlib.Error.toStdString() << ", "
                                       << whole.Position << " / " << zlib.Position << ", " << whole.Data.size()
                                       << " / " << zlib.Data.size();
            // The empty stream expects empty data too, which elsewhere in the table means that
            // nothing is fixed. Its first two bytes single it out so that it is still checked for
            // success.
            if (!c.Expected.isEmpty() || c.Source.startsWith(QByteArray("\x03\x00", 2))) {
                EXPECT_TRUE(whole.Data == c.Expected);
                EXPECT_TRUE(whole.Error.isEmpty());
            }
        }
    }

    // A source that fails to read: the same error as before.
    for (const int64_t limit : {int64_t(0), kLimit}) {
        TProbeStream in(packed);
        in.FailReads = true;
        TZDecompressionStream z(in, int32_t(-15), packed.size());
        if (limit)
            z.SetWholeBufferLimit(limit);
        char buf[10];
        EXPECT_THROW(z.Read(buf, sizeof buf), EReadError);
    }

    // Two streams of one thread at once: both read their own data.
    const QByteArray other = MixedData(50000, 33);
    const QByteArray otherPacked = ZDeflate(other, 6, -15);
    TMemoryStream a(packed), b(otherPacked);
    TZDecompressionStream za(a, int32_t(-15), packed.size());
    TZDecompressionStream zb(b, int32_t(-15), otherPacked.size());
    za.SetWholeBufferLimit(kLimit);
    zb.SetWholeBufferLimit(kLimit);
    QByteArray outA, outB;
    char buf[7000];
    // With 7000 bytes a read, the 50000 bytes need 8 reads and the 150000 need 22. The shorter
    // stream is thus asked again long after its end and must go on returning nothing.
    for (;;) {
        const int64_t na = za.Read(buf, sizeof buf);
        // The count is held at 0 or above because a negative length would make append measure the
        // buffer as a C string.
        outA.append(buf, int(std::max<int64_t>(na, 0)));
        const int64_t nb = zb.Read(buf, sizeof buf);
        outB.append(buf, int(std::max<int64_t>(nb, 0)));
        if (na <= 0 && nb <= 0)
            break;
    }
    EXPECT_TRUE(outA == mixed);
    EXPECT_TRUE(outB == other);
}

// ---- Deflate in pieces ----

// Random bytes repeating every 30,000: each piece is only small when it is
// primed with the end of the piece before it.
QByteArray PeriodicData(int size)
{
    // One period is random and does not compress by itself, but 30000 is within deflate's window
    // of 32768 bytes, so each repeat can be coded as a match with the one before.
    const QByteArray period = RandomData(30000, 31);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = period[i % period.size()];
    return data;
}

// The results that must hold for the joined stream as a whole, although the pieces were deflated
// separately: one output, one CRC over the input and one rate.
struct TPieceResult {
    QByteArray Packed;
    uint32_t Crc = 0;
    float Rate = 0;
};

// Written in pieces of 1,000,003 bytes with a whole-buffer limit of 200,000.
TPieceResult CompressPieces(const QByteArray &data, TZCompressionLevel level, int threads)
{
    // Both settings come before the first Write. Input above the 200000 limit is what brings the
    // pieces into play, and the odd write size makes writes and pieces end at different places.
    TMemoryStream target;
    TZCompressionStream z(target, level, -15);
    z.SetWholeBufferLimit(200000);
    z.SetPieceThreads(threads);
    for (int at = 0; at < data.size(); at += 1000003)
        z.Write(data.constData() + at, std::min(1000003, int(data.size()) - at));
    z.Finish();
    return {target.Data(), z.InputCrc(), z.CompressionRate()};
}

TEST(ZLibEx, PiecesAreOneStreamTheSameForAnyThreadCountAndAsSmallAsZlibs)
{
    // Sizes are derived from the piece size, so the cases remain whole pieces, a partial last
    // piece and a few bytes over if the constant changes.
    const int piece = int(kDeflatePieceSize);
    const struct {
        const char *Name;
        QByteArray Data;
    } inputs[] = {{"just over the limit", MixedData(200001, 41)},
                  {"whole pieces", MixedData(4 * piece, 42)},
                  {"mixed", MixedData(3 * piece + 12345, 43)},
                  {"periodic", PeriodicData(2 * piece + 7)}};
    const struct {
        TZCompressionLevel Level;
        int ZLevel;
    } levels[] = {{TZCompressionLevel::zcFastest, 1}, {TZCompressionLevel::zcDefault, 6}, {TZCompressionLevel::zcMax, 9}};
    for (const auto &l : levels) {
        for (const auto &in : inputs) {
            SCOPED_TRACE(testing::Message() << "level " << l.ZLevel << ", " << in.Name);
            // The result of one thread is the reference; 2 and 5 threads must give the same bytes,
            // so neither timing nor thread count may influence where pieces are cut or how they
            // are primed.
            const TPieceResult one = CompressPieces(in.Data, l.Level, 1);
            for (const int threads : {2, 5}) {
                EXPECT_TRUE(CompressPieces(in.Data, l.Level, threads).Packed == one.Packed) << threads << " threads";
            }
            EXPECT_TRUE(ZInflate(one.Packed, -15) == in.Data);
            TMemoryStream source(one.Packed);
            TZDecompressionStream z(source, int32_t(-15), 0);
            EXPECT_TRUE(ReadAll(z) == in.Data);
            EXPECT_EQ(source.Position(), one.Packed.size());
            // The CRC is that of the uncompressed data in order, the same value as one pass over
            // all of it.
            EXPECT_EQ(one.Crc, UpdateCrc32(0, in.Data.constData(), in.Data.size()));
            EXPECT_NEAR(one.Rate, (1.0 - double(one.Packed.size()) / in.Data.size()) * 100.0, 1e-3);

            const QByteArray zlib = ZDeflate(in.Data, l.ZLevel, -15);
            // Cutting into pieces may cost at most half a percent: where zlib needs 1,000,000
            // bytes, up to 1,005,000 are accepted.
            EXPECT_LE(double(one.Packed.size()), double(zlib.size()) * 1.005) << "zlib's stream: " << zlib.size();
            if (in.Data.size() > piece) {
                EXPECT_FALSE(one.Packed == zlib) << "not deflated in pieces";
            }
        }
    }
}

TEST(ZLibEx, PiecesGoOutWhileInputComesAndAFailedWriteStopsThem)
{
    // Incompressible input: the output keeps pace with it, no more than
    // the pieces in flight (two a thread) and the one being filled behind.
    const QByteArray data = RandomData(12 << 20, 44);
    constexpr int kThreads = 3;
    {
        TMemoryStream target;
        TZCompressionStream z(target, TZCompressionLevel::zcFastest, -15);
        z.SetWholeBufferLimit(200000);
        z.SetPieceThreads(kThreads);
        for (int at = 0; at < data.size(); at += 1 << 20) {
            z.Write(data.constData() + at, 1 << 20);
            // With 3 threads up to 6 pieces may be in flight and one being filled, so the output
            // may lag the input by 7 pieces. Until that much has been written the bound is not
            // above zero and holds by itself.
            EXPECT_GE(target.Size(), at + (1 << 20) - (2 * kThreads + 1) * kDeflatePieceSize) << at;
        }
        z.Finish();
        EXPECT_TRUE(ZInflate(target.Data(), -15) == data);
    }

    // One target fills up after 3 MiB, the other takes nothing and reports a different code, which
    // must arrive unchanged.
    const struct {
        int64_t Room;
        uint32_t Code;
    } cases[] = {{3 << 20, ERROR_DISK_FULL}, {0, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Room << " " << c.Code);
        TProbeStream target;
        target.WriteRoom = c.Room;
        target.WriteErrorCode = c.Code;
        TZCompressionStream z(target, TZCompressionLevel::zcFastest, -15);
        z.SetWholeBufferLimit(200000);
        z.SetPieceThreads(kThreads);
        // Pieces are written as they become ready, so the error may come from a later Write than
        // the one that supplied the data, or from Finish. Both are in the same try block.
        try {
            for (int at = 0; at < data.size(); at += 1 << 20)
                z.Write(data.constData() + at, 1 << 20);
            z.Finish();
            ADD_FAILURE() << "no exception";
        } catch (const EWriteFileStreamError &e) {
            EXPECT_EQ(e.ErrorCode(), int32_t(c.Code));
        }
        EXPECT_THROW(z.Write("a", 1), EZCompressionError);
        EXPECT_LE(target.Size(), c.Room);
    }
}

TEST(ZLibEx, FewerDeflateThreadsAtLowPriorityAndUnderTheLimit)
{
    // The expectations are built on this machine's own value at normal priority. With 8 it means 4
    // at tpLower, 2 at tpLowest and 1 at tpIdle; with 1 the halves round down to 0 and are raised
    // to 1.
    const int cores = DeflateThreadsFor(TThreadPriority::tpNormal);
    EXPECT_GE(cores, 1);
    const struct {
        TThreadPriority Priority;
        int Limit;
        int Expected;
    } cases[] = {
        {TThreadPriority::tpHigher, 0, cores},
        {TThreadPriority::tpLower, 0, std::max(1, cores / 2)},
        {TThreadPriority::tpLowest, 0, std::max(1, cores / 4)},
        {TThreadPriority::tpIdle, 0, 1},
        {TThreadPriority::tpNormal, 1, 1},
        {TThreadPriority::tpNormal, cores + 5, cores},
        {TThreadPriority::tpLower, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Priority) << " limit " << c.Limit);
        SetDeflateThreadLimit(c.Limit);
        EXPECT_EQ(DeflateThreadsFor(c.Priority), c.Expected);
    }
    // The limit outlives the calls that set it, so it is put back to 0, meaning no limit, for
    // whatever runs next.
    SetDeflateThreadLimit(0);
}

TEST(ZLibEx, CompressionRate)
{
    const struct {
        QByteArray Data;
        TZCompressionLevel Level;
    } cases[] = {{QByteArray(100000, 'z'), TZCompressionLevel::zcMax},
                 {RandomData(100000, 12), TZCompressionLevel::zcNone},
                 {MixedData(100000), TZCompressionLevel::zcDefault}};
    for (const auto &c : cases) {
        TMemoryStream target;
        TZCompressionStream z(target, c.Level, -15);
        // Nothing has been written yet, so the rate is 0 rather than the result of a division by
        // zero.
        EXPECT_EQ(z.CompressionRate(), 0.0f);
        z.Write(c.Data.constData(), c.Data.size());
        z.Finish();
        // For the stored random data this is slightly below zero, since block headers make the
        // output longer than the input.
        const double expected = (1.0 - double(target.Data().size()) / c.Data.size()) * 100.0;
        EXPECT_NEAR(z.CompressionRate(), expected, 1e-3);
    }
    TMemoryStream target;
    TZCompressionStream z(target, TZCompressionLevel::zcMax, -15);
    const QByteArray zeros(100000, '\0');
    z.Write(zeros.constData(), zeros.size());
    z.Finish();
    // Above 99 percent means that 100000 zeros take fewer than 1000 bytes.
    EXPECT_GT(z.CompressionRate(), 99.0f);
}

TEST(ZLibEx, ProgressFollowsBlocks)
{
    const QByteArray data = RandomData(300000, 13);
    TMemoryStream target;
    // Declared outside the stream's scope, because the callback refers to it and the destructor
    // may still write a block.
    int compressEvents = 0;
    {
        TZCompressionStream z(target, TZCompressionLevel::zcNone, -15);
        z.OnProgress = [&] { ++compressEvents; };
        z.Write(data.constData(), data.size());
        // Compared before the stream ends: one event for each full block of 65536 bytes that has
        // reached the target.
        EXPECT_EQ(compressEvents, int(target.Data().size() / 65536));
    }
    TMemoryStream source(target.Data());
    int decompressEvents = 0;
    TZDecompressionStream z(source, int32_t(-15), 0);
    z.OnProgress = [&] { ++decompressEvents; };
    EXPECT_TRUE(ReadAll(z) == data);
    // The last, partial input block counts as well, hence the rounding up: a little over 300000
    // bytes make 5 events.
    EXPECT_EQ(decompressEvents, int((target.Data().size() + 65535) / 65536));
}

TEST(ZLibEx, UpdateCrc32)
{
    const char text[] = "123456789";
    // This is the published check value of CRC-32 for the nine digits. Splitting them 4 and 5 must
    // give the same, which proves that the result of one call can be passed on as the start of the
    // next.
    EXPECT_EQ(UpdateCrc32(0, text, 9), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(UpdateCrc32(0, text, 4), text + 4, 5), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(0, text, 0), 0u);
    EXPECT_EQ(UpdateCrc32(0, nullptr, 0), 0u);
    // An empty update must hand back the running value, even with a null pointer. zlib's crc32
    // returns its start value 0 for null, so the call cannot simply be passed on to it.
    EXPECT_EQ(UpdateCrc32(0xCBF43926u, nullptr, 0), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(0xCBF43926u, text, 0), 0xCBF43926u);
    const QByteArray big = RandomData(1 << 20, 14);
    uint32_t pieces = 0;
    for (int at = 0; at < big.size(); at += 1000)
        pieces = UpdateCrc32(pieces, big.constData() + at, std::min(1000, int(big.size()) - at));
    // Pieces of 1000 bytes, the last one 576, must add up to zlib's CRC over the whole 1048576
    // bytes.
    EXPECT_EQ(pieces, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(big.constData()), uInt(big.size()))));
}

} // namespace
} // namespace vl
