#pragma once
// Arguments for a private session bus of a test's own.

#include <QDir>
#include <QStringList>

namespace vl::test {

// A session bus that listens in the test's temporary folder, not where the
// system's bus configuration says, so it starts for any user on any machine.
inline QStringList PrivateBusArguments()
{
    return {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:tmpdir=") + QDir::tempPath()};
}

} // namespace vl::test
