/*
 * Runs three dialogs that edit security copy settings: for older file versions during a backup,
 * for items to be deleted during a synchronization, and for recognizing such copies on restore,
 * verify or cleanup. Each Execute follows one path: Setup copies the record into the controls, a
 * view shows the dialog, and only on mrOk does Finish write the controls back, so a cancelled
 * dialog leaves the caller's record as it was. The first two share a base that maps the four
 * location buttons to a TSecDirMode and refuses to close on an invalid prefix or suffix. Their
 * change handlers keep dependent controls in step, and Setup calls the same handlers last to reach
 * a consistent start.
 */
#include "backup/editor/SecCopyDialogs.h"

#include "backup/editor/BackupDialogViews.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/WindowMemory.h"

#include <algorithm>

namespace vl {

namespace {

QString InvalidSuffixMessage()
{
    return Tr("Invalid suffix for backup copies!");
}

// The value an attached edit shows, inside its range.
int EditValue(TRangeEdit &AEdit)
{
    // Reading through the clamp keeps a half-typed or oversized number out of the settings: with
    // the range 1 to 99, a 0 reads as 1 and 250 as 99. std::clamp needs the minimum not to exceed
    // the maximum, which SetupRange and CounterChange both keep.
    return int(std::clamp(AEdit.Value(), AEdit.MinValue(), AEdit.MaxValue()));
}

void SetupRange(TRangeEdit &AEdit, TNumUpDown &AUpDown, int AMin, int AMax)
{
    AEdit.SetMaxValue(AMax);
    AEdit.SetMinValue(AMin);
    AUpDown.SetAssociate(&AEdit);
}

// Looks for the three date and time placeholders in either letter case. The history placeholder is
// not among them, since it belongs to the numbered copies that these three rule out.
bool HasSuffixPlaceholder(const QString &AText)
{
    for (const QString &ph : {kFileDatePh, kBackupDatePh, kBackupTimePh})
        if (AText.contains(ph, Qt::CaseInsensitive))
            return true;
    return false;
}

// The buttons show what they insert.
void SetPlaceholderCaptions(TButtonState &AFileDate, TButtonState &ABackupDate, TButtonState &ABackupTime)
{
    AFileDate.SetCaption(kFileDatePh);
    ABackupDate.SetCaption(kBackupDatePh);
    ABackupTime.SetCaption(kBackupTimePh);
}

// Appends a placeholder to an edit and puts the focus there to go on typing.
void AppendPlaceholder(TEditState &AEdit, const QString &APlaceholder,
                       const std::function<void(TControlState &AControl)> &AFocusControl)
{
    AppendToEdit(AEdit, APlaceholder);
    // The view may not have set the callback, and calling an empty std::function throws.
    if (AFocusControl)
        AFocusControl(AEdit);
}

// A security-copy folder is named prefix + directory suffix: it must be a
// single folder name, since a separator or "." / ".." would put the copies
// (or a synchronisation's renamed folders) outside the destination.
bool IsFolderName(const QString &APrefix, const QString &ADirSuffix)
{
    // The joined name is tested as well as the prefix, because two parts can add up to something
    // neither is alone: "." and "." give "..".
    return HasValidFileNameChars(APrefix) && IsRegularDirName(APrefix + ADirSuffix);
}

} // namespace

// ---- TSecCopyDialog -------------------------------------------------------

TSecCopyDialog::TSecCopyDialog()
{
    rbOrg.SetCaption(Tr("Leave in original directory"));
    rbDir.SetCaption(Tr("Move to subdirectory"));
    rbSepDir.SetCaption(Tr("Move to separate directory"));
    rbRoot.SetCaption(Tr("Move to subdirectory in root"));
    laDirPrefix.SetCaption(Tr("Directory prefix:"));
    edPrefix.SetHint(Tr("Prefix"));
    cbSepDrives.SetCaption(Tr("Separated by drive"));
    edtSuffix.SetHint(Tr("Suffix"));
    btnFDate.SetHint(Tr("Insert placeholder for file timestamp"));
    btnBDate.SetHint(Tr("Insert placeholder for backup date"));
    btnBTime.SetHint(Tr("Insert placeholder for backup time"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));

    SetPlaceholderCaptions(btnFDate, btnBDate, btnBTime);
    // CheckLocation only ever checks one button and unchecks none, so it relies on the four being
    // joined into one group here.
    JoinRadioButtons({&rbOrg, &rbDir, &rbSepDir, &rbRoot});
    // The handlers capture this, so they stay bound to this very object; a copy of the dialog
    // would still act on the first one.
    btnFDate.OnClick = [this](TControlState &) { InsertPlaceholder(edtSuffix, kFileDatePh); };
    btnBDate.OnClick = [this](TControlState &) { InsertPlaceholder(edtSuffix, kBackupDatePh); };
    btnBTime.OnClick = [this](TControlState &) { InsertPlaceholder(edtSuffix, kBackupTimePh); };
    OKBtn.OnClick = [this](TControlState &) { OkClick(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TSecCopyDialog::InsertPlaceholder(TEditState &AEdit, const QString &APlaceholder)
{
    // FocusControl is read at the click, not at construction, so a view may set it after the
    // dialog has been built.
    AppendPlaceholder(AEdit, APlaceholder, FocusControl);
}

// With the original directory no folder is named, so the prefix controls disappear. Both OkClick
// methods later read edPrefix.Visible(): one to decide whether the prefix is checked at all, the
// other to choose which prefix box gets the focus.
void TSecCopyDialog::ShowDirPrefix()
{
    const bool org = rbOrg.Checked();
    for (TControlState *c : std::initializer_list<TControlState *>{&edPrefix, &edtDir, &laDirPrefix})
        c->SetVisible(!org);
}

// Maps a stored mode to its button. Both root modes share rbRoot; what tells them apart is the
// state of cbSepDrives, which the caller has to set itself.
void TSecCopyDialog::CheckLocation(TSecDirMode AMode)
{
    switch (AMode) {
    case TSecDirMode::sdSubDir:
        rbDir.SetChecked(true);
        break;
    case TSecDirMode::sdSepDir:
        rbSepDir.SetChecked(true);
        break;
    case TSecDirMode::sdRootDir:
    case TSecDirMode::sdRootDrive:
        rbRoot.SetChecked(true);
        break;
    // Modes without a case of their own end here, sdNone and sdRootDate among them.
    // TSuffixDialog::Setup therefore handles sdRootDate before it would call this method.
    default:
        rbOrg.SetChecked(true);
        break;
    }
}

// The reverse of CheckLocation. The root button alone does not say which root mode is meant, so
// the caller works that out from its check boxes and passes it as ARootMode; it is ignored when
// another button is checked.
TSecDirMode TSecCopyDialog::CheckedLocation(TSecDirMode ARootMode) const
{
    if (rbDir.Checked())
        return TSecDirMode::sdSubDir;
    if (rbSepDir.Checked())
        return TSecDirMode::sdSepDir;
    if (rbRoot.Checked())
        return ARootMode;
    return TSecDirMode::sdNone;
}

// AFailed is the first control that broke a rule, or null when all passed. On failure the dialog
// stays open with the focus on that control; the result tells whether it was closed.
bool TSecCopyDialog::CloseUnlessFailed(TControlState *AFailed)
{
    if (AFailed) {
        ShowErrorBox(InvalidSuffixMessage(), 0);
        if (FocusControl)
            FocusControl(*AFailed);
        return false;
    }
    CloseModal(mrOk);
    return true;
}

// ---- TSuffixDialog --------------------------------------------------------

TSuffixDialog::TSuffixDialog()
{
    Form.SetCaption(Tr("Security copies during backups"));
    gbLocation.SetCaption(Tr("Location for older file versions"));
    cbUseBuDate.SetCaption(Tr("Separated by backup date"));
    gbFiles.SetCaption(Tr("Rename older file versions"));
    laSuffix.SetCaption(Tr("Filename suffix:"));
    gbAge.SetCaption(Tr("Maximum age of older versions"));
    laWeeks.SetCaption(Tr("weeks"));
    laAgeNote.SetCaption(Tr("Set to 0 to retain all older versions"));
    gbHistory.SetCaption(Tr("History copies"));
    laMaxCounter.SetCaption(Tr("Maximum number:"));
    laMinCounter.SetCaption(Tr("Minimum number:"));
    for (TControlState *c : std::initializer_list<TControlState *>{&edMaxCounter, &udMaxCounter, &edMinCounter,
                                                                   &udMinCounter})
        c->SetHint(Tr("Number of legacy copies to be kept"));
    laHistNote.SetCaption(Tr("For automatic history copies no placeholders are allowed, use a fixed suffix."));

    edAge.Name = QStringLiteral("edAge");
    udAge.Name = QStringLiteral("udAge");
    edMaxCounter.Name = QStringLiteral("edMaxCounter");
    udMaxCounter.Name = QStringLiteral("udMaxCounter");
    edMinCounter.Name = QStringLiteral("edMinCounter");
    udMinCounter.Name = QStringLiteral("udMinCounter");
    // An age of 0 is allowed because it means that versions are kept without limit, while the
    // counts start at 1. The upper limit of edMinCounter is only a starting value: CounterChange
    // lowers it to the current maximum.
    SetupRange(edAge, udAge, 0, 999);
    SetupRange(edMaxCounter, udMaxCounter, 1, 99);
    SetupRange(edMinCounter, udMinCounter, 1, 99);

    // The handlers are attached after the ranges are set, so none of them can run while the
    // controls are still being prepared.
    for (TRadioButtonState *rb : {&rbOrg, &rbDir, &rbSepDir, &rbRoot})
        rb->OnClick = [this](TControlState &) { LocationClick(); };
    cbUseBuDate.OnClick = [this](TControlState &) { UseBuDateClick(); };
    edtSuffix.OnChange = [this](TControlState &) { SuffixChange(); };
    edMaxCounter.OnChange = [this](TControlState &) { CounterChange(); };
    edMinCounter.OnChange = [this](TControlState &) { CounterChange(); };
    edAge.OnChange = [this](TControlState &) { AgeChange(); };
}

// Puts the default suffix from the global settings into an empty box and leaves typed text alone,
// so the handlers can call it repeatedly.
void TSuffixDialog::FillEmptySuffix()
{
    if (edtSuffix.Text().isEmpty())
        edtSuffix.SetText(VlSettings.SecCopySettings.BakSuffix);
}

// A click on a location starts its sub-choices afresh: both check boxes are cleared, even when the
// root is chosen again. The drive choice shows only for the root and only if the caller allowed it
// through ASepDrives.
void TSuffixDialog::LocationClick()
{
    ShowDirPrefix();
    const bool root = rbRoot.Checked();
    cbUseBuDate.SetVisible(root);
    cbUseBuDate.SetChecked(false);
    FillEmptySuffix();
    cbSepDrives.SetVisible(root && FSepDrives);
    cbSepDrives.SetEnabled(root);
    cbSepDrives.SetChecked(false);
}

// Switches between whole backups per date and renamed single files. Choosing by date empties the
// suffix, so switching back brings the default suffix and not the text typed before.
void TSuffixDialog::UseBuDateClick()
{
    const bool byDate = cbUseBuDate.Checked();
    gbFiles.SetVisible(!byDate);
    gbHistory.SetVisible(!byDate);
    if (byDate) {
        // A folder per backup date holds whole backups, no renamed files.
        cbSepDrives.SetChecked(true);
        // Locked as well as checked: a folder per backup date always goes with separation by
        // drive. Finish has to allow for both boxes being checked at once.
        cbSepDrives.SetEnabled(false);
        edtSuffix.SetText(QString());
        gbAge.SetCaption(Tr("Maximum age of backup"));
    } else {
        cbSepDrives.SetEnabled(true);
        cbSepDrives.SetChecked(false);
        FillEmptySuffix();
        gbAge.SetCaption(Tr("Maximum age of older versions"));
    }
}

// One half of a mutual exclusion: a suffix with a date or time placeholder locks the maximum
// count, and CounterChange locks the placeholder buttons once the count exceeds 1.
void TSuffixDialog::SuffixChange()
{
    // A numbered history needs a fixed suffix.
    const bool fixed = !HasSuffixPlaceholder(edtSuffix.Text());
    for (TControlState *c : std::initializer_list<TControlState *>{&edMaxCounter, &udMaxCounter, &laMaxCounter})
        c->SetEnabled(fixed);
}

// Placeholders are offered only for a single copy. With a maximum of 5 the three buttons go off
// and an empty suffix gets the default, because numbered copies need a fixed text.
void TSuffixDialog::CounterChange()
{
    const int maxCount = EditValue(edMaxCounter);
    const bool placeholders = maxCount == 1 && gbFiles.Enabled();
    btnBDate.SetEnabled(placeholders);
    btnBTime.SetEnabled(placeholders);
    // The file time needs more than the other two: rbSepDir is visible only when the target is
    // neither FTP nor zip.
    btnFDate.SetEnabled(placeholders && rbSepDir.Visible());
    if (!placeholders)
        FillEmptySuffix();
    // The minimum may not exceed the maximum: if the maximum drops to 5, a minimum of 7 is read as
    // 5 by EditValue. AgeChange must follow the button updates, as it reads the state of btnBDate.
    edMinCounter.SetMaxValue(maxCount);
    AgeChange();
}

// A disabled btnBDate serves as the sign for numbered copies. With a maximum of 5 and an age of 4
// weeks the minimum can be edited; with an age of 0 nothing expires, and it is locked.
void TSuffixDialog::AgeChange()
{
    // A minimum only counts for copies numbered and removed by age.
    const bool minimum = !btnBDate.Enabled() && EditValue(edAge) > 0;
    for (TControlState *c : std::initializer_list<TControlState *>{&edMinCounter, &udMinCounter, &laMinCounter})
        c->SetEnabled(minimum);
}

void TSuffixDialog::Setup(TBakOptions AOptions, bool ASepDrives, const TSecSettings &ABakSec)
{
    FSepDrives = ASepDrives;
    edtDir.SetText(ABakSec.DirSuffix);
    gbAge.SetVisible(AOptions != TBakOptions::boFTP);
    // False for FTP, which has just hidden the age group, and for zip; both then offer only the
    // original directory and a subdirectory.
    const bool separate = gbAge.Visible() && AOptions != TBakOptions::boZip;
    rbSepDir.SetVisible(separate);
    rbRoot.SetVisible(separate);
    // Works on a copy of the mode, since the record must stay unchanged until OK. The comparison
    // below depends on the declared order of TSecDirMode: whatever ranks above sdSubDir is reduced
    // to it.
    TSecDirMode mode = ABakSec.DirMode;
    // Without the separate and root choices a subdirectory is the furthest.
    if (!separate && int(mode) > int(TSecDirMode::sdSubDir))
        mode = TSecDirMode::sdSubDir;
    if (!ASepDrives && mode == TSecDirMode::sdRootDrive)
        mode = TSecDirMode::sdRootDir;

    edPrefix.SetText(ABakSec.DirPrefix);
    for (TButtonState *b : {&btnFDate, &btnBDate, &btnBTime})
        b->SetVisible(AOptions != TBakOptions::boZip);

    // Both of these modes need rbRoot plus particular check boxes, so they bypass CheckLocation.
    // The button comes first because its click handler, LocationClick, clears the two boxes that
    // are set below.
    if (mode == TSecDirMode::sdRootDate || mode == TSecDirMode::sdRootDrive) {
        rbRoot.SetChecked(true);
        cbUseBuDate.SetVisible(true);
        cbUseBuDate.SetChecked(mode == TSecDirMode::sdRootDate);
        cbSepDrives.SetVisible(ASepDrives);
        cbSepDrives.SetEnabled(mode == TSecDirMode::sdRootDrive);
        cbSepDrives.SetChecked(true);
    } else {
        cbUseBuDate.SetVisible(false);
        cbSepDrives.SetVisible(false);
        cbSepDrives.SetEnabled(true);
        cbSepDrives.SetChecked(false);
        CheckLocation(mode);
    }

    // Undoes what Finish adds for numbered copies: a stored "bak-#" loses the "#", then the "-",
    // and shows as "bak". A bare "#" becomes empty, and CounterChange below then fills in the
    // default suffix.
    if (ABakSec.MaxHist < 2)
        edtSuffix.SetText(ABakSec.FileSuffix);
    else
        edtSuffix.SetText(StripTrailingChar(StripTrailingChar(ABakSec.FileSuffix, QLatin1Char('#')), QLatin1Char('-')));
    edMaxCounter.SetValue(ABakSec.MaxHist);
    edMinCounter.SetValue(ABakSec.MinHist);
    edAge.SetValue(ABakSec.AgeInWeeks);
    // Called directly so that the enabled states are right even if the values set above raised no
    // change event. The suffix goes in before this point, as both handlers look at it.
    SuffixChange();
    CounterChange();
}

// Checks the suffix first, then the prefix, and reports only the first failure. An empty suffix is
// refused for the original directory, where the suffix alone tells a copy from its file; the
// prefix counts only while its box is visible.
bool TSuffixDialog::OkClick()
{
    const QString suffix = edtSuffix.Text();
    TControlState *failed = nullptr;
    // "#" marks the copy count where the suffix is stored.
    if ((rbOrg.Checked() && suffix.isEmpty()) || !HasValidFileNameChars(suffix) || suffix.contains(QLatin1Char('#')))
        failed = &edtSuffix;
    // An empty prefix would make every folder of the destination look like
    // one holding security copies.
    else if (edPrefix.Visible() && (edPrefix.Text().isEmpty() || !IsFolderName(edPrefix.Text(), edtDir.Text())))
        failed = &edPrefix;
    return CloseUnlessFailed(failed);
}

// Builds the stored suffix from the count. With a maximum of 1 the text is taken as typed; with 5,
// ".bak" loses its dot and gets the history placeholder appended, and an empty text becomes a bare
// "#". Setup takes these apart again.
void TSuffixDialog::Finish(TSecSettings &ABakSec)
{
    ABakSec.MaxHist = EditValue(edMaxCounter);
    ABakSec.MinHist = EditValue(edMinCounter);
    const QString text = edtSuffix.Text();
    if (ABakSec.MaxHist < 2)
        ABakSec.FileSuffix = text;
    else if (!text.isEmpty())
        ABakSec.FileSuffix = StripLeadingChar(text, QLatin1Char('.')) + kHistoryPh;
    else
        ABakSec.FileSuffix = QStringLiteral("#");
    ABakSec.AgeInWeeks = EditValue(edAge);
    // The date box must be tested first: choosing by date also checks cbSepDrives, so the other
    // order would turn each sdRootDate into sdRootDrive.
    ABakSec.DirMode = CheckedLocation(cbUseBuDate.Checked()  ? TSecDirMode::sdRootDate
                                      : cbSepDrives.Checked() ? TSecDirMode::sdRootDrive
                                                              : TSecDirMode::sdRootDir);
    // A folder per backup date holds whole backups, no renamed files.
    if (ABakSec.DirMode == TSecDirMode::sdRootDate)
        ABakSec.FileSuffix.clear();
    // For the original directory the prefix box is hidden, so the record keeps its own prefix and
    // gets the default only if it has none.
    if (ABakSec.DirMode != TSecDirMode::sdNone)
        ABakSec.DirPrefix = edPrefix.Text();
    else if (ABakSec.DirPrefix.isEmpty())
        ABakSec.DirPrefix = VlSettings.SecCopySettings.BakPrefix;
    // A run from the window uses the record as it stands.
    ABakSec.GetBDateSeparator();
}

// The view has to return only after the dialog is closed, since ModalResult is read right behind
// it. True means ABakSec was changed.
bool TSuffixDialog::Execute(TBakOptions AOptions, bool ASepDrives, TSecSettings &ABakSec)
{
    Setup(AOptions, ASepDrives, ABakSec);
    BackupDialogViews().ExecuteSuffix(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(ABakSec);
    return true;
}

void TSuffixDialog::ShowHelp()
{
    ShowHelpTopic(THelpTopic::htOptionsSave);
}

// ---- TSyncSuffixDialog ----------------------------------------------------

TSyncSuffixDialog::TSyncSuffixDialog()
{
    Form.SetCaption(Tr("Security copies during synchronization"));
    gbLocation.SetCaption(Tr("Location for files and directories to be deleted"));
    gbDirs.SetCaption(Tr("Rename directories to be deleted"));
    laPrefix1.SetCaption(Tr("Prefix"));
    edPrefix1.SetHint(Tr("Prefix"));
    laDirSuffix.SetCaption(Tr("Suffix"));
    edDirSuffix.SetHint(Tr("Suffix"));
    btnDirDate.SetHint(Tr("Insert placeholder for directory timestamp"));
    btnDirBDate.SetHint(Tr("Insert placeholder for backup date"));
    btnDirBTime.SetHint(Tr("Insert placeholder for backup time"));
    gbFiles.SetCaption(Tr("Rename files to be deleted"));
    laSuffix.SetCaption(Tr("Suffix"));

    SetPlaceholderCaptions(btnDirDate, btnDirBDate, btnDirBTime);
    for (TRadioButtonState *rb : {&rbOrg, &rbDir, &rbSepDir, &rbRoot})
        rb->OnClick = [this](TControlState &) { UpdateView(true); };
    // The prefix has two boxes, edPrefix beside the folder locations and edPrefix1 in the group
    // for renaming in place. UpdateView shows one of them at a time, and mirroring keeps their
    // texts equal, so the rest of the code can read edPrefix alone.
    edPrefix.OnChange = [this](TControlState &) { PrefixChange(edPrefix, edPrefix1); };
    edPrefix1.OnChange = [this](TControlState &) { PrefixChange(edPrefix1, edPrefix); };
    btnDirDate.OnClick = [this](TControlState &) { InsertPlaceholder(edDirSuffix, kFileDatePh); };
    btnDirBDate.OnClick = [this](TControlState &) { InsertPlaceholder(edDirSuffix, kBackupDatePh); };
    btnDirBTime.OnClick = [this](TControlState &) { InsertPlaceholder(edDirSuffix, kBackupTimePh); };
}

// Setting the other box's text can raise its own OnChange, which would copy straight back.
// FMirroring stops that second call.
void TSyncSuffixDialog::PrefixChange(TEditState &AFrom, TEditState &ATo)
{
    if (FMirroring)
        return;
    FMirroring = true;
    ATo.SetText(AFrom.Text());
    FMirroring = false;
}

// AClearSepDrives is true for a user's click and false from Setup, where the box has just been set
// from the stored mode. Items renamed in place need a suffix to stand out, so an empty one gets
// the default there.
void TSyncSuffixDialog::UpdateView(bool AClearSepDrives)
{
    ShowDirPrefix();
    const bool org = rbOrg.Checked();
    edPrefix1.SetVisible(org);
    laPrefix1.SetVisible(org);
    if (org && edtSuffix.Text().isEmpty())
        edtSuffix.SetText(VlSettings.SecCopySettings.SyncSuffix);
    cbSepDrives.SetVisible(rbRoot.Checked() && FSepDrives);
    if (AClearSepDrives)
        cbSepDrives.SetChecked(false);
}

// Reduces modes the target cannot offer before any button is checked: on a server the separate and
// root modes become sdSubDir, and without separation by drive sdRootDrive becomes sdRootDir.
void TSyncSuffixDialog::Setup(bool AIsFtp, bool ASepDrives, const TSecSettings &ASyncSec)
{
    FSepDrives = ASepDrives;
    edtDir.SetText(VlSettings.SecCopySettings.SyncSuffix);
    TSecDirMode mode = ASyncSec.DirMode;
    // A server has no separate folder tree, no folders in the root and no
    // time stamps to set.
    rbSepDir.SetVisible(!AIsFtp);
    rbRoot.SetVisible(!AIsFtp);
    btnDirDate.SetEnabled(!AIsFtp);
    btnFDate.SetEnabled(!AIsFtp);
    if (AIsFtp
        && (mode == TSecDirMode::sdSepDir || mode == TSecDirMode::sdRootDir || mode == TSecDirMode::sdRootDrive))
        mode = TSecDirMode::sdSubDir;
    if (!ASepDrives && mode == TSecDirMode::sdRootDrive)
        mode = TSecDirMode::sdRootDir;

    CheckLocation(mode);
    // Must come after CheckLocation, because the buttons' click handler clears this box.
    cbSepDrives.SetChecked(mode == TSecDirMode::sdRootDrive);

    edPrefix1.SetText(ASyncSec.DirPrefix);
    edPrefix.SetText(ASyncSec.DirPrefix);
    edDirSuffix.SetText(ASyncSec.DirSuffix);
    edtSuffix.SetText(ASyncSec.FileSuffix);
    // Comes last because it tests the suffix box: run earlier, its default would be overwritten by
    // an empty stored suffix.
    UpdateView(false);
}

bool TSyncSuffixDialog::OkClick()
{
    // Renamed folders and files must stay where they are: a separator in a
    // prefix or suffix would move them elsewhere.
    TControlState *failed = nullptr;
    // Both prefix boxes hold the same text, so one test covers them; only the focus has to go to
    // the box the user can see.
    if (!IsFolderName(edPrefix.Text(), edtDir.Text()))
        failed = edPrefix.Visible() ? &edPrefix : &edPrefix1;
    else if (!HasValidFileNameChars(edDirSuffix.Text()))
        failed = &edDirSuffix;
    else if (!HasValidFileNameChars(edtSuffix.Text()))
        failed = &edtSuffix;
    return CloseUnlessFailed(failed);
}

// Drops a leading dot before testing for an empty suffix, so a lone "." counts as empty too. Only
// renaming in place then forces the default; in the other locations files may keep their names.
void TSyncSuffixDialog::Finish(TSecSettings &ASyncSec)
{
    ASyncSec.DirMode = CheckedLocation(cbSepDrives.Checked() ? TSecDirMode::sdRootDrive : TSecDirMode::sdRootDir);
    const TVlSecCopySettings &cs = VlSettings.SecCopySettings;
    ASyncSec.FileSuffix = StripLeadingChar(edtSuffix.Text(), QLatin1Char('.'));
    if (ASyncSec.DirMode == TSecDirMode::sdNone && ASyncSec.FileSuffix.isEmpty())
        ASyncSec.FileSuffix = cs.SyncSuffix;
    // Unlike in TSuffixDialog, the prefix is stored for each location, and an empty one is
    // replaced by the default.
    ASyncSec.DirPrefix = edPrefix.Text();
    if (ASyncSec.DirPrefix.isEmpty())
        ASyncSec.DirPrefix = cs.SyncPrefix;
    ASyncSec.DirSuffix = edDirSuffix.Text();
    ASyncSec.GetBDateSeparator();
}

bool TSyncSuffixDialog::Execute(bool AIsFtp, bool ASepDrives, TSecSettings &ASyncSec)
{
    Setup(AIsFtp, ASepDrives, ASyncSec);
    BackupDialogViews().ExecuteSyncSuffix(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(ASyncSec);
    return true;
}

void TSyncSuffixDialog::ShowHelp()
{
    ShowHelpTopic(THelpTopic::htOptionsSaveSync);
}

// ---- TRestBakDialog -------------------------------------------------------

TRestBakDialog::TRestBakDialog()
{
    Form.SetCaption(Tr("Take security copies into account on restore"));
    gbBackup.SetCaption(Tr("Security copies created on backup"));
    gbSync.SetCaption(Tr("Security copies created on synchronization"));
    // The order matters: Setup and Finish treat index 1 as "Include" and anything else as
    // "Ignore".
    const QStringList choices = {Tr("Ignore"), Tr("Include")};
    for (TRadioGroupState *rg : {&rgBakDirs, &rgSyncDirs}) {
        rg->SetCaption(Tr("Directories with matching prefix"));
        rg->SetItems(choices);
        rg->SetItemIndex(0);
    }
    for (TRadioGroupState *rg : {&rgBakFiles, &rgSyncFiles}) {
        rg->SetCaption(Tr("Files with matching suffix"));
        rg->SetItems(choices);
        rg->SetItemIndex(0);
    }
    for (TControlState *l : {&laBakPrefix, &laSyncPrefix})
        l->SetCaption(Tr("Directory prefix"));
    for (TControlState *l : {&laBakSuffix, &laSyncSuffix})
        l->SetCaption(Tr("Filename suffix"));
    for (TButtonState *b : {&btnBakFDate, &btnSyncFDate})
        b->SetHint(Tr("Insert placeholder for file timestamp"));
    for (TButtonState *b : {&btnBakBDate, &btnSyncBDate})
        b->SetHint(Tr("Insert placeholder for backup date"));
    for (TButtonState *b : {&btnBakBTime, &btnSyncBTime})
        b->SetHint(Tr("Insert placeholder for backup time"));
    btnBakHist.SetHint(Tr("Insert placeholder for history"));
    SetPlaceholderCaptions(btnBakFDate, btnBakBDate, btnBakBTime);
    SetPlaceholderCaptions(btnSyncFDate, btnSyncBDate, btnSyncBTime);
    btnBakHist.SetCaption(kHistoryPh);
    btnImport.SetCaption(Tr("Import settings from backup task"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));

    // Each handler below holds its own copy of this lambda, because the local one is gone when the
    // constructor returns.
    const auto append = [this](TEditState &AEdit, const QString &APlaceholder) {
        AppendPlaceholder(AEdit, APlaceholder, FocusControl);
    };
    btnBakFDate.OnClick = [this, append](TControlState &) { append(edBakSuffix, kFileDatePh); };
    btnBakBDate.OnClick = [this, append](TControlState &) { append(edBakSuffix, kBackupDatePh); };
    btnBakBTime.OnClick = [this, append](TControlState &) { append(edBakSuffix, kBackupTimePh); };
    btnBakHist.OnClick = [this, append](TControlState &) { append(edBakSuffix, kHistoryPh); };
    btnSyncFDate.OnClick = [this, append](TControlState &) { append(edSyncSuffix, kFileDatePh); };
    btnSyncBDate.OnClick = [this, append](TControlState &) { append(edSyncSuffix, kBackupDatePh); };
    btnSyncBTime.OnClick = [this, append](TControlState &) { append(edSyncSuffix, kBackupTimePh); };
    btnImport.OnClick = [this](TControlState &) { btnImportClick(); };
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TRestBakDialog::Setup(TAction AAction, const QString &ATitle, const TSecSettings &ABakSec,
                           const TSecSettings &ASyncSec, const QString &ABuTask)
{
    Form.SetCaption(ATitle);
    BuJobName = ABuTask;
    switch (AAction) {
    case TAction::taRestore:
        laHint.SetCaption(Tr("Specify the same settings used for the backup to be restored."));
        break;
    case TAction::taVerify:
        laHint.SetCaption(Tr("Specify the same settings used for the backup to be verified."));
        break;
    case TAction::taCleanup:
        laHint.SetCaption(Tr("Specify the same settings used for the backup to be cleaned up."));
        break;
    }
    // Verifying offers no choice between ignoring and including. The hidden groups are still
    // filled below, so Finish writes the same choices back.
    const bool choices = AAction != TAction::taVerify;
    for (TRadioGroupState *rg : {&rgBakDirs, &rgBakFiles, &rgSyncDirs, &rgSyncFiles})
        rg->SetVisible(choices);
    rgBakDirs.SetItemIndex(ABakSec.Selection.Contains(TSecSelection::ssDirs) ? 1 : 0);
    rgBakFiles.SetItemIndex(ABakSec.Selection.Contains(TSecSelection::ssFiles) ? 1 : 0);
    rgSyncDirs.SetItemIndex(ASyncSec.Selection.Contains(TSecSelection::ssDirs) ? 1 : 0);
    rgSyncFiles.SetItemIndex(ASyncSec.Selection.Contains(TSecSelection::ssFiles) ? 1 : 0);
    edBakPrefix.SetText(ABakSec.DirPrefix);
    edBakSuffix.SetText(ABakSec.FileSuffix);
    edSyncPrefix.SetText(ASyncSec.DirPrefix);
    edSyncSuffix.SetText(ASyncSec.FileSuffix);
}

// Builds both selections anew from the radio groups instead of changing the old sets. The texts
// are stored as typed, without the defaults or dot stripping of the other two dialogs.
void TRestBakDialog::Finish(TSecSettings &ABakSec, TSecSettings &ASyncSec)
{
    const auto selection = [](const TRadioGroupState &ADirs, const TRadioGroupState &AFiles) {
        TSecSelections s;
        if (ADirs.ItemIndex() == 1)
            s.Include(TSecSelection::ssDirs);
        if (AFiles.ItemIndex() == 1)
            s.Include(TSecSelection::ssFiles);
        return s;
    };
    ABakSec.Selection = selection(rgBakDirs, rgBakFiles);
    ASyncSec.Selection = selection(rgSyncDirs, rgSyncFiles);
    ABakSec.DirPrefix = edBakPrefix.Text();
    ABakSec.FileSuffix = edBakSuffix.Text();
    ASyncSec.DirPrefix = edSyncPrefix.Text();
    ASyncSec.FileSuffix = edSyncSuffix.Text();
}

// Fills the four text boxes from another task's file; the Ignore/Include choices stay as they are.
// The file dialog opens at the current task if there is one, otherwise in the task folder.
void TRestBakDialog::btnImportClick()
{
    TOpenFileRequest request;
    request.Title = Tr("Import settings from backup task");
    // The extension is put in after translation, so the translated text must keep its "%s".
    // Untranslated, the filter reads "Backup tasks|*.buj|all|*.*".
    request.Filter = Tr("Backup tasks|*.%s").replace(QStringLiteral("%s"), QStringLiteral("buj")) + QLatin1Char('|')
                     + Tr("all|*.*");
    if (BuJobName.isEmpty()) {
        request.InitialDir = TaskFolder;
    } else {
        request.InitialDir = ParentDirectory(BuJobName);
        request.FileName = LastPathElement(BuJobName);
    }
    QString file;
    if (!ValueDialogViews().OpenFile(request, file))
        return;
    // All texts are read before the first box is changed, so a file that fails with an Exception
    // leaves the dialog as it was, apart from the error box.
    try {
        const TImportedSecTexts t = ImportedSecTexts(TUnicodeIniFile::CreateForRead(file));
        edBakPrefix.SetText(t.BakPrefix);
        edBakSuffix.SetText(t.BakSuffix);
        edSyncPrefix.SetText(t.SyncPrefix);
        edSyncSuffix.SetText(t.SyncSuffix);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
    }
}

// ABuTask only gives the import its starting point. Both records are written together on OK, and
// neither is touched on cancel.
bool TRestBakDialog::Execute(TAction AAction, const QString &ATitle, TSecSettings &ABakSec, TSecSettings &ASyncSec,
                             const QString &ABuTask)
{
    Setup(AAction, ATitle, ABakSec, ASyncSec, ABuTask);
    BackupDialogViews().ExecuteRestBak(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(ABakSec, ASyncSec);
    return true;
}

void TRestBakDialog::ShowHelp()
{
    ShowHelpTopic(THelpTopic::htRestoreBak);
}

// ---- The dialog functions -------------------------------------------------

bool EditBakSecSettings(TBakOptions AOptions, bool ASepDrives, TSecSettings &ABakSec)
{
    // A new dialog for each call, so no control state carries over from an earlier one.
    TSuffixDialog dialog;
    return dialog.Execute(AOptions, ASepDrives, ABakSec);
}

bool EditSyncSecSettings(bool AIsFtp, bool ASepDrives, TSecSettings &ASyncSec)
{
    TSyncSuffixDialog dialog;
    return dialog.Execute(AIsFtp, ASepDrives, ASyncSec);
}

bool EditRestBakSettings(TAction AAction, const QString &ATitle, TSecSettings &ABakSec, TSecSettings &ASyncSec,
                         const QString &ABuTask)
{
    TRestBakDialog dialog;
    return dialog.Execute(AAction, ATitle, ABakSec, ASyncSec, ABuTask);
}

} // namespace vl
