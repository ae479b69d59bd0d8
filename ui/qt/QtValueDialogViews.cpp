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
        return true;
    }
    bool OpenFile(const TOpenFileRequest &ARequest, QString &AFileName) override
    {
        QStringList files;
        if (!Pick(ARequest, false, files))
            return false;
        AFileName = files.first();
        return true;
    }
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFiles) override
    {
        return Pick(ARequest, ARequest.MultiSelect, AFiles);
    }

private:
    // Our own picker: it lists hidden files, keeps links as named and
    // returns names by their bytes.
    static bool Pick(const TOpenFileRequest &ARequest, bool AMulti, QStringList &AFiles)
    {
        TFilePickRequest request;
        request.Title = ARequest.Title;
        request.Filter = ARequest.Filter;
        request.FilterIndex = ARequest.FilterIndex;
        request.ExecutablesFirst = ARequest.ExecutablesFirst;
        request.MultiSelect = AMulti;
        QString dir = ARequest.InitialDir;
        if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        request.FileName = dir + ARequest.FileName;
        TShellTreeState tree;
        TFilePickerView picker(tree, request);
        picker.setObjectName(QStringLiteral("OpenDialog"));
        if (picker.exec() != QDialog::Accepted)
            return false;
        const QStringList files = AMulti ? picker.Files() : QStringList{picker.FileName()};
        if (files.isEmpty() || files.first().isEmpty())
            return false;
        AFiles = files;
        return true;
    }
};

} // namespace

std::unique_ptr<IValueDialogViews> CreateQtValueDialogViews()
{
    return std::make_unique<TQtValueDialogViews>();
}

} // namespace vl
