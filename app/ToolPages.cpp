/*
 * Runs the restore, verify and cleanup pages of the control panel with one set of methods that
 * take the page's kind as an argument. The kind's number, 0 to 2, indexes the info table, the sub
 * pages, the tables of refused files and the tabs alike, so their orders must agree. The task
 * lists and current tasks belong to the main form and its settings; the list boxes hold copies
 * that ShowList fills again after a change. Whatever a command does first, a task gets on screen
 * through ShowTaskInfo, which reads its file, fills in the summary and enables the commands.
 * LoadCurrentTasks has to run before LoadHistories, which puts the focus on the current task.
 */
#include "app/ToolPages.h"

#include "app/TaskSchedulerPage.h"

#include "app/MainForm.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/model/FtpSettings.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/ShellUtils.h"
#include "core/StoredDates.h"
#include "core/StringUtils.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/RestoreDialog.h"
#include "tasks/TaskFileCommon.h"
#include "tasks/VerifyDialog.h"

#include <algorithm>

namespace vl {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// What differs between the three kinds.
struct TKindInfo {
    // Without a dot and in lower case: OpenToolTask compares it with the lower-cased extension of
    // a file.
    const char *Ext;
    const char *Section;
    // The texts marked VL_TR_NOOP are kept untranslated and go through Tr at each use. The table
    // is built once, so translated texts would stay in the language of the first call.
    const char *Title;
    int HelpContext;
    // Not translated, so a shortcut made under one language is found again under another.
    // Differing prefixes keep a restore and a verify task of the same name from sharing a shortcut
    // file.
    const char *ShortcutPrefix;
    const char *DescPrefix;
    const char *Switch;
    int IconIndex;
    const char *KindWord;
    const char *LoadTitle;
    // The %s stands for the extension, which OpenClick hands to TaskFileFilter together with the
    // translated text.
    const char *Filter;
};

// The kind is used as an index without a range check, so AKind has to be one of the three kinds.
const TKindInfo &Info(TToolKind AKind)
{
    // The rows follow the numbers of TToolKind: restore 0, verify 1, cleanup 2.
    static const TKindInfo kInfos[3] = {
        {"rsj", "Restore", VL_TR_NOOP("Restore files"), 3, "Vl-Rest-", VL_TR_NOOP("Restore: "), "/r", 2, VL_TR_NOOP("Restore task"), VL_TR_NOOP("Load restore task"),
         VL_TR_NOOP("Restore tasks|*.%s")},
        {"vfj", "Verify", VL_TR_NOOP("Verify files"), 4, "Vl-Ver-", VL_TR_NOOP("Verify: "), "/v", 3, VL_TR_NOOP("Verify task"), VL_TR_NOOP("Load verify task"),
         VL_TR_NOOP("Verify tasks|*.%s")},
        {"cuj", "Cleanup", VL_TR_NOOP("Delete files"), 5, "Vl-Clean-", VL_TR_NOOP("Cleanup: "), "/c", 1, VL_TR_NOOP("Cleanup task"), VL_TR_NOOP("Load cleanup task"),
         VL_TR_NOOP("Cleanup tasks|*.%s")},
    };
    return kInfos[size_t(AKind)];
}

QString Section(TToolKind AKind)
{
    return QLatin1String(Info(AKind).Section);
}

// Units are 0 days, 1 weeks, 2 months; any other number counts as years. Callers work the unit out
// from a task's mode.
QString CountOf(int AUnit, int ACount)
{
    switch (AUnit) {
    case 0: return CountWithNoun(Tr("day"), Tr("days"), ACount);
    case 1: return CountWithNoun(Tr("week"), Tr("weeks"), ACount);
    case 2: return CountWithNoun(Tr("month"), Tr("months"), ACount);
    default: return CountWithNoun(Tr("year"), Tr("years"), ACount);
    }
}

// The date a restore or verify task's age choice counts from: its "Date",
// else one year before AToday.
TDateTime TaskDateOrYearBefore(const TMemIniFile &AIni, const QString &ASection, TDateTime AToday)
{
    TDateTime date = 0;
    if (TryStoredTextToDate(AIni.ReadString(ASection, QStringLiteral("Date"), QString()), date))
        return date;
    const TDateParts d = DecodeDateTime(AToday);
    // The day is cut to the length of the month a year earlier: 29 February 2024 gives 28 February
    // 2023, as 29 February does not exist there.
    return EncodeDate(d.Year - 1, d.Month, std::min(d.Day, DaysInMonth(d.Year - 1, d.Month)));
}

// Restore and verify share all but the keys and texts below.
struct TCopySummaryKeys {
    QString Section;
    QString ModeKey;
    // Used when the file has no "Origin" key, and then only if "DestDir" is blank too.
    bool OriginDefault;
    bool Restore;
    // Labels for the forms 2, 1 and 0 of the backup, in this order; ReadCopyTaskSummary translates
    // the one it picks.
    const char *SingleZip, *ZipPerDir, *Separate;
};

// An empty name or a file that does not exist gives a summary with Exists false; a damaged file
// raises, which ShowTaskInfo catches.
TToolTaskSummary ReadCopyTaskSummary(const QString &ATask, TDateTime AToday, const TCopySummaryKeys &AKeys)
{
    TToolTaskSummary s;
    // Set before the early return, so a summary without a task carries a label as well.
    s.ModeLabel = Tr(AKeys.Separate);
    if (ATask.isEmpty() || !XlFileExists(ATask, true))
        return s;
    // Read as a run reads it: a file cut short or damaged raises, and the
    // page marks its entry.
    const TUnicodeIniFile ini = ReadCheckedTaskFile(ATask, QString());
    const QString &sec = AKeys.Section;
    // Reached only after the file was read without an error, so Exists also tells that the content
    // was readable.
    s.Exists = true;
    s.TaskName = StripExtension(LastPathElement(ATask));
    s.TaskHint = ATask;
    s.From = ini.ReadBool(sec, QStringLiteral("FtpBackup"), false) ? FtpUrlFromIni(ini)
                                                                  : ini.ReadString(sec, QStringLiteral("Source"), QString());
    const QString destDir = ini.ReadString(sec, QStringLiteral("DestDir"), QString());
    // A file written by hand that names a folder without "Origin" uses it.
    const bool origin = ini.ValueExists(sec, QStringLiteral("Origin"))
                            ? ini.ReadBool(sec, QStringLiteral("Origin"), AKeys.OriginDefault)
                            : AKeys.OriginDefault && destDir.trimmed().isEmpty();
    s.To = origin ? Tr("Orginal source") : destDir;
    // Only an archive can be read as zip archives. The task files keep the
    // form as their windows do: 1 archives per directory, 2 one archive.
    const int mode = IsZipFile(s.From) ? ini.ReadInteger(sec, AKeys.ModeKey, 0) : 0;
    s.ModeLabel = Tr(mode == 1 ? AKeys.ZipPerDir : mode == 2 ? AKeys.SingleZip : AKeys.Separate);

    // Without its keys a task reads as mode 2 with the fallback date: if AToday is 15 May 2024,
    // the text says since 15 May 2023.
    s.Info = ToolPeriodText(ini.ReadInteger(sec, QStringLiteral("Mode"), 2),
                            ini.ReadInteger(sec, QStringLiteral("TimeCount"), 0),
                            TaskDateOrYearBefore(ini, sec, AToday), AKeys.Restore)
             + kCrLf;
    const QString filter = ToolFilterText(ini, sec);
    if (AKeys.Restore) {
        // An empty filter adds no line, otherwise a blank one would stand between the period and
        // the overwrite text.
        if (!filter.isEmpty())
            s.Info += filter + kCrLf;
        // A missing key means that nothing is overwritten; a number other than 1 or 2 means that
        // all files are.
        const int overwrite = ini.ReadInteger(sec, QStringLiteral("Overwrite"), 2);
        s.Info += overwrite == 1   ? Tr("overwrite older files")
                  : overwrite == 2 ? Tr("overwrite no files")
                                   : Tr("overwrite all files");
    } else {
        s.Info += filter;
    }
    s.LogFile = ReadLogFileName(sec, ATask);
    return s;
}

// A task window's answer; a task it cannot load is reported and saves
// nothing.
// The files the task window AWindow saved while it was open last.
QStringList SavedBy(const TTaskKindFrame *AWindow)
{
    // Without a window there is nothing it could have saved, so the list is empty.
    return AWindow ? AWindow->SavedTaskNames : QStringList();
}

// An Exception from the window ends in an error box and an empty name, so callers need to test for
// the empty name only.
QString AskWindow(const std::function<QString(const QString &)> &ACall, const QString &AArg)
{
    try {
        return ACall(AArg);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
        return QString();
    }
}

} // namespace

