/*
 * Connects the widgets of a designed form to the state objects of a TAppDialog and leaves the
 * dialog's behaviour to that logic. InstallAppDialogView registers RunAppDialogView, which builds
 * the view, runs it and copies the window's place and size back. The view holds the logic by
 * reference, so the logic must outlive it.
 */
#include "starter/qt/AppDialogView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"

#include "ui_AppDialogView.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <tuple>
#include <utility>

namespace vl::StarterMain {

TAppDialogQtView::TAppDialogQtView(TAppDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // Creates the widgets, so it must precede the bindings, which look them up by object name.
    Ui::StarterAppDialogView().setupUi(this);
    Register(this, FLogic.Form);
    setWindowTitle(FLogic.Form.Caption());
    TAppDialog &d = FLogic;
    for (const auto &[name, state] : {std::pair{"laUser", &d.laUser}, {"laFileMgr", &d.laFileMgr}, {"laApp", &d.laApp}})
        Register(BindNamed<QLabel>(this, name, *state), *state);
    for (const auto &[name, state] : {std::pair{"edUser", &d.edUser}, {"edFileMgr", &d.edFileMgr}})
        Register(BindNamed<QLineEdit>(this, name, *state), *state);
    auto *app = BindNamed<QComboBox>(this, "cbApp", d.cbApp);
    app->setMaxVisibleItems(15);
    // The width follows the 30 characters set below instead of the longest entry, so a long path
    // cannot stretch the dialog.
    app->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    app->setMinimumContentsLength(30);
    Register(app, d.cbApp);
    for (const auto &[name, state] : {std::pair{"btnSelFileMgr", &d.btnSelFileMgr}, {"btnSelApp", &d.btnSelApp}}) {
        auto *button = BindNamed<QToolButton>(this, name, *state);
        button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        Register(button, *state);
    }
    const std::tuple<const char *, TButtonState *, QStyle::StandardPixmap> buttons[] = {
        {"btnStartFileMgr", &d.btnStartFileMgr, QStyle::SP_MediaPlay},
        {"btnStartApp", &d.btnStartApp, QStyle::SP_MediaPlay},
        {"CloseBtn", &d.CloseBtn, QStyle::SP_DialogCloseButton}};
    for (const auto &[name, state, glyph] : buttons) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }
    BindFocusHook(d.OnFocusControl);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Without a usable stored size the window keeps the one it already has.
    if (d.Width > 0 && d.Height > 0)
        SetStoredSize(QSize(d.Width, d.Height));
}

TAppDialogQtView::~TAppDialogQtView()
{
    // The logic lives on after the window, so it must not keep a hook into it.
    FLogic.OnFocusControl = nullptr;
}

void TAppDialogQtView::KeepGeometry()
{
    // x() and y() include the window frame, width() and height() do not.
    FLogic.Top = y();
    FLogic.Left = x();
    FLogic.Width = width();
    FLogic.Height = height();
    FLogic.Position = pos();
}

void RunAppDialogView(TAppDialog &ADialog)
{
    TAppDialogQtView view(ADialog);
    view.Run();
    // Has to run while the view still exists, after the user has finished moving and sizing it.
    view.KeepGeometry();
}

void InstallAppDialogView()
{
    SetAppDialogView(RunAppDialogView);
}

void ReleaseAppDialogView()
{
    SetAppDialogView(nullptr);
}

} // namespace vl::StarterMain
