/*
 * Shows the text viewer's logic object as a dialog and does the parts that need Qt: the button
 * panel, the memo, the find window, the choice of file, font and code page, and printing. Changes
 * of the memo state arrive as aspects and are copied into the text widget; the user's selection
 * and the scroll position are reported back, with FShowingMemo keeping copied selections from
 * returning as the user's own. Printing from the window and without one both end in
 * RenderPrintJob. The logic must outlive the window, whose destructor still unsubscribes from it.
 */
#include "ui/qt/TextViewerView.h"

#include "ui/qt/UsableWindows.h"

#include "core/Format.h"
#include "core/Translate.h"
#include "ui/qt/GuiServices.h"
#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtStyles.h"
#include "ui/qt/QtWindowMemory.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

QString Dt(const char *msgid)
{
    return TrDomain(kDialogsDomain, msgid);
}

// While set, both printing paths write to this PDF file and skip the choice of a printer.
QString gPdfOutput;

QFont ToQFont(const TViewerFont &AFont)
{
    QFont font(AFont.Name);
    // A missing family falls back to another fixed-pitch one.
    font.setStyleHint(QFont::TypeWriter);
    // A size of 0 keeps Qt's default; RenderPrintJob passes 0 because it sets a pixel size
    // afterwards.
    if (AFont.Size > 0)
        font.setPointSize(AFont.Size);
    font.setBold(AFont.Style.Contains(TFontStyle::fsBold));
    font.setItalic(AFont.Style.Contains(TFontStyle::fsItalic));
    font.setUnderline(AFont.Style.Contains(TFontStyle::fsUnderline));
    font.setStrikeOut(AFont.Style.Contains(TFontStyle::fsStrikeOut));
    return font;
}

TFontStyles StylesOf(const QFont &AFont)
{
    TFontStyles styles;
    if (AFont.bold())
        styles.Include(TFontStyle::fsBold);
    if (AFont.italic())
        styles.Include(TFontStyle::fsItalic);
    if (AFont.underline())
        styles.Include(TFontStyle::fsUnderline);
    if (AFont.strikeOut())
        styles.Include(TFontStyle::fsStrikeOut);
    return styles;
}

