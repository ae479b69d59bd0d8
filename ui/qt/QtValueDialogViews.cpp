/*
 * Runs the program's value dialogs in Qt: each dialog call builds a view on the stack around the
 * caller's dialog object and blocks in Run(), so results travel back through that object. File
 * requests go to the shared picker instead.
 */
#include "ui/qt/QtValueDialogViews.h"

#include "ui/qt/ConfirmCertDialogView.h"
#include "ui/qt/ExternalProgramsDialogView.h"
#include "ui/qt/FilterDialogView.h"
#include "ui/qt/LogonDialogView.h"
#include "ui/qt/TimeSlotDialogView.h"

#include "ui/ShellFolders.h"
#include "ui/qt/FilePickerView.h"

namespace vl {

QStringList QtNameFilters(const QString &AFilter)
{
    QStringList filters;
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    // Takes the parts two at a time, so "Shell scripts|*.sh;*.bash" gives "Shell scripts (*.sh
    // *.bash)". A last description without a mask is dropped, and an empty filter gives an empty
    // list.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + masks + QLatin1Char(')');
    }
    return filters;
}

namespace {

class TQtValueDialogViews : public IValueDialogViews {
public:
    void ExecuteTimeSlot(TTimeSlotDialog &ADialog) override
    {
        TTimeSlotDialogView view(ADialog);
        view.Run();
    }
    void ExecuteAddPrograms(TAddProgramsDialog &ADialog) override
    {
        TAddProgramsDialogView view(ADialog);
        view.Run();
    }
    void ExecuteLogon(TLogonDialog &ADialog) override
    {
        TLogonDialogView view(ADialog);
        view.Run();
    }
    void ExecuteFilter(TFilterDialog &ADialog) override
    {
        TFilterDialogView view(ADialog);
        view.Run();
    }
    bool ExecuteConfirmCert(TConfirmCertDialog &ADialog) override
    {
        TConfirmCertDialogView view(ADialog);
        view.Run();
        // True whatever the user chose: the return value does not carry the answer.
        return true;
    }
    bool OpenFile(const TOpenFileRequest &ARequest, QString &AFileName) override
    {
        QStringList files;
        if (!PickOpenFiles(ARequest, false, files))
            return false;
        // first() needs a non-empty list, so a successful pick must come with at least one name.
        AFileName = files.first();
        return true;
    }
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFiles) override
    {
        return PickOpenFiles(ARequest, ARequest.MultiSelect, AFiles);
    }
};

} // namespace

std::unique_ptr<IValueDialogViews> CreateQtValueDialogViews()
{
    return std::make_unique<TQtValueDialogViews>();
}

} // namespace vl
