/*
 * Runs three small modal dialogs: an information window, the choice of what follows an immediate
 * backup, and the selection of a fixed or relative date. Each follows one path: Setup fills the
 * controls, AppDialogViews() shows the dialog, the button handlers end it through CloseModal, and
 * Execute turns the modal result into the answer. The free functions create a dialog for a single
 * run, so no state lasts between calls. Sizes and positions are computed here from metrics and
 * monitor lists passed in, and AddMonths and RelativeLimit supply the date that a relative choice
 * stands for.
 */
#include "app/InfoDialogs.h"

#include "app/AppDialogViews.h"
#include "core/Translate.h"
#include "ui/Styles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vl {

// ---------------------------------------------------------------------------
// TShowInfoDialog

TShowInfoDialog::TShowInfoDialog()
{
    btOpen.SetCaption(TrDomain(kDialogsDomain, "Control Panel"));
    btClose.SetCaption(TrDomain(kDialogsDomain, "Close"));
    btShowList.SetHint(TrDomain(kDialogsDomain, "Show files"));
    btStart.SetHint(TrDomain(kDialogsDomain, "Start immediate backup"));
    // Keeps the files in the order the callback delivers them.
    FileListDlg.SetSorted(false);
    FileListDlg.SetBakColor(clInfoBk);

    btOpen.OnClick = [this](TControlState &) { CloseModal(mrOpenPanel); };
    btClose.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    btShowList.OnClick = [this](TControlState &) { ShowFileList(); };
    btStart.OnClick = [this](TControlState &) { StartBackup(); };
}

void TShowInfoDialog::Setup(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint APos,
                            bool ABottomRight, bool AShowDesktopBtn, bool AShowStat, TGetStrings GetFileList)
{
    Form.SetCaption(Titel);
    laInfo.SetCaption(InfoText);
    Position = APos;
    FBottomRight = ABottomRight;
    // This flag only reserves height in Arrange; the two status labels stay hidden until
    // ShowStatus gives them text.
    FShowStat = AShowStat;
    FGetFileList = std::move(GetFileList);
    btOpen.SetCaption(ButtonText);
    btOpen.SetVisible(AShowDesktopBtn);
    // Without a callback there are no files to show or back up, so both buttons disappear.
    btShowList.SetVisible(bool(FGetFileList));
    btStart.SetVisible(bool(FGetFileList));
    laStatus.SetVisible(false);
    laFiles.SetVisible(false);
}

TModalResult TShowInfoDialog::Execute(const QString &Titel, const QString &InfoText, const QString &ButtonText,
                                      QPoint APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                                      TGetStrings GetFileList)
{
    Setup(Titel, InfoText, ButtonText, APos, ABottomRight, AShowDesktopBtn, AShowStat, std::move(GetFileList));
    AppDialogViews().ExecuteShowInfo(*this);
    // A view that ends without any button leaves mrNone, which callers get as mrCancel.
    return ModalResult() == mrNone ? mrCancel : ModalResult();
}

void TShowInfoDialog::ShowStatus(const QString &TimeStatus, const QString &FileStatus)
{
    laStatus.SetCaption(TimeStatus);
    laFiles.SetCaption(FileStatus);
    laStatus.SetVisible(true);
    laFiles.SetVisible(true);
}

// Works out the client size from the text. With both DPI values at DesignDpi and a font height of
// -15, the margin is 10 and a line is 15 * 12 / 10 = 18 high, so three lines give an info height
// of 10 + 54 = 64. A button panel of 40 and a top of 20 make 15 + 40 + 20 + 64 = 139, and the
// status lines add 2 * 18 + 10 for 185.
void TShowInfoDialog::Arrange(const TInfoMetrics &AMetrics)
{
    const int margin = MulDiv(10, AMetrics.MonitorDpi, DesignDpi);
    const int lineHeight = std::abs(AMetrics.FontHeight) * 12 / 10;
    const QString &text = laInfo.Caption();
    FInfoHeight = margin + CountTextLines(text) * lineHeight;
    int height = MulDiv(15, AMetrics.FormDpi, DesignDpi) + AMetrics.ButtonPanelHeight + AMetrics.InfoTop + FInfoHeight;
    if (FShowStat)
        height += 2 * lineHeight + margin;
    // TextWidth may be unset; the text then counts as 0 wide and DefaultWidth normally decides.
    const int textWidth = AMetrics.TextWidth ? MultiLineTextWidth(text, AMetrics.TextWidth) : 0;
    FClientSize = QSize(std::max(DefaultWidth, textWidth + AMetrics.InfoLeft + 2 * margin), height);
}

