// The state of the task editor's pages, one struct per page or part of
// the window: the controls a view binds by name, the places and sizes it
// reports, and the constants of the page. The editor (TBackupForm,
// backup/editor/BackupForm.h) holds each of them, so a control keeps its name on
// the editor; the rules and the handlers are the editor's.
#pragma once

#include "backup/model/BackupTypes.h"
#include "backup/editor/TypeViewState.h"
#include "ui/ControlState.h"
#include "ui/ListItemsState.h"
#include "ui/MenuState.h"
#include "ui/NumberEdits.h"
#include "ui/Placement.h"
#include "ui/TimeSlotDialog.h"
#include "ui/WindowMemory.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vl {

// The window frame: the stored layout, the sizes the view reports and
// the designed ones (BackupFormFrame.cpp applies them).
struct TEditorFrameState {
    enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
    // The stored layout: where the window was, the proportions of its two
    // splitter panels in per mille (0: as designed), its state, and whether
    // the designed size is to be used at the next showing.
    struct TFormProps {
        TFormPos FormPos;
        int CWidth = 0;  // paRight of the client width
        int SHeight = 0; // pnSelections of the height of pcMain
        TWindowState ws = TWindowState::wsNormal;
        bool UseDefault = true;
    };
    TFormProps UForm;
    // Sizes as the view reports them and takes them back (logical pixels:
    // Qt scales, so Dpi stays 96 under Qt).
    struct TFrameLayout {
        int ClientWidth = 0;
        int ClientHeight = 0;
        int RightWidth = 0;       // paRight
        int MainHeight = 0;       // pcMain
        int SelectionsHeight = 0; // pnSelections
        int Dpi = DesignDpi;      // of the window's monitor
        TWindowState State = TWindowState::wsNormal;
    };
    TFrameLayout Layout;
    // Set by the view: it applies Layout (state, client size, the widths
    // of paRight and pnSelections), realigns and reports MainHeight back.
    std::function<void()> OnLayoutChanged;
    // Set by the view: the window's frame and the monitors (primary first).
    IFormPlacement *FormPlacement = nullptr;
    std::function<TMonitorList()> MonitorsOf;
    int MinWidth = 0, MinHeight = 0; // designed outer size: the smallest
    int DefWidth = 0, DefHeight = 0; // designed client size
    int Pcw = 0, Psh = 0;            // designed per-mille proportions
    TWindowState wsSave = TWindowState::wsNormal; // last state not minimised
    bool FirstInit = true;
    int ShowPageIndex = 0; // main page of the next showing
};

// The "Other options" pages (BackupFormOptionPages.cpp): one page of
// pcOptions per entry of lbOptions.
struct TOptionPagesState {
    TListBoxState lbOptions;
    TPageControlState pcOptions; // one page per entry of lbOptions
    TButtonState btnApply;
    TEditState meDesc; // lines joined by "\n"
    TEditState edTaskPwd, edConfPwd;
    TRadioButtonState rbDefLog, rbTaskLog;
    TEditState edLogname;
    TButtonState btLogPh, btLogReset;
    TCheckBoxState cbDelLog;
    TControlState laLogDirTitle; // "Directory:"
    TControlState laLogDir;
    TRadioGroupState rgMode;
    TControlState gbLogOptions;
    TCheckBoxState cbWarning, cbPrint, cbErrSummary;
    TButtonState bbLogReset;
    TRadioButtonState rbNoRepl, rbRepl;
    TEditState edReplChar;
    TRadioButtonState rbChgLower, rbChgNot, rbChgUpper;
    TControlState laBuffer;
    TRangeEdit reBuffer;
    TButtonState btnRestBuf;
    TCheckBoxState cbUseCache;
    TRangeEdit reTimeout, reTimeoutMax;
    TControlState nudTimeOutMax;
    TRadioGroupState rgPriority;
    TCheckBoxState cbReduceLoad;
    TRangeEdit reSpeed;
    TCheckBoxState cbTimestamp, cbSkipDir, cbScanDirs, cbNoDisplay, cbErrorList, cbNoVolume;
    // Entries of lbOptions, each the index of its page of pcOptions.
    static constexpr int kOptDescription = 0;
    static constexpr int kOptSecurity = 1;
    static constexpr int kOptLogFile = 2;
    static constexpr int kOptLogSettings = 3;
    static constexpr int kOptFilenames = 4;
    static constexpr int kOptLinks = 5;
    static constexpr int kOptCopyBuffer = 6;
    static constexpr int kOptTimeout = 7;
    static constexpr int kOptPriority = 8;
    static constexpr int kOptSpeed = 9;
    static constexpr int kOptTimestamp = 10;
    static constexpr int kOptSkipDirs = 11;
    static constexpr int kOptScanDirs = 12;
    static constexpr int kOptPower = 13;
    static constexpr int kOptMedia = 14;
    static constexpr int kOptPageCount = 15;
    // Copy buffer bounds of reBuffer, in KiB.
    static constexpr int kMinBufferKiB = 64;
    static constexpr int kMaxFtpBufferKiB = 16384;
    static constexpr int kMaxCopyBufferKiB = 524288;
    // The selection in edLogname as the view reports it; a placeholder
    // replaces it. A start outside the text puts it at the end.
    int LogNameSelStart = -1;
    int LogNameSelLength = 0;
};

