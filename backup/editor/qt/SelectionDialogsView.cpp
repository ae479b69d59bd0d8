/*
 * Ties four dialog forms to their logic objects. Each constructor creates the form's widgets, then
 * finds them by object name and binds each to a control state of the logic, so the names here must
 * match those in the form. Buttons, edits and lists that the logic must reach as widgets are also
 * registered with the base dialog. What a binding cannot carry is handled by hand: the caret of
 * the folder edit, focus requests, and path widths that depend on the font. The run functions at
 * the end keep a view alive just for one run, while the logic object belongs to the caller.
 */
#include "backup/editor/qt/SelectionDialogsView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "core/Settings.h"
#include "ui/qt/Binding.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/QtPlacement.h"

#include "ui_ConfirmDelDirDialogView.h"
#include "ui_ConfirmDeleteDialogView.h"
#include "ui_PhDirDialogView.h"
#include "ui_SelectFilesDialogView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <tuple>

namespace vl {

namespace {

// Side length in device-independent pixels: at a pixel ratio of 2 the icon is asked for 64 by 64
// real pixels.
constexpr int kImageSize = 32;

// The picture of a confirmation: a standard symbol, sharp at any scale.
void ShowImage(QWidget *AForm, QStyle::StandardPixmap ASymbol)
{
    // The cast itself checks nothing, so "Image" in the form has to be a QLabel, the class whose
    // meta-object is passed along.
    auto *image = static_cast<QLabel *>(FormWidget(AForm, "Image", QLabel::staticMetaObject));
    image->setPixmap(AForm->style()->standardIcon(ASymbol).pixmap(QSize(kImageSize, kImageSize),
                                                                   AForm->devicePixelRatioF()));
}

// Binds a button by name and sets a standard icon of the form's style on it. The button is
// returned so that a caller can register it in the same expression.
QPushButton *BindGlyphButton(QWidget *AForm, const char *AName, TButtonState &AState,
                             QStyle::StandardPixmap AGlyph)
{
    QPushButton *button = BindNamed<QPushButton>(AForm, AName, AState);
    button->setIcon(AForm->style()->standardIcon(AGlyph));
    return button;
}

// A labelled edit without a hint of its own shows its label's text with
// F11.
void HintFromLabel(QLineEdit *AEdit, const TEditState &AState, const TControlState &ALabel)
{
    // Works on a copy, since remove() changes the string in place: a caption "&Path:" gives the
    // tip "Path:" and the label keeps its shortcut. The text is taken once, at construction.
    if (AState.Hint().isEmpty())
        AEdit->setToolTip(QString(ALabel.Caption()).remove(QLatin1Char('&')));
}

} // namespace

// ---- Folder with placeholders ----

TPhDirDialogView::TPhDirDialogView(TPhDirDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // Has to come first: the lookups by name below need the widgets it creates. The Ui object may
    // be a temporary, because the widgets become children of the dialog.
    Ui::PhDirDialogView().setupUi(this);
    BindNamed<QLabel>(this, "laHint", FLogic.laHint);
    BindNamed<QLabel>(this, "laFolder", FLogic.laFolder);
    FFolder = BindNamed<QLineEdit>(this, "edFolder", FLogic.edFolder);
    Register(FFolder, FLogic.edFolder);
    // The states are listed by address so that the list does not copy them. Every row must have
    // the same tuple type, so a state of another class cannot simply be added here.
    for (const auto &[name, state, glyph] :
         {std::tuple{"bbPlaceholder", &FLogic.bbPlaceholder, QStyle::SP_FileDialogContentsView},
          std::tuple{"bbDirMode", &FLogic.bbDirMode, QStyle::SP_DirOpenIcon},
          std::tuple{"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton}})
        Register(BindGlyphButton(this, name, *state, glyph), *state);
    // The caret and selection, where a placeholder goes. Only while the
    // edit has the focus: clicking a button takes it, and the edit then
    // drops its selection, which must not count.
    auto track = [this] {
        // Leaving early keeps the last position recorded while the edit had the focus, which is
        // what a click on the placeholder button needs.
        if (!FFolder->hasFocus())
            return;
        // With characters 2 to 4 selected this stores start 2 and length 3, whichever end the
        // caret is at. Without a selection it stores the caret position and length 0.
        FLogic.edFolderSelStart = FFolder->hasSelectedText() ? FFolder->selectionStart() : FFolder->cursorPosition();
        FLogic.edFolderSelLength = FFolder->hasSelectedText() ? int(FFolder->selectedText().size()) : 0;
    };
    // Both signals are needed: moving the caret without a selection does not change the selection,
    // and a changed selection need not move the caret.
    connect(FFolder, &QLineEdit::selectionChanged, this, track);
    connect(FFolder, &QLineEdit::cursorPositionChanged, this, track);
    // Tool tips only when the settings ask for them; F11 still shows them.
    if (!VlSettings.ViewSettings.ShowToolTips) {
        // Covers the widgets that exist at this point, so it must stay after setupUi(); a child
        // created later would still show its tool tip.
        for (QWidget *child : findChildren<QWidget *>())
            child->installEventFilter(this);
    }
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

// Runs for the children only if the constructor installed it, so the setting is not asked again
// here.
bool TPhDirDialogView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Returning true ends the event before the child sees it; everything else takes the normal
    // way.
    if (AEvent->type() == QEvent::ToolTip)
        return true;
    return TLogicDialog::eventFilter(AWatched, AEvent);
}

// ---- Files of a folder ----

TSelectFilesDialogView::TSelectFilesDialogView(TSelectFilesDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::SelectFilesDialogView().setupUi(this);
    BindNamed<QLabel>(this, "laPath", FLogic.laPath);
    HintFromLabel(BindNamed<QLineEdit>(this, "lePath", FLogic.lePath), FLogic.lePath, FLogic.laPath);
    BindNamed<QLabel>(this, "laFiles", FLogic.laFiles);
    BindNamed<QLabel>(this, "laExisting", FLogic.laExisting);
    // Both list pointers are kept because the focus callback below needs the widgets themselves.
    FPicked = static_cast<QListWidget *>(FormWidget(this, "lbFiles", QListWidget::staticMetaObject));
    BindListItems(FPicked, FLogic.lbFiles);
    Register(FPicked, FLogic.lbFiles);
    FExisting = static_cast<QListWidget *>(FormWidget(this, "FileListBox", QListWidget::staticMetaObject));
    BindListItems(FExisting, FLogic.FileListBox);
    Register(FExisting, FLogic.FileListBox);
    for (const auto &[name, state, glyph] :
         {std::tuple{"btnAdd", &FLogic.btnAdd, QStyle::SP_ArrowLeft},
          std::tuple{"btnRemove", &FLogic.btnRemove, QStyle::SP_ArrowRight},
          std::tuple{"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton}})
        Register(BindGlyphButton(this, name, *state, glyph), *state);
    BindNamed<QCheckBox>(this, "cbInvert", FLogic.cbInvert);
    // The logic names a control by its state, and the address of that state decides which list
    // gets the focus. Requests for other controls do nothing. The callback holds this view's
    // pointer, so it must not outlive the view.
    FLogic.FocusControl = [this](TControlState &AControl) {
        if (&AControl == &FLogic.lbFiles)
            FPicked->setFocus();
        else if (&AControl == &FLogic.FileListBox)
            FExisting->setFocus();
    };
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

// The logic object outlives the view, so the callback is taken back before its pointer to the view
// dangles.
TSelectFilesDialogView::~TSelectFilesDialogView()
{
    FLogic.FocusControl = nullptr;
}

// ---- Removing a source folder ----

TConfirmDelDirDialogView::TConfirmDelDirDialogView(TConfirmDelDirDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::ConfirmDelDirDialogView().setupUi(this);
    ShowImage(this, QStyle::SP_MessageBoxQuestion);
    BindNamed<QLabel>(this, "laSDirLabel", FLogic.laSDirLabel);
    FSource = BindNamed<QLabel>(this, "laSDir", FLogic.laSDir);
    BindNamed<QCheckBox>(this, "cbConfirm", FLogic.cbConfirm);
    BindNamed<QLabel>(this, "laDDirLabel", FLogic.laDDirLabel);
    FBackup = BindNamed<QLabel>(this, "laDDir", FLogic.laDDir);
    BindGlyphButton(this, "YesBtn", FLogic.YesBtn, QStyle::SP_DialogYesButton);
    BindGlyphButton(this, "NoBtn", FLogic.NoBtn, QStyle::SP_DialogNoButton);
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

// Hands the logic the usable pixel width of each path label and a function that measures text, so
// the logic needs no widgets. The font of the source label measures both paths, so the two labels
// must share one font.
void TConfirmDelDirDialogView::FitPaths()
{
    const QFontMetrics metrics = FSource->fontMetrics();
    // The metrics are captured by value, so the function does not depend on this local variable.
    FLogic.FitPaths(FSource->contentsRect().width(), FBackup->contentsRect().width(),
                    [metrics](const QString &AText) { return metrics.horizontalAdvance(AText); });
}

void TConfirmDelDirDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    // Widths are read only now, when the dialog is being shown and its layout has been applied.
    FitPaths();
}

void TConfirmDelDirDialogView::resizeEvent(QResizeEvent *AEvent)
{
    TLogicDialog::resizeEvent(AEvent);
    // A resize can arrive before the dialog is shown, when the label widths are not final;
    // showEvent() does the fitting in that case.
    if (isVisible())
        FitPaths();
}

// ---- Deleting source files ----

TConfirmDeleteDialogView::TConfirmDeleteDialogView(TConfirmDeleteDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::ConfirmDeleteDialogView().setupUi(this);
    ShowImage(this, QStyle::SP_MessageBoxWarning);
    QLabel *warning = BindNamed<QLabel>(this, "laWarning", FLogic.laWarning);
    // Starts from the label's own font, so that family and size stay and only the weight changes.
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    BindNamed<QLabel>(this, "laQuestion", FLogic.laQuestion);
    BindNamed<QCheckBox>(this, "cbDeleteDirs", FLogic.cbDeleteDirs);
    BindNamed<QCheckBox>(this, "cbDelRootDir", FLogic.cbDelRootDir);
    BindGlyphButton(this, "YesBtn", FLogic.YesBtn, QStyle::SP_DialogYesButton);
    BindGlyphButton(this, "NoBtn", FLogic.NoBtn, QStyle::SP_DialogNoButton);
}

// ---- Entry points ----

void RunPhDirView(TPhDirDialog &ADialog)
{
    // The view is destroyed on return, so whatever the caller wants to know must be read from
    // ADialog.
    TPhDirDialogView view(ADialog);
    view.Run();
}

void RunSelectFilesView(TSelectFilesDialog &ADialog)
{
    // The view's destructor has already reset FocusControl when the caller gets ADialog back.
    TSelectFilesDialogView view(ADialog);
    view.Run();
}

void RunConfirmDelDirView(TConfirmDelDirDialog &ADialog)
{
    // No parent is passed, so the dialog is a top-level window of its own.
    TConfirmDelDirDialogView view(ADialog);
    view.Run();
}

void RunConfirmDeleteView(TConfirmDeleteDialog &ADialog)
{
    TConfirmDeleteDialogView view(ADialog);
    view.Run();
}

} // namespace vl
