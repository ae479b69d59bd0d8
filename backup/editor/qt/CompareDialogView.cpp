/*
 * Ties the widgets of a generated form to the state objects of a comparison logic and shows the
 * form as a modal dialog. All binding happens once in the constructor, which also gives the logic
 * a focus callback that the destructor takes back. RunTimeCompareView keeps the view on the stack,
 * so it lives for one run while the logic outlives it.
 */
#include "backup/editor/qt/CompareDialogView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "ui/qt/Binding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"

#include "ui_CompareDialogView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace vl {

TTimeCompareDialogView::TTimeCompareDialogView(TTimeCompareDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::CompareDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());
    for (const auto &[name, state] : {std::pair{"gbMode", &FLogic.gbMode}, std::pair{"gbTime", &FLogic.gbTime}}) {
        auto *group = static_cast<QGroupBox *>(FormWidget(this, name, QGroupBox::staticMetaObject));
        BindControl(group, *state);
        group->setTitle(state->Caption());
    }
    for (const auto &[name, state] :
         {std::pair{"rbNewer", &FLogic.rbNewer}, std::pair{"rbTime", &FLogic.rbTime},
          std::pair{"rbTimeSize", &FLogic.rbTimeSize}, std::pair{"rbSize", &FLogic.rbSize}})
        Register(BindNamed<QRadioButton>(this, name, *state), *state);
    BindNamed<QLabel>(this, "laTimeDiff", FLogic.laTimeDiff);
    auto *diff = static_cast<QLineEdit *>(FormWidget(this, "reTimeDiff", QLineEdit::staticMetaObject));
    BindNumberEdit(diff, FLogic.reTimeDiff);
    Register(diff, FLogic.reTimeDiff);
    // Only this edit is entered here, so the FocusControl callback ignores requests for other
    // controls.
    FFocusable.insert(&FLogic.reTimeDiff, diff);
    auto *spin = new TNumUpDownView(FLogic.udTimeDiff, diff->parentWidget());
    spin->setFixedHeight(diff->sizeHint().height());
    diff->parentWidget()->layout()->addWidget(spin);
    BindNamed<QCheckBox>(this, "cbDstIgnore", FLogic.cbDstIgnore);
    BindNamed<QPushButton>(this, "OKBtn", FLogic.OKBtn)->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BindNamed<QPushButton>(this, "CancelBtn", FLogic.CancelBtn)
        ->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Captures this view, so the destructor has to clear it before the logic can call it again.
    FLogic.FocusControl = [this](TControlState &AControl) {
        if (QWidget *w = FFocusable.value(&AControl))
            w->setFocus();
    };
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

TTimeCompareDialogView::~TTimeCompareDialogView()
{
    FLogic.FocusControl = nullptr;
}

void TTimeCompareDialogView::Run()
{
    // Hidden choices give their room back.
    adjustSize();
    // Comes after adjustSize because a bottom left anchor depends on the final height: with the
    // bottom at 500, a height of 200 puts the top at 300.
    PlaceFormAt(this, FLogic.Position, FLogic.BottomPos);
    exec();
}

void RunTimeCompareView(TTimeCompareDialog &ADialog)
{
    TTimeCompareDialogView view(ADialog);
    view.Run();
}

} // namespace vl
