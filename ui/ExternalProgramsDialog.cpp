/*
 * Holds the state and rules of a dialog that edits two commands, one run before a backup and one
 * after it, without drawing anything itself. Setup unpacks the two records into controls, the view
 * runs the dialog, and after OK Finish packs the controls back into the same integer bit fields.
 * Both commands go through the same methods, which take the control group and, where the two
 * differ, a flag. Changing a command text triggers console detection, so loading has to set the
 * stored flag afterwards. The recent commands are read by Init and written back by the destructor,
 * whichever way the dialog was closed.
 */
#include "ui/ExternalProgramsDialog.h"

#include "core/Exceptions.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/ShellUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "ui/EditHistList.h"
#include "ui/History.h"
#include "ui/InputDialogs.h"
#include "ui/Placement.h"
#include "ui/WindowMemory.h"

namespace vl {

namespace {

// The two lists share one ident and differ only by section; renaming any of these would leave
// lists that were already saved unread.
const QString kPreSection = QStringLiteral("PreCommands");
const QString kPostSection = QStringLiteral("PostCommands");
const QString kHistoryIdent = QStringLiteral("History");
const QChar kQuote = QLatin1Char('"');
const QChar kBlank = QLatin1Char(' ');

QString Quoted(const QString &AText)
{
    return kQuote + AText + kQuote;
}

// The folder part of a path with its trailing "/"; empty without one.
QString FolderOf(const QString &APath)
{
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : APath.left(slash + 1);
}

QString NameOf(const QString &APath)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; a path ending in a
    // slash gives an empty name.
    return APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
}

// The filter pair that fits the extension of AFile.
int FilterIndexOfFile(const QString &AFile)
{
    // The name is cut out first so that a dot in a folder, as in "/opt/app.d/run", is not taken
    // for the start of an extension.
    const QString ext = ExtensionOf(NameOf(AFile));
    return FilterIndexOfMask(ProgramFileFilter(), ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

// Whether an entry of a recent-command list, stored without the quotes
// it had as one quoted path, is such a path and needs them back. Entries
// with quotes or without blanks never do; a path that exists always does.
// A blank followed by "-" (a switch) or "/" (another absolute path) marks
// arguments. Otherwise the lists guess: before, one "." after the first
// character; after, an extension without blanks.
bool NeedsQuotes(const QString &AEntry, bool APost)
{
    if (AEntry.contains(kQuote) || !AEntry.contains(kBlank))
        return false;
    // Must come before the switch test: an existing file "/opt/a -b" is quoted although it
    // contains " -".
    if (XlFileExists(AEntry, true))
        return true;
    if (AEntry.contains(QLatin1String(" -")) || AEntry.contains(QLatin1String(" /")))
        return false;
    if (APost) {
        const QString ext = ExtensionOf(NameOf(AEntry));
        // Of paths that were not found, "/opt/my tool.sh" has the extension "sh" and is quoted,
        // while "/opt/run.sh all" yields "sh all", whose blank shows that arguments follow.
        return !ext.isEmpty() && !ext.contains(kBlank);
    }
    // "/opt/my tool.sh" has one dot and is quoted; "/opt/my tool" has none and is not. Skipping
    // the first character keeps the leading dot of "./my tool.sh" out of the count.
    return AEntry.mid(1).count(QLatin1Char('.')) == 1;
}

// The command as the recent-command list keeps it: a command that is one
// quoted string without its quotes.
QString HistoryText(const QString &ACommand)
{
    // The count of two matters: "/opt/my tool" in quotes loses them, but a quoted program followed
    // by a quoted argument also starts and ends with a quote and has four, so it stays whole.
    // ListChoice uses NeedsQuotes to put the quotes back.
    if (ACommand.size() >= 2 && ACommand.startsWith(kQuote) && ACommand.endsWith(kQuote) &&
        ACommand.count(kQuote) == 2)
        return ACommand.mid(1, ACommand.size() - 2);
    return ACommand;
}

void SaveCommandList(const QString &AIniName, const QString &ASection, const TComboBoxState &AList)
{
    WriteHistoryToIniFile(AIniName, ASection, kHistoryIdent, true, TStringList(AList.Items()), true);
}

} // namespace

void ResetExternalProg(int32_t ErrorLevel, TExternalProg &Prog)
{
    Prog.Command.clear();
    // Clears kWaitRun as well, so a reset program counts as switched off.
    Prog.Wait = 0;
    Prog.ErrorLevel = ErrorLevel;
}

QString ProgramOfCommand(const QString &ACommand)
{
    // Trimmed first, since a leading blank would otherwise end the program name at once and hide
    // an opening quote.
    const QString command = ACommand.trimmed();
    if (command.startsWith(kQuote)) {
        const qsizetype end = command.indexOf(kQuote, 1);
        // When the closing quote is absent, everything after the opening one is the program.
        // Otherwise, with the closing quote at index 5, the four characters from 1 to 4 are taken.
        return end < 0 ? command.mid(1) : command.mid(1, end - 1);
    }
    const qsizetype blank = command.indexOf(kBlank);
    return blank < 0 ? command : command.left(blank);
}

// The first and the last pair have the same mask "*"; what sets the first apart is
// ExecutablesFirst in BrowseRequest, so it has to stay in front.
QString ProgramFileFilter()
{
    // "Programs" lists executable files only (TOpenFileRequest).
    return TrDomain(kDialogsDomain, "Programs") + QStringLiteral("|*|") + TrDomain(kDialogsDomain, "Shell scripts") +
           QStringLiteral("|*.sh|") + TrDomain(kDialogsDomain, "Shortcuts") + QStringLiteral("|*.desktop|") +
           TrDomain(kDialogsDomain, "all") + QStringLiteral("|*");
}

// ---------------------------------------------------------------------------
// TAddProgramsDialog

TAddProgramsDialog::TAddProgramsDialog()
{
    Form.SetCaption(TrDomain(kDialogsDomain, "External programs"));
    OKBtn.SetCaption(TrDomain(kDialogsDomain, "OK"));
    CancelBtn.SetCaption(TrDomain(kDialogsDomain, "Cancel"));
    Pre.gb.CheckBox.SetCaption(TrDomain(kDialogsDomain, "Execute before backup:"));
    Post.gb.CheckBox.SetCaption(TrDomain(kDialogsDomain, "Execute after backup:"));
    Pre.CommandBtn.SetHint(TrDomain(kDialogsDomain, "Select program to be executed before backup"));
    Post.CommandBtn.SetHint(TrDomain(kDialogsDomain, "Select program to be executed after backup"));
    Pre.DropDownCount = 15;
    Post.DropDownCount = kDefaultDropDownCount;
    SetupProgram(Pre, false);
    SetupProgram(Post, true);

    laErrorLevel.SetCaption(
        TrDomain(kDialogsDomain, "Cancel backup if returned errorcode is equal to or greater than"));
    reErrorLevel.Name = QStringLiteral("reErrorLevel");
    // A threshold of 0 would match every exit code, success included, so the range starts at 1.
    reErrorLevel.SetMinValue(1);
    reErrorLevel.SetMaxValue(255);
    reErrorLevel.SetValue(1);
    udErrorLevel.Name = QStringLiteral("udErrorLevel");
    udErrorLevel.SetAssociate(&reErrorLevel);
    Pre.gb.AddControl(laErrorLevel);
    Pre.gb.AddControl(reErrorLevel);
    Pre.gb.AddControl(udErrorLevel);

    Label1.SetCaption(TrDomain(kDialogsDomain, "Do not run this program if "));
    cbCancel.SetCaption(TrDomain(kDialogsDomain, "backup was canceled by user"));
    cbError.SetCaption(TrDomain(kDialogsDomain, "backup had errors"));
    cbIdle.SetCaption(TrDomain(kDialogsDomain, "no files had to be backed up"));
    cbPostErrorLevel.SetCaption(TrDomain(kDialogsDomain, "Ignore returned errorcode"));
    // The casts give the list elements one common pointer type, which the braced list needs
    // because the controls have different classes.
    for (TControlState *control : {static_cast<TControlState *>(&Label1), static_cast<TControlState *>(&cbCancel),
                                   static_cast<TControlState *>(&cbError), static_cast<TControlState *>(&cbIdle),
                                   static_cast<TControlState *>(&cbPostErrorLevel)})
        Post.gb.AddControl(*control);

    cbEncrypt.SetCaption(TrDomain(kDialogsDomain, "Encrypt command lines in saved task"));

    // EditCmdList works on the list last passed to PopupOn, so the view has to call that before it
    // opens this menu.
    pmHistList.Add(TrDomain(kDialogsDomain, "Edit list ...")).OnClick = [this](TMenuItemState &) { EditCmdList(); };
    pmHistList.Add(QStringLiteral("-"));
    pmHistList.Add(TrDomain(kDialogsDomain, "Cancel"));

    OKBtn.OnClick = [this](TControlState &) {
        if (Accept())
            CloseModal(mrOk);
    };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

TAddProgramsDialog::~TAddProgramsDialog()
{
    // Without an INI file there is nowhere to save to, and the dialog simply had no stored
    // history.
    if (FIniName.isEmpty())
        return;
    // A destructor cannot pass the failure on; the lists are only lost.
    try {
        // Also reached after Cancel, so changes made through "Edit list ..." are kept even then; a
        // newly typed command enters its list only through Finish. Both writes share one try, so
        // if the first throws, the second is skipped.
        SaveCommandList(FIniName, kPreSection, Pre.edCmdList);
        SaveCommandList(FIniName, kPostSection, Post.edCmdList);
    } catch (const Exception &e) {
        WriteServiceLog(e.Message());
    }
}

void TAddProgramsDialog::SetupProgram(TProgramControls &AProgram, bool APost)
{
    // The handlers below hold a reference to this group and the dialog's own pointer. Pre and Post
    // are members, so both stay valid as long as the dialog is neither copied nor moved.
    TProgramControls &p = AProgram;
    p.edCmdList.SetHint(TrDomain(kDialogsDomain, "External programs"));
    p.PhBtn.SetHint(TrDomain(kDialogsDomain, "Insert placeholder"));
    p.rbWp.SetCaption(TrDomain(kDialogsDomain, "Wait until program terminates"));
    p.rbWt.SetCaption(TrDomain(kDialogsDomain, "Do not wait more than"));
    // LoadProgram relies on this joining: it checks one of the two buttons and leaves the other to
    // follow.
    JoinRadioButtons({&p.rbWp, &p.rbWt});
    p.rbWp.SetChecked(true);
    p.reTm.Name = APost ? QStringLiteral("rePostTm") : QStringLiteral("rePreTm");
    // 0 is excluded because in Wait it means waiting until the program ends, and 3600 fits below
    // kWaitTimeoutMask (4095), so a timeout cannot spill into the flag bits.
    p.reTm.SetMinValue(1);
    p.reTm.SetMaxValue(3600);
    p.reTm.SetValue(5);
    p.udTm.Name = APost ? QStringLiteral("udPostTm") : QStringLiteral("udPreTm");
    p.udTm.SetAlignButton(TUDAlignButton::udLeft);
    p.udTm.SetAssociate(&p.reTm);
    p.lbSeconds.SetCaption(TrDomain(kDialogsDomain, "seconds"));
    p.cbIgnore.SetCaption(TrDomain(kDialogsDomain, "Ignore timeout"));
    p.cbAdmin.SetCaption(TrDomain(kDialogsDomain, "Prompt to run as root"));
    p.cbConsole.SetCaption(TrDomain(kDialogsDomain, "Show console output if available"));
    // The timeout edit and its buttons are left to UpdateTimeout: they
    // also depend on the wait choice.
    for (TControlState *control :
         {static_cast<TControlState *>(&p.edCommand), static_cast<TControlState *>(&p.edCmdList),
          static_cast<TControlState *>(&p.CommandBtn), static_cast<TControlState *>(&p.PhBtn),
          static_cast<TControlState *>(&p.rbWp), static_cast<TControlState *>(&p.rbWt),
          static_cast<TControlState *>(&p.lbSeconds), static_cast<TControlState *>(&p.cbIgnore),
          static_cast<TControlState *>(&p.cbAdmin), static_cast<TControlState *>(&p.cbConsole)})
        p.gb.AddControl(*control);
    UpdateTimeout(p);

    // Attached after the starting values are set, so the calls above run none of these handlers.
    // Detection runs only when the group is switched on; switching it off leaves cbConsole as it
    // was.
    p.gb.OnCheckClick = [this, &p](TControlState &) {
        UpdateTimeout(p);
        if (p.gb.Checked())
            DetectConsole(p);
    };
    p.rbWp.OnClick = [this, &p](TControlState &) { UpdateTimeout(p); };
    p.rbWt.OnClick = p.rbWp.OnClick;
    p.edCommand.OnChange = [this, &p](TControlState &) { DetectConsole(p); };
    p.edCmdList.OnChange = [this, &p, APost](TControlState &) { ListChoice(p, APost); };
    p.CommandBtn.OnClick = [this, &p, APost](TControlState &) { Browse(p, APost); };
    p.PhBtn.OnClick = [this, &p](TControlState &) { InsertPlaceholder(p); };
}

void TAddProgramsDialog::UpdateTimeout(TProgramControls &AProgram)
{
    // Accept reads the enabled state set here to choose between reporting a bad timeout and
    // correcting it silently.
    const bool on = AProgram.gb.Checked() && AProgram.rbWt.Checked();
    AProgram.reTm.SetEnabled(on);
    AProgram.udTm.SetEnabled(on);
}

void TAddProgramsDialog::DetectConsole(TProgramControls &AProgram)
{
    // Overwrites the user's own choice in cbConsole each time the command text changes; only the
    // program part is examined, not its arguments.
    AProgram.cbConsole.SetChecked(IsConsoleProgram(ProgramOfCommand(AProgram.edCommand.Text())));
}

void TAddProgramsDialog::Init(const QString &AIniName)
{
    // The first file wins: a later call is ignored, so the destructor writes to the same file the
    // lists were read from.
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    for (auto [list, section] : {std::pair{&Pre.edCmdList, kPreSection}, std::pair{&Post.edCmdList, kPostSection}}) {
        TStringList entries(list->Items());
        ReadHistoryFromIniFile(FIniName, section, kHistoryIdent, entries, true);
        list->SetItems(entries.Texts());
    }
}

void TAddProgramsDialog::LoadProgram(TProgramControls &AProgram, const TExternalProg &AProg)
{
    TProgramControls &p = AProgram;
    // In this order: the command and the group run the console detection,
    // the stored flag has the last word.
    p.edCommand.SetText(AProg.Command);
    p.gb.SetChecked((AProg.Wait & kWaitRun) != 0);
    p.cbIgnore.SetChecked((AProg.Wait & kWaitIgnoreTimeout) != 0);
    p.cbAdmin.SetChecked((AProg.Wait & kWaitAsAdmin) != 0);
    p.cbConsole.SetChecked((AProg.Wait & kWaitShowConsole) != 0);
    // For example, Wait 0x301E means run, show the console, and wait 0x1E = 30 seconds, while
    // 0x2000 means run and wait until the program ends. In the second case reTm keeps its earlier
    // value.
    const int timeout = AProg.Wait & kWaitTimeoutMask;
    if (timeout != 0) {
        p.rbWt.SetChecked(true);
        p.reTm.SetValue(timeout);
    } else {
        p.rbWp.SetChecked(true);
    }
    // Done last because it depends on both the group's check and the radio choice.
    UpdateTimeout(p);
}

void TAddProgramsDialog::Setup(const QString &APath, const TExternalProg &PreCmd, const TExternalProg &PostCmd,
                               int Encrypt)
{
    // Serves only as the start folder for browsing while no command offers a better one.
    FPath = APath;
    LoadProgram(Pre, PreCmd);
    LoadProgram(Post, PostCmd);
    reErrorLevel.SetValue(PreCmd.ErrorLevel);
    // For this program ErrorLevel is a set of bits, not a threshold: 5 = 1 + 4 checks cbCancel and
    // cbIdle.
    cbCancel.SetChecked((PostCmd.ErrorLevel & kSkipAfterCancel) != 0);
    cbError.SetChecked((PostCmd.ErrorLevel & kSkipAfterErrors) != 0);
    cbIdle.SetChecked((PostCmd.ErrorLevel & kSkipAfterIdle) != 0);
    cbPostErrorLevel.SetChecked((PostCmd.ErrorLevel & kIgnoreErrorLevel) != 0);
    // The visibility also records whether the caller passed a choice at all; Finish tests it
    // before writing Encrypt.
    cbEncrypt.SetVisible(Encrypt >= 0);
    cbEncrypt.SetChecked(Encrypt > 0);
}

bool TAddProgramsDialog::Accept()
{
    // As when the focus leaves the edit: a value outside its range must
    // not be stored.
    for (TRangeEdit *edit : {&Pre.reTm, &Post.reTm, &reErrorLevel}) {
        // A bad timeout may be left behind when the user switches to rbWp. Reporting it would
        // demand a correction in an edit that cannot be entered.
        if (!edit->Enabled()) {
            // Out of the user's reach: brought into the range silently.
            edit->SetValue(edit->Value());
            continue;
        }
        try {
            // Throws when the value is out of range. The first bad edit ends the loop, so the user
            // sees one error at a time, with the focus on its cause.
            edit->Exit();
        } catch (const EUserRangeError &e) {
            ShowErrorBox(e.Message(), 0);
            if (FocusControl)
                FocusControl(*edit);
            return false;
        }
    }
    return true;
}

void TAddProgramsDialog::StoreProgram(TProgramControls &AProgram, TExternalProg &AProg)
{
    TProgramControls &p = AProgram;
    AProg.Command = p.edCommand.Text();
    // The history gets the text without its outer quotes, even when the group is unchecked.
    AddComboHistory(p.edCmdList, HistoryText(AProg.Command), p.DropDownCount);
    // Has to precede the kWaitRun test below, so that an empty command is never stored as one to
    // run.
    if (AProg.Command.isEmpty())
        p.gb.SetChecked(false);
    // With 30 seconds, the group and cbAdmin checked, the result is 0x1E + 0x2000 + 0x8000 =
    // 0xA01E.
    int32_t wait = p.rbWp.Checked() ? 0 : int32_t(p.reTm.Value()) & kWaitTimeoutMask;
    if (p.gb.Checked())
        wait |= kWaitRun;
    // These flags and the timeout are stored whether or not the group is checked, so a program
    // that is switched off keeps its settings for later.
    if (p.cbIgnore.Checked())
        wait |= kWaitIgnoreTimeout;
    if (p.cbAdmin.Checked())
        wait |= kWaitAsAdmin;
    if (p.cbConsole.Checked())
        wait |= kWaitShowConsole;
    AProg.Wait = wait;
}

void TAddProgramsDialog::Finish(TExternalProg &PreCmd, TExternalProg &PostCmd, int &Encrypt)
{
    StoreProgram(Pre, PreCmd);
    StoreProgram(Post, PostCmd);
    // StoreProgram leaves ErrorLevel alone because its meaning differs between the two programs;
    // it is filled in here for each.
    PreCmd.ErrorLevel = int32_t(reErrorLevel.Value());
    int32_t level = 0;
    if (cbCancel.Checked())
        level |= kSkipAfterCancel;
    if (cbError.Checked())
        level |= kSkipAfterErrors;
    if (cbIdle.Checked())
        level |= kSkipAfterIdle;
    if (cbPostErrorLevel.Checked())
        level |= kIgnoreErrorLevel;
    PostCmd.ErrorLevel = level;
    // While the box is hidden, Encrypt keeps the negative value the caller passed.
    if (cbEncrypt.Visible())
        Encrypt = cbEncrypt.Checked() ? 1 : 0;
}

bool TAddProgramsDialog::Execute(const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd, int &Encrypt)
{
    Setup(APath, PreCmd, PostCmd, Encrypt);
    // The result is read right after this call, so the view may return only once the dialog has
    // been closed.
    ValueDialogViews().ExecuteAddPrograms(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(PreCmd, PostCmd, Encrypt);
    return true;
}

bool TAddProgramsDialog::Execute(const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd)
{
    // A negative value hides cbEncrypt; the variable only satisfies the reference parameter and is
    // dropped afterwards.
    int encrypt = -1;
    return Execute(APath, PreCmd, PostCmd, encrypt);
}

void TAddProgramsDialog::ListChoice(TProgramControls &AProgram, bool APost)
{
    const int index = AProgram.edCmdList.ItemIndex();
    // No row is chosen, so the command stays as it is.
    if (index < 0)
        return;
    QString entry = AProgram.edCmdList.Items().at(index);
    if (NeedsQuotes(entry, APost))
        entry = Quoted(entry);
    AProgram.edCommand.SetText(entry);
}

TOpenFileRequest TAddProgramsDialog::BrowseRequest(bool APost) const
{
    TOpenFileRequest request;
    request.Title = APost ? TrDomain(kDialogsDomain, "Select program to be executed after backup")
                          : TrDomain(kDialogsDomain, "Select program to be executed before backup");
    request.Filter = ProgramFileFilter();
    request.ExecutablesFirst = true;
    request.InitialDir = FPath;
    request.FilterIndex = 1;
    const QString own = (APost ? Post : Pre).edCommand.Text();
    const QString before = Pre.edCommand.Text();
    if (!own.isEmpty()) {
        // With "/opt/my tools/run.sh" in quotes and then -q, the program is the bare path, the
        // start folder "/opt/my tools/" and the file name "run.sh".
        const QString program = ProgramOfCommand(own);
        request.InitialDir = FolderOf(program);
        request.FileName = NameOf(program);
        request.FilterIndex = FilterIndexOfFile(program);
    } else if (APost && !before.isEmpty()) {
        // The after-program most likely sits beside the before-program.
        const QString program = ProgramOfCommand(before);
        // Only the folder and the filter are borrowed; the file name stays empty, as this is to be
        // a different program.
        request.InitialDir = FolderOf(program);
        request.FilterIndex = FilterIndexOfFile(program);
    }
    return request;
}

void TAddProgramsDialog::Browse(TProgramControls &AProgram, bool APost)
{
    QString file;
    // Cancelling leaves the command untouched; a picked file replaces the whole text, including
    // any arguments.
    if (!ValueDialogViews().OpenFile(BrowseRequest(APost), file) || file.isEmpty())
        return;
    // Setting the text runs the console detection.
    AProgram.edCommand.SetText(file.contains(kBlank) ? Quoted(file) : file);
}

void TAddProgramsDialog::BrowsePre()
{
    Browse(Pre, false);
}

void TAddProgramsDialog::BrowsePost()
{
    Browse(Post, true);
}

void TAddProgramsDialog::InsertPlaceholder(TProgramControls &AProgram)
{
    // Told apart by address, so callers must pass Pre or Post itself; a copy of Post would be
    // treated as Pre.
    const TPhType type = &AProgram == &Post ? TPhType::ptPostEx : TPhType::ptPreEx;
    const QString placeholder = SelectPlaceholder(BottomRightOf(AProgram.PhBtn), type, QString());
    if (placeholder.isEmpty())
        return;
    QString text = AProgram.edCommand.Text();
    // Without a view to report the selection, the placeholder is appended at the end.
    auto [start, length] = SelectionOf ? SelectionOf(AProgram.edCommand) : std::pair<int, int>(int(text.size()), 0);
    // Start is limited first because the limit for the length depends on it: in a text of 10
    // characters, (8, 5) becomes (8, 2).
    start = std::clamp(start, 0, int(text.size()));
    length = std::clamp(length, 0, int(text.size()) - start);
    text.replace(start, length, placeholder);
    AProgram.edCommand.SetText(text);
    // The caret position counts in the new text, so the text must be set first. A 4-character
    // placeholder inserted at 8 puts the caret at 12.
    if (FocusEdit)
        FocusEdit(AProgram.edCommand, start + int(placeholder.size()));
}

void TAddProgramsDialog::EditCmdList()
{
    if (!FPopupList)
        return;
    TComboBoxState &list = *FPopupList;
    // Edited as a copy, so the combo box changes only when the list dialog returns true; the INI
    // file follows in the destructor.
    TStringList entries(list.Items());
    if (EditHistoryList(BottomLeftOf(list, 0, 0), QString(), list.Hint(), entries))
        list.SetItems(entries.Texts());
}

bool TAddProgramsDialog::ShowHints()
{
    return VlSettings.ViewSettings.ShowToolTips;
}

void TAddProgramsDialog::ShowHelp()
{
    ShowHelpTopic(THelpTopic::htOptionsExt);
}

bool EditExternalPrograms(const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd, int &Encrypt)
{
    // Lives only for this call: its destructor saves the lists on return, and the next call reads
    // them again.
    TAddProgramsDialog dialog;
    dialog.Init(IniFileName);
    return dialog.Execute(APath, PreCmd, PostCmd, Encrypt);
}

} // namespace vl
