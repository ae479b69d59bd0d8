/*
 * Decides whether one file belongs to a source entry, from its extension, name, attributes, size
 * and times. The functions keep no state and leave the entry unchanged: the extension key is
 * looked up in the include or exclude list, and IsFileSelected runs the remaining tests in turn,
 * ending at the first refusal. The time test first chooses the period, then the file time it
 * applies to, and at last compares day numbers.
 */
#include "backup/model/FileSelection.h"

#include "core/FileInfo.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "platform/FileSystem.h"

#include <cmath>

namespace vl {

QString FileTypeKey(const QString &FileName)
{
    const QString ext = ExtensionOf(FileName);
    // Only a real extension is upper-cased: "a.txt" gives "TXT", while a name without one keeps
    // the spelling of ExtensionText.
    return ext.isEmpty() ? ExtensionText(ext) : ext.toUpper();
}

bool IsFileTypeSelected(const QString &FileName, const TExtensionList &List, QString &Ext)
{
    Ext = FileTypeKey(FileName);
    if (List.InclMode == TIncludeMode::buInclude)
        return List.Include.IndexOf(Ext) >= 0;
    return List.Exclude.IndexOf(Ext) < 0;
}

bool IsFileTypeSelected(const QString &FileName, const TExtensionList &List)
{
    // The shortcut holds for exclusion only: an empty Include list selects nothing, so buInclude
    // must go on to the lookup.
    if (List.InclMode != TIncludeMode::buInclude && List.Exclude.IsEmpty())
        return true;
    QString ext;
    return IsFileTypeSelected(FileName, List, ext);
}

namespace {

bool AttrModeAllows(TAttrMode Mode, uint32_t Attr, uint32_t Bit)
{
    switch (Mode) {
    case TAttrMode::amInclude:
        return (Attr & Bit) != 0;
    case TAttrMode::amExclude:
        return (Attr & Bit) == 0;
    case TAttrMode::amIgnore:
        break;
    }
    return true;
}

bool IsSizeSelected(const TSizeLimits &Limits, int64_t Size)
{
    // The one-sided modes leave out their limit, szBetween takes in both. With limits 100 and 200,
    // a size of 200 passes szBetween but not szSmaller, and 100 passes szBetween but not szLarger.
    switch (Limits.Mode) {
    case TSizeMode::szSmaller:
        return Size < Limits.MaxSize;
    case TSizeMode::szLarger:
        return Size > Limits.MinSize;
    case TSizeMode::szBetween:
        return Limits.MinSize <= Size && Size <= Limits.MaxSize;
    case TSizeMode::szAll:
        break;
    }
    return true;
}

} // namespace

bool IsAttrSelected(const TAttributes &Attributes, uint32_t Attr)
{
    return AttrModeAllows(Attributes.Archive, Attr, faArchive) && AttrModeAllows(Attributes.ReadOnly, Attr, faReadOnly)
        && AttrModeAllows(Attributes.Hidden, Attr, faHidden) && AttrModeAllows(Attributes.System, Attr, faSysFile);
}

bool IsTimeInPeriod(TDateTime Time, const TTimePeriod &Period, const TSelectionTimes &Times)
{
    switch (Period.Mode) {
    case TTimeMode::tmAll:
        return true;
    case TTimeMode::tmNewer:
        return Time >= Period.Dat1;
    case TTimeMode::tmOlder:
        return Time < Period.Dat2;
    case TTimeMode::tmSpan:
        // The whole day of Dat2 belongs to the span.
        return Period.Dat1 <= Time && Time < Period.Dat2 + 1;
    case TTimeMode::tmToday:
        return Time >= Times.Heute + Period.DayTime;
    case TTimeMode::tmLastDays:
        // This mode and tmPrevDays split the files between them without gap or overlap. With Heute
        // 100 and Days 2, a time of 98.9 is cut to 98 and passes here, while 97.9 is cut to 97 and
        // passes only there.
        return std::trunc(Time) >= Times.Heute - Period.Days;
    case TTimeMode::tmPrevDays:
        return std::trunc(Time) < Times.Heute - Period.Days;
    case TTimeMode::tmUpdate:
        // A task that never ran has LastBackupTime 0, so any later time passes. A time equal to
        // the last backup's does not.
        return Time > Times.LastBackupTime;
    case TTimeMode::tmOff:
    case TTimeMode::tmError:
    case TTimeMode::tmPrompt:
        break;
    }
    return false;
}

bool IsFileTimeSelected(const TTimePeriod &Period, const TFileInfo &Info, const TSelectionTimes &Times)
{
    switch (Period.TmRef) {
    case TTimeRef::trCreate:
        return IsTimeInPeriod(Info.CreationTime, Period, Times);
    case TTimeRef::trBoth:
        return IsTimeInPeriod(Info.DateTime, Period, Times) || IsTimeInPeriod(Info.CreationTime, Period, Times);
    case TTimeRef::trModify:
        break;
    }
    return IsTimeInPeriod(Info.DateTime, Period, Times);
}

bool IsFileSelected(const QString &AText, const TFileInfo &Info, const TExtensionList &List,
                    const TSelectionTimes &Times)
{
    if (!List.FFilter.MatchesFilter(AText))
        return false;
    if (!IsAttrSelected(List.Attributes, Info.Attr))
        return false;
    if (!IsSizeSelected(List.SizeLimits, Info.Size))
        return false;
    // A command-line period replaces the entry's own one completely, its TmRef included; the two
    // are not combined.
    switch (Times.CmdTmPeriod.Mode) {
    case TTimeMode::tmOff:
        return IsFileTimeSelected(List.TmPeriod, Info, Times);
    case TTimeMode::tmError:
        return false;
    default:
        return IsFileTimeSelected(Times.CmdTmPeriod, Info, Times);
    }
}


} // namespace vl
