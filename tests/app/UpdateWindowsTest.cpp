/*
 * Drives the update dialog, the hash helpers and the download window's handlers without a network
 * or a user. For the dialog, a test installs a views object and then calls ShowUpdateDialog; that
 * hands the dialog to ExecuteUpdateDialog, where a scripted answer operates the controls, and the
 * outcome comes back as the return value and through the hash and delete arguments. The views have
 * to be installed before the call, as without them the dialog ends unanswered. The window tests
 * skip the transfer and call the progress and key handlers on a TDownload directly.
 */
#include "app/UpdateWindows.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

TEST(UpdateHashFile, UrlTakesTheHashExtension)
{
    // Only a dot in the last path segment starts an extension. In dl.v2/setup the dot belongs to
    // the folder, so .sha256 is appended; in a.tar.gz?x=1.2 the query is set aside, .gz gives way
    // to .md5 and the query follows again.
    struct Case {
        QString Url;
        int CheckHash;
        QString Expected;
    } cases[] = {
        {u"https://h.example/velkor/download/vl-setup-6328.exe"_s, kHashMd5,
         u"https://h.example/velkor/download/vl-setup-6328.md5"_s},
        {u"https://h.example/velkor/download/vl-setup-6328.exe"_s, kHashSha256,
         u"https://h.example/velkor/download/vl-setup-6328.sha256"_s},
        {u"http://h.example/dl/setup"_s, kHashMd5, u"http://h.example/dl/setup.md5"_s},
        {u"http://h.example/dl.v2/setup"_s, kHashSha256, u"http://h.example/dl.v2/setup.sha256"_s},
        {u"http://h/dl/a.tar.gz?x=1.2"_s, kHashMd5, u"http://h/dl/a.tar.md5?x=1.2"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HashFileUrl(c.Url, c.CheckHash), c.Expected) << c.Url.toStdString();
    EXPECT_EQ(HashName(kHashMd5), u"MD5"_s);
    EXPECT_EQ(HashName(kHashSha256), u"SHA256"_s);
}

TEST(UpdateHashFile, OnlyTheBareDigestMatches)
{
    const QString digest = u"0123456789abcdef0123456789abcdef"_s;
    // Letter case and surrounding white space do not matter, but a file name after the digest
    // does. Two null strings are equal as text and still have to be refused, or a missing digest
    // would verify against a missing hash.
    struct Case {
        QString Text;
        QString Digest;
        bool Matches;
    } cases[] = {
        {digest, digest, true},
        {digest.toUpper(), digest, true},
        {u"  "_s + digest + u"\r\n"_s, digest, true},
        {digest + u"  vl-setup-6328.exe"_s, digest, false},
        {digest + u" *vl-setup-6328.exe\n"_s, digest, false},
        {u"0123456789abcdef0123456789abcdee"_s, digest, false},
        {QString(), QString(), false},
        {digest, QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HashMatches(c.Text, c.Digest), c.Matches) << c.Text.toStdString();
}

// Views that answer the update dialog with a scripted action.
class TScriptedViews : public THeadlessUpdateViews {
public:
    // The destructor resets the views to null, not to those installed before, so the lifetimes of
    // two such objects must not overlap.
    TScriptedViews() { SetUpdateViews(this); }
    ~TScriptedViews() override { SetUpdateViews(nullptr); }
    std::function<void(TUpdateDialog &)> Answer;
    QString ShownText;
    bool NoVisible = false;
    // -1 is none of the three choices, so a test that expects one also fails when the dialog was
    // never shown.
    int ShownHash = -1;
    bool ShownDelete = false;

    // The state is recorded before Answer runs, so the Shown members hold the presets and not what
    // the script changed.
    void ExecuteUpdateDialog(TUpdateDialog &ADialog) override
    {
        ShownText = ADialog.laUpdate.Caption();
        NoVisible = ADialog.btnNo.Visible();
        ShownHash = ADialog.rgVerify.ItemIndex();
        ShownDelete = ADialog.cbDelete.Checked();
        if (Answer)
            Answer(ADialog);
    }
};

TEST(UpdateDialog, ShowsVersionAndPresetChoices)
{
    TScriptedViews views;
    // No Answer is set here: the dialog is shown and ends without a click, which leaves just the
    // presets to compare.
    for (const bool showNeg : {false, true}) {
        int hash = kHashSha256;
        bool clean = false;
        ShowUpdateDialog(u"6.3.28"_s, showNeg, false, hash, clean);
        EXPECT_EQ(views.ShownText, u"There is an update available to\r\nVelkor Version 6.3.28"_s);
        EXPECT_EQ(views.NoVisible, showNeg);
        EXPECT_EQ(views.ShownHash, kHashSha256);
        EXPECT_FALSE(views.ShownDelete);
    }
}

// A stored choice outside the three keeps the strongest check, and "Yes"
// hands that back.
TEST(UpdateDialog, UnknownPresetCheckIsSha256)
{
    TScriptedViews views;
    views.Answer = [](TUpdateDialog &D) { D.btnYes.UserClick(); };
    // -1 and 3 lie directly beside the valid range and 1000 far outside it; each has to come back
    // as kHashSha256, both in the dialog and in the caller's variable.
    const struct {
        int Preset;
        int Shown;
    } cases[] = {
        {kHashNone, kHashNone}, {kHashMd5, kHashMd5}, {kHashSha256, kHashSha256},
        {-1, kHashSha256},      {3, kHashSha256},     {1000, kHashSha256},
    };
    for (const auto &c : cases) {
        int hash = c.Preset;
        bool clean = false;
        EXPECT_EQ(ShowUpdateDialog(u"6.3.28"_s, false, false, hash, clean), mrYes) << c.Preset;
        EXPECT_EQ(views.ShownHash, c.Shown) << c.Preset;
        EXPECT_EQ(hash, c.Shown) << c.Preset;
    }
}

TEST(UpdateDialog, OnlyYesTakesOverTheChoices)
{
    // The user picks MD5 and unticks the delete box, then ends the dialog.
    struct Case {
        const char *Name;
        bool ShowNeg;
        std::function<void(TUpdateDialog &)> End;
        int Result;
        // Hash and Clean are the values expected in the caller's variables afterwards. Both differ
        // between "yes" and the other endings, so a choice taken over by mistake shows up.
        int Hash;
        bool Clean;
    } cases[] = {
        {"yes", false, [](TUpdateDialog &D) { D.btnYes.UserClick(); }, mrYes, kHashMd5, false},
        {"later", false, [](TUpdateDialog &D) { D.btnLater.UserClick(); }, mrCancel, kHashSha256, true},
        {"no", true, [](TUpdateDialog &D) { D.btnNo.UserClick(); }, mrNo, kHashSha256, true},
        // Without ShowNeg the hidden "No" cannot be used.
        {"hidden no", false, [](TUpdateDialog &D) { D.btnNo.UserClick(); }, mrCancel, kHashSha256, true},
        {"timer", true, [](TUpdateDialog &D) { D.AutoCloseTimer(); }, mrCancel, kHashSha256, true},
        {"close box", true, [](TUpdateDialog &D) { D.CloseModal(mrCancel); }, mrCancel, kHashSha256, true},
    };
    TScriptedViews views;
    for (const Case &c : cases) {
        views.Answer = [&](TUpdateDialog &D) {
            D.rgVerify.UserSelect(kHashMd5);
            // The box starts ticked because clean is passed as true, so this one click unticks it.
            D.cbDelete.UserClick();
            c.End(D);
        };
        // Both variables are input and output, so they are set anew for each case; otherwise the
        // choices accepted by "yes" would become the presets of "later".
        int hash = kHashSha256;
        bool clean = true;
        EXPECT_EQ(ShowUpdateDialog(u"6.3.28"_s, c.ShowNeg, true, hash, clean), c.Result) << c.Name;
        EXPECT_EQ(hash, c.Hash) << c.Name;
        EXPECT_EQ(clean, c.Clean) << c.Name;
    }
}

TEST(UpdateDialog, TimerAfterAnAnswerKeepsIt)
{
    TUpdateDialog dialog;
    dialog.Setup(u"6.3.28"_s, true, true, kHashNone, true);
    EXPECT_TRUE(dialog.AutoClose);
    EXPECT_EQ(dialog.AutoCloseInterval, 10000);
    dialog.btnNo.UserClick();
    // A timer event may still arrive after the click. It must not replace mrNo with mrCancel,
    // which would turn a refusal into "later".
    dialog.AutoCloseTimer();
    EXPECT_EQ(dialog.ModalResult(), mrNo);
}

TEST(UpdateDialog, WithoutViewsItIsLater)
{
    int hash = kHashMd5;
    bool clean = false;
    EXPECT_EQ(ShowUpdateDialog(u"6.3.28"_s, true, false, hash, clean), mrCancel);
    EXPECT_EQ(hash, kHashMd5);
    EXPECT_FALSE(clean);
}

TEST(DownloadWindow, ProgressFollowsTheRead)
{
    // One call on the download and the bar position expected right after it.
    struct Step {
        char Event; // b: begin (value = expected), w: work (received), e: end
        int64_t Value;
        int Position;
    };
    // The percentage is cut, not rounded: 399 of 400 is 99.75 and shows 99, so 100 means that all
    // is in. With an expected size of -1 or 0 there is nothing to divide by, and the bar stays at
    // 0 until WorkEnd sets 100. Sizes need 64 bits: 2^39 of 2^40 gives 50.
    struct Case {
        const char *Name;
        std::vector<Step> Steps;
    } cases[] = {
        {"known size", {{'b', 400, 0}, {'w', 100, 25}, {'w', 399, 99}, {'w', 400, 100}, {'e', 0, 100}}},
        {"unknown size", {{'b', -1, 0}, {'w', 5000, 0}, {'e', 0, 100}}},
        {"empty", {{'b', 0, 0}, {'w', 0, 0}, {'e', 0, 100}}},
        {"restart", {{'b', 10, 0}, {'w', 10, 100}, {'b', 1000, 0}, {'w', 500, 50}}},
        {"large", {{'b', int64_t(1) << 40, 0}, {'w', int64_t(1) << 39, 50}}},
    };
    for (const Case &c : cases) {
        TDownload download;
        for (const Step &s : c.Steps) {
            if (s.Event == 'b') {
                download.WorkBegin(s.Value);
                // The size is kept as announced, including the -1 for an unknown one.
                EXPECT_EQ(download.nMax, s.Value) << c.Name;
            } else if (s.Event == 'w') {
                download.Work(s.Value);
            } else {
                download.WorkEnd();
            }
            EXPECT_EQ(download.pbProgress.Position(), s.Position) << c.Name << " " << s.Event << s.Value;
        }
    }
}

TEST(DownloadWindow, F11ShowsTheHintOrTheLabel)
{
    test::TMessageRecorder messages;
    TDownload download;
    // edURL gets no hint, so F11 falls back to its label there, while the hint wins for
    // edFilename. The progress bar offers no text, and the key counts as not handled.
    download.edFilename.SetHint(u"Where the setup program is stored"_s);
    EXPECT_TRUE(download.FormKeyDown(Qt::Key_F11, &download.edURL));
    EXPECT_TRUE(download.FormKeyDown(Qt::Key_F11, &download.edFilename));
    EXPECT_FALSE(download.FormKeyDown(Qt::Key_F11, &download.pbProgress));
    EXPECT_FALSE(download.FormKeyDown(Qt::Key_F10, &download.edURL));
    EXPECT_FALSE(download.FormKeyDown(Qt::Key_F11, nullptr));
    // Exactly two texts: the three calls that return false must not show a message either.
    EXPECT_EQ(messages.Texts, (QStringList{u"Download from URL:"_s, u"Where the setup program is stored"_s}));
}

} // namespace
} // namespace vl
