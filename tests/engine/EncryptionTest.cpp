/*
 * Checks TEncryption against a second computation of its stream built on OpenSSL, against an
 * independent zip tool, and for its behaviour on short, damaged, cancelled and failing streams. A
 * stream is a salt, a two-byte password verifier, data encrypted with AES in counter mode, and the
 * first 10 bytes of an HMAC-SHA1 over the encrypted data. The reference helpers are pinned to
 * published vectors first, then ReferenceStream judges the class's output, taking the random salt
 * from that output. Most later tests go through Encrypt and Decrypt on memory streams, and two
 * stream classes inject short reads and failures.
 */
#include "engine/Encryption.h"

#include "core/PasswordService.h"
#include "tests/common/TestUtils.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vl {
namespace {

// ---- independent reference computation ------------------------------------

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Pbkdf2Sha1(const QByteArray &pwd, const QByteArray &salt, int iterations, int length)
{
    QByteArray out(length, '\0');
    // OpenSSL returns 1 on success. A failure is recorded as a test failure, but the zero-filled
    // buffer is still returned, so later comparisons fail as well.
    EXPECT_EQ(1, PKCS5_PBKDF2_HMAC(pwd.constData(), int(pwd.size()),
                                   reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                   iterations, EVP_sha1(), length, reinterpret_cast<unsigned char *>(out.data())));
    return out;
}

// One AES block in ECB mode (key length picks AES-128/192/256).
QByteArray AesBlock(const QByteArray &key, const QByteArray &block)
{
    const EVP_CIPHER *cipher = key.size() == 16   ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(16, '\0');
    int len = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
    // Without this OpenSSL would hold back or add padding for a final block. Exactly 16 bytes go
    // in and 16 must come out.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                      reinterpret_cast<const unsigned char *>(block.constData()), 16);
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(16, len);
    return out;
}

// Counter block n: n as a little-endian number in the first 8 bytes, each
// byte carried into the next by hand.
QByteArray CounterBlock(uint64_t n)
{
    QByteArray b(16, '\0');
    // Counting up from zero makes the cost grow with n, so this is meant for small block numbers
    // only. It shares no shortcut with the code under test.
    for (uint64_t i = 0; i < n; ++i) {
        for (int j = 0; j < 8; ++j) {
            b[j] = char(static_cast<unsigned char>(b[j]) + 1);
            // A byte that did not wrap to zero ends the carry. For n = 256 byte 0 goes from 255 to
            // 0 and byte 1 becomes 1, giving 00 01 followed by zeros.
            if (b[j] != 0)
                break;
        }
    }
    return b;
}

int KeyLen(int mode)
{
    // Gives 16, 24 and 32 bytes for modes 1, 2 and 3, the three AES key sizes. The HMAC key has
    // the same length.
    return 8 + 8 * mode;
}

// The whole encrypted stream for a given salt, built block by block.
QByteArray ReferenceStream(const QByteArray &pwd, const QByteArray &salt, int mode, const QByteArray &plain)
{
    const int keyLen = KeyLen(mode);
    // One derivation yields the AES key, the HMAC key and the two verifier bytes in that order, so
    // mode 1 takes 34 bytes, mode 2 takes 50 and mode 3 takes 66.
    const QByteArray keys = Pbkdf2Sha1(pwd, salt, 1000, 2 * keyLen + 2);
    const QByteArray aesKey = keys.left(keyLen);
    const QByteArray macKey = keys.mid(keyLen, keyLen);
    QByteArray cipher = plain;
    QByteArray counter(16, '\0');
    for (qsizetype i = 0; i < plain.size(); i += 16) {
        // Blocks count from 1. The counter above starts as zeros and becomes right only because
        // block 1 meets the condition below; block 201 is the next one computed afresh.
        const uint64_t blockNo = uint64_t(i / 16) + 1;
        if (blockNo % 200 == 1)
            counter = CounterBlock(blockNo); // spot-check the cheap increment below
        const QByteArray ks = AesBlock(aesKey, counter);
        // A last block shorter than 16 bytes uses only the start of its key stream, so the
        // encrypted data is as long as the plain data and needs no padding.
        for (qsizetype j = i; j < std::min<qsizetype>(i + 16, plain.size()); ++j)
            cipher[j] = char(cipher[j] ^ ks[j - i]);
        for (int j = 0; j < 8; ++j) {
            counter[j] = char(static_cast<unsigned char>(counter[j]) + 1);
            if (counter[j] != 0)
                break;
        }
    }
    unsigned char mac[20];
    unsigned int macLen = 0;
    // The code is taken over the encrypted bytes, not the plain ones, and leaves out salt and
    // verifier. Only 10 of its 20 bytes are stored.
    HMAC(EVP_sha1(), macKey.constData(), int(macKey.size()), reinterpret_cast<const unsigned char *>(cipher.constData()),
         size_t(cipher.size()), mac, &macLen);
    return salt + keys.right(2) + cipher + QByteArray(reinterpret_cast<const char *>(mac), 10);
}

// The seed makes the bytes repeatable, so a failing case fails the same way on the next run.
QByteArray RandomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(n, '\0');
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

// ---- test streams ----------------------------------------------------------

// Reads at most Chunk bytes per call, counts what was read, and fails (-1)
// once FailAt bytes have been read.
class TTestSource : public TMemoryStream {
public:
    explicit TTestSource(QByteArray data, int64_t chunk = 1 << 30, int64_t failAt = -1)
        : TMemoryStream(std::move(data)), Chunk(chunk), FailAt(failAt)
    {
    }
    int64_t Read(void *buffer, int64_t count) override
    {
        // Checked before reading, so a read that begins below FailAt is served whole and may pass
        // it; the failure comes with the next call. With FailAt 9999 and 10000 bytes of data, all
        // the data is delivered and only the read that should find the end fails. A negative
        // FailAt turns this off.
        if (FailAt >= 0 && Consumed >= FailAt)
            return -1;
        // The cap must stay above what a correct reader needs: the round-trip test decrypts 70001
        // bytes through a one-byte buffer, some 70000 calls.
        if (++Reads > 100000)
            return -1; // a reader polling an ended source fails the test instead of hanging it
        const int64_t n = TMemoryStream::Read(buffer, std::min(count, Chunk));
        Consumed += n;
        return n;
    }
    int64_t Chunk;
    int64_t FailAt;
    int64_t Consumed = 0;
    int Reads = 0;
};

// Accepts Limit bytes, then fails.
class TFullDest : public TMemoryStream {
public:
    explicit TFullDest(int64_t limit) : Limit(limit) {}
    int64_t Write(const void *buffer, int64_t count) override
    {
        // A write that would pass the limit is refused whole, with no partial write, so the stream
        // never holds more than Limit bytes.
        if (Data().size() + count > Limit)
            return -1;
        return TMemoryStream::Write(buffer, count);
    }
    int64_t Limit;
};

// Encrypts from memory with a fresh salt each time, so two calls with the same data give different
// bytes. A failure is recorded here and whatever was written is still returned.
QByteArray Encrypt(TEncryption &crypt, const QByteArray &plain)
{
    TMemoryStream src(plain);
    TMemoryStream dst;
    EXPECT_TRUE(crypt.EncryptStream(src, dst, false));
    return dst.Data();
}

// Without plain the stream is only checked and nothing is written. With it, plain receives what
// was decrypted even when the result is an error, so callers look at the result first. The length
// passed on is that of the given bytes, so a cut input also claims its shorter length.
TOpResult Decrypt(TEncryption &crypt, const QByteArray &cipher, QByteArray *plain = nullptr)
{
    TMemoryStream src(cipher);
    TMemoryStream dst;
    const TOpResult r = crypt.DecryptStreamEx(src, plain ? &dst : nullptr, cipher.size(), false, {});
    if (plain)
        *plain = dst.Data();
    return r;
}

// ---- known answers ---------------------------------------------------------

// The reference above is only as good as its primitives: pin them to
// published vectors first.
TEST(Encryption, ReferencePrimitivesMatchPublishedVectors)
{
    struct {
        const char *pwd, *salt;
        int iterations, length;
        const char *expected;
    } const pbkdf2[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    };
    // SHA-1 gives 20 bytes per derivation block. The 25-byte vector therefore reaches into a
    // second block, as the real keys do with their 34 to 66 bytes.
    for (const auto &v : pbkdf2)
        EXPECT_EQ(Hex(v.expected), Pbkdf2Sha1(v.pwd, v.salt, v.iterations, v.length)) << v.pwd << " " << v.iterations;

    const QByteArray plain = Hex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(Hex("69c4e0d86a7b0430d8cdb78070b4c55a"), AesBlock(Hex("000102030405060708090a0b0c0d0e0f"), plain));
    EXPECT_EQ(Hex("dda97ca4864cdfe06eaf70a0ec0d7191"),
              AesBlock(Hex("000102030405060708090a0b0c0d0e0f1011121314151617"), plain));
    EXPECT_EQ(Hex("8ea2b7ca516745bfeafc49904b496089"),
              AesBlock(Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), plain));