// "Logs|*.log;*.txt|all|*.*" as a file dialog takes it.
QString QtFilter(const QString &AFilter)
{
    // The example gives "Logs (*.log *.txt);;all (*.*)". Parts are taken in pairs, so a last name
    // without masks is dropped.
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts.at(i + 1);
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters.append(parts.at(i) + QStringLiteral(" (") + masks + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

constexpr int kGlyphSize = 20;

QIcon TextGlyph(const QString &AText, const QColor &AColor)
{
    QPixmap pixmap(kGlyphSize, kGlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setBold(true);
    // Pixels, not points, keep the letter inside the 20-pixel square whatever the screen's
    // resolution.
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(AColor);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, AText);
    return QIcon(pixmap);
}

// A triangle pointing up or down, over a bar for the mark it goes to.
QIcon ArrowGlyph(bool AUp, const QColor &AColor)
{
    QPixmap pixmap(kGlyphSize, kGlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AColor);
    // The two shapes mirror each other in the 20-pixel square: up has its tip at 3 and the bar at
    // 14 to 17, down has the bar at 3 to 6 and its tip at 17.
    const QPolygonF triangle = AUp ? QPolygonF({QPointF(10, 3), QPointF(17, 12), QPointF(3, 12)})
                                   : QPolygonF({QPointF(3, 8), QPointF(17, 8), QPointF(10, 17)});
    painter.drawPolygon(triangle);
    painter.drawRect(AUp ? QRectF(4, 14, 12, 3) : QRectF(4, 3, 12, 3));
    return QIcon(pixmap);
}

} // namespace

// ---- Printing --------------------------------------------------------------

bool RenderPrintJob(QPrinter &APrinter, const TPrintJob &AJob)
{
    QPainter painter;
    if (!painter.begin(&APrinter))
        return false;
    // Work in 0.1 mm from the top-left of the printable area.
    const int pageWidth = APrinter.widthMM() > 0 ? APrinter.widthMM() * 10 : 2000;
    const int pageHeight = APrinter.heightMM() > 0 ? APrinter.heightMM() * 10 : 2900;
    // A printable width of 190 mm and 3800 dots gives 1900 units of 2 dots each. Where the printer
    // reports no size, 200 by 290 mm is assumed.
    painter.scale(double(APrinter.width()) / pageWidth, double(APrinter.height()) / pageHeight);
    painter.setBackground(Qt::white);
    painter.setBrush(Qt::white);

    QFont font = ToQFont({AJob.Settings.FontName, 0, AJob.Settings.FontStyle});
    // Under the painter's scale a font pixel is one layout unit, so the size follows the line
    // height and not the printer's resolution. It is at least 1, as Qt refuses a pixel size of 0.
    font.setPixelSize(std::max(PrintLineHeight(AJob.Settings.FontSize), 1));
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF metrics(font, &APrinter);
    const QFontMetricsF boldMetrics(bold, &APrinter);
    const auto width = [&metrics](const QString &s) { return int(std::lround(metrics.horizontalAdvance(s))); };
    const auto boldWidth = [&boldMetrics](const QString &s) {
        return int(std::lround(boldMetrics.horizontalAdvance(s)));
    };

    const QList<TPrintItem> items = LayoutPrintJob(AJob, pageWidth, pageHeight, width, boldWidth);
    int page = 1;
    QPen rule(Qt::black);
    rule.setWidth(3);
    for (const TPrintItem &item : items) {
        // Items have to come in ascending page order, as a printer cannot go back. An item two
        // pages on starts two pages and leaves the one between blank.
        for (; page < item.Page; ++page)
            APrinter.newPage();
        switch (item.Kind) {
        case TPrintItemKind::piText:
            painter.setFont(font);
            painter.setPen(Qt::black);
            // Pos is the top left corner, while drawText takes the baseline; the ascent bridges
            // the two.
            painter.drawText(QPointF(item.Pos.x(), item.Pos.y() + metrics.ascent()), item.Text);
            break;
        case TPrintItemKind::piHeader:
            painter.setFont(bold);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(item.Pos.x(), item.Pos.y() + boldMetrics.ascent()), item.Text);
            break;
        case TPrintItemKind::piRule:
            painter.setPen(rule);
            painter.drawLine(item.Pos, QPoint(item.Right, item.Pos.y()));
            break;
        }
    }
    return painter.end();
}

// ---- The window ------------------------------------------------------------

