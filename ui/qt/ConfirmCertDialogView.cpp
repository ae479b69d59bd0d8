#include "ui/qt/ConfirmCertDialogView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/Indicators.h"

#include "ui_ConfirmCertDialogView.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <tuple>

namespace vl {

namespace {

// The lamp's colours: green while the certificate is valid, red when it
// has expired.
constexpr TColor kValidColor = 0x00A400;

} // namespace

TConfirmCertDialogView::TConfirmCertDialogView(TConfirmCertDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::ConfirmCertDialogView().setupUi(this);
    for (const auto &[name, state] :
         {std::pair{"laServer", &FLogic.laServer}, std::pair{"laVersion", &FLogic.laVersion},
          std::pair{"laIssuer", &FLogic.laIssuer}, std::pair{"laSerial", &FLogic.laSerial},
          std::pair{"laValid", &FLogic.laValid}, std::pair{"laFingerprint", &FLogic.laFingerprint},
          std::pair{"laConfirm", &FLogic.laConfirm}})
        BindNamed<QLabel>(this, name, *state);
    for (const auto &[name, state] :
         {std::pair{"leServer", &FLogic.leServer}, std::pair{"leVersion", &FLogic.leVersion},
          std::pair{"leSerial", &FLogic.leSerial}, std::pair{"leValid", &FLogic.leValid},
          std::pair{"leFingerprint", &FLogic.leFingerprint}}) {
        auto *edit = BindNamed<QLineEdit>(this, name, *state);
        // Read from the start, not scrolled to the end.
        edit->setCursorPosition(0);
        Register(edit, *state);
    }

    auto *group = FormChild<QGroupBox>(this, "gbCert");
    BindControl(group, FLogic.gbCert);
    group->setTitle(FLogic.gbCert.Caption());

    // The issuer's attributes, one per line; the field is read-only, so
    // the text only ever comes from the logic.
    auto *issuer = FormChild<QPlainTextEdit>(this, "meIssuer");
    BindControl(issuer, FLogic.meIssuer);
    issuer->setPlainText(FLogic.meIssuer.Text());
    ObserveState(issuer, FLogic.meIssuer, [issuer, this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saText)
            issuer->setPlainText(FLogic.meIssuer.Text());
    });

    auto *lamp = FormChild<TSpotIndicator>(this, "siValid");
    BindControl(lamp, FLogic.siValid);
    lamp->SetBorder(1);
    lamp->SetColorOff(kValidColor);
    lamp->SetIndicate(FLogic.siValid.Checked());
    ObserveState(lamp, FLogic.siValid, [lamp, this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saChecked)
            lamp->SetIndicate(FLogic.siValid.Checked());
    });

    auto *fingerprint = FormChild<QLineEdit>(this, "leFingerprint");
    // The whole fingerprint in view: it is compared character by character.
    const QFontMetrics metrics = fingerprint->fontMetrics();
    fingerprint->setMinimumWidth(metrics.horizontalAdvance(fingerprint->text()) + 4 * metrics.averageCharWidth());
    Register(BindNamed<QPushButton>(this, "btnCopyFp", FLogic.btnCopyFp), FLogic.btnCopyFp);
    FLogic.SetClipboardText = [fingerprint](const QString &AText) {
        // As the user would: the whole fingerprint selected and copied,
        // then the selection removed again.
        fingerprint->selectAll();
        QGuiApplication::clipboard()->setText(AText);
        fingerprint->deselect();
    };
    Register(BindNamed<QPushButton>(this, "btnYes", FLogic.btnYes), FLogic.btnYes);
    FNo = BindNamed<QPushButton>(this, "btnNo", FLogic.btnNo);
    Register(FNo, FLogic.btnNo);
}

TConfirmCertDialogView::~TConfirmCertDialogView()
{
    FLogic.SetClipboardText = nullptr;
}

void TConfirmCertDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    raise();
    activateWindow();
    // Trust is never given by a stray Enter.
    FNo->setFocus();
}

} // namespace vl
