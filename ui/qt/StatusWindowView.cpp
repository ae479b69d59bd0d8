/*
 * Shows a TStatusWindow as a fixed-height widget and passes Escape and closing back to it. The
 * labels and the Cancel button are bound to the logic's states, while subscriptions made in the
 * constructor refresh the title, the bar and the height when those states change. The handlers
 * capture the view and the view keeps a reference to the logic, so the logic must still exist when
 * the view's destructor takes them out again. CreateQtStatusWindow makes the logic first and then
 * gives it the view.
 */
#include "ui/qt/StatusWindowView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/UsableWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace vl {

namespace {

// Design geometry: two text lines, the bar, the button row.
constexpr int kLeft = 8;
constexpr int kStatusTop = 8;
constexpr int kInfoTop = 28;
constexpr int kLineHeight = 16;
constexpr int kBarTop = 50;
constexpr int kBarHeight = 16;
constexpr int kButtonTop = 74;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 27;

} // namespace

TStatusWindowView::TStatusWindowView(TStatusWindow &ALogic)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FLogic(ALogic),
      FStatus(new QLabel(this)), FInfo(new QLabel(this)), FBar(new QProgressBar(this)),
      FCancel(new QPushButton(this))
{
    setObjectName(QStringLiteral("StatusWindow"));
    FStatus->setObjectName(QStringLiteral("StatusLabel"));
    FInfo->setObjectName(QStringLiteral("ProgLabel"));
    FBar->setObjectName(QStringLiteral("ProgressBar"));
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    // Without this QLabel guesses the format, and a text with tags in it would be drawn as markup.
    for (QLabel *label : {FStatus, FInfo})
        label->setTextFormat(Qt::PlainText);
    FBar->setTextVisible(false);
    FBar->setBackgroundRole(QPalette::Light);
    FCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    setWindowTitle(FLogic.Form.Caption());
    BindLabel(FStatus, FLogic.StatusLabel);
    BindLabel(FInfo, FLogic.ProgLabel);
    BindButton(FCancel, FLogic.btnCancel);
    FFormObserver = FLogic.Form.Subscribe([this](TControlState &, TStateAspect aspect) {
        if (aspect == TStateAspect::saCaption)
            setWindowTitle(FLogic.Form.Caption());
    });
    FBarObserver = FLogic.ProgressBar.Subscribe([this](TControlState &, TStateAspect aspect) {
        if (aspect == TStateAspect::saVisible)
            ShowBar();
    });
    // OnChange holds a single handler, so this assignment replaces any earlier one.
    FLogic.ProgressBar.OnChange = [this] { ShowBar(); };
    FCancelObserver = FLogic.btnCancel.Subscribe([this](TControlState &, TStateAspect aspect) {
        if (aspect == TStateAspect::saVisible)
            FitHeight();
    });

    setMinimumWidth(kDesignWidth);
    resize(kDesignWidth, kDesignHeight);
    // A hidden window gets its resize event only when shown, but the lines
    // are fitted to the bar's width before that.
    Arrange();
    ShowBar();
    FitHeight();
}

TStatusWindowView::~TStatusWindowView()
{
    FLogic.Form.Unsubscribe(FFormObserver);
    FLogic.ProgressBar.Unsubscribe(FBarObserver);
    FLogic.ProgressBar.OnChange = nullptr;
    FLogic.btnCancel.Unsubscribe(FCancelObserver);
}

void TStatusWindowView::ShowBar()
{
    const TStatusWindow::TBarState &bar = FLogic.ProgressBar;
    FBar->setVisible(bar.Visible());
    if (bar.Style() == TNewProgressBarStyle::npsNormal) {
        // The range goes first because QProgressBar ignores a value outside its current range:
        // moving from 0..100 to 0..500 at 300, the 300 would be lost the other way round.
        FBar->setRange(bar.Min(), bar.Max());
        FBar->setValue(bar.Position());
    } else {
        // A moving bar for a step without measurable progress.
        FBar->setRange(0, 0);
    }
}

// With Cancel the height is 74 + 27 + 5 = 106, the design height; without it 74, which leaves 8
// pixels under the bar.
void TStatusWindowView::FitHeight()
{
    // Without Cancel the button row is cut off.
    setFixedHeight(FLogic.btnCancel.Visible() ? kButtonTop + kButtonHeight + 5 : kButtonTop);
}

void TStatusWindowView::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Arrange();
}

void TStatusWindowView::Arrange()
{
    // At the design width of 441 the lines and the bar get 425, and Cancel starts at (441 - 100) /
    // 2 = 170.
    const int width = this->width() - 2 * kLeft;
    FStatus->setGeometry(kLeft, kStatusTop, width, kLineHeight);
    FInfo->setGeometry(kLeft, kInfoTop, width, kLineHeight);
    FBar->setGeometry(kLeft, kBarTop, width, kBarHeight);
    FCancel->setGeometry((this->width() - kButtonWidth) / 2, kButtonTop, kButtonWidth, kButtonHeight);
}

void TStatusWindowView::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape && FLogic.KeyEscape())
        return;
    QWidget::keyPressEvent(AEvent);
}

void TStatusWindowView::closeEvent(QCloseEvent *AEvent)
{
    FLogic.UserClosed();
    QWidget::closeEvent(AEvent);
}

void TStatusWindowView::ShowAt(QPoint APos)
{
    PlaceFormAt(this, APos);
    ShowUsableWindow(this);
}

void TStatusWindowView::Repaint()
{
    // Paints at once instead of queuing an update, so new text appears even if the caller does not
    // return to the event loop.
    repaint();
}

void TStatusWindowView::Hide()
{
    hide();
}

int TStatusWindowView::TextAreaWidth() const
{
    // Both text lines are laid out as wide as the bar, so its width is also theirs.
    return FBar->width();
}

int TStatusWindowView::TextWidth(const QString &AText) const
{
    return FStatus->fontMetrics().horizontalAdvance(AText);
}

std::unique_ptr<IStatusWindow> CreateQtStatusWindow()
{
    auto window = std::make_unique<TStatusWindow>();
    window->SetView(std::make_unique<TStatusWindowView>(*window));
    return window;
}

} // namespace vl
