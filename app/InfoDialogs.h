// Three small modal dialogs of the main program, without widgets:
// - TShowInfoDialog: a text with "Close", optionally "Control Panel" and,
//   with a file list, "Show files" and "Start immediate backup" (the tray's
//   schedule overview);
// - TStartImmDialog: whether a backup task chosen in the tray starts now,
//   optionally followed by standby or hibernation;
// - TSelectDateDialog: a fixed date or a number of days, weeks, months or
//   years back (TDateSelection), for "older than" limits.
// Each runs through the installed IAppDialogViews (app/AppDialogViews.h).
#pragma once

#include "core/DateTime.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "ui/DialogLogic.h"
#include "ui/ListWindows.h"
#include "ui/NumberEdits.h"
#include "ui/Placement.h"
#include "ui/TimeSlotDialog.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace vl {

// ---------------------------------------------------------------------------
// Information window

// Modal results of the information window besides mrCancel ("Close").
inline constexpr TModalResult mrOpenPanel = 6;     // "Control Panel"
inline constexpr TModalResult mrStartBackup = 11;  // "Start immediate backup"

// What the view measures for the window's size.
struct TInfoMetrics {
    int FontHeight = 13;        // |height| of the text's font in pixels
    int MonitorDpi = DesignDpi; // of the monitor that shows the window
    int FormDpi = DesignDpi;    // the form's own (Qt views: DesignDpi)
    int ButtonPanelHeight = 0;
    int InfoLeft = 0;           // laInfo's place in the client area
    int InfoTop = 0;
    TTextWidthFunc TextWidth;   // width of one line of laInfo's text
};

class TShowInfoDialog : public TDialogLogic {
public:
    TShowInfoDialog();

    TButtonState btOpen;     // ButtonText; closes with mrOpenPanel
    TButtonState btClose;    // "Close": default and cancel button
    TButtonState btShowList; // "Show files"
    TButtonState btStart;    // "Start immediate backup"; closes with mrStartBackup
    TControlState imInfo;
    TControlState laInfo;    // the text (its caption)
    TControlState laStatus;  // two status lines, hidden until ShowStatus
    TControlState laFiles;
    // The client width as designed: the narrowest the window gets.
    int DefaultWidth = 350;
    // The file list the two list buttons show (unsorted, tooltip colours).
    TListSelectDialog FileListDlg;

    // Shows InfoText; the result is mrOpenPanel, mrStartBackup or
    // mrCancel (also when nobody answered).
    TModalResult Execute(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint APos,
                         bool ABottomRight, bool AShowDesktopBtn, bool AShowStat, TGetStrings GetFileList);
    // Shows the two status lines with these texts.
    void ShowStatus(const QString &TimeStatus, const QString &FileStatus);

    // The steps of Execute, for the view and for tests.
    void Setup(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint APos,
               bool ABottomRight, bool AShowDesktopBtn, bool AShowStat, TGetStrings GetFileList);
    // Sizes laInfo and the client area for the text (InfoHeight,
    // ClientSize).
    void Arrange(const TInfoMetrics &AMetrics);
    int InfoHeight() const { return FInfoHeight; }
    QSize ClientSize() const { return FClientSize; }
    // Where the window's frame of AFrameSize goes: no value when both
    // coordinates of the position are negative (centred on the screen);
    // else its top-left corner, or its lower right corner with
    // ABottomRight, at the position, kept in the work area.
    std::optional<QPoint> FramePosition(const TMonitorList &AMonitors, QSize AFrameSize) const;
    // "Show files": fills the file list and shows it at the button.
    // "Start immediate backup" fills it and closes the window: a popup
    // shown then would outlive the window that owns its list.
    void ShowFileList();
    void StartBackup();

    bool BottomRight() const { return FBottomRight; }
    bool ShowStat() const { return FShowStat; }

private:
    TGetStrings FGetFileList;
    bool FBottomRight = false;
    bool FShowStat = false;
    int FInfoHeight = 0;
    QSize FClientSize;
};

// Creates the dialog, runs Execute and frees it.
TModalResult ShowInfoWindow(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint APos,
                            bool ABottomRight, bool AShowDesktopBtn, bool AShowStat, TGetStrings GetFileList);

// ---------------------------------------------------------------------------
// Start-now question

class TStartImmDialog : public TDialogLogic {
public:
    TStartImmDialog();

    TButtonState bbBackup;    // mrOk
    TButtonState bbStandby;   // mrYes: backup, then standby
    TButtonState bbHibernate; // mrNo: backup, then hibernate
    TButtonState bbCancel;    // mrCancel

    // Asks about TaskName near Pos (a tray click); mrOk, mrYes, mrNo or
    // mrCancel (also when nobody answered). The caller performs the choice.
    TModalResult Execute(QPoint Pos, const QString &TaskName);

    void Setup(QPoint Pos, const QString &TaskName);
    // Where the window's frame goes: its lower right corner 20 pixels left
    // of and above the point, but no closer than 10 pixels to the left and
    // top edges of the work area of the monitor nearest to the point.
    QPoint FramePosition(const TMonitorList &AMonitors, QSize AFrameSize) const;

private:
    QPoint FPos;
};

TModalResult AskStartImmediate(QPoint Pos, const QString &TaskName);

// ---------------------------------------------------------------------------
// Date selection

// ADate moved by AMonths calendar months; a day the target month lacks
// becomes its last day; the time of day stays.
TDateTime AddMonths(TDateTime ADate, int AMonths);
// The limit of a relative selection: ANow minus ACount units (AUnit 0
// days, 1 weeks, 2 months, 3 years).
TDateTime RelativeLimit(TDateTime ANow, int AUnit, int ACount);

class TSelectDateDialog : public TDialogLogic {
public:
    TSelectDateDialog();

    TRadioButtonState rbFixed;
    TRadioButtonState rbRelative;
    // The two pages: visible is the page shown.
    TControlState tsFixed;
    TControlState tsRelative;
    TControlState laSelDate;      // "Select date:"
    TDateTimePickerState dpDate;  // the fixed date
    TRangeEdit reCount;           // 1 .. 999
    TNumUpDown udCount;
    TComboBoxState cbTimeUnit;    // day(s), week(s), month(s), year(s)
    TControlState laDate;         // "< " + the limit date
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // The current time, for the limit date.
    std::function<TDateTime()> Clock = [] { return Now(); };
    // Set by the view: puts the focus on a control.
    std::function<void(TControlState &AControl)> FocusControl;

    // Runs the dialog at APos on DateSel: true on OK with Mode, Count and
    // Date written (Auto untouched); Cancel leaves DateSel unchanged.
    bool Execute(QPoint APos, const QString &ATitle, TDateSelection &DateSel);

    void Setup(QPoint APos, const QString &ATitle, const TDateSelection &DateSel);
    // OK: a number outside its range shows the range error and keeps the
    // dialog open; otherwise closes it with mrOk.
    bool Accept();
    // After OK: the selection the controls show.
    void Finish(TDateSelection &DateSel);
    // Shows the page of the checked radio button.
    void ShowPage();
    // Renews laDate (and the number's hint).
    void UpdateDate();
};

bool SelectDate(QPoint APos, const QString &ATitle, TDateSelection &DateSel);

} // namespace vl
