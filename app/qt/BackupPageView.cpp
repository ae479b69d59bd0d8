/*
 * Ties the widgets of the backup page to the states of its logic and draws what plain binding does
 * not cover, such as the rows of the task list. BindAll does the wiring once, from the
 * constructor, and files the widgets in FWidgets under the addresses of their states. The Show
 * methods, the event filter and the logic's ControlPos look them up there, so an entry has to
 * exist before its first use. Changes in the logic arrive through observers and OnStatusChanged;
 * clicks on the icons and the note go back through eventFilter.
 */
#include "app/qt/BackupPageView.h"
#include "ui/qt/ReadableColours.h"

#include "app/qt/AppIcons.h"

#include "core/Settings.h"
#include "ui/Styles.h"
#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/QtStyles.h"
#include "ui/qt/FormTranslation.h"
#include "ui/qt/ListItemsBinding.h"

#include "ui_BackupPageView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace vl {

namespace {

QColor FromRgb(uint32_t ARgb)
{
    // Red is in the high byte here, the reverse of FromBgr: 0xFF8000 gives red 255, green 128,
    // blue 0.
    return QColor(int((ARgb >> 16) & 0xFF), int((ARgb >> 8) & 0xFF), int(ARgb & 0xFF));
}

// The settings keep colours as 0x00BBGGRR.
QColor FromBgr(int ABgr)
{
    // Red is in the low byte: 0x0000FFFF gives red 255, green 255, blue 0, which is yellow.
    return QColor(ABgr & 0xFF, (ABgr >> 8) & 0xFF, (ABgr >> 16) & 0xFF);
}

// Comment lines in bold on the comment colours (exchanged when selected);
// task entries on the list's colours, a selected one sky blue under the
// light style.
class TTaskListDelegate : public QStyledItemDelegate {
public:
    // The state is kept by reference and read at each paint, so it has to outlive the delegate.
    TTaskListDelegate(const TListItemsState &AState, QObject *AParent) : QStyledItemDelegate(AParent), FState(AState) {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const int row = AIndex.row();
        // An object value of 1 marks a comment line. The range check covers a row the state does
        // not have; it is drawn as a task entry.
        const bool comment = row >= 0 && row < FState.Count() && FState.Objects(row).toInt() == 1;
        const bool selected = AOption.state & QStyle::State_Selected;
        const bool dark = IsVclStyleActive();
        QColor back, fore;
        if (comment) {
            // The text colour is fitted to the background before the two are exchanged for a
            // selected row. Contrast is the same both ways round, so the exchanged pair reads as
            // well.
            back = FromBgr(VlSettings.ViewSettings.ComBgCol);
            // The chosen colours, as far as they let the text be read (the
            // default red on yellow does not).
            fore = ReadableOn(FromBgr(VlSettings.ViewSettings.ComFgCol), back);
            if (selected)
                std::swap(back, fore);
        } else if (selected) {
            back = dark ? AOption.palette.color(QPalette::Highlight) : FromRgb(kSelectedTaskBack);
            fore = dark ? AOption.palette.color(QPalette::HighlightedText) : FromRgb(kSelectedTaskText);
        } else {
            back = AOption.palette.color(QPalette::Base);
            fore = AOption.palette.color(QPalette::Text);
        }
        // The view goes on painting other rows with this painter, so font and pen are put back at
        // the end.
        APainter->save();
        APainter->fillRect(AOption.rect, back);
        // The weight is set before the text is shortened, because bold text is wider and has to be
        // measured as it is drawn.
        QFont font = AOption.font;
        font.setBold(comment);
        APainter->setFont(font);
        APainter->setPen(fore);
        APainter->drawText(TextRect(AOption), Qt::AlignVCenter | Qt::AlignLeft, ShownText(font, AOption, AIndex));
        if (AOption.state & QStyle::State_HasFocus) {
            APainter->setPen(QPen(fore, 1, Qt::DotLine));
            // An outline drawn with a one pixel pen reaches one pixel past its rectangle on the
            // right and below; without the -1 it would spill into the next row.
            APainter->drawRect(AOption.rect.adjusted(0, 0, -1, -1));
        }
        APainter->restore();
    }

    // A row never asks for more width than the list shows: a long name is
    // shortened ("…") instead, its whole text the row's tooltip.
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        // A row that would like 600 pixels in a viewport of 400 asks for 400. Without a view as
        // the option's widget the full width stands.
        if (const auto *view = qobject_cast<const QAbstractItemView *>(AOption.widget))
            size.setWidth(std::min(size.width(), view->viewport()->width()));
        return size;
    }

