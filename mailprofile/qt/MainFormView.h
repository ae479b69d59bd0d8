// Qt view of Morvane's main window (MainFormView.ui): every widget is
// named after the control state of MvMain::TMainForm it shows. The view
// places the window from the stored position, reports the caret of the
// backup folder edit, hands F1 and F11 to the logic, and reports the
// window's position back before the logic writes its settings.
#pragma once

#include "ui/qt/BoundWindowView.h"

#include <memory>

namespace vl::MvMain {

class TMainForm;

class TMainFormView : public TBoundWindowView {
public:
    // Binds the widgets and installs the window's hooks in ALogic; the
    // logic must outlive the view (the destructor removes the hooks).
    explicit TMainFormView(TMainForm &ALogic, QWidget *AParent = nullptr);
    ~TMainFormView() override;

    // Moves the window to the stored Left/Top when both are 0 or more
    // (kept inside the work area).
    void PlaceFromSettings();
    // Writes the window's place into the logic.
    void StoreGeometry();
    // The caret the user left in the backup folder edit; -1 when the user
    // has not placed one in the text shown now.
    int DestDirCaret() const { return FDestDirCaret; }

protected:
    bool CommandRunning() const override;
    void CloseLogic() override;
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    void BindWidgets();
    void GuardHandlers();
    void InstallHooks();
    void TrackDestDirCaret();

    TMainForm &FLogic;
    // Handlers running now: the backup waits for the main program while
    // processing events, and the window must not go under it.
    std::shared_ptr<int> FBusyCount = std::make_shared<int>(0);
    bool FCloseRequested = false;
    int FDestDirCaret = -1;
};

} // namespace vl::MvMain
