/*
 * Connects the control states of a TWizardDialog to the widgets of its form and handles the keys
 * and tool tips that need the view's own decision. The constructor does nearly all the work: it
 * loads the form, binds widgets to states by name, creates the folder boxes and the weekday combo,
 * and then hands the logic three callbacks. Keep records a widget under the address of its state,
 * and the callbacks look widgets up in that map to answer for a caret or move the focus. The
 * destructor takes the callbacks back, so the logic can outlive the view.
 */
#include "backup/editor/qt/BackupWizardView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"

#include "core/Settings.h"
#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/CheckComboView.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/TimeSlotDialogView.h"

#include "ui_BackupWizardView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QToolTip>

#include <tuple>

namespace vl {

namespace {

// The cast itself checks nothing, so W has to be the class the form gives the widget, or a base of
// it.
template <typename W>
W *Find(QWidget *AForm, const char *AName)
{
    return static_cast<W *>(FormWidget(AForm, AName, W::staticMetaObject));
}

// Folder boxes per column of the folder group.
constexpr int kFolderRows = 6;

} // namespace

void TBackupWizardView::Keep(QWidget *AWidget, TControlState &AState)
{
    Register(AWidget, AState);
    // The key is the state's address, so AState must be the logic's own member and not a copy;
    // CaretOf and OnFocusControl find the widget by that same address.
    FWidgets.insert(&AState, AWidget);
}

template <typename W, typename S>
W *TBackupWizardView::Named(const char *AName, S &AState)
{
    W *widget = BindNamed<W>(this, AName, AState);
    Keep(widget, AState);
    return widget;
}

TBackupWizardView::TBackupWizardView(TWizardDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // Has to come first: everything below looks its widgets up by name among the children this
    // call creates. The Ui object itself is a temporary, as its member pointers are not used.
    Ui::BackupWizardView().setupUi(this);
    Register(this, FLogic.Form);
    setWindowTitle(FLogic.Form.Caption());
    TWizardDialog &w = FLogic;

    Named<QStackedWidget>("pcWizard", w.pcWizard);
    Named<QStackedWidget>("pcDest", w.pcDest);
    // Each page's caption is its heading.
    for (const auto &[name, state] : {std::pair{"laHeadDest", &w.tsDest}, {"laHeadDirs", &w.tsDirs},
                                      {"laHeadMethod", &w.tsMethod}, {"laHeadSchedule", &w.tsSchedule}}) {
        auto *head = BindNamed<QLabel>(this, name, *state);
        QFont bold = head->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
        head->setFont(bold);
    }
    auto *title = BindNamed<QLabel>(this, "laTitle", w.laTitle);
    QFont big = title->font();
    big.setBold(true);
    // Relative to the form's font, as the page headings are: with 10 points the title gets 16 and
    // a heading 12.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    title->setFont(big);

    // These labels are bound without Keep, so they are not in FWidgets and OnFocusControl does
    // nothing for them.
    for (const auto &[name, state] :
         {std::pair{"laLocalNote", &w.laLocalNote}, {"laFtpNote", &w.laFtpNote}, {"laDest", &w.laDest},
          {"laFtp", &w.laFtp}, {"laDirs", &w.laDirs}, {"laZipName", &w.laZipName}, {"laAutoStart", &w.laAutoStart},
          {"laTime", &w.laTime}, {"laWeekdays", &w.laWeekdays}})
        BindNamed<QLabel>(this, name, *state);
    for (const auto &[name, state] :
         {std::pair{"rbLocal", &w.rbLocal}, {"rbFtp", &w.rbFtp}, {"rbFiles", &w.rbFiles}, {"rbZip", &w.rbZip},
          {"rbNoSchedule", &w.rbNoSchedule}, {"rbSchedule", &w.rbSchedule}})
        Named<QRadioButton>(name, *state);
    for (const auto &[name, state] : {std::pair{"edDest", &w.edDest}, {"edFtp", &w.edFtp}, {"edZipName", &w.edZipName}})
        Named<QLineEdit>(name, *state);
    for (const auto &[name, state] : {std::pair{"rgMethod", &w.rgMethod}, {"rgProcess", &w.rgProcess},
                                      {"rgZipMethod", &w.rgZipMethod}})
        Named<QGroupBox>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"cbVerify", &w.cbVerify}, {"cbEncrypt", &w.cbEncrypt}, {"cbResume", &w.cbResume}})
        Named<QCheckBox>(name, *state);
    Named<QComboBox>("cbAutoMode", w.cbAutoMode);
    for (const auto &[name, state] : {std::pair{"gbFolders", &w.gbFolders}, {"gbSchedule", &w.gbSchedule}}) {
        auto *group = Find<QGroupBox>(this, name);
        BindControl(group, *state);
        group->setTitle(state->Caption());
        Keep(group, *state);
    }

    const std::tuple<const char *, TButtonState *, QStyle::StandardPixmap> glyphs[] = {
        {"btnDestDir", &w.btnDestDir, QStyle::SP_DirOpenIcon},
        {"btnDestPh", &w.btnDestPh, QStyle::SP_FileDialogDetailedView},
        {"btnVolume", &w.btnVolume, QStyle::SP_DriveHDIcon},
        {"btnZipPh", &w.btnZipPh, QStyle::SP_FileDialogDetailedView}};
    for (const auto &[name, state, glyph] : glyphs)
        Named<QToolButton>(name, *state)->setIcon(style()->standardIcon(glyph));
    const std::tuple<const char *, TButtonState *, QStyle::StandardPixmap> buttons[] = {
        {"btnStart", &w.btnStart, QStyle::SP_MediaPlay},
        {"btnConfigure", &w.btnConfigure, QStyle::SP_FileDialogDetailedView},
        {"btnFtp", &w.btnFtp, QStyle::SP_DriveNetIcon},
        {"btnAddFolders", &w.btnAddFolders, QStyle::SP_DirHomeIcon},
        {"btnAddDir", &w.btnAddDir, QStyle::SP_DirOpenIcon},
        {"btnAddProgData", &w.btnAddProgData, QStyle::SP_DirOpenIcon},
        {"btnRemove", &w.btnRemove, QStyle::SP_TrashIcon},
        {"BackBtn", &w.BackBtn, QStyle::SP_ArrowBack},
        {"NextBtn", &w.NextBtn, QStyle::SP_ArrowForward},
        {"DoneBtn", &w.DoneBtn, QStyle::SP_DialogOkButton},
        {"CancelBtn", &w.CancelBtn, QStyle::SP_DialogCancelButton}};
    for (const auto &[name, state, glyph] : buttons) {
        auto *button = Named<QPushButton>(name, *state);
        button->setIcon(style()->standardIcon(glyph));
        // Return is dealt with in keyPressEvent, which chooses the button itself; an auto-default
        // button could take the key in its place.
        button->setAutoDefault(false);
    }

    // The folder boxes, columns of six; the boxes of folders the user has
    // come first, so hidden ones leave no gaps between them.
    auto *folders = static_cast<QGridLayout *>(Find<QGroupBox>(this, "gbFolders")->layout());
    int cell = 0;
    // Two passes over the same folders, first the visible boxes and then the hidden ones, while
    // cell counts on through both. With 8 visible boxes they fill cells 0 to 7, and the first
    // hidden one gets cell 8, which is row 2 of column 1. Visibility is read here once, so the
    // order stays as it was when the window was built.
    for (const bool shown : {true, false}) {
        for (int i = 0; i < kWizFolderCount; ++i) {
            if (w.cbFolders[size_t(i)].Visible() != shown)
                continue;
            auto *box = new QCheckBox(Find<QGroupBox>(this, "gbFolders"));
            // The name carries the folder's index, not its cell, so it stays the same whichever
            // boxes are visible.
            box->setObjectName(QStringLiteral("cbFolders%1").arg(i));
            BindCheckBox(box, w.cbFolders[size_t(i)]);
            Keep(box, w.cbFolders[size_t(i)]);
            folders->addWidget(box, cell % kFolderRows, cell / kFolderRows);
            ++cell;
        }
    }

    FDirs = Find<QListWidget>(this, "lbDirs");
    BindListItems(FDirs, w.lbDirs);
    Keep(FDirs, w.lbDirs);
    FDirs->setMouseTracking(true);
    // Tool tip events of a list arrive at its viewport, so the filter goes there and not on FDirs
    // itself.
    FDirs->viewport()->installEventFilter(this);

    auto *time = Find<QTimeEdit>(this, "dtpTime");
    BindDateTimePicker(time, w.dtpTime);
    Keep(time, w.dtpTime);
    // The form has no widget for the weekdays. The combo is therefore created here, put at the
    // start of its row and made the label's buddy by hand.
    FWeekdays = new TCheckComboBoxView(w.cbWeekdays, Find<QGroupBox>(this, "gbSchedule"));
    FWeekdays->setObjectName(QStringLiteral("cbWeekdays"));
    FWeekdays->setMinimumContentsLength(24);
    auto *weekdays = findChild<QHBoxLayout *>(QStringLiteral("weekdaysRow"));
    weekdays->insertWidget(0, FWeekdays);
    Keep(FWeekdays, w.cbWeekdays);
    Find<QLabel>(this, "laWeekdays")->setBuddy(FWeekdays);

    w.IsActive = [this] { return isActiveWindow(); };
    // A state without a recorded line edit gives a null pointer through the cast, and the caret is
    // then reported as 0.
    w.CaretOf = [this](const TControlState &AEdit) {
        auto *edit = qobject_cast<QLineEdit *>(FWidgets.value(&AEdit));
        return edit ? edit->cursorPosition() : 0;
    };
    w.OnFocusControl = [this](TControlState &AControl) {
        if (QWidget *widget = FWidgets.value(&AControl))
            widget->setFocus();
    };

    // Tool tips only when the settings ask for them (F11 still shows a
    // control's hint).
    if (!VlSettings.ViewSettings.ShowToolTips) {
        // Reaches only the widgets that exist by now, so it must stay after the folder boxes and
        // the weekday combo are created. The viewport is left out because it already has the
        // filter.
        for (QWidget *child : findChildren<QWidget *>())
            if (child != FDirs->viewport())
                child->installEventFilter(this);
    }
    SetReadOnlyTabStops(this, QAccessible::isActive());
    InstallAccessKeys(this);
}