    bool helpEvent(QHelpEvent *AEvent, QAbstractItemView *AView, const QStyleOptionViewItem &AOption,
                   const QModelIndex &AIndex) override
    {
        if (AEvent->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(AEvent, AView, AOption, AIndex);
        // The same font as in paint(), so the tooltip's test agrees with what the row shows.
        QFont font = AOption.font;
        font.setBold(IsComment(AIndex));
        const QString whole = AIndex.data(Qt::DisplayRole).toString();
        // Shortened text differs from the whole, so only a row that was cut gets a tooltip; a row
        // shown in full also takes away one left from another row.
        if (ShownText(font, AOption, AIndex) != whole)
            QToolTip::showText(AEvent->globalPos(), whole, AView, AOption.rect);
        else
            QToolTip::hideText();
        return true;
    }

private:
    bool IsComment(const QModelIndex &AIndex) const
    {
        const int row = AIndex.row();
        return row >= 0 && row < FState.Count() && FState.Objects(row).toInt() == 1;
    }

    // Where the text stands: the row's visible part, 5 pixels in.
    static QRect TextRect(const QStyleOptionViewItem &AOption)
    {
        // With a row 300 wide at x 0 and a viewport of 200, the right edge is the smaller of 296
        // and 196, so the text runs from 5 to 196.
        QRect rect = AOption.rect.adjusted(5, 0, -3, 0);
        if (const auto *view = qobject_cast<const QAbstractItemView *>(AOption.widget))
            rect.setRight(std::min(rect.right(), view->viewport()->width() - 4));
        return rect;
    }

    static QString ShownText(const QFont &AFont, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex)
    {
        // In a very narrow list the margins can exceed the row and make the width negative; it is
        // then taken as 0.
        return QFontMetrics(AFont).elidedText(AIndex.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                              std::max(TextRect(AOption).width(), 0));
    }

    const TListItemsState &FState;
};

} // namespace

TBackupPageView::TBackupPageView(TBackupPage &ALogic, QWidget *AParent) : QWidget(AParent), FLogic(ALogic)
{
    // Creates the named widgets that BindAll looks up, so it has to run first.
    SetupTranslatedUi<Ui::BackupPageView>(this);
    BindAll();
}

TBackupPageView::~TBackupPageView()
{
    // Both callbacks capture this view. The logic is only referenced and may live on, so they are
    // emptied before the view goes.
    FLogic.ControlPos = {};
    FLogic.OnStatusChanged = {};
}

