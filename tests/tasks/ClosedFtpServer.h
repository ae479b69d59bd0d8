// The FTP settings of a server on 127.0.0.1 where nothing answers: a task
// on it cannot connect.
#pragma once

#include "backup/model/FtpSettings.h"

#include <cstdint>

namespace vl::test {

// APort: a port nobody listens on (common/TcpListener.h ClosedPort).
inline TFtpParams ClosedServer(uint16_t APort)
{
    TFtpParams par;
    ResetFtpParams(par);
    par.Host = QStringLiteral("127.0.0.1");
    par.Port = APort;
    par.Username = QStringLiteral("ann");
    par.Password = "pw";
    par.Directory = QStringLiteral("backup");
    par.ConnTimeout = 5000;
    return par;
}

} // namespace vl::test