// ---- Summaries ----------------------------------------------------------------------

QString ToolPeriodText(int AMode, int ACount, TDateTime ADate, bool ARestore)
{
    // A mode without a branch below, such as 0, or 11 for a verify task, adds no age to this text.
    QString text = Tr("All files") + QLatin1Char(' ');
    const QString date = RegionalDateText(ADate);
    // Modes 1, 2 and 11 use the date, 3 to 10 the count. Mode 6 with count 2: 6 is even, so "not
    // older than", and (6 - 3) / 2 = 1 picks weeks, giving not older than 2 weeks.
    if (AMode == 1)
        text += GuardedFormat(Tr("older than %s"), date);
    else if (AMode == 2)
        text += GuardedFormat(Tr("since %s"), date);
    else if (AMode >= 3 && AMode <= 10)
        // Odd modes "older than", even ones "not older than"; days, weeks,
        // months, years in pairs.
        text += GuardedFormat(AMode % 2 == 1 ? Tr("older than %s") : Tr("not older than %s"),
                              CountOf((AMode - 3) / 2, ACount));
    else if (AMode == 11 && ARestore)
        text += GuardedFormat(Tr("from %s"), date);
    return text;
}

// Mode 1 is a filter that must match, a higher one a filter that must not, and below 1 there is no
// filter and the text is empty. Mode 2 with *.txt as a regular expression gives: not matching to
// "*.txt" (RE).
QString ToolFilterText(const TMemIniFile &AIni, const QString &ASection)
{
    const int mode = AIni.ReadInteger(ASection, QStringLiteral("FilterMode"), 0);
    if (mode < 1)
        return QString();
    QString text = GuardedFormat(mode == 1 ? Tr("matching to \"%s\"") : Tr("not matching to \"%s\""),
                                 AIni.ReadString(ASection, QStringLiteral("Filter"), QStringLiteral("*")));
    if (AIni.ReadBool(ASection, QStringLiteral("Regular"), false))
        text += QStringLiteral(" (RE)");
    return text;
}

// The Origin default is false here, so a restore task without that key shows its "DestDir", even
// an empty one.
TToolTaskSummary ReadRestoreSummary(const QString &ATask, TDateTime AToday)
{
    return ReadCopyTaskSummary(ATask, AToday,
                               {QStringLiteral("Restore"), QStringLiteral("RestoreMode"), false, true,
                                VL_TR_NOOP("Restore from single zip archive:"), VL_TR_NOOP("Restore from zip archives per directory:"),
                                VL_TR_NOOP("Restore separated files from:")});
}

TToolTaskSummary ReadVerifySummary(const QString &ATask, TDateTime AToday)
{
    // The verify task file keeps its mode as "VerifyMode", and a task
    // without "Origin" compares with the folders the files were backed up
    // from unless it names a "DestDir".
    return ReadCopyTaskSummary(ATask, AToday,
                               {QStringLiteral("Verify"), QStringLiteral("VerifyMode"), true, false,
                                VL_TR_NOOP("Verify single zip archive:"), VL_TR_NOOP("Verify zip archives per directory:"),
                                VL_TR_NOOP("Verify separated files from:")});
}

