/*
 * Ties the widgets of a generated form to the states of a date selection, which offers a fixed
 * date or a count of time units. The constructor does all the binding, and adds the spin buttons
 * that the form itself does not hold. The logic object is also lent a callback for moving the
 * focus, which the destructor takes back, so the logic must outlive the view.
 */
#include "app/qt/SelectDateDialogView.h"

#include "ui/qt/NumberEditsView.h"
#include "ui/qt/TimeSlotDialogView.h"

#include "ui_SelectDateDialogView.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <tuple>

namespace vl {

TSelectDateDialogView::TSelectDateDialogView(TSelectDateDialog &ALogic, QWidget *AParent)
    : TAppDialogView(ALogic, AParent), FLogic(ALogic)
{
    Ui::SelectDateDialogView().setupUi(this);
    BindForm<QRadioButton>("rbFixed", FLogic.rbFixed);
    BindForm<QRadioButton>("rbRelative", FLogic.rbRelative);
    // Both pages share one place; the hidden one keeps its size so the
    // window does not jump when the mode changes.
    for (const auto &[name, state] : {std::pair{"tsFixed", &FLogic.tsFixed}, {"tsRelative", &FLogic.tsRelative}}) {
        QWidget *page = BindForm<QWidget>(name, *state);
        QSizePolicy policy = page->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        page->setSizePolicy(policy);
    }
    BindForm<QLabel>("laSelDate", FLogic.laSelDate);
    BindForm<QLabel>("laDate", FLogic.laDate);
    BindForm<QComboBox>("cbTimeUnit", FLogic.cbTimeUnit);

    auto *date = FormChild<QDateEdit>(this, "dpDate");
    BindDateTimePicker(date, FLogic.dpDate);
    Remember(date, FLogic.dpDate);

    // The number gets its spin buttons beside it, where the edit was.
    auto *count = FormChild<QLineEdit>(this, "reCount");
    auto *page = FormChild<QWidget>(this, "tsRelative");
    // The cast relies on the form giving this page a box layout; insertWidget below needs one.
    auto *row = static_cast<QBoxLayout *>(page->layout());
    // The slot is read before the edit is wrapped with its buttons, so that the pair can go in
    // where the edit stood.
    const int at = row->indexOf(count);
    BindNumberEdit(count, FLogic.reCount);
    Remember(count, FLogic.reCount);
    auto *spin = new TNumUpDownView(FLogic.udCount, page);
    spin->setObjectName(QStringLiteral("udCount"));
    row->insertWidget(at, NumEditWithSpin(page, count, spin));

    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton}})
        BindForm<QPushButton>(name, *state)->setIcon(style()->standardIcon(glyph));

    // A state without a widget in this view is ignored.
    FLogic.FocusControl = [this](TControlState &AControl) {
        if (QWidget *widget = WidgetOf(AControl))
            widget->setFocus();
    };
}

TSelectDateDialogView::~TSelectDateDialogView()
{
    // The callback captures this view, so the logic must not keep it once the view is gone.
    FLogic.FocusControl = nullptr;
}

} // namespace vl