    // 1 is the first block of a stream; 256 and 257 stand on the carry into the second byte, where
    // a counter of the wrong byte order would differ.
    EXPECT_EQ(Hex("01000000000000000000000000000000"), CounterBlock(1));
    EXPECT_EQ(Hex("00010000000000000000000000000000"), CounterBlock(256));
    EXPECT_EQ(Hex("01010000000000000000000000000000"), CounterBlock(257));
}

// Salt, verifier, key-stream blocks 1, 2, ... (past the carry at 256) and
// the truncated HMAC all as computed independently, for every key mode.
TEST(Encryption, StreamMatchesIndependentComputation)
{
    const QByteArray pwd = "correct horse";
    // 4807 bytes make 300 whole blocks and one of 7 bytes, enough to pass block 256. The 1000-byte
    // buffer used below is not a multiple of 16, so every second buffer begins in the middle of a
    // key-stream block.
    const QByteArray plain = RandomBytes(16 * 300 + 7, 1);
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        TEncryption crypt(pwd, mode, 1000);
        const QByteArray out = Encrypt(crypt, plain);
        const int saltLen = 4 + 4 * mode;
        ASSERT_EQ(saltLen + 2 + plain.size() + 10, out.size());
        // The salt is random, so it is read from the output and fed to the reference. All the rest
        // of the stream follows from password, salt and data.
        EXPECT_EQ(ReferenceStream(pwd, out.left(saltLen), mode, plain), out);

        // And the other way: a stream built by the reference with a fixed salt.
        const QByteArray salt = RandomBytes(saltLen, 100 + mode);
        QByteArray back;
        EXPECT_EQ(TOpResult::orOk, Decrypt(crypt, ReferenceStream(pwd, salt, mode, plain), &back));
        EXPECT_EQ(plain, back);
    }
}

// The keys follow the standard derivation at every password length, also
// past the 64 bytes where the HMAC key becomes the password's hash, and a
// stream made that way decrypts.
TEST(Encryption, KeysFollowTheStandardDerivationAtEveryPasswordLength)
{
    const QByteArray plain = RandomBytes(1000, 7);
    for (const int length : {1, 20, 63, 64, 65, 128}) {
        // SHA-1's HMAC works on 64-byte blocks, so 63, 64 and 65 surround the point where the key
        // gets hashed. 128 is the longest password used in full.
        const QByteArray pwd = RandomBytes(length, uint32_t(length));
        for (int mode = 1; mode <= 3; ++mode) {
            SCOPED_TRACE(testing::Message() << "password " << length << " bytes, mode " << mode);
            TEncryption crypt(pwd, mode, 4096);
            const QByteArray out = Encrypt(crypt, plain);
            const int saltLen = 4 + 4 * mode;
            EXPECT_EQ(ReferenceStream(pwd, out.left(saltLen), mode, plain), out);
            QByteArray back;
            EXPECT_EQ(TOpResult::orOk,
                      Decrypt(crypt, ReferenceStream(pwd, RandomBytes(saltLen, uint32_t(length + mode)), mode, plain), &back));
            EXPECT_EQ(plain, back);
        }
    }
}

