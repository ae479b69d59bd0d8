/*
 * Converts file names between raw bytes and QString so that names that are not valid UTF-8 survive
 * the round trip. Decoding maps each byte outside a valid sequence to a lone low surrogate in
 * U+DC80..U+DCFF, and encoding turns these back into the same bytes. Both directions try plain
 * ASCII first, then ordinary UTF-8, and go character by character only when escapes are involved.
 * The record field functions add a percent layer on top, which keeps tabs and line breaks out of a
 * field.
 */
#include "platform/FileNames.h"

#include <cstring>

namespace vl {

namespace {

// Length of the valid UTF-8 sequence at p (1..4), or 0 when invalid.
int ValidSequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // The second byte's range rules out overlong forms after E0 and F0, and values above
        // U+10FFFF after F4.
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (end - p < len)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return len;
}

// Most names are plain ASCII: they need neither the UTF-8 check nor the
// escaped bytes, only a widening or narrowing of each character.
bool IsAsciiBytes(const char *data, qsizetype size)
{
    unsigned char any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= static_cast<unsigned char>(data[i]);
    return any < 0x80;
}

bool IsAsciiText(const QString &text)
{
    const ushort *s = text.utf16();
    ushort any = 0;
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        any |= s[i];
    return any < 0x80;
}

} // namespace

bool IsValidUtf8(const char *data, qsizetype size)
{
    auto p = reinterpret_cast<const unsigned char *>(data);
    const auto end = p + size;
    while (p < end) {
        const int n = ValidSequenceLength(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

QByteArray EncodeRecordField(const QString &path)
{
    // '%' goes first, or the signs added by the later replacements would be escaped again.
    return EncodeFileName(path).replace('%', "%25").replace('\n', "%0A").replace('\r', "%0D").replace('\t', "%09");
}

QString DecodeRecordField(const QByteArray &field)
{
    // "%25" goes last: a name holding the text "%09" is stored as "%2509" and must come back as
    // "%09", not as a tab.
    return DecodeFileName(
        QByteArray(field).replace("%09", "\t").replace("%0D", "\r").replace("%0A", "\n").replace("%25", "%"));
}

QString DecodeFileName(const char *data, qsizetype size)
{
    if (IsAsciiBytes(data, size))
        return QString::fromLatin1(data, size);
    if (IsValidUtf8(data, size))
        return QString::fromUtf8(data, size);
    QString out;
    out.reserve(size);
    auto p = reinterpret_cast<const unsigned char *>(data);
    const auto end = p + size;
    while (p < end) {
        const int n = ValidSequenceLength(p, end);
        if (n == 0) {
            // ASCII bytes are valid on their own, so *p is at least 0x80 here: FF becomes U+DCFF.
            out.append(QChar(ushort(0xDC00 + *p)));
            ++p;
        } else {
            out.append(QString::fromUtf8(reinterpret_cast<const char *>(p), n));
            p += n;
        }
    }
    return out;
}

QByteArray EncodeFileName(const QString &name)
{
    if (IsAsciiText(name))
        return name.toLatin1();
    if (!HasEscapedBytes(name))
        return name.toUtf8();
    QByteArray out;
    out.reserve(name.size() * 3);
    const QChar *s = name.constData();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const ushort u = s[i].unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {
            out.append(char(u - 0xDC00));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && s[i + 1].isLowSurrogate()) {
            out.append(QStringView(s + i, 2).toUtf8());
            ++i;
        } else {
            out.append(QStringView(s + i, 1).toUtf8());
        }
    }
    return out;
}

bool HasEscapedBytes(const QString &name)
{
    const QChar *s = name.constData();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const ushort u = s[i].unicode();
        // A real pair is skipped whole, since its low half may lie in the escape range: U+10080 is
        // D800 DC80.
        if (QChar::isHighSurrogate(u) && i + 1 < n && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (u >= 0xDC80 && u <= 0xDCFF)
            return true;
    }
    return false;
}

QStringList CommandLineArguments(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << DecodeFileName(argv[i], qsizetype(std::strlen(argv[i])));
    return args;
}

} // namespace vl
