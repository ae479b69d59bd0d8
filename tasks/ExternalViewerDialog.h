// The external programs of the confirmation window: the viewer for
// readable copies of backed-up files, and the comparison program with its
// options that compares such a copy with the file at its destination. The
// dialog that edits them, without widgets.
#pragma once

#include "ui/DialogLogic.h"
#include "ui/ValueDialogViews.h"

#include <QString>

#include <functional>

namespace vl {

class TExternalViewerDialog : public TDialogLogic {
public:
    TExternalViewerDialog();

    TControlState gbViewer;   // "External viewer:"
    TEditState edViewer;
    TButtonState bbViewer;    // browse
    TControlState laViewer;   // the note on the preferred applications
    TControlState gbCompare;  // "External program for file comparison:"
    TEditState edCompProg;
    TButtonState bbCompProg;  // browse
    TControlState laCompOpt;
    TEditState edCompOpt;
    TControlState laCompare;  // the note on comparison programs
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Fills the fields and shows the window; on OK the fields go back into
    // the arguments (true), otherwise they stay as they were.
    bool Execute(QString &ViewProg, QString &CompProg, QString &CompOpt);

    // The steps of Execute, for the view and tests.
    void Setup(const QString &ViewProg, const QString &CompProg, const QString &CompOpt);
    void Finish(QString &ViewProg, QString &CompProg, QString &CompOpt) const;
    // What a browse button opens.
    TOpenFileRequest BrowseRequest(bool ACompare) const;
    // A program chosen by a browse button (the comparison program also
    // sets or clears the options).
    void ProgramChosen(bool ACompare, const QString &AFileName);

private:
    void Browse(bool ACompare);
};

// The comparison options that go with a program: known ones for the
// programs that need them, else none.
QString CompareOptionsFor(const QString &AProgram);

// The executable file an external program setting names: a path as it
// stands, a name without a folder ("xdg-open", "meld") looked up in PATH as
// the shell that starts it does; empty when there is no such program.
QString ExternalProgramFile(const QString &AProgram);

// Runs the dialog; true on OK.
bool EditExternalViewers(QString &ViewProg, QString &CompProg, QString &CompOpt);

// Shows the dialog modally (set by the program when it has a display);
// without one the dialog ends unanswered.
std::function<void(TExternalViewerDialog &)> &ExternalViewerDialogView();

} // namespace vl
