// The starter dialog, without widgets: which backup groups a desktop
// shortcut or a scheduled task of VlStarter runs, what follows the backups,
// and the name of the shortcut or task. Its option string is read and
// written here; the form is shown by an installable view.
//
// The option string: every selected group (quoted where needed, see
// schedule/CommandLines.h), each followed by one blank, then "/force", the
// settings-file switch, " /logmode:1", " /lockscreen", the action switch,
// " /term" and " /erractions:<mask>" as chosen.
#pragma once

#include "ui/DialogLogic.h"
#include "ui/ListItemsState.h"

#include <QString>

#include <functional>

namespace vl {

// Items of cbAction ("Action after backups").
enum : int {
    kStarterNone = 0, kStarterPrompt, kStarterStandby, kStarterHibernate, kStarterLogoff, kStarterShutdown,
    kStarterRestart
};

class TShortcutDialog;

// Shows the dialog modally and returns when it is closed; the outcome is
// the dialog's ModalResult. Installed by a GUI program; none installed
// (nullptr) means the dialog cannot be shown.
using TShortcutDialogView = std::function<void(TShortcutDialog &ADialog)>;
void SetShortcutDialogView(TShortcutDialogView AView);

class TShortcutDialog : public TDialogLogic {
public:
    TShortcutDialog();

    TControlState laGroups;
    TListItemsState lbGroups;     // the backup groups, several may be selected
    TControlState laAction;
    TComboBoxState cbAction;      // "Action after backups"
    TCheckBoxState cbTerminate;   // enabled for Standby ... Restart only
    TCheckBoxState cbWriteLog;
    TCheckBoxState cbLockScreen;  // shown only when the caller offers it
    TControlState laName;         // the caller's caption
    TEditState edName;
    TControlState laIniPath;      // the settings and log path, shortened
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // The settings path ("/ini:") and the error-action mask ("/erractions:")
    // of the option string read; written back unchanged.
    QString FIniPath;
    int FActErr = 0;
    // Shown in laIniPath while FIniPath is empty: the program's settings
    // folder (the main program's by default).
    QString SettingsFolder;
    // Characters laIniPath can show; the view sets what fits the width of
    // the group list.
    int IniPathChars = 60;

    // The dialog: title ATitle, the name edit labelled ACaption holding
    // AName, the lock option only with AShowLock, the groups of the comma
    // text ConfigList, the controls set from CmdLine, OK captioned APrompt
    // ("OK" when empty). On OK: true with AName and CmdLine (the option
    // string) set; otherwise, and when no view is installed, false with
    // both unchanged.
    bool Execute(const QString &ATitle, const QString &ACaption, bool AShowLock, const QString &ConfigList,
                 QString &AName, QString &CmdLine, const QString &APrompt);

    // The steps of Execute, for the view and tests.
    void Setup(const QString &ATitle, const QString &ACaption, bool AShowLock, const QString &ConfigList,
               const QString &AName, const QString &CmdLine, const QString &APrompt);
    // The groups and the option string as the controls give them.
    QString CommandLine() const;

    // The path laIniPath shows: FIniPath, else SettingsFolder, shortened to
    // MaxChars with "..." in the middle (folders before the last element
    // left out, see ShortenPath).
    QString SettingsPathText(int MaxChars) const;
    void UpdateIniPathLabel();

    // Puts the focus on a control after a refused OK; set by the view.
    std::function<void(TControlState &)> OnFocusControl;

private:
    void ActionChange();
    void OkClick();
};

// The starter options: the reader sets the controls (and FIniPath,
// FActErr) from CmdLine, selecting the groups it names; the writer gives
// the switches, starting with "/force".
void SetStarterOptions(TShortcutDialog &Dialog, const QString &CmdLine);
QString GetStarterOptions(const TShortcutDialog &Dialog);

// The characters a name of a task or shortcut cannot hold, as the error
// message lists them.
QString InvalidNameCharsText();

} // namespace vl
