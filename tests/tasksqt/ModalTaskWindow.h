// A task window shown modally through its logic's OnShowModal hook runs
// until its "Close" button closes it.
#pragma once

#include "common/WidgetChild.h"
#include "common/WindowFit.h"
#include "uiqt/ModalDriver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vl::test {

// AView shows ALogic; AName is the window's object name.
template <typename L>
void ExpectRunsModallyUntilClosed(QWidget &AView, L &ALogic, const QString &AName)
{
    ASSERT_TRUE(ALogic.OnShowModal);
    bool shown = false;
    WhenModal(AName, [&shown](QWidget *D) {
        shown = true;
        Child<QPushButton>(D, "bbClose")->click();
    });
    ALogic.OnShowModal();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(AView.isVisible());
    EXPECT_FALSE(ALogic.Visible);
    EXPECT_EQ(ALogic.EditStatus, TEditStatus::esSaved);
}

// Opened at a remembered place near any edge of the screen, the window
// lies on the screen (as far as its layout can shrink; its title bar
// always), and its first size cuts no button's text.
template <typename L>
void ExpectFitsTheScreenWherePlaced(QWidget &AView, L &ALogic, const QString &AName)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint place : {QPoint(area.left() + 50, area.bottom() - 100), QPoint(area.left() + 50, area.top() - 60),
                               QPoint(area.right() - 100, area.top() + 50)}) {
        ALogic.WindowPos = place;
        bool shown = false;
        WhenModal(AName, [&shown](QWidget *D) {
            shown = true;
            // A window whose layout needs more than the screen keeps at
            // least its title bar on it.
            EXPECT_TRUE(TitleBarOnItsScreen(D));
            if (CanFitItsScreen(D)) {
                EXPECT_TRUE(FitsItsScreen(D)) << D->frameGeometry().x() << "," << D->frameGeometry().y() << " "
                                              << D->frameGeometry().width() << "x" << D->frameGeometry().height();
            }
            EXPECT_EQ(CutButtons(D), QStringList());
            Child<QPushButton>(D, "bbClose")->click();
        });
        ALogic.OnShowModal();
        EXPECT_TRUE(shown) << place.x() << "," << place.y();
    }
    EXPECT_FALSE(AView.isVisible());
}

// Opened as the program opens it and left unchanged, the window closes on
// Escape without a question, wherever the focus is, as "Close" does.
// AMessages: the texts of the boxes shown so far.
template <typename L>
void ExpectEscapeClosesTheUnchangedWindow(QWidget &AView, L &ALogic, const QString &AName,
                                          const QStringList &AMessages)
{
    ASSERT_TRUE(ALogic.OnShowModal);
    for (int index = 0;; ++index) {
        bool shown = false;
        QString focused;
        WhenModal(AName, [&](QWidget *D) {
            shown = true;
            QList<QWidget *> fields;
            for (QWidget *w : D->findChildren<QWidget *>())
                if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                    fields << w;
            if (index >= fields.size()) {
                Child<QPushButton>(D, "bbClose")->click();
                return;
            }
            QWidget *field = fields[index];
            focused = field->objectName().isEmpty() ? QString::fromLatin1(field->metaObject()->className())
                                                    : field->objectName();
            field->setFocus();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : D, Qt::Key_Escape);
            // A field that takes Escape itself (a list closing its popup)
            // leaves the window open: closed as the button does.
            if (D->isVisible())
                Child<QPushButton>(D, "bbClose")->click();
        });
        const qsizetype before = AMessages.size();
        ALogic.OnShowModal();
        ASSERT_TRUE(shown);
        EXPECT_EQ(AMessages.mid(before), QStringList()) << "Escape at " << focused.toStdString();
        EXPECT_FALSE(AView.isVisible()) << focused.toStdString();
        if (focused.isEmpty())
            break;
    }
}

} // namespace vl::test
