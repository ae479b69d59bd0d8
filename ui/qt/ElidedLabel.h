// A one-line label for a text the user chose (a task's name), which may be
// longer than any window: it asks for no room of its own and shows as much
// of the text as fits, ending in "…", with the whole text as its tooltip.
#pragma once

#include <QLabel>
#include <QLineEdit>

namespace vl {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget *AParent = nullptr);

    // Room for a few characters: the text never widens its window.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as it shows in the label's present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QRect TextRect() const;
};

// A field for a name the user chose and may edit: while it does not have
// the focus, a name longer than the field shows its beginning ending in
// "…" (not the end, which can read like another whole name); focused, it
// edits the whole text as any field does.
class TElidedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TElidedLineEdit(QWidget *AParent = nullptr);

    // The text as it shows while the field has no focus.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QRect TextRect() const;
};

} // namespace vl
