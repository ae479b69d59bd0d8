// "--help", "-h" and "--version" of every program: answered on stdout
// before anything else starts (no display, no agent, no run), as Linux
// programs do. The usage text of a program comes from
// docs/usage/<program>.txt, the source of its manual page too; the build
// compiles it in as kProgramUsage (cmake/Usage.cmake).
#pragma once

namespace vl {

struct TProgramUsage {
    const char *Title; // "<Program> - <summary>"
    const char *Body;  // the usage text below the title
};

// The usage of the program being built; defined only in the programs.
extern const TProgramUsage kProgramUsage;

// Whether Arg is one of the switches answered here.
bool IsInfoSwitch(const char *Arg);

// When an argument is "--help" or "-h", prints the usage; else when one is
// "--version", prints VersionLine and the licence. Returns -1 when no
// argument asked for either, else the exit code: 0, or 1 when stdout could
// not be written.
int AnswerInfoSwitches(int argc, char **argv, const TProgramUsage &Usage, const char *VersionLine);

} // namespace vl
