/*
 * Shows two windows over their logic objects, the start dialog and the start screen, and draws the
 * small letter pictures that both use. The dialog is filled once from its logic in the constructor
 * and run modally through a runner that has to be installed beforehand. The start screen opens
 * without waiting for an answer: showing it centres it and starts a short timer, the timer asks
 * the logic to show its labels, and the growth in size that follows centres it again.
 */
#include "app/qt/StartDialogView.h"

#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/QtScreenFit.h"

#include "ui_StartDialogView.h"
#include "ui_StartScreenView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace vl {

// Paints the picture afresh at each call, as a coloured rounded square with white letters on a
// transparent ground. An index outside the table is clamped, so -1 gives the first look and 12 the
// last.
QPixmap StartDialogImage(int AIndex, int ASize)
{
    // Encrypt, compress, both, schedule inactive, schedule active; then the
    // fixed images of security copies, mail, task scheduler and programs;
    // last the logo.
    struct TLook {
        QColor Colour;
        const char *Letters;
    };
    // The position in this table is the index that callers pass, so a new look in the middle would
    // shift the fixed numbers used by the dialog and kLogoImage.
    static const TLook looks[] = {{QColor(0xC6, 0x28, 0x28), "E"}, {QColor(0x15, 0x65, 0xC0), "Z"},
                                  {QColor(0x6A, 0x1B, 0x9A), "EZ"}, {QColor(0x9E, 0x9E, 0x9E), "S"},
                                  {QColor(0x2E, 0x7D, 0x32), "S"},  {QColor(0xEF, 0x6C, 0x00), "C"},
                                  {QColor(0x00, 0x83, 0x8F), "@"},  {QColor(0x45, 0x5A, 0x64), "T"},
                                  {QColor(0x5D, 0x40, 0x37), "X"},
                                  {QColor(0x15, 0x65, 0xC0), "V"}};
    const TLook &look = looks[std::clamp(AIndex, 0, int(std::size(looks)) - 1)];
    QPixmap pixmap(ASize, ASize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(look.Colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, ASize - 2, ASize - 2), ASize / 5.0, ASize / 5.0);
    QFont font = painter.font();
    font.setBold(true);
    // Two letters get a smaller font so that they fit side by side: at size 24 a single letter is
    // 14 pixels high and a pair 9, both rounded down.
    font.setPixelSize(ASize * (qstrlen(look.Letters) > 1 ? 4 : 6) / 10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, ASize, ASize), Qt::AlignCenter, QString::fromLatin1(look.Letters));
    return pixmap;
}

