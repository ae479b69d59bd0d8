// Qt view of the control panel's tools page: the speed buttons of the
// three sub-pages, the page control pcTools with the restore, verify and
// cleanup sub-pages, and the "Show log" button. Its widgets are laid out in
// ToolPagesView.ui, each named after the control state of TToolPages it
// shows. The main window puts the view into its tsTools page.
#pragma once

#include <QWidget>

#include <array>

class QListWidget;

namespace vl {

class TToolPages;

class TToolPagesView : public QWidget {
public:
    explicit TToolPagesView(TToolPages &ALogic, QWidget *AParent = nullptr);
    ~TToolPagesView() override;

protected:
    // Notes each list's selected row when a mouse press starts.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    void BindAll();
    // The speed button of the page shown stays down.
    void ShowSpeedButtons();
    // Marks the entries of sub-page AKind that have a note.
    void ShowListNotes(int AKind);

    TToolPages &FLogic;
    // A click reaches the logic through the selection change, or, on the
    // entry already selected at the press, through the click itself.
    std::array<QListWidget *, 3> FLists{};
    // Selected entries in sky blue with navy text on a light page; on a
    // dark one in the style's own selection colours.
    void ShowSelectionColours();
    std::array<int, 3> FRowAtPress{-1, -1, -1};
};

} // namespace vl
