// The password dialogs on the screen. What they check and answer is decided
// in ui/PasswordDialogs.h; the service that opens them is
// ui/qt/QtPasswordService.h.
#pragma once

#include "ui/PasswordDialogs.h"

#include <QDialog>
#include <QIcon>
#include <QWidget>


class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vl {

// An eye: the glyph of a show-password button, drawn in the palette's
// button text colour.
QIcon EyeGlyph(const QPalette &APalette);

// Puts the show-password button in AShown without echoing a click, and
// shows both password fields in clear text or masked to match.
void ShowPasswordEchoMode(bool AShown, QAbstractButton *AShow, QLineEdit *APwd, QLineEdit *ARepPwd);

// The quality bar of the new-password dialog.
class TQualityBarView : public QWidget {
    Q_OBJECT
public:
    explicit TQualityBarView(const TNewPwdDialog::TQualityState &AState, QWidget *AParent = nullptr);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    const TNewPwdDialog::TQualityState &FState;
};

// Shows a prepared TPasswordDialog; the logic must outlive the view.
class TPasswordDialogView : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDialogView(TPasswordDialog &ALogic, QWidget *AParent = nullptr);
    ~TPasswordDialogView() override;

    // Runs the dialog modally: mrOk, mrCancel or mrYes (Skip).
    TModalResult Run(QPoint APos);

    void reject() override;

private:
    void Arrange();

    TPasswordDialog &FLogic;
    QWidget *FTop;
    QLabel *FPrompt;
    QWidget *FInput;
    QWidget *FEncrypt;
    QWidget *FBottom;
    QLineEdit *FPwd;
};

// Shows a prepared TNewPwdDialog; the logic must outlive the view.
class TNewPwdDialogView : public QDialog {
    Q_OBJECT
public:
    explicit TNewPwdDialogView(TNewPwdDialog &ALogic, QWidget *AParent = nullptr);
    ~TNewPwdDialogView() override;

    // Runs the dialog modally: mrOk or mrCancel.
    TModalResult Run(QPoint APos);

    void reject() override;

private:
    void ShowEchoMode();
    void FitHeight();

    TNewPwdDialog &FLogic;
    QWidget *FPwdPanel;
    QWidget *FConfirmPanel;
    QWidget *FBottom;
    QLineEdit *FPwd;
    QLineEdit *FRepPwd;
    QToolButton *FShow;
    TQualityBarView *FBar;
    int FShowObserver = 0;
    int FConfirmObserver = 0;
};

// The encryption password of a run nobody started by hand: entered twice
// under a prompt in bold red; OK closes only when CheckCryptPasswordEntries
// allows it.
class TCryptPwdDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCryptPwdDialog(QWidget *AParent = nullptr);

    // Both entries start empty; true on OK, and only then is Pwd set.
    bool Execute(const QString &Title, const QString &Prompt, QString &Pwd, int32_t MinLen);
    bool Execute(const QString &Title, const QString &Prompt, QByteArray &Pwd, int32_t MinLen);

    void accept() override;

private:
    QLabel *lblPrompt;
    QLineEdit *edtPwd;
    QLineEdit *edtRepPwd;
    int32_t FMinLen = 0;
};

} // namespace vl
