/*
 * Shows string lists in two kinds of window. TStringListView is a dialog that can run modally
 * through its base class or, through ShowStatus, stay open without blocking and delete itself
 * after closing. TListSelectPopup is a frameless popup that passes the chosen row to its logic.
 * Both subscribe to the logic's Form, so hiding the form there closes the popup or the non-modal
 * dialog. The callbacks capture the view and the destructors unsubscribe through the logic, which
 * must therefore outlive its view.
 */
#include "ui/qt/ListWindowsView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtScreenFit.h"
#include "ui/qt/UsableWindows.h"
#include "ui/qt/QtStyles.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace vl {

// ---------------------------------------------------------------------------
// TStringListView

TStringListView::TStringListView(TShowStringListDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    setObjectName(QStringLiteral("ShowStringListDialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *main = new QVBoxLayout(this);
    auto *desc = new QLabel(this);
    desc->setObjectName(QStringLiteral("laDesc"));
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    BindLabel(desc, FLogic.laDesc);
    main->addWidget(desc);

    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lbStrings"));
    // The design size of the window (449 x 265), which fitting the dialog
    // to its contents would otherwise shrink.
    FList->setMinimumSize(425, 170);
    BindListBox(FList, FLogic.lbStrings);
    main->addWidget(FList, 1);
    // A status list follows the newest line.
    connect(FList->model(), &QAbstractItemModel::rowsInserted, FList, [this] {
        // A hidden bottom panel is what marks a status list here; while the panel is visible, new
        // rows leave the scroll position alone.
        if (!FLogic.paBottom.Visible())
            FList->scrollToBottom();
    });

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("paBottom"));
    BindControl(bottom, FLogic.paBottom);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    auto *status = new QLabel(bottom);
    status->setObjectName(QStringLiteral("laStatus"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    BindLabel(status, FLogic.laStatus);
    row->addWidget(status, 1);
    auto *closeBtn = new QPushButton(bottom);
    closeBtn->setObjectName(QStringLiteral("CancelBtn"));
    closeBtn->setDefault(true);
    BindButton(closeBtn, FLogic.CancelBtn);
    row->addWidget(closeBtn);
    main->addWidget(bottom);

    FFormObserver = FLogic.Form.Subscribe([this](TControlState &, TStateAspect AAspect) {
        // A modal dialog is left alone because it ends through OnCloseModal with its own result,
        // whereas close() would pass through reject() and count as a cancel.
        if (AAspect == TStateAspect::saVisible && !FLogic.Form.Visible() && !isModal())
            close();
        else if (AAspect == TStateAspect::saCaption)
            setWindowTitle(FLogic.Form.Caption());
    });
}

TStringListView::~TStringListView()
{
    FLogic.Form.Unsubscribe(FFormObserver);
}

void TStringListView::ShowStatus()
{
    // ShowStatus may be called again for an open window; the flag keeps the finished handler from
    // being connected twice.
    if (!FStatusWindow) {
        FStatusWindow = true;
        setAttribute(Qt::WA_DeleteOnClose);
        connect(this, &QDialog::finished, this, [this] {
            // Tells the logic that the window has gone when the user closes it.
            FLogic.Form.SetVisible(false);
            // Deletion waits for the event loop, so handlers still running on this window can
            // finish.
            deleteLater();
        });
    }
    setWindowTitle(FLogic.Form.Caption());
    // The corners need the size the window is shown with, its frame
    // included: the window manager's frame once framed, else the frame it
    // will put around the window, so its title bar is not pushed above
    // the screen.
    adjustSize();
    ShowUsableWindow(this);
    QScreen *screen = this->screen();
    QScreen *primary = QGuiApplication::primaryScreen();
    // Without a screen the geometry falls back to empty values.
    const QSize workArea = screen ? screen->availableGeometry().size() : QSize();
    const QPoint origin = primary ? primary->availableGeometry().topLeft() : QPoint();
    const QRect full = screen ? screen->geometry() : QRect();
    MoveFrameTo(this, TShowStringListDialog::StatusListOrigin(FLogic.StatusPos(), WindowFrameSize(this), workArea,
                                                              origin, full));
    // Brings a status window that is already open back to the front.
    raise();
}

// ---------------------------------------------------------------------------
// TListSelectPopup

namespace {

// The entries as the popup shows them: fixed height, the selected one on
// its own background, black text indented by 18 % of the height.
class TPopupDelegate : public QStyledItemDelegate {
public:
    TPopupDelegate(const TListSelectDialog &ALogic, QObject *AParent) : QStyledItemDelegate(AParent), FLogic(ALogic) {}

    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // Only the height is fixed; the width still follows the text as the base class measures
        // it.
        return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(), TListSelectDialog::kItemHeight);
    }

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const QRect r = AOption.rect;
        const bool selected = AOption.state & QStyle::State_Selected;
        APainter->fillRect(r, ToQColor(selected ? TListSelectDialog::kSelectedColor : FLogic.BakColor(),
                                       AOption.palette));
        // Multiplying first matters in integer arithmetic: a height of 20 gives 360 / 100 = 3,
        // while 18 / 100 taken first would be 0. The result indents the text from the left and
        // from the top.
        const int indent = r.height() * 18 / 100;
        APainter->setPen(Qt::black);
        APainter->drawText(r.adjusted(indent, indent, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                           AIndex.data(Qt::DisplayRole).toString());
        if (AOption.state & QStyle::State_HasFocus) {
            APainter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            // A one-pixel outline reaches one pixel past the rectangle's width and height, so both
            // are reduced to stay inside the entry.
            APainter->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }

private:
    const TListSelectDialog &FLogic;
};

} // namespace

// The popup has no parent and deletes itself on closing, so it must be created with new.
TListSelectPopup::TListSelectPopup(TListSelectDialog &ALogic)
    : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint), FLogic(ALogic)
{
    setObjectName(QStringLiteral("ListSelectDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lbSelect"));
    FList->setItemDelegate(new TPopupDelegate(FLogic, FList));
    FList->setFrameShape(QFrame::NoFrame);
    // The entries are copied once; nothing here follows later changes of lbSelect.
    FList->addItems(FLogic.lbSelect.Texts());
    FList->setCurrentRow(FLogic.lbSelect.ItemIndex());
    layout->addWidget(FList);
    connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem *AItem) {
        FLogic.UserClick(FList->row(AItem));
    });
    // Activation covers the keyboard, so Enter on a row reaches the logic the same way as a click.
    connect(FList, &QListWidget::itemActivated, this, [this](QListWidgetItem *AItem) {
        FLogic.UserClick(FList->row(AItem));
    });
    FFormObserver = FLogic.Form.Subscribe([this](TControlState &, TStateAspect AAspect) {
        if (AAspect == TStateAspect::saVisible && !FLogic.Form.Visible())
            close();
    });
}

TListSelectPopup::~TListSelectPopup()
{
    FLogic.Form.Unsubscribe(FFormObserver);
}

void TListSelectPopup::Popup(QPoint APos, int AHeight)
{
    const QFontMetrics metrics(FList->font());
    // The logic works out the size but leaves text measuring to this callback, which uses the
    // list's own font.
    const QSize client =
        FLogic.ClientSize([&metrics](const QString &AText) { return metrics.horizontalAdvance(AText); }, AHeight);
    // The list's own size hints must not widen or heighten the popup.
    FList->setMinimumSize(0, 0);
    FList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setFixedSize(client);
    // Placed after sizing and before show(), so the popup does not appear elsewhere first.
    PlaceFormAt(this, APos);
    show();
    FList->setFocus();
}

// Runs for a hide from either side. When the logic has hidden its form first, Visible() is already
// false and Deactivate is not called.
void TListSelectPopup::hideEvent(QHideEvent *AEvent)
{
    QFrame::hideEvent(AEvent);
    // Losing the focus (a click elsewhere) closes the popup.
    if (FLogic.Form.Visible())
        FLogic.Deactivate();
    // Hiding alone does not trigger WA_DeleteOnClose; closing does, and so frees the popup.
    close();
}

} // namespace vl
