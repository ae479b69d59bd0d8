/*
 * Contains the three dialogs that set up the names and places of file copies, and the base class
 * they share. The base offers helpers that bind a named widget to its state and record it in
 * FFocusable, and it handles the help key and the tooltip setting. Each derived constructor first
 * lays out its form, then calls these helpers, and last installs a focus callback in its logic.
 * The logic uses that callback to move the keyboard to a control it knows only as a state object.
 * Each destructor removes the callback again.
 */
#include "backup/editor/qt/SecCopyDialogsView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "core/Settings.h"
#include "ui/qt/Binding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtWindowMemory.h"

#include "ui_RestBakDialogView.h"
#include "ui_SuffixDialogView.h"
#include "ui_SyncSuffixDialogView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

namespace vl {

// Runs before the derived class has laid out its form, so no widget of the form can be looked up
// here. Help comes as a plain function pointer, which works because ShowHelp is a static member of
// each logic class.
TSecCopyDialogView::TSecCopyDialogView(TDialogLogic &ALogic, void (*AShowHelp)(), QWidget *AParent)
    : TLogicDialog(ALogic, AParent)
{
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [AShowHelp] { AShowHelp(); });
}

// Binds the widget, registers it and makes it reachable for Focus. The address of the state is the
// key, so the state must not move while the view exists. Labels are bound directly with BindNamed
// instead and so cannot be focused.
template <typename W, typename S>
W *TSecCopyDialogView::Named(const char *AName, S &AState)
{
    W *widget = BindNamed<W>(this, AName, AState);
    Register(widget, AState);
    FFocusable.insert(&AState, widget);
    return widget;
}

// Group boxes get their title by hand, once now and again whenever the caption changes. They are
// not entered in FFocusable, so a focus request for one of them has no effect.
void TSecCopyDialogView::Group(const char *AName, TControlState &AState)
{
    auto *group = static_cast<QGroupBox *>(FormWidget(this, AName, QGroupBox::staticMetaObject));
    BindControl(group, AState);
    group->setTitle(AState.Caption());
    // The lambda keeps a reference to AState, which therefore has to live as long as the observer.
    ObserveState(group, AState, [group, &AState](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            group->setTitle(AState.Caption());
    });
}

// Adds up and down buttons to a number field. The form has to place the edit in a container of its
// own that has a layout: the buttons are appended to that layout, and the container is bound to
// the edit's state. Any other widget in the container would be hidden or disabled along with the
// edit.
void TSecCopyDialogView::Spin(const char *AName, TRangeEdit &AEdit, TNumUpDown &AUpDown)
{
    auto *edit = static_cast<QLineEdit *>(FormWidget(this, AName, QLineEdit::staticMetaObject));
    BindNumberEdit(edit, AEdit);
    Register(edit, AEdit);
    FFocusable.insert(&AEdit, edit);
    QWidget *box = edit->parentWidget();
    auto *spin = new TNumUpDownView(AUpDown, box);
    // Matches the height of the edit, so that the buttons do not make the row taller.
    spin->setFixedHeight(edit->sizeHint().height());
    box->layout()->addWidget(spin);
    // The row follows the edit: hidden or disabled together.
    BindControl(box, AEdit);
}

// For fields whose hint should be readable inside the empty edit. The hint is taken once, when the
// view is built.
void TSecCopyDialogView::HintedEdit(const char *AName, TEditState &AState)
{
    Named<QLineEdit>(AName, AState)->setPlaceholderText(AState.Hint());
}

// Target of the logic's FocusControl callback. A state without an entry in FFocusable is ignored,
// so the logic may name any control.
void TSecCopyDialogView::Focus(TControlState &AControl)
{
    if (QWidget *w = FFocusable.value(&AControl))
        w->setFocus();
}

void TSecCopyDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    // Applied on showing and not in the constructor, because the widgets of the derived forms do
    // not exist there yet. The setting is read afresh each time the window is shown.
    SetShowHintRecursive(this, VlSettings.ViewSettings.ShowToolTips);
}

// ---- Backup copies --------------------------------------------------------