// To and ModeLabel stay unset, as SetupPage hides both controls on the cleanup page. Errors and
// missing files are handled as in ReadCopyTaskSummary.
TToolTaskSummary ReadCleanupSummary(const QString &ATask)
{
    TToolTaskSummary s;
    if (ATask.isEmpty() || !XlFileExists(ATask, true))
        return s;
    // Read as a run reads it: a file cut short or damaged raises, and the
    // page marks its entry.
    const TUnicodeIniFile ini = ReadCheckedTaskFile(ATask, QString());
    const QString sec = QStringLiteral("Cleanup");
    s.Exists = true;
    s.TaskName = StripExtension(LastPathElement(ATask));
    s.TaskHint = ATask;
    s.From = ini.ReadBool(sec, QStringLiteral("FtpBackup"), false) ? FtpUrlFromIni(ini)
                                                                  : ini.ReadString(sec, QStringLiteral("Directory"), QString());

    const int subject = ini.ReadInteger(sec, QStringLiteral("Subject"), 0);
    const int filterMode = ini.ReadInteger(sec, QStringLiteral("FilterMode"), 0);
    const bool only = filterMode != 0;
    // The texts for a filtered subject end in a space because the filter follows on the same line,
    // as in: Only files matching to "*.tmp".
    QString subjectText = subject == 1   ? (only ? Tr("Only root directories ") : Tr("All root directories"))
                          : subject == 2 ? (only ? Tr("Only security backups ") : Tr("Security backups"))
                                         : (only ? Tr("Only files ") : Tr("All files"));
    if (filterMode > 0)
        subjectText += ToolFilterText(ini, sec);

    QString period;
    // The modes are numbered differently from those of ToolPeriodText, so that function cannot be
    // used here. 1 to 4 are days to years: mode 3 with count 6 gives older than 6 months. 5 and 6
    // use the date, and other numbers give no period line.
    const int mode = ini.ReadInteger(sec, QStringLiteral("Mode"), 2);
    if (mode >= 1 && mode <= 4) {
        period = GuardedFormat(Tr("older than %s"),
                               CountOf(mode - 1, ini.ReadInteger(sec, QStringLiteral("TimeCount"), 0)));
    } else if (mode == 5 || mode == 6) {
        // A date the locale cannot read is shown as the file has it.
        const QString stored = ini.ReadString(sec, QStringLiteral("Date"), QString());
        TDateTime date = 0;
        const QString dateText = TryStoredTextToDate(stored, date) ? RegionalDateText(date) : stored;
        period = GuardedFormat(mode == 5 ? Tr("older than %s") : Tr("since %s"), dateText);
    }

    QString types;
    const int typeMode = ini.ReadInteger(sec, QStringLiteral("Types"), 0);
    // 1 lists the types to include, any other number except 0 those to leave out; 0 adds no line.
    if (typeMode != 0)
        types = (typeMode == 1 ? Tr("only these file types") : Tr("all except these file types"))
                + GuardedFormat(QStringLiteral(": \"%s\""), ini.ReadString(sec, QStringLiteral("TypeList"), QString()));

    const int sync = ini.ReadInteger(sec, QStringLiteral("Sync"), 0);
    const QString syncText = sync == 1   ? Tr("Synchronize with source directory")
                             : sync == 2 ? Tr("Synchronize with specified directory")
                                         : QString();

    s.Info = subjectText + kCrLf;
    // Period and types get a line only when they have text. The synchronize text comes last and
    // has no line end after it.
    for (const QString &line : {period, types})
        if (!line.isEmpty())
            s.Info += line + kCrLf;
    s.Info += syncText;
    s.LogFile = ReadLogFileName(sec, ATask);
    return s;
}

// ---- The page -----------------------------------------------------------------------

TToolPages::TToolPages(TBuMainForm &AMain) : FMain(AMain)
{
    for (int k = 0; k < 3; ++k) {
        // The kind has to be set before SetupPage, which copies it into the handlers and hides
        // controls by it.
        Pages[size_t(k)].Kind = TToolKind(k);
        SetupPage(Pages[size_t(k)]);
    }
    // The window is looked up at each call and not kept here, since it may not exist yet. Restore
    // is the one kind with a check of its own; the other two leave that call empty, and
    // ShowTaskInfo tests for this.
    Pages[0].Calls = {NewRestoreTask, EditRestoreTask, [] { return SavedBy(RestoreDialogInstance()); },
                      [](const QString &ATask) {
                          // The wait time is read when the task starts, so a changed setting
                          // counts without building the page again.
                          return RunRestoreTask(ATask, VlSettings.ViewSettings.AutoWaitTime, 0, TInteraction::iaPrompt);
                      },
                      TRestoreDialog::CheckTaskFile};
    Pages[1].Calls = {NewVerifyTask, EditVerifyTask, [] { return SavedBy(VerifyDialogInstance()); },
                      [](const QString &ATask) {
                          return RunVerifyTask(ATask, HasLogOption(8), VlSettings.ViewSettings.AutoWaitTime, 0,
                                               TInteraction::iaPrompt);
                      },
                      {}};
    Pages[2].Calls = {NewCleanupTask, EditCleanupTask, [] { return SavedBy(CleanUpDialogInstance()); },
                      [](const QString &ATask) {
                          return RunCleanupTask(ATask, VlSettings.ViewSettings.AutoWaitTime, 0, TInteraction::iaPrompt);
                      },
                      {}};
    RestList.OnAutoItemClick = [this](TMenuItemState &, const QString &AText) { RestoreMenuClick(AText); };
    VerifyList.OnAutoItemClick = [this](TMenuItemState &, const QString &AText) { VerifyMenuClick(AText); };
    CleanList.OnAutoItemClick = [this](TMenuItemState &, const QString &AText) { CleanupMenuClick(AText); };

    sbRestore.OnClick = [this](TControlState &) { ShowToolsPage(0); };
    sbVerify.OnClick = [this](TControlState &) { ShowToolsPage(1); };
    sbCleanup.OnClick = [this](TControlState &) { ShowToolsPage(2); };
    // A tab chosen by the user takes the same path as the buttons, so title, list and summary
    // follow it.
    pcTools.OnChange = [this](TControlState &) { ShowToolsPage(pcTools.ActivePage()); };
    // Comes after the calls are set: with a current task it goes through ShowTaskInfo, which would
    // otherwise miss the restore check.
    Translate();
    bbShowLog.OnClick = [this](TControlState &) { ShowLogClick(); };
}

