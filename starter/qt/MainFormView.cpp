/*
 * Builds the main window around a TMainForm, whose state objects hold what the widgets show and
 * whose handlers do the work. The constructor creates the widgets, binds them, wraps the handlers
 * so that errors end in a message box, and then gives the logic hooks for processing events,
 * closing and finding screen positions. The handlers must therefore be assigned before the view is
 * built. On closing, the geometry goes to the logic before its own closing step. The logic must
 * outlive the view, which takes its hooks back when destroyed.
 */
#include "starter/qt/MainFormView.h"

#include "core/MessageService.h"
#include "starter/StarterMain.h"
#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtScreenFit.h"

#include "ui_MainFormView.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

#include <utility>

// Outside any namespace, as Q_INIT_RESOURCE requires: the program's icon
// compiled into this library (vlstarter.qrc).
static void InitStarterResources()
{
    // Resources in a statically linked library are not registered by themselves, so this call is
    // needed before an icon under ":/starter/" is loaded.
    Q_INIT_RESOURCE(vlstarter);
}

namespace vl::StarterMain {

// ---- Item drawing -----------------------------------------------------------

QStyleOptionViewItem TTaskItemDelegate::Indented(const QStyleOptionViewItem &AOption)
{
    // Works on a copy, as the caller's option is const and paint still needs the full row. Moving
    // only the left edge keeps the right one, so the item gets narrower by kIndent.
    QStyleOptionViewItem option = AOption;
    option.rect.setLeft(option.rect.left() + kIndent);
    return option;
}

void TTaskItemDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    QStyleOptionViewItem option = Indented(AOption);
    if (AOption.state & QStyle::State_Selected) {
        // The whole row, the indent included, and whether the list has the
        // focus or not.
        const QColor back = SelectedBackground(AOption.palette);
        APainter->fillRect(AOption.rect, back);
        // The base class paints its own highlight over the indented part; giving it the same
        // colour keeps the row in one piece.
        option.palette.setColor(QPalette::Highlight, back);
        option.palette.setColor(QPalette::HighlightedText, SelectedText(AOption.palette));
    }
    QStyledItemDelegate::paint(APainter, option, AIndex);
}

QSize TTaskItemDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    // The contents start kIndent further right, so the row must ask for that much more width or
    // the end of a long path would be cut off.
    return QStyledItemDelegate::sizeHint(AOption, AIndex) + QSize(kIndent, 0);
}

bool TTaskItemDelegate::editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                                    const QModelIndex &AIndex)
{
    // The base class works out from the rectangle whether a click hit the check box. It needs the
    // same indent as paint, or clicks would be measured against a place where no box is drawn.
    return QStyledItemDelegate::editorEvent(AEvent, AModel, Indented(AOption), AIndex);
}

// ---- The window -------------------------------------------------------------

namespace {

// The arrow keys step a number edit as spin buttons would: the delay
// between parallel tasks in steps of 5 s, the status display time by 1 s.
class TStepKeys : public QObject {
public:
    // The edit is the parent and deletes this filter with itself, so the creator need not keep the
    // pointer. AState is held by reference and must live as long as the edit.
    TStepKeys(QLineEdit *AEdit, TCustomNumEdit &AState, int AStep) : QObject(AEdit), FState(AState), FStep(AStep)
    {
        AEdit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::KeyPress)
            return QObject::eventFilter(AObject, AEvent);
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        // Other keys, and arrows pressed with a modifier, go on to the edit as usual.
        if (key->modifiers() != Qt::NoModifier || (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down))
            return false;
        // An edit that is disabled, hidden or read-only does not step, though the key is still
        // used up below.
        if (FState.Enabled() && FState.Visible() && !FState.ReadOnly())
            ShowErrorsOf([&] {
                // The value as typed so far, then the step.
                FState.KeyUp();
                // With a step of 5, a typed 10 becomes 15 on Up and 5 on Down.
                FState.IncrementValue(key->key() == Qt::Key_Up ? FStep : -FStep);
            });
        // Consumes the arrow key, so the line edit does not handle it as well.
        return true;
    }

private:
    TCustomNumEdit &FState;
    int FStep;
};

// A handler that lets an error through would end the program from inside
// the event loop: it is shown in an error box instead.
void Guard(TNotifyEvent &AHandler)
{
    // An unset handler stays unset; wrapping it would make it look assigned and calling it would
    // fail.
    if (!AHandler)
        return;
    // The old handler is moved into the closure before the new one is assigned, so the wrapper
    // calls the original and not itself.
    AHandler = [inner = std::move(AHandler)](TControlState &ASender) { ShowErrorsOf([&] { inner(ASender); }); };
}

} // namespace

