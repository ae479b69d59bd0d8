/*
 * Shows the input dialogs in Qt. Each method wraps the caller's dialog in a view that lives only
 * for the call. The methods return nothing and the class has no fields, so an outcome can reach
 * the caller only through ADialog.
 */
#include "ui/qt/QtInputDialogViews.h"

#include "ui/qt/InputDialogsView.h"

namespace vl {

namespace {

class TQtInputDialogViews : public IInputDialogViews {
public:
    void ExecuteInputText(TInputTextDialog &ADialog) override
    {
        // The view is a local and is destroyed before the method returns, so ADialog outlives it.
        TInputTextView view(ADialog);
        view.Run();
    }
    void ExecuteCharTable(TCharTableDialog &ADialog) override
    {
        TCharTableView view(ADialog);
        view.Run();
    }
    void ExecuteInputString(TInputStringDialog &ADialog) override
    {
        TInputStringView view(ADialog);
        view.Run();
    }
    void ExecuteTextEingabe(TTextEingabe &ADialog) override
    {
        TTextEingabeView view(ADialog);
        view.Run();
    }
    void ExecuteMemo(TMemoDialog &ADialog) override
    {
        TMemoView view(ADialog);
        view.Run();
    }
    void ExecutePlaceHolder(TPlaceHolderDialog &ADialog) override
    {
        TPlaceHolderView view(ADialog);
        view.RunPlaced();
    }
};

} // namespace

std::unique_ptr<IInputDialogViews> CreateQtInputDialogViews()
{
    return std::make_unique<TQtInputDialogViews>();
}

} // namespace vl