void TToolPages::Translate()
{
    sbRestore.SetCaption(Tr("Restore files"));
    sbVerify.SetCaption(Tr("Verify files"));
    sbCleanup.SetCaption(Tr("Delete files"));
    bbShowLog.SetCaption(Tr("Show log"));
    for (TToolSubPage &page : Pages) {
        page.bbNew.SetCaption(Tr("New"));
        page.bbOpen.SetCaption(Tr("Open"));
        page.bbEdit.SetCaption(Tr("Edit"));
        page.bbSort.SetCaption(Tr("Sort"));
        page.bbUp.SetCaption(Tr("Up"));
        page.bbDown.SetCaption(Tr("Down"));
        page.bbRemove.SetCaption(Tr("Remove"));
        page.bbRemAll.SetCaption(Tr("Remove all"));
        page.bbStart.SetCaption(Tr("Start"));
        page.bbShortcut.SetCaption(Tr("Shortcut"));
        page.bbSchedule.SetCaption(Tr("Task Scheduler"));
        // The summary of the task shown is in the language too.
        const QString task = CurrentTask(page.Kind);
        // ShowTaskInfo reads the task file again, so a change of language also notices a file that
        // was deleted or damaged since it was shown.
        if (task.isEmpty())
            ClearTaskInfo(page);
        else
            ShowTaskInfo(page.Kind, task);
    }
}

// Wires the buttons of one sub page. The handlers keep the kind and reach page, list and current
// task through it at the time of the click.
void TToolPages::SetupPage(TToolSubPage &APage)
{
    const TToolKind k = APage.Kind;
    APage.History.SetMaxLen(kToolListLength);
    APage.List.OnClick = [this, k](TControlState &) { ListClick(k); };
    const std::pair<TButtonState *, void (TToolPages::*)(TToolKind)> commands[] = {
        {&APage.bbNew, &TToolPages::NewClick},         {&APage.bbOpen, &TToolPages::OpenClick},
        {&APage.bbEdit, &TToolPages::EditClick},       {&APage.bbSort, &TToolPages::SortClick},
        {&APage.bbUp, &TToolPages::UpClick},           {&APage.bbDown, &TToolPages::DownClick},
        {&APage.bbRemove, &TToolPages::RemoveClick},   {&APage.bbRemAll, &TToolPages::RemAllClick},
        {&APage.bbStart, &TToolPages::StartClick},     {&APage.bbShortcut, &TToolPages::ShortcutClick},
    };
    // The member pointer is copied into the handler, as the table is gone once SetupPage returns.
    for (const auto &[button, command] : commands)
        button->OnClick = [this, k, command](TControlState &) { (this->*command)(k); };
    APage.bbSchedule.OnClick = [this, k](TControlState &) {
        // In the order of TToolKind, which indexes it.
        static constexpr TVlAction actions[] = {TVlAction::paRestore, TVlAction::paVerify, TVlAction::paCleanup};
        // SchedulerPage is used at the click and not before, so it need not exist while the tool
        // pages are being built.
        if (!CurrentTask(k).isEmpty())
            FMain.SchedulerPage->NewToolScheduledTask(actions[int(k)], CurrentTask(k));
    };
    // Cleanup has neither a destination nor a form of backup to show.
    APage.edTo.SetVisible(k != TToolKind::tkCleanup);
    APage.laMode.SetVisible(k != TToolKind::tkCleanup);
    ClearTaskInfo(APage);
}

QString TToolPages::Extension(TToolKind AKind)
{
    return QLatin1String(Info(AKind).Ext);
}

// Returns the list in the settings itself, not a copy, so what callers change there is changed in
// the settings at once.
TTaskList &TToolPages::TaskList(TToolKind AKind)
{
    switch (AKind) {
    case TToolKind::tkRestore: return FMain.Settings.RestoreList;
    case TToolKind::tkVerify: return FMain.Settings.VerifyList;
    default: return FMain.Settings.CleanupList;
    }
}

// The full name of the task file shown on that page, or empty when none is; ShowTaskInfo empties
// it for a file that is missing or refused. The commands work on this name and not on the text in
// the edit fields.
QString &TToolPages::CurrentTask(TToolKind AKind)
{
    switch (AKind) {
    case TToolKind::tkRestore: return FMain.CurrentRest;
    case TToolKind::tkVerify: return FMain.CurrentVerify;
    default: return FMain.CurrentClean;
    }
}

void TToolPages::LoadCurrentTasks()
{
    // In the order of TToolKind, as is the array in StoreCurrentTasks; the two must match, or a
    // page would get the last task of another kind.
    const QString *stored[] = {&FMain.Settings.RestoreLast, &FMain.Settings.VerifyLast, &FMain.Settings.CleanupLast};
    for (int k = 0; k < 3; ++k)
        CurrentTask(TToolKind(k)) =
            stored[k]->isEmpty() ? QString() : ExpandTaskFileName(*stored[k], Extension(TToolKind(k)));
}

void TToolPages::StoreCurrentTasks()
{
    QString *stored[] = {&FMain.Settings.RestoreLast, &FMain.Settings.VerifyLast, &FMain.Settings.CleanupLast};
    for (int k = 0; k < 3; ++k)
        *stored[k] = CurrentTask(TToolKind(k));
}