// Encrypting all-zero data exposes the raw key stream; its split into AES
// key, HMAC key and verifier is checked against PBKDF2 output directly.
TEST(Encryption, KeyStreamAndKeySplit)
{
    const QByteArray pwd = "password";
    TEncryption crypt(pwd, 1, 4096);
    TMemoryStream dst;
    ASSERT_TRUE(crypt.WriteHeader(dst));
    // 257 blocks, so the key stream runs through the carry. Zero XOR key stream is the key stream
    // itself, which EncryptBlock leaves in this buffer.
    QByteArray zeros(16 * 257, '\0');
    crypt.EncryptBlock(zeros.data(), zeros.size());
    // The encrypted data was never written to dst, which holds just 8 + 2 + 10 bytes. The
    // authentication code still covers it, because it follows what went through EncryptBlock and
    // not what reached the stream.
    ASSERT_TRUE(crypt.WriteTrailer(dst));
    const QByteArray salt = dst.Data().left(8);
    const QByteArray keys = Pbkdf2Sha1(pwd, salt, 1000, 34);
    EXPECT_EQ(keys.mid(32, 2), dst.Data().mid(8, 2));
    EXPECT_EQ(AesBlock(keys.left(16), CounterBlock(1)), zeros.left(16));
    // Block n starts at byte (n - 1) * 16, since blocks count from 1. Block 255 is the last before
    // the carry, 256 the first after it.
    EXPECT_EQ(AesBlock(keys.left(16), CounterBlock(255)), zeros.mid(254 * 16, 16));
    EXPECT_EQ(AesBlock(keys.left(16), CounterBlock(256)), zeros.mid(255 * 16, 16));
    EXPECT_EQ(AesBlock(keys.left(16), CounterBlock(257)), zeros.mid(256 * 16, 16));
    unsigned char mac[20];
    unsigned int macLen = 0;
    // For mode 1 the derived bytes 0 to 15 are the AES key, 16 to 31 the HMAC key and 32 to 33 the
    // verifier.
    HMAC(EVP_sha1(), keys.constData() + 16, 16, reinterpret_cast<const unsigned char *>(zeros.constData()),
         size_t(zeros.size()), mac, &macLen);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(mac), 10), dst.Data().right(10));
}

// ---- interoperability with an independent zip tool -------------------------

QString SevenZip()
{
    // Empty when the tool is not on the search path; the caller then skips its test.
    return QStandardPaths::findExecutable(QStringLiteral("7z"));
}

void Put16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void Put32(QByteArray &b, uint32_t v)
{
    Put16(b, uint16_t(v & 0xFFFF));
    Put16(b, uint16_t(v >> 16));
}

uint32_t Get32(const QByteArray &b, qsizetype at)
{
    // Starts with the highest byte, at + 3, and shifts it up as the lower ones follow. The cast
    // keeps bytes above 127 from being sign-extended.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

uint16_t Get16(const QByteArray &b, qsizetype at)
{
    return uint16_t(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// A one-entry zip archive around an encrypted stream: stored data,
// method 99 with the AES extra field (vendor version 2, no CRC).
QByteArray ZipAround(const QByteArray &name, const QByteArray &encrypted, int plainSize, int mode)
{
    QByteArray extra;
    // The extra field: its id, then the length of the 7 bytes that follow, which are version (2),
    // vendor letters (2), key strength (1) and the real compression method (2), here 0 for stored.
    Put16(extra, 0x9901);
    Put16(extra, 7);
    Put16(extra, 2);
    extra.append("AE");
    extra.append(char(mode));
    Put16(extra, 0);
    // These 26 bytes are the same in the local header and the central directory entry. Both must
    // agree, so one function writes them; the central entry puts one more field in front and
    // several behind.
    auto common = [&](QByteArray &h) {
        Put16(h, 51);      // version needed
        Put16(h, 1);       // encrypted
        Put16(h, 99);      // AES
        Put32(h, 0x00210000); // 1980-01-01 00:00
        Put32(h, 0);       // CRC (vendor version 2)
        // The packed size counts the whole stream with salt, verifier and authentication code, so
        // it is larger than the plain size even though the data is only stored.
        Put32(h, uint32_t(encrypted.size()));
        Put32(h, uint32_t(plainSize));
        Put16(h, uint16_t(name.size()));
        Put16(h, uint16_t(extra.size()));
    };
    QByteArray zip;
    Put32(zip, 0x04034b50);
    common(zip);
    zip += name + extra + encrypted;
    const uint32_t cdAt = uint32_t(zip.size());
    QByteArray cd;
    Put32(cd, 0x02014b50);
    Put16(cd, 51);
    common(cd);
    Put16(cd, 0);
    Put16(cd, 0);
    Put16(cd, 0);
    Put32(cd, 0);
    // The local header's offset is 0, because this single entry starts the archive.
    Put32(cd, 0);
    cd += name + extra;
    zip += cd;
    Put32(zip, 0x06054b50);
    Put32(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, uint32_t(cd.size()));
    Put32(zip, cdAt);
    Put16(zip, 0);
    return zip;
}

TEST(Encryption, InteroperatesWithIndependentZipTool)
{
    const QString tool = SevenZip();
    if (tool.isEmpty())
        GTEST_SKIP() << "7z not installed";
    const QString dir = test::MakeTempDir();
    const QByteArray plain = RandomBytes(70000, 7);
    test::WriteBytes(dir + QStringLiteral("/f.bin"), plain);
    struct {
        QString method;
        int mode;
    } const cases[] = {{QStringLiteral("AES128"), 1}, {QStringLiteral("AES192"), 2}, {QStringLiteral("AES256"), 3}};
    const QString password = QStringLiteral("S3cret pass"); // the tool takes only ASCII for zip
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        // Theirs -> ours.
        const QString theirs = QStringLiteral("%1/theirs-%2.zip").arg(dir, c.method);
        QProcess p;
        p.setWorkingDirectory(dir);
        // Level 0 stores the data without compressing it, so decrypting the entry gives the file's
        // bytes directly and the test needs no inflater.
        p.start(tool, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=") + c.method,
                       QStringLiteral("-mx=0"), QStringLiteral("-p") + password, theirs, QStringLiteral("f.bin")});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(0, p.exitCode()) << p.readAllStandardError().constData();
        const QByteArray zip = test::ReadBytes(theirs);
        ASSERT_EQ(0x04034b50u, Get32(zip, 0));
        const uint32_t size = Get32(zip, 18);
        // A local header has 30 fixed bytes, followed by the name and the extra field, whose
        // lengths stand at 26 and 28. The packed size is read at 18.
        const qsizetype dataAt = 30 + Get16(zip, 26) + Get16(zip, 28);
        TEncryption crypt(password, c.mode, 4096);
        QByteArray back;
        EXPECT_EQ(TOpResult::orOk, Decrypt(crypt, zip.mid(dataAt, size), &back));
        EXPECT_EQ(plain, back);

        // Ours -> theirs.
        const QString ours = QStringLiteral("%1/ours-%2.zip").arg(dir, c.method);
        // The object that just decrypted now encrypts with a new salt. The tool checks verifier
        // and authentication code on its own when it extracts.
        test::WriteBytes(ours, ZipAround("g.bin", Encrypt(crypt, plain), int(plain.size()), c.mode));
        QProcess x;
        x.setWorkingDirectory(dir);
        x.start(tool, {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-p") + password,
                       QStringLiteral("-o%1/out-%2").arg(dir, c.method), ours});
        ASSERT_TRUE(x.waitForFinished(60000));
        EXPECT_EQ(0, x.exitCode()) << x.readAllStandardOutput().constData();
        EXPECT_EQ(plain, test::ReadBytes(QStringLiteral("%1/out-%2/g.bin").arg(dir, c.method)));
    }
}

// ---- behaviour -------------------------------------------------------------

TEST(Encryption, RoundTripsAcrossSizesAndBuffers)
{
    // The sizes surround one AES block and the 4096-byte buffer, and include the empty stream.
    const qsizetype sizes[] = {0, 1, 15, 16, 17, 4095, 4096, 4097, 70001};
    const int32_t buffers[] = {1, 7, 16, 4096, 65536};
    for (int mode = 1; mode <= 3; ++mode) {
        for (qsizetype size : sizes) {
            const QByteArray plain = RandomBytes(size, quint32(size + mode));
            for (int b = 0; b < 5; ++b) {
                const int32_t encBuf = buffers[b];
                // Shifted by two so that the buffers always differ: 1 with 16, 7 with 4096, 16
                // with 65536, 4096 with 1 and 65536 with 7. The stream must not depend on the
                // buffer size of either side.
                const int32_t decBuf = buffers[(b + 2) % 5];
                SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size << " buffers " << encBuf
                                                << "/" << decBuf);
                TEncryption enc(QByteArray("pw"), mode, encBuf);
                TEncryption dec(QByteArray("pw"), mode, decBuf);
                // A prefix before the plaintext and after the stream: both
                // operations start at the stream's position and stop at the
                // stream's end.
                TMemoryStream src("HEAD" + plain);
                src.SetPosition(4);
                TMemoryStream dst;
                ASSERT_TRUE(enc.EncryptStream(src, dst, false));
                const QByteArray cipher = dst.Data();
                ASSERT_EQ(enc.GetHeaderSize() + size + 10, cipher.size());
                TTestSource in("XY" + cipher + "TAIL", 3000);
                in.SetPosition(2);
                TMemoryStream out;
                ASSERT_EQ(TOpResult::orOk, dec.DecryptStreamEx(in, &out, cipher.size(), false, {}));
                EXPECT_EQ(plain, out.Data());
                // The position shows that nothing of TAIL was consumed. A caller can therefore go
                // on reading what follows the stream in the same file.
                EXPECT_EQ(2 + cipher.size(), in.Position());
            }
        }
    }
}

