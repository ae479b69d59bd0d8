// The dialog of a desktop shortcut that starts backups: its name and
// description, the tasks it runs (or one of the program's own schedule
// entries) and the switches of the run: status window, after-run action,
// error handling, start screen, elevation and parallel runs.
#pragma once

#include "ui/DialogLogic.h"

#include <QString>

#include <functional>

namespace vl {

// Items of rgStatus (in the order of the "/prompt:" values they give).
enum { kStatusQuiet, kStatusDelay, kStatusWait, kStatusError, kStatusSilent };
// Items of rgAction.
enum { kActionNone, kActionSleep, kActionHibernate, kActionLogoff, kActionRestart, kActionShutdown,
       kActionLockdown, kActionHybrid };

// What a shortcut that runs as administrator does on this system (shown
// when its box is ticked).
QString RunAsRootNote();

// Empty when AName can name a shortcut file in the desktop folder, else the
// error to show: an empty name, "." and "..", or one holding "/" (which
// would lead out of the folder).
QString ShortcutNameError(const QString &AName);

class TDesktopIconDialog : public TDialogLogic {
public:
    TDesktopIconDialog();

    TControlState laShortcut;
    TEditState edShortcut;
    TControlState laDescription;
    TEditState edDescription;
    TControlState laTasks;
    TEditState edTasks;            // read-only
    TButtonState btAutoTask;       // "Select automatic task": opens cbAutoTask
    // The heading, "0: All ...", the schedule entries offered, "None".
    TListBoxState cbAutoTask;
    TRadioGroupState rgStatus;     // "Status window"
    TRadioGroupState rgAction;     // "Action after backup"
    TCheckBoxState cbAction;       // "Action changeable by user"
    TButtonState bbErrorAction;    // "Action handling on errors"
    TCheckBoxState cbSplash;       // "No splash screen"
    TCheckBoxState cbRunAs;        // "Run as root"
    TCheckBoxState cbParallel;     // "Parallel processing of tasks"
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // -1 the task files, 0 every "By request" schedule entry, n >= 1 entry n.
    int AutoTaskNr = -1;
    // Exit codes after which the after-run action is skipped (the
    // "/erractions:" mask); 0 none.
    int ActErr = 0;

    // ATasks: the quoted task paths separated by blanks; AAutoTasks: the
    // comma text of the schedule entries offered ("n: name", empty: none).
    // Shortcut and Description in and out; Options in: the switches to
    // show, out: the option string. RunAsStat -1 hides "Run as
    // administrator", 0 or 1 shows it (unticked); out: its tick when shown.
    // AutoTask out: AutoTaskNr. True on OK; on cancel nothing changes.
    bool Execute(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks, QString &Shortcut,
                 QString &Description, QString &Options, int &RunAsStat, int &AutoTask);

    // The steps of Execute before the dialog shows, for the view and tests:
    // texts, tasks, the schedule list and the defaults.
    void Setup(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks, const QString &AShortcut,
               const QString &ADescription, int ARunAsStat);
    // Sets the controls from an option string; switches the dialog does not
    // show are kept and come back at the end of OptionString.
    void LoadOptions(const QString &AOptions);
    // The switches as the controls give them, each with a leading blank.
    QString OptionString() const;
    // An entry of cbAutoTask was chosen; -1: the list closed without one.
    void AutoTaskChosen(int AIndex);
    // Set by the view: shows cbAutoTask below btAutoTask.
    std::function<void()> OnDropAutoTasks;
    // Puts the focus on a control after a refused OK; set by the view.
    std::function<void(TControlState &)> OnFocusControl;
    // F1.
    void HelpKey();

private:
    void ShowTasks(bool AAutoTasks);
    void SetAutoTaskList(const QString &AAutoTasks);
    void ActionClick();
    void ErrorActionClick();
    void UpdateActionBox();
    void OkClick();

    QString FOpt;   // the switches kept by LoadOptions
    QString FTask;  // the tasks text as passed in
    QString FAct;   // caption of the action last chosen
    QString FDesc;  // the description as passed in
};

// Creates the dialog and runs Execute.
bool EditDesktopShortcut(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                         QString &Shortcut, QString &Description, QString &Options, int &RunAsStat, int &AutoTask);
// The same with "Run as root" always shown; RunAs in and out.
bool EditDesktopShortcutRunAs(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                              QString &Shortcut, QString &Description, QString &Options, bool &RunAs,
                              int &AutoTask);

} // namespace vl
