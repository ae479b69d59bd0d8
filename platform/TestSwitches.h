// Environment variables that make a program behave as the tests need it
// (VELKOR_PRINT_PDF: prints into a PDF file; VELKOR_SNAPSHOT_TEST:
// snapshots as copies in a folder; VELKOR_ACCOUNT_HOME: the home folder in
// place of the user database's) act only in the programs of the build
// folder they were built in. A program installed or copied elsewhere
// ignores them, so a scheduled run that inherits one from a developer's
// session never takes it.
#pragma once

#include <QString>

namespace vl {

// The value of the test switch Name; empty outside the build folder.
QString TestSwitch(const char *Name);

} // namespace vl