TTextViewerWindow::TTextViewerWindow(TShowTextDialog &ALogic) : FLogic(ALogic)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(845, 512);

    FPanel = new QWidget(this);
    FPanel->setFixedHeight(30);
    const QColor sectionColor(0x20, 0x60, 0xC0);
    const QColor errorColor(0xC0, 0x20, 0x20);
    struct TButtonDef {
        TButtonState *State;
        QIcon Icon;
        bool Captioned;
    };
    QStyle *s = style();
    const TButtonDef defs[] = {
        {&ALogic.OpenBtn, s->standardIcon(QStyle::SP_DialogOpenButton), true},
        {&ALogic.UpdateBtn, s->standardIcon(QStyle::SP_BrowserReload), false},
        {&ALogic.FontBtn, TextGlyph(QStringLiteral("F"), palette().color(QPalette::ButtonText)), false},
        {&ALogic.EncBtn, TextGlyph(QStringLiteral("\u00C4"), palette().color(QPalette::ButtonText)), false},
        {&ALogic.PrintBtn, QIcon(), true},
        {&ALogic.DeleteBtn, s->standardIcon(QStyle::SP_TrashIcon), true},
        {&ALogic.SearchBtn, s->standardIcon(QStyle::SP_FileDialogContentsView), true},
        {&ALogic.PrevSectBtn, ArrowGlyph(true, sectionColor), false},
        {&ALogic.NextSectBtn, ArrowGlyph(false, sectionColor), false},
        {&ALogic.PrevErrBtn, ArrowGlyph(true, errorColor), false},
        {&ALogic.NextErrBtn, ArrowGlyph(false, errorColor), false},
        {&ALogic.EndeBtn, s->standardIcon(QStyle::SP_DialogCloseButton), true},
    };
    for (const TButtonDef &def : defs) {
        QAbstractButton *button;
        if (def.Captioned) {
            auto *push = new QPushButton(FPanel);
            // Enter in the memo must not press a panel button.
            push->setAutoDefault(false);
            button = push;
        } else {
            auto *tool = new QToolButton(FPanel);
            tool->setAutoRaise(false);
            button = tool;
        }
        button->setIcon(def.Icon);
        BindButton(button, *def.State);
        // The address of the state is the key by which LayoutPanel, ScreenRect and Button find the
        // widget again.
        FButtons.insert(def.State, button);
    }
    // FMemo is not created yet; the lambda reads the member only when the button is clicked.
    connect(FButtons.value(&ALogic.PrintBtn), &QAbstractButton::clicked, this, [this] { FMemo->setFocus(); });

    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    // This has to follow setReadOnly, which sets interaction flags of its own and would drop
    // selecting by keyboard.
    FMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setFont(ToQFont(ALogic.Memo.Font()));
    FMemo->installEventFilter(this);
    BindControl(FMemo, ALogic.Memo);

    auto *statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        FPanels[i] = new QLabel(statusBar);
        BindLabel(FPanels[i], ALogic.StatusPanels[i]);
    }
    FPanels[0]->setFixedWidth(200);
    statusBar->addWidget(FPanels[0]);
    statusBar->addWidget(FPanels[1], 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FPanel);
    layout->addWidget(FMemo, 1);
    layout->addWidget(statusBar);

    // The logic's changes are copied into the widget here; the handler captures this, so the
    // destructor must unsubscribe it.
    FMemoObserver = ALogic.Memo.SubscribeMemo([this](TMemoAspect AAspect) {
        switch (AAspect) {
        case TMemoAspect::maText:
            ShowMemoText();
            break;
        case TMemoAspect::maSelection:
            ShowMemoSelection();
            break;
        case TMemoAspect::maScroll: {
            QScrollBar *bar = FMemo->verticalScrollBar();
            bar->setValue(bar->value() + FLogic.Memo.ScrollDelta());
            // Reported even if the bar was already at its end: it limits the value to its range
            // and then sends no valueChanged.
            ReportFirstVisibleLine();
            break;
        }
        case TMemoAspect::maFont:
            FMemo->setFont(ToQFont(FLogic.Memo.Font()));
            break;
        }
    });
    // Both signals are needed: moving the bare cursor changes no selection, and dropping a
    // selection may leave the cursor in place. One action can therefore be reported twice.
    connect(FMemo, &QPlainTextEdit::cursorPositionChanged, this, [this] { ReportMemoSelection(); });
    connect(FMemo, &QPlainTextEdit::selectionChanged, this, [this] { ReportMemoSelection(); });
    connect(FMemo->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ReportFirstVisibleLine(); });

    const auto shortcut = [this](const QKeySequence &AKeys, std::function<void()> AAction) {
        connect(new QShortcut(AKeys, this), &QShortcut::activated, this, std::move(AAction));
    };
    shortcut(QKeySequence(Qt::Key_F3), [this] { FLogic.FindAgain(false); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FLogic.FindAgain(true); });
    shortcut(QKeySequence::Find, [this] { FLogic.SearchBtn.Click(); });
    shortcut(QKeySequence(Qt::Key_F11), [this] {
        if (QWidget *focused = focusWidget())
            FLogic.ShowControlHint(focused->toolTip());
    });

    BuildFindWindow();
    // The subscription tells only of later changes, so the text already in the memo state is
    // copied once by hand.
    ShowMemoText();
}

