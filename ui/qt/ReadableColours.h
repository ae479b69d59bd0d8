// Texts in a colour of the program's choosing and glyph icons that stay
// readable when the desktop switches between light and dark while the
// program runs.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>

#include <functional>

class QWidget;

namespace vl {

// The relative luminance of a colour (0 black to 1 white) and the
// contrast ratio of two colours, 1 (same) to 21 (black on white), as the
// accessibility guidelines define them.
double RelativeLuminance(const QColor &AColour);
double ContrastRatio(const QColor &A, const QColor &B);

// The colour a text wants, given the palette the widget would have without
// a colour of its own (its parent's, or the application's).
using TTextColourFunc = std::function<QColor(const QPalette &AInherited)>;

// Gives AWidget's foreground role the colour AColour asks for, made
// readable on the widget's background (ReadableOn), and gives it again
// after every change of palette, style or theme, so a live switch between
// light and dark never leaves the text in the other style's colour.
// Calling it again replaces the colour function.
void KeepTextReadable(QWidget *AWidget, TTextColourFunc AColour);
// Applies the colour function KeepTextReadable gave AWidget once more (the
// colour it asks for has changed); nothing for a widget without one.
void RefreshReadableText(QWidget *AWidget);

// AIcon drawn as it is where a tenth of it (an outline, a mark) stands out
// from a button's face at least 3:1, else as a glyph in the button text's colour (its shape kept): the
// style's own pictures are dark glyphs that a dark palette hides. Decided
// at each painting, so it follows a live change of palette.
QIcon ReadableIcon(const QIcon &AIcon);
// From now on every button of the application shows its icon as
// ReadableIcon does, whatever gave it the icon. Once per application.
void KeepButtonIconsReadable();

} // namespace vl
