#include "core/IniFile.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"

#include <QHash>
#include <QSet>

#include <algorithm>


namespace vl {

namespace {

const QString kUnicodeSection = QStringLiteral("Unicode");
const QString kEncodingKey = QStringLiteral("Encoding");
const QString kUtf16LEName = QStringLiteral("UTF-16LE");

// Blanks and control characters, as trimmed from every line read.
QString TrimLine(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b).toString();
}

// True when the line is "ident=..." (names compared ignoring case).
bool LineHasName(const QString &line, const QString &ident)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq >= 0 && QStringView(line).left(eq).compare(ident, Qt::CaseInsensitive) == 0;
}

qsizetype IndexOfName(const QStringList &lines, const QString &ident)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (LineHasName(lines[i], ident))
            return i;
    return -1;
}

// ---- values in the file ----
//
// A line holds a value verbatim after "=", and reading trims it, so a value
// with blanks or control characters at either end, or with a line break,
// would not come back as it was. Such a value is written in double quotes
// with inner quotes doubled (the form marked subfolders have always had),
// and each CR or LF as the code #13 or #10 between two quoted parts
// ("one"#13#10"two"), so that a line never breaks. The codes stand where a
// quoted value of an older file can hold nothing (after a closing quote),
// so no older text changes meaning. Reading takes a value that is exactly
// one such quoted form without its quotes, so hand-written quoted paths
// work as well. Only what needs it is quoted (outer blanks or control
// characters, line breaks, or a value that is itself one quoted form):
// every other value keeps the bytes it always had, including texts with
// quotes that are not one whole quoted form (command lines such as
// "prog" "arg").

const QChar kQuote = QLatin1Char('"');
const QChar kCr = QLatin1Char('\r');
const QChar kLf = QLatin1Char('\n');

// The content of a whole quoted form; false when text is none.
bool UnquoteIniValue(QStringView text, QString &content)
{
    const qsizetype n = text.size();
    if (n < 2 || text[0] != kQuote || text[n - 1] != kQuote)
        return false;
    content.clear();
    qsizetype i = 1;
    for (;;) {
        // Inside a quoted part.
        while (i < n && text[i] != kQuote)
            content += text[i++];
        if (i >= n)
            return false;
        if (i + 1 < n && text[i + 1] == kQuote) {
            content += kQuote;
            i += 2;
            continue;
        }
        ++i; // closing quote
        if (i == n)
            return true;
        // Line-break codes up to the next quoted part.
        bool code = false;
        while (i + 2 < n && text[i] == QLatin1Char('#') && text[i + 1] == QLatin1Char('1')
               && (text[i + 2] == QLatin1Char('3') || text[i + 2] == QLatin1Char('0'))) {
            content += text[i + 2] == QLatin1Char('3') ? kCr : kLf;
            i += 3;
            code = true;
        }
        if (!code || i >= n || text[i] != kQuote)
            return false;
        ++i;
    }
}

QString QuotedIniValue(const QString &value)
{
    QString out(kQuote);
    bool open = true;
    for (const QChar c : value) {
        if (c == kCr || c == kLf) {
            if (open)
                out += kQuote;
            out += c == kCr ? QStringLiteral("#13") : QStringLiteral("#10");
            open = false;
            continue;
        }
        if (!open)
            out += kQuote;
        open = true;
        out += c;
        if (c == kQuote)
            out += kQuote;
    }
    if (!open)
        out += kQuote; // an empty last part
    return out + kQuote;
}

// The value as read from its stored text.
QString IniValueFromText(const QString &text)
{
    QString content;
    return UnquoteIniValue(text, content) ? content : text;
}

bool HasLineBreak(const QString &value)
{
    return value.contains(kCr) || value.contains(kLf);
}

// The text that reads back as value: value itself unless reading would
// change it.
QString IniTextOfValue(const QString &value)
{
    const bool edge = !value.isEmpty() && (value.front().unicode() <= 0x20 || value.back().unicode() <= 0x20);
    QString content;
    if (edge || HasLineBreak(value) || UnquoteIniValue(value, content))
        return QuotedIniValue(value);
    return value;
}

