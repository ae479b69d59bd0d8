/*
 * Edits a desktop shortcut that starts backup tasks: its name, its description and the command
 * line switches behind it. Execute resets the controls with Setup, lets LoadOptions apply the
 * caller's switches on top, shows the dialog and, after OK, has OptionString turn the controls
 * back into switches. Switches without a control travel through FOpt, so they survive the round
 * trip. AutoTaskNr, set by AutoTaskChosen, tells whether the shortcut runs the named tasks (-1),
 * all "By request" backups (0) or one numbered automatic backup.
 */
#include "backup/editor/DesktopIconDialog.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/run/MainServices.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/WindowMemory.h"

#include <array>

namespace vl {

namespace {

// The "/prompt:" values of the rgStatus items.
constexpr std::array<const char *, 5> kPromptValues = {"quiet", "delay", "wait", "error", "silent"};

// The switch and value of each rgAction item but "None".
struct TActionSwitch {
    const char *Name;
    const char *Value;
};
// Indexed directly by the rgAction item, so the order must match the captions set in the
// constructor. The empty entry for "None" only keeps the indexes aligned; OptionString skips it.
constexpr std::array<TActionSwitch, 8> kActionSwitches = {{{"", ""},
                                                           {"suspend", "standby"},
                                                           {"suspend", "hibernate"},
                                                           {"end", "logoff"},
                                                           {"end", "restart"},
                                                           {"end", "shutdown"},
                                                           {"end", "lockdown"},
                                                           {"end", "hybrid"}}};

// The index of the first keyword that AValue abbreviates, else -1.
template <size_t N>
int MatchKeyword(const QString &AValue, const std::array<const char *, N> &AKeywords)
{
    // The order of the table decides when a value abbreviates several keywords: the earlier one
    // wins.
    for (size_t i = 0; i < N; ++i)
        if (IsOptionAbbrev(AValue, QLatin1String(AKeywords[i])))
            return int(i);
    return -1;
}

QString AutoBackupsHeading()
{
    return Tr("Automatic backups") + QLatin1Char(':');
}

} // namespace

QString RunAsRootNote()
{
    return Tr("The shortcut starts the tasks as root through pkexec, which asks for the password. They then run "
              "without windows and with root's settings, task folder and logs, not yours.");
}

// Returns an empty string for a usable name, otherwise the message to show. The tests for empty,
// "." and ".." use the trimmed name, so " .. " is refused too, while "/" and the null character
// are searched for in the text as typed. Neither of these two can be part of a Linux file name.
QString ShortcutNameError(const QString &AName)
{
    const QString name = AName.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || AName.contains(QLatin1Char('/'))
        || AName.contains(QChar(0)))
        return GuardedFormat(Tr("Invalid name of desktop shortcut: \"%s\"\r\nThe name must not be empty, \".\" or "
                                "\"..\", and must not contain \"/\"."),
                             AName);
    return QString();
}

