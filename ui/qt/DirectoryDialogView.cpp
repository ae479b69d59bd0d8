/*
 * Builds the windows of the directory dialog and the files dialog from Qt widgets and binds each
 * to its logic object. For the directory dialog the logic also holds the pane widths and the
 * window height: ApplyGeometry turns them into a window size, dragging the splitter and
 * FitFilePane keep them current, and StoreGeometry hands the final values back. That last step
 * hangs on the logic's OnCloseModal and needs a window that is still visible. FShown separates the
 * set-up before the first show from changes made later.
 */
#include "ui/qt/DirectoryDialogView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/MenuBinding.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/ShellFoldersView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// A flat root button with its glyph above the caption, down while its
// state is checked. Clicking the button that is down roots the tree anew.
QToolButton *RootButton(QWidget *AParent, const char *AName, TRadioButtonState &AState, QStyle::StandardPixmap AIcon)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(AParent->style()->standardIcon(AIcon));
    button->setText(AState.Caption());
    BindControl(button, AState);
    auto show = [button, &AState] {
        // The blocker keeps setChecked from emitting toggled, so putting the state on the button
        // raises no signal of its own.
        const QSignalBlocker block(button);
        button->setChecked(AState.Checked());
    };
    show();
    ObserveState(button, AState, [button, &AState, show](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saChecked)
            show();
        else if (AAspect == TStateAspect::saCaption)
            button->setText(AState.Caption());
    });
    // A state that is already checked gets its OnClick called directly, provided it has one and is
    // enabled; any other click goes through UserClick.
    QObject::connect(button, &QToolButton::clicked, button, [&AState, show] {
        if (AState.Checked() && AState.OnClick && AState.Enabled())
            AState.OnClick(AState);
        else
            AState.UserClick();
        // Qt has flipped the checkable button by itself before clicked arrives. Showing the state
        // again undoes that: with the state still checked, a second click would otherwise leave
        // the button up.
        show();
    });
    return button;
}

QToolButton *SpeedButton(QWidget *AParent, const char *AName, TButtonState &AState, QStyle::StandardPixmap AIcon)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setAutoRaise(true);
    BindButton(button, AState);
    button->setIcon(AParent->style()->standardIcon(AIcon));
    return button;
}

