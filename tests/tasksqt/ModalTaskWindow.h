// A task window shown modally through its logic's OnShowModal hook runs
// until its "Close" button closes it.
#pragma once

#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QPushButton>
#include <QString>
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

} // namespace vl::test