// The key-stream position carries over between calls of any length.
TEST(Encryption, ArbitraryBlockSplits)
{
    const QByteArray plain = RandomBytes(20000, 3);
    QRandomGenerator rng(11);
    for (int round = 0; round < 5; ++round) {
        TEncryption crypt(QByteArray("split"), 2, 4096);
        TMemoryStream dst;
        ASSERT_TRUE(crypt.WriteHeader(dst));
        QByteArray data = plain;
        for (qsizetype at = 0; at < data.size();) {
            // Round 0 draws 0 or 1, so it goes byte by byte with empty calls in between; the other
            // rounds draw up to 4999. An empty call must leave the key-stream position alone.
            const qsizetype n = std::min<qsizetype>(data.size() - at, rng.bounded(round == 0 ? 2 : 5000));
            crypt.EncryptBlock(data.data() + at, n);
            at += n;
        }
        dst.Write(data.constData(), data.size());
        ASSERT_TRUE(crypt.WriteTrailer(dst));
        EXPECT_EQ(ReferenceStream("split", dst.Data().left(12), 2, plain), dst.Data());

        TMemoryStream in(dst.Data());
        ASSERT_TRUE(crypt.ReadHeader(in));
        // Mode 2 has 12 bytes of salt and 2 of verifier, so the data starts at 14. It is decrypted
        // in a separate copy, and the stream itself stands still meanwhile.
        QByteArray back = dst.Data().mid(14, plain.size());
        for (qsizetype at = 0; at < back.size();) {
            const qsizetype n = std::min<qsizetype>(back.size() - at, rng.bounded(1, 3000));
            crypt.DecryptBlock(back.data() + at, n);
            at += n;
        }
        // ReadTrailer reads the stored code from the stream's position and compares it with the
        // one gathered by DecryptBlock, so the stream has to be moved past the data first.
        in.SetPosition(14 + plain.size());
        EXPECT_TRUE(crypt.ReadTrailer(in));
        EXPECT_EQ(plain, back);
    }
}

TEST(Encryption, EmptyStreamIsHeaderAndTrailer)
{
    for (int mode = 1; mode <= 3; ++mode) {
        TEncryption crypt(QByteArray("pw"), mode, 512);
        EXPECT_EQ(SaltLength(mode) + 2, crypt.GetHeaderSize());
        EXPECT_EQ(10, crypt.GetTrailerSize());
        const QByteArray out = Encrypt(crypt, {});
        // Salt, verifier and code alone: 20, 24 and 28 bytes for modes 1, 2 and 3.
        EXPECT_EQ(16 + 4 * mode, out.size());
        // Not empty at first, so the check below proves that decrypting replaced it.
        QByteArray back = "x";
        EXPECT_EQ(TOpResult::orOk, Decrypt(crypt, out, &back));
        EXPECT_TRUE(back.isEmpty());
    }
    EXPECT_EQ(8, SaltLength(1));
    EXPECT_EQ(12, SaltLength(2));
    EXPECT_EQ(16, SaltLength(3));
    // Modes outside 1 to 3 have no salt length and give 0.
    EXPECT_EQ(0, SaltLength(0));
    EXPECT_EQ(0, SaltLength(4));
}