TTextViewerWindow::~TTextViewerWindow()
{
    // From here on the report methods do nothing and done no longer calls FormClose.
    FDestroying = true;
    FLogic.Memo.UnsubscribeMemo(FMemoObserver);
    // FMemo is a child and is deleted only by the QWidget destructor, after this class's members
    // are gone; a signal sent then must not reach the lambdas.
    FMemo->disconnect(this);
    FMemo->verticalScrollBar()->disconnect(this);
}

void TTextViewerWindow::BuildFindWindow()
{
    TFindDialogState &state = FLogic.FindDialog;
    FFindWindow = new QDialog(this);
    FFindWindow->setWindowTitle(Dt("Find"));
    // Not modal, so the text stays usable while searching. Cancel and Escape only hide the window,
    // and ShowFindDialog brings the same one back.
    FFindWindow->setModal(false);

    auto *edit = new QLineEdit(FFindWindow);
    BindEdit(edit, state.FindText);
    auto *label = new QLabel(Dt("Fi&nd what:"), FFindWindow);
    label->setBuddy(edit);
    auto *matchCase = new QCheckBox(FFindWindow);
    BindCheckBox(matchCase, state.MatchCase);
    auto *wholeWord = new QCheckBox(FFindWindow);
    BindCheckBox(wholeWord, state.WholeWord);
    auto *direction = new QGroupBox(Dt("Direction"), FFindWindow);
    auto *up = new QRadioButton(direction);
    BindRadioButton(up, state.Up);
    auto *down = new QRadioButton(direction);
    BindRadioButton(down, state.Down);
    auto *directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up);
    directionLayout->addWidget(down);
    auto *findButton = new QPushButton(FFindWindow);
    findButton->setDefault(true);
    BindButton(findButton, state.FindBtn);
    auto *cancel = new QPushButton(Dt("Cancel"), FFindWindow);
    connect(cancel, &QPushButton::clicked, FFindWindow, &QDialog::reject);

    auto *grid = new QGridLayout(FFindWindow);
    grid->addWidget(label, 0, 0);
    grid->addWidget(edit, 0, 1, 1, 2);
    grid->addWidget(findButton, 0, 3);
    grid->addWidget(matchCase, 1, 0, 1, 2);
    grid->addWidget(direction, 1, 2, 2, 1);
    grid->addWidget(cancel, 1, 3);
    grid->addWidget(wholeWord, 2, 0, 1, 2);

    // A window's shortcuts do not work while another window is active, so F3 and Shift+F3 are
    // registered here again.
    connect(new QShortcut(QKeySequence(Qt::Key_F3), FFindWindow), &QShortcut::activated, this,
            [this] { FLogic.FindAgain(false); });
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), FFindWindow), &QShortcut::activated, this,
            [this] { FLogic.FindAgain(true); });
}

void TTextViewerWindow::LayoutPanel()
{
    // The logic sets place and width of these buttons. Each state listed needs its row in the
    // constructor's table: for an unknown key the map gives null, which is used unchecked here.
    const TPanelButtonState *panelButtons[] = {
        &FLogic.OpenBtn, &FLogic.UpdateBtn, &FLogic.FontBtn, &FLogic.EncBtn,
        &FLogic.PrintBtn, &FLogic.DeleteBtn, &FLogic.SearchBtn, &FLogic.PrevSectBtn,
        &FLogic.NextSectBtn, &FLogic.PrevErrBtn, &FLogic.NextErrBtn,
    };
    for (const TPanelButtonState *state : panelButtons)
        FButtons.value(state)->setGeometry(state->Left, 2, state->Width, 26);
    constexpr int closeWidth = 101;
    // This button is tied to the right edge instead: on a panel 845 wide it starts at 845 - 101 -
    // 2 = 742.
    FButtons.value(&FLogic.EndeBtn)->setGeometry(FPanel->width() - closeWidth - 2, 2, closeWidth, 26);
}

void TTextViewerWindow::ShowMemoText()
{
    // setPlainText moves the cursor to the start; the flag keeps that from reaching the logic as
    // the user's selection, which would overwrite the one restored below.
    FShowingMemo = true;
    FMemo->setPlainText(FLogic.Memo.Text());
    FShowingMemo = false;
    ShowMemoSelection();
}