// Fills the three list boxes without reading a task file; the summaries come when a page is shown.
// A current task that is not listed gives index -1, so no row has the focus.
void TToolPages::LoadHistories()
{
    for (int k = 0; k < 3; ++k) {
        const TToolKind kind = TToolKind(k);
        ReloadHistory(kind);
        ShowList(kind, IndexOfTask(kind, CurrentTask(kind)));
    }
}

// ---- Showing ------------------------------------------------------------------------

void TToolPages::ShowToolsPage(int APageIndex)
{
    if (OnShowToolsPage)
        OnShowToolsPage();
    // An index outside 0 to 2 means the tab that is active now. The clamp below covers the case
    // that no tab is active either: -1 becomes 0, the restore page.
    const int page = APageIndex >= 0 && APageIndex <= 2 ? APageIndex : pcTools.ActivePage();
    ShowPage(TToolKind(std::clamp(page, 0, 2)));
}

// Passes the settings list through the history and writes the result back, so that both hold the
// same entries in the same order. What the history does not take is gone from the settings too.
void TToolPages::ReloadHistory(TToolKind AKind)
{
    TTaskList &list = TaskList(AKind);
    THistoryList &history = Page(AKind).History;
    // Comment lines are no tasks; the tool lists have none, a hand-edited
    // file may.
    TTaskListStrings strings(list);
    LoadHistoryList(strings, history);
    list.clear();
    // The second member of an entry is not carried over; it is false after each reload.
    for (int i = 0; i < history.Count(); ++i)
        list.append({history.Strings(i), false});
}

// AFocus is a row of the list as it is now, -1 for none.
void TToolPages::ShowList(TToolKind AKind, int AFocus)
{
    QStringList names;
    for (const TTaskListEntry &e : TaskList(AKind))
        names << e.Name;
    TListBoxState &box = Page(AKind).List;
    box.SetItems(names);
    MarkRefused(AKind);
    // Set after the items, since the index counts in the new rows.
    box.SetItemIndex(AFocus);
}

// Builds one note per row, in the order of the list, so it has to run again whenever rows change.
// Without a refused entry ListNotes is empty instead of a list of empty notes.
void TToolPages::MarkRefused(TToolKind AKind)
{
    const QHash<QString, QString> &refused = FRefused[size_t(AKind)];
    QStringList notes;
    bool any = false;
    for (const TTaskListEntry &e : TaskList(AKind)) {
        // The refused files are kept under their full names, so the entry is expanded before the
        // lookup.
        const QString reason = refused.value(ExpandTaskFileName(e.Name, Extension(AKind)));
        notes << (reason.isEmpty() ? QString() : Tr("Invalid task file") + kCrLf + reason);
        any = any || !reason.isEmpty();
    }
    TToolSubPage &page = Page(AKind);
    page.ListNotes = any ? notes : QStringList();
    if (OnListNotes)
        OnListNotes(AKind);
}

// Returns whether the list has a task to show, not whether its file could be read.
bool TToolPages::ShowPage(TToolKind AKind)
{
    // The tab comes first because ShowTaskInfo sets the hint of the log button just for the active
    // page.
    pcTools.SetActivePage(int(AKind));
    Title = Tr(Info(AKind).Title);
    HelpCaption = Title;
    HelpContext = Info(AKind).HelpContext;
    if (OnSetTitle)
        OnSetTitle(Title, HelpCaption, HelpContext);
    return RefreshPage(AKind);
}

// Shows list and summary without touching tab or title, for changes that may concern a page in the
// background. Returns false when the list is empty.
bool TToolPages::RefreshPage(TToolKind AKind)
{
    ReloadHistory(AKind);
    const TTaskList &list = TaskList(AKind);
    if (list.isEmpty()) {
        ShowList(AKind, -1);
        // The empty entry clears the current task and disables the commands that need one.
        ShowTaskInfo(AKind, QString());
        return false;
    }
    const QString current = CurrentTask(AKind);
    // With no current task, or one that is not in the list, the first row is taken and becomes the
    // current task.
    const int index = current.isEmpty() ? 0 : std::max(IndexOfTask(AKind, current), 0);
    ShowList(AKind, index);
    ShowTaskInfo(AKind, list[index].Name);
    return true;
}

void TToolPages::ClearTaskInfo(TToolSubPage &APage)
{
    for (TEditState *edit : {&APage.edTask, &APage.edFrom, &APage.edTo}) {
        edit->SetText(QString());
        edit->SetHint(QString());
    }
    APage.laInfo.SetCaption(QString());
    // The labels of a summary without a task, so the page never keeps the label of the task shown
    // before.
    if (APage.Kind == TToolKind::tkRestore)
        APage.laMode.SetCaption(Tr("Restore separated files from:"));
    else if (APage.Kind == TToolKind::tkVerify)
        APage.laMode.SetCaption(Tr("Verify separated files from:"));
}

