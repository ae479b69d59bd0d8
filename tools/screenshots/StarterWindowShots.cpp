// VlStarter's main window with a group of three backup tasks, one of them
// switched off, run in parallel with a start delay.
#include "tools/screenshots/Screenshots.h"

#include "platform/Thread.h"
#include "starter/StarterMain.h"
#include "starter/qt/MainFormView.h"

#include <QTemporaryDir>

namespace vl::shots {

bool RenderStarterWindow(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    StarterMain::TMainForm form;
    form.IniName = dir.filePath(QStringLiteral("VlStarter.ini"));
    form.MainIniName = dir.filePath(QStringLiteral("Velkor.ini"));
    const QStringList tasks = {QStringLiteral("/home/ann/Documents/Velkor/Documents.buj"),
                               QStringLiteral("/home/ann/Documents/Velkor/Photos.buj"),
                               QStringLiteral("/home/ann/Documents/Velkor/Mail archive.buj")};
    QStringList names;
    for (const QString &name : {QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Server")}) {
        auto group = std::make_unique<StarterMain::TTaskProperties>(name);
        group->User = QStringLiteral("backup");
        group->ParProc = true;
        group->StartDelay = 20;
        for (int i = 0; i < tasks.size(); ++i)
            group->AddTask(tasks[i], i != 1);
        form.Groups.push_back(std::move(group));
        names << name;
    }
    form.cbGroups.SetItems(names);
    form.cbGroups.SetItemIndex(0);
    // What showing the group puts into the controls.
    form.edUser.SetText(QStringLiteral("backup"));
    form.rbPrompt.SetChecked(true);
    form.cbParallel.SetChecked(true);
    form.lbTasks.SetCheckBoxes(true);
    form.lbTasks.SetItems(TStringList(tasks));
    for (int i = 0; i < tasks.size(); ++i)
        form.lbTasks.SetChecked(i, i != 1);
    form.ShowGroup(0);
    form.lbTasks.SetItemIndex(0);
    form.edLogDir.SetText(QStringLiteral("/home/ann/Documents/Velkor/Logs"));

    StarterMain::TMainFormView view(form);
    // Placed as the program places it, with no place stored.
    view.PlaceFromSettings();
    view.show();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("starter"), ATheme);
    view.hide();
    return ok;
}

} // namespace vl::shots