TEST(Encryption, WrongPasswordFailsAfterHeaderOnly)
{
    const QByteArray plain = RandomBytes(50000, 5);
    TEncryption enc(QByteArray("right"), 3, 4096);
    const QByteArray cipher = Encrypt(enc, plain);
    for (TStream *dest : {static_cast<TStream *>(nullptr), static_cast<TStream *>(new TMemoryStream)}) {
        TEncryption dec(QByteArray("wrong"), 3, 4096);
        TTestSource in(cipher);
        EXPECT_EQ(TOpResult::orError, dec.DecryptStreamEx(in, dest, cipher.size(), false, {}));
        // 16 bytes of salt and 2 of verifier. The verifier rejects the password before any data is
        // read, and so the destination stays empty.
        EXPECT_EQ(18, in.Consumed);
        if (dest) {
            EXPECT_EQ(0, dest->Size());
            delete dest;
        }
    }
    // A mode other than the stored one reads the wrong salt length.
    TEncryption otherMode(QByteArray("right"), 1, 4096);
    // Mode 1 takes 8 bytes as the salt and the next two, still part of the real 16-byte salt, as
    // the verifier.
    EXPECT_EQ(TOpResult::orError, Decrypt(otherMode, cipher));
}

// Every altered byte after the verifier is caught by the authentication
// code, with or without a destination; the data is read to its end first.
TEST(Encryption, AlteredDataFailsAuthentication)
{
    const QByteArray plain = RandomBytes(10000, 9);
    TEncryption crypt(QByteArray("pw"), 1, 4096);
    const QByteArray cipher = Encrypt(crypt, plain);
    // In mode 1 the data starts at 10. The positions are its first two bytes, one in the middle,
    // its last byte, and the first and last byte of the code.
    for (qsizetype at : {qsizetype(10), qsizetype(11), qsizetype(5000), cipher.size() - 11, cipher.size() - 10,
                         cipher.size() - 1}) {
        SCOPED_TRACE(at);
        QByteArray bad = cipher;
        bad[at] = char(bad[at] ^ 0x01);
        for (bool withDest : {false, true}) {
            TTestSource in(bad);
            TMemoryStream out;
            EXPECT_EQ(TOpResult::orError, crypt.DecryptStreamEx(in, withDest ? &out : nullptr, bad.size(), false, {}));
            // The code can be compared only after the last byte, so a destination may already hold
            // plain data when the error comes. Callers have to discard it.
            EXPECT_EQ(bad.size(), in.Consumed);
        }
    }
    QByteArray back;
    EXPECT_EQ(TOpResult::orOk, Decrypt(crypt, cipher, &back)) << "the object serves the next stream after a failure";
    EXPECT_EQ(plain, back);
    EXPECT_EQ(TOpResult::orOk, Decrypt(crypt, cipher)) << "null destination only checks";
}

TEST(Encryption, SourceEndingEarlyFailsWithoutWaiting)
{
    const QByteArray plain = RandomBytes(9000, 13);
    TEncryption crypt(QByteArray("pw"), 2, 1000);
    const QByteArray cipher = Encrypt(crypt, plain);
    // Cuts at nothing, inside the salt, right after the 14-byte header, one data byte later,
    // inside the data, just before the code and one byte before the end.
    for (qsizetype cut : {qsizetype(0), qsizetype(5), qsizetype(14), qsizetype(15), qsizetype(4000),
                          cipher.size() - 10, cipher.size() - 1}) {
        SCOPED_TRACE(cut);
        TTestSource in(cipher.left(cut), 100);
        TMemoryStream out;
        EXPECT_EQ(TOpResult::orError, crypt.DecryptStreamEx(in, &out, cipher.size(), false, {}));
        // The whole stream has 9024 bytes, about 91 reads of 100, so 200 leaves room for a correct
        // reader and none for one that keeps asking.
        EXPECT_LT(in.Reads, 200) << "no polling once the source has ended";
    }
    // A claimed length below header plus trailer, or one cut short.
    for (int64_t len : {int64_t(0), int64_t(23), int64_t(-5)})
        EXPECT_EQ(TOpResult::orError, Decrypt(crypt, cipher.left(len < 0 ? 0 : len)));
    TMemoryStream in(cipher);
    // The bytes are all there, but with a length one too small the last data byte is taken for the
    // start of the code, so the comparison fails.
    EXPECT_EQ(TOpResult::orError, crypt.DecryptStreamEx(in, nullptr, cipher.size() - 1, false, {}));
}

TEST(Encryption, ReadAndWriteErrorsGiveError)
{
    const QByteArray plain = RandomBytes(10000, 17);
    TEncryption crypt(QByteArray("pw"), 1, 1024);
    const QByteArray cipher = Encrypt(crypt, plain);
    // Fails at the first read, after two full buffers of 1024, and once all the data has been
    // read. In the last case an error must not be taken for the end of the source.
    for (int64_t failAt : {int64_t(0), int64_t(2048), int64_t(9999)}) {
        TTestSource src(plain, 1 << 30, failAt);
        TMemoryStream dst;
        EXPECT_EQ(TOpResult::orError, crypt.EncryptStreamEx(src, dst, false, {})) << failAt;
    }
    // The points are the salt, the first data byte after the 10-byte header, the middle of the
    // data and the start of the code.
    for (int64_t failAt : {int64_t(0), int64_t(10), int64_t(3000), int64_t(cipher.size() - 10)}) {
        TTestSource src(cipher, 1 << 30, failAt);
        TMemoryStream dst;
        EXPECT_EQ(TOpResult::orError, crypt.DecryptStreamEx(src, &dst, cipher.size(), false, {})) << failAt;
    }
    // The last limit is one byte below the full stream, so header and data fit and the error comes
    // at the very end. A success there would leave a stream without a complete code.
    for (int64_t limit : {int64_t(0), int64_t(5), int64_t(3000), int64_t(cipher.size() - 1)}) {
        TMemoryStream src(plain);
        TFullDest dst(limit);
        EXPECT_EQ(TOpResult::orError, crypt.EncryptStreamEx(src, dst, false, {})) << limit;
    }
    TMemoryStream src(cipher);
    TFullDest dst(100);
    EXPECT_EQ(TOpResult::orError, crypt.DecryptStreamEx(src, &dst, cipher.size(), false, {}));
}