// Makes AEntry, a list entry or a full name, the current task and shows it; true when its file
// exists and was accepted. A refused file is remembered with its reason, so that the row can be
// marked and EditClick can explain it.
bool TToolPages::ShowTaskInfo(TToolKind AKind, const QString &AEntry)
{
    TToolSubPage &page = Page(AKind);
    QString &current = CurrentTask(AKind);
    current = AEntry.isEmpty() ? QString() : ExpandTaskFileName(AEntry, Extension(AKind));
    TToolTaskSummary s;
    QHash<QString, QString> &refused = FRefused[size_t(AKind)];
    // Together with the test below the try block this tells whether the marks can have changed, so
    // they are not rebuilt on every click.
    const qsizetype refusedBefore = refused.size();
    FRefusedSelected[size_t(AKind)].clear();
    try {
        s = AKind == TToolKind::tkRestore  ? ReadRestoreSummary(current, Today())
            : AKind == TToolKind::tkVerify ? ReadVerifySummary(current, Today())
                                           : ReadCleanupSummary(current);
        // The restore window may refuse a file that reads well; its error is handled like one from
        // reading.
        if (s.Exists && page.Calls.CheckTask)
            page.Calls.CheckTask(current);
        // A file that was repaired or has disappeared loses its mark.
        refused.remove(current);
    } catch (const Exception &e) {
        // A file that is no readable task, or one its window refuses,
        // shows as none, so it cannot be started: said once (again only
        // when the reason changed), its entry marked and kept for the user
        // to remove.
        const auto known = refused.constFind(current);
        // Has to be compared before the insert, which replaces the old reason.
        if (known == refused.cend() || *known != e.Message())
            ShowErrorBox(e.Message(), 0);
        refused.insert(current, e.Message());
        // Kept separately, as the current task is cleared below and EditClick would no longer know
        // which file it was.
        FRefusedSelected[size_t(AKind)] = current;
        s = TToolTaskSummary();
    }
    // The size alone misses a file refused again for another reason: the count stays the same, but
    // its note has to change.
    if (refused.size() != refusedBefore || !FRefusedSelected[size_t(AKind)].isEmpty())
        MarkRefused(AKind);
    if (!s.Exists) {
        current.clear();
        ClearTaskInfo(page);
    } else {
        page.edTask.SetText(s.TaskName);
        page.edTask.SetHint(s.TaskHint);
        page.edFrom.SetText(s.From);
        page.edFrom.SetHint(s.From);
        page.edTo.SetText(s.To);
        page.edTo.SetHint(s.To);
        page.laMode.SetCaption(s.ModeLabel);
        page.laInfo.SetCaption(s.Info);
    }
    // The three pages share one log button, so a page in the background must not change its hint.
    if (pcTools.ActivePage() == int(AKind))
        bbShowLog.SetHint(Tr("Show log file") + QStringLiteral(":") + kCrLf
                          + ReadLogFileName(Section(AKind), current));
    page.bbStart.SetEnabled(s.Exists);
    page.bbShortcut.SetEnabled(s.Exists);
    const bool scheduler = FMain.TaskSchedulerAvailable();
    // Scheduling needs both a task and a scheduler; the hint names the scheduler if that is what
    // is lacking.
    page.bbSchedule.SetEnabled(s.Exists && scheduler);
    page.bbSchedule.SetHint(scheduler ? QString()
                                      : Tr("The task scheduler is not available"));
    return s.Exists;
}

QString TToolPages::CurrentLogFile()
{
    // No active tab (-1) counts as the restore page.
    const TToolKind kind = TToolKind(std::clamp(pcTools.ActivePage(), 0, 2));
    return ReadLogFileName(Section(kind), CurrentTask(kind));
}

void TToolPages::ShowLogClick()
{
    QString log;
    try {
        log = CurrentLogFile();
    } catch (const Exception &e) {
        // The task file became unreadable since it was shown.
        ShowErrorBox(e.Message(), 0);
        return;
    }
    if (OnShowLog)
        OnShowLog(log);
    else
        FMain.Task().ShowProt(log, false);
}

// ---- Opening ------------------------------------------------------------------------

QString TToolPages::AskTaskWindow(TToolKind AKind, bool ANew, const QString &AArg)
{
    const TToolTaskCalls &calls = Page(AKind).Calls;
    // The list of saved files is fetched after this call, since the window adds to it while it is
    // open.
    const QString result = AskWindow(ANew ? calls.NewTask : calls.EditTask, AArg);
    // Each file the window saved is a task of the list ("Save" and then
    // "Save as" made two), the one it returns on top.
    const QStringList saved = calls.SavedTasks ? calls.SavedTasks() : QStringList();
    for (const QString &file : saved)
        if (file != result)
            PlaceTask(AKind, file, 0, false);
    // With an empty answer the callers may stop at once, so the newly placed entries would not
    // appear in the list box.
    if (result.isEmpty() && !saved.isEmpty())
        RefreshPage(AKind);
    return result;
}

void TToolPages::TakeSavedTask(TToolKind AKind, const QString &ASaved)
{
    if (ASaved.isEmpty())
        return;
    // Has to be set before RefreshPage, which selects the row of the current task.
    CurrentTask(AKind) = ASaved;
    // A task already in the list keeps its place; a new one goes to the top.
    PlaceTask(AKind, ASaved, 0, false);
    RefreshPage(AKind);
}

// Returns the first match, or -1. AFile has to be a full name already, since only the entries are
// expanded, and the names compare exactly.
int TToolPages::IndexOfTask(TToolKind AKind, const QString &AFile)
{
    // By the file an entry names: "Daily" and "Daily.rsj" are one task.
    const TTaskList &list = TaskList(AKind);
    for (int i = 0; i < list.size(); ++i)
        if (ExpandTaskFileName(list[i].Name, Extension(AKind)) == AFile)
            return i;
    return -1;
}

// Keeps one entry per file: a listed file is left where it is or, with AMoveToTop, taken out and
// put in at the top, whatever AIndex says.
void TToolPages::PlaceTask(TToolKind AKind, const QString &AFile, int AIndex, bool AMoveToTop)
{
    TTaskList &list = TaskList(AKind);
    int at = IndexOfTask(AKind, AFile);
    if (at >= 0 && !AMoveToTop)
        return;
    if (at >= 0) {
        list.removeAt(at);
        AIndex = 0;
    }
    // An index past the end appends: 5 in a list of two entries becomes 2.
    list.insert(std::clamp<qsizetype>(AIndex, 0, list.size()), {TaskListName(AFile), false});
}

// Returns 1, 2 or 3 for the page whose task was saved, 4 when the file is missing or the window
// saved nothing.
int TToolPages::OpenTask(TToolKind AKind, const QString &AFile)
{
    if (!XlFileExists(AFile, true)) {
        ShowErrorBox(GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), AFile), 0);
        return 4;
    }
    const QString saved = AskTaskWindow(AKind, false, AFile);
    if (saved.isEmpty())
        return 4;
    TakeSavedTask(AKind, saved);
    return int(AKind) + 1;
}

