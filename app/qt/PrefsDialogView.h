// Qt view of the program preferences (TPrefsDialog); its widgets are laid
// out in PrefsDialogView.ui, each named after the control it shows.
#pragma once

#include "app/PrefsDialog.h"
#include "app/qt/AppDialogView.h"

#include <memory>

namespace vl {

class TPrefsDialogView : public TAppDialogView {
public:
    explicit TPrefsDialogView(TPrefsDialog &ALogic, QWidget *AParent = nullptr);
    ~TPrefsDialogView() override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BindNumber(const char *AName, TCustomNumEdit &AEdit, TNumUpDown *AUpDown);
    void BindReadOnly(const char *AName, TPrefsEdit &AEdit);
    void PaintComment(QWidget *ABox);
    void ShowFontSample();

    TPrefsDialog &FLogic;
};

// The views of the preferences dialog: the dialog, the installed printers,
// the colour and the font dialog.
std::unique_ptr<IPrefsDialogViews> CreateQtPrefsDialogViews();

} // namespace vl
