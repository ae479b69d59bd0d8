#include "engine/ShellTemplate.h"

#include <QList>

namespace vl {

namespace {

constexpr char16_t kMarkerOpen = 0xE000;
constexpr char16_t kMarkerClose = 0xE001;

// A marker at pos: its value index (-1 for an escaped U+E000 of the user's
// text) and its length; false when there is none.
bool MarkerAt(const QString &s, qsizetype pos, int &index, qsizetype &length)
{
    if (pos >= s.size() || s[pos].unicode() != kMarkerOpen)
        return false;
    qsizetype i = pos + 1;
    int value = 0;
    bool digits = false;
    while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9') && value < 100000000) {
        value = value * 10 + (s[i].unicode() - '0');
        digits = true;
        ++i;
    }
    if (i >= s.size() || s[i].unicode() != kMarkerClose)
        return false;
    index = digits ? value : -1;
    length = i + 1 - pos;
    return true;
}

// The places a value can stand in, as far as quoting goes.
enum class TContext : uint8_t {
    Top,        // outside quotes
    Single,     // '...'
    Double,     // "..."
    Backquote,  // `...`: its text is read again, after \ $ ` lose a backslash
    Paren,      // $( ... ) or a ( ... ) inside it
    Arith,      // $(( ... ))
    ArithParen, // ( ... ) inside $(( ... ))
    Brace,      // ${ ... }: quoting as around it
    Comment,    // from # to the end of the line
};

// 'it'\''s' without the outer quotes.
QString InSingleQuotes(const QString &v)
{
    return QString(v).replace(QLatin1Char('\''), QLatin1String("'\\''"));
}

// Literal inside "...": $ ` " \ get a backslash, nothing else is special.
QString InDoubleQuotes(const QString &v)
{
    QString out;
    for (QChar c : v) {
        if (c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

bool IsDecimal(const QString &v)
{
    qsizetype i = v.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (i >= v.size())
        return false;
    for (; i < v.size(); ++i)
        if (v[i] < QLatin1Char('0') || v[i] > QLatin1Char('9'))
            return false;
    return true;
}

bool EndsWord(QChar c)
{
    return QStringLiteral(" \t\n;&|()<>").contains(c);
}

class TQuoter {
public:
    TQuoter(const TShellTemplate &ATemplate) : FTemplate(ATemplate) {}

    QString Run(const QString &s)
    {
        const qsizetype n = s.size();
        qsizetype i = 0;
        while (i < n) {
            int index = 0;
            qsizetype length = 0;
            if (MarkerAt(s, i, index, length) && index >= 0) {
                PutValue(FTemplate.Values.value(index));
                i += length;
                continue;
            }
            if (MarkerAt(s, i, index, length)) { // the user's own U+E000
                Put(QChar(kMarkerOpen));
                i += length;
                continue;
            }
            const QChar c = s[i];
            const TContext ctx = Top();

            // In `...` the outer reading sees only backslashes and the
            // closing backquote, also inside quotes and comments.
            const bool plainText = ctx == TContext::Single || ctx == TContext::Comment;
            if (c == QLatin1Char('`') && (InBackquote() || !plainText)) {
                // An unescaped backquote ends the innermost `...`, whatever
                // it holds, or opens one.
                if (InBackquote()) {
                    while (FStack.last() != TContext::Backquote)
                        FStack.removeLast();
                    FStack.removeLast();
                } else {
                    FStack.append(TContext::Backquote);
                }
                Put(c);
                ++i;
                continue;
            }
            if (c == QLatin1Char('\\') && (InBackquote() || !plainText)) {
                if (MarkerAt(s, i + 1, index, length) && index >= 0) {
                    // A backslash in front of a value: outside quotes it
                    // makes the value's first character literal, which it
                    // is anyway, so it goes; in quotes it is the user's
                    // literal backslash and joins the value.
                    if (IsQuoting(Effective()))
                        PutValue(QStringLiteral("\\") + FTemplate.Values.value(index));
                    else
                        PutValue(FTemplate.Values.value(index));
                    i += 1 + length;
                    continue;
                }
                // The escaped character, whatever it is, goes with it.
                const bool pair = i + 1 < n && !MarkerAt(s, i + 1, index, length);
                Put(pair ? s.mid(i, 2) : QString(c));
                i += pair ? 2 : 1;
                continue;
            }

            switch (ctx) {
            case TContext::Comment:
                Put(c);
                ++i;
                if (c == QLatin1Char('\n')) {
                    FStack.removeLast();
                    FWordStart = true;
                }
                continue;
            case TContext::Single:
                if (c == QLatin1Char('\''))
                    FStack.removeLast();
                Put(c);
                ++i;
                continue;
            default:
                break;
            }

            // "$(", "$((", "${" open expansions in every other context.
            if (c == QLatin1Char('$') && i + 1 < n) {
                if (s[i + 1] == QLatin1Char('(') && i + 2 < n && s[i + 2] == QLatin1Char('(')) {
                    FStack.append(TContext::Arith);
                    Put(QStringLiteral("$(("));
                    i += 3;
                    continue;
                }
                if (s[i + 1] == QLatin1Char('(')) {
                    FStack.append(TContext::Paren);
                    Put(QStringLiteral("$("));
                    i += 2;
                    continue;
                }
                if (s[i + 1] == QLatin1Char('{')) {
                    FStack.append(TContext::Brace);
                    Put(QStringLiteral("${"));
                    i += 2;
                    continue;
                }
            }
            const bool wordStart = FWordStart;
            Put(c);
            ++i;
            if (c == QLatin1Char('$'))
                FDollar = true;

            if (ctx == TContext::Double) {
                if (c == QLatin1Char('"'))
                    FStack.removeLast();
                continue;
            }
            if (ctx == TContext::Brace) {
                if (c == QLatin1Char('}'))
                    FStack.removeLast();
                else if (c == QLatin1Char('"'))
                    FStack.append(TContext::Double);
                else if (c == QLatin1Char('\'') && !IsQuoting(Effective()))
                    FStack.append(TContext::Single);
                continue;
            }
            if (ctx == TContext::Arith || ctx == TContext::ArithParen) {
                if (c == QLatin1Char('(')) {
                    FStack.append(TContext::ArithParen);
                } else if (c == QLatin1Char(')')) {
                    // "))" ends $(( ... )).
                    if (ctx == TContext::Arith && i < n && s[i] == QLatin1Char(')')) {
                        Put(s[i]);
                        ++i;
                    }
                    FStack.removeLast();
                } else if (c == QLatin1Char('"')) {
                    FStack.append(TContext::Double);
                } else if (c == QLatin1Char('\'')) {
                    FStack.append(TContext::Single);
                }
                continue;
            }
            // Top, Paren, Backquote: the shell's own grammar.
            if (c == QLatin1Char('\''))
                FStack.append(TContext::Single);
            else if (c == QLatin1Char('"'))
                FStack.append(TContext::Double);
            else if (c == QLatin1Char('#') && wordStart)
                FStack.append(TContext::Comment);
            else if (c == QLatin1Char('(') && ctx == TContext::Paren)
                FStack.append(TContext::Paren);
            else if (c == QLatin1Char(')') && ctx == TContext::Paren)
                FStack.removeLast();
            FWordStart = EndsWord(c);
        }
        return FOut;
    }

private:
    TContext Top() const { return FStack.last(); }

    bool InBackquote() const { return FStack.contains(TContext::Backquote); }

    // The context that decides a value's form: a ${...} quotes as its
    // surroundings do, a ( ... ) in arithmetic as the arithmetic.
    TContext Effective() const
    {
        for (qsizetype k = FStack.size() - 1; k >= 0; --k) {
            if (FStack[k] == TContext::ArithParen)
                return TContext::Arith;
            if (FStack[k] != TContext::Brace)
                return FStack[k];
        }
        return TContext::Top;
    }

    static bool IsQuoting(TContext ctx)
    {
        return ctx == TContext::Single || ctx == TContext::Double || ctx == TContext::Comment;
    }

    void Put(QChar c)
    {
        FOut += c;
        FDollar = false;
        FWordStart = false;
    }
    void Put(const QString &text)
    {
        FOut += text;
        FDollar = false;
        FWordStart = false;
    }

    void PutValue(const QString &v)
    {
        // A "$" just before would join the value to an expansion ($name,
        // $'...' in some shells): an empty "" stands between them.
        const QString guard = FDollar ? QStringLiteral("\"\"") : QString();
        QString form;
        // In ${...} shells differ on single quotes, but all read a "..."
        // nested there as in double quotes, with "}" and "'" literal.
        const TContext ctx = FStack.last() == TContext::Brace ? TContext::Brace : Effective();
        switch (ctx) {
        case TContext::Single:
            form = InSingleQuotes(v);
            break;
        case TContext::Double:
            form = guard + InDoubleQuotes(v);
            break;
        case TContext::Brace:
            form = guard + QLatin1Char('"') + InDoubleQuotes(v) + QLatin1Char('"');
            break;
        case TContext::Comment:
            break; // a comment is never read: the value (and its newlines) stays out
        case TContext::Arith:
            // Arithmetic expands $ and ` even in quotes and evaluates names:
            // a number goes in as one operand, anything else as "@", which
            // every shell refuses as a syntax error before it evaluates.
            form = !FDollar && IsDecimal(v) ? QLatin1Char('(') + v + QLatin1Char(')') : QStringLiteral("@");
            break;
        default:
            form = guard + QLatin1Char('\'') + InSingleQuotes(v) + QLatin1Char('\'');
            break;
        }
        // Each `...` around is read once more, after \ $ ` lose a backslash.
        for (TContext ctx : FStack) {
            if (ctx != TContext::Backquote)
                continue;
            QString escaped;
            for (QChar c : form) {
                if (c == QLatin1Char('\\') || c == QLatin1Char('`') || c == QLatin1Char('$'))
                    escaped += QLatin1Char('\\');
                escaped += c;
            }
            form = escaped;
        }
        Put(form);
    }

    const TShellTemplate &FTemplate;
    QList<TContext> FStack{TContext::Top};
    QString FOut;
    bool FDollar = false;   // the last character put is a "$" of the user's text
    bool FWordStart = true; // the next character starts a word
};

} // namespace

QString TShellTemplate::Escape(const QString &AUserText)
{
    QString s = AUserText;
    return s.replace(QChar(kMarkerOpen), QString(QChar(kMarkerOpen)) + QChar(kMarkerClose));
}

QString TShellTemplate::Marker(const QString &AValue)
{
    Values << AValue;
    return QChar(kMarkerOpen) + QString::number(Values.size() - 1) + QChar(kMarkerClose);
}

QString TShellTemplate::Plain(const QString &APart) const
{
    QString out;
    for (qsizetype i = 0; i < APart.size();) {
        int index = 0;
        qsizetype length = 0;
        if (MarkerAt(APart, i, index, length)) {
            out += index >= 0 ? Values.value(index) : QString(QChar(kMarkerOpen));
            i += length;
        } else {
            out += APart[i++];
        }
    }
    return out;
}

QString TShellTemplate::Quoted(const QString &APart) const
{
    return TQuoter(*this).Run(APart);
}

} // namespace vl