std::optional<QPoint> TShowInfoDialog::FramePosition(const TMonitorList &AMonitors, QSize AFrameSize) const
{
    // Only two negative coordinates together mean that no position was given. A point such as
    // (-500, 200) is used, as a monitor may lie left of the primary one.
    if (Position.x() < 0 && Position.y() < 0)
        return std::nullopt;
    int left = Position.x();
    int top = Position.y();
    // Position is then the frame's bottom right corner: (1900, 1000) with a 300 x 200 frame gives
    // (1600, 800). The shift has to come before KeepInWorkArea, which needs the final top left
    // corner.
    if (FBottomRight) {
        left -= AFrameSize.width();
        top -= AFrameSize.height();
    }
    KeepInWorkArea(AMonitors, left, top, AFrameSize.width(), AFrameSize.height());
    return QPoint(left, top);
}

void TShowInfoDialog::ShowFileList()
{
    if (!FGetFileList)
        return;
    QStringList files;
    FGetFileList(files);
    FileListDlg.Clear();
    FileListDlg.AddList(files, QString());
    QPoint pos = TopLeftOf(btShowList);
    // kDefaultPos is a marker, not a place; adding the offset would turn it into an ordinary
    // point.
    if (pos != kDefaultPos)
        pos += QPoint(5, -15);
    FileListDlg.ShowList(pos, 0);
}

void TShowInfoDialog::StartBackup()
{
    // Fetches the files afresh without showing them, so FileListDlg holds the current list when
    // the dialog closes with mrStartBackup.
    if (FGetFileList) {
        QStringList files;
        FGetFileList(files);
        FileListDlg.Clear();
        FileListDlg.AddList(files, QString());
    }
    CloseModal(mrStartBackup);
}

TModalResult ShowInfoWindow(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint APos,
                            bool ABottomRight, bool AShowDesktopBtn, bool AShowStat, TGetStrings GetFileList)
{
    TShowInfoDialog dialog;
    return dialog.Execute(Titel, InfoText, ButtonText, APos, ABottomRight, AShowDesktopBtn, AShowStat,
                          std::move(GetFileList));
}

// ---------------------------------------------------------------------------
// TStartImmDialog

