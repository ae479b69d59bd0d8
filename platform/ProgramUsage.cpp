/*
 * Recognizes the help and version switches and answers them on standard output, returning an exit
 * code, or -1 when neither was given and the program should go on.
 */
#include "platform/ProgramUsage.h"

#include <cstdio>
#include <cstring>

namespace vl {

namespace {

bool IsHelp(const char *Arg)
{
    return std::strcmp(Arg, "--help") == 0 || std::strcmp(Arg, "-h") == 0;
}

} // namespace

bool IsInfoSwitch(const char *Arg)
{
    return IsHelp(Arg) || std::strcmp(Arg, "--version") == 0;
}

int AnswerInfoSwitches(int argc, char **argv, const TProgramUsage &Usage, const char *VersionLine)
{
    bool help = false, version = false;
    // Starts after the program's name and reads all arguments before printing, so help wins in
    // either order: "--version --help" prints the help.
    for (int i = 1; i < argc; ++i) {
        help = help || IsHelp(argv[i]);
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (!help && !version)
        return -1;
    if (help)
        std::printf("%s\n\n%s", Usage.Title, Usage.Body);
    else
        std::printf("%s\nCopyright (C) 2002-2026 The Velkor developers\nLicense: GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
                    "This is free software: you are free to change and redistribute it.\n"
                    "There is NO WARRANTY, to the extent permitted by law.\n",
                    VersionLine);
    // "--help > /dev/full" must not end as a success.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace vl
