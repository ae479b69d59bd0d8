/*
 * Turns the text lines of a preview scan into a filtered, searchable list and answers the view's
 * questions about its rows. Setup keeps a pointer to the caller's lines and sets the folder
 * filter; FilterList then collects the numbers of the lines that pass in FileIndex, and the row
 * queries go from row to line through that index. The lines must therefore stay alive and
 * unchanged until Release. Init has to come before Setup, which takes the window's place from what
 * Init read; the destructor writes the place back.
 */
#include "backup/editor/FilePreviewDialog.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "core/IniFile.h"
#include "core/Masks.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

#include <algorithm>

namespace vl {

// The task window hands its flags through unchanged.
static_assert(TBackupForm::kPreviewTaggedExcluded == poExclude);
static_assert(TBackupForm::kPreviewForRun == poNotEmpty);
static_assert(TBackupForm::kPreviewAllEntries == poNoDirSel);
static_assert(TBackupForm::kPreviewCreationTime == poShowCrTm);

namespace {

const QString kPreviewSection = QStringLiteral("Preview");
constexpr int kBaseLength = 45;

// An empty line gives a null character, which is neither "*" nor "#", so such a line counts as a
// file.
QChar KindChar(const QString &ALine)
{
    return ALine.isEmpty() ? QChar() : ALine.at(0);
}

// Where the name of a line ends. Names are written as they are and may
// hold "|": a folder line is all name, a file line ends with its time and
// size fields, so its name ends at the second "|" from the end.
int NameEnd(const QString &ALine)
{
    const QChar kind = KindChar(ALine);
    if (kind == QLatin1Char('*') || kind == QLatin1Char('#'))
        return int(ALine.size());
    // With a blank as kind, " a|b|T|S" has its last bar at 6 and the one before at 4: the name
    // ends at 4 and NameField gives "a|b". With a single bar the name ends there.
    const int size = int(ALine.lastIndexOf(QLatin1Char('|')));
    // A bar at 0 is the kind character, not a separator. Leaving here also keeps size - 1 from
    // becoming -1, which lastIndexOf takes as the last character.
    if (size < 1)
        return int(ALine.size());
    const int time = int(ALine.lastIndexOf(QLatin1Char('|'), size - 1));
    return time < 1 ? size : time;
}

// The text after the kind character up to the fields that follow the name.
QString NameField(const QString &ALine)
{
    return ALine.mid(1, NameEnd(ALine) - 1);
}

} // namespace

// ---- TPreviewListState ----

void TPreviewListState::SetCount(int AValue)
{
    // The selection is dropped without a saItemIndex notice: the old row number means nothing in
    // the new list, and saItems makes the view rebuild.
    FCount = AValue;
    FItemIndex = -1;
    Notify(TStateAspect::saItems);
}

void TPreviewListState::SetItemIndex(int AValue)
{
    FItemIndex = AValue >= 0 && AValue < FCount ? AValue : -1;
    Notify(TStateAspect::saItemIndex);
}

// Takes a selection made in the view, so no notice goes back. A disabled or hidden list refuses
// and keeps its row; an index outside 0 .. FCount - 1 clears the selection.
bool TPreviewListState::UserSelect(int AIndex)
{
    if (!Enabled() || !Visible())
        return false;
    FItemIndex = AIndex >= 0 && AIndex < FCount ? AIndex : -1;
    return true;
}

// ---- TShowFilePreview ----

TShowFilePreview::TShowFilePreview()
{
    Form.SetCaption(Tr("Backup selection preview"));
    rgDirs.SetCaption(Tr("Show directories"));
    // The order must match kDirsAll, kDirsSelected and kDirsNotEmpty, since Passes compares the
    // item index with them.
    rgDirs.SetItems({Tr("All"), Tr("Only selected"), Tr("Only not empty")});
    rgDirs.SetColumns(3);
    laSearch.SetCaption(Tr("Search for matching file or directory"));
    btnFind.SetCaption(Tr("Find"));
    btnFindNext.SetCaption(Tr("Find next"));
    btnOk.SetCaption(Tr("OK"));

    rgDirs.OnClick = [this](TControlState &) { FilterList(-1); };
    btnFind.OnClick = [this](TControlState &) {
        FindIndex = 0;
        FindNext();
    };
    btnFindNext.OnClick = [this](TControlState &) { FindNext(); };
    btnOk.OnClick = [this](TControlState &) { CloseModal(mrOk); };
}

TShowFilePreview::~TShowFilePreview()
{
    if (FIniName.isEmpty())
        return;
    // A destructor is noexcept by default, so an Exception leaving it would end the program.
    try {
        TMemIniFile ini(FIniName);
        ini.WriteInteger(kPreviewSection, QStringLiteral("Top"), Top);
        ini.WriteInteger(kPreviewSection, QStringLiteral("Left"), Left);
        ini.WriteInteger(kPreviewSection, QStringLiteral("Height"), ClientHeight);
        ini.WriteInteger(kPreviewSection, QStringLiteral("Width"), ClientWidth);
        ini.UpdateFile();
    } catch (const Exception &) {
        // The place is only a convenience: the window closes anyway.
    }
}

void TShowFilePreview::Init(const QString &AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    // Stored before reading, so the destructor writes the place even when this read fails.
    FIniName = AIniName;
    try {
        const TMemIniFile ini(FIniName);
        Top = ini.ReadInteger(kPreviewSection, QStringLiteral("Top"), Top);
        Left = ini.ReadInteger(kPreviewSection, QStringLiteral("Left"), Left);
        ClientHeight = ini.ReadInteger(kPreviewSection, QStringLiteral("Height"), ClientHeight);
        ClientWidth = ini.ReadInteger(kPreviewSection, QStringLiteral("Width"), ClientWidth);
    } catch (const Exception &) {
        // An unreadable file leaves the defaults.
    }
}

QStringList TShowFilePreview::ColumnCaptions() const
{
    return {Tr("Name"), FShowCrTm ? Tr("Created") : Tr("Modified"), Tr("Size")};
}

void TShowFilePreview::Setup(const QString &ATitle, const QString &ABase, const QString &AHint, int AOptions,
                             const TStringList &ALines)
{
    CloseModal(mrNone);
    Form.SetCaption(ATitle);
    lblBase.SetCaption(ShortenPath(ABase, kBaseLength));
    lblHinweis1.SetCaption(AHint);
    FExclude = (AOptions & poExclude) != 0;
    FShowCrTm = (AOptions & poShowCrTm) != 0;
    // Must be set before the filter index below, whose OnClick already reads the lines through
    // this pointer.
    FFileList = &ALines;
    FileIndex.clear();
    FileIndex.reserve(ALines.Count());
    FindIndex = 0;

    // Setting the index in code runs OnClick, which builds the rows.
    const bool noDirSel = (AOptions & poNoDirSel) != 0;
    rgDirs.SetVisible(!noDirSel);
    // The hidden group still filters through its index. Options 1 start with "Only selected", 2
    // with "Only not empty", and 4 gives the same filter with the group hidden.
    rgDirs.SetItemIndex(noDirSel || (AOptions & poNotEmpty) != 0 ? kDirsNotEmpty : kDirsSelected);
    // OnClick filters with -1 and selects nothing; this second pass selects the first row.
    FilterList(0);
    Position = Top < 0 || Left < 0 ? kDefaultPos : QPoint(Left, Top);
}

void TShowFilePreview::Release()
{
    // The rows go before the pointer: a view that rebuilds on the notice from SetCount then finds
    // no row to ask for, and Line reads FFileList without a null check.
    FileIndex.clear();
    lvwFiles.SetCount(0);
    FFileList = nullptr;
}

void TShowFilePreview::Execute(const QString &ATitle, const QString &ABase, const QString &AHint, int AOptions,
                               const TStringList &ALines)
{
    Setup(ATitle, ABase, AHint, AOptions, ALines);
    BackupDialogViews().ExecuteFilePreview(*this);
    Release();
}

bool TShowFilePreview::Passes(int ALine) const
{
    const QString &line = FFileList->Strings(ALine);
    switch (rgDirs.ItemIndex()) {
    case kDirsAll:
        return true;
    case kDirsNotEmpty:
        // Only a count of exactly 0 drops the folder. The fall through then drops the "#" folders
        // too, which are shown by "All" alone.
        if (KindChar(line) == QLatin1Char('*') && FFileList->Objects(ALine).toInt() == 0)
            return false;
        [[fallthrough]];
    default:
        return KindChar(line) != QLatin1Char('#');
    }
}

void TShowFilePreview::FilterList(int AScrollTo)
{
    FileIndex.clear();
    if (FFileList) {
        for (int i = 0; i < FFileList->Count(); ++i)
            if (Passes(i))
                FileIndex.append(i);
    }
    lvwFiles.SetCount(FileCount());
    if (AScrollTo >= 0 && FileCount() > 0)
        lvwFiles.SetItemIndex(AScrollTo);
}

TPreviewKind TShowFilePreview::ItemKind(int AItem) const
{
    const QChar kind = KindChar(Line(AItem));
    if (kind == QLatin1Char('*'))
        return TPreviewKind::pkDir;
    if (kind == QLatin1Char('#'))
        return TPreviewKind::pkTagged;
    return TPreviewKind::pkFile;
}

int TShowFilePreview::ItemIcon(int AItem) const
{
    switch (ItemKind(AItem)) {
    case TPreviewKind::pkDir:
        return 1;
    case TPreviewKind::pkTagged:
        return 2;
    case TPreviewKind::pkFile:
        break;
    }
    return 0;
}

QString TShowFilePreview::ItemCaption(int AItem) const
{
    return NameField(Line(AItem));
}

QStringList TShowFilePreview::ItemSubItems(int AItem) const
{
    switch (ItemKind(AItem)) {
    case TPreviewKind::pkDir: {
        const int files = FFileList->Objects(LineIndex(AItem)).toInt();
        // A marker in place of a count, so it is tested before the number is put into words.
        if (files == kPreviewDirUnreadable)
            return {Tr("not found or not readable")};
        return {CountText(Tr("No files"), Tr("1 file"), Tr("%u files"), files)};
    }
    case TPreviewKind::pkTagged:
        return {FExclude ? Tr("not excluded") : Tr("excluded")};
    case TPreviewKind::pkFile:
        break;
    }
    // The time, then the rest of the line: the size.
    const QString line = Line(AItem);
    // For " a|b|T|S" first is 4 and second is 6, giving "T" and "S". A line with one bar yields
    // one text, a line without bars none.
    const int first = NameEnd(line);
    if (first >= line.size())
        return {};
    const int second = int(line.indexOf(QLatin1Char('|'), first + 1));
    if (second < 0)
        return {line.mid(first + 1)};
    return {line.mid(first + 1, second - first - 1), line.mid(second + 1)};
}

TColor TShowFilePreview::ItemColor(int AItem) const
{
    switch (ItemKind(AItem)) {
    case TPreviewKind::pkDir:
        return kPreviewDirColor;
    case TPreviewKind::pkTagged:
        return kPreviewTaggedColor;
    case TPreviewKind::pkFile:
        break;
    }
    return kPreviewNoColor;
}

bool TShowFilePreview::FindNext()
{
    QString pattern = edSearch.Text();
    // "doc" becomes "*doc*" and may also hit the time or size, as the whole line is tried first.
    // An empty text becomes "**".
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')))
        pattern = QLatin1Char('*') + pattern + QLatin1Char('*');
    // An invalid mask ("[a") matches nothing rather than failing the click.
    const TMask mask(pattern);
    if (mask.IsValid() && FFileList) {
        for (int i = std::max(FindIndex, 0); i < FileCount(); ++i) {
            const QString line = Line(i);
            // A file line ends with its size: a mask such as "*.txt" can
            // only match the name on its own.
            if (mask.Matches(line) || mask.Matches(NameField(line))) {
                lvwFiles.SetItemIndex(i);
                // A hit in row 4 makes "Find next" start at row 5. Without a hit FindIndex stays
                // as it is.
                FindIndex = i + 1;
                return true;
            }
        }
    }
    // Left plus width is the true right edge; QRect::right() is one less. Without a valid
    // rectangle the default place is used.
    const QRect r = ControlScreenRect(btnFindNext);
    ShowInfoBoxAt(r.isValid() ? QPoint(r.left() + r.width(), r.top()) : kDefaultPos, Tr("No more matches found!"),
                  TDefaultMonitor::dmActiveForm);
    return false;
}

void ShowFilePreviewDialog(const QString &ATitle, const QString &ABase, const QString &AHint,
                           const TStringList &ALines, int AOptions)
{
    // Lives for this call only: Init reads the place before Execute needs it, and the destructor
    // saves it on return.
    TShowFilePreview dialog;
    dialog.Init(IniFileName);
    dialog.Execute(ATitle, ABase, AHint, AOptions, ALines);
}

} // namespace vl