TBackupWizardView::~TBackupWizardView()
{
    // The callbacks capture this view, and the logic is only referenced; a call after this point
    // would reach a destroyed window.
    FLogic.IsActive = nullptr;
    FLogic.CaretOf = nullptr;
    FLogic.OnFocusControl = nullptr;
}

// Shows a folder row's full text when the row is too narrow for it. Each path returns true, so the
// list never handles the event itself. The cast relies on eventFilter passing tool tip events
// only.
bool TBackupWizardView::ShowEntryHint(QEvent *AEvent)
{
    const auto *help = static_cast<QHelpEvent *>(AEvent);
    QListWidgetItem *item = FDirs->itemAt(help->pos());
    if (!item) {
        QToolTip::hideText();
        return true;
    }
    const QRect rect = FDirs->visualItemRect(item);
    // The room for the text runs from the row's left edge to the viewport's right edge. In a
    // viewport of 250 pixels with the row starting at 4, a text of 246 pixels still fits and one
    // of 247 gets a tip.
    if (FDirs->fontMetrics().horizontalAdvance(item->text()) <= FDirs->viewport()->width() - rect.left()) {
        QToolTip::hideText();
        return true;
    }
    // The tip is placed over the row itself, and passing the row's rectangle makes it disappear
    // once the mouse leaves that row.
    QToolTip::showText(FDirs->viewport()->mapToGlobal(rect.topLeft()), item->text(), FDirs->viewport(), rect);
    return true;
}