TSuffixDialogView::TSuffixDialogView(TSuffixDialog &ALogic, QWidget *AParent)
    : TSecCopyDialogView(ALogic, &TSuffixDialog::ShowHelp, AParent), FLogic(ALogic)
{
    // Has to come before all helpers below, which look up their widgets by the names given in the
    // form.
    Ui::SuffixDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());
    Group("gbLocation", FLogic.gbLocation);
    Group("gbFiles", FLogic.gbFiles);
    Group("gbAge", FLogic.gbAge);
    Group("gbHistory", FLogic.gbHistory);
    for (const auto &[name, state] : {std::pair{"rbOrg", &FLogic.rbOrg}, std::pair{"rbDir", &FLogic.rbDir},
                                      std::pair{"rbSepDir", &FLogic.rbSepDir}, std::pair{"rbRoot", &FLogic.rbRoot}})
        Named<QRadioButton>(name, *state);
    // Labels need only their binding; they take no input and are left out of FFocusable.
    for (const auto &[name, state] :
         {std::pair{"laDirPrefix", &FLogic.laDirPrefix}, std::pair{"laSuffix", &FLogic.laSuffix},
          std::pair{"laWeeks", &FLogic.laWeeks}, std::pair{"laAgeNote", &FLogic.laAgeNote},
          std::pair{"laMaxCounter", &FLogic.laMaxCounter}, std::pair{"laMinCounter", &FLogic.laMinCounter},
          std::pair{"laHistNote", &FLogic.laHistNote}})
        BindNamed<QLabel>(this, name, *state);
    HintedEdit("edPrefix", FLogic.edPrefix);
    // This field is bound without a placeholder, unlike the prefix and suffix around it.
    Named<QLineEdit>("edtDir", FLogic.edtDir);
    HintedEdit("edtSuffix", FLogic.edtSuffix);
    Named<QCheckBox>("cbUseBuDate", FLogic.cbUseBuDate);
    Named<QCheckBox>("cbSepDrives", FLogic.cbSepDrives);
    for (const auto &[name, state] : {std::pair{"btnFDate", &FLogic.btnFDate}, std::pair{"btnBDate", &FLogic.btnBDate},
                                      std::pair{"btnBTime", &FLogic.btnBTime}})
        Named<QToolButton>(name, *state);
    // Each call takes the edit and its up and down state as a pair; mixing up two pairs would
    // compile, since the types are the same.
    Spin("edAge", FLogic.edAge, FLogic.udAge);
    Spin("edMaxCounter", FLogic.edMaxCounter, FLogic.udMaxCounter);
    Spin("edMinCounter", FLogic.edMinCounter, FLogic.udMinCounter);
    Named<QPushButton>("OKBtn", FLogic.OKBtn)->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    Named<QPushButton>("CancelBtn", FLogic.CancelBtn)->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Installed only after all controls have been bound, so a focus request from the logic finds a
    // complete map.
    FLogic.FocusControl = [this](TControlState &AControl) { Focus(AControl); };
    // Whether an accessibility client is active is asked once, when the view is built.
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

TSuffixDialogView::~TSuffixDialogView()
{
    // The callback captures this view. It is removed here, in the derived destructor, while the
    // base class and its FFocusable still exist.
    FLogic.FocusControl = nullptr;
}

// ---- Synchronisation copies -----------------------------------------------

TSyncSuffixDialogView::TSyncSuffixDialogView(TSyncSuffixDialog &ALogic, QWidget *AParent)
    : TSecCopyDialogView(ALogic, &TSyncSuffixDialog::ShowHelp, AParent), FLogic(ALogic)
{
    Ui::SyncSuffixDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());
    Group("gbLocation", FLogic.gbLocation);
    Group("gbDirs", FLogic.gbDirs);
    Group("gbFiles", FLogic.gbFiles);
    // The pairs hold pointers to the states, so Named receives the logic's own objects and stores
    // their real addresses as keys.
    for (const auto &[name, state] : {std::pair{"rbOrg", &FLogic.rbOrg}, std::pair{"rbDir", &FLogic.rbDir},
                                      std::pair{"rbSepDir", &FLogic.rbSepDir}, std::pair{"rbRoot", &FLogic.rbRoot}})
        Named<QRadioButton>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"laDirPrefix", &FLogic.laDirPrefix}, std::pair{"laPrefix1", &FLogic.laPrefix1},
          std::pair{"laDirSuffix", &FLogic.laDirSuffix}, std::pair{"laSuffix", &FLogic.laSuffix}})
        BindNamed<QLabel>(this, name, *state);
    // The file and folder parts of a name each have a prefix or suffix field here, and all of them
    // show their hint as a placeholder.
    HintedEdit("edPrefix", FLogic.edPrefix);
    Named<QLineEdit>("edtDir", FLogic.edtDir);
    HintedEdit("edPrefix1", FLogic.edPrefix1);
    HintedEdit("edDirSuffix", FLogic.edDirSuffix);
    HintedEdit("edtSuffix", FLogic.edtSuffix);
    Named<QCheckBox>("cbSepDrives", FLogic.cbSepDrives);
    for (const auto &[name, state] :
         {std::pair{"btnDirDate", &FLogic.btnDirDate}, std::pair{"btnDirBDate", &FLogic.btnDirBDate},
          std::pair{"btnDirBTime", &FLogic.btnDirBTime}, std::pair{"btnFDate", &FLogic.btnFDate},
          std::pair{"btnBDate", &FLogic.btnBDate}, std::pair{"btnBTime", &FLogic.btnBTime}})
        Named<QToolButton>(name, *state);
    Named<QPushButton>("OKBtn", FLogic.OKBtn)->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    Named<QPushButton>("CancelBtn", FLogic.CancelBtn)->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Focus belongs to the base class, so all three dialogs resolve a state to its widget in the
    // same way.
    FLogic.FocusControl = [this](TControlState &AControl) { Focus(AControl); };
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

