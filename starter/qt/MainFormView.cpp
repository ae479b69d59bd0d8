#include "starter/qt/MainFormView.h"

#include "core/MessageService.h"
#include "starter/StarterMain.h"
#include "ui/qt/Binding.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"

#include "ui_MainFormView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

#include <utility>

// Outside any namespace, as Q_INIT_RESOURCE requires: the program's icon
// compiled into this library (vlstarter.qrc).
static void InitStarterResources()
{
    Q_INIT_RESOURCE(vlstarter);
}

namespace vl::StarterMain {

// ---- Item drawing -----------------------------------------------------------

QStyleOptionViewItem TTaskItemDelegate::Indented(const QStyleOptionViewItem &AOption)
{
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
        APainter->fillRect(AOption.rect, SelectedBackground());
        option.palette.setColor(QPalette::Highlight, SelectedBackground());
        option.palette.setColor(QPalette::HighlightedText, SelectedText());
    }
    QStyledItemDelegate::paint(APainter, option, AIndex);
}

QSize TTaskItemDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    return QStyledItemDelegate::sizeHint(AOption, AIndex) + QSize(kIndent, 0);
}

bool TTaskItemDelegate::editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                                    const QModelIndex &AIndex)
{
    return QStyledItemDelegate::editorEvent(AEvent, AModel, Indented(AOption), AIndex);
}

// ---- The window -------------------------------------------------------------

namespace {

QIcon ThemeIcon(const char *AName, QStyle::StandardPixmap AFallback)
{
    return QIcon::fromTheme(QString::fromLatin1(AName), QApplication::style()->standardIcon(AFallback));
}

// A button that shows only its glyph: the hint, else the caption, is its
// tool tip.
void GlyphOnly(QToolButton *AButton, TButtonState &AState)
{
    AButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const auto show = [AButton, &AState] {
        AButton->setToolTip(AState.Hint().isEmpty() ? QString(AState.Caption()).remove(QLatin1Char('&'))
                                                    : AState.Hint());
    };
    show();
    ObserveState(AButton, AState, [show](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saHint || AAspect == TStateAspect::saCaption)
            show();
    });
}

// The arrow keys step a number edit as spin buttons would: the delay
// between parallel tasks in steps of 5 s, the status display time by 1 s.
class TStepKeys : public QObject {
public:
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
        if (key->modifiers() != Qt::NoModifier || (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down))
            return false;
        if (FState.Enabled() && FState.Visible() && !FState.ReadOnly())
            ShowErrorsOf([&] {
                // The value as typed so far, then the step.
                FState.KeyUp();
                FState.IncrementValue(key->key() == Qt::Key_Up ? FStep : -FStep);
            });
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
    if (!AHandler)
        return;
    AHandler = [inner = std::move(AHandler)](TControlState &ASender) { ShowErrorsOf([&] { inner(ASender); }); };
}

} // namespace

TMainFormView::TMainFormView(TMainForm &ALogic, QWidget *AParent) : QWidget(AParent), FLogic(ALogic)
{
    InitStarterResources();
    Ui::MainFormView().setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/starter/velkor.svg")));
    setWindowTitle(FLogic.Form.Caption());
    ObserveState(this, FLogic.Form, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            setWindowTitle(FLogic.Form.Caption());
    });
    BindWidgets();
    GuardHandlers();
    InstallHooks();
    SetReadOnlyTabStops(this, QAccessible::isActive());

    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { ShowErrorsOf([this] { FLogic.FormHelp(); }); });
    auto *hint = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(hint, &QShortcut::activated, this,
            [this] { ShowErrorsOf([this] { FLogic.ShowHint(HintOf(focusWidget())); }); });
    // The design size: the task list shows full paths. The size is stored
    // on closing but not read back.
    resize(QSize(760, 580).expandedTo(minimumSizeHint()));
}

TMainFormView::~TMainFormView()
{
    FLogic.ProcessMessages = nullptr;
    FLogic.OnClose = nullptr;
    FLogic.ScreenRectOf = nullptr;
}

void TMainFormView::Keep(QWidget *AWidget, const TControlState &AState)
{
    FWidgets.insert(&AState, AWidget);
}

