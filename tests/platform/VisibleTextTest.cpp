/*
 * Checks that VisibleText turns a text into one line on which nothing is hidden, and that no two
 * of a set of look-alike texts end up the same. The first test compares a table of inputs with
 * their exact shown forms; the second compares shown forms only with each other. Raw bytes enter
 * through DecodeFileName, so the tests also fix how the two functions work together: a byte that
 * is no UTF-8 has to come out of VisibleText as that byte.
 */
#include "platform/FileNames.h"
#include "platform/VisibleText.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

using namespace vl;
using namespace Qt::StringLiterals;

// Every text shown as a line: what could break the line, hide or reorder
// characters, or make two names read alike is escaped; the rest stays.
TEST(VisibleText, EscapesWhatCouldForgeOrHide)
{
    // Shown doubles its backslashes for C++: the source text a\\nb is a\nb on screen. A backslash
    // in the input is itself doubled, which keeps a typed \n apart from an escaped line break.
    const struct {
        const char *Label;
        QString Text;
        QString Shown;
    } cases[] = {
        {"plain", u"Documents/letter.odt"_s, u"Documents/letter.odt"_s},
        {"empty", QString(), QString()},
        {"UTF-8 and a pair", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80"), QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80")},
        {"line breaks and tab", u"a\nb\r\nc\td"_s, u"a\\nb\\r\\nc\\td"_s},
        {"backslash", u"bs\\nX"_s, u"bs\\\\nX"_s},
        {"other C0 and DEL", QString(QChar(0)) + u"\x01\x07\x1b[2J\x7f"_s, u"\\x00\\x01\\x07\\x1B[2J\\x7F"_s},
        {"C1 controls", u"\u0080\u0085\u009f"_s, u"\\u{0080}\\u{0085}\\u{009F}"_s},
        {"line and paragraph separators", u"a\u2028b\u2029"_s, u"a\\u{2028}b\\u{2029}"_s},
        {"bidi embeddings and overrides", u"\u202a\u202b\u202c\u202d\u202e"_s,
         u"\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{202E}"_s},
        {"bidi isolates and marks", u"\u2066\u2067\u2068\u2069\u200e\u200f\u061c"_s,
         u"\\u{2066}\\u{2067}\\u{2068}\\u{2069}\\u{200E}\\u{200F}\\u{061C}"_s},
        {"zero width", u"a\u200bb\u200cc\u200dd\u2060e\ufeff"_s,
         u"a\\u{200B}b\\u{200C}c\\u{200D}d\\u{2060}e\\u{FEFF}"_s},
        {"invoice reversed", u"invoice\u202Efdp.exe"_s, u"invoice\\u{202E}fdp.exe"_s},
        {"bytes that are no UTF-8", DecodeFileName(QByteArray("caf\xe9-\xff\x80")), u"caf\\xE9-\\xFF\\x80"_s},
        {"lone surrogates that are no byte", QString(QChar(0xD800)) + u"x"_s + QChar(0xDC10),
         u"\\u{D800}x\\u{DC10}"_s},
        {"other format characters", u"aX\u2062Y\u00adz\u180e\u206a\u0600\ufff9"_s,
         u"aX\\u{2062}Y\\u{00AD}z\\u{180E}\\u{206A}\\u{0600}\\u{FFF9}"_s},
        {"tag characters and other format characters beyond the BMP",
         QString::fromUcs4(U"flag\U000E0067\U000E007Fx\U0001D173"),
         u"flag\\u{E0067}\\u{E007F}x\\u{1D173}"_s},
        {"neighbours of the escaped ranges", u"\u00a0\u00ac\u00ae\u00e9\u2027\u202f\u2065\u200a"_s + QString::fromUcs4(U"\U000E0100"),
         u"\u00a0\u00ac\u00ae\u00e9\u2027\u202f\u2065\u200a"_s + QString::fromUcs4(U"\U000E0100")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VisibleText(c.Text), c.Shown) << c.Label;
}

// Different names never read alike: the byte 0xE9, the character U+00E9
// and the text "\xE9" each have their own form.
TEST(VisibleText, KeepsDifferentNamesApart)
{
    const QStringList names = {
        DecodeFileName(QByteArray("\xe9")), u"\u00e9"_s, u"\\xE9"_s, u"\u0085"_s, DecodeFileName(QByteArray("\x85")),
        u"a\nb"_s, u"a\\nb"_s, u"a\\\\nb"_s,
    };
    QStringList shown;
    for (const QString &n : names)
        shown << VisibleText(n);
    // The set drops duplicates, so the sizes match only while the shown forms are all different;
    // the joined list tells which two met.
    EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size()) << shown.join(u' ').toStdString();
}
