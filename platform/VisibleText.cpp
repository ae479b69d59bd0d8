#include "platform/VisibleText.h"

namespace vl {

namespace {

// Characters written as "\u{HHHH}": they are invisible, break the line or
// change the order in which the rest of a line is shown. Every format
// character (category Cf: the bidirectional controls, zero-width
// characters, the soft hyphen, invisible operators, tag characters) is
// one of them.
bool IsHiddenOrReordering(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029
           || (c >= 0xAD && QChar::category(c) == QChar::Other_Format);
}

bool NeedsEscape(char16_t c)
{
    return c < 0x20 || c == 0x7F || c == u'\\' || QChar::isSurrogate(c) || IsHiddenOrReordering(c);
}

QString Hex(uint value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString VisibleText(const QString &text)
{
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !NeedsEscape(s[first].unicode()))
        ++first;
    if (first == n)
        return text;
    QString out;
    out.reserve(n + 16);
    out.append(s, first);
    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, s[i + 1].unicode());
            if (IsHiddenOrReordering(code))
                out += QStringLiteral("\\u{") + Hex(code, 4) + QLatin1Char('}');
            else
                out.append(s + i, 2);
            ++i;
        } else if (!NeedsEscape(c)) {
            out.append(s[i]);
        } else if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c < 0x80) {
            out += QStringLiteral("\\x") + Hex(c, 2);
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += QStringLiteral("\\x") + Hex(c - 0xDC00, 2);
        } else {
            out += QStringLiteral("\\u{") + Hex(c, 4) + QLatin1Char('}');
        }
    }
    return out;
}

} // namespace vl
