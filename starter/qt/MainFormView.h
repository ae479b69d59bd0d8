// Qt view of VlStarter's main window (MainFormView.ui): every widget is
// named after the control state of StarterMain::TMainForm it shows. The
// view draws the group and task lists itself, places the window from the
// stored position, hands F1 and F11 to the logic, shows logs in the text
// viewer and reports the window's geometry back before the window closes.
#pragma once

#include "ui/qt/BoundWindowView.h"
#include "ui/qt/LeadingBlankItemDelegate.h"

#include <QStyledItemDelegate>

namespace vl::StarterMain {

class TMainForm;

// Group list items: one leading blank before the name; grey text when the
// item or the list is disabled.
using TGroupItemDelegate = TLeadingBlankItemDelegate;

// Task list items: drawn 5 pixels from the left edge; a selected one on
// light blue with navy text on a light list, in the style's own selection
// colours on a dark one.
class TTaskItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kIndent = 5;
    static bool DarkList(const QPalette &APalette) { return APalette.color(QPalette::Base).lightness() < 128; }
    static QColor SelectedBackground(const QPalette &APalette)
    {
        return DarkList(APalette) ? APalette.color(QPalette::Highlight) : QColor(0xA6, 0xCA, 0xF0);
    }
    static QColor SelectedText(const QPalette &APalette)
    {
        return DarkList(APalette) ? APalette.color(QPalette::HighlightedText) : QColor(0x00, 0x00, 0x80);
    }

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

protected:
    // Clicks on the check box: the same indented place the box is drawn at.
    bool editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                     const QModelIndex &AIndex) override;

private:
    static QStyleOptionViewItem Indented(const QStyleOptionViewItem &AOption);
};

class TMainFormView : public TBoundWindowView {
public:
    // Binds the widgets and installs the window's hooks in ALogic; the
    // logic must outlive the view (the destructor removes the hooks).
    explicit TMainFormView(TMainForm &ALogic, QWidget *AParent = nullptr);
    ~TMainFormView() override;

    // Moves the window to the stored Left/Top when both are set, and fits
    // it, frame and title bar included, to the work area of its screen.
    void PlaceFromSettings();
    // Writes the window's place and client size into the logic.
    void StoreGeometry();

protected:
    bool CommandRunning() const override;
    void CloseLogic() override;

private:
    void BindWidgets();
    void GuardHandlers();
    void InstallHooks();

    TMainForm &FLogic;
};

} // namespace vl::StarterMain