// 0 means that the extension belongs to none of the three kinds and nothing was opened; other
// results are those of OpenTask.
int TToolPages::OpenToolTask(const QString &AFile)
{
    const QString ext = ExtensionOf(AFile).toLower();
    for (int k = 0; k < 3; ++k)
        if (ext == Extension(TToolKind(k)))
            return OpenTask(TToolKind(k), AFile);
    return 0;
}

void TToolPages::MenuClick(TToolKind AKind, const QString &AText)
{
    const QString file = ExpandTaskFileName(AText, Extension(AKind));
    if (XlFileExists(file, true)) {
        // An empty answer is fine here, as TakeSavedTask ignores it.
        TakeSavedTask(AKind, AskTaskWindow(AKind, false, file));
        return;
    }
    ShowErrorBox(GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), file), 0);
    RemoveEntries(AKind, file);
    // It may have been the current task: its summary and commands go too.
    RefreshPage(AKind);
}

void TToolPages::RemoveEntries(TToolKind AKind, const QString &AFile)
{
    TTaskList &list = TaskList(AKind);
    // Searched afresh after each removal, since the positions shift and the same file may be
    // listed twice, as "Daily" and "Daily.rsj".
    for (int i = IndexOfTask(AKind, AFile); i >= 0; i = IndexOfTask(AKind, AFile))
        list.removeAt(i);
}

QString TToolPages::FocusedEntry(TToolKind AKind) const
{
    const TListBoxState &box = Pages[size_t(AKind)].List;
    const int at = box.ItemIndex();
    return at >= 0 && at < box.Items().size() ? box.Items()[at] : QString();
}

// Finds the focused row by its file and not by its number, because the list may have changed since
// the box was filled. -1 without a focused row or when its task is no longer listed.
int TToolPages::FocusedIndex(TToolKind AKind)
{
    const QString entry = FocusedEntry(AKind);
    return entry.isEmpty() ? -1 : IndexOfTask(AKind, ExpandTaskFileName(entry, Extension(AKind)));
}

// ---- List commands ------------------------------------------------------------------

void TToolPages::NewClick(TToolKind AKind)
{
    // The window for a new task gets the main form's CurrentTask, not the current task of this
    // page.
    const QString saved = AskTaskWindow(AKind, true, FMain.CurrentTask);
    if (saved.isEmpty())
        return;
    TakeSavedTask(AKind, saved);
    // TakeSavedTask has refreshed the page; this also brings its tab and title to the front.
    ShowPage(AKind);
}

void TToolPages::OpenClick(TToolKind AKind)
{
    const TKindInfo &info = Info(AKind);
    const QString current = CurrentTask(AKind);
    QString dir = current.isEmpty() ? QString() : ParentDirectory(current);
    // Starts in the folder of the current task, or in the task folder if there is none or it no
    // longer exists.
    if (dir.isEmpty() || !XlDirectoryExists(dir, true))
        dir = TaskFolder;
    TOpenFileRequest request;
    request.Title = Tr(info.LoadTitle);
    request.InitialDir = dir;
    request.Filter = TaskFileFilter(Tr(info.Filter), Extension(AKind));
    QStringList files;
    if (!BackupDialogViews().OpenFiles(request, files) || files.isEmpty())
        return;
    if (files.size() == 1) {
        // A single file goes in at the focused row, or at the top when no row has the focus (-1
        // becomes 0). If it is already listed, it stays where it is.
        PlaceTask(AKind, files.first(), std::max(Page(AKind).List.ItemIndex(), 0), false);
    } else {
        // Each to the top, the last first, so they end in the dialog's order.
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            PlaceTask(AKind, files[i], 0, true);
    }
    // The last one handled.
    CurrentTask(AKind) = files.first();
    ShowPage(AKind);
}

void TToolPages::EditClick(TToolKind AKind)
{
    // The selected entry was refused: an empty window would hide that.
    const QString refused = FRefusedSelected[size_t(AKind)];
    if (CurrentTask(AKind).isEmpty() && !refused.isEmpty()) {
        ShowErrorBox(GuardedFormat(Tr("The task file \"%s\" cannot be opened:"), refused) + kCrLf
                         + FRefused[size_t(AKind)].value(refused),
                     0);
        return;
    }
    // Without a current task the window is opened with an empty name.
    const QString saved = AskTaskWindow(AKind, false, CurrentTask(AKind));
    TakeSavedTask(AKind, saved);
    // Done even if nothing was saved, so the summary is read from the file again.
    ShowPage(AKind);
}

void TToolPages::ListClick(TToolKind AKind)
{
    const QString entry = FocusedEntry(AKind);
    if (entry.isEmpty())
        return;
    const QString file = ExpandTaskFileName(entry, Extension(AKind));
    // Only a restore entry is dropped when its file is missing. On the other pages ShowTaskInfo
    // shows an empty summary and the entry stays in the list.
    if (AKind != TToolKind::tkRestore || XlFileExists(file, true)) {
        ShowTaskInfo(AKind, entry);
        return;
    }
    ShowErrorBox(GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), file), 0);
    RemoveEntries(AKind, file);
    ShowPage(AKind);
}

void TToolPages::ListDblClick(TToolKind AKind)
{
    const TListBoxState &box = Page(AKind).List;
    // Shows the row first, since EditClick works on the current task, or on the refused file, that
    // ShowTaskInfo leaves behind.
    if (box.ItemIndex() >= 0)
        ShowTaskInfo(AKind, box.Items().value(box.ItemIndex()));
    EditClick(AKind);
}