// Texts that carry their own quotes (comma lists of quoted items, command
// lines, enciphered passwords whose alphabet holds '"') have long been
// stored bare, quoted form or not. So for them only a text that cannot be
// stored bare is put in the INI quoted form, and a quoted form is read as
// one only when its content is such a text: every text read back as
// written, and what older files hold bare reads as before.
bool NeedsStoredQuoting(const QString &text)
{
    if (!text.isEmpty() && (text.front().unicode() <= 0x20 || text.back().unicode() <= 0x20))
        return true;
    if (HasLineBreak(text))
        return true;
    // Each nesting level at least doubles the length: the depth stays small.
    QString content;
    return UnquoteIniValue(text, content) && NeedsStoredQuoting(content);
}

// "0x1F" is taken as "$1F"; "0x" alone stays and is no number.
int64_t ReadIntegerText(const QString &text, int bits, int64_t defaultValue)
{
    QString s = text;
    if (s.size() > 2 && s[0] == QLatin1Char('0') && (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X')))
        s = QLatin1Char('$') + s.mid(2);
    int64_t v;
    return TryParseIntegerText(s, bits, v) ? v : defaultValue;
}

// ---- file access (byte names, see platform/FileNames.h) ----

// Reads the whole file. False when it does not exist; raises EFOpenError
// when it exists but cannot be read (also when it is no regular file or
// larger than any file of its kind).
bool ReadWholeFile(const QString &fileName, QByteArray &data)
{
    const uint32_t code = ReadRegularFileBytes(fileName, data);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return false;
    if (code != ERROR_SUCCESS) {
        const char *reason = SysErrorText(code);
        throw EFOpenError(GuardedFormat(Tr("Cannot open file \"%s\". %s"), fileName,
                                        reason ? Tr(reason) : QString::number(code)));
    }
    return true;
}

uint32_t WriteWholeFile(const QString &fileName, const QByteArray &data, bool ownerOnly)
{
    return ownerOnly ? WriteFileAtomically(fileName, data, 0600, 0700) : WriteFileAtomically(fileName, data);
}

// The write error with the system's reason: a full disk and a folder
// without write access need different remedies.
QString WriteErrorText(const QString &fileName, uint32_t code)
{
    const char *reason = SysErrorText(code);
    return GuardedFormat(Tr("Error writing to \"%s\""), fileName) + QStringLiteral(". ")
           + (reason ? Tr(reason) : QString::number(code));
}

} // namespace

// ---- TMemIniFile ----

TMemIniFile::TMemIniFile(const QString &fileName) : FFileName(fileName)
{
    QByteArray data;
    if (ReadWholeFile(fileName, data))
        SetText(DecodeText(data, &FEncoding));
}

void TMemIniFile::SetText(const QString &text)
{
    FSections.clear();
    TSection *current = nullptr;
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && s[end] != QLatin1Char('\r') && s[end] != QLatin1Char('\n'))
            ++end;
        const QString line = TrimLine(QStringView(s + start, end - start));
        // CR LF, CR or LF ends a line.
        start = end;
        if (start < n)
            start += (s[start] == QLatin1Char('\r') && start + 1 < n && s[start + 1] == QLatin1Char('\n')) ? 2 : 1;

        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            FSections.append(TSection{TrimLine(QStringView(line).mid(1, line.size() - 2)), {}});
            current = &FSections.last();
            continue;
        }
        if (!current)
            continue; // lines before the first section
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0)
            current->Lines.append(TrimLine(QStringView(line).left(eq)) + QLatin1Char('=') + TrimLine(QStringView(line).mid(eq + 1)));
        else
            current->Lines.append(line);
    }
}

QString TMemIniFile::Text() const
{
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    for (const TSection &sec : FSections) {
        out += QLatin1Char('[') + sec.Name + QLatin1Char(']') + crlf;
        for (const QString &line : sec.Lines)
            out += line + crlf;
        out += crlf;
    }
    return out;
}

TMemIniFile::TSection *TMemIniFile::FindSection(const QString &section)
{
    for (TSection &sec : FSections)
        if (sec.Name.compare(section, Qt::CaseInsensitive) == 0)
            return &sec;
    return nullptr;
}

