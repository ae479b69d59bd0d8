// The settings of a connection to a test peer: its account, time-outs short
// enough for tests, names sent as they are (no case change).
#pragma once

#include "engine/FtpUtils.h"
#include "ftp/FtpPeers.h"

namespace vl::test {

// ADir: the folder below the login folder the settings name.
inline TFtpParams PeerParams(const TFtpPeer &APeer, const QString &ADir = QString(), int32_t ASecureMode = 0)
{
    TFtpParams p;
    p.Host = APeer.Host;
    p.Port = APeer.Port;
    p.Username = APeer.User;
    p.Password = APeer.Password;
    p.Directory = ADir;
    p.SecureMode = ASecureMode;
    p.CaseMode = TTextChange::tcNone;
    p.ConnTimeout = 5000;
    p.ResponseTimeOut = 20000;
    return p;
}

} // namespace vl::test
