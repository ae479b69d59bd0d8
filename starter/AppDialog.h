// VlStarter's dialog that starts an application or a file manager under
// another account, and the start itself, without widgets.
#pragma once

#include "ui/DialogLogic.h"
#include "ui/History.h"
#include "ui/ValueDialogViews.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace vl::StarterMain {

enum class TAppMode { amFileMgr, amApp };

class TAppDialog;

// Shows the dialog modally (outcome: ModalResult). Installed by a GUI
// program; without one Execute answers false.
using TAppDialogView = std::function<void(TAppDialog &ADialog)>;
void SetAppDialogView(TAppDialogView AView);

class TAppDialog : public TDialogLogic {
public:
    TAppDialog();
    // Writes Top, Left, Height, Width, FileManager, Application and the
    // history (App0 ...) back to the section given to LoadFromIni (file
    // re-read first, only that section touched, atomic).
    ~TAppDialog() override;

    TControlState laUser;
    TEditState edUser;
    TControlState laFileMgr;
    TEditState edFileMgr;
    TButtonState btnSelFileMgr;
    TButtonState btnStartFileMgr; // OK with amFileMgr
    TControlState laApp;
    TComboBoxState cbApp{true};   // items: the application history (up to 50)
    TButtonState btnSelApp;
    TButtonState btnStartApp;     // OK with amApp
    TButtonState CloseBtn;

    TAppMode Mode = TAppMode::amFileMgr;
    // The window's place and size as stored (view reads and writes them).
    int Top = -1, Left = -1, Height = 0, Width = 0;

    void LoadFromIni(const QString &AIniName, const QString &ASection);
    // True with User, Pwd and App set (App: shell text, the application
    // text or the file manager's path as one quoted word).
    bool Execute(QString &User, QString &Pwd, QString &App);

    // The steps of Execute, for the view and tests.
    void Setup(const QString &User, const QString &Pwd);
    // A start button: the checks, the password question (NewPasswordPrompt)
    // when there is no password or the account changed (ignoring case);
    // closes with mrOk when all pass.
    void StartClick(TAppMode AMode);
    void SelectFileMgrClick();
    void SelectAppClick();
    const QString &Password() const { return FPwd; }
    const QStringList &History() const { return FHistory; }
    std::function<void(TControlState &)> OnFocusControl;
    // What a start button starts: the application text, or the file
    // manager's path as one shell word.
    QString Command() const;

private:
    void Focus(TControlState &AControl);
    // AText to the top of the application history, and into the combo.
    void AddToHistory(const QString &AText);
    TOpenFileRequest ProgramRequest(const QString &ATitle, const QString &ACurrent) const;

    QString FIniName;
    QString FSection;
    QString FUser; // the account Execute was given
    QString FPwd;
    QStringList FHistory;
};

// The program part of an application text: up to the first blank outside
// quotes (double or single, as the shell reads them), quotes removed.
QString ApplicationProgram(const QString &AText);

// An account "DOMAIN\name" split at the first backslash; without one the
// domain is empty.
void SplitAccount(const QString &AUser, QString &ADomain, QString &AName);

// The new-password dialog without repeat field, hidden, minimum length 8.
// Opens at APos (kDefaultPos: centred). Pwd is set only on OK.
bool NewPasswordPrompt(const QString &Title, QString &Pwd, QPoint APos = kDefaultPos);

// What a program started under another account needs to open its windows
// on our X11 display: the variables for StartProcessAsUser (DISPLAY, and
// the display's Xauthority entries when there are any) and the shell text
// run before the program, which puts those entries into a file of that
// account's own (see AppDialog.cpp). False with the reason in AError when
// there is no X11 display (DISPLAY not set, a Wayland-only session).
struct TOtherUserDisplay {
    QList<QPair<QByteArray, QByteArray>> Environment;
    QString Script;
};
bool OtherUserDisplay(TOtherUserDisplay &ADisplay, QString &AError);
// The variable that carries the Xauthority entries to the other account.
inline constexpr const char *kXauthDataVariable = "VELKOR_XAUTH_DATA";

// Starts App (shell text) under User ("DOMAIN\name": the name) with Pwd
// and watches it for 1.5 s: a program that ends in that time with an
// error (not found, not runnable, a non-zero exit code) failed. A failure,
// and a session without an X11 display (OtherUserDisplay), shows "Error
// starting application: %s" with the reason in an error box at ErrorPos.
// False on failure.
bool StartAppAsUser(const QString &User, const QString &Pwd, const QString &App, QPoint ErrorPos = kDefaultPos);

} // namespace vl::StarterMain