TEST(Encryption, TwoEncryptionsDiffer)
{
    const QByteArray plain(1000, 'a');
    TEncryption crypt(QByteArray("same"), 1, 4096);
    const QByteArray a = Encrypt(crypt, plain);
    const QByteArray b = Encrypt(crypt, plain);
    EXPECT_NE(a.left(8), b.left(8));
    // The block counter starts at 1 in every stream, so only the salt keeps two streams under one
    // password from sharing a key stream. Equal data must therefore encrypt differently.
    EXPECT_NE(a.mid(10, 1000), b.mid(10, 1000));
    QByteArray backA, backB;
    EXPECT_EQ(TOpResult::orOk, Decrypt(crypt, a, &backA));
    EXPECT_EQ(TOpResult::orOk, Decrypt(crypt, b, &backB));
    EXPECT_EQ(plain, backA);
    EXPECT_EQ(plain, backB);
}

// A run encrypts file after file with one object, which derives the keys of
// the next stream ahead: every stream must still get its own salt, the keys
// of its own key mode, and open with another object.
TEST(Encryption, ManyStreamsOfOneObjectEachOpen)
{
    const QByteArray plain = RandomBytes(5000, 7);
    TEncryption crypt(QByteArray("run password"), 3, 4096);
    TEncryption reader(QByteArray("run password"), 3, 4096);
    QList<QByteArray> salts;
    for (int i = 0; i < 8; ++i) {
        const int mode = i == 5 ? 1 : 3; // a mode change drops the keys made ahead
        crypt.SetKeyMode(mode);
        const QByteArray cipher = Encrypt(crypt, plain);
        ASSERT_EQ(cipher.size(), SaltLength(mode) + 2 + plain.size() + 10) << i;
        const QByteArray salt = cipher.left(SaltLength(mode));
        EXPECT_FALSE(salts.contains(salt)) << i;
        salts.append(salt);
        reader.SetKeyMode(mode);
        QByteArray back;
        EXPECT_EQ(TOpResult::orOk, Decrypt(reader, cipher, &back)) << i;
        EXPECT_EQ(back, plain) << i;
    }
    // Headers written back to back with the mode changing every time: keys
    // made ahead for one mode must never serve another.
    QList<QByteArray> ciphers;
    // Modes 1, 2 and 3 take turns, so no header has the mode of the one before it.
    for (int i = 0; i < 30; ++i) {
        crypt.SetKeyMode(1 + i % 3);
        ciphers.append(Encrypt(crypt, "x"));
    }
    for (int i = 0; i < 30; ++i) {
        reader.SetKeyMode(1 + i % 3);
        QByteArray back;
        EXPECT_EQ(TOpResult::orOk, Decrypt(reader, ciphers[i], &back)) << i;
        EXPECT_EQ(back, QByteArray("x")) << i;
    }
}

// Bytes past the 128th are ignored, so a 200-byte password and its first 128 bytes open each
// other's streams. One byte fewer is another password, which shows that the limit is not lower.
TEST(Encryption, PasswordKeepsFirst128Bytes)
{
    QByteArray longPwd;
    for (int i = 0; i < 200; ++i)
        longPwd.append(char('A' + i % 26));
    TEncryption enc(longPwd, 3, 4096);
    const QByteArray cipher = Encrypt(enc, "data");
    TEncryption first128(longPwd.left(128), 3, 4096);
    EXPECT_EQ(TOpResult::orOk, Decrypt(first128, cipher));
    TEncryption first127(longPwd.left(127), 3, 4096);
    EXPECT_EQ(TOpResult::orError, Decrypt(first127, cipher));
    EXPECT_EQ(ReferenceStream(longPwd.left(128), cipher.left(16), 3, "data"), cipher);
}

// A request outside 1 to 3 lets the password length choose: below 32 bytes mode 1, from 32 mode 2,
// from 48 mode 3. An explicit mode ignores the length.
TEST(Encryption, KeyModeFromPasswordLength)
{
    struct {
        int length, mode;
    } const cases[] = {{0, 1}, {1, 1}, {31, 1}, {32, 2}, {47, 2}, {48, 3}, {128, 3}, {200, 3}};
    for (const auto &c : cases) {
        for (int32_t request : {0, -1, 4}) {
            TEncryption crypt(QByteArray(c.length, 'p'), request, 16);
            EXPECT_EQ(c.mode, crypt.KeyMode()) << c.length << " " << request;
            EXPECT_TRUE(crypt.FixedKey()) << "the constructor always leaves FixedKey set";
            crypt.SetKeyMode(2);
            EXPECT_EQ(2, crypt.KeyMode());
            EXPECT_TRUE(crypt.FixedKey());
            crypt.SetKeyMode(request);
            EXPECT_EQ(c.mode, crypt.KeyMode());
            // Here setter and constructor differ: the same request passed to SetKeyMode clears the
            // flag, while the constructor leaves it set.
            EXPECT_FALSE(crypt.FixedKey());
        }
    }
    for (int32_t mode = 1; mode <= 3; ++mode) {
        TEncryption crypt(QByteArray(60, 'p'), mode, 16);
        EXPECT_EQ(mode, crypt.KeyMode());
        EXPECT_TRUE(crypt.FixedKey());
    }
    // A text password counts its 8-bit bytes: 16 two-byte characters are 32.
    TEncryption utf8(QString(16, QChar(0x3A9)), 0, 16);
    EXPECT_EQ(2, utf8.KeyMode());
}