void TMainFormView::BindWidgets()
{
    TMainForm &f = FLogic;
    for (const auto &[name, state] :
         {std::pair{"laGroup", &f.laGroup}, {"laUser", &f.laUser}, {"laStatus", &f.laStatus}, {"laWait", &f.laWait},
          {"laTasks", &f.laTasks}, {"laLogDir", &f.laLogDir}, {"laVersion", &f.laVersion}})
        Keep(BindNamed<QLabel>(this, name, *state), *state);

    auto *groups = BindNamed<QComboBox>(this, "cbGroups", f.cbGroups);
    groups->setItemDelegate(new TGroupItemDelegate(groups));
    Keep(groups, f.cbGroups);
    Keep(BindNamed<QComboBox>(this, "cbStatus", f.cbStatus), f.cbStatus);

    for (const auto &[name, state] : {std::pair{"edUser", &f.edUser}, {"edLogDir", &f.edLogDir}})
        Keep(BindNamed<QLineEdit>(this, name, *state), *state);
    for (const auto &[name, state, step] :
         {std::tuple{"edWait", &f.edWait, 1}, std::tuple{"edStartDelay", &f.edStartDelay, 5}}) {
        auto *edit = FormChild<QLineEdit>(this, name);
        BindNumberEdit(edit, *state);
        new TStepKeys(edit, *state, step);
        Keep(edit, *state);
    }

    for (const auto &[name, state] : {std::pair{"rbPrompt", &f.rbPrompt}, {"rbFixed", &f.rbFixed}})
        Keep(BindNamed<QRadioButton>(this, name, *state), *state);
    for (const auto &[name, state] :
         {std::pair{"cbNoSplash", &f.cbNoSplash}, {"cbPlaySound", &f.cbPlaySound}, {"cbParallel", &f.cbParallel},
          {"cbRunAs", &f.cbRunAs}, {"cbStartDelay", &f.cbStartDelay}, {"cbMail", &f.cbMail}})
        Keep(BindNamed<QCheckBox>(this, name, *state), *state);

    auto *tasks = FormChild<QListWidget>(this, "lbTasks");
    BindListItems(tasks, f.lbTasks);
    tasks->setItemDelegate(new TTaskItemDelegate(tasks));
    Keep(tasks, f.lbTasks);

    // Buttons with a caption beside their glyph.
    for (const auto &[name, state, glyph] : {
             std::tuple{"btnAddTask", &f.btnAddTask, ThemeIcon("list-add", QStyle::SP_FileIcon)},
             {"btnRemoveTask", &f.btnRemoveTask, ThemeIcon("list-remove", QStyle::SP_TrashIcon)},
             {"btnEdit", &f.btnEdit, ThemeIcon("document-edit", QStyle::SP_FileDialogContentsView)},
             {"btnShowLog", &f.btnShowLog, ThemeIcon("text-x-generic", QStyle::SP_FileDialogInfoView)},
             {"btnShowStarterLog", &f.btnShowStarterLog, ThemeIcon("text-x-generic", QStyle::SP_FileDialogInfoView)},
             {"btnStart", &f.btnStart, ThemeIcon("media-playback-start", QStyle::SP_MediaPlay)},
             {"btnShortcut", &f.btnShortcut, ThemeIcon("user-desktop", QStyle::SP_DesktopIcon)},
             {"btnNewSched", &f.btnNewSched, ThemeIcon("appointment-new", QStyle::SP_FileDialogNewFolder)},
             {"btnEditSched", &f.btnEditSched, ThemeIcon("document-properties", QStyle::SP_FileDialogDetailedView)},
             {"btnApp", &f.btnApp, ThemeIcon("system-run", QStyle::SP_ComputerIcon)},
             {"btnQuit", &f.btnQuit, ThemeIcon("application-exit", QStyle::SP_DialogCloseButton)}}) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(glyph);
        Keep(button, *state);
    }
    // Small buttons beside the control they serve: the glyph alone.
    for (const auto &[name, state, glyph] : {
             std::tuple{"btnAddGroup", &f.btnAddGroup, ThemeIcon("list-add", QStyle::SP_FileDialogNewFolder)},
             {"btnEditGroups", &f.btnEditGroups, ThemeIcon("document-edit", QStyle::SP_FileDialogDetailedView)},
             {"btnPwd", &f.btnPwd, QIcon(QStringLiteral(":/starter/lock.svg"))},
             {"btnUp", &f.btnUp, QApplication::style()->standardIcon(QStyle::SP_ArrowUp)},
             {"btnDown", &f.btnDown, QApplication::style()->standardIcon(QStyle::SP_ArrowDown)},
             {"btnLogDir", &f.btnLogDir, QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon)},
             {"btnMail", &f.btnMail, ThemeIcon("mail-send", QStyle::SP_FileDialogDetailedView)},
             {"btnInfo", &f.btnInfo, QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation)},
             {"btnHelp", &f.btnHelp, QApplication::style()->standardIcon(QStyle::SP_DialogHelpButton)}}) {
        auto *button = BindNamed<QToolButton>(this, name, *state);
        button->setIcon(glyph);
        GlyphOnly(button, *state);
        Keep(button, *state);
    }
}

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
    FLogic.ProcessMessages = [] { QCoreApplication::processEvents(); };
    FLogic.OnClose = [this] { close(); };
    FLogic.ScreenRectOf = [this](const TControlState &AControl) { return ScreenRectOf(AControl); };
}

QWidget *TMainFormView::WidgetOf(const TControlState &AControl) const
{
    if (&AControl == &FLogic.Form)
        return const_cast<TMainFormView *>(this);
    return FWidgets.value(&AControl);
}

QRect TMainFormView::ScreenRectOf(const TControlState &AControl) const
{
    const QWidget *widget = WidgetOf(AControl);
    if (!widget || !widget->isVisible())
        return QRect();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

void TMainFormView::PlaceFromSettings()
{
    if (FLogic.Left < 0 || FLogic.Top < 0)
        return;
    // The client area's corner, as StoreGeometry reads it: the frame is
    // not known before the window manager has framed the window.
    setGeometry(QRect(QPoint(FLogic.Left, FLogic.Top), size()));
    KeepFormInWorkArea(this);
}

void TMainFormView::StoreGeometry()
{
    FLogic.Left = geometry().x();
    FLogic.Top = geometry().y();
    FLogic.Width = width();
    FLogic.Height = height();
}

void TMainFormView::closeEvent(QCloseEvent *AEvent)
{
    if (FClosed) {
        AEvent->accept();
        return;
    }
    // The waits of a run process events from inside a handler: the window
    // stays until the run has ended.
    if (FLogic.Running) {
        AEvent->ignore();
        QApplication::beep();
        return;
    }
    StoreGeometry();
    ShowErrorsOf([this] { FLogic.FormClose(); });
    FClosed = true;
    AEvent->accept();
    if (OnClosed)
        OnClosed();
}

} // namespace vl::StarterMain
