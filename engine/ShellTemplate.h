// A command line for /bin/sh made of the user's own shell text with values
// (file names, a password, ...) put in where the user wrote placeholders.
//
// The user's text is code: its quoting, pipes and redirections work as
// written. A value is never code: wherever it stands (outside quotes, in
// "...", in '...', inside a larger word, in $(...) or `...`), it is written
// in the form the shell reads back as exactly its text, as part of the word
// around it, whatever it holds (blanks, quotes, $, `, ;, |, newlines, bytes
// that are not UTF-8). In $((...)) a value is taken only as a number:
// anything else there is a syntax error, never evaluated.
//
// The template text holds a marker for each value: U+E000, the value's
// index in decimal, U+E001. A U+E000 of the user's own text is kept as
// U+E000 U+E001 (Escape), so nothing the user types can pass for a marker.
//
// Known limits of the scan: a "case" pattern's ")" inside $(...) and
// escaped backquotes nested inside `...` are not followed; a here-document
// body is not recognised. Command lines of one line do not meet them.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

class TShellTemplate {
public:
    // The template text of the user's text (no value in it yet).
    static QString Escape(const QString &AUserText);

    // Appends a value; the marker that stands for it in the template text.
    QString Marker(const QString &AValue);
    // The index of the marker's value (Values.size() before the call).
    int LastIndex() const { return int(Values.size()) - 1; }

    // APart (the whole template text or a piece of it that starts outside
    // any quotes) with each marker replaced by its value as it is: the text
    // to show.
    QString Plain(const QString &APart) const;
    // APart as shell text: each value in its literal form for its place.
    QString Quoted(const QString &APart) const;

    QString Text;       // the template text
    QStringList Values; // the values by index
};

} // namespace vl