void TTextViewerWindow::ShowMemoSelection()
{
    FShowingMemo = true;
    QTextCursor cursor(FMemo->document());
    const int start = FLogic.Memo.SelStart();
    // Start 10 and length 5 put the anchor at 10 and the cursor at 15; length 0 leaves a bare
    // cursor.
    cursor.setPosition(start);
    cursor.setPosition(start + FLogic.Memo.SelLength(), QTextCursor::KeepAnchor);
    FMemo->setTextCursor(cursor);
    FMemo->ensureCursorVisible();
    FShowingMemo = false;
    // Called directly, as making the cursor visible may not scroll at all and then no signal
    // comes.
    ReportFirstVisibleLine();
}

void TTextViewerWindow::ReportMemoSelection()
{
    if (FShowingMemo || FDestroying)
        return;
    const QTextCursor cursor = FMemo->textCursor();
    const int start = cursor.selectionStart();
    // Start is the lower end whichever way the selection was made; the position tells which end
    // the cursor is at. Dragging from 15 back to 10 gives 10, 5, 10.
    FLogic.Memo.UserSelect(start, cursor.selectionEnd() - start, cursor.position());
}

void TTextViewerWindow::ReportFirstVisibleLine()
{
    if (FDestroying)
        return;
    // Without wrapping the scroll bar counts lines.
    FLogic.Memo.UserScrolled(FMemo->verticalScrollBar()->value());
}

void TTextViewerWindow::SetCaption(const QString &ACaption)
{
    setWindowTitle(ACaption);
}

void TTextViewerWindow::PlaceAt(QPoint APos)
{
    // The frame's size is used, so that title bar and borders count too. If no place is found, the
    // window is centred.
    const std::optional<QPoint> place = vl::PlaceFormAt(CurrentMonitors(), frameGeometry().size(), APos, false);
    if (place)
        move(*place);
    else
        CenterOnMainWindow(this);
}

QRect TTextViewerWindow::Geometry() const
{
    // pos counts the frame and size does not, just what move and resize take in SetGeometry. With
    // geometry instead, a window with a 30-pixel title bar would come back 30 pixels lower each
    // time.
    return QRect(pos(), size());
}

void TTextViewerWindow::SetGeometry(const QRect &ARect)
{
    move(ARect.topLeft());
    resize(ARect.size());
}

bool TTextViewerWindow::IsShowing() const
{
    return isVisible();
}

void TTextViewerWindow::ShowViewer(bool AModal)
{
    if (AModal) {
        setWindowModality(Qt::ApplicationModal);
        exec();
    } else {
        ShowUsableWindow(this);
    }
}

void TTextViewerWindow::CloseViewer()
{
    // A hidden viewer is skipped, as done would call FormClose again.
    if (isVisible())
        done(QDialog::Rejected);
}

void TTextViewerWindow::BringToFront()
{
    raise();
    activateWindow();
}

QRect TTextViewerWindow::ScreenRect(const TControlState *AControl) const
{
    if (!AControl)
        return geometry();
    const QAbstractButton *button = FButtons.value(AControl);
    if (!button)
        return geometry();
    return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
}

QAbstractButton *TTextViewerWindow::Button(const TButtonState &AState) const
{
    return FButtons.value(&AState);
}