// A password given as text may have been used as Windows-1252 or as UTF-8 bytes, so a reader with
// the text has to open streams made with either. Encrypting uses one form only, the one
// PasswordToAnsi returns.
TEST(Encryption, TextPasswordsInEitherEncoding)
{
    const QByteArray plain = RandomBytes(3000, 21);
    struct {
        QString text;
        QByteArray bytesUsedToEncrypt;
    } const cases[] = {
        {QStringLiteral("Gr\u00fc\u00dfe"), PasswordToAnsi(QStringLiteral("Gr\u00fc\u00dfe"))},
        {QStringLiteral("Gr\u00fc\u00dfe"), QStringLiteral("Gr\u00fc\u00dfe").toUtf8()},
        {QStringLiteral("\u03a9mega"), QStringLiteral("\u03a9mega").toUtf8()},
        {QStringLiteral("plain"), QByteArray("plain")},
    };
    // The literal is split because the letter e is a hex digit and would otherwise become part of
    // the escape before it.
    EXPECT_EQ(QByteArray("Gr\xfc\xdf" "e"), cases[0].bytesUsedToEncrypt) << "fits Windows-1252";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytesUsedToEncrypt.toHex().constData());
        TEncryption byBytes(c.bytesUsedToEncrypt, 1, 1024);
        const QByteArray cipher = Encrypt(byBytes, plain);
        TEncryption byText(c.text, 1, 1024);
        QByteArray back;
        EXPECT_EQ(TOpResult::orOk, Decrypt(byText, cipher, &back));
        EXPECT_EQ(plain, back);
        // Text encrypts under its primary form, which a byte password opens.
        TEncryption again(c.text, 1, 1024);
        const QByteArray mine = Encrypt(again, plain);
        TEncryption primary(PasswordToAnsi(c.text), 1, 1024);
        EXPECT_EQ(TOpResult::orOk, Decrypt(primary, mine));
        // A sibling (for a copy running beside) knows both forms and the
        // mode chosen from the password, and writes what the text opens.
        TEncryption automatic(c.text, 0, 1024);
        const std::shared_ptr<TEncryption> sibling = automatic.Sibling();
        EXPECT_EQ(automatic.KeyMode(), sibling->KeyMode());
        EXPECT_EQ(automatic.FixedKey(), sibling->FixedKey());
        EXPECT_EQ(TOpResult::orOk, Decrypt(*sibling, cipher));
        EXPECT_EQ(TOpResult::orOk, Decrypt(byText, Encrypt(*sibling, plain)));
    }
    // Differs from the next password only in the case of its last letter; trying two encodings
    // must not make the comparison any looser.
    TEncryption other(QStringLiteral("Gr\u00fc\u00dfE"), 1, 1024);
    TEncryption enc(QStringLiteral("Gr\u00fc\u00dfe"), 1, 1024);
    EXPECT_EQ(TOpResult::orError, Decrypt(other, Encrypt(enc, plain)));
}

// The walk makes the next copy's object with Sibling() while the copy
// worker verifies with this one, setting the key mode of the file it
// reads: the sibling has the mode the object was made with, whatever the
// worker does meanwhile, and the two never touch the same state.
TEST(Encryption, SiblingKeepsTheConstructedModeWhileAVerifySetsAnother)
{
    struct {
        int pwdLength, request, mode;
    } const cases[] = {{20, 3, 3}, {20, 0, 1}, {50, 0, 3}, {40, 1, 1}};
    const QByteArray plain = RandomBytes(3000, 41);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pwdLength << " " << c.request);
        TEncryption crypt(QByteArray(c.pwdLength, 'k'), c.request, 1024);
        // Files written under every mode, as a verify meets them.
        std::vector<QByteArray> files;
        for (int32_t m = 1; m <= 3; ++m) {
            TEncryption writer(QByteArray(c.pwdLength, 'k'), m, 1024);
            files.push_back(Encrypt(writer, plain));
        }
        std::atomic<bool> stop{false};
        std::atomic<int> verified{0};
        std::thread worker([&] {
            // Runs at least 6 rounds even if stop is set before the thread starts. Each mode is
            // then verified twice, which the count after the join relies on.
            for (int i = 0; !stop.load() || i < 6; ++i) {
                crypt.SetKeyMode(i % 3 + 1);
                if (Decrypt(crypt, files[size_t(i % 3)]) == TOpResult::orOk)
                    ++verified;
            }
        });
        std::vector<int32_t> siblingModes;
        // Only the modes are collected while the worker runs; they are judged after the join, when
        // the worker can no longer change anything.
        for (int i = 0; i < 200; ++i)
            siblingModes.push_back(crypt.Sibling()->KeyMode());
        stop = true;
        worker.join();
        EXPECT_GE(verified.load(), 6);
        EXPECT_TRUE(std::all_of(siblingModes.begin(), siblingModes.end(), [&](int32_t m) { return m == c.mode; }));
        // Also once the worker has left another mode behind.
        crypt.SetKeyMode(c.mode % 3 + 1);
        const std::shared_ptr<TEncryption> sibling = crypt.Sibling();
        EXPECT_EQ(c.mode, sibling->KeyMode());
        EXPECT_TRUE(sibling->FixedKey());
        EXPECT_EQ(TOpResult::orOk, Decrypt(*sibling, files[size_t(c.mode - 1)]));
    }
}

TEST(Encryption, CancelGivesUserBreak)
{
    const QByteArray plain = RandomBytes(10000, 23);
    TEncryption crypt(QByteArray("pw"), 1, 1000);
    const QByteArray cipher = Encrypt(crypt, plain);
    int asked = 0;
    const TStatusEvent cancelSecond = [&asked] { return ++asked == 2; };
    TMemoryStream src(plain), dst;
    EXPECT_EQ(TOpResult::orUserBreak, crypt.EncryptStreamEx(src, dst, false, cancelSecond));
    EXPECT_EQ(2, asked);
    // The callback is asked after each block is written, so answering yes the second time leaves
    // two blocks of 1000 bytes behind the header.
    EXPECT_EQ(crypt.GetHeaderSize() + 2000, dst.Size()) << "no trailer after a cancel";

    asked = 0;
    TMemoryStream in(cipher), out;
    EXPECT_EQ(TOpResult::orUserBreak, crypt.DecryptStreamEx(in, &out, cipher.size(), false, cancelSecond));
    // Cancelled data has not been authenticated, because the code at the end was never reached.
    EXPECT_EQ(2000, out.Size());

    const TStatusEvent never = [] { return false; };
    TMemoryStream in2(cipher), out2;
    EXPECT_EQ(TOpResult::orOk, crypt.DecryptStreamEx(in2, &out2, cipher.size(), false, never));
    EXPECT_EQ(plain, out2.Data());
}