void TBackupPageView::BindAll()
{
    TBackupPage &p = FLogic;
    // The first pair sets the type for its whole list, which is why the states are grouped by
    // kind. A state's address is its key in FWidgets, so the states must not move while the view
    // exists.
    for (const auto &[name, state] :
         {std::pair{"bbBuOpen", &p.bbBuOpen}, {"bbBuNew", &p.bbBuNew}, {"bbComment", &p.bbComment},
          {"bbBuSort", &p.bbBuSort}, {"bbBuUp", &p.bbBuUp}, {"bbBuDown", &p.bbBuDown}, {"bbBuRemove", &p.bbBuRemove},
          {"bbBuRemAll", &p.bbBuRemAll}, {"bbBuEdit", &p.bbBuEdit}, {"bbBuViewLog", &p.bbBuViewLog},
          {"bbBuStart", &p.bbBuStart}, {"bbBuScheduler", &p.bbBuScheduler}, {"bbBuShortcut", &p.bbBuShortcut},
          {"bbAddSchedule", &p.bbAddSchedule}, {"bbEditSchedule", &p.bbEditSchedule}, {"paTaskLog", &p.paTaskLog},
          {"sbErrorStatus", &p.sbErrorStatus}})
        FWidgets.insert(state, BindNamed<QAbstractButton>(this, name, *state));
    // The page's main commands keep their keys among its many captions.
    for (const TButtonState *state : {&p.bbBuNew, &p.bbBuEdit, &p.bbBuStart})
        AccessKeyFirst(FWidgets.value(state));
    for (const auto &[name, state] :
         {std::pair{"laMyBackups", &p.laMyBackups}, {"laSelectedTask", &p.laSelectedTask},
          {"laBackupName", &p.laBackupName}, {"laBuDest", &p.laBuDest}, {"laBuMethod", &p.laBuMethod},
          {"laBuSync", &p.laBuSync}, {"laLastBuTime", &p.laLastBuTime}, {"pbStatus", &p.pbStatus}})
        FWidgets.insert(state, BindNamed<QLabel>(this, name, *state));
    for (const auto &[name, state] :
         {std::pair{"imgMode", &p.imgMode}, {"imgSec", &p.imgSec}, {"imgMail", &p.imgMail},
          {"imgSched", &p.imgSched}, {"imgExec", &p.imgExec}, {"imgUser", &p.imgUser},
          {"paBackupInfo", &p.paBackupInfo}})
        FWidgets.insert(state, BindNamed<QWidget>(this, name, *state));
    auto *dest = BindNamed<QLineEdit>(this, "edBuDest", p.edBuDest);
    FWidgets.insert(&p.edBuDest, dest);
    // The hint is a plain member of the logic, not part of the bound state. It is therefore
    // fetched again at any change of edBuDest and after a change of language.
    const auto showDestHint = [dest, &p] { dest->setPlaceholderText(p.DestTextHint); };
    ObserveState(dest, p.edBuDest, [showDestHint](TStateAspect) { showDestHint(); });
    showDestHint();
    AfterRetranslate(this, showDestHint);
    // The schedule lines, or the note that the task has none: wrapped to
    // the list's width, and the note (shown in the disabled list) in a
    // colour that reads 4.5:1 in either style.
    auto *times = BindNamed<QListWidget>(this, "lbTimeSched", p.lbTimeSched);
    FWidgets.insert(&p.lbTimeSched, times);
    times->setWordWrap(true);
    times->setResizeMode(QListView::Adjust);
    times->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets eventFilter see palette changes of the list and work out the note's colour again.
    times->installEventFilter(this);
    // Finds the list through WidgetOf, so it has to follow the insert above.
    ShowNoteColour();

    auto *list = FormChild<QListWidget>(this, "lbMyBackups");
    BindListItems(list, p.lbMyBackups);
    // A view does not take ownership of its delegate; the list as parent deletes it.
    list->setItemDelegate(new TTaskListDelegate(p.lbMyBackups, list));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FWidgets.insert(&p.lbMyBackups, list);

    // The note: a read-only memo, its scroll bar only from four lines on.
    auto *memo = FormChild<QPlainTextEdit>(this, "meBackupDesc");
    FWidgets.insert(&p.meBackupDesc, memo);
    // The count is of lines ended by line breaks, not of wrapped ones: three leave the bar off,
    // four allow it. Setting the text comes first because the count depends on it, and the cursor
    // goes to the start so the note shows from its top.
    const auto showNote = [memo, &p] {
        memo->setPlainText(p.meBackupDesc.Text());
        memo->setVerticalScrollBarPolicy(memo->blockCount() >= 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        memo->moveCursor(QTextCursor::Start);
    };
    ObserveState(memo, p.meBackupDesc, [showNote](TStateAspect) { showNote(); });
    showNote();
    // Mouse events of a memo arrive at its viewport, not at the memo itself, so the filter sits
    // there.
    memo->viewport()->installEventFilter(this);

    // Icons: standard pictures; the mode icon's picture follows its tag.
    for (const auto &[state, glyph] :
         {std::pair{&p.imgSec, QStyle::SP_FileDialogDetailedView}, {&p.imgMail, QStyle::SP_MessageBoxInformation},
          {&p.imgSched, QStyle::SP_FileDialogInfoView}, {&p.imgExec, QStyle::SP_CommandLink},
          {&p.imgUser, QStyle::SP_DirHomeIcon}}) {
        // These were bound as plain widgets above; the cast relies on the form having them as
        // labels. ShowModeIcon relies on the same for imgMode.
        static_cast<QLabel *>(WidgetOf(*state))->setPixmap(style()->standardIcon(glyph).pixmap(24, 24));
        WidgetOf(*state)->installEventFilter(this);
    }
    WidgetOf(p.imgMode)->installEventFilter(this);
    ObserveState(WidgetOf(p.imgMode), p.imgMode, [this](TStateAspect) { ShowModeIcon(); });
    ShowModeIcon();
    for (const auto &[state, glyph] :
         {std::pair{&p.bbBuOpen, QStyle::SP_DialogOpenButton}, {&p.bbBuNew, QStyle::SP_FileIcon},
          {&p.bbBuUp, QStyle::SP_ArrowUp}, {&p.bbBuDown, QStyle::SP_ArrowDown},
          {&p.bbBuRemove, QStyle::SP_DialogDiscardButton}, {&p.bbBuRemAll, QStyle::SP_TrashIcon},
          {&p.bbBuStart, QStyle::SP_MediaPlay}, {&p.bbBuEdit, QStyle::SP_FileDialogDetailedView},
          {&p.bbBuViewLog, QStyle::SP_FileDialogContentsView}, {&p.sbErrorStatus, QStyle::SP_MessageBoxWarning}})
        static_cast<QAbstractButton *>(WidgetOf(*state))->setIcon(style()->standardIcon(glyph));

    // Gives the screen position of the widget's lower left corner, or (-1, -1) when the state has
    // no widget here or the widget is hidden.
    p.ControlPos = [this](const TControlState &AState) {
        QWidget *w = WidgetOf(AState);
        return w && w->isVisible() ? w->mapToGlobal(QPoint(0, w->height())) : QPoint(-1, -1);
    };
    p.OnStatusChanged = [this] { ShowStatusLine(); };
    ShowStatusLine();
    // The status text is set by hand, not bound, so it has to be put back after a change of
    // language.
    AfterRetranslate(this, [this] { ShowStatusLine(); });
}

void TBackupPageView::ShowModeIcon()
{
    // Encrypting has no picture among the styles' own: the program's padlock.
    static const QStyle::StandardPixmap glyphs[] = {QStyle::SP_DriveFDIcon, QStyle::SP_DialogSaveButton};
    // Tag 0 is the padlock, 1 and 2 pick glyphs[0] and glyphs[1]. Tags outside are pulled in, so 5
    // counts as 2 and -1 as 0, and the index stays within the array.
    const int tag = std::clamp(FLogic.imgMode.Tag(), 0, 2);
    const QIcon icon = tag == 0 ? AppIcon(TAppIcon::aiEncrypted) : style()->standardIcon(glyphs[tag - 1]);
    static_cast<QLabel *>(WidgetOf(FLogic.imgMode))->setPixmap(icon.pixmap(24, 24));
}

void TBackupPageView::ShowStatusLine()
{
    auto *line = static_cast<QLabel *>(WidgetOf(FLogic.pbStatus));
    // The wanted colour comes from the logic whatever the palette is; the lambda reads HintCol
    // anew when it is called.
    KeepTextReadable(line, [this](const QPalette &) { return FromRgb(FLogic.HintCol); });
    line->setText(FLogic.HintText);
}

void TBackupPageView::ShowNoteColour()
{
    auto *times = static_cast<QListWidget *>(WidgetOf(FLogic.lbTimeSched));
    QPalette palette = times->palette();
    // Starts from the application's colour, not the list's own, because the list's may already
    // hold the result of an earlier call.
    const QColor wanted = ReadableOn(QApplication::palette(times).color(QPalette::Disabled, QPalette::Text),
                                     palette.color(QPalette::Disabled, QPalette::Base));
    // Setting a palette raises a PaletteChange, which eventFilter answers by calling this method
    // again. The second call finds the colour in place and stops here; without the test the calls
    // would not end.
    if (palette.color(QPalette::Disabled, QPalette::Text) != wanted) {
        palette.setColor(QPalette::Disabled, QPalette::Text, wanted);
        times->setPalette(palette);
    }
}

bool TBackupPageView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    TBackupPage &p = FLogic;
    // Not consumed: the list still has to handle the palette change itself.
    if ((AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::ApplicationPaletteChange)
        && AWatched == WidgetOf(p.lbTimeSched))
        ShowNoteColour();
    if (AEvent->type() == QEvent::MouseButtonDblClick
        && AWatched == static_cast<QPlainTextEdit *>(WidgetOf(p.meBackupDesc))->viewport()) {
        p.meBackupDescDblClick();
        return true;
    }
    if (AEvent->type() == QEvent::MouseButtonRelease) {
        if (AWatched == WidgetOf(p.imgSched)) {
            // The release is consumed even when no handler is set.
            if (p.OnShowTaskScheduler)
                p.OnShowTaskScheduler(p.imgSched.Tag());
            return true;
        }
        if (AWatched == WidgetOf(p.imgMode)) {
            p.EditCurrentTask(1);
            return true;
        }
        // These four icons share one call with 2, where the mode icon passes 1.
        for (TControlState *icon : {&p.imgSec, &p.imgMail, &p.imgExec, &p.imgUser}) {
            if (AWatched == WidgetOf(*icon)) {
                p.EditCurrentTask(2);
                return true;
            }
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

} // namespace vl
