/*
 * Turns the bytes of a text file into a QString and back, in UTF-8 with or without a byte-order
 * mark, UTF-16 in either byte order, or Windows-1252. DecodeText finds the encoding by going from
 * the surest sign to the weakest and ends at Windows-1252, which has a character for every byte,
 * so decoding always gives a text. The encoding it reports can be handed to EncodeText to save in
 * the same form, except that UTF-16 gets a mark even if it was read without one. EncodeText tells
 * through ok whether the whole text could be expressed.
 */
#include "core/TextEncoding.h"

#include "platform/FileNames.h"

#include <QHash>

#include <algorithm>

namespace vl {

namespace {

// Windows-1252 bytes 80..9F; the rest of the code page equals Latin-1.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

const QHash<char16_t, char> &Reverse1252()
{
    // Built once, on first use, from the table that decoding uses, so the two directions cannot
    // drift apart.
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        for (int i = 0; i < 32; ++i)
            t.insert(kHigh1252[i], char(0x80 + i));
        return t;
    }();
    return table;
}

QString DecodeUtf16(const char *data, qsizetype size, bool bigEndian)
{
    // Unit by unit, without validation: lone surrogates are kept.
    const qsizetype n = size / 2;
    // An odd last byte is dropped by the halving. The buffer may start uninitialized because the
    // loop fills all n units.
    QString out(n, Qt::Uninitialized);
    QChar *dst = out.data();
    // Bytes must be read as unsigned: a signed char from 0x80 up would be sign-extended and
    // overwrite the other half of the unit.
    auto p = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < n; ++i, p += 2)
        dst[i] = QChar(bigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]));
    return out;
}

QByteArray EncodeUtf16(const QString &text, bool bigEndian)
{
    QByteArray out;
    out.reserve(2 + text.size() * 2);
    out.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char lo = char(u & 0xFF), hi = char(u >> 8);
        if (bigEndian) {
            out.append(hi);
            out.append(lo);
        } else {
            out.append(lo);
            out.append(hi);
        }
    }
    return out;
}

} // namespace

QString DecodeWindows1252(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // Byte 0x80 becomes U+20AC through the table, while 0xE9 is U+00E9 directly.
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh1252[b - 0x80]) : QChar(char16_t(b));
    }
    return out;
}

QByteArray EncodeWindows1252(const QString &text, bool *ok)
{
    if (ok)
        *ok = true;
    QByteArray out;
    out.reserve(text.size());
    const auto &reverse = Reverse1252();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // U+0080 to U+009F are kept out of the direct range because most of those bytes mean other
        // characters. U+0081 still finds its byte in the table, U+0080 has none.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        const auto it = reverse.constFind(u);
        if (it != reverse.constEnd()) {
            out.append(*it);
        } else {
            // Encoding goes on after a loss, so the caller gets the whole text with "?" in the
            // gaps. A character stored as a surrogate pair leaves two of them.
            out.append('?');
            if (ok)
                *ok = false;
        }
    }
    return out;
}

// UTF-16 without a byte-order mark, as some editors save it, told by its
// zero bytes: text in UTF-8 or an 8-bit code page has none, while UTF-16
// text with ASCII in it (every INI file) has them all on one side of each
// character. 1 little-endian, -1 big-endian, 0 neither.
static int Utf16ByContent(const QByteArray &bytes)
{
    // Rounded down to whole units and capped at 64 KB, which bounds the scan of a large file.
    const qsizetype n = std::min<qsizetype>(bytes.size() & ~qsizetype(1), 64 * 1024);
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (bytes[i] == 0)
            ++((i % 2) == 0 ? evenZeros : oddZeros);
    // "A" in little-endian is 41 00, its zero at an odd index. Zeros on both sides, as a NUL
    // character in UTF-16 leaves, settle nothing and give 0.
    if (oddZeros > 0 && evenZeros == 0)
        return 1;
    if (evenZeros > 0 && oddZeros == 0)
        return -1;
    return 0;
}

QString DecodeText(const QByteArray &bytes, TTextEncoding *found)
{
    // The zero-byte test must come before the UTF-8 test: a zero byte is valid UTF-8, so unmarked
    // UTF-16 holding only ASCII would pass as UTF-8 with a NUL beside each letter.
    TTextEncoding enc;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        enc = TTextEncoding::teUtf8Bom;
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        enc = TTextEncoding::teUtf16LE;
        text = DecodeUtf16(bytes.constData() + 2, bytes.size() - 2, false);
    } else if (bytes.startsWith("\xFE\xFF")) {
        enc = TTextEncoding::teUtf16BE;
        text = DecodeUtf16(bytes.constData() + 2, bytes.size() - 2, true);
    } else if (const int order = Utf16ByContent(bytes); order != 0) {
        enc = order > 0 ? TTextEncoding::teUtf16LE : TTextEncoding::teUtf16BE;
        text = DecodeUtf16(bytes.constData(), bytes.size(), order < 0);
    } else if (IsValidUtf8(bytes)) {
        enc = TTextEncoding::teUtf8;
        text = QString::fromUtf8(bytes);
    } else {
        enc = TTextEncoding::teWindows1252;
        text = DecodeWindows1252(bytes);
    }
    if (found)
        *found = enc;
    return text;
}

QByteArray EncodeText(const QString &text, TTextEncoding encoding, bool *ok)
{
    // Stays true for UTF-16, which copies the units as they are, lone surrogates included; the
    // other encodings set it again.
    if (ok)
        *ok = true;
    switch (encoding) {
    case TTextEncoding::teUtf8Bom:
        if (ok)
            *ok = text.isValidUtf16();
        return QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8();
    case TTextEncoding::teUtf16LE:
        return EncodeUtf16(text, false);
    case TTextEncoding::teUtf16BE:
        return EncodeUtf16(text, true);
    case TTextEncoding::teWindows1252:
        return EncodeWindows1252(text, ok);
    case TTextEncoding::teUtf8:
        break;
    }
    // A lone surrogate (an escaped file-name byte) has no UTF-8 form.
    if (ok)
        *ok = text.isValidUtf16();
    return text.toUtf8();
}

} // namespace vl