TStartDialogView::TStartDialogView(TStartDialog &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::StartDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());
    setWindowFlag(Qt::WindowStaysOnTopHint);
    Register(this, FLogic.Form);

    auto *name = BindNamed<QLabel>(this, "lblTaskName", FLogic.lblTaskName);
    QFont bold = name->font();
    bold.setBold(true);
    // The bold font is set before the text is shortened, because the elision below measures with
    // the label's own font and bold letters are wider.
    name->setFont(bold);
    // The file name shortened to the label's width, in its own font.
    name->setText(name->fontMetrics().elidedText(FLogic.lblTaskName.Caption(), Qt::ElideMiddle, name->minimumWidth()));
    name->setToolTip(FLogic.lblTaskName.Caption());

    const int size = 24;
    const std::pair<const char *, TControlState *> images[] = {
        {"imgMode", &FLogic.imgMode}, {"imgSec", &FLogic.imgSec},     {"imgMail", &FLogic.imgMail},
        {"imgSched", &FLogic.imgSched}, {"imgAuto", &FLogic.imgAuto}, {"imgExec", &FLogic.imgExec}};
    // Runs parallel to images, entry by entry. The two places with -1 belong to imgMode and
    // imgAuto, whose index comes from the logic instead.
    const int fixed[] = {-1, 5, 6, 7, -1, 8};
    for (size_t i = 0; i < std::size(images); ++i) {
        auto *image = FormChild<QLabel>(this, images[i].first);
        BindControl(image, *images[i].second);
        const int index = images[i].second == &FLogic.imgMode   ? FLogic.ModeImage
                          : images[i].second == &FLogic.imgAuto ? FLogic.AutoImage
                                                                : fixed[i];
        // A negative index leaves the label without a picture; passed on, it would be clamped to
        // the first look.
        if (index >= 0)
            image->setPixmap(StartDialogImage(index, size));
    }

    BindNamed<QLabel>(this, "laBuDest", FLogic.laBuDest);
    auto *dest = BindNamed<QLineEdit>(this, "edBuDest", FLogic.edBuDest);
    dest->setPlaceholderText(FLogic.laBuDest.Caption());
    for (const auto &[label, state] : {std::pair{"laBuMethod", &FLogic.laBuMethod},
                                       std::pair{"laBuSync", &FLogic.laBuSync},
                                       std::pair{"laLastBuTime", &FLogic.laLastBuTime}})
        BindNamed<QLabel>(this, label, *state);
    auto *note = FormChild<QPlainTextEdit>(this, "memNote");
    BindControl(note, FLogic.memNote);
    note->setPlainText(FLogic.NoteLines.join(QLatin1Char('\n')));
    // As high as its lines.
    const int lines = std::max<qsizetype>(1, FLogic.NoteLines.size());
    // With the scroll bar off, the fixed height must hold all the lines. At a line spacing of 16,
    // three lines, a frame of 1 and a document margin of 4, it comes to 48 + 2 + 8 + 4 = 62
    // pixels. An empty note still gets the height of one line.
    note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    note->setFixedHeight(note->fontMetrics().lineSpacing() * int(lines) + 2 * note->frameWidth() +
                         2 * int(note->document()->documentMargin()) + 4);

    for (const auto &[button, state] : {std::pair{"btnStart", &FLogic.btnStart}, std::pair{"btnEdit", &FLogic.btnEdit},
                                        std::pair{"btnPanel", &FLogic.btnPanel},
                                        std::pair{"btnCancel", &FLogic.btnCancel}})
        Register(BindNamed<QPushButton>(this, button, *state), *state);
    ShowsNoAccessKey(name);
    InstallAccessKeys(this);
    adjustSize();
}

void InstallStartDialogView()
{
    // The view lives on the stack for a single run, so the dialog object must stay valid until Run
    // returns.
    SetStartDialogRunner([](TStartDialog &ADialog) {
        TStartDialogView view(ADialog);
        view.Run();
    });
}

// ---- Start screen -------------------------------------------------------------------

TStartScreenView::TStartScreenView(TStartScreen &ALogic, QWidget *AParent)
    : QWidget(AParent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FLogic(ALogic)
{
    Ui::StartScreenView().setupUi(this);
    // Leaves the corners outside the rounded panel see-through; paintEvent fills the rest.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *logo = FormChild<QLabel>(this, "imgLogo");
    logo->setPixmap(StartDialogImage(kLogoImage, 96));
    for (const auto &[name, state] : {std::pair{"laVersion", &FLogic.laVersion},
                                      std::pair{"laCopyright", &FLogic.laCopyright},
                                      std::pair{"laHint", &FLogic.laHint}}) {
        auto *label = BindNamed<QLabel>(this, name, *state);
        // Set before adjustSize below, so that labels hidden at the start take no room in the
        // first size.
        label->setVisible(state->Visible());
    }
    // Fires once per start; showEvent starts it, so the 100 milliseconds count from the showing
    // and not from the construction.
    FTimer.setSingleShot(true);
    FTimer.setInterval(100);
    connect(&FTimer, &QTimer::timeout, this, [this] { FLogic.ShowLabels(); });
    adjustSize();
}

void TStartScreenView::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    CentreWindowOnScreen(this);
    FTimer.start();
}

void TStartScreenView::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // The labels that appear after the timer make the window larger: it
    // stays in the middle.
    if (isVisible())
        CentreWindowOnScreen(this);
}

void TStartScreenView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Window));
    // A pen one pixel wide is centred on its path, so the half pixel inset puts the border onto
    // whole pixels and keeps it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace vl