TDesktopIconDialog::TDesktopIconDialog()
{
    laShortcut.SetCaption(Tr("Name of desktop shortcut:"));
    laDescription.SetCaption(Tr("Description:"));
    laTasks.SetCaption(Tr("Tasks to be executed:"));
    btAutoTask.SetCaption(Tr("Select automatic task"));
    rgStatus.SetCaption(Tr("Status window"));
    // The item order is the index into kPromptValues: item 3, "Wait for prompt only on errors", is
    // written as "error".
    rgStatus.SetItems({Tr("Not visible"), Tr("Close automatically"), Tr("Always wait for prompt"),
                       Tr("Wait for prompt only on errors"), Tr("Show only on errors")});
    rgAction.SetCaption(Tr("Action after backup"));
    // The item order is the index into kActionSwitches: "Restart" is item 4 and is written as the
    // switch "end" with the value "restart".
    rgAction.SetItems({Tr("None"), Tr("Sleep"), Tr("Hibernate"), Tr("Logoff"), Tr("Restart"), Tr("Shutdown"),
                       Tr("Lock and shutdown"), Tr("Power off")});
    rgAction.SetColumns(2);
    cbAction.SetCaption(Tr("Action changeable by user"));
    bbErrorAction.SetCaption(Tr("Action handling on errors"));
    cbSplash.SetCaption(Tr("No splash screen"));
    cbRunAs.SetCaption(Tr("Run as root"));
    cbParallel.SetCaption(Tr("Parallel processing of tasks"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));

    rgAction.OnClick = [this](TControlState &) { ActionClick(); };
    bbErrorAction.OnClick = [this](TControlState &) { ErrorActionClick(); };
    cbParallel.OnClick = [this](TControlState &) { UpdateActionBox(); };
    // pkexec passes neither the display nor the user's home: what such a
    // shortcut starts is told before it is made.
    cbRunAs.OnClick = [this](TControlState &) {
        if (cbRunAs.Visible() && cbRunAs.Checked())
            ShowInfoBox(RunAsRootNote(), 0);
    };
    // Only the selection in the list is cleared. AutoTaskNr and the texts shown keep their values
    // until AutoTaskChosen gets an index.
    btAutoTask.OnClick = [this](TControlState &) {
        cbAutoTask.SetItemIndex(-1);
        if (OnDropAutoTasks)
            OnDropAutoTasks();
    };
    OKBtn.OnClick = [this](TControlState &) { OkClick(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

// Puts every control and field back to its starting value, so it has to run before LoadOptions,
// whose choices it would otherwise overwrite.
void TDesktopIconDialog::Setup(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                               const QString &AShortcut, const QString &ADescription, int ARunAsStat)
{
    Form.SetCaption(ACaption);
    edShortcut.SetText(AShortcut);
    edDescription.SetText(ADescription);
    // FTask and FDesc keep the caller's texts, which AutoTaskChosen restores when no automatic
    // backup is chosen. FTask must be set before ShowTasks, which reads it.
    FTask = ATasks;
    FDesc = ADescription;
    ShowTasks(!AAutoTasks.isEmpty());
    SetAutoTaskList(AAutoTasks);

    AutoTaskNr = -1;
    ActErr = 0;
    FAct.clear();
    FOpt.clear();
    rgStatus.SetItemIndex(kStatusDelay);
    rgAction.SetItemIndex(kActionNone);
    cbSplash.SetChecked(true);
    cbAction.SetChecked(true);
    cbParallel.SetChecked(false);
    // A negative ARunAsStat means that running as root is not offered. The box is then hidden and
    // Execute leaves the caller's value alone.
    cbRunAs.SetVisible(ARunAsStat >= 0);
    cbRunAs.SetChecked(false);
    bbErrorAction.SetEnabled(false);
    // Comes last because it reads AutoTaskNr and cbParallel, both reset above.
    UpdateActionBox();
}

void TDesktopIconDialog::ShowTasks(bool AAutoTasks)
{
    int count = 0;
    // Tasks are separated by blanks and quoted when they contain one, so "My files" Photos counts
    // as two. The edit then shows the number of tasks and the hint lists them. An automatic backup
    // can be picked only for a single task, and parallel processing is offered only for several.
    const QString lines = QuotedListToLines(FTask, QLatin1Char(' '), QLatin1Char('"'), count);
    edTasks.SetHint(count > 1 ? lines : QString());
    edTasks.SetText(count > 1 ? GuardedFormat(Tr("%u selected tasks"), count) : FTask);
    btAutoTask.SetVisible(count == 1 && AAutoTasks);
    cbParallel.SetVisible(count > 1);
}

// Builds the list as heading, "0: " entry, the schedule entries and "None". AutoTaskChosen relies
// on the first and last items being no real choice: with two schedule entries there are five
// items, and only indexes 1 to 3 select something.
void TDesktopIconDialog::SetAutoTaskList(const QString &AAutoTasks)
{
    QStringList items{AutoBackupsHeading(), QStringLiteral("0: ") + Tr("All \"By request\"")};
    QString rest = AAutoTasks;
    while (!rest.isEmpty()) {
        // The quotes let an entry contain a comma without being split there.
        const QString item = SplitNextQuotedToken(rest, QLatin1Char(','), QLatin1Char('"'));
        if (!item.isEmpty())
            items << item;
    }
    items << Tr("None");
    cbAutoTask.SetItems(items);
}

// Applies a switch list to the controls. Later switches override earlier ones, and "end" and
// "suspend" set the same group, so the last of them counts. A known switch with an unknown value
// is dropped and leaves its control as it was.
void TDesktopIconDialog::LoadOptions(const QString &AOptions)
{
    static constexpr std::array<const char *, 5> ends = {"logoff", "restart", "shutdown", "lockdown", "hybrid"};
    static constexpr std::array<const char *, 2> suspends = {"standby", "hibernate"};
    // The rgStatus items in the order their values are tested.
    static constexpr std::array<const char *, 5> prompts = {"quiet", "wait", "error", "delay", "silent"};
    // Pairs with prompts by index. The two tables are needed because the test order differs from
    // the item order: "wait" is found at index 1 here but belongs to the kStatusWait item.
    static constexpr std::array<int, 5> promptItems = {kStatusQuiet, kStatusWait, kStatusError, kStatusDelay,
                                                       kStatusSilent};
    FOpt.clear();
    QString rest = AOptions;
    while (!rest.isEmpty()) {
        const QString item = SplitNextQuotedToken(rest, QLatin1Char(' '), QLatin1Char('"'));
        // Anything that is not a switch, such as a bare file name, is left out of the result.
        if (!item.startsWith(QLatin1Char('/')) && !item.startsWith(QLatin1Char('-')))
            continue;
        const QString arg = item.mid(1);
        // IsOptionWithValue changes its argument, so each further test starts again from a fresh
        // copy of arg.
        QString value = arg;
        if (IsOptionWithValue(value, QStringLiteral("end"))) {
            // ends must follow the rgAction items from "Logoff" on without a gap: "shutdown" is
            // index 2 and selects the second item after "Logoff".
            if (const int i = MatchKeyword(value, ends); i >= 0)
                rgAction.SetItemIndex(kActionLogoff + i);
        } else if (value = arg; IsOptionWithValue(value, QStringLiteral("suspend"))) {
            if (const int i = MatchKeyword(value, suspends); i >= 0)
                rgAction.SetItemIndex(kActionSleep + i);
        } else if (value = arg; IsOptionWithValue(value, QStringLiteral("prompt"))) {
            if (const int i = MatchKeyword(value, prompts); i >= 0)
                rgStatus.SetItemIndex(promptItems[size_t(i)]);
        } else if (IsOptionAbbrev(arg, QStringLiteral("hide"))) {
            cbSplash.SetChecked(true);
        } else {
            // Quoted again when it holds a blank, so it stays one switch.
            FOpt += QLatin1Char(' ') + QuoteIfHasBlank(QLatin1Char('/') + arg);
        }
    }
}

// The reverse of LoadOptions. A status index outside 0 to 4, including -1 for no selection, is
// written as "delay".
QString TDesktopIconDialog::OptionString() const
{
    const int status = rgStatus.ItemIndex();
    QString s = CmdLineTextSwitch(QStringLiteral("prompt"),
                                  QLatin1String(kPromptValues[size_t(status >= 0 && status < 5 ? status : 1)]));
    if (cbParallel.Checked())
        s += CmdLineSwitch(QStringLiteral("parallel"));
    if (cbSplash.Checked())
        s += CmdLineSwitch(QStringLiteral("hide"));
    // UpdateActionBox hides cbAction for a parallel run but does not change its tick, so
    // cbParallel is tested here as well.
    if (!cbAction.Checked() && !cbParallel.Checked())
        s += CmdLineSwitch(QStringLiteral("noaction"));
    const int action = rgAction.ItemIndex();
    if (action > kActionNone && action < int(kActionSwitches.size()))
        s += CmdLineTextSwitch(QLatin1String(kActionSwitches[size_t(action)].Name),
                               QLatin1String(kActionSwitches[size_t(action)].Value));
    if (ActErr > 0)
        s += CmdLineIntSwitch(QStringLiteral("erractions"), ActErr);
    // Each switch in FOpt already starts with a blank and a "/", so "-x" from the caller's options
    // comes back as " /x".
    return s + FOpt;
}

void TDesktopIconDialog::AutoTaskChosen(int AIndex)
{
    cbAutoTask.SetItemIndex(AIndex);
    const int count = int(cbAutoTask.Items().size());
    // The heading and "None" both cancel the choice and bring back the caller's task and
    // description.
    if (AIndex <= 0 || AIndex >= count - 1) {
        AutoTaskNr = -1;
        edTasks.SetText(FTask);
        edDescription.SetText(FDesc);
    } else {
        const QString item = cbAutoTask.Items().at(AIndex);
        QString rest = item;
        // The number in front of the colon identifies the backup. "3: Daily" gives 3 and the text
        // "Automatic backup 3: Daily". For 0 the heading is used instead, and the part after the
        // colon stays untrimmed because its leading blank separates the two.
        AutoTaskNr = int(SplitNextInt64(rest, QLatin1Char(':'), 1));
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        const QString after = colon < 0 ? item : item.mid(colon + 1);
        const QString text = AutoTaskNr != 0
                                 ? GuardedFormat(Tr("Automatic backup %u: "), AutoTaskNr) + after.trimmed()
                                 : AutoBackupsHeading() + after;
        edTasks.SetText(text);
        // The description follows the choice and replaces what the user may have typed there.
        edDescription.SetText(text);
    }
    UpdateActionBox();
}

void TDesktopIconDialog::UpdateActionBox()
{
    // A schedule entry brings its own after-run rule, and children of a
    // parallel run never carry out an action themselves.
    cbAction.SetVisible(AutoTaskNr < 0 && !cbParallel.Checked());
}

void TDesktopIconDialog::ActionClick()
{
    const int action = rgAction.ItemIndex();
    // "None" leaves the button and FAct as the previous action set them, which is why
    // ErrorActionClick tests the item again.
    if (action <= kActionNone)
        return;
    FAct = rgAction.Items().at(action);
    // Without the error-action dialog the button would do nothing.
    bbErrorAction.SetEnabled(BuMainForm().ScheduleDialogsAvailable());
    bbErrorAction.SetHint(GuardedFormat(Tr("Disable %s on errors"), FAct));
}

void TDesktopIconDialog::ErrorActionClick()
{
    if (rgAction.ItemIndex() <= kActionNone)
        return;
    // The dialog works on a copy, so ActErr changes only when it is confirmed.
    int mask = ActErr;
    if (BuMainForm().EditErrorActions(BottomRightOf(bbErrorAction), FAct, mask))
        ActErr = mask;
}

// Keeps the dialog open while the name is unusable, so Execute never returns such a name from this
// button. The other controls need no check.
void TDesktopIconDialog::OkClick()
{
    const QString error = ShortcutNameError(edShortcut.Text());
    if (!error.isEmpty()) {
        ShowErrorBox(error, 0);
        if (OnFocusControl)
            OnFocusControl(edShortcut);
        return;
    }
    CloseModal(mrOk);
}

void TDesktopIconDialog::HelpKey()
{
    ShowHelpTopic(THelpTopic::htDlink);
}

bool TDesktopIconDialog::Execute(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                                 QString &Shortcut, QString &Description, QString &Options, int &RunAsStat,
                                 int &AutoTask)
{
    Setup(ACaption, ATasks, AAutoTasks, Shortcut, Description, RunAsStat);
    LoadOptions(Options);
    BackupDialogViews().ExecuteDesktopIcon(*this);
    if (ModalResult() != mrOk)
        return false;
    // The caller's variables are written only from here on, so a cancelled dialog leaves all of
    // them unchanged.
    Shortcut = edShortcut.Text();
    Description = edDescription.Text();
    AutoTask = AutoTaskNr;
    Options = OptionString();
    if (cbRunAs.Visible())
        RunAsStat = cbRunAs.Checked() ? 1 : 0;
    return true;
}

bool EditDesktopShortcut(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                         QString &Shortcut, QString &Description, QString &Options, int &RunAsStat, int &AutoTask)
{
    TDesktopIconDialog dialog;
    return dialog.Execute(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat, AutoTask);
}

bool EditDesktopShortcutRunAs(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                              QString &Shortcut, QString &Description, QString &Options, bool &RunAs, int &AutoTask)
{
    // Passing 0 or 1, never a negative value, makes the "Run as root" box visible, so runAsStat
    // holds the user's choice after OK.
    int runAsStat = RunAs ? 1 : 0;
    if (!EditDesktopShortcut(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, runAsStat, AutoTask))
        return false;
    RunAs = runAsStat == 1;
    return true;
}

} // namespace vl
