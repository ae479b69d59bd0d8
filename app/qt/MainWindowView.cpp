#include "app/qt/MainWindowView.h"

#include "ui/TextViewer.h"
#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/FormTranslation.h"
#include "ui/qt/MenuBinding.h"
#include "ui/qt/QtScreenFit.h"
#include "ui/qt/QtWindowMemory.h"
#include "core/Translate.h"

#include "ui_MainWindowView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

namespace vl {

namespace {

const char *const kSheetNames[] = {"tsBackup", "tsAutoBackup", "tsScheduler", "tsTools"};

} // namespace

// The key of a press; with Ctrl+Shift the digit row's key whatever symbol
// the layout puts on it (from the X11 key code: 10 is "1" ... 19 is "0").
int MainKeyOfEvent(const QKeyEvent *AEvent)
{
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    if (mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::ShiftModifier)) {
        const quint32 code = AEvent->nativeScanCode();
        if (code >= 10 && code <= 19)
            return code == 19 ? Qt::Key_0 : Qt::Key_1 + int(code - 10);
    }
    return AEvent->key();
}

TMainWindowView::TMainWindowView(TMainWindow &ALogic, QWidget *AParent) : QMainWindow(AParent), FLogic(ALogic)
{
    SetupTranslatedUi<Ui::MainWindowView>(this);
    setWindowTitle(FLogic.Form.Caption());
    AfterRetranslate(this, [this] { setWindowTitle(FLogic.Form.Caption()); });
    ObserveState(this, FLogic.Form, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            setWindowTitle(FLogic.Form.Caption());
    });

    FPages = BindNamed<QStackedWidget>(this, "pcMain", FLogic.pcMain);
    const QStyle::StandardPixmap glyphs[] = {QStyle::SP_DriveHDIcon, QStyle::SP_FileDialogDetailedView,
                                             QStyle::SP_FileDialogListView, QStyle::SP_DialogApplyButton};
    TButtonState *speed[] = {&FLogic.sbBackup, &FLogic.sbAuto, &FLogic.sbScheduler, &FLogic.sbTools};
    const char *speedNames[] = {"sbBackup", "sbAuto", "sbScheduler", "sbTools"};
    for (int i = 0; i < 4; ++i) {
        FSpeed[i] = BindNamed<QToolButton>(this, speedNames[i], *speed[i]);
        FSpeed[i]->setIcon(style()->standardIcon(glyphs[i]));
    }
    // The down button follows the page, also when a click was refused.
    ObserveState(FPages, FLogic.pcMain, [this](TStateAspect) { ShowSpeedButtons(); });
    for (QToolButton *button : FSpeed)
        connect(button, &QToolButton::clicked, this, [this] { ShowSpeedButtons(); });
    ShowSpeedButtons();

    BindNamed<QLabel>(this, "laTitle", FLogic.laTitle);
    QFont titleFont = FormChild<QLabel>(this, "laTitle")->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    FormChild<QLabel>(this, "laTitle")->setFont(titleFont);
    BindNamed<QCheckBox>(this, "cbSysTray", FLogic.cbSysTray);
    // The exit button's glyph: into the background (tag 1) or closing.
    auto *exit = BindNamed<QPushButton>(this, "sbExit", FLogic.sbExit);
    const auto showExitGlyph = [this, exit] {
        exit->setIcon(style()->standardIcon(FLogic.sbExit.Tag() == 1 ? QStyle::SP_ArrowDown
                                                                      : QStyle::SP_DialogCloseButton));
    };
    ObserveState(exit, FLogic.sbExit, [showExitGlyph](TStateAspect) { showExitGlyph(); });
    showExitGlyph();

    // The utilities button opens its menu; the menu bar shows the main menu.
    auto *utils = BindNamed<QToolButton>(this, "sbUtils", FLogic.sbUtils);
    utils->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    FUtilsMenu = new QMenu(utils);
    FUtilsMenu->setObjectName(QStringLiteral("pmUtils"));
    BindMenu(FUtilsMenu, FLogic.pmUtils);
    utils->setMenu(FUtilsMenu);
    FLogic.UtilsButtonCorner = [utils] { return utils->mapToGlobal(QPoint(utils->width(), utils->height())); };
    for (int i = 0; i < FLogic.pmMain.Count(); ++i) {
        TMenuItemState &item = FLogic.pmMain.Items(i);
        QAction *action = nullptr;
        if (item.Count() == 0 && &item != FLogic.pmiLanguage) {
            // A command of its own on the bar.
            action = menuBar()->addAction(item.Caption());
            connect(action, &QAction::triggered, this, [&item] { item.Click(); });
        } else {
            QMenu *menu = menuBar()->addMenu(item.Caption());
            menu->setToolTipsVisible(true);
            BindMenu(menu, item);
            action = menu->menuAction();
        }
        // The bar's titles follow their items' captions (a change of language).
        const int id = item.Subscribe([action = QPointer<QAction>(action)](TMenuItemState &AItem, TMenuChange) {
            if (action) {
                action->setText(AItem.Caption());
                RefreshAccessKey(action);
            }
        });
        FBarSubscriptions.emplace_back(&item, id);
    }

    // The status bar's panels: program, user, printer.
    for (TControlState *panel : {&FLogic.paProgram, &FLogic.paUser, &FLogic.paPrinter}) {
        auto *label = new QLabel(statusBar());
        label->setObjectName(panel == &FLogic.paProgram ? QStringLiteral("paProgram")
                             : panel == &FLogic.paUser  ? QStringLiteral("paUser")
                                                        : QStringLiteral("paPrinter"));
        BindLabel(label, *panel);
        label->setText(panel->Caption());
        statusBar()->addWidget(label, panel == &FLogic.paPrinter ? 1 : 0);
    }

    FLogic.OnCloseWindow = [this] { close(); };
    FLogic.OnOpenMenu = [this] {
        if (!menuBar()->actions().isEmpty())
            menuBar()->setActiveAction(menuBar()->actions().first());
    };
    FLogic.OnShowHint = [this] {
        QWidget *focused = QApplication::focusWidget();
        if (!focused || focused->window() != this)
            return;
        TFocusedControl control;
        control.Hint = focused->toolTip();
        if (auto *edit = qobject_cast<QLineEdit *>(focused)) {
            control.LabelledEdit = true;
            control.TextHint = edit->placeholderText();
        } else if (auto *list = qobject_cast<QAbstractItemView *>(focused)) {
            control.ListBox = true;
            control.Selected = list->currentIndex().data().toString();
        }
        FLogic.ShowControlHint(control);
    };
    FLogic.OnHide = [this](bool AHide) { setVisible(!AHide); };
    FLogic.OnApplyToolTips = [this](bool AShow) { SetShowHintRecursive(this, AShow); };
    FLogic.OnStorePlace = [this] { StoreFormPos(FLogic.Main().Settings.FormPos, this); };
    FLogic.OnRestorePlace = [this] {
        RestoreFormPos(FLogic.Main().Settings.FormPos, this);
        FitToTextsAndScreen();
    };
    FLogic.Main().OnSelectPrinter = [](const QString &AWanted) {
        return ChoosePrinter(QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName(), AWanted);
    };
    FLogic.PickTaskFiles = [this](const QString &ATitle, const QString &AStartDir, const QString &AFilter,
                                  int AFilterIndex) {
        // "Name|*.a;*.b|..." pairs as the file dialog's filters.
        const QStringList parts = AFilter.split(QLatin1Char('|'));
        QStringList filters;
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QLatin1Char(')');
        QFileDialog dialog(this, ATitle, AStartDir);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters(filters);
        if (AFilterIndex >= 1 && AFilterIndex <= filters.size())
            dialog.selectNameFilter(filters[AFilterIndex - 1]);
        dialog.setLabelText(QFileDialog::Accept, Tr("Select"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    qApp->installEventFilter(this);
    // No minimum of its own: its layout's keeps every text whole when the
    // window gets smaller and grows with longer texts. After a change of
    // language the window grows where the texts need more room.
    AfterRetranslate(this, [this] {
        if (isVisible())
            FitToTextsAndScreen();
    });
    // Alt with B, C, L, R and V runs commands of the key table.
    InstallAccessKeys(this, QStringLiteral("bclrv"));
}

TMainWindowView::~TMainWindowView()
{
    for (const auto &[item, id] : FBarSubscriptions)
        item->Unsubscribe(id);
    qApp->removeEventFilter(this);
    FLogic.OnCloseWindow = nullptr;
    FLogic.OnOpenMenu = nullptr;
    FLogic.OnShowHint = nullptr;
    FLogic.OnHide = nullptr;
    FLogic.OnApplyToolTips = nullptr;
    FLogic.OnStorePlace = nullptr;
    FLogic.OnRestorePlace = nullptr;
    FLogic.Main().OnSelectPrinter = nullptr;
    FLogic.PickTaskFiles = nullptr;
    FLogic.UtilsButtonCorner = nullptr;
    FLogic.Visible = false;
}

QWidget *TMainWindowView::PageContainer(TMainSheet ASheet) const
{
    return FormChild<QWidget>(this, kSheetNames[int(ASheet)]);
}

void TMainWindowView::InstallPage(TMainPage APage, QWidget *APageWidget)
{
    QWidget *container = PageContainer(SheetOfPage(APage));
    container->layout()->addWidget(APageWidget);
    // Shown with the window from its first show on, so the room the window
    // opens with counts the page (a layout shows a new widget only later).
    if (!APageWidget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        APageWidget->show();
    RefreshAccessKeys(this);
}

bool TMainWindowView::ShowAtPage(TMainPage APage)
{
    // A window coming up selects the current task as it shows; one that is
    // up already shows the backup page as if chosen, so the task just
    // made current (a hand-over, a saved edit) is selected there too.
    if (isVisible() && APage == TMainPage::mpBackup)
        FLogic.ChoosePage(APage);
    else
        FLogic.ShowPage(APage);
    showNormal();
    raise();
    activateWindow();
    return true;
}

void TMainWindowView::FitToTextsAndScreen()
{
    // Where the screen has less room than the pages need, they scroll
    // inside the window, which then fits the screen with every text whole.
    if (!FScrolled) {
        const QRect area = screen() ? screen()->availableGeometry() : QRect();
        const QMargins frame = frameGeometry() == geometry()
                                   ? QMargins(4, 30, 4, 8)
                                   : QMargins(geometry().left() - frameGeometry().left(),
                                              geometry().top() - frameGeometry().top(),
                                              frameGeometry().right() - geometry().right(),
                                              frameGeometry().bottom() - geometry().bottom());
        const QSize least = minimumSizeHint().grownBy(frame);
        if (area.isValid() && (least.width() > area.width() || least.height() > area.height())) {
            FScrolled = true;
            // The pages only: the speed buttons and the title row with the
            // exit button stay in view.
            auto *column = findChild<QBoxLayout *>(QStringLiteral("pageColumn"));
            const int index = column->indexOf(FPages);
            column->removeWidget(FPages);
            auto *scroll = new QScrollArea;
            scroll->setObjectName(QStringLiteral("ScreenFitPage"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setWidget(FPages);
            column->insertWidget(index, scroll, 1);
            // Put in while the window shows: shown at once.
            scroll->show();
            // The window's minimum counts the scroll area from now on.
            layout()->activate();
        }
    }
    // At least the size its pages ask for, never beyond the screen.
    resize(size().expandedTo(sizeHint()));
    FitWindowToScreen(this);
}

void TMainWindowView::ShowSpeedButtons()
{
    for (int i = 0; i < 4; ++i)
        FSpeed[i]->setChecked(i == FLogic.pcMain.ActivePage());
}

void TMainWindowView::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (!FLogic.Visible) {
        // A stored place only: a size never stored keeps the form's.
        TFormPos &pos = FLogic.Main().Settings.FormPos;
        if (pos.w > 0 && pos.h > 0)
            RestoreFormPos(pos, this);
        FitToTextsAndScreen();
        FLogic.Visible = true;
        FLogic.FormShow();
    }
}

void TMainWindowView::closeEvent(QCloseEvent *AEvent)
{
    // A close at the program's end is no user's close.
    if (!isVisible() || !FLogic.Visible) {
        AEvent->accept();
        return;
    }
    // The place is saved with the settings when the window closes.
    StoreFormPos(FLogic.Main().Settings.FormPos, this);
    FLogic.FormCloseQuery();
    FLogic.FormClose();
    AEvent->accept();
}

bool TMainWindowView::KeyDown(QKeyEvent *AEvent)
{
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    const TKeyMods keyMods{mods.testFlag(Qt::AltModifier), mods.testFlag(Qt::ControlModifier),
                           mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::KeypadModifier)};
    QWidget *focused = QApplication::focusWidget();
    const bool onTaskLog = focused && focused->objectName() == QLatin1String("paTaskLog");
    bool onTaskList = false;
    for (const char *list : {"lbMyBackups", "lbMyRestores", "lbMyVerify", "lbMyCleanup"})
        onTaskList = onTaskList || (focused && focused->objectName() == QLatin1String(list));
    return FLogic.KeyDown(MainKeyOfEvent(AEvent), keyMods, onTaskLog, onTaskList);
}

bool TMainWindowView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && AWatched->isWidgetType() &&
        static_cast<QWidget *>(AWatched)->window() == this && KeyDown(static_cast<QKeyEvent *>(AEvent))) {
        AEvent->accept();
        return true;
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

} // namespace vl