const TMemIniFile::TSection *TMemIniFile::FindSection(const QString &section) const
{
    return const_cast<TMemIniFile *>(this)->FindSection(section);
}

TMemIniFile::TSection &TMemIniFile::SectionForWriting(const QString &section)
{
    if (TSection *sec = FindSection(section))
        return *sec;
    FSections.append(TSection{section, {}});
    return FSections.last();
}

QString TMemIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    if (const TSection *sec = FindSection(section)) {
        const qsizetype i = IndexOfName(sec->Lines, ident);
        if (i >= 0) {
            const QString &line = sec->Lines[i];
            return IniValueFromText(line.mid(line.indexOf(QLatin1Char('=')) + 1));
        }
    }
    return defaultValue;
}

QString TMemIniFile::ReadStoredText(const QString &section, const QString &ident, const QString &defaultValue) const
{
    if (const TSection *sec = FindSection(section)) {
        const qsizetype i = IndexOfName(sec->Lines, ident);
        if (i >= 0) {
            const QString &line = sec->Lines[i];
            const QString text = line.mid(line.indexOf(QLatin1Char('=')) + 1);
            QString content;
            return UnquoteIniValue(text, content) && NeedsStoredQuoting(content) ? content : text;
        }
    }
    return defaultValue;
}

// Quoted only when the bare text would not read back (see "values in the
// file" above), so files without such values keep their bytes.
void TMemIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    WriteLine(section, ident, IniTextOfValue(value));
}

void TMemIniFile::WriteQuotedString(const QString &section, const QString &ident, const QString &value)
{
    WriteLine(section, ident, QuotedIniValue(value));
}

void TMemIniFile::WriteStoredText(const QString &section, const QString &ident, const QString &text)
{
    WriteLine(section, ident, NeedsStoredQuoting(text) ? QuotedIniValue(text) : text);
}

void TMemIniFile::WriteLine(const QString &section, const QString &ident, const QString &text)
{
    TSection &sec = SectionForWriting(section);
    const QString line = ident + QLatin1Char('=') + text;
    const qsizetype i = IndexOfName(sec.Lines, ident);
    if (i >= 0)
        sec.Lines[i] = line;
    else
        sec.Lines.append(line);
}

int TMemIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    return int(ReadIntegerText(ReadString(section, ident, QString()), 32, defaultValue));
}

void TMemIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TMemIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TMemIniFile::ReadSection(const QString &section) const
{
    QStringList names;
    if (const TSection *sec = FindSection(section))
        for (const QString &line : sec->Lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq >= 0)
                names.append(line.left(eq));
        }
    return names;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const TSection &sec : FSections)
        names.append(sec.Name);
    return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString &section) const
{
    const TSection *sec = FindSection(section);
    return sec ? sec->Lines : QStringList();
}

bool TMemIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString &section, const QString &ident) const
{
    const TSection *sec = FindSection(section);
    return sec && IndexOfName(sec->Lines, ident) >= 0;
}

void TMemIniFile::EraseSection(const QString &section)
{
    for (qsizetype i = 0; i < FSections.size(); ++i)
        if (FSections[i].Name.compare(section, Qt::CaseInsensitive) == 0) {
            FSections.removeAt(i);
            return;
        }
}

void TMemIniFile::DeleteKey(const QString &section, const QString &ident)
{
    if (TSection *sec = FindSection(section)) {
        const qsizetype i = IndexOfName(sec->Lines, ident);
        if (i >= 0)
            sec->Lines.removeAt(i);
    }
}

qsizetype CountWholeLines(const QString &text)
{
    qsizetype count = 0;
    bool filled = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && i + 1 < n)) {
            if (c == QLatin1Char('\r') && text[i + 1] == QLatin1Char('\n'))
                ++i;
            if (filled)
                ++count;
            filled = false;
        } else if (c != QLatin1Char('\r') && !c.isSpace()) {
            filled = true;
        }
    }
    return count;
}

