/*
 * Lays out the text filter dialog in Qt and binds its widgets to the control states held by a
 * TFilterDialog. Values and captions pass through the Bind functions, so this code keeps no filter
 * data itself. The view tells the logic when it is shown and, from its destructor, when it is
 * gone; the logic calls back through FocusControl to move the focus. The logic object must outlive
 * the view.
 */
#include "ui/qt/FilterDialogView.h"
#include "ui/qt/AccessKeys.h"

#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vl {

TFilterDialogView::TFilterDialogView(TFilterDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    setObjectName(QStringLiteral("FilterDialog"));
    Register(this, FLogic.Form);
    auto *main = new QVBoxLayout(this);

    auto *group = new QGroupBox(FLogic.gbFilter.Caption(), this);
    group->setObjectName(QStringLiteral("gbFilter"));
    BindControl(group, FLogic.gbFilter);
    auto *inner = new QVBoxLayout(group);
    auto *modes = new QHBoxLayout;
    // Holds pointers, so each button is bound to the logic's own state and not to a copy.
    const std::pair<const char *, TRadioButtonState *> radios[] = {
        {"NoMaskBtn", &FLogic.NoMaskBtn}, {"IncMaskBtn", &FLogic.IncMaskBtn}, {"ExcMaskBtn", &FLogic.ExcMaskBtn}};
    for (const auto &[name, state] : radios) {
        auto *radio = new QRadioButton(state->Caption(), group);
        radio->setObjectName(QLatin1String(name));
        BindRadioButton(radio, *state);
        modes->addWidget(radio);
    }
    modes->addStretch(1);
    inner->addLayout(modes);

    auto *mask = new QLabel(group);
    mask->setObjectName(QStringLiteral("lbMask"));
    BindLabel(mask, FLogic.lbMask);
    inner->addWidget(mask);
    FFilter = new QComboBox(group);
    FFilter->setObjectName(QStringLiteral("cbFilter"));
    FFilter->setMaxVisibleItems(kFilterDropDownCount);
    FFilter->setMinimumWidth(320);
    // Keeps Qt from adding typed text to the list by itself when Return is pressed.
    FFilter->setInsertPolicy(QComboBox::NoInsert);
    BindComboBox(FFilter, FLogic.cbFilter);
    // The label's access key moves the focus to the filter box.
    mask->setBuddy(FFilter);
    FWidgets.insert(&FLogic.cbFilter, FFilter);
    inner->addWidget(FFilter);

    auto *eval = new QGroupBox(group);
    eval->setObjectName(QStringLiteral("rgEval"));
    BindRadioGroup(eval, FLogic.rgEval);
    inner->addWidget(eval);

    auto *options = new QHBoxLayout;
    auto *edit = new QPushButton(group);
    edit->setObjectName(QStringLiteral("btnEditMask"));
    // Buttons in a QDialog are auto-default, so this one would take Return while focused; switched
    // off, Return goes to the dialog's default button.
    edit->setAutoDefault(false);
    edit->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    BindButton(edit, FLogic.btnEditMask);
    options->addWidget(edit);
    auto *regular = new QCheckBox(group);
    regular->setObjectName(QStringLiteral("RegExpCB"));
    BindCheckBox(regular, FLogic.RegExpCB);
    options->addWidget(regular);
    options->addStretch(1);
    inner->addLayout(options);
    main->addWidget(group);

    AddOkCancelRow(main, FLogic.OKBtn, FLogic.CancelBtn);

    // Looks the widget up by the address of its state. The filter box is the one entry in
    // FWidgets, so a request for another control does nothing.
    FLogic.FocusControl = [this](TControlState &AControl) {
        if (QWidget *w = FWidgets.value(&AControl))
            w->setFocus();
    };
    // isActive() is asked once, while the dialog is built; a screen reader started later does not
    // change the tab stops of an open dialog.
    SetReadOnlyTabStops(this, QAccessible::isActive());
    InstallAccessKeys(this);
}

TFilterDialogView::~TFilterDialogView()
{
    // The callback captures this view, so it is cleared before Hidden() runs and the logic cannot
    // reach a dialog that is being destroyed.
    FLogic.FocusControl = nullptr;
    FLogic.Hidden();
}

void TFilterDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    FLogic.Shown();
}

} // namespace vl
