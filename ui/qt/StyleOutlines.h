// Readable controls in any style: the outline of check boxes and radio
// buttons and the colour of selected rows, whatever shade the style or the
// desktop's palette would give them.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QStyle;

namespace vl {

// The name AStyle is created by (QStyleFactory), also where the program
// draws it with readable outlines.
QString StyleName(const QStyle *AStyle);
// The outline of a check box or radio button on APalette's page: between
// the page's and its text's colour, standing out at least 3:1 from the
// page.
QColor ControlOutline(const QPalette &APalette);
// The colour of the ring around a focused control: the palette's
// highlight, made to stand out at least 3:1 from the page, a field's and a
// button's face and the outline of a field.
QColor FocusRing(const QPalette &APalette);
// APalette with a selection colour on which the selected text reads 4.5:1
// (the selection made darker under a light text, lighter under a dark one).
QPalette WithReadableSelection(QPalette APalette);

} // namespace vl
