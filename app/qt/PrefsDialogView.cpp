/*
 * Puts the preferences dialog on screen by tying the widgets of the designed form, looked up by
 * object name, to the control states of a TPrefsDialog. The constructor does all the tying and
 * hangs two callbacks on the logic object, which the destructor takes off again, so the logic must
 * live at least as long as the view. Number edits, read-only edits, the font sample and the
 * comment preview need more than a plain binding and have helpers of their own. The class at the
 * end builds such a view for one run and also serves the printer list and the colour and font
 * choosers.
 */
#include "app/qt/PrefsDialogView.h"

#include "core/Translate.h"
#include "ui/qt/AccessKeys.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtStyles.h"

#include "ui_PrefsDialogView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <tuple>

namespace vl {

namespace {

// Colours are stored as 0x00BBGGRR.
QColor ToQColor(int AColour)
{
    // The lowest byte is red: 0x000080FF gives red 255, green 128, blue 0. The masks drop whatever
    // stands above the low 24 bits.
    return QColor(AColour & 0xFF, (AColour >> 8) & 0xFF, (AColour >> 16) & 0xFF);
}

int FromQColor(const QColor &AColour)
{
    // The inverse of ToQColor. Alpha is dropped and the top byte stays zero, so the result lies
    // between 0 and 0xFFFFFF and is never negative.
    return AColour.red() | (AColour.green() << 8) | (AColour.blue() << 16);
}

// The box layout that holds AWidget directly, searched below ALayout.
QBoxLayout *HoldingLayout(QLayout *ALayout, QWidget *AWidget)
{
    // Ends the recursion: a layout item that holds a widget or a spacer answers null for its
    // layout.
    if (!ALayout)
        return nullptr;
    // indexOf finds direct entries only, so the box returned is the one in which the widget's
    // place can be taken by another. A grid or form layout holding the widget itself does not
    // count.
    if (auto *box = qobject_cast<QBoxLayout *>(ALayout); box && box->indexOf(AWidget) >= 0)
        return box;
    // Depth first through nested layouts. Layouts inside child widgets are not entered, so a
    // search has to start at the layout of the widget's own parent.
    for (int i = 0; i < ALayout->count(); ++i)
        if (QBoxLayout *found = HoldingLayout(ALayout->itemAt(i)->layout(), AWidget))
            return found;
    return nullptr;
}

} // namespace

TPrefsDialogView::TPrefsDialogView(TPrefsDialog &ALogic, QWidget *AParent)
    : TAppDialogView(ALogic, AParent), FLogic(ALogic)
{
    // The widgets belong to this dialog once they are made, so the temporary Ui object may go.
    // Everything below finds them by object name and therefore has to come after this call.
    Ui::PrefsDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());