TStartImmDialog::TStartImmDialog()
{
    bbBackup.SetCaption(TrDomain(kDialogsDomain, "Perform backup"));
    bbStandby.SetCaption(TrDomain(kDialogsDomain, "Perform backup,\r\nthen standby"));
    bbHibernate.SetCaption(TrDomain(kDialogsDomain, "Perform backup,\r\nthen hibernate"));
    bbCancel.SetCaption(TrDomain(kDialogsDomain, "Cancel"));
    bbBackup.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    // The results are mere codes here: mrYes stands for standby and mrNo for hibernate, so a
    // caller must not take mrNo as a refusal.
    bbStandby.OnClick = [this](TControlState &) { CloseModal(mrYes); };
    bbHibernate.OnClick = [this](TControlState &) { CloseModal(mrNo); };
    bbCancel.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TStartImmDialog::Setup(QPoint Pos, const QString &TaskName)
{
    FPos = Pos;
    Position = Pos;
    Form.SetCaption(TrDomain(kDialogsDomain, "Backup task: ") + TaskName);
}

TModalResult TStartImmDialog::Execute(QPoint Pos, const QString &TaskName)
{
    Setup(Pos, TaskName);
    AppDialogViews().ExecuteStartImm(*this);
    return ModalResult() == mrNone ? mrCancel : ModalResult();
}

QPoint TStartImmDialog::FramePosition(const TMonitorList &AMonitors, QSize AFrameSize) const
{
    // Places the frame 20 pixels left of and above the point: (1900, 1060) with a 300 x 200 frame
    // gives (1580, 840).
    QPoint pos(FPos.x() - AFrameSize.width() - 20, FPos.y() - AFrameSize.height() - 20);
    const int monitor = MonitorNearestPoint(AMonitors, FPos);
    // Only the left and top edges are limited, since the frame extends away from the point in
    // those directions. With a work area starting at (0, 0), a result of (-220, -120) becomes (10,
    // 10). With no monitor found the position stays as computed.
    if (monitor >= 0) {
        const QRect area = AMonitors.at(monitor).WorkArea;
        pos.setX(std::max(pos.x(), area.left() + 10));
        pos.setY(std::max(pos.y(), area.top() + 10));
    }
    return pos;
}

TModalResult AskStartImmediate(QPoint Pos, const QString &TaskName)
{
    TStartImmDialog dialog;
    return dialog.Execute(Pos, TaskName);
}

// ---------------------------------------------------------------------------
// TSelectDateDialog

TDateTime AddMonths(TDateTime ADate, int AMonths)
{
    const TDateParts parts = DecodeDateTime(ADate);
    // Counts months from year 0 with January as 0, so a carry over the year end needs no special
    // case. January 2024 less one month is 24288 - 1 = 24287, which splits into year 2023 and
    // remainder 11, December.
    const int months = parts.Year * 12 + (parts.Month - 1) + AMonths;
    const int year = months / 12;
    const int month = months % 12 + 1;
    // Outside the years 1 to 9999 the date comes back unchanged. This also catches a negative
    // month total, whose remainder would give no valid month.
    if (year < 1 || year > 9999)
        return ADate;
    // A day the target month lacks becomes its last one: 31 January 2024 plus one month is 29
    // February. The time of day is kept.
    const int day = std::min(parts.Day, DaysInMonth(year, month));
    return EncodeDateTime(year, month, day, parts.Hour, parts.Minute, parts.Second, parts.MSec);
}

TDateTime RelativeLimit(TDateTime ANow, int AUnit, int ACount)
{
    // The unit is the item index of cbTimeUnit. Days and weeks are plain subtraction, as a
    // TDateTime counts in days; months and years differ in length and go through AddMonths. An
    // unknown unit gives ANow itself.
    switch (AUnit) {
    case 0:
        return ANow - ACount;
    case 1:
        return ANow - 7.0 * ACount;
    case 2:
        return AddMonths(ANow, -ACount);
    case 3:
        return AddMonths(ANow, -12 * ACount);
    default:
        return ANow;
    }
}

TSelectDateDialog::TSelectDateDialog()
{
    rbFixed.SetCaption(TrDomain(kDialogsDomain, "Fixed date"));
    rbRelative.SetCaption(TrDomain(kDialogsDomain, "Relative date"));
    JoinRadioButtons({&rbFixed, &rbRelative});
    laSelDate.SetCaption(TrDomain(kDialogsDomain, "Select date:"));
    dpDate.SetHint(TrDomain(kDialogsDomain, "Select date"));
    dpDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    reCount.Name = QStringLiteral("reCount");
    reCount.SetMinValue(1);
    reCount.SetMaxValue(999);
    reCount.SetRangeCheck(true);
    reCount.SetValue(1);
    udCount.Name = QStringLiteral("udCount");
    udCount.SetAssociate(&reCount);
    // The order is fixed by RelativeLimit and by the stored mode, which is the item index plus 1.
    cbTimeUnit.SetItems({TrDomain(kDialogsDomain, "day(s)"), TrDomain(kDialogsDomain, "week(s)"),
                         TrDomain(kDialogsDomain, "month(s)"), TrDomain(kDialogsDomain, "year(s)")});
    cbTimeUnit.SetItemIndex(0);
    OKBtn.SetCaption(TrDomain(kDialogsDomain, "OK"));
    CancelBtn.SetCaption(TrDomain(kDialogsDomain, "Cancel"));

    rbFixed.OnClick = [this](TControlState &) { ShowPage(); };
    rbRelative.OnClick = [this](TControlState &) { ShowPage(); };
    reCount.OnChange = [this](TControlState &) { UpdateDate(); };
    cbTimeUnit.OnChange = [this](TControlState &) { UpdateDate(); };
    OKBtn.OnClick = [this](TControlState &) {
        if (Accept())
            CloseModal(mrOk);
    };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    rbFixed.SetChecked(true);
}

void TSelectDateDialog::Setup(QPoint APos, const QString &ATitle, const TDateSelection &DateSel)
{
    Position = APos;
    Form.SetCaption(ATitle);
    // A mode outside 1 to 4 (a hand-edited file) opens on the fixed date.
    const bool relative = DateSel.Mode >= 1 && DateSel.Mode <= 4;
    // Mode 3 selects item 2, month(s); Finish does the reverse.
    cbTimeUnit.SetItemIndex(relative ? DateSel.Mode - 1 : 0);
    reCount.SetValue(DateSel.Count);
    dpDate.SetDateTime(DateSel.Date);
    (relative ? rbRelative : rbFixed).SetChecked(true);
    ShowPage();
    UpdateDate();
}

void TSelectDateDialog::ShowPage()
{
    tsFixed.SetVisible(rbFixed.Checked());
    tsRelative.SetVisible(!rbFixed.Checked());
    UpdateDate();
}

void TSelectDateDialog::UpdateDate()
{
    // Without a selected unit there is neither a hint nor a date to build.
    const int unit = cbTimeUnit.ItemIndex();
    if (unit < 0)
        return;
    reCount.SetHint(TrDomain(kDialogsDomain, "Number of ") + cbTimeUnit.Items().at(unit));
    // A number outside its range gives no date: OK refuses it.
    const int64_t count = reCount.Value();
    // The cast to int is reached only for a count within the range. With 2 and week(s) the label
    // shows "< " and the date 14 days before Clock().
    laDate.SetCaption(reCount.InRange(count) && !reCount.CheckError()
                          ? QStringLiteral("< ") + RegionalDateText(RelativeLimit(Clock(), unit, int(count)))
                          : QString());
}

bool TSelectDateDialog::Accept()
{
    // The number is hidden on the fixed page, so a bad one there must not block OK.
    if (!rbRelative.Checked())
        return true;
    // As when the focus leaves the number: a number outside its range must
    // not be stored.
    if (!TakeRangeValue(reCount, [](const QString &AMessage) { ShowErrorBox(AMessage, 0); })) {
        if (FocusControl)
            FocusControl(reCount);
        // The OK handler closes the dialog only on true, so the user can correct the number.
        return false;
    }
    return true;
}

// Called after mrOk only, when Accept has already checked the number for a relative date.
void TSelectDateDialog::Finish(TDateSelection &DateSel)
{
    // The fixed page keeps the stored number: it was not shown.
    if (rbFixed.Checked()) {
        DateSel.Mode = 0;
    } else {
        // An index of -1 counts as the first unit, so a relative choice is never stored as mode 0,
        // which means a fixed date.
        DateSel.Mode = std::max(cbTimeUnit.ItemIndex(), 0) + 1;
        DateSel.Count = int(reCount.Value());
    }
    // Cuts off the time of day: 45000.75 becomes 45000. The date is stored in both modes, so the
    // fixed page can offer it again next time.
    DateSel.Date = std::trunc(dpDate.DateTime());
}

bool TSelectDateDialog::Execute(QPoint APos, const QString &ATitle, TDateSelection &DateSel)
{
    Setup(APos, ATitle, DateSel);
    AppDialogViews().ExecuteSelectDate(*this);
    // DateSel is written by Finish alone, so anything but OK leaves the caller's selection as it
    // was.
    if (ModalResult() != mrOk)
        return false;
    Finish(DateSel);
    return true;
}

bool SelectDate(QPoint APos, const QString &ATitle, TDateSelection &DateSel)
{
    TSelectDateDialog dialog;
    return dialog.Execute(APos, ATitle, DateSel);
}

} // namespace vl