QPushButton *PushButton(QWidget *AParent, const char *AName, TButtonState &AState)
{
    auto *button = new QPushButton(AParent);
    button->setObjectName(QLatin1String(AName));
    // Push buttons in a dialog are auto-default in Qt, so the focused one would take Enter in
    // place of the default button. A caller that wants a default button sets it on the result.
    button->setAutoDefault(false);
    BindButton(button, AState);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------
// TShellDirDialogView

TShellDirDialogView::TShellDirDialogView(TShellDirDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    setObjectName(QStringLiteral("ShellDirDialog"));
    setSizeGripEnabled(true);
    auto *main = new QVBoxLayout(this);

    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    // Neither pane can be dragged down to nothing; the file pane goes away only by being hidden.
    FSplitter->setChildrenCollapsible(false);
    auto *left = new QWidget(FSplitter);
    left->setObjectName(QStringLiteral("PanelLeft"));
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *roots = new QFrame(left);
    roots->setObjectName(QStringLiteral("panRoot"));
    auto *rootLayout = new QHBoxLayout(roots);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(RootButton(roots, "rbNetwork", FLogic.rbNetwork, QStyle::SP_DriveNetIcon));
    rootLayout->addWidget(RootButton(roots, "rbComputer", FLogic.rbComputer, QStyle::SP_ComputerIcon));
    rootLayout->addWidget(RootButton(roots, "rbDesktop", FLogic.rbDesktop, QStyle::SP_DesktopIcon));
    rootLayout->addWidget(RootButton(roots, "rbDocuments", FLogic.rbDocuments, QStyle::SP_DirHomeIcon));
    rootLayout->addStretch(1);
    leftLayout->addWidget(roots);
    FTree = new TShellTreeView(FLogic.ShellTreeView, left);
    FTree->setObjectName(QStringLiteral("ShellTreeView"));
    leftLayout->addWidget(FTree, 1);

    auto *right = new QWidget(FSplitter);
    right->setObjectName(QStringLiteral("PanelRight"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    FList = new TShellListView(FLogic.ShellListView, right);
    FList->setObjectName(QStringLiteral("ShellListView"));
    rightLayout->addWidget(FList);
    BindControl(right, FLogic.PanelRight);
    // Extra width goes to the file pane, so the tree keeps its width when the user widens the
    // window.
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    main->addWidget(FSplitter, 1);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(SpeedButton(panel, "btnDefault", FLogic.btnDefault, QStyle::SP_DirLinkIcon));
    pathRow->addWidget(SpeedButton(panel, "btnUp", FLogic.btnUp, QStyle::SP_FileDialogToParent));
    pathRow->addWidget(SpeedButton(panel, "btnNew", FLogic.btnNew, QStyle::SP_FileDialogNewFolder));
    auto *label = new QLabel(panel);
    label->setObjectName(QStringLiteral("Label1"));
    BindLabel(label, FLogic.Label1);
    pathRow->addWidget(label);
    FPathBox = new QComboBox(panel);
    FPathBox->setObjectName(QStringLiteral("cbxSelectedDir"));
    // Keeps Qt from adding typed text to the list by itself.
    FPathBox->setInsertPolicy(QComboBox::NoInsert);
    FPathBox->setMaxVisibleItems(kDirHistoryCount);
    FPathBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FPathBox->setMinimumContentsLength(20);
    BindComboBox(FPathBox, FLogic.cbxSelectedDir);
    label->setBuddy(FPathBox);
    pathRow->addWidget(FPathBox, 1);
    panelLayout->addLayout(pathRow);
    auto *buttonRow = new QHBoxLayout;
    auto *files = new QCheckBox(panel);
    files->setObjectName(QStringLiteral("cbxFiles"));
    BindCheckBox(files, FLogic.cbxFiles);
    buttonRow->addWidget(files);
    auto *volume = new QLabel(panel);
    volume->setObjectName(QStringLiteral("laVolHint"));
    BindLabel(volume, FLogic.laVolHint);
    buttonRow->addWidget(volume, 1);
    buttonRow->addWidget(PushButton(panel, "btbOK", FLogic.btbOK));
    buttonRow->addWidget(PushButton(panel, "btbCancel", FLogic.btbCancel));
    panelLayout->addLayout(buttonRow);
    main->addWidget(panel);

    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("PopupMenu"));
    BindMenu(FMenu, FLogic.PopupMenu);
    // For a scroll area Qt reports this position in viewport coordinates, the kind OpenContextMenu
    // passes to indexAt.
    connect(FTree, &QWidget::customContextMenuRequested, this, [this](QPoint APos) { OpenContextMenu(APos); });

    // The window sees these keys first, whatever has the focus.
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_F5, Qt::NoModifier},  {Qt::Key_C, Qt::AltModifier}, {Qt::Key_D, Qt::AltModifier},
        {Qt::Key_H, Qt::AltModifier},  {Qt::Key_N, Qt::AltModifier}, {Qt::Key_T, Qt::AltModifier},
        {Qt::Key_U, Qt::AltModifier},  {Qt::Key_W, Qt::AltModifier},
    };
    for (const auto &[key, modifiers] : keys) {
        auto *shortcut = new QShortcut(QKeySequence(key | modifiers), this);
        // The init captures copy key and modifiers, as a structured binding cannot be captured by
        // its plain name before C++20. The result of KeyDown is dropped: a shortcut has used up
        // the key either way.
        connect(shortcut, &QShortcut::activated, this,
                [this, key = key, modifiers = modifiers] { FLogic.KeyDown(key, modifiers); });
    }

    // Showing or hiding the file pane widens or narrows the window by it.
    ObserveState(right, FLogic.PanelRight, [this](TStateAspect AAspect) {
        // Before the first show only ApplyGeometry sizes the window, and it already counts the
        // file pane; fitting it here as well would add its width twice.
        if (AAspect == TStateAspect::saVisible && FShown)
            FitFilePane();
    });
    // A hidden pane has size 0 in QSplitter::sizes(), so the file width is taken only while the
    // pane is on. Otherwise the width to restore later would be overwritten with 0.
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = FSplitter->sizes();
        FLogic.DirWidth = sizes.value(0);
        if (FLogic.FileViewOn())
            FLogic.FileWidth = sizes.value(1);
    });
    ApplyGeometry();

    // Every way of closing goes through the logic's CloseModal.
    auto close = FLogic.OnCloseModal;
    // The handler found in place was copied first and runs after StoreGeometry, which does nothing
    // once the window is hidden. Calling OnCloseModal itself in here, not the copy, would recurse
    // without end.
    FLogic.OnCloseModal = [this, close](TModalResult AResult) {
        StoreGeometry();
        if (close)
            close(AResult);
    };
}

// Works from the pane widths out to the window width. With DirWidth 200, FileWidth 300, a handle
// of 5 and margins of 9 on both sides, the window is 523 wide; with the pane off it is 218, as the
// handle is not counted either.
void TShellDirDialogView::ApplyGeometry()
{
    const bool pane = FLogic.FileViewOn();
    FSplitter->setSizes({FLogic.DirWidth, pane ? FLogic.FileWidth : 0});
    const QMargins margins = layout()->contentsMargins();
    const int width = FLogic.DirWidth + (pane ? FLogic.FileWidth + FSplitter->handleWidth() : 0) + margins.left()
                    + margins.right();
    resize(width, FLogic.Height);
}

