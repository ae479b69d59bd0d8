// What Velkor shows with a display: the application with its windows, the
// task dialogs, the main window and its pages, the tray and the desktop's
// events. They live in a module of their own (velkor-views.so) that only a
// start with a display loads: a run without one (cron, a systemd unit, ssh)
// never loads the window libraries, whose loading was most of its start.
//
// The program (app/program/Main.cpp) keeps the order of the start and the
// end; the views are called at the points where windows join in.
#pragma once

#include "app/SingleInstance.h"

#include <QString>

#include <memory>

namespace vl {

class TBackupForm;
class TBuMainForm;

class IProgramViews {
public:
    virtual ~IProgramViews() = default;
    // Before the single instance: the start dialog a later start asks in
    // about a backup task file; the program keeps running with its window
    // closed.
    virtual TStartDialogFunc PrepareStart() = 0;
    // Before the task is made: the dialogs of the runs.
    virtual void InstallDialogs() = 0;
    // The main form's window switches (sound, instance, no scaling) for the
    // windows.
    virtual void TakeWindowSwitches(const TBuMainForm &AMainForm) = 0;
    // After the main form's creation: the task editor, the tool windows,
    // the tray, the main window and the start screen, wired to the form.
    virtual void Show(TBuMainForm &AMainForm, TBackupForm &AEditor) = 0;
    // A request to end (a signal): the dialogs that wait for an answer
    // close.
    virtual void CloseWaitingWindows() = 0;
    // After the event loop: the main form's hooks into the windows are
    // cleared and the windows go, before the main form ends.
    virtual void Close(TBuMainForm &AMainForm) = 0;
    // After the main form ended: the task editor and the tray icon go.
    virtual void Release() = 0;
};

// The module's entry points, looked up by these names.
//   IProgramViews *VelkorCreateViews(int *argc, char **argv, bool noScale):
//     creates the application on the display (asked before, and answering)
//     and the views; argc and argv outlive it.
//   int VelkorAnswerPrintChild(int *argc, char **argv): AnswerPrintChild.
//   const char *VelkorViewsVersion(): the version the module was built as.
using TCreateViewsFunc = IProgramViews *(*)(int *argc, char **argv, bool noScale);
using TAnswerPrintChildFunc = int (*)(int *argc, char **argv);
using TViewsVersionFunc = const char *(*)();
inline constexpr char kViewsModuleName[] = "velkor-views.so";

struct TViewsModule {
    TCreateViewsFunc CreateViews = nullptr;
    TAnswerPrintChildFunc AnswerPrintChild = nullptr;
};

// The module for this program: in an installation the one in
// <prefix>/lib/velkor (VL_MODULES_FROM_BIN), else the one beside the program
// (the build folder, a program folder copied as a whole). Loaded once, all
// its symbols bound at once; null with the reason in AError when there is
// none, it cannot be loaded or it belongs to another version.
const TViewsModule *LoadViewsModule(QString &AError);

} // namespace vl
