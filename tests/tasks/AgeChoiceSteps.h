// The age choices a user makes in a task window, one after the other: each
// step's choice, the page it shows, the count's hint, and the task marked
// changed.
#pragma once

#include "core/Settings.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace vl::test {

enum class TAgePage { apNone, apPeriod, apDate };

struct TAgeStep {
    const char *Name;
    std::function<bool()> Act; // the user's action: true when it was taken
    int Mode;
    TAgePage Page;
    QString CountHint;         // empty: not checked
};

// AShow shows the window before each step (the task then counts as saved).
template <typename W>
void RunAgeSteps(W &AWindow, const std::function<void()> &AShow, std::initializer_list<TAgeStep> ASteps)
{
    for (const TAgeStep &c : ASteps) {
        SCOPED_TRACE(c.Name);
        AShow();
        ASSERT_TRUE(c.Act());
        EXPECT_EQ(AWindow.AgeMode, c.Mode);
        EXPECT_EQ(AWindow.AgeModeFromControls(), c.Mode);
        EXPECT_EQ(AWindow.pcAge.Visible(), c.Page != TAgePage::apNone);
        EXPECT_EQ(AWindow.tsAgePeriod.Visible(), c.Page == TAgePage::apPeriod);
        EXPECT_EQ(AWindow.tsAgeDate.Visible(), c.Page == TAgePage::apDate);
        if (c.Page != TAgePage::apNone) {
            EXPECT_EQ(AWindow.pcAge.ActivePage(), c.Page == TAgePage::apPeriod ? 0 : 1);
        }
        if (!c.CountHint.isEmpty()) {
            EXPECT_EQ(AWindow.reCount.Hint(), c.CountHint);
        }
        EXPECT_EQ(AWindow.EditStatus, TEditStatus::esChanged);
        EXPECT_TRUE(AWindow.bbSave.Enabled());
    }
}

} // namespace vl::test
