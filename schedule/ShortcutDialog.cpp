/*
 * Turns a starter command line into the state of a set of dialog controls and back again. Execute
 * runs the whole cycle: Setup resets the controls and lets SetStarterOptions read the old command
 * line into them, the installed view shows the form, and CommandLine then joins the selected
 * groups with the switches from GetStarterOptions. OkClick checks the input before it closes with
 * mrOk, the one result on which Execute hands anything back. The view is a single process-wide
 * function and has to be installed before Execute can succeed.
 */
#include "schedule/ShortcutDialog.h"

#include "core/CommandLine.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/AppWindows.h"
#include "schedule/CommandLines.h"
#include "ui/InputDialogs.h"

#include <array>
#include <utility>

namespace vl {

namespace {

TShortcutDialogView &InstalledView()
{
    // Constructed on the first call, so a view can be installed even while other static objects
    // are still being initialised.
    static TShortcutDialogView view;
    return view;
}

} // namespace

void SetShortcutDialogView(TShortcutDialogView AView)
{
    InstalledView() = std::move(AView);
}

QString InvalidNameCharsText()
{
    // Text for the error message only; the test itself is HasValidFileNameChars, so a change to
    // one needs a look at the other.
    return QStringLiteral("* ? < > : \" / \\ |");
}

TShortcutDialog::TShortcutDialog()
{
    laGroups.SetCaption(Tr("Backup groups:"));
    lbGroups.SetMultiSelect(true);
    laAction.SetCaption(Tr("Action after backups"));
    // The order must match the kStarter... constants, because the item index is used directly as
    // the action: "Hibernate" is item 3 and kStarterHibernate is 3.
    cbAction.SetItems({Tr("None"), Tr("Prompt"), Tr("Standby"), Tr("Hibernate"), Tr("Logoff"), Tr("Shutdown"),
                       Tr("Restart")});
    cbTerminate.SetCaption(Tr("Terminate all running programs before starting backups"));
    cbWriteLog.SetCaption(Tr("Write log file"));
    cbLockScreen.SetCaption(Tr("Lock screen during backup"));
    laName.SetCaption(Tr("Name of shortcut:"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    // Set once here and read by UpdateIniPathLabel during Setup, so a caller with another folder
    // has to replace it before that.
    SettingsFolder = UserSettingsDirectory(QLatin1String(kSettingsSubDir), false);

    // The handlers capture this, so they stay tied to this object; a copied dialog would still
    // call back into the one it was copied from.
    cbAction.OnChange = [this](TControlState &) { ActionChange(); };
    OKBtn.OnClick = [this](TControlState &) { OkClick(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TShortcutDialog::Setup(const QString &ATitle, const QString &ACaption, bool AShowLock, const QString &ConfigList,
                            const QString &AName, const QString &CmdLine, const QString &APrompt)
{
    Form.SetCaption(ATitle);
    OKBtn.SetCaption(APrompt.isEmpty() ? Tr("OK") : APrompt);
    laName.SetCaption(ACaption);
    edName.SetText(AName);
    // The rows must exist before SetStarterOptions runs, since it selects groups by comparing
    // their names with these rows.
    lbGroups.SetItems(TStringList(CommaTextToItems(ConfigList)));
    cbAction.SetItemIndex(kStarterNone);
    FActErr = 0;
    FIniPath.clear();
    cbWriteLog.SetChecked(false);
    cbTerminate.SetChecked(false);
    // Under Wayland alone no program can list the others' windows.
    cbTerminate.SetHint(AppWindowSystem() == TAppWindowSystem::awWaylandOnly
                            ? Tr("Running programs cannot be listed under Wayland: this option terminates no program.")
                            : QString());
    // Comes before SetStarterOptions, which looks at the visibility to decide whether a lock
    // switch may be taken over.
    cbLockScreen.SetVisible(AShowLock);
    cbLockScreen.SetChecked(false);
    // Touches only what the command line mentions, which is why every option was put back to its
    // default above.
    SetStarterOptions(*this, CmdLine);
    UpdateIniPathLabel();
    // Runs last so that a "/term" read together with no action or "/prompt" is cleared again.
    ActionChange();
}

bool TShortcutDialog::Execute(const QString &ATitle, const QString &ACaption, bool AShowLock,
                              const QString &ConfigList, QString &AName, QString &CmdLine, const QString &APrompt)
{
    Setup(ATitle, ACaption, AShowLock, ConfigList, AName, CmdLine, APrompt);
    // A copy, so installing another view while this one is open does not destroy the function that
    // is running.
    const TShortcutDialogView view = InstalledView();
    if (!view)
        return false;
    // The dialog is reused: forget the result of the last run without
    // telling a view to close.
    const auto onClose = std::exchange(OnCloseModal, nullptr);
    CloseModal(mrNone);
    OnCloseModal = onClose;
    view(*this);
    // A view that returns without closing the dialog leaves mrNone, which counts as a refusal just
    // like Cancel.
    if (ModalResult() != mrOk)
        return false;
    AName = edName.Text();
    CmdLine = CommandLine();
    return true;
}

QString TShortcutDialog::CommandLine() const
{
    // With the groups Daily and My Docs selected the result is: Daily "My Docs" /force, followed
    // by the chosen switches.
    QString s;
    for (int row : lbGroups.SelectedRows())
        s += QuoteArgument(lbGroups.Strings(row)) + QLatin1Char(' ');
    return s + GetStarterOptions(*this);
}

QString TShortcutDialog::SettingsPathText(int MaxChars) const
{
    return ShortenPath(FIniPath.isEmpty() ? SettingsFolder : FIniPath, MaxChars);
}

void TShortcutDialog::UpdateIniPathLabel()
{
    laIniPath.SetHint(FIniPath.isEmpty() ? SettingsFolder : FIniPath);
    laIniPath.SetCaption(SettingsPathText(IniPathChars));
}

void TShortcutDialog::ActionChange()
{
    // Programs are ended only before the computer sleeps, logs off or
    // powers down, where they would be interrupted anyway.
    const bool enable = cbAction.ItemIndex() > kStarterPrompt;
    cbTerminate.SetEnabled(enable);
    // The tick is lost, not hidden: going from Standby to None and back to Standby leaves the
    // option off.
    if (!enable)
        cbTerminate.SetChecked(false);
}

void TShortcutDialog::OkClick()
{
    // Shows the message first and moves the focus afterwards. The dialog stays open because the
    // callers return without reaching CloseModal.
    const auto refuse = [this](const QString &AText, TControlState &AControl) {
        ShowErrorBox(AText, 0);
        if (OnFocusControl)
            OnFocusControl(AControl);
    };
    if (lbGroups.SelCount() == 0) {
        refuse(Tr("Please select at least one backup group!"), lbGroups);
        return;
    }
    // With the name edit hidden nothing is checked, and Execute still returns whatever text it
    // holds.
    if (edName.Visible()) {
        const QString name = edName.Text();
        // A name of blanks only names nothing either.
        if (name.trimmed().isEmpty()) {
            refuse(Tr("Please specify a name for this task!"), edName);
            return;
        }
        if (!HasValidFileNameChars(name)) {
            refuse(GuardedFormat(Tr("\"%s\" contains invalid characters (%s)!"), name, InvalidNameCharsText()),
                   edName);
            return;
        }
    }
    CloseModal(mrOk);
}

void SetStarterOptions(TShortcutDialog &Dialog, const QString &CmdLine)
{
    // Indexed by the position in kEndKeywords, so both lists must change together. The last two
    // keywords both mean Shutdown, and the writer uses one word for either.
    static constexpr std::array<int, 4> endActions = {kStarterLogoff, kStarterRestart, kStarterShutdown,
                                                      kStarterShutdown};
    for (const QString &token : SplitCommandLine(CmdLine)) {
        // Anything that is no switch is a group name. The first row equal to it apart from case is
        // selected; a name without a row is dropped and so missing from the next string written.
        if (!IsSwitchArgument(token)) {
            for (int i = 0; i < Dialog.lbGroups.Count(); ++i)
                if (Dialog.lbGroups.Strings(i).compare(token, Qt::CaseInsensitive) == 0) {
                    Dialog.lbGroups.SetSelected(i, true);
                    break;
                }
            continue;
        }
        TSwitchArg sw(token);
        const auto withValue = [&](const char *Keyword) { return sw.WithValue(Keyword); };
        const auto plain = [&](const char *Keyword) { return sw.Is(Keyword); };
        if (plain("prompt")) {
            Dialog.cbAction.SetItemIndex(kStarterPrompt);
        } else if (withValue("suspend")) {
            // An unknown keyword leaves the action as it was. Among several action switches the
            // last valid one wins.
            if (const int i = MatchKeyword(sw.Value(), kSuspendKeywords); i >= 0)
                Dialog.cbAction.SetItemIndex(i == 0 ? kStarterStandby : kStarterHibernate);
        } else if (withValue("end")) {
            if (const int i = MatchKeyword(sw.Value(), kEndKeywords); i >= 0)
                Dialog.cbAction.SetItemIndex(endActions[size_t(i)]);
        } else if (withValue("erractions")) {
            Dialog.FActErr = NumberOr(sw.Value(), 0);
        } else if (plain("term")) {
            Dialog.cbTerminate.SetChecked(true);
        } else if (plain("lockscreen")) {
            // Where the option is not offered the switch is ignored, so GetStarterOptions does not
            // write it back.
            if (Dialog.cbLockScreen.Visible())
                Dialog.cbLockScreen.SetChecked(true);
        } else if (withValue("ini")) {
            Dialog.FIniPath = sw.Value();
        } else if (withValue("logmode")) {
            // A value that is no number counts as 1 and turns logging on; 0 turns it off.
            Dialog.cbWriteLog.SetChecked(NumberOr(sw.Value(), 1) != 0);
        }
        // Other switches ("/force") are the starter's own.
    }
}

QString GetStarterOptions(const TShortcutDialog &Dialog)
{
    // No leading blank here, because CommandLine puts one after each group; the switches appended
    // below bring their own.
    QString s = QStringLiteral("/force");
    if (!Dialog.FIniPath.isEmpty())
        s += QuotedValueSwitch(QStringLiteral("ini"), Dialog.FIniPath);
    if (Dialog.cbWriteLog.Checked())
        s += CmdLineIntSwitch(QStringLiteral("logmode"), 1);
    if (Dialog.cbLockScreen.Checked())
        s += CmdLineSwitch(QStringLiteral("lockscreen"));
    const int action = Dialog.cbAction.ItemIndex();
    switch (action) {
    case kStarterPrompt:
        s += CmdLineSwitch(QStringLiteral("prompt"));
        break;
    case kStarterStandby:
        s += QuotedValueSwitch(QStringLiteral("suspend"), QStringLiteral("standby"));
        break;
    case kStarterHibernate:
        s += QuotedValueSwitch(QStringLiteral("suspend"), QStringLiteral("hibernate"));
        break;
    case kStarterLogoff:
        s += QuotedValueSwitch(QStringLiteral("end"), QStringLiteral("logoff"));
        break;
    case kStarterShutdown:
        s += QuotedValueSwitch(QStringLiteral("end"), QStringLiteral("shutdown"));
        break;
    case kStarterRestart:
        s += QuotedValueSwitch(QStringLiteral("end"), QStringLiteral("restart"));
        break;
    default:
        break;
    }
    // The starter ends the programs before every one of these actions,
    // standby and hibernate included.
    if (action >= kStarterStandby && action <= kStarterRestart && Dialog.cbTerminate.Checked())
        s += CmdLineSwitch(QStringLiteral("term"));
    if (Dialog.FActErr > 0)
        s += CmdLineIntSwitch(QStringLiteral("erractions"), Dialog.FActErr);
    return s;
}

} // namespace vl
