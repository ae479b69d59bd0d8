// A test fixture with the default settings and a log folder of the test's
// own (Logs); the settings before the test come back after it.
#pragma once

#include "common/TestUtils.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

namespace vl::test {

class TLogFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Saved = VlSettings;
        SetDefaultSettings(VlSettings);
        Logs = MakeTempDir(QStringLiteral("logs"));
        VlSettings.Directories.LogDir = Logs;
    }
    void TearDown() override { VlSettings = Saved; }

    TVlSettings Saved;
    QString Logs;
};

} // namespace vl::test