TEST(Encryption, PauseGateAndProgressPerBlock)
{
    const QByteArray plain = RandomBytes(2500, 29);
    TEncryption crypt(QByteArray("pw"), 1, 1000);
    int gates = 0;
    std::vector<std::pair<TFileAction, int64_t>> reports;
    std::vector<bool> limits;
    crypt.Event = [&gates] { ++gates; };
    crypt.OnProgress = [&](TFileAction a, int64_t n, bool limit) {
        reports.emplace_back(a, n);
        limits.push_back(limit);
    };
    TMemoryStream src(plain), dst;
    ASSERT_EQ(TOpResult::orOk, crypt.EncryptStreamEx(src, dst, true, {}));
    // 2500 bytes through a 1000-byte buffer are blocks of 1000, 1000 and 500. The gate is passed
    // once for each, and the reports carry the running total rather than the block's size.
    EXPECT_EQ(3, gates);
    const std::vector<std::pair<TFileAction, int64_t>> enc = {
        {TFileAction::acEncrypt, 1000}, {TFileAction::acEncrypt, 2000}, {TFileAction::acEncrypt, 2500}};
    EXPECT_EQ(enc, reports);
    // The flag given to the operation arrives unchanged in every report: true for this encryption,
    // false for the decryption below.
    EXPECT_EQ(std::vector<bool>(3, true), limits);

    gates = 0;
    reports.clear();
    limits.clear();
    QByteArray back;
    TMemoryStream in(dst.Data()), out;
    ASSERT_EQ(TOpResult::orOk, crypt.DecryptStreamEx(in, &out, dst.Size(), false, {}));
    EXPECT_EQ(3, gates);
    const std::vector<std::pair<TFileAction, int64_t>> dec = {
        {TFileAction::acDecrypt, 1000}, {TFileAction::acDecrypt, 2000}, {TFileAction::acDecrypt, 2500}};
    EXPECT_EQ(dec, reports);
    EXPECT_EQ(std::vector<bool>(3, false), limits);

    // A source that is a multiple of the buffer ends with an empty read.
    gates = 0;
    TMemoryStream even(plain.left(2000)), evenOut;
    ASSERT_EQ(TOpResult::orOk, crypt.EncryptStreamEx(even, evenOut, false, {}));
    // Two full buffers do not show that the source has ended, so a third round passes the gate and
    // reads nothing.
    EXPECT_EQ(3, gates);

    // A callback that throws ends the operation with an error.
    crypt.OnProgress = [](TFileAction, int64_t, bool) { throw std::runtime_error("boom"); };
    TMemoryStream s2(plain), d2;
    // The exception stops inside the operation and comes back as a result, so callers need no
    // handler for what their callback throws.
    EXPECT_EQ(TOpResult::orError, crypt.EncryptStreamEx(s2, d2, false, {}));
}

// Short reads from the source (pipes, network streams) fill the buffer
// before a block counts as the last.
TEST(Encryption, ShortReadsDoNotEndTheStream)
{
    const QByteArray plain = RandomBytes(10000, 31);
    TEncryption crypt(QByteArray("pw"), 1, 4096);
    // A 4096-byte buffer takes 13 such reads to fill. Taking the first short one for the end would
    // leave 333 bytes of data and a valid code over them, a loss no later check would notice.
    TTestSource src(plain, 333);
    TMemoryStream dst;
    ASSERT_TRUE(crypt.EncryptStream(src, dst, false));
    EXPECT_EQ(crypt.GetHeaderSize() + plain.size() + 10, dst.Size());
}

TEST(Encryption, TrailerWithoutHeaderFails)
{
    TEncryption crypt(QByteArray("pw"), 1, 64);
    TMemoryStream dst;
    QByteArray data = "abc";
    // Encrypting without a header is tolerated, but the trailer is refused and writes nothing.
    crypt.EncryptBlock(data.data(), data.size());
    EXPECT_FALSE(crypt.WriteTrailer(dst));
    EXPECT_EQ(0, dst.Size());
    // Two trailers for one header: the second has nothing to finish.
    ASSERT_TRUE(crypt.WriteHeader(dst));
    EXPECT_TRUE(crypt.WriteTrailer(dst));
    // The first trailer closes the stream, so every stream needs its own WriteHeader.
    EXPECT_FALSE(crypt.WriteTrailer(dst));
}

// Random and cut-off streams never crash and never pass.
TEST(Encryption, FuzzedStreams)
{
    QRandomGenerator rng(37);
    TEncryption crypt(QByteArray("pw"), 1, 256);
    const QByteArray good = Encrypt(crypt, RandomBytes(700, 41));
    for (int i = 0; i < 300; ++i) {
        QByteArray data;
        if (i % 2 == 0) {
            data = RandomBytes(rng.bounded(0, 800), quint32(i));
        } else {
            // The upper bound is exclusive, so at least one byte of the 720 is missing. Every
            // second of these cases also has one byte overwritten.
            data = good.left(rng.bounded(0, int(good.size())));
            if (!data.isEmpty() && i % 4 == 1)
                data[rng.bounded(int(data.size()))] = char(rng.bounded(256));
        }
        crypt.SetKeyMode(1 + i % 3);
        // Every third case claims the true length and has mode 1, the mode of the good stream, so
        // its cut versions can get past the verifier into the data. The others claim anything from
        // -10 to 999.
        const int64_t claimed = i % 3 == 0 ? data.size() : rng.bounded(-10, 1000);
        TMemoryStream in(data);
        TMemoryStream out;
        // Every fifth case runs without a destination, so the check-only path meets the same
        // input.
        EXPECT_EQ(TOpResult::orError, crypt.DecryptStreamEx(in, i % 5 ? &out : nullptr, claimed, false, {}));
    }
}

} // namespace
} // namespace vl