    BindForm<QLabel>("laHeader", FLogic.laHeader);
    BindForm<QLabel>("pnTitle", FLogic.pnTitle);
    BindForm<QListWidget>("lbPages", FLogic.lbPages);
    BindForm<QStackedWidget>("pcPages", FLogic.pcPages);
    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton},
          std::tuple{"HelpBtn", &FLogic.HelpBtn, QStyle::SP_DialogHelpButton}})
        BindForm<QPushButton>(name, *state)->setIcon(style()->standardIcon(glyph));
    // Makes Enter press OK when no other button has the focus.
    FormChild<QPushButton>(this, "OKBtn")->setDefault(true);

    // The names are plain strings that the compiler cannot check against the form: a widget
    // renamed there must be renamed here too, and a new check box needs its own entry.
    const std::pair<const char *, TCheckBoxState *> checks[] = {
        {"cbStatusOnTop", &FLogic.cbStatusOnTop}, {"cbPlaySound", &FLogic.cbPlaySound},
        {"cbShowToolTips", &FLogic.cbShowToolTips}, {"cbDarkMode", &FLogic.cbDarkMode},
        {"cbNotifications", &FLogic.cbNotifications}, {"cbNoSplash", &FLogic.cbNoSplash},
        {"cbFailNotify", &FLogic.cbFailNotify}, {"cbScanOnStart", &FLogic.cbScanOnStart},
        {"cbCheckUpdates", &FLogic.cbCheckUpdates}, {"cbUseProxy", &FLogic.cbUseProxy},
        {"cbLockComputer", &FLogic.cbLockComputer}, {"cbLogExtra", &FLogic.cbLogExtra},
        {"cbLogPrint", &FLogic.cbLogPrint}, {"cbDeleteLog", &FLogic.cbDeleteLog},
        {"cbLogVerify", &FLogic.cbLogVerify}, {"cbLogRestore", &FLogic.cbLogRestore},
        {"cbLogCleanup", &FLogic.cbLogCleanup}, {"cbUseWizard", &FLogic.cbUseWizard},
        {"cbVssLog", &FLogic.cbVssLog}, {"cbSmtpLog", &FLogic.cbSmtpLog},
        {"cbContextMenu", &FLogic.cbContextMenu}};
    for (const auto &[name, state] : checks)
        BindForm<QCheckBox>(name, *state);

    const std::pair<const char *, TRadioButtonState *> radios[] = {
        {"rbSizeProgress", &FLogic.rbSizeProgress}, {"rbCountProgress", &FLogic.rbCountProgress},
        {"rbPowerOff", &FLogic.rbPowerOff}, {"rbRestart", &FLogic.rbRestart}, {"rbHybrid", &FLogic.rbHybrid},
        {"rbPortrait", &FLogic.rbPortrait}, {"rbLandscape", &FLogic.rbLandscape},
        {"rbDefaultLog", &FLogic.rbDefaultLog}, {"rbTaskLog", &FLogic.rbTaskLog},
        {"rbBinaryUnits", &FLogic.rbBinaryUnits}, {"rbDecimalUnits", &FLogic.rbDecimalUnits},
        {"rbDelOnDemand", &FLogic.rbDelOnDemand}, {"rbDelAtStart", &FLogic.rbDelAtStart}};
    for (const auto &[name, state] : radios)
        BindForm<QRadioButton>(name, *state);

    const std::pair<const char *, TEditState *> edits[] = {
        {"edBakPrefix", &FLogic.edBakPrefix}, {"edSyncPrefix", &FLogic.edSyncPrefix},
        {"edBakSuffix", &FLogic.edBakSuffix}, {"edSyncSuffix", &FLogic.edSyncSuffix},
        {"edProxyServer", &FLogic.edProxyServer}, {"edProxyUser", &FLogic.edProxyUser},
        {"edMailPrefix", &FLogic.edMailPrefix}, {"edDefaultTask", &FLogic.edDefaultTask},
        {"edDriveId", &FLogic.edDriveId}};
    for (const auto &[name, state] : edits)
        BindForm<QLineEdit>(name, *state);

    const std::pair<const char *, TButtonState *> buttons[] = {
        {"btnAddType", &FLogic.btnAddType}, {"btnEditType", &FLogic.btnEditType},
        {"btnRemoveType", &FLogic.btnRemoveType}, {"btnDefaultTypes", &FLogic.btnDefaultTypes},
        {"btnComBgCol", &FLogic.btnComBgCol}, {"btnComFgCol", &FLogic.btnComFgCol},
        {"btnProxyPwd", &FLogic.btnProxyPwd}, {"btnFont", &FLogic.btnFont}};
    for (const auto &[name, state] : buttons)
        BindForm<QPushButton>(name, *state);
    BindForm<QToolButton>("btnDefaultTask", FLogic.btnDefaultTask);

    const std::pair<const char *, TControlState *> labels[] = {
        {"laFileTypes", &FLogic.laFileTypes}, {"laEventLog", &FLogic.laEventLog},
        {"laSizeUnit", &FLogic.laSizeUnit}};
    for (const auto &[name, state] : labels)
        BindForm<QLabel>(name, *state);

    BindForm<QComboBox>("cbLogLevel", FLogic.cbLogLevel);
    BindForm<QComboBox>("cbLogDelUnit", FLogic.cbLogDelUnit);
    BindForm<QComboBox>("cbPrinter", FLogic.cbPrinter);
    BindForm<QGroupBox>("rgCompMode", FLogic.rgCompMode);
    // The list is bound through BindListItems instead of BindForm, so the pair of widget and state
    // is handed to Remember separately.
    auto *types = FormChild<QListWidget>(this, "lbFileTypes");
    BindListItems(types, FLogic.lbFileTypes);
    Remember(types, FLogic.lbFileTypes);

    // The third entry is the up-down state of the spin buttons. The four margins have none and
    // stay plain number edits.
    const std::tuple<const char *, TCustomNumEdit *, TNumUpDown *> numbers[] = {
        {"edBufferSize", &FLogic.BufferSize.ed, &FLogic.BufferSize.ud},
        {"edFtpBufferSize", &FLogic.FtpBufferSize.ed, &FLogic.FtpBufferSize.ud},
        {"edAutoWait", &FLogic.AutoWait.ed, &FLogic.AutoWait.ud},
        {"edStartDelay", &FLogic.StartDelay.ed, &FLogic.StartDelay.ud},
        {"edProxyPort", &FLogic.ProxyPort.ed, &FLogic.ProxyPort.ud},
        {"edShutdownDelay", &FLogic.ShutdownDelay.ed, &FLogic.ShutdownDelay.ud},
        {"edLogSize", &FLogic.LogSize.ed, &FLogic.LogSize.ud},
        {"edLogDelCount", &FLogic.LogDelCount.ed, &FLogic.LogDelCount.ud},
        {"edMinPwdLength", &FLogic.MinPwdLength.ed, &FLogic.MinPwdLength.ud},
        {"edMaxWaitTime", &FLogic.MaxWaitTime.ed, &FLogic.MaxWaitTime.ud},
        {"edMarginLeft", &FLogic.edMarginLeft, nullptr},
        {"edMarginTop", &FLogic.edMarginTop, nullptr},
        {"edMarginRight", &FLogic.edMarginRight, nullptr},
        {"edMarginBottom", &FLogic.edMarginBottom, nullptr}};
    for (const auto &[name, edit, upDown] : numbers)
        BindNumber(name, *edit, upDown);

    BindReadOnly("edProxyPwd", FLogic.edProxyPwd);
    BindReadOnly("edFont", FLogic.edFont);
    // ShowFontSample reads the font name and size from the logic at this moment, so both must be
    // set before the text of edFont changes.
    ObserveState(FormChild<QLineEdit>(this, "edFont"), FLogic.edFont, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saText)
            ShowFontSample();
    });
    // Shows the font the dialog opens with, without waiting for a change of the text.
    ShowFontSample();

    const std::pair<const char *, TPrefsFolder *> folders[] = {
        {"Task", &FLogic.TaskFolder}, {"Log", &FLogic.LogFolder}, {"Temp", &FLogic.TempFolder},
        {"Ini", &FLogic.IniFolder}};
    // Each folder has five widgets named by one pattern: "Task" gives rbTaskDefault,
    // rbTaskSelected, edTaskDir, btnTaskDir and laTaskHint. The joined names are temporaries,
    // valid only during the call they are passed to.
    for (const auto &[prefix, folder] : folders) {
        const QByteArray p(prefix);
        BindForm<QRadioButton>(("rb" + p + "Default").constData(), folder->rbDefault);
        BindForm<QRadioButton>(("rb" + p + "Selected").constData(), folder->rbSelected);
        BindReadOnly(("ed" + p + "Dir").constData(), folder->edDir);
        BindForm<QToolButton>(("btn" + p + "Dir").constData(), folder->btnDir);
        QLabel *hint = BindForm<QLabel>(("la" + p + "Hint").constData(), folder->laHint);
        hint->setWordWrap(true);
    }

    auto *preview = FormChild<QFrame>(this, "pbComment");
    // The preview is a plain QFrame without a paint method for the sample, so this dialog watches
    // its events and draws into it from eventFilter.
    preview->installEventFilter(this);
    Remember(preview, FLogic.pbComment);
    // update() only queues a repaint. The paint event then comes through eventFilter to
    // PaintComment, which reads the new colours.
    FLogic.OnColorsChanged = [preview] { preview->update(); };
    // A control without a known widget is passed over and the focus stays where it is.
    FLogic.FocusControl = [this](TControlState &AControl) {
        if (QWidget *widget = WidgetOf(AControl))
            widget->setFocus();
    };
    InstallAccessKeys(this);
}

