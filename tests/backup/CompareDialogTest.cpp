// The comparison dialog driven by a script: the modes it offers, what OK
// and Cancel leave in the caller's values, and the tolerance's range.
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/CompareDialog.h"
#include "common/MessageRecorder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using vl::test::TMessageRecorder;

namespace {

// Registers itself for its lifetime and runs the script in place of the dialog. The destructor
// resets the views to null, so only one may exist at a time.
class TScriptedCompareViews : public THeadlessBackupDialogViews {
public:
    TScriptedCompareViews() { SetBackupDialogViews(this); }
    ~TScriptedCompareViews() override { SetBackupDialogViews(nullptr); }

    std::function<void(TTimeCompareDialog &)> OnTimeCompare;
    void ExecuteTimeCompare(TTimeCompareDialog &D) override
    {
        if (OnTimeCompare)
            OnTimeCompare(D);
    }
};

} // namespace

// Each row gives the caller's values, the user's actions and what has to be left in the values
// afterwards. Tolerances outside the range are already corrected when the dialog opens: 0 shows as
// 1, and 9000 as 7200.
TEST(CompareDialogTest, ModesOfferedAndStored)
{
    using Script = std::function<void(TTimeCompareDialog &)>;
    struct TCase {
        const char *Name;
        // IsBackup decides whether the modes are shown at all; NoSize hides the two modes that
        // compare sizes.
        bool IsBackup, NoSize;
        int Mode, Diff;
        bool DlSt;
        Script Edit;
        bool ModesShown, SizesShown;
        const char *DiffShown;
        bool Result;
        // In the edited row, the size choice gives mode 3, one step turns 2 into 3 seconds, and
        // the click ticks the box. After Cancel the values stay, except without a backup, where
        // the mode becomes 0 in any case.
        int ModeOut, DiffOut;
        bool DlStOut;
    };
    const Script ok = [](TTimeCompareDialog &D) { D.OKBtn.Click(); };
    const Script cancel = [](TTimeCompareDialog &D) { D.CancelBtn.Click(); };
    const TCase cases[] = {
        {"mode kept through OK", true, false, 2, 5, false, ok, true, true, "5", true, 2, 5, false},
        {"sizes left out", true, true, 1, 2, true, ok, true, false, "2", true, 1, 2, true},
        // A size mode the dialog does not offer is not kept behind the
        // visible choices.
        {"sizes left out: time or size becomes time", true, true, 2, 2, false, ok, true, false, "2", true, 1, 2, false},
        {"sizes left out: size only becomes time", true, true, 3, 2, false, ok, true, false, "2", true, 1, 2, false},
        {"unknown mode is the first", true, false, 9, 2, false, ok, true, true, "2", true, 0, 2, false},
        {"choices and tolerance edited", true, false, 0, 2, false,
         [](TTimeCompareDialog &D) {
             D.rbSize.UserClick();
             D.udTimeDiff.StepUp();
             D.cbDstIgnore.UserClick();
             D.OKBtn.Click();
         },
         true, true, "2", true, 3, 3, true},
        {"cancel leaves every value", true, false, 2, 60, true,
         [](TTimeCompareDialog &D) {
             D.rbTime.UserClick();
             D.reTimeDiff.UserEdit(QStringLiteral("30"));
             D.CancelBtn.Click();
         },
         true, true, "60", false, 2, 60, true},
        {"no backup: mode reset also on cancel", false, false, 3, 2, false, cancel, false, true, "2", false, 0, 2,
         false},
        {"tolerance below the range", true, false, 0, 0, false, ok, true, true, "1", true, 0, 1, false},
        {"tolerance above the range", true, false, 0, 9000, false, ok, true, true, "7200", true, 0, 7200, false},
    };
    TScriptedCompareViews views;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        bool modes = false, sizes = false;
        QString diffShown;
        views.OnTimeCompare = [&](TTimeCompareDialog &D) {
            // The state is read before the script runs, since its edits would change the text that
            // the dialog opened with.
            modes = D.gbMode.Visible();
            sizes = D.rbTimeSize.Visible() && D.rbSize.Visible();
            diffShown = D.reTimeDiff.Text();
            c.Edit(D);
        };
        // Copies, because the function writes its results back into these variables.
        int mode = c.Mode, diff = c.Diff;
        bool dlst = c.DlSt;
        EXPECT_EQ(EditCompareSettings(QPoint(10, 20), true, c.IsBackup, c.NoSize, mode, diff, dlst), c.Result);
        EXPECT_EQ(modes, c.ModesShown);
        EXPECT_EQ(sizes, c.SizesShown);
        EXPECT_EQ(diffShown, QString::fromUtf8(c.DiffShown));
        EXPECT_EQ(mode, c.ModeOut);
        EXPECT_EQ(diff, c.DiffOut);
        EXPECT_EQ(dlst, c.DlStOut);
    }
}

// A tolerance typed outside 1 to 7200 seconds is refused with the range
// and the focus on the edit; the dialog stays open.
TEST(CompareDialogTest, ToleranceOutsideRangeRefused)
{
    TMessageRecorder messages;
    TScriptedCompareViews views;
    QList<TControlState *> focused;
    views.OnTimeCompare = [&](TTimeCompareDialog &D) {
        // Takes the place of the real focus change and notes which control was to get it.
        D.FocusControl = [&](TControlState &AControl) { focused << &AControl; };
        // The nearest values outside the range on either side. The result stays mrNone, which is
        // what keeps the dialog open.
        for (const char *text : {"0", "7201"}) {
            D.reTimeDiff.UserEdit(QString::fromLatin1(text));
            EXPECT_FALSE(D.OkClick());
            EXPECT_EQ(D.ModalResult(), mrNone);
        }
        EXPECT_EQ(focused, (QList<TControlState *>{&D.reTimeDiff, &D.reTimeDiff}));
        // The upper limit itself is allowed, and after two refusals the same dialog can still be
        // accepted.
        D.reTimeDiff.UserEdit(QStringLiteral("7200"));
        EXPECT_TRUE(D.OkClick());
    };
    int mode = 1, diff = 2;
    bool dlst = false;
    ASSERT_TRUE(EditCompareSettings(QPoint(-1, -1), false, true, false, mode, diff, dlst));
    EXPECT_EQ(diff, 7200);
    // One message for each refused value; the accepted 7200 adds none.
    EXPECT_EQ(messages.Texts,
              QStringList(2, QStringLiteral("Range check error (1 .. 7200)")));
}

// The short form: placed where asked, time settings only.
TEST(CompareDialogTest, TimeDifferenceOnly)
{
    TScriptedCompareViews views;
    QPoint pos;
    // Both start as true although false is expected, so the checks fail if the script never ran.
    bool bottom = true, modes = true;
    views.OnTimeCompare = [&](TTimeCompareDialog &D) {
        pos = D.Position;
        bottom = D.BottomPos;
        modes = D.gbMode.Visible();
        D.reTimeDiff.UserEdit(QStringLiteral("120"));
        D.cbDstIgnore.UserClick();
        D.OKBtn.Click();
    };
    int diff = 2;
    bool dlst = false;
    // No mode is passed in, and the mode group is hidden accordingly. The tolerance and the tick
    // still come back through the references.
    ASSERT_TRUE(EditTimeDifference(QPoint(30, 40), diff, dlst));
    EXPECT_EQ(pos, QPoint(30, 40));
    EXPECT_FALSE(bottom);
    EXPECT_FALSE(modes);
    EXPECT_EQ(diff, 120);
    EXPECT_TRUE(dlst);
}
