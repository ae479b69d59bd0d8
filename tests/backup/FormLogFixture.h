// A task form whose run log is a file of the test, read back as text.
#pragma once

#include "backup/editor/BackupForm.h"
#include "backup/run/RunContext.h"
#include "common/TestUtils.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

namespace vl::test {

class FormLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VlSettings.OtherSettings.MaxWaitTime = 0;
        Dir = MakeTempDir(QStringLiteral("dest"));
        LogName = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/run.log");
        // Verbose, numbered errors: the lines then show their group.
        ASSERT_EQ(Form.LastRun().OpenLogFile(0x83, LogName, false), 0);
    }
    void TearDown() override { Form.LastRun().CloseLogFile(false); }

    QString Log()
    {
        Form.LastRun().FlushLogFile(1);
        return QString::fromUtf8(ReadBytes(LogName));
    }

    TBackupForm Form;
    QString Dir;
    QString LogName;
};

} // namespace vl::test