TPrefsDialogView::~TPrefsDialogView()
{
    // Both callbacks capture this view or one of its widgets, while the logic belongs to the
    // caller and can outlive them. Left in place, a later colour change would call into a
    // destroyed widget.
    FLogic.OnColorsChanged = nullptr;
    FLogic.FocusControl = nullptr;
}

void TPrefsDialogView::BindNumber(const char *AName, TCustomNumEdit &AEdit, TNumUpDown *AUpDown)
{
    auto *edit = FormChild<QLineEdit>(this, AName);
    // Searched while the edit is still where the form put it, before NumEditWithSpin joins it with
    // the spin buttons.
    QBoxLayout *row = HoldingLayout(edit->parentWidget()->layout(), edit);
    BindNumberEdit(edit, AEdit);
    Remember(edit, AEdit);
    // Without an up-down state, or without a box layout around the edit, the edit is bound but
    // gets no spin buttons.
    if (!AUpDown || !row)
        return;
    // The spin buttons go beside the edit, where the edit was.
    const int at = row->indexOf(edit);
    auto *spin = new TNumUpDownView(*AUpDown, edit->parentWidget());
    // Swaps the leading "ed" for "ud", so edBufferSize gets udBufferSize beside it. This relies on
    // every name in the numbers table starting with those two letters.
    spin->setObjectName(QString::fromLatin1(AName).replace(0, 2, QStringLiteral("ud")));
    QWidget *pair = NumEditWithSpin(edit->parentWidget(), edit, spin);
    // Widens the limit by 16 pixels for the buttons: an edit held to 60 pixels makes a pair of at
    // most 76.
    pair->setMaximumWidth(edit->maximumWidth() + 16);
    // The index was taken before the edit was wrapped, so the pair lands between the same
    // neighbours.
    row->insertWidget(at, pair);
}

