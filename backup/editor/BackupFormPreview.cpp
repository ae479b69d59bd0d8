// Previews of the files a task selects or leaves out.
#include "backup/editor/BackupForm.h"

#include "core/Format.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"

namespace vl {

namespace {

// Closes the status window however the scan ends.
class TStatusScope {
public:
    // The form is held by reference and must outlive the scope. The window opens here and closes
    // in the destructor, so an exception thrown by a scan closes it too.
    explicit TStatusScope(TBackupForm &AForm) : FForm(AForm)
    {
        FForm.OpenStatusWindow(WindowCaption(Tr("Scanning directories"), QString()), QString(), 5, false);
    }
    ~TStatusScope() { FForm.CloseStatusWindow(); }
    TStatusScope(const TStatusScope &) = delete;
    TStatusScope &operator=(const TStatusScope &) = delete;

private:
    TBackupForm &FForm;
};

} // namespace

void TBackupForm::InitPreviews()
{
    PreviewBtn.OnClick = [this](TControlState &) { PreviewBtnClick(); };

    // The destination panel's popup: the preview over all entries, shown
    // when the task's options allow run previews.
    pmDest.Clear();
    // Both lambdas below keep this pointer, so the item has to stay in pmDest for as long as
    // miPreviewAll can notify.
    TMenuItemState *all = &pmDest.Add(Tr("Show all files to be backed up ..."));
    all->OnClick = [this](TMenuItemState &) { pmiBackupInfoClick(); };
    const auto follow = [all](TControlState &ASender, TStateAspect) {
        all->SetVisible(ASender.Visible());
        all->SetEnabled(ASender.Enabled());
    };
    // Copies the present state at once instead of waiting for the first notification. The aspect
    // is ignored: either change copies both states.
    follow(miPreviewAll, TStateAspect::saVisible);
    miPreviewAll.Subscribe(follow);
}

bool TBackupForm::RunPreviewUseArchive() const
{
    return IsFileMethod() || UseArchivCB.Checked();
}

// Shared by the four previews of a single entry. Excluded picks the files left out, ForRun only
// sets a flag for the display, and UseArchive goes to the scan.
void TBackupForm::ShowSelectionPreview(const QString &ATitle, bool Excluded, bool ForRun, bool UseArchive)
{
    // DeleteSourceItem sets ExtList to null when it removes the entry it points to, so there may
    // be nothing to preview.
    if (!ExtList)
        return;
    const TExtensionList &list = *ExtList;
    TStringList lines;
    int count = 0;
    int64_t bytes = 0;
    QString totals;
    {
        // The inner block ends before OnShowFilePreview is called, so the status window is gone by
        // the time the preview appears.
        TStatusScope status(*this);
        ScanPreview(list.SPath, QString(), QString(), false, Excluded, false, UseArchive, count, bytes, lines, list);
        // A source that cannot be listed is no folder without files.
        const bool unreadable = lines.Count() > 0 && lines.Strings(0).startsWith(QLatin1Char('*'))
                                && lines.Objects(0).toInt() == kPreviewDirUnreadable;
        totals = unreadable ? GuardedFormat(Tr("Directory \"%s\" not found or not readable!"), list.SPath)
                            : FilesTotalText(count, bytes);
    }
    int flags = 0;
    // An excluded preview gets this flag only if the entry includes directories; with IncludeDirs
    // off, flags stays 0 here.
    if (Excluded && list.IncludeDirs)
        flags |= kPreviewTaggedExcluded;
    if (list.TmPeriod.TmRef == TTimeRef::trCreate)
        flags |= kPreviewCreationTime;
    if (ForRun)
        flags |= kPreviewForRun;
    if (OnShowFilePreview)
        OnShowFilePreview(ATitle, list.SPath, totals, lines, flags);
}

void TBackupForm::PreviewBtnClick()
{
    ShowSelectionPreview(Tr("Preview of backup selection"), false, false, false);
}

void TBackupForm::pmiExludePreviewClick()
{
    ShowSelectionPreview(Tr("Preview of excluded files"), true, false, false);
}

void TBackupForm::pmiBackupPreviewClick()
{
    ShowSelectionPreview(Tr("Preview of files to be backed up"), false, true, RunPreviewUseArchive());
}

void TBackupForm::pmiNoBackupPreviewClick()
{
    ShowSelectionPreview(Tr("Preview of files not to be backed up"), true, true, RunPreviewUseArchive());
}

void TBackupForm::pmiBackupInfoClick()
{
    // Only an empty list stops here. With entries present but none ticked, the preview is still
    // shown, with a count of 0.
    if (SelectedDirBox.Count() == 0)
        return;
    // The lines and both counters live outside the loop and pass through each ScanPreview call, so
    // the total text is built once, after the last ticked entry.
    TStringList lines;
    int count = 0;
    int64_t bytes = 0;
    QString totals;
    {
        TStatusScope status(*this);
        const bool useArchive = RunPreviewUseArchive();
        // Unticked entries are not backed up: each ticked one by its own
        // selection.
        for (int i = 0; i < SelectedDirBox.Count(); ++i) {
            if (!SelectedDirBox.Checked(i))
                continue;
            const TExtensionList &list = SelectedDirBox.Objects(i);
            ScanPreview(list.SPath, QString(), QString(), false, false, true, useArchive, count, bytes, lines,
                        list);
        }
        totals = FilesTotalText(count, bytes);
    }
    if (OnShowFilePreview)
        OnShowFilePreview(Tr("Preview of files to be backed up"), Tr("All selected directories"), totals, lines,
                          kPreviewForRun | kPreviewAllEntries);
}

} // namespace vl
