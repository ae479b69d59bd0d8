#include "ui/qt/QtValueDialogViews.h"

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
    bool OpenFile(const TOpenFileRequest &ARequest, QString &AFileName) override
    {
        // Our own picker: it lists hidden files, keeps links as named and
        // returns names by their bytes.
        TFilePickRequest request;
        request.Title = ARequest.Title;
        request.Filter = ARequest.Filter;
        request.FilterIndex = ARequest.FilterIndex;
        request.ExecutablesFirst = ARequest.ExecutablesFirst;
        QString dir = ARequest.InitialDir;
        if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        request.FileName = dir + ARequest.FileName;
        TShellTreeState tree;
        TFilePickerView picker(tree, request);
        picker.setObjectName(QStringLiteral("OpenDialog"));
        if (picker.exec() != QDialog::Accepted || picker.FileName().isEmpty())
            return false;
        AFileName = picker.FileName();
        return true;
    }
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFiles) override
    {
        if (!ARequest.MultiSelect) {
            QString name;
            if (!OpenFile(ARequest, name))
                return false;
            AFiles = QStringList{name};
            return true;
        }
        TFilePickRequest request;
        request.Title = ARequest.Title;
        request.Filter = ARequest.Filter;
        request.FilterIndex = ARequest.FilterIndex;
        request.ExecutablesFirst = ARequest.ExecutablesFirst;
        request.MultiSelect = true;
        request.FileName = WithSlash(ARequest.InitialDir) + ARequest.FileName;
        TShellTreeState tree;
        TFilePickerView picker(tree, request);
        picker.setObjectName(QStringLiteral("OpenDialog"));
        if (picker.exec() != QDialog::Accepted || picker.Files().isEmpty())
            return false;
        AFiles = picker.Files();
        return true;
    }

private:
    static QString WithSlash(const QString &ADir)
    {
        return ADir.isEmpty() || ADir.endsWith(QLatin1Char('/')) ? ADir : ADir + QLatin1Char('/');
    }
};

} // namespace

std::unique_ptr<IValueDialogViews> CreateQtValueDialogViews()
{
    return std::make_unique<TQtValueDialogViews>();
}

} // namespace vl
