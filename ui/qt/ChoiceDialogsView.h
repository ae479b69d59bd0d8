// Qt view of the choice dialog of ui/ChoiceDialogs.h.
#pragma once

#include "ui/ChoiceDialogs.h"
#include "ui/qt/LogicDialog.h"

#include <QList>

class QPushButton;
class QCheckBox;
class QLabel;

namespace vl {

class TSelectDialogView : public TLogicDialog {
public:
    explicit TSelectDialogView(TSelectDialog &ALogic, QWidget *AParent = nullptr);

    // In the logic's order: the answers, then a cancel button, if any, at index AnswerCount.
    QList<QPushButton *> Buttons() const { return FButtons; }
    QCheckBox *OptionBox() const { return FOption; }

private:
    // Not owned; the logic has to outlive this view.
    TSelectDialog &FLogic;
    QList<QPushButton *> FButtons;
    QCheckBox *FOption = nullptr;
};

} // namespace vl