TMainFormView::TMainFormView(TMainForm &ALogic, QWidget *AParent)
    : TBoundWindowView(ALogic.Form, AParent), FLogic(ALogic)
{
    // Must run before the window icon and the lock icon are loaded from the resources.
    InitStarterResources();
    Ui::MainFormView().setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/starter/velkor.svg")));
    setWindowTitle(FLogic.Form.Caption());
    // Keeps the title in step when the logic changes its caption later; other changes of the
    // form's state are ignored here.
    ObserveState(this, FLogic.Form, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            setWindowTitle(FLogic.Form.Caption());
    });
    BindWidgets();
    // Wraps the handlers present at this moment. One assigned to the logic afterwards would run
    // without the error box.
    GuardHandlers();
    InstallHooks();
    SetReadOnlyTabStops(this, QAccessible::isActive());

    // Both callbacks capture the view and reach the logic through it.
    InstallHelpKeys([this] { FLogic.FormHelp(); }, [this](const QString &AHint) { FLogic.ShowHint(AHint); });
    // The design size: the task list shows full paths. The size is stored
    // on closing but not read back.
    resize(QSize(760, 580).expandedTo(minimumSizeHint()));
    InstallAccessKeys(this);
}

TMainFormView::~TMainFormView()
{
    // All three hooks capture this window or serve it, and the logic still exists when the window
    // is gone.
    FLogic.ProcessMessages = nullptr;
    FLogic.OnClose = nullptr;
    FLogic.ScreenRectOf = nullptr;
}

void TMainFormView::BindWidgets()
{
    TMainForm &f = FLogic;
    for (const auto &[name, state] :
         {std::pair{"laGroup", &f.laGroup}, {"laUser", &f.laUser}, {"laStatus", &f.laStatus}, {"laWait", &f.laWait},
          {"laTasks", &f.laTasks}, {"laLogDir", &f.laLogDir}, {"laVersion", &f.laVersion}})
        Keep(BindNamed<QLabel>(this, name, *state), *state);

    auto *groups = BindNamed<QComboBox>(this, "cbGroups", f.cbGroups);
    // setItemDelegate does not take ownership, so the box is made the parent that deletes the
    // delegate.
    groups->setItemDelegate(new TGroupItemDelegate(groups));
    Keep(groups, f.cbGroups);
    Keep(BindNamed<QComboBox>(this, "cbStatus", f.cbStatus), f.cbStatus);

    for (const auto &[name, state] : {std::pair{"edUser", &f.edUser}, {"edLogDir", &f.edLogDir}})
        Keep(BindNamed<QLineEdit>(this, name, *state), *state);
    // The third value is the arrow-key step in seconds passed to TStepKeys.
    for (const auto &[name, state, step] :
         {std::tuple{"edWait", &f.edWait, 1}, std::tuple{"edStartDelay", &f.edStartDelay, 5}}) {
        auto *edit = FormChild<QLineEdit>(this, name);
        BindNumberEdit(edit, *state);
        // Not a leak: the edit becomes the owner.
        new TStepKeys(edit, *state, step);
        Keep(edit, *state);
    }

    for (const auto &[name, state] : {std::pair{"rbPrompt", &f.rbPrompt}, {"rbFixed", &f.rbFixed}})
        Keep(BindNamed<QRadioButton>(this, name, *state), *state);
    for (const auto &[name, state] :
         {std::pair{"cbNoSplash", &f.cbNoSplash}, {"cbPlaySound", &f.cbPlaySound}, {"cbParallel", &f.cbParallel},
          {"cbRunAs", &f.cbRunAs}, {"cbStartDelay", &f.cbStartDelay}, {"cbMail", &f.cbMail}})
        Keep(BindNamed<QCheckBox>(this, name, *state), *state);

    // The list goes through BindListItems, and its delegate adds the indent to drawing, size and
    // clicks alike.
    auto *tasks = FormChild<QListWidget>(this, "lbTasks");
    BindListItems(tasks, f.lbTasks);
    tasks->setItemDelegate(new TTaskItemDelegate(tasks));
    Keep(tasks, f.lbTasks);

    // Buttons with a caption beside their glyph.
    BindCaptionButtons({
        {"btnAddTask", &f.btnAddTask, ThemeIcon("list-add", QStyle::SP_FileIcon)},
        {"btnRemoveTask", &f.btnRemoveTask, ThemeIcon("list-remove", QStyle::SP_TrashIcon)},
        {"btnEdit", &f.btnEdit, ThemeIcon("document-edit", QStyle::SP_FileDialogContentsView)},
        {"btnShowLog", &f.btnShowLog, ThemeIcon("text-x-generic", QStyle::SP_FileDialogInfoView)},
        {"btnShowStarterLog", &f.btnShowStarterLog, ThemeIcon("text-x-generic", QStyle::SP_FileDialogInfoView)},
        {"btnStart", &f.btnStart, ThemeIcon("media-playback-start", QStyle::SP_MediaPlay)},
        {"btnShortcut", &f.btnShortcut, ThemeIcon("user-desktop", QStyle::SP_DesktopIcon)},
        {"btnNewSched", &f.btnNewSched, ThemeIcon("appointment-new", QStyle::SP_FileDialogNewFolder)},
        {"btnEditSched", &f.btnEditSched, ThemeIcon("document-properties", QStyle::SP_FileDialogDetailedView)},
        {"btnApp", &f.btnApp, ThemeIcon("system-run", QStyle::SP_ComputerIcon)},
        {"btnQuit", &f.btnQuit, ThemeIcon("application-exit", QStyle::SP_DialogCloseButton)}
    });
    // Small buttons beside the control they serve: the glyph alone.
    BindGlyphButtons({
        {"btnAddGroup", &f.btnAddGroup, ThemeIcon("list-add", QStyle::SP_FileDialogNewFolder)},
        {"btnEditGroups", &f.btnEditGroups, ThemeIcon("document-edit", QStyle::SP_FileDialogDetailedView)},
        {"btnPwd", &f.btnPwd, QIcon(QStringLiteral(":/starter/lock.svg"))},
        {"btnUp", &f.btnUp, StandardIcon(QStyle::SP_ArrowUp)},
        {"btnDown", &f.btnDown, StandardIcon(QStyle::SP_ArrowDown)},
        {"btnLogDir", &f.btnLogDir, StandardIcon(QStyle::SP_DirOpenIcon)},
        {"btnMail", &f.btnMail, ThemeIcon("mail-send", QStyle::SP_FileDialogDetailedView)},
        {"btnInfo", &f.btnInfo, StandardIcon(QStyle::SP_MessageBoxInformation)},
        {"btnHelp", &f.btnHelp, StandardIcon(QStyle::SP_DialogHelpButton)}
    });
}