void TPrefsDialogView::BindReadOnly(const char *AName, TPrefsEdit &AEdit)
{
    QLineEdit *edit = BindForm<QLineEdit>(AName, AEdit);
    edit->setReadOnly(AEdit.ReadOnly());
    // ReadOnly() is read once at binding and again on each saEnabled notice. This observer does
    // not react to other aspects, so a change of the read-only state has to come with that notice.
    ObserveState(edit, AEdit, [edit, &AEdit](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saEnabled)
            edit->setReadOnly(AEdit.ReadOnly());
    });
}

void TPrefsDialogView::ShowFontSample()
{
    auto *edit = FormChild<QLineEdit>(this, "edFont");
    // Starts from the font the edit has now, so an empty name or a size of zero or less leaves
    // that part as it is. With a name and size 0 only the family changes. Bold, italic and the
    // other styles are not part of the sample.
    QFont font = edit->font();
    if (!FLogic.FFontName.isEmpty())
        font.setFamily(FLogic.FFontName);
    if (FLogic.FFontSize > 0)
        font.setPointSize(FLogic.FFontSize);
    edit->setFont(font);
}

void TPrefsDialogView::PaintComment(QWidget *ABox)
{
    QPainter painter(ABox);
    // One pixel on each side is left to the frame's border: a box of 200 by 30 gets a filled area
    // of 198 by 28.
    const QRect area = ABox->rect().adjusted(1, 1, -1, -1);
    painter.fillRect(area, ToQColor(FLogic.FComBgCol));
    QFont font = ABox->font();
    font.setBold(true);
    painter.setFont(font);
    // As the task list shows a comment: the chosen colour as far as it
    // lets the text be read on the chosen background.
    painter.setPen(ReadableOn(ToQColor(FLogic.FComFgCol), ToQColor(FLogic.FComBgCol)));
    painter.drawText(area.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("==> ") + Tr("Comment line"));
}

