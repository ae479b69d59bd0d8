// A backup form with a verbose log, connected to an FTP peer's login
// directory: the start of every test of the run's FTP side.
#pragma once

#include "backup/editor/BackupForm.h"
#include "backup/run/RunContext.h"
#include "common/TestUtils.h"
#include "core/Settings.h"
#include "engine/FtpUtils.h"
#include "ftp/FtpPeers.h"

#include <memory>

namespace vl::test {

struct TFtpForm {
    TBackupForm Form;
    QString LogName;

    bool Connect(const TFtpPeer &APeer)
    {
        VlSettings.OtherSettings.MaxWaitTime = 0;
        LogName = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/run.log");
        if (Form.LastRun().OpenLogFile(0x83, LogName, false) != 0)
            return false;
        TFtpParams p;
        p.Host = APeer.Host;
        p.Port = APeer.Port;
        p.Username = APeer.User;
        p.ConnTimeout = 5000;
        p.ResponseTimeOut = 10000;
        p.CaseMode = TTextChange::tcNone;
        Form.Run().FTP = std::make_shared<TExtFtp>();
        Form.Run().FTP->SetParams(p);
        Form.Run().FTP->Password = APeer.Password;
        return Form.Run().FTP->DoConnect(1, false) && Form.Run().FTP->SetRemoteDir(QString());
    }
    ~TFtpForm() { Form.LastRun().CloseLogFile(false); }
    QString Log()
    {
        Form.LastRun().FlushLogFile(1);
        return QString::fromUtf8(ReadBytes(LogName));
    }
};

} // namespace vl::test
