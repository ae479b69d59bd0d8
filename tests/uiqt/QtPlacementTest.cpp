// Placement of real windows on the offscreen screen.
#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtScreenFit.h"

#include "platform/Thread.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vl;

TEST(QtPlacementTest, FormsOpenAtThePointInsideTheWorkAreaOrCentred)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget form;
    form.setFixedSize(400, 300);

    PlaceFormAt(&form, area.topLeft() + QPoint(100, 100));
    EXPECT_EQ(form.pos(), area.topLeft() + QPoint(100, 100));

    // Near the bottom-right corner the form is pulled back inside.
    PlaceFormAt(&form, area.bottomRight() - QPoint(10, 10));
    EXPECT_TRUE(area.contains(form.frameGeometry())) << form.frameGeometry().x() << "," << form.frameGeometry().y();

    // Above: the form's bottom sits at the point.
    PlaceFormAt(&form, area.topLeft() + QPoint(100, 500), true);
    EXPECT_EQ(form.frameGeometry().bottom() + 1, area.top() + 500);

    // A negative coordinate: centred, the other coordinate ignored.
    PlaceFormAt(&form, QPoint(-1, 300));
    EXPECT_LE(std::abs(form.frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(form.frameGeometry().center().y() - area.center().y()), 1);
}

TEST(QtPlacementTest, TextFittingInAFont)
{
    const QFont font = QApplication::font();
    const QString text = QStringLiteral("/home/user/Documents/a rather long folder name");
    EXPECT_EQ(ShortenTextToWidth(QStringLiteral("abc"), 1, font), QStringLiteral("abc"));
    const int width = FontTextWidth(text, font);
    EXPECT_EQ(ShortenTextToWidth(text, width, font), text);
    const QString shortened = ShortenTextToWidth(text, width / 2, font);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral("...")));
    EXPECT_LE(FontTextWidth(shortened, font), width / 2);
    EXPECT_EQ(MultiLineFontTextWidth(QStringLiteral("a\r\n") + text, font), width);
    EXPECT_EQ(MultiLineTextSize(QStringLiteral("a\r\nb\r\nc"), font).height() % 3, 0);
}

TEST(QtPlacementTest, FormFunctions)
{
    QWidget form;
    auto *button = new QPushButton(&form);
    button->setGeometry(10, 20, 100, 30);
    FitClientToButton(&form, button, 8);
    EXPECT_EQ(form.size(), QSize(118, 58));
    FitClientWidthToButton(&form, button, 2);
    EXPECT_EQ(form.size(), QSize(112, 58));

    auto *label = new QLabel(&form);
    auto *readOnly = new QLineEdit(&form);
    readOnly->setReadOnly(true);
    auto *editable = new QLineEdit(&form);
    SetReadOnlyTabStops(&form, true);
    EXPECT_TRUE(label->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(readOnly->focusPolicy() & Qt::TabFocus);
    SetReadOnlyTabStops(&form, false);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(readOnly->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(editable->focusPolicy(), Qt::StrongFocus);

    const TControlGeometry g = WidgetGeometry(button);
    EXPECT_EQ(ControlBottomRight(g), form.mapToGlobal(QPoint(110, 50)));
}

// A window whose page needs more room than the work area: on a small
// screen its page scrolls and the window fits, the closing row of buttons
// stays below the page in view, controls keep their names, parents and
// whether they were hidden; on a large screen nothing changes.
TEST(QtPlacementTest, APageTallerThanTheScreenScrolls)
{
    const TMonitorList small{{QRect(0, 0, 1024, 700), DesignDpi}};
    const TMonitorList large{{QRect(0, 0, 1920, 1200), DesignDpi}};
    struct TForm {
        QDialog Dialog;
        QLabel *Tall = nullptr;
        QLabel *Hidden = nullptr;
        QPushButton *Close = nullptr;
        TForm()
        {
            auto *layout = new QVBoxLayout(&Dialog);
            Tall = new QLabel(QStringLiteral("page"));
            Tall->setObjectName(QStringLiteral("Tall"));
            Tall->setMinimumSize(900, 800);
            layout->addWidget(Tall);
            Hidden = new QLabel(QStringLiteral("hidden"));
            Hidden->hide();
            layout->addWidget(Hidden);
            auto *buttons = new QHBoxLayout;
            buttons->addStretch(1);
            Close = new QPushButton(QStringLiteral("Close"));
            Close->setObjectName(QStringLiteral("Close"));
            buttons->addWidget(Close);
            layout->addLayout(buttons);
            Dialog.adjustSize();
        }
    };

    {
        TForm form;
        const QSize opening = form.Dialog.size();
        FitWindowToScreen(&form.Dialog, large);
        EXPECT_EQ(form.Dialog.size(), opening);
        EXPECT_EQ(form.Dialog.findChild<QScrollArea *>(), nullptr);
    }

    TForm form;
    FitWindowToScreen(&form.Dialog, small);
    auto *scroll = form.Dialog.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    const QSize least = form.Dialog.minimumSizeHint().expandedTo(form.Dialog.minimumSize());
    EXPECT_LE(least.height(), 660);
    EXPECT_LE(form.Dialog.height(), 700 - 34);
    EXPECT_LE(form.Dialog.width(), 1024 - 8);
    // Fitting again moves nothing a second time.
    FitWindowToScreen(&form.Dialog, small);
    EXPECT_EQ(form.Dialog.findChildren<QScrollArea *>().size(), 1);

    form.Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.Dialog));
    ProcessMessages();
    EXPECT_TRUE(scroll->isAncestorOf(form.Tall));
    EXPECT_EQ(form.Dialog.findChild<QLabel *>(QStringLiteral("Tall")), form.Tall);
    EXPECT_GE(form.Tall->height(), 800);
    EXPECT_TRUE(form.Tall->isVisible());
    EXPECT_FALSE(form.Hidden->isVisible());
    EXPECT_FALSE(scroll->isAncestorOf(form.Close));
    EXPECT_EQ(form.Close->parentWidget(), &form.Dialog);
    EXPECT_TRUE(form.Close->isVisible());
    EXPECT_TRUE(form.Dialog.rect().contains(form.Close->geometry()));

    // A window fitted while it shows (a remembered place on a smaller
    // screen) shows its controls at once, as before.
    TForm shown;
    shown.Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.Dialog));
    FitWindowToScreen(&shown.Dialog, small);
    ASSERT_NE(shown.Dialog.findChild<QScrollArea *>(), nullptr);
    EXPECT_TRUE(shown.Tall->isVisible());
    EXPECT_TRUE(shown.Close->isVisible());
    EXPECT_FALSE(shown.Hidden->isVisible());
}

// Before the window manager frames a window, its place is its client
// area's: the title bar it gets lies above, so a window placed at the top
// edge (or above it) moves down until the title bar is on the screen.
TEST(QtPlacementTest, AnUnframedWindowLeavesRoomForItsTitleBar)
{
    const TMonitorList screen{{QRect(0, 0, 1024, 700), DesignDpi}};
    QWidget form;
    form.resize(600, 400);
    for (const QPoint place : {QPoint(100, 7), QPoint(100, -40), QPoint(-30, 200)}) {
        form.move(place);
        FitWindowToScreen(&form, screen);
        EXPECT_GE(form.x(), 4) << place.x() << "," << place.y();
        EXPECT_GE(form.y(), 30) << place.x() << "," << place.y();
    }
    // A place that leaves room stays as it is.
    form.move(200, 100);
    FitWindowToScreen(&form, screen);
    EXPECT_EQ(form.pos(), QPoint(200, 100));
}