// Replaces each handler in place. A new button or box with a handler has to be added here too, or
// an error in it would escape into the event loop.
void TMainFormView::GuardHandlers()
{
    TMainForm &f = FLogic;
    for (TButtonState *button :
         {&f.btnAddGroup, &f.btnEditGroups, &f.btnPwd, &f.btnAddTask, &f.btnRemoveTask, &f.btnUp, &f.btnDown,
          &f.btnEdit, &f.btnLogDir, &f.btnShowLog, &f.btnShowStarterLog, &f.btnMail, &f.btnStart, &f.btnShortcut,
          &f.btnNewSched, &f.btnEditSched, &f.btnApp, &f.btnInfo, &f.btnHelp, &f.btnQuit})
        Guard(button->OnClick);
    for (TCheckBoxState *box :
         {&f.cbNoSplash, &f.cbPlaySound, &f.cbParallel, &f.cbRunAs, &f.cbStartDelay, &f.cbMail})
        Guard(box->OnClick);
    Guard(f.rbPrompt.OnClick);
    Guard(f.rbFixed.OnClick);
    Guard(f.cbGroups.OnChange);
    Guard(f.cbStatus.OnChange);
    Guard(f.edUser.OnChange);
    Guard(f.edLogDir.OnChange);
    Guard(f.lbTasks.OnClick);
    Guard(f.lbTasks.OnDblClick);
}

void TMainFormView::InstallHooks()
{
    // Lets the window repaint and react while a handler is still waiting. Other handlers can start
    // during that call, so code using it must expect changed state on return.
    FLogic.ProcessMessages = [] { QCoreApplication::processEvents(); };
    // close() sends the normal close event, so the window can still refuse to close.
    FLogic.OnClose = [this] { close(); };
    FLogic.ScreenRectOf = [this](const TControlState &AControl) { return ScreenRectOf(AControl); };
}

void TMainFormView::PlaceFromSettings()
{
    // Placed first, so that the fitting below works on the window at its stored position.
    PlaceAt(FLogic.Left, FLogic.Top);
    // Also a first start, with no place stored: the design size and the
    // room the texts need may be more than a small screen has.
    FitWindowToScreen(this);
}

void TMainFormView::StoreGeometry()
{
    // geometry() gives the area inside the window frame, so these are not the outer corner's
    // coordinates.
    FLogic.Left = geometry().x();
    FLogic.Top = geometry().y();
    FLogic.Width = width();
    FLogic.Height = height();
}

// The waits of a run process events from inside a handler: the window
// stays until the run has ended.
bool TMainFormView::CommandRunning() const
{
    return FLogic.Running;
}

void TMainFormView::CloseLogic()
{
    // Must precede FormClose, so that the logic has the final place and size when it closes.
    StoreGeometry();
    FLogic.FormClose();
}

} // namespace vl::StarterMain