bool TBackupWizardView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        if (FDirs && AWatched == FDirs->viewport())
            return ShowEntryHint(AEvent);
        // The constructor puts the filter on other widgets only when tool tips are switched off,
        // so their tips are dropped here.
        return true;
    }
    return TLogicDialog::eventFilter(AWatched, AEvent);
}

void TBackupWizardView::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_F1 && AEvent->modifiers() == Qt::NoModifier) {
        TWizardDialog::HelpKey();
        return;
    }
    // Return: a focused button is pressed; anywhere else the page's way
    // on, "Next" or on the last page "Done".
    const bool keypadEnter = AEvent->key() == Qt::Key_Enter && AEvent->modifiers() == Qt::KeypadModifier;
    if ((AEvent->key() == Qt::Key_Return && AEvent->modifiers() == Qt::NoModifier) || keypadEnter) {
        QWidget *focus = focusWidget();
        // Check boxes and radio buttons are QAbstractButtons too, but Return on them should move
        // the wizard on, hence the second test for push and tool buttons. A focused button that is
        // disabled still uses up the key, so the page does not change.
        if (auto *focused = qobject_cast<QAbstractButton *>(focus);
            focused && (qobject_cast<QPushButton *>(focus) || qobject_cast<QToolButton *>(focus))) {
            if (focused->isEnabled())
                focused->click();
            return;
        }
        for (const char *name : {"NextBtn", "DoneBtn"}) {
            auto *button = findChild<QPushButton *>(QLatin1String(name));
            if (button && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
        // With neither button usable the key ends here, so the base dialog does not act on it.
        return;
    }
    TLogicDialog::keyPressEvent(AEvent);
}

void RunWizardView(TWizardDialog &ADialog)
{
    // The view lives only as long as this call; its destructor clears the callbacks, which leaves
    // ADialog free for its caller afterwards.
    TBackupWizardView view(ADialog);
    view.Run();
}

} // namespace vl