bool TPrefsDialogView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Qt lets a widget be painted only while its paint event is being delivered, so PaintComment
    // is called from here alone. Events of other watched objects go to the base class.
    if (AEvent->type() == QEvent::Paint && AWatched->objectName() == QLatin1String("pbComment")) {
        // The sample first; the frame then draws its border around it.
        PaintComment(static_cast<QWidget *>(AWatched));
        return false;
    }
    return TAppDialogView::eventFilter(AWatched, AEvent);
}

void TPrefsDialogView::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_F1) {
        // F1 takes the same way as a click on the Help button and is not passed on.
        FLogic.HelpBtn.Click();
        return;
    }
    TAppDialogView::keyPressEvent(AEvent);
}

// ---------------------------------------------------------------------------

namespace {

// Keeps no state between calls. The colour and font choosers answer through their reference
// arguments and leave them untouched when the user cancels.
class TQtPrefsDialogViews : public IPrefsDialogViews {
public:
    void Execute(TPrefsDialog &ADialog) override
    {
        // The view lives on the stack for one run, so its callbacks are off ADialog again before
        // Execute returns. With no active window the dialog has no parent.
        TPrefsDialogView view(ADialog, QApplication::activeWindow());
        view.Run();
    }

    QStringList Printers() override { return QPrinterInfo::availablePrinterNames(); }

    bool SelectColor(int &AColour, QStringList &ACustom) override
    {
        constexpr int kSlots = 16;
        // Free and unreadable entries show white; only what the user
        // changes goes back, so they stay as they were.
        QList<int> shown;
        // Qt's custom colours are shared by all its colour dialogs, so they are loaded from
        // ACustom before the dialog is made. A negative result marks an entry without a usable
        // colour. Position i in shown matches slot i.
        for (int i = 0; i < kSlots && i < QColorDialog::customCount(); ++i) {
            const int colour = TPrefsDialog::CustomColorAt(ACustom, i);
            shown << (colour < 0 ? 0xFFFFFF : colour);
            QColorDialog::setCustomColor(i, ToQColor(shown.last()));
        }
        QColorDialog dialog(ToQColor(AColour), QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        AColour = FromQColor(dialog.selectedColor());
        QList<int> chosen;
        // Reads back exactly the slots that were loaded, so both lists have the same length. An
        // untouched white slot returns as 0xFFFFFF, equal to its entry in shown, and the merge can
        // tell it from a changed one.
        for (int i = 0; i < shown.size(); ++i)
            chosen << FromQColor(QColorDialog::customColor(i));
        TPrefsDialog::MergeCustomColors(ACustom, shown, chosen);
        return true;
    }

    bool SelectFont(QString &AName, int &ASize, TFontStyles &AStyle) override
    {
        QFont font(AName, ASize);
        font.setBold(AStyle.Contains(TFontStyle::fsBold));
        font.setItalic(AStyle.Contains(TFontStyle::fsItalic));
        font.setUnderline(AStyle.Contains(TFontStyle::fsUnderline));
        font.setStrikeOut(AStyle.Contains(TFontStyle::fsStrikeOut));
        bool ok = false;
        // On cancel getFont hands back the font it was given, so only ok tells whether the user
        // chose one.
        const QFont chosen = QFontDialog::getFont(&ok, font, QApplication::activeWindow(), QString(),
                                                  QFontDialog::ScalableFonts);
        if (!ok)
            return false;
        AName = chosen.family();
        ASize = chosen.pointSize();
        // Starts from an empty set, so a style switched off in the dialog does not linger: a font
        // that came in bold and was changed to italic alone returns only fsItalic.
        AStyle = TFontStyles();
        if (chosen.bold())
            AStyle.Include(TFontStyle::fsBold);
        if (chosen.italic())
            AStyle.Include(TFontStyle::fsItalic);
        if (chosen.underline())
            AStyle.Include(TFontStyle::fsUnderline);
        if (chosen.strikeOut())
            AStyle.Include(TFontStyle::fsStrikeOut);
        return true;
    }
};

} // namespace

std::unique_ptr<IPrefsDialogViews> CreateQtPrefsDialogViews()
{
    return std::make_unique<TQtPrefsDialogViews>();
}

} // namespace vl
