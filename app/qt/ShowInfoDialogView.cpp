#include "app/qt/ShowInfoDialogView.h"

#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtStyles.h"

#include "ui_ShowInfoDialogView.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include <tuple>

namespace vl {

TShowInfoDialogView::TShowInfoDialogView(TShowInfoDialog &ALogic, QWidget *AParent)
    : TAppDialogView(ALogic, AParent), FLogic(ALogic)
{
    Ui::ShowInfoDialogView().setupUi(this);
    // The picture is the form's; the state only shows or hides it.
    auto *image = FormChild<QLabel>(this, "imInfo");
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    BindControl(image, FLogic.imInfo);
    Remember(image, FLogic.imInfo);
    for (const auto &[name, state] :
         {std::pair{"laInfo", &FLogic.laInfo}, {"laStatus", &FLogic.laStatus}, {"laFiles", &FLogic.laFiles}})
        BindForm<QLabel>(name, *state);
    for (const auto &[name, state, glyph] :
         {std::tuple{"btShowList", &FLogic.btShowList, QStyle::SP_FileDialogDetailedView},
          std::tuple{"btStart", &FLogic.btStart, QStyle::SP_MediaPlay}})
        BindForm<QToolButton>(name, *state)->setIcon(style()->standardIcon(glyph));
    BindForm<QPushButton>("btOpen", FLogic.btOpen)->setIcon(style()->standardIcon(QStyle::SP_DesktopIcon));
    auto *close = BindForm<QPushButton>("btClose", FLogic.btClose);
    close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // The box opens with the focus on its default button, as Enter answers.
    close->setFocus();
}

void TShowInfoDialogView::Arrange()
{
    auto *info = FormChild<QLabel>(this, "laInfo");
    adjustSize();
    layout()->activate();
    TInfoMetrics metrics;
    metrics.FontHeight = QFontInfo(info->font()).pixelSize();
    // Qt scales to the monitor itself: sizes here are design sizes.
    metrics.MonitorDpi = DesignDpi;
    metrics.FormDpi = DesignDpi;
    metrics.ButtonPanelHeight = FormChild<QWidget>(this, "ButtonPanel")->sizeHint().height();
    metrics.InfoLeft = info->x();
    metrics.InfoTop = info->y();
    const QFont font = info->font();
    metrics.TextWidth = [font](const QString &ALine) { return FontTextWidth(ALine, font); };
    FLogic.Arrange(metrics);
    info->setMinimumHeight(FLogic.InfoHeight());
    resize(FLogic.ClientSize().expandedTo(minimumSizeHint()));
    // The native window first, so the frame's size includes its border.
    create();

    if (const std::optional<QPoint> pos = FLogic.FramePosition(CurrentMonitors(), frameGeometry().size())) {
        move(*pos);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TShowInfoDialogView::Run()
{
    Arrange();
    exec();
}

void TShowInfoDialogView::showEvent(QShowEvent *AEvent)
{
    TAppDialogView::showEvent(AEvent);
    // Opened from the tray: the window comes to the front.
    raise();
    activateWindow();
}

} // namespace vl