void TShellDirDialogView::Execute()
{
    // The stored size stands; the window is only kept on its screen.
    ApplyGeometry();
    // One negative coordinate is enough to have the window centred: (100, -1) is not used as a
    // place.
    if (FLogic.Position.x() < 0 || FLogic.Position.y() < 0) {
        CenterOnMainWindow(this);
    } else {
        move(FLogic.Position);
        KeepFormInWorkArea(this);
    }
    exec();
}

// Called after the pane's visibility has changed. With FileWidth 300 and a handle of 5, a window
// 218 wide grows to 523 when the pane appears and shrinks back to 218 when it goes, but never
// below the minimum size hint.
void TShellDirDialogView::FitFilePane()
{
    const int fileWidth = FLogic.FileWidth + FSplitter->handleWidth();
    if (FLogic.FileViewOn()) {
        // Read before the resize: while the tree is alone, resizing the window changes its width
        // without a splitterMoved signal, so DirWidth may be out of date.
        FLogic.DirWidth = FSplitter->sizes().value(0);
        resize(width() + fileWidth, height());
        FSplitter->setSizes({FLogic.DirWidth, FLogic.FileWidth});
    } else {
        resize(std::max(minimumSizeHint().width(), width() - fileWidth), height());
    }
}

// A window can be shown more than once, for instance after being hidden; only the first time
// counts here. Setting FShown also lets FitFilePane start answering changes of the file pane.
void TShellDirDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    if (FShown)
        return;
    FShown = true;
    // As the window activates: the selection in view, the tree focused.
    QTimer::singleShot(0, this, [this] { FLogic.ShellTreeView.ShowSelected(); });
}

// The folder under the pointer is selected before the logic prepares the menu, so the menu
// concerns that folder. A click below the last row has no valid index and leaves the selection
// alone.
void TShellDirDialogView::OpenContextMenu(QPoint APos)
{
    const QModelIndex index = FTree->indexAt(APos);
    if (index.isValid())
        FLogic.ShellTreeView.UserSelect(FTree->FolderOf(index));
    FLogic.PopupMenuPopup();
    // popup returns at once while the menu stays open, which works because FMenu belongs to the
    // window and not to this call.
    FMenu->popup(FTree->viewport()->mapToGlobal(APos));
}

// QDialog presses the default button on Enter, so the logic is asked first and a true result ends
// the matter. If it returns false, and for other keys such as Escape, the usual dialog handling
// follows.
void TShellDirDialogView::keyPressEvent(QKeyEvent *AEvent)
{
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)
        && FLogic.KeyDown(AEvent->key(), AEvent->modifiers()))
        return;
    TLogicDialog::keyPressEvent(AEvent);
}

// pos() includes the window frame as move() does, and height() leaves it out as resize() does, so
// the values fit those calls when the window opens again. FormClose comes last, since it must find
// the new geometry in the logic.
void TShellDirDialogView::StoreGeometry()
{
    if (!isVisible())
        return;
    FLogic.Left = pos().x();
    FLogic.Top = pos().y();
    FLogic.Height = height();
    FLogic.DirWidth = FSplitter->sizes().value(0);
    if (FLogic.FileViewOn())
        FLogic.FileWidth = FSplitter->sizes().value(1);
    FLogic.FormClose();
}

// ---------------------------------------------------------------------------
// TShowFilesDialogView

TShowFilesDialogView::TShowFilesDialogView(TShowFilesDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    setObjectName(QStringLiteral("ShowFilesDialog"));
    setSizeGripEnabled(true);
    auto *main = new QVBoxLayout(this);
    auto *top = new QLabel(this);
    top->setObjectName(QStringLiteral("pnTop"));
    top->setFrameShape(QFrame::StyledPanel);
    // Text with angle brackets in it is shown as it stands and not read as markup.
    top->setTextFormat(Qt::PlainText);
    BindLabel(top, FLogic.pnTop);
    main->addWidget(top);
    FList = new TShellListView(FLogic.lvFiles, this);
    FList->setObjectName(QStringLiteral("lvFiles"));
    main->addWidget(FList, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(SpeedButton(this, "btnDirUp", FLogic.btnDirUp, QStyle::SP_FileDialogToParent));
    bottom->addStretch(1);
    QPushButton *close = PushButton(this, "OKBtn", FLogic.OKBtn);
    // Enter presses this button even when the focus is elsewhere; PushButton had switched off only
    // auto-default.
    close->setDefault(true);
    bottom->addWidget(close);
    main->addLayout(bottom);
    FList->setFocus();
}

// Runs for the window's first size as well as for later ones, so the logic gets a width before the
// user resizes anything.
void TShowFilesDialogView::resizeEvent(QResizeEvent *AEvent)
{
    TLogicDialog::resizeEvent(AEvent);
    FLogic.FormResize(width());
}

} // namespace vl