bool EndsWithEndMark(const QString &text)
{
    // The last character that is no blank and no line break.
    qsizetype last = text.size() - 1;
    while (last >= 0 && text[last].isSpace())
        --last;
    if (last < 0)
        return false;
    qsizetype lineStart = last;
    while (lineStart > 0 && text[lineStart - 1] != kCr && text[lineStart - 1] != kLf)
        --lineStart;
    qsizetype lineEnd = last + 1;
    while (lineEnd < text.size() && text[lineEnd] != kCr && text[lineEnd] != kLf)
        ++lineEnd;
    if (TrimLine(QStringView(text).mid(lineStart, lineEnd - lineStart)) != QLatin1String(kIniEndMarkLine))
        return false;
    // Blank lines after the mark are an edit; its own line break must be
    // whole: a CR alone is one only in a text without LF.
    if (lineEnd >= text.size())
        return false;
    if (text[lineEnd] == kLf)
        return true;
    if (lineEnd + 1 < text.size() && text[lineEnd + 1] == kLf)
        return true;
    return !text.contains(kLf);
}

void TMemIniFile::UpdateFile()
{
    // The line count (see CountWholeLines) in [Unicode], moved to the front:
    // the mark stands before what it guards.
    qsizetype marker = -1;
    for (qsizetype i = 0; i < FSections.size() && marker < 0; ++i)
        if (FSections[i].Name.compare(kUnicodeSection, Qt::CaseInsensitive) == 0)
            marker = i;
    if (marker >= 0) {
        if (marker > 0)
            FSections.move(marker, 0);
        const QString key = QLatin1String(kIniLineCountKey);
        WriteLine(kUnicodeSection, key, QStringLiteral("0"));
        qsizetype count = 1; // the end mark
        for (const TSection &sec : FSections) {
            ++count;
            for (const QString &line : sec.Lines)
                if (!line.trimmed().isEmpty())
                    ++count;
        }
        WriteLine(kUnicodeSection, key, QString::number(count));
    }
    QString text = Text();
    if (marker >= 0)
        text += QLatin1String(kIniEndMarkLine) + QStringLiteral("\r\n");
    bool fits = true;
    QByteArray data = EncodeText(text, FEncoding, &fits);
    if (!fits && FEncoding == TTextEncoding::teWindows1252) {
        // Characters the legacy code page lacks would turn into '?'; UTF-8
        // keeps them, and readers recognise it without a mark.
        FEncoding = TTextEncoding::teUtf8;
        data = EncodeText(text, FEncoding, &fits);
    }
    if (!fits) {
        // Escaped bytes of file names that are no UTF-8 (lone surrogates)
        // have no UTF-8 form; only UTF-16 keeps them.
        FEncoding = TTextEncoding::teUtf16LE;
        data = EncodeText(text, FEncoding);
    }
    if (const uint32_t code = WriteWholeFile(FFileName, data, FOwnerOnly); code != ERROR_SUCCESS)
        throw EWriteError(WriteErrorText(FFileName, code));
}

namespace {

struct TRawLine {
    QString Text;
    QString Break;
    bool Dropped = false;
};

QList<TRawLine> SplitRawLines(const QString &text)
{
    QList<TRawLine> lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != kCr && text[end] != kLf)
            ++end;
        qsizetype next = end;
        if (next < n)
            next += (text[next] == kCr && next + 1 < n && text[next + 1] == kLf) ? 2 : 1;
        lines.append(TRawLine{text.mid(start, end - start), text.mid(end, next - end)});
        start = next;
    }
    return lines;
}

// The line break of the text's first line; CR LF without one.
QString FirstLineBreak(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kLf)
            return QStringLiteral("\n");
        if (text[i] == kCr)
            return i + 1 < text.size() && text[i + 1] == kLf ? QStringLiteral("\r\n") : QStringLiteral("\r");
    }
    return QStringLiteral("\r\n");
}

bool IsSectionHeader(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

} // namespace

