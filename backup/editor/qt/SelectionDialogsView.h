// Qt views of the folder and file selection dialogs and of the two
// confirmations; their widgets are laid out in PhDirDialogView.ui,
// SelectFilesDialogView.ui, ConfirmDelDirDialogView.ui and
// ConfirmDeleteDialogView.ui.
#pragma once

#include "backup/editor/SelectionDialogs.h"
#include "ui/qt/LogicDialog.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace vl {

// Reports the caret and selection of its folder edit to the logic, and filters its children's
// events when tool tips are switched off.
class TPhDirDialogView : public TLogicDialog {
public:
    explicit TPhDirDialogView(TPhDirDialog &ALogic, QWidget *AParent = nullptr);

    QLineEdit *FolderEdit() const { return FFolder; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // Not owned; the logic object must outlive the view.
    TPhDirDialog &FLogic;
    // A child widget of the form, deleted by Qt together with the dialog.
    QLineEdit *FFolder;
};

class TSelectFilesDialogView : public TLogicDialog {
public:
    explicit TSelectFilesDialogView(TSelectFilesDialog &ALogic, QWidget *AParent = nullptr);
    // Detaches the focus callback that the constructor puts into the logic.
    ~TSelectFilesDialogView() override;

    QListWidget *PickedList() const { return FPicked; }
    QListWidget *ExistingList() const { return FExisting; }

private:
    TSelectFilesDialog &FLogic;
    QListWidget *FPicked;
    QListWidget *FExisting;
};

// Refits both paths whenever the room for them changes, hence the two event overrides.
class TConfirmDelDirDialogView : public TLogicDialog {
public:
    explicit TConfirmDelDirDialogView(TConfirmDelDirDialog &ALogic, QWidget *AParent = nullptr);

protected:
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    // Needs laid-out labels, so it is called from the event handlers and not from the constructor.
    void FitPaths();

    TConfirmDelDirDialog &FLogic;
    QLabel *FSource;
    QLabel *FBackup;
};

// Needs no events or widget pointers of its own; the bindings made in the constructor carry
// everything.
class TConfirmDeleteDialogView : public TLogicDialog {
public:
    explicit TConfirmDeleteDialogView(TConfirmDeleteDialog &ALogic, QWidget *AParent = nullptr);

private:
    TConfirmDeleteDialog &FLogic;
};

} // namespace vl
