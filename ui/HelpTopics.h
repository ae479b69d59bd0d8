// Every help page and section a window of the programs opens, in one table:
// the windows name a topic by its entry, and the check of the built help
// folder walks the same table, so a page or anchor a window asks for cannot
// be missing from the help without that check failing.
#pragma once

#include <QString>

namespace vl {

enum class THelpTopic {
    htIndex,            // start page (Help > Overview of the main window, the tray's Help)
    htIntro,            // backup wizard
    htTask,             // task window overview
    htTaskBuDialog,     // task window, folder destination
    htTaskFtp,          // task window, FTP destination and FTP settings
    htSettings,         // page "Task settings"
    htOptions,          // page "Other options"
    htOptionsSave,      // security copies of old file versions
    htOptionsSaveSync,  // security copies while synchronizing
    htOptionsMail,      // mail after the backup
    htOptionsExt,       // external programs before and after
    htSelectionsSubdir, // selection page "Subdirectories"
    htSelectionsFiles,  // selection page "Files"
    htSelectionsTypes,  // selection page "File types"
    htLog,              // log settings
    htRestore,          // restore window
    htRestoreBak,       // restoring security copies
    htVerify,           // verify window
    htClean,            // cleanup window
    htPanel,            // main window, backup tasks page
    htPanelRestore,     // main window, tools page "Restore"
    htPanelVerify,      // main window, tools page "Verify"
    htPanelCleanup,     // main window, tools page "Cleanup"
    htSched,            // task scheduler entries
    htSchedTasks,       // list of the scheduled tasks
    htAuto,             // the program's own backup schedules
    htPrefs,            // program preferences
    htInfoLicense,      // licence
    htDlink,            // desktop shortcuts
    htStarter,          // VlStarter
    htMvbu,             // Morvane
};

struct THelpTopicEntry {
    THelpTopic Topic;
    const char *Name; // "vl-<page>.html" with an optional "#anchor"
};

// In the order of THelpTopic.
inline constexpr THelpTopicEntry kHelpTopics[] = {
    {THelpTopic::htIndex, "vl-index.html"},
    {THelpTopic::htIntro, "vl-intro.html"},
    {THelpTopic::htTask, "vl-task.html"},
    {THelpTopic::htTaskBuDialog, "vl-task.html#budialog"},
    {THelpTopic::htTaskFtp, "vl-task.html#ftp"},
    {THelpTopic::htSettings, "vl-settings.html"},
    {THelpTopic::htOptions, "vl-options.html"},
    {THelpTopic::htOptionsSave, "vl-options.html#save"},
    {THelpTopic::htOptionsSaveSync, "vl-options.html#savesync"},
    {THelpTopic::htOptionsMail, "vl-options.html#mail"},
    {THelpTopic::htOptionsExt, "vl-options.html#ext"},
    {THelpTopic::htSelectionsSubdir, "vl-selections.html#subdir"},
    {THelpTopic::htSelectionsFiles, "vl-selections.html#filesel"},
    {THelpTopic::htSelectionsTypes, "vl-selections.html#types"},
    {THelpTopic::htLog, "vl-log.html"},
    {THelpTopic::htRestore, "vl-restore.html"},
    {THelpTopic::htRestoreBak, "vl-restore.html#bak"},
    {THelpTopic::htVerify, "vl-verify.html"},
    {THelpTopic::htClean, "vl-clean.html"},
    {THelpTopic::htPanel, "vl-panel.html"},
    {THelpTopic::htPanelRestore, "vl-panel.html#rest"},
    {THelpTopic::htPanelVerify, "vl-panel.html#verify"},
    {THelpTopic::htPanelCleanup, "vl-panel.html#cleanup"},
    {THelpTopic::htSched, "vl-sched.html"},
    {THelpTopic::htSchedTasks, "vl-sched.html#tasks"},
    {THelpTopic::htAuto, "vl-auto.html"},
    {THelpTopic::htPrefs, "vl-prefs.html"},
    {THelpTopic::htInfoLicense, "vl-info.html#license"},
    {THelpTopic::htDlink, "vl-dlink.html"},
    {THelpTopic::htStarter, "vl-starter.html"},
    {THelpTopic::htMvbu, "vl-mvbu.html"},
};

constexpr bool HelpTopicsInOrder()
{
    int i = 0;
    for (const THelpTopicEntry &e : kHelpTopics)
        if (int(e.Topic) != i++)
            return false;
    return i == int(THelpTopic::htMvbu) + 1;
}
static_assert(HelpTopicsInOrder(), "kHelpTopics lists every THelpTopic once, in order");

inline QString HelpTopicName(THelpTopic ATopic)
{
    return QString::fromLatin1(kHelpTopics[int(ATopic)].Name);
}

} // namespace vl