QString TMemIniFile::TextKeepingForm(const QString &AText) const
{
    TMemIniFile before;
    before.SetText(AText);
    const QString lineBreak = FirstLineBreak(AText);
    QList<TRawLine> lines = SplitRawLines(AText);

    // Where each first section ends (its last key or header line), and
    // which keys it has.
    QHash<QString, qsizetype> sectionEnd;
    QHash<QString, QSet<QString>> sectionKeys;
    QSet<QString> seenSections;
    QString current; // upper-case name of a first section; empty: none
    bool inFirst = false, inRemoved = false;
    qsizetype countLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        TRawLine &raw = lines[i];
        const QString t = TrimLine(raw.Text);
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
            continue;
        if (IsSectionHeader(t)) {
            const QString name = TrimLine(QStringView(t).mid(1, t.size() - 2));
            current = name.toUpper();
            inFirst = !seenSections.contains(current);
            seenSections.insert(current);
            inRemoved = inFirst && !FindSection(name);
            if (inRemoved)
                raw.Dropped = true;
            else if (inFirst)
                sectionEnd[current] = i;
            continue;
        }
        if (inRemoved) {
            raw.Dropped = true;
            continue;
        }
        if (!inFirst)
            continue;
        sectionEnd[current] = i;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = TrimLine(QStringView(t).left(eq));
        QSet<QString> &keys = sectionKeys[current];
        if (keys.contains(key.toUpper()))
            continue; // a repeated key: reads and writes reach the first
        keys.insert(key.toUpper());
        const TSection *after = FindSection(current);
        const qsizetype at = after ? IndexOfName(after->Lines, key) : -1;
        if (at < 0) {
            raw.Dropped = true;
            continue;
        }
        const TSection *old = before.FindSection(current);
        const qsizetype was = old ? IndexOfName(old->Lines, key) : -1;
        if (was < 0 || old->Lines[was] != after->Lines[at]) {
            const QString &line = after->Lines[at];
            // The key as the file spells it, with its indent.
            qsizetype indent = 0;
            while (indent < raw.Text.size() && raw.Text[indent].unicode() <= 0x20)
                ++indent;
            raw.Text = raw.Text.left(indent) + key + line.mid(line.indexOf(QLatin1Char('=')));
        }
        if (current == kUnicodeSection.toUpper() && key.compare(QLatin1String(kIniLineCountKey), Qt::CaseInsensitive) == 0)
            countLine = i;
    }

    // New keys after the last key of their section, new sections at the end.
    QList<TRawLine> appended;
    QSet<QString> done;
    QHash<qsizetype, QList<TRawLine>> inserted;
    for (const TSection &sec : FSections) {
        const QString upper = sec.Name.toUpper();
        if (done.contains(upper))
            continue;
        done.insert(upper);
        QList<TRawLine> added;
        const QSet<QString> keys = sectionKeys.value(upper);
        QSet<QString> addedKeys;
        for (const QString &line : sec.Lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = line.left(eq).toUpper();
            if (keys.contains(key) || addedKeys.contains(key))
                continue;
            addedKeys.insert(key);
            added.append(TRawLine{line, lineBreak});
        }
        if (sectionEnd.contains(upper)) {
            inserted[sectionEnd.value(upper)] += added;
        } else {
            appended.append(TRawLine{QString(), lineBreak});
            appended.append(TRawLine{QLatin1Char('[') + sec.Name + QLatin1Char(']'), lineBreak});
            appended += added;
        }
    }

    // A saved file keeps exactly one end mark, the last line: one that an
    // edit left before further lines would make a copy cut right after it
    // look whole. New sections go before the end mark.
    qsizetype appendAt = lines.size();
    if (countLine >= 0) {
        for (TRawLine &raw : lines)
            if (TrimLine(raw.Text) == QLatin1String(kIniEndMarkLine))
                raw.Dropped = true;
        appended.append(TRawLine{QLatin1String(kIniEndMarkLine), lineBreak});
    } else if (EndsWithEndMark(AText)) {
        appendAt = lines.size() - 1;
        while (appendAt > 0 && TrimLine(lines[appendAt].Text).isEmpty())
            --appendAt;
    }
    const auto join = [&](qsizetype countValue) {
        QString out;
        const auto add = [&](const QList<TRawLine> &AList) {
            for (const TRawLine &a : AList)
                out += a.Text + a.Break;
        };
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i == appendAt)
                add(appended);
            const TRawLine &raw = lines[i];
            if (!raw.Dropped) {
                QString text = raw.Text;
                if (i == countLine && countValue >= 0)
                    text = text.left(text.indexOf(QLatin1Char('=')) + 1) + QString::number(countValue);
                // A last line without a break gets one when more follows.
                const bool more = i + 1 < lines.size() || inserted.contains(i) || !appended.isEmpty();
                out += text + (raw.Break.isEmpty() && more ? lineBreak : raw.Break);
            }
            add(inserted.value(i));
        }
        if (appendAt >= lines.size())
            add(appended);
        return out;
    };
    QString out = join(-1);
    // A saved file stays one: its count true.
    if (countLine >= 0)
        out = join(CountWholeLines(out));
    return out;
}

