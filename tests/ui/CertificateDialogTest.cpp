// The server certificate question: the details as shown, and the answer.
#include "common/MessageRecorder.h"
#include "core/FormatSettings.h"
#include "engine/FtpUtils.h"
#include "ui/CertificateDialog.h"
#include "ui/ValueTestViews.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

// The issuer is split at its slashes. A leading slash must not yield an empty first line, and an
// empty issuer gives no lines at all.
TEST(CertificateDialog, IssuerLines)
{
    struct {
        QString Issuer;
        QStringList Lines;
    } const cases[] = {
        {u"/C=XX/O=Org/CN=name"_s, {u"C=XX"_s, u"O=Org"_s, u"CN=name"_s}},
        {u"/CN=Velkor Test Root"_s, {u"CN=Velkor Test Root"_s}},
        {u"CN=no slash/O=x"_s, {u"CN=no slash"_s, u"O=x"_s}}, // nothing dropped
        {QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CertificateIssuerLines(c.Issuer), c.Lines) << c.Issuer.toStdString();
}

TEST(CertificateDialog, FieldsAndExpiry)
{
    // The expected date text depends on the program-wide format settings, so they are pinned
    // before any text is made.
    SetFormatSettings(TFormatSettings::Invariant());
    TCerticateInfo info;
    info.Server = u"ftp.example"_s;
    info.Version = 3;
    info.SerialNumber = u"4660"_s;
    info.Issuer = u"/C=XX/O=Org/CN=name"_s;
    info.Fingerprint = u"ab:cd"_s;
    info.ValidUntil = 46000.5; // 2025-12-09 12:00
    // Expiry is a strict comparison: at exactly 46000.5 the certificate still counts as valid, and
    // 0.1 day (2.4 hours) later it has expired.
    struct {
        TDateTime Now;
        bool Expired;
    } const cases[] = {{46000.4, false}, {46000.5, false}, {46000.6, true}};
    for (const auto &c : cases) {
        const TCertificateText t = CertificateText(info, c.Now);
        EXPECT_EQ(t.Expired, c.Expired) << c.Now;
        // The warning sentence has to appear exactly when the flag is set, so the question can't
        // contradict the Expired field.
        EXPECT_EQ(CertificateQuestionText(t).contains(u"This certificate has expired!"_s), c.Expired);
    }
    // A current time of 0 lies far before ValidUntil, so this text is that of a certificate still
    // valid.
    const TCertificateText t = CertificateText(info, 0);
    EXPECT_EQ(t.Version, u"3"_s);
    EXPECT_EQ(t.Serial, u"4660"_s);
    EXPECT_EQ(t.ValidUntil, u"2025/12/09 12:00:00"_s);
    EXPECT_EQ(t.Fingerprint, u"ab:cd"_s);
    const QString q = CertificateQuestionText(t);
    // In the question each issuer part stands on its own CRLF line, indented by two spaces.
    EXPECT_TRUE(q.contains(u"\r\n  C=XX\r\n  O=Org\r\n  CN=name\r\n"_s)) << q.toStdString();
    EXPECT_TRUE(q.endsWith(u"Please confirm that you trust this certificate"_s));
}

TEST(CertificateDialog, AnswerOfTheQuestion)
{
    TCerticateInfo info;
    info.Issuer = u"/CN=x"_s;
    // Without a display nobody trusts the certificate.
    EXPECT_FALSE(ConfirmServerCertificate(info));
    // From here on the recorder answers the questions, so the unanswered call above has to come
    // before it is created.
    TMessageRecorder rec;
    struct {
        TModalResult Answer;
        bool Result;
    } const cases[] = {{mrYes, true}, {mrNo, false}, {mrCancel, false}};
    // Only an explicit Yes counts as trust; Cancel is treated like No.
    for (const auto &c : cases) {
        rec.Answer = c.Answer;
        EXPECT_EQ(ConfirmServerCertificate(info), c.Result) << c.Answer;
    }
    // Three texts for four calls: the one made before the recorder existed left none. The
    // assertion stops the test here because the next line indexes the list.
    ASSERT_EQ(rec.Texts.size(), 3);
    EXPECT_TRUE(rec.Texts[0].contains(u"CN=x"_s));
}

// The dialog shows the details in their fields, the lamp red only for an
// expired certificate, and copies the fingerprint.
TEST(CertificateDialog, DialogShowsTheDetailsAndCopiesTheFingerprint)
{
    SetFormatSettings(TFormatSettings::Invariant());
    TCerticateInfo info;
    info.Server = u"ftp.example"_s;
    info.Version = 3;
    info.SerialNumber = u"4660"_s;
    info.Issuer = u"/C=XX/O=Org/CN=name"_s;
    info.Fingerprint = u"ab:cd:ef"_s;
    info.ValidUntil = 46000.5;
    // The two times lie on either side of ValidUntil (46000.5), so one pass shows a valid and the
    // other an expired certificate.
    for (const bool expired : {false, true}) {
        TConfirmCertDialog d;
        d.Setup(info, expired ? 46000.6 : 46000.4);
        EXPECT_EQ(d.Form.Caption(), u"Accept server certificate"_s);
        EXPECT_EQ(d.leServer.Text(), u"ftp.example"_s);
        EXPECT_EQ(d.leVersion.Text(), u"3"_s);
        // The memo joins the issuer parts with a bare "\n" and no indent, unlike the CRLF lines of
        // the question text.
        EXPECT_EQ(d.meIssuer.Text(), u"C=XX\nO=Org\nCN=name"_s);
        EXPECT_EQ(d.leSerial.Text(), u"4660"_s);
        EXPECT_EQ(d.leValid.Text(), u"2025/12/09 12:00:00"_s);
        EXPECT_EQ(d.leFingerprint.Text(), u"ab:cd:ef"_s);
        // Checked means expired here, the reverse of what the name siValid suggests.
        EXPECT_EQ(d.siValid.Checked(), expired);
        EXPECT_EQ(d.siValid.Hint().contains(u"expired"_s), expired);
        QStringList copied;
        // The copy goes through a replaceable function, so the test catches the text without
        // touching a real clipboard. The lambda refers to a local of this pass, so the click must
        // happen within it.
        d.SetClipboardText = [&copied](const QString &AText) { copied << AText; };
        d.btnCopyFp.Click();
        EXPECT_EQ(copied, QStringList{u"ab:cd:ef"_s});
    }
}

// Shown, the dialog's buttons give the answer and nothing is asked in a
// message box; an expired certificate can still be accepted.
TEST(CertificateDialog, DialogButtonsGiveTheAnswer)
{
    TCerticateInfo info;
    info.Issuer = u"/CN=x"_s;
    info.ValidUntil = 1; // long expired
    TMessageRecorder rec;
    // Yes is a deliberate trap: if the answer came from a message box, the two cases that expect
    // false would return true.
    rec.Answer = mrYes;
    TScriptedValueViews views;
    // A pointer to member picks the button to click in each pass; null stands for closing the
    // dialog without a button.
    struct {
        TButtonState TConfirmCertDialog::*Button;
        bool Result;
    } const cases[] = {{&TConfirmCertDialog::btnYes, true}, {&TConfirmCertDialog::btnNo, false}, {nullptr, false}};
    for (const auto &c : cases) {
        int shown = 0;
        // The handler is set anew in each pass because it refers to that pass's case and counter.
        views.OnConfirmCert = [&](TConfirmCertDialog &D) {
            ++shown;
            EXPECT_TRUE(D.siValid.Checked());
            if (c.Button)
                (D.*c.Button).Click();
            else
                D.CloseModal(mrCancel); // the close box
        };
        EXPECT_EQ(ConfirmServerCertificate(info), c.Result);
        // Without this count, a dialog that was never shown would skip the lamp check in the
        // handler unnoticed.
        EXPECT_EQ(shown, 1);
    }
    EXPECT_TRUE(rec.Texts.isEmpty());
}

} // namespace
} // namespace vl::test
