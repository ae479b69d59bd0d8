/*
 * Reads, strips and assigns the marks of access keys by walking a caption from left to right. All
 * three walks take "&&" as one unit, so its second half is not mistaken for a mark. WithAccessKey
 * asks AccessKeyOf first and leaves a marked caption alone; else it builds the escaped text,
 * collects the positions that may take a key and inserts one '&'. Nothing is kept between calls,
 * so the caller must add each key given out to ATaken.
 */
#include "ui/AccessKeys.h"

#include <QList>

namespace vl {

namespace {

bool IsAscii(QChar AChar)
{
    return AChar.unicode() < 0x80;
}

} // namespace

QChar AccessKeyOf(const QString &ACaption)
{
    // The last character is not tested, since a mark needs a character after it; an empty caption
    // ends the loop at once.
    for (qsizetype i = 0; i + 1 < ACaption.size(); ++i) {
        if (ACaption.at(i) != QLatin1Char('&'))
            continue;
        if (ACaption.at(i + 1) == QLatin1Char('&')) {
            // Steps over the second '&'. In "&&Save" it would otherwise be read as marking S.
            ++i;
            continue;
        }
        // A lone "&" before a blank marks nothing; a key may follow later.
        if (ACaption.at(i + 1).isLetterOrNumber())
            return ACaption.at(i + 1).toLower();
    }
    return QChar();
}

QString WithoutAccessKey(const QString &ACaption)
{
    QString text;
    for (qsizetype i = 0; i < ACaption.size(); ++i) {
        if (ACaption.at(i) != QLatin1Char('&')) {
            text += ACaption.at(i);
        } else if (i + 1 < ACaption.size() && ACaption.at(i + 1) == QLatin1Char('&')) {
            // "&&&Save" gives "&Save": the first two make one '&' and the third is dropped as the
            // mark.
            text += QLatin1Char('&');
            ++i;
        }
    }
    return text;
}

QString WithAccessKey(const QString &ACaption, const QSet<QChar> &ATaken, QChar APrefer)
{
    if (!AccessKeyOf(ACaption).isNull())
        return ACaption;
    // The caption as shown: lone '&' doubled; positions in it of the
    // characters that may take the key.
    QString text;
    QList<qsizetype> candidates;
    QList<qsizetype> wordStarts;
    for (qsizetype i = 0; i < ACaption.size(); ++i) {
        const QChar c = ACaption.at(i);
        if (c == QLatin1Char('&')) {
            // A pair stays a pair and a lone '&' becomes one, so "R & D" turns into "R && D".
            text += QLatin1String("&&");
            if (i + 1 < ACaption.size() && ACaption.at(i + 1) == QLatin1Char('&'))
                ++i;
            continue;
        }
        if (c.isLetterOrNumber()) {
            // Positions count in the escaped text, not in ACaption: the D of "R & D" is at 4 there
            // but at 5 here.
            candidates << text.size();
            if (i == 0 || !ACaption.at(i - 1).isLetterOrNumber())
                wordStarts << text.size();
        }
        text += c;
    }
    const auto freeAt = [&](qsizetype APos) { return !ATaken.contains(text.at(APos).toLower()); };
    const auto pick = [&](const QList<qsizetype> &APositions, bool AAscii) -> qsizetype {
        for (qsizetype pos : APositions)
            if (IsAscii(text.at(pos)) == AAscii && freeAt(pos))
                return pos;
        return -1;
    };
    qsizetype pos = -1;
    if (!APrefer.isNull() && !ATaken.contains(APrefer.toLower()))
        for (qsizetype candidate : candidates)
            if (text.at(candidate).toLower() == APrefer.toLower()) {
                pos = candidate;
                break;
            }
    // Runs only while no position is found, so a preferred key stands. "Save" with s taken has no
    // free word start and becomes "S&ave".
    for (const auto &[positions, ascii] : {std::pair{&wordStarts, true}, {&candidates, true},
                                           {&wordStarts, false}, {&candidates, false}}) {
        if (pos >= 0)
            break;
        pos = pick(*positions, ascii);
    }
    if (pos >= 0)
        text.insert(pos, QLatin1Char('&'));
    return text;
}

} // namespace vl