uint32_t TMemIniFile::UpdateFileKeepingForm(const QString &AFileName, const QByteArray &AData)
{
    TTextEncoding encoding = TTextEncoding::teUtf8;
    const QString text = TextKeepingForm(DecodeText(AData, &encoding));
    bool fits = true;
    QByteArray data = EncodeText(text, encoding, &fits);
    if (!fits && encoding == TTextEncoding::teWindows1252) {
        encoding = TTextEncoding::teUtf8;
        data = EncodeText(text, encoding, &fits);
    }
    if (!fits) {
        encoding = TTextEncoding::teUtf16LE;
        data = EncodeText(text, encoding);
    }
    return UpdateFileKeepingMode(AFileName, data);
}

// ---- TUnicodeIniFile ----

TUnicodeIniFile::TUnicodeIniFile(const QString &fileName, bool readOnly)
    : TMemIniFile(fileName), FReadOnly(readOnly)
{
}

TUnicodeIniFile TUnicodeIniFile::CreateForRead(const QString &fileName)
{
    return TUnicodeIniFile(fileName, true);
}

TUnicodeIniFile TUnicodeIniFile::CreateForWrite(const QString &fileName, bool clearEntries)
{
    TUnicodeIniFile ini(fileName, false);
    if (clearEntries)
        ini.Clear();
    ini.SetEncoding(TTextEncoding::teUtf16LE);
    if (clearEntries || !ini.ValueExists(kUnicodeSection, kEncodingKey))
        ini.WriteString(kUnicodeSection, kEncodingKey, kUtf16LEName);
    return ini;
}

void TUnicodeIniFile::Save()
{
    if (!FReadOnly)
        UpdateFile();
}

void TUnicodeIniFile::WriteProgramInfo(const QString &ident, const QString &value)
{
    WriteString(kUnicodeSection, ident, value);
}

int64_t TUnicodeIniFile::ReadInt64(const QString &section, const QString &ident, int64_t defaultValue) const
{
    return ReadIntegerText(ReadString(section, ident, QString()), 64, defaultValue);
}

void TUnicodeIniFile::WriteInt64(const QString &section, const QString &ident, int64_t value)
{
    WriteString(section, ident, QString::number(qlonglong(value)));
}

void TUnicodeIniFile::EraseSectionValues(const QString &section)
{
    if (TSection *sec = FindSection(section))
        sec->Lines.clear();
}

// ---- one-shot functions ----

QString ReadIniString(const QString &fileName, const QString &section, const QString &ident, const QString &defaultValue)
{
    return TMemIniFile(fileName).ReadString(section, ident, defaultValue);
}

int ReadIniInteger(const QString &fileName, const QString &section, const QString &ident, int defaultValue)
{
    return TMemIniFile(fileName).ReadInteger(section, ident, defaultValue);
}

bool ReadIniBool(const QString &fileName, const QString &section, const QString &ident, bool defaultValue)
{
    return TMemIniFile(fileName).ReadBool(section, ident, defaultValue);
}

void WriteIniString(const QString &fileName, const QString &section, const QString &ident, const QString &value)
{
    TMemIniFile ini(fileName);
    ini.WriteString(section, ident, value);
    ini.UpdateFile();
}

void WriteIniInteger(const QString &fileName, const QString &section, const QString &ident, int value)
{
    TMemIniFile ini(fileName);
    ini.WriteInteger(section, ident, value);
    ini.UpdateFile();
}

void WriteIniBool(const QString &fileName, const QString &section, const QString &ident, bool value)
{
    TMemIniFile ini(fileName);
    ini.WriteBool(section, ident, value);
    ini.UpdateFile();
}

} // namespace vl
