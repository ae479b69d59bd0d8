/*
 * Keeps the state of the dialog that edits the viewer, the comparison program and its options.
 * Execute copies the caller's strings into the edit fields, hands the dialog to the installed view
 * function, and copies the fields back only when the modal result is mrOk. The browse buttons
 * build a file request, open it and pass the chosen name to ProgramChosen. The free functions at
 * the end work on the setting strings themselves.
 */
#include "tasks/ExternalViewerDialog.h"

#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"

#include <QStandardPaths>

namespace vl {

TExternalViewerDialog::TExternalViewerDialog()
{
    Form.SetCaption(Tr("Select external programs"));
    gbViewer.SetCaption(Tr("External viewer:"));
    laViewer.SetCaption(Tr("Leave this field empty if you want to use the default file associations."));
    gbCompare.SetCaption(Tr("External program for file comparison:"));
    laCompOpt.SetCaption(Tr("Command line options for file comparison:"));
    laCompare.SetCaption(
        Tr("You can use a program such as meld, kdiff3 or kompare to compare a saved file with the current "
           "version. A program named without a folder is looked up in the search path (PATH)."));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    // The handlers capture this, so a copied or moved dialog would still act on the original
    // object.
    bbViewer.OnClick = [this](TControlState &) { Browse(false); };
    bbCompProg.OnClick = [this](TControlState &) { Browse(true); };
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TExternalViewerDialog::Setup(const QString &ViewProg, const QString &CompProg, const QString &CompOpt)
{
    edViewer.SetText(ViewProg);
    edCompProg.SetText(CompProg);
    edCompOpt.SetText(CompOpt);
}

void TExternalViewerDialog::Finish(QString &ViewProg, QString &CompProg, QString &CompOpt) const
{
    ViewProg = edViewer.Text().trimmed();
    CompProg = edCompProg.Text().trimmed();
    CompOpt = edCompOpt.Text().trimmed();
}

bool TExternalViewerDialog::Execute(QString &ViewProg, QString &CompProg, QString &CompOpt)
{
    Setup(ViewProg, CompProg, CompOpt);
    // Calling an empty std::function throws, hence the test. The modal result is read right after
    // the call, so the view must not return before the dialog is closed.
    if (ExternalViewerDialogView())
        ExternalViewerDialogView()(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(ViewProg, CompProg, CompOpt);
    return true;
}

TOpenFileRequest TExternalViewerDialog::BrowseRequest(bool ACompare) const
{
    TOpenFileRequest request;
    request.Title = ACompare ? Tr("Select external file-comparison program") : Tr("Select external file viewer");
    const QString current = (ACompare ? edCompProg : edViewer).Text().trimmed();
    request.InitialDir = current.isEmpty() ? ProgramFilesDirectory() : ParentDirectory(current);
    request.FileName = current.isEmpty() ? QString() : LastPathElement(current);
    // "Programs" offers executable files whatever their names.
    request.Filter = Tr("Programs") + QStringLiteral("|*");
    request.ExecutablesFirst = true;
    return request;
}

void TExternalViewerDialog::ProgramChosen(bool ACompare, const QString &AFileName)
{
    if (!ACompare) {
        edViewer.SetText(AFileName);
        return;
    }
    // Replaces the options too, even ones typed by hand: picking meld leaves them empty.
    edCompProg.SetText(AFileName);
    edCompOpt.SetText(CompareOptionsFor(AFileName));
}

void TExternalViewerDialog::Browse(bool ACompare)
{
    QString name;
    if (ValueDialogViews().OpenFile(BrowseRequest(ACompare), name))
        ProgramChosen(ACompare, name);
}

QString CompareOptionsFor(const QString &AProgram)
{
    if (AProgram.contains(QLatin1String("winmerge"), Qt::CaseInsensitive))
        return QStringLiteral("/e /x /s /u /wl /wr");
    return QString();
}

QString ExternalProgramFile(const QString &AProgram)
{
    const QString program = AProgram.trimmed();
    if (program.isEmpty())
        return QString();
    // A slash decides the route: "meld" is looked up in PATH, while "/usr/bin/meld" must exist and
    // is returned as trimmed. Arguments are not split off and would count as part of the name.
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program);
    return XlFileExists(program, true) ? program : QString();
}

bool EditExternalViewers(QString &ViewProg, QString &CompProg, QString &CompOpt)
{
    TExternalViewerDialog dialog;
    return dialog.Execute(ViewProg, CompProg, CompOpt);
}

std::function<void(TExternalViewerDialog &)> &ExternalViewerDialogView()
{
    // Returned by reference so that the program can assign its view.
    static std::function<void(TExternalViewerDialog &)> view;
    return view;
}

} // namespace vl
