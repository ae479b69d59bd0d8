/*
 * Connects the starter dialog's logic object to the widgets of its Qt form. The constructor fills
 * the form first, then looks widgets up by name, so the strings here must match the object names
 * in the .ui file. FitIniPath runs at the end of construction and after each resize, telling the
 * logic how many characters of the settings path to show. The view keeps only a reference to the
 * logic, which must outlive it.
 */
#include "schedule/qt/ShortcutDialogView.h"

#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/QtPlacement.h"

#include "ui_ShortcutDialogView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace vl {

TShortcutDialogQtView::TShortcutDialogQtView(TShortcutDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::ShortcutDialogView().setupUi(this);
    Register(this, FLogic.Form);
    setWindowTitle(FLogic.Form.Caption());
    TShortcutDialog &d = FLogic;
    for (const auto &[name, state] : {std::pair{"laName", &d.laName}, {"laGroups", &d.laGroups},
                                      {"laIniPath", &d.laIniPath}, {"laAction", &d.laAction}})
        Register(BindNamed<QLabel>(this, name, *state), *state);
    Register(BindNamed<QLineEdit>(this, "edName", d.edName), d.edName);
    Register(BindNamed<QComboBox>(this, "cbAction", d.cbAction), d.cbAction);
    for (const auto &[name, state] : {std::pair{"cbTerminate", &d.cbTerminate}, {"cbWriteLog", &d.cbWriteLog},
                                      {"cbLockScreen", &d.cbLockScreen}})
        Register(BindNamed<QCheckBox>(this, name, *state), *state);
    auto *groups = FormChild<QListWidget>(this, "lbGroups");
    BindListItems(groups, d.lbGroups);
    Register(groups, d.lbGroups);
    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &d.OKBtn, QStyle::SP_DialogOkButton}, {"CancelBtn", &d.CancelBtn, QStyle::SP_DialogCancelButton}}) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }
    BindFocusHook(d.OnFocusControl);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    FitIniPath();
    InstallAccessKeys(this);
}

TShortcutDialogQtView::~TShortcutDialogQtView()
{
    // The logic object lives on after the view, so a focus hook left in place could reach into a
    // window that is gone.
    FLogic.OnFocusControl = nullptr;
}

void TShortcutDialogQtView::FitIniPath()
{
    // The settings path is shortened to what the group list's width shows.
    const auto *groups = FormChild<QListWidget>(this, "lbGroups");
    // A font that reports an average width of 0 counts as 1 pixel, which keeps the division below
    // defined.
    const int charWidth = std::max(1, QFontMetrics(groups->font()).averageCharWidth());
    // 350 pixels at 7 per character give 50; 70 pixels would give 10 and are raised to 20.
    const int chars = std::max(20, groups->width() / charWidth);
    // Resizing by less than a character leaves the count, and so the label, as it is.
    if (chars != FLogic.IniPathChars) {
        FLogic.IniPathChars = chars;
        FLogic.UpdateIniPathLabel();
    }
}

void TShortcutDialogQtView::resizeEvent(QResizeEvent *AEvent)
{
    TLogicDialog::resizeEvent(AEvent);
    FitIniPath();
}

void RunShortcutDialogView(TShortcutDialog &ADialog)
{
    TShortcutDialogQtView view(ADialog);
    view.Run();
}

} // namespace vl
