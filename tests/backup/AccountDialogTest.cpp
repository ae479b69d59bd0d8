// The account dialog: what it shows, when OK closes it, what the error box
// says and which edit gets the focus, and that only OK changes the account.
#include "backup/editor/AccountDialog.h"

#include "backup/editor/BackupDialogViews.h"
#include "common/MessageRecorder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Takes the place of the dialog's view. While an object of it lives it is the registered view, and
// ExecuteAccount passes the dialog to Act instead of showing anything. It has to outlive the
// EditAccount calls, and two at once would not nest: the destructor registers null, not the
// earlier view.
struct TAccountViews : THeadlessBackupDialogViews {
    TAccountViews() { SetBackupDialogViews(this); }
    ~TAccountViews() override { SetBackupDialogViews(nullptr); }
    std::function<void(TAccountDialog &)> Act;
    void ExecuteAccount(TAccountDialog &D) override
    {
        // Calling an empty std::function throws, so a test without Act gets a dialog that nobody
        // touches.
        if (Act)
            Act(D);
    }
};

} // namespace

TEST(AccountDialogTest, OpensWithTheAccount)
{
    TAccountViews views;
    for (bool confirm : {false, true}) {
        views.Act = [&](TAccountDialog &D) {
            EXPECT_EQ(D.Form.Caption(), u"Share"_s);
            EXPECT_EQ(D.laHint.Caption(), u"Account for //nas/backup"_s);
            EXPECT_EQ(D.edtName.Text(), u"ann"_s);
            EXPECT_EQ(D.edtPwd.Text(), u"secret"_s);
            // The repeated password is filled in even when its edit is hidden.
            EXPECT_EQ(D.edtRepPwd.Text(), u"secret"_s);
            EXPECT_EQ(D.edtRepPwd.Visible(), confirm);
            EXPECT_EQ(D.btnShow.Visible(), !confirm);
            EXPECT_FALSE(D.btnShow.Checked());
            D.CancelBtn.Click();
        };
        QString user = u"ann"_s;
        QString pwd = u"secret"_s;
        EXPECT_FALSE(EditAccount(u"Share"_s, u"Account for //nas/backup"_s, user, pwd, confirm, !confirm, 0));
    }
}

// What OK does with the entries: close and return them, or refuse with a
// message and focus the edit to correct. Cancel never changes the account.
TEST(AccountDialogTest, OkChecksTheEntriesOnlyWithConfirmation)
{
    struct TCase {
        const char *Name;
        bool Confirm;
        int MinLen;
        QString Pwd, Repeat;
        bool Closes;
        QString Message;
        // A pointer to member, because the table is built before any dialog exists; it is applied
        // to the open dialog later. Null means that OK moves no focus.
        TEditState TAccountDialog::*Focus;
    };
    const QString tooShort = u"Minimum length of password is 8 characters"_s;
    const QString mismatch = u"Passwords do not match!"_s;
    const TCase cases[] = {
        {"no confirmation, no length test", false, 8, u"abc"_s, u"xyz"_s, true, {}, nullptr},
        {"confirmed and long enough", true, 8, u"abcdefgh"_s, u"abcdefgh"_s, true, {}, nullptr},
        {"no minimum", true, 0, u"a"_s, u"a"_s, true, {}, nullptr},
        {"equal but short", true, 8, u"abcde"_s, u"abcde"_s, false, tooShort, &TAccountDialog::edtPwd},
        {"short beats mismatch", true, 8, u"abcde"_s, u"abcdx"_s, false, tooShort, &TAccountDialog::edtPwd},
        {"empty is short", true, 8, QString(), QString(), false, tooShort, &TAccountDialog::edtPwd},
        {"mismatch", true, 8, u"abcdefgh"_s, u"abcdefgX"_s, false, mismatch, &TAccountDialog::edtRepPwd},
        {"mismatch without minimum", true, 0, u"a"_s, u"b"_s, false, mismatch, &TAccountDialog::edtRepPwd},
    };
    TAccountViews views;
    TMessageRecorder boxes;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // One recorder serves every case, so the messages of the case before must go first.
        boxes.Texts.clear();
        TControlState *focused = nullptr;
        TModalResult afterOk = mrNone;
        views.Act = [&](TAccountDialog &D) {
            D.OnFocusControl = [&](TControlState &AControl) { focused = &AControl; };
            D.edtName.UserEdit(u"bob"_s);
            D.edtPwd.UserEdit(c.Pwd);
            // Without confirmation the repeat edit keeps "old" while edtPwd holds "abc", and OK
            // still has to close.
            if (c.Confirm)
                D.edtRepPwd.UserEdit(c.Repeat);
            D.OKBtn.Click();
            // Read before the Cancel below can replace it; mrNone means that OK refused and the
            // dialog is still open.
            afterOk = D.ModalResult();
            EXPECT_EQ(focused, c.Focus ? &(D.*c.Focus) : nullptr);
            // A refused dialog is left by Cancel, so EditAccount returns false.
            if (afterOk == mrNone)
                D.CancelBtn.Click();
        };
        QString user = u"ann"_s;
        QString pwd = u"old"_s;
        const bool ok = EditAccount(u"Share"_s, QString(), user, pwd, c.Confirm, true, c.MinLen);
        EXPECT_EQ(ok, c.Closes);
        EXPECT_EQ(afterOk, c.Closes ? mrOk : mrNone);
        EXPECT_EQ(boxes.Texts, c.Closes ? QStringList() : QStringList{c.Message});
        // Name and password were both edited before OK, so a refused case shows that the edits
        // stayed in the dialog: the caller still has "ann" and "old".
        EXPECT_EQ(user, c.Closes ? u"bob"_s : u"ann"_s);
        EXPECT_EQ(pwd, c.Closes ? c.Pwd : u"old"_s);
    }
}