namespace {

// What the print button offers when no printer is installed: the print
// dialog's PDF file.
const QString kPdfPrinterName = QStringLiteral("PDF");

QString InstalledPrinter(const QString &APrtName)
{
    return ChoosePrinter(QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName(), APrtName);
}

// A PDF of the shown file in the home folder, as the print dialog's first
// suggestion (the job's name holds the whole path).
QString PdfFileName(const QString &AShownFile)
{
    // A path /var/log/setup.log becomes setup.pdf in the home folder. A dot in first place does
    // not start an extension, so .profile gives .profile.pdf, and an empty name becomes print.pdf.
    QString name = AShownFile.mid(AShownFile.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    if (name.isEmpty())
        name = QStringLiteral("print");
    return QDir::homePath() + QLatin1Char('/') + name + QStringLiteral(".pdf");
}

} // namespace

QString TTextViewerWindow::ResolvePrinter(const QString &APrtName)
{
    if (!gPdfOutput.isEmpty())
        return gPdfOutput;
    const QString name = InstalledPrinter(APrtName);
    // Without an installed printer the print dialog still prints to a PDF
    // file, so printing stays possible.
    return name.isEmpty() ? kPdfPrinterName : name;
}

bool TTextViewerWindow::PrintJob(const TPrintJob &AJob, bool AShowDialog)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!gPdfOutput.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(gPdfOutput);
        AShowDialog = false;
    } else {
        // A real printer may be called "PDF" too: only the list of
        // installed printers tells the file output apart.
        const QString name = InstalledPrinter(AJob.Settings.PrtName);
        if (!name.isEmpty()) {
            printer.setPrinterName(name);
        } else {
            // A file name needs the dialog; an unattended job has no printer.
            if (!AShowDialog)
                return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(PdfFileName(AJob.FileName));
        }
    }
    // Set before the dialog, which then starts from this orientation and may change it.
    printer.setPageOrientation(AJob.Settings.Orientation == TPrinterOrientation::poLandscape
                                   ? QPageLayout::Landscape
                                   : QPageLayout::Portrait);
    printer.setDocName(AJob.DocName);
    if (AShowDialog) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    // Override cursors form a stack, so no return may come between setting this one and restoring
    // it.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool printed = RenderPrintJob(printer, AJob);
    QGuiApplication::restoreOverrideCursor();
    return printed;
}

QString TTextViewerWindow::AskOpenFile(const QString &AFilter, const QString &ACurrent)
{
    return QFileDialog::getOpenFileName(this, Dt("Open"), ACurrent, QtFilter(AFilter));
}

bool TTextViewerWindow::AskFont(TViewerFont &AFont)
{
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, ToQFont(AFont), this, Dt("Select font"), QFontDialog::MonospacedFonts);
    if (!ok)
        return false;
    AFont.Name = font.family();
    // pointSize is -1 for a font sized in pixels; the former size stays then. Others are held to 6
    // to 24, so 72 becomes 24.
    if (font.pointSize() > 0)
        AFont.Size = std::clamp(font.pointSize(), 6, 24);
    AFont.Style = StylesOf(font);
    return true;
}

int TTextViewerWindow::AskCodePage(const QStringList &AItems, int AItemIndex)
{
    QDialog popup(this, Qt::Popup);
    auto *list = new QListWidget(&popup);
    list->addItems(AItems);
    list->setCurrentRow(AItemIndex);
    auto *layout = new QVBoxLayout(&popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    // exec gives 0 when the popup is closed without a choice, so rows are sent one higher: row 0
    // goes as 1 and returns as 0, and no choice returns as -1.
    connect(list, &QListWidget::itemActivated, &popup, [&popup, list] { popup.done(list->currentRow() + 1); });
    // Some styles activate an item by a double click only, so a single click is connected as well.
    connect(list, &QListWidget::itemClicked, &popup, [&popup, list] { popup.done(list->currentRow() + 1); });

    const int frame = 2 * list->frameWidth();
    const int rows = std::max(int(AItems.size()), 1);
    const int width = std::max(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() + frame,
                               this->width() / 4);
    // An empty list still counts as one row, and sizeHintForRow gives -1 for it, hence the lower
    // limits. A list higher than the memo scrolls.
    const int height = std::min(rows * std::max(list->sizeHintForRow(0), 1) + frame, FMemo->height());
    popup.resize(width, height);
    const QRect enc = ScreenRect(&FLogic.EncBtn);
    popup.move(enc.x(), enc.y() + enc.height() + 2);
    if (AItemIndex >= 0)
        list->scrollToItem(list->item(AItemIndex));
    return popup.exec() - 1;
}

void TTextViewerWindow::ShowFindDialog(QPoint APos)
{
    FFindWindow->move(APos);
    FFindWindow->show();
    FFindWindow->raise();
    FFindWindow->activateWindow();
    if (auto *edit = FFindWindow->findChild<QLineEdit *>()) {
        edit->setFocus();
        edit->selectAll();
    }
}

void TTextViewerWindow::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // A spontaneous show comes from the window system, such as after minimising, and must not run
    // the opening steps again.
    if (AEvent->spontaneous())
        return;
    ApplyShowHintSetting(this);
    LayoutPanel();
    FLogic.FormShow();
    // This comes after FormShow, so that a place set there is still brought into the work area.
    vl::KeepFormInWorkArea(this);
    FMemo->setFocus();
}