TSyncSuffixDialogView::~TSyncSuffixDialogView()
{
    // The logic object lives on after the view and must not keep a callback into it.
    FLogic.FocusControl = nullptr;
}

// ---- Copies a restore takes into account ----------------------------------

TRestBakDialogView::TRestBakDialogView(TRestBakDialog &ALogic, QWidget *AParent)
    : TSecCopyDialogView(ALogic, &TRestBakDialog::ShowHelp, AParent), FLogic(ALogic)
{
    Ui::RestBakDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());
    Group("gbBackup", FLogic.gbBackup);
    Group("gbSync", FLogic.gbSync);
    // These option groups go through Named and not Group, so they are registered and can receive
    // the focus.
    for (const auto &[name, state] :
         {std::pair{"rgBakDirs", &FLogic.rgBakDirs}, std::pair{"rgBakFiles", &FLogic.rgBakFiles},
          std::pair{"rgSyncDirs", &FLogic.rgSyncDirs}, std::pair{"rgSyncFiles", &FLogic.rgSyncFiles}})
        Named<QGroupBox>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"laBakPrefix", &FLogic.laBakPrefix}, std::pair{"laBakSuffix", &FLogic.laBakSuffix},
          std::pair{"laSyncPrefix", &FLogic.laSyncPrefix}, std::pair{"laSyncSuffix", &FLogic.laSyncSuffix},
          std::pair{"laHint", &FLogic.laHint}})
        BindNamed<QLabel>(this, name, *state);
    // These edits get no placeholder; their tooltips are set further down from the captions of the
    // labels.
    for (const auto &[name, state] :
         {std::pair{"edBakPrefix", &FLogic.edBakPrefix}, std::pair{"edBakSuffix", &FLogic.edBakSuffix},
          std::pair{"edSyncPrefix", &FLogic.edSyncPrefix}, std::pair{"edSyncSuffix", &FLogic.edSyncSuffix}})
        Named<QLineEdit>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"btnBakFDate", &FLogic.btnBakFDate}, std::pair{"btnBakBDate", &FLogic.btnBakBDate},
          std::pair{"btnBakBTime", &FLogic.btnBakBTime}, std::pair{"btnBakHist", &FLogic.btnBakHist},
          std::pair{"btnSyncFDate", &FLogic.btnSyncFDate}, std::pair{"btnSyncBDate", &FLogic.btnSyncBDate},
          std::pair{"btnSyncBTime", &FLogic.btnSyncBTime}})
        Named<QToolButton>(name, *state);
    Named<QPushButton>("btnImport", FLogic.btnImport)->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    Named<QPushButton>("OKBtn", FLogic.OKBtn)->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    Named<QPushButton>("CancelBtn", FLogic.CancelBtn)->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // F11 on an edit shows its label.
    for (const auto &[edit, caption] :
         {std::pair{"edBakPrefix", &FLogic.laBakPrefix}, std::pair{"edBakSuffix", &FLogic.laBakSuffix},
          std::pair{"edSyncPrefix", &FLogic.laSyncPrefix}, std::pair{"edSyncSuffix", &FLogic.laSyncSuffix}})
        FormWidget(this, edit, QLineEdit::staticMetaObject)->setToolTip(caption->Caption());
    // Comes after the tooltips and bindings, as the last step that changes the logic.
    FLogic.FocusControl = [this](TControlState &AControl) { Focus(AControl); };
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

TRestBakDialogView::~TRestBakDialogView()
{
    // Needed for the same reason as in the other two dialogs: the captured view is about to
    // disappear.
    FLogic.FocusControl = nullptr;
}

// The view exists only for this call, so its destructor has detached it from ADialog before the
// caller reads the results. The two functions below follow the same pattern.
void RunSuffixView(TSuffixDialog &ADialog)
{
    TSuffixDialogView view(ADialog);
    view.Run();
}

void RunSyncSuffixView(TSyncSuffixDialog &ADialog)
{
    TSyncSuffixDialogView view(ADialog);
    view.Run();
}

void RunRestBakView(TRestBakDialog &ADialog)
{
    TRestBakDialogView view(ADialog);
    view.Run();
}

} // namespace vl
