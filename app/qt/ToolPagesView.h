// Qt view of the control panel's tools page: the speed buttons of the
// three sub-pages, the page control pcTools with the restore, verify and
// cleanup sub-pages, and the "Show log" button. Its widgets are laid out in
// ToolPagesView.ui, each named after the control state of TToolPages it
// shows. The main window puts the view into its tsTools page.
#pragma once

#include <QWidget>

namespace vl {

class TToolPages;

class TToolPagesView : public QWidget {
public:
    explicit TToolPagesView(TToolPages &ALogic, QWidget *AParent = nullptr);
    ~TToolPagesView() override;

private:
    void BindAll();
    // The speed button of the page shown stays down.
    void ShowSpeedButtons();

    TToolPages &FLogic;
};

} // namespace vl
