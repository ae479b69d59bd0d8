// The control panel as one: the frame (TMainWindow), the backup page, the
// tools page, the tray menu and the session events are built apart and
// talk only through their hooks; this connects them and carries the
// commands that belong to no single page (the selected task's log, page
// switching between the frame and the tools page).
#pragma once

#include "app/MainWindow.h"

#include <QString>

namespace vl {

class TBuMainForm;

class TControlPanel {
public:
    // Sets the hooks of AWindow, the pages, the tray and the session events;
    // the destructor clears them again.
    TControlPanel(TBuMainForm &AMain, TMainWindow &AWindow);
    ~TControlPanel();
    TControlPanel(const TControlPanel &) = delete;
    TControlPanel &operator=(const TControlPanel &) = delete;

    // A page command of the frame (keyboard or menu) carried out by the
    // page it is for; false when that page has no such command.
    bool PageCommand(const TKeyCommand &ACommand);
    // The log file of the current task of APage (a tools page: its shown
    // sub-page's task); empty when there is none or its file cannot be read.
    QString CurrentLogFile(TMainPage APage) const;

private:
    void ToolPageShown(TMainPage APage);
    void ToolTitleChanged();

    TBuMainForm &FMain;
    TMainWindow &FWindow;
    // Set while one side follows the other, so the frame and the tools page
    // do not switch each other in turn.
    bool FSyncing = false;
    // The frame's page control, observed for the schedules page.
    int FSheetObserver = 0;
};

} // namespace vl
