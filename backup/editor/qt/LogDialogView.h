// Qt view of the log settings dialog; its widgets are laid out in
// LogDialogView.ui.
#pragma once

#include "backup/editor/LogDialog.h"
#include "ui/qt/LogicDialog.h"

class QLabel;
class QLineEdit;

namespace vl {

class TLogDialogView : public TLogicDialog {
public:
    explicit TLogDialogView(TLogDialog &ALogic, QWidget *AParent = nullptr);
    ~TLogDialogView() override;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    // The log folder shortened in the middle to the group's width; in
    // full as the hint when shortened.
    void ElideLogDir();

    TLogDialog &FLogic;
    QWidget *FLogFile;
    QLabel *FLogDir;
    QLineEdit *FName;
};

} // namespace vl
