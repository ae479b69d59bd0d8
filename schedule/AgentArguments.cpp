/*
 * Splits an argument text in one pass, with one flag for being inside quotes.
 */
#include "schedule/AgentArguments.h"

namespace vl {

QStringList SplitArguments(const QString &Text)
{
    QStringList result;
    QString current;
    bool quoted = false;
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text[i];
        if (quoted) {
            // Quotes do not end an argument: a"b c"d gives the single argument ab cd. A quote that
            // is not closed runs to the end of the text, and its part is kept.
            if (c != u'"') {
                current += c;
            } else if (i + 1 < n && Text[i + 1] == u'"') {
                current += u'"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c.isSpace()) {
            if (!current.isEmpty())
                result << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        result << current;
    return result;
}

} // namespace vl
