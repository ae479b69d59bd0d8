// The one form in which text that may hold names is shown as a line:
// log lines, mail report lines, lines on stderr, the live error list.
#pragma once

#include <QString>

namespace vl {

// A text (a name, or a line naming one) as one line of visible characters,
// the form every log line, mail report line, stderr line and error list
// entry shows it in: no name can start a line of its own, reorder or hide
// what follows it, and two different names never read alike.
//   "\\"           a backslash
//   "\n" "\r" "\t"  line feed, carriage return, tab
//   "\xHH"         another control character below U+0080, or a byte of a
//                  file name that is not UTF-8 (0x80..0xFF): always one byte
//   "\u{HHHH}"     C1 controls (U+0080..U+009F), the line and paragraph
//                  separators U+2028/U+2029, every format character
//                  (category Cf: the bidirectional controls, the zero-width
//                  characters, the soft hyphen U+00AD, invisible operators
//                  such as U+2062, the tag characters U+E0000..U+E007F,
//                  written with five digits) and surrogates that are not
//                  part of a pair
// A byte that is not UTF-8 is the lone surrogate U+DC80+byte that
// DecodeFileName (platform/FileNames.h) gives it.
// Hex digits are upper case. Everything else stays as it is.
QString VisibleText(const QString &text);

} // namespace vl