void TTextViewerWindow::resizeEvent(QResizeEvent *AEvent)
{
    QDialog::resizeEvent(AEvent);
    LayoutPanel();
}

bool TTextViewerWindow::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AObject == FMemo && AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        // Only the bare key is taken: with Shift or Ctrl it goes on to the memo.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            FLogic.DeleteKey();
            return true;
        }
    }
    return QDialog::eventFilter(AObject, AEvent);
}

// accept and reject both end up here, and so do Escape and the close button, which makes this the
// one place for FormClose. It runs before the window is hidden, while its geometry still holds.
void TTextViewerWindow::done(int AResult)
{
    if (!FDestroying)
        FLogic.FormClose();
    FFindWindow->hide();
    QDialog::done(AResult);
}

// ---- Installation ----------------------------------------------------------

void InstallQtTextViewer()
{
    SetTextViewerViewFactory([](TShowTextDialog &ADialog) { return std::make_unique<TTextViewerWindow>(ADialog); });
}

void RemoveQtTextViewer()
{
    // The viewer goes first, then the factory, so no view from this factory is left when it is
    // taken away.
    FreeTextViewer();
    SetTextViewerViewFactory({});
}

void SetTextViewerPdfOutput(const QString &AFileName)
{
    gPdfOutput = AFileName;
}

TWindowlessRefusal PrintJobOffscreen(const TPrintJob &AJob, QString &APrinter)
{
    // Fonts and painting need a GUI application: without a display the
    // job is printed by a copy of the program on the offscreen platform.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return TWindowlessRefusal::wrNoOffscreen;
    QPrinter printer(QPrinter::HighResolution);
    if (!gPdfOutput.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(gPdfOutput);
    } else {
        // Asked before the printer list, because without the plugin Qt lists no printers and the
        // reason given would be the wrong one.
        if (!QtPluginInstalled(QStringLiteral("printsupport")))
            return TWindowlessRefusal::wrNoPrintSupport;
        const QString name = InstalledPrinter(AJob.Settings.PrtName);
        // Unlike PrintJob there is no PDF to fall back on, since nobody can be asked for a file
        // name.
        if (name.isEmpty())
            return TWindowlessRefusal::wrNoPrinter;
        printer.setPrinterName(name);
    }
    printer.setPageOrientation(AJob.Settings.Orientation == TPrinterOrientation::poLandscape
                                   ? QPageLayout::Landscape
                                   : QPageLayout::Portrait);
    printer.setDocName(AJob.DocName);
    if (!RenderPrintJob(printer, AJob)) {
        // APrinter is filled in only for this refusal; the others leave it as it was.
        APrinter = gPdfOutput.isEmpty() ? printer.printerName() : gPdfOutput;
        return TWindowlessRefusal::wrPrinterRefused;
    }
    return TWindowlessRefusal::wrPrinted;
}

bool PrintJobWithoutWindow(const TPrintJob &AJob, QString &AWhyNot)
{
    QString printer;
    const TWindowlessRefusal refusal = PrintJobOffscreen(AJob, printer);
    if (refusal == TWindowlessRefusal::wrPrinted)
        return true;
    AWhyNot = WindowlessRefusalText(refusal, printer);
    return false;
}

} // namespace vl