// The file filter page (BackupFormFiles.cpp).
struct TFilesPageState {
    // "Files" page of the current entry (ExtList). Each control writes its
    // field of the entry at once; a page being filled (UpdateBusy) writes
    // nothing.
    TEditState edFilter;      // read-only: "only %s", "all except %s", "All files"
    TControlState laRegular;  // "As regular expression"
    TButtonState CopyBtn;     // name filter of the entry above
    TButtonState CopyTimeBtn; // time slot of the entry above
    TButtonState bbApplyTimeslot; // "Apply settings"
    TButtonState PreviewBtn;
    TRadioGroupState rgTimeSelect; // "Timestamp", TTimeRef order
    TDateTimePickerState FromDate;
    TDateTimePickerState ToDate;
    TRangeEdit edDays; // 1 .. 9999
    TNumUpDown udDays;
    TControlState laFrom;
    TControlState laTo;
    TControlState laDays;
    TControlState laSince; // the last backup of "Since last backup"
    TControlState gbTimeSlot;
    TControlState gbSize;
    TControlState gbAttributes;
    // "Only" and "Not" of each attribute.
    TCheckBoxState cbArcInclude;
    TCheckBoxState cbArcExclude;
    TCheckBoxState cbRoInclude;
    TCheckBoxState cbRoExclude;
    TCheckBoxState cbHidInclude;
    TCheckBoxState cbHidExclude;
    TCheckBoxState cbSysInclude;
    TCheckBoxState cbSysExclude;
    TRadioButtonState rbSzAll;
    TRadioButtonState rbSzSmaller;
    TRadioButtonState rbSzLarger;
    TRadioButtonState rbSzBetween;
    TEditState edMin;
    TEditState edMax;
    TControlState laAnd;
    // Which size fields ReadSizeLimits reads.
    static constexpr int kSizeLower = 1;
    static constexpr int kSizeUpper = 2;
};

// The file type page (BackupFormTypes.cpp).
struct TTypesPageState {
    TRadioButtonState ExcludeRB;
    TButtonState ExtFilterBtn;
    TButtonState AlleAnBtn;
    TButtonState AnBtn;
    TButtonState AusBtn;
    TButtonState AlleAusBtn;
    TControlState FilterTyp;
    TButtonState NeuFilterBtn;
    TButtonState UpdateFilterBtn;
    TButtonState UseFilterBtn;
    TButtonState DelFilterBtn;
    TButtonState LoadFilterBtn;
    TButtonState SaveFilterBtn;
    TTypeViewState lvExclude; // "Never back up these file types"
    // The keys of the chosen preset (three columns, sorted by key).
    TListItemsState TypenListe;
    // The size gauge of a "Size" cell, as offsets from the cell's left edge
    // x and from y = row top + 1: a framed box (x+2, y+2)-(x+8, y+14), green
    // (Red false) or red, and a yellow bar from (x+3, y+BarTop) to (x+7,
    // y+BarBottom); BarTop == BarBottom draws no bar.
    struct TTypeGauge {
        bool Red = false;
        int BarTop = 13;
        int BarBottom = 13;
        int L = 0; // the level the bar is computed from, 0-10
        bool operator==(const TTypeGauge &) const = default;
    };
};

// The edit menu of the destination combo (BackupFormActions.cpp).
struct TDestEditMenuState {
    // The edit menu of the destination combo BuZiel.
    TMenuItemState pmComboBox;
    TMenuItemState *miCutText = nullptr;
    TMenuItemState *miCopyText = nullptr;
    TMenuItemState *miPasteText = nullptr;
    TMenuItemState *miDeleteText = nullptr;
    TMenuItemState *miClearList = nullptr;
    // The clipboard's text and setting it (set by the view; unset: an empty
    // clipboard that takes nothing).
    std::function<QString()> ClipboardText;
    std::function<void(const QString &AText)> SetClipboardText;
    // The selection in BuZiel's edit as the view reports it (characters).
    int BuZielSelStart = 0;
    int BuZielSelLength = 0;
};

} // namespace vl
