// How the main program's small dialogs reach the screen: the utility list
// editor, the information window, the start-now question and the date
// selection.
//
// Their logic lives in app/ and never blocks; showing them is the job of
// an IAppDialogViews. A GUI program installs the Qt one at start; without
// it nothing is shown and every dialog ends unanswered (mrNone), which the
// dialogs treat as Cancel or Close.
#pragma once

namespace vl {

class TAppListDialog;
class TShowInfoDialog;
class TStartImmDialog;
class TSelectDateDialog;

class IAppDialogViews {
public:
    virtual ~IAppDialogViews() = default;

    // Modal dialogs: return when the window is closed; the outcome is in
    // the logic object (its ModalResult).
    virtual void ExecuteAppList(TAppListDialog &ADialog) = 0;
    virtual void ExecuteShowInfo(TShowInfoDialog &ADialog) = 0;
    virtual void ExecuteStartImm(TStartImmDialog &ADialog) = 0;
    virtual void ExecuteSelectDate(TSelectDateDialog &ADialog) = 0;
};

// Shows nothing: every dialog ends unanswered.
class THeadlessAppDialogViews : public IAppDialogViews {
public:
    void ExecuteAppList(TAppListDialog &) override {}
    void ExecuteShowInfo(TShowInfoDialog &) override {}
    void ExecuteStartImm(TStartImmDialog &) override {}
    void ExecuteSelectDate(TSelectDateDialog &) override {}
};

// The current views (headless until a program installs others). The caller
// keeps ownership; nullptr restores the headless views.
IAppDialogViews &AppDialogViews();
void SetAppDialogViews(IAppDialogViews *AViews);

} // namespace vl
