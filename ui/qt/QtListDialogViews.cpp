/*
 * Puts list, choice and history dialogs on the screen in two ways. Most run in a view on the stack
 * that is gone when the call returns. Status lists and popups live on the heap instead and are
 * tracked in FWindows, whose guarded pointers turn null when a window is deleted elsewhere.
 */
#include "ui/qt/QtListDialogViews.h"

#include "ui/qt/ChoiceDialogsView.h"
#include "ui/qt/EditHistListView.h"
#include "ui/qt/ListDialogsView.h"
#include "ui/qt/ListWindowsView.h"
#include "ui/qt/QtPlacement.h"

#include <QInputDialog>
#include <QList>
#include <QPointer>

namespace vl {

namespace {

class TQtListDialogViews : public IListDialogViews {
public:
    ~TQtListDialogViews() override
    {
        // A window that has already deleted itself left a null pointer here, and deleting null
        // does nothing, so no window is freed twice.
        for (const QPointer<QWidget> &window : FWindows)
            delete window.data();
    }

    void ExecuteSelectDialog(TSelectDialog &ADialog) override
    {
        TSelectDialogView view(ADialog);
        view.Run();
    }
    void ExecuteSelectFromList(TSelectFromListDialog &ADialog) override
    {
        TSelectFromListView view(ADialog);
        view.Run();
    }
    void ExecuteSelectListItems(TSelectListItemsDialog &ADialog) override
    {
        TSelectListItemsView view(ADialog);
        view.Run();
    }
    void ExecuteEditHistList(TEditHistListDialog &ADialog) override
    {
        TEditHistListView view(ADialog);
        view.Run();
    }
    void ExecuteStringList(TShowStringListDialog &ADialog) override
    {
        TStringListView view(ADialog);
        view.Run();
    }
    void ShowStatusList(TShowStringListDialog &ADialog) override
    {
        // One window per list: opening again reuses it.
        for (const QPointer<QWidget> &window : FWindows)
            if (auto *view = qobject_cast<TStringListView *>(window.data()); view && view->Shows(ADialog)) {
                // The cast gives null for a cleared pointer and for a window of another class, so
                // only a live list showing this very ADialog gets here.
                view->ShowStatus();
                return;
            }
        auto *view = new TStringListView(ADialog);
        Keep(view);
        view->ShowStatus();
    }
    void ShowListPopup(TListSelectDialog &APopup, QPoint APos, int AHeight) override
    {
        auto *popup = new TListSelectPopup(APopup);
        Keep(popup);
        popup->Popup(APos, AHeight);
    }
    bool InputText(QPoint APos, const QString &ATitle, const QString &APrompt, QString &AText) override
    {
        QInputDialog input;
        input.setObjectName(QStringLiteral("InputTextDialog"));
        input.setWindowTitle(ATitle);
        input.setLabelText(APrompt);
        input.setTextValue(AText);
        // Fits the dialog to its label and text before it is placed.
        input.adjustSize();
        PlaceFormAt(&input, APos);
        // AText is written only on acceptance; after a cancel the caller's text is unchanged. An
        // accepted empty text still returns true.
        if (input.exec() != QDialog::Accepted)
            return false;
        AText = input.textValue();
        return true;
    }

private:
    // Windows that outlive the call; closed ones delete themselves.
    void Keep(QWidget *AWindow)
    {
        // Drops the entries of windows that are gone, so the list does not grow with each popup
        // opened.
        FWindows.removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
        FWindows << AWindow;
    }

    QList<QPointer<QWidget>> FWindows;
};

} // namespace

std::unique_ptr<IListDialogViews> CreateQtListDialogViews()
{
    return std::make_unique<TQtListDialogViews>();
}

} // namespace vl