void TToolPages::SortClick(TToolKind AKind)
{
    if (!ConfirmBox(Tr("Sort tasks alphabetically?")))
        return;
    TTaskList &list = TaskList(AKind);
    const TListBoxState &box = Page(AKind).List;
    // The text is kept, not the row number, because sorting moves the entry to another row.
    const QString focused = box.ItemIndex() >= 0 ? box.Items().value(box.ItemIndex()) : QString();
    // Stable, so names that differ only by case keep their order.
    std::stable_sort(list.begin(), list.end(), [](const TTaskListEntry &a, const TTaskListEntry &b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    ReloadHistory(AKind);
    // Falls back to the first row if nothing had the focus, and to -1 for an empty list.
    int focus = list.isEmpty() ? -1 : 0;
    for (int i = 0; i < list.size(); ++i)
        if (!focused.isEmpty() && list[i].Name == focused)
            focus = i;
    ShowList(AKind, focus);
}

void TToolPages::MoveFocused(TToolKind AKind, int ADelta)
{
    TTaskList &list = TaskList(AKind);
    const int from = FocusedIndex(AKind);
    const int to = from + ADelta;
    // The test of from is needed as well as that of to: without a focused row from is -1, and
    // moving down would give 0, a valid row. At either end of the list nothing happens.
    if (from < 0 || from >= list.size() || to < 0 || to >= list.size())
        return;
    list.swapItemsAt(from, to);
    ReloadHistory(AKind);
    // The focus goes along with the moved entry, so repeated clicks move the same task.
    ShowList(AKind, to);
}

void TToolPages::RemoveClick(TToolKind AKind)
{
    TTaskList &list = TaskList(AKind);
    const int at = FocusedIndex(AKind);
    if (at < 0)
        return;
    if (!ConfirmBox(Tr("Remove selected items from list?")))
        return;
    list.removeAt(at);
    // The entry that moves up into the gap becomes current, or the new last one. Of three entries,
    // removing row 0 picks the new row 0; removing row 2 leaves two, and min(2, 1) = 1.
    CurrentTask(AKind) = list.isEmpty() ? QString()
                                        : ExpandTaskFileName(list[std::min<int>(at, int(list.size()) - 1)].Name,
                                                             Extension(AKind));
    ShowPage(AKind);
}

void TToolPages::RemAllClick(TToolKind AKind)
{
    if (!ConfirmBox(Tr("Remove all items from list?")))
        return;
    TaskList(AKind).clear();
    // Finds the list empty, and so clears the current task and disables its commands. The task
    // files themselves are not touched.
    ShowPage(AKind);
}

// ---- Start and shortcut -------------------------------------------------------------

void TToolPages::StartClick(TToolKind AKind)
{
    const QString task = CurrentTask(AKind);
    if (task.isEmpty())
        return;
    // Only verify asks before it starts; the other kinds go straight to their run call.
    if (AKind == TToolKind::tkVerify
        && !ConfirmBox(GuardedFormat(Tr("Start verify task \"%s\"?"), LastPathElement(task))))
        return;
    const TBuResult r = Page(AKind).Calls.RunTask(task);
    // A result other than success or error is an action still to be carried out, which the main
    // form does.
    if (r != TBuResult::brOK && r != TBuResult::brError)
        FMain.PerformAction(r);
}

// The folder and extension are dropped: a restore task Daily.rsj gives Vl-Rest-Daily. Tasks of one
// kind with the same file name in different folders therefore share a shortcut.
QString TToolPages::ShortcutName(TToolKind AKind, const QString &ATask)
{
    return QLatin1String(Info(AKind).ShortcutPrefix) + StripExtension(LastPathElement(ATask));
}

// Empty when there is no desktop folder.
QString TToolPages::ShortcutFile(TToolKind AKind, const QString &ATask)
{
    const QString desktop = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    return desktop.isEmpty() ? QString() : JoinPath(desktop, ShortcutName(AKind, ATask) + QStringLiteral(".desktop"));
}

void TToolPages::ShortcutClick(TToolKind AKind)
{
    const QString task = CurrentTask(AKind);
    if (task.isEmpty())
        return;
    const TKindInfo &info = Info(AKind);
    const QString name = ShortcutName(AKind, task);
    const QString taskName = StripExtension(LastPathElement(task));
    QString error;
    // Checked before the question, so the user is not asked about a shortcut that has no place to
    // go.
    if (DesktopShortcutFolder(error).isEmpty()) {
        ShowErrorBox(error, 0);
        return;
    }
    const QString file = ShortcutFile(AKind, task);
    // An existing shortcut of that name is overwritten, so the question then asks about replacing
    // it.
    const QString question =
        Tr(info.KindWord) + kCrLf
        + (XlFileExists(file, false) ? GuardedFormat(Tr("Replace existing desktop shortcut \"%s\"?"), name)
                                     : GuardedFormat(Tr("Create desktop shortcut for \"%s\"?"), taskName));
    if (!ConfirmBox(question))
        return;
    // The task file always in double quotes; inside them a backslash
    // keeps the next character literal.
    QString quoted = task;
    // Backslashes first: the other way round, the backslash put before a quote would itself be
    // doubled, and the quote would end the argument early.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // A restore task /t/Daily.rsj gives: "/t/Daily.rsj" /r /h
    const QString args = QLatin1Char('"') + quoted + QStringLiteral("\" ") + QLatin1String(info.Switch)
                         + QStringLiteral(" /h");
    const QString program = ProgramPath + ProgramName;
    // The icon by its theme name, as the program's own launcher entry has it.
    const HRESULT rc = CreateShellLink(file, program, QStringLiteral("velkor"), args, TaskFolder,
                                       Tr(info.DescPrefix) + taskName, info.IconIndex, false);
    // A negative HRESULT means failure, and its bits are passed on as the error number for the
    // message.
    if (rc < 0) {
        ShowErrorBox(Tr("Error creating desktop shortcut!") + kCrLf + SystemErrorText(uint32_t(rc)), 0);
        return;
    }
    NotifyShellOfChanges();
}

} // namespace vl
