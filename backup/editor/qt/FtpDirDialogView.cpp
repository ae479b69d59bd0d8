/*
 * Builds the window that lets a user choose a remote folder, on top of a TFtpDirDialog that holds
 * the state. The constructor lays out the form, ties each named widget to its state object in the
 * logic and connects the folder tree to the logic's tree state. Showing the window raises it and
 * puts the keyboard in the tree. RunFtpDirView keeps the view on the stack for one run, so the
 * logic object has to outlive it.
 */
#include "backup/editor/qt/FtpDirDialogView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "ui/qt/Binding.h"
#include "ui/qt/DirTreeModel.h"
#include "ui/qt/QtPlacement.h"

#include "ui_FtpDirDialogView.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>

#include <tuple>

namespace vl {

namespace {

// Remote folders carry no check state: every node shows the folder glyph
// in place of the state image of the shared tree model.
class TFolderDelegate : public QStyledItemDelegate {
public:
    TFolderDelegate(const QIcon &AIcon, QObject *AParent) : QStyledItemDelegate(AParent), FIcon(AIcon) {}

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        // The base call sets this flag only when the model supplies a decoration, so it has to
        // come first; a node without one gets no folder icon.
        if (AOption->features & QStyleOptionViewItem::HasDecoration)
            AOption->icon = FIcon;
    }

private:
    QIcon FIcon;
};

} // namespace

TFtpDirDialogView::TFtpDirDialogView(TFtpDirDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // setupUi creates the named children that all lookups below depend on. The Ui object can be a
    // temporary because the widgets belong to this window.
    Ui::FtpDirDialogView().setupUi(this);
    BindNamed<QLabel>(this, "laBaseDir", FLogic.laBaseDir);
    BindNamed<QLineEdit>(this, "edBaseDir", FLogic.edBaseDir);
    auto *up = BindNamed<QToolButton>(this, "btnDirUp", FLogic.btnDirUp);
    up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Register(up, FLogic.btnDirUp);
    BindNamed<QLabel>(this, "laSubDirs", FLogic.laSubDirs);
    FTree = findChild<QTreeView *>(QStringLiteral("tvSubDirs"));
    BindDirTree(FTree, FLogic.tvSubDirs);
    FTree->setIconSize(QSize(16, 16));
    // A view does not take ownership of its delegate, so the tree is passed as the parent and
    // deletes it.
    FTree->setItemDelegate(new TFolderDelegate(style()->standardIcon(QStyle::SP_DirIcon), FTree));
    // Double click and Enter keep their tree meaning; OK takes the choice.
    FTree->setExpandsOnDoubleClick(true);
    BindNamed<QLabel>(this, "laSubDir", FLogic.laSubDir);
    FSubDir = BindNamed<QLineEdit>(this, "edSubDir", FLogic.edSubDir);
    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &FLogic.btnOk, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.btnCancel, QStyle::SP_DialogCancelButton}})
        BindNamed<QPushButton>(this, name, *state)->setIcon(style()->standardIcon(glyph));
    // F11 on a read-only field shows its label when it has no hint.
    if (FLogic.edBaseDir.Hint().isEmpty())
        findChild<QLineEdit *>(QStringLiteral("edBaseDir"))->setToolTip(FLogic.laBaseDir.Caption());
    if (FLogic.edSubDir.Hint().isEmpty())
        FSubDir->setToolTip(FLogic.laSubDir.Caption());
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

void TFtpDirDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    raise();
    activateWindow();
    // Comes after the base handler and the activation, so that the tree has the last word on the
    // initial focus.
    FTree->setFocus();
}

void RunFtpDirView(TFtpDirDialog &ADialog)
{
    TFtpDirDialogView view(ADialog);
    view.Run();
}

} // namespace vl
