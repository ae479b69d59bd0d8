// The security-copy dialogs driven by scripts: what they show for a record,
// what OK stores, the names they refuse, the import from a task file, and
// the task window's buttons reaching them.
#include "backup/editor/BackupDialogHooks.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/CompareDialog.h"
#include "backup/editor/SecCopyDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "ui/ValueTestViews.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace vl;
using vl::test::MakeTempDir;
using vl::test::TMessageRecorder;
using vl::test::TScriptedValueViews;

namespace {

const QString kInvalidSuffix = QStringLiteral("Invalid suffix for backup copies!");

// Runs a script on each dialog instead of showing it.
class TScriptedSecViews : public THeadlessBackupDialogViews {
public:
    // Takes the place of the real dialog views until it is destroyed. The Edit functions under
    // test then hand each dialog to a script, which plays the user by clicking and typing on the
    // dialog's state.
    TScriptedSecViews() { SetBackupDialogViews(this); }
    ~TScriptedSecViews() override { SetBackupDialogViews(nullptr); }

    std::function<void(TSuffixDialog &)> OnSuffix;
    std::function<void(TSyncSuffixDialog &)> OnSyncSuffix;
    std::function<void(TRestBakDialog &)> OnRestBak;
    std::function<void(TTimeCompareDialog &)> OnTimeCompare;

    void ExecuteSuffix(TSuffixDialog &D) override { Run(OnSuffix, D); }
    void ExecuteSyncSuffix(TSyncSuffixDialog &D) override { Run(OnSyncSuffix, D); }
    void ExecuteRestBak(TRestBakDialog &D) override { Run(OnRestBak, D); }
    void ExecuteTimeCompare(TTimeCompareDialog &D) override { Run(OnTimeCompare, D); }

private:
    // Calling an empty std::function would throw, so a dialog without a script is returned
    // untouched.
    template <class F, class D>
    static void Run(const F &AScript, D &ADialog)
    {
        if (AScript)
            AScript(ADialog);
    }
};

// Builds the record a case starts from. The folder name is fixed as "~" plus "bak"; the cases vary
// the location, the file suffix and the limits. Left out, the minimum is one copy and there is no
// age limit.
TSecSettings Bak(TSecDirMode AMode, const char *ASuffix, int AMax, int AMin = 1, int AAge = 0)
{
    TSecSettings s;
    s.DirMode = AMode;
    s.DirPrefix = QStringLiteral("~");
    s.DirSuffix = QStringLiteral("bak");
    s.FileSuffix = QString::fromUtf8(ASuffix);
    s.MaxHist = AMax;
    s.MinHist = AMin;
    s.AgeInWeeks = AAge;
    return s;
}

// Saves the whole settings record and loads the defaults, because the dialogs fall back to texts
// kept there, such as SyncPrefix and SyncSuffix. Messages and Views are built anew for each test,
// so no script or recorded message reaches the next one.
class SecCopyDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Saved = VlSettings;
        SetDefaultSettings(VlSettings);
    }
    void TearDown() override { VlSettings = Saved; }

    TVlSettings Saved;
    TMessageRecorder Messages;
    TScriptedSecViews Views;
};

} // namespace

// What the backup dialog shows for a record and what OK (or Cancel) makes
// of it.
TEST_F(SecCopyDialogsTest, BackupDialogShowsAndStores)
{
    using Script = std::function<void(TSuffixDialog &)>;
    // In is the record handed to the dialog and the last columns are what it must hold afterwards.
    // For a refused or cancelled case they repeat In, which shows that nothing was stored.
    struct TCase {
        const char *Name;
        TBakOptions Options;
        bool SepDrives;
        TSecSettings In;
        const char *Shown;   // edtSuffix when opened
        Script Edit;         // before OK
        bool Accepted;
        bool Refused;        // OK said "Invalid suffix ..."
        TSecDirMode Mode;    // stored
        const char *FileSuffix; // stored
        int MaxHist;         // stored
    };
    const Script none;
    // Closes the dialog by itself; the loop below then sees a modal result and does not click OK.
    const Script cancel = [](TSuffixDialog &D) { D.CancelBtn.Click(); };
    // The script keeps only the pointer to the text. That holds because the cases pass string
    // literals, which live as long as the program.
    const auto suffix = [](const char *AText) {
        return Script([AText](TSuffixDialog &D) { D.edtSuffix.SetText(QString::fromUtf8(AText)); });
    };
    // With several copies the number mark belongs to the record but not to the edit: "bak-#" is
    // shown as "bak", and OK turns "bak" or ".bak" back into "bak-#". An empty text leaves "#"
    // alone. With a single copy no mark is added, and an empty suffix beside the original is
    // refused, since the copy would have the original's name.
    const TCase cases[] = {
        {"history suffix shown without its number mark", TBakOptions::boDefault, false,
         Bak(TSecDirMode::sdNone, "bak-#", 3), "bak", none, true, false, TSecDirMode::sdNone, "bak-#", 3},
        {"leading dots dropped from a history suffix", TBakOptions::boDefault, false,
         Bak(TSecDirMode::sdNone, "bak-#", 3), "bak", suffix(".bak"), true, false, TSecDirMode::sdNone, "bak-#", 3},
        {"empty history suffix is the number alone", TBakOptions::boDefault, false,
         Bak(TSecDirMode::sdSubDir, "bak-#", 3), "bak", suffix(""), true, false, TSecDirMode::sdSubDir, "#", 3},
        {"empty suffix in a subdirectory", TBakOptions::boDefault, false, Bak(TSecDirMode::sdSubDir, "bak", 1), "bak",
         suffix(""), true, false, TSecDirMode::sdSubDir, "", 1},
        {"empty suffix beside the original refused", TBakOptions::boDefault, false,
         Bak(TSecDirMode::sdNone, "bak", 1), "bak", suffix(""), false, true, TSecDirMode::sdNone, "bak", 1},
        {"FTP keeps at most a subdirectory", TBakOptions::boFTP, false, Bak(TSecDirMode::sdSepDir, "bak", 1), "bak",
         none, true, false, TSecDirMode::sdSubDir, "bak", 1},
        {"zip keeps at most a subdirectory", TBakOptions::boZip, true, Bak(TSecDirMode::sdRootDrive, "bak", 1), "bak",
         none, true, false, TSecDirMode::sdSubDir, "bak", 1},
        {"root drive without drives kept apart", TBakOptions::boDefault, false,
         Bak(TSecDirMode::sdRootDrive, "bak", 1), "bak", none, true, false, TSecDirMode::sdRootDir, "bak", 1},
        {"root drive with drives kept apart", TBakOptions::boDefault, true, Bak(TSecDirMode::sdRootDrive, "bak", 1),
         "bak", none, true, false, TSecDirMode::sdRootDrive, "bak", 1},
        {"backup date folders rename nothing", TBakOptions::boDefault, true, Bak(TSecDirMode::sdRootDate, "", 1), "",
         none, true, false, TSecDirMode::sdRootDate, "", 1},
        {"ticking the backup date empties the suffix", TBakOptions::boDefault, false,
         Bak(TSecDirMode::sdRootDir, "bak", 1), "bak", [](TSuffixDialog &D) { D.cbUseBuDate.UserClick(); }, true,
         false, TSecDirMode::sdRootDate, "", 1},
        {"unticking the backup date renames files again", TBakOptions::boDefault, true,
         Bak(TSecDirMode::sdRootDate, "", 1), "",
         [](TSuffixDialog &D) {
             // Copies in date folders keep their names, so the suffix group is hidden until the
             // box is unticked. The result is sdRootDir although drives are kept apart: the drive
             // box is offered again but does not tick itself.
             EXPECT_FALSE(D.gbFiles.Visible());
             D.cbUseBuDate.UserClick();
             EXPECT_TRUE(D.gbFiles.Visible());
             EXPECT_TRUE(D.gbHistory.Visible());
             EXPECT_TRUE(D.cbSepDrives.Enabled());
             EXPECT_EQ(D.gbAge.Caption(), QStringLiteral("Maximum age of older versions"));
         },
         true, false, TSecDirMode::sdRootDir, "bak", 1},
        {"location clicks refill the suffix and clear the drive split", TBakOptions::boDefault, true,
         Bak(TSecDirMode::sdRootDrive, "", 1), "",
         [](TSuffixDialog &D) {
             EXPECT_TRUE(D.cbSepDrives.Checked());
             D.rbDir.UserClick();
             // The record came with an empty suffix; the click on a location has filled it again.
             EXPECT_EQ(D.edtSuffix.Text(), QStringLiteral("bak"));
             EXPECT_TRUE(D.edPrefix.Visible());
             EXPECT_FALSE(D.cbUseBuDate.Visible());
             EXPECT_FALSE(D.cbSepDrives.Visible());
             // Back at the root after the detour, the boxes for date and drives are offered but
             // not ticked, so what the record had chosen is gone.
             D.rbRoot.UserClick();
             EXPECT_TRUE(D.cbUseBuDate.Visible());
             EXPECT_FALSE(D.cbUseBuDate.Checked());
             EXPECT_TRUE(D.cbSepDrives.Visible());
             EXPECT_TRUE(D.cbSepDrives.Enabled());
             EXPECT_FALSE(D.cbSepDrives.Checked());
             D.rbOrg.UserClick();
             EXPECT_FALSE(D.edPrefix.Visible());
         },
         true, false, TSecDirMode::sdNone, "bak", 1},
        // The prefix only names a folder when copies are moved.
        {"bad prefix beside the original not checked", TBakOptions::boDefault, false,
         Bak(TSecDirMode::sdNone, "bak", 1), "bak", [](TSuffixDialog &D) { D.edPrefix.SetText(QStringLiteral("a/b")); },
         true, false, TSecDirMode::sdNone, "bak", 1},
        {"cancel changes nothing", TBakOptions::boDefault, false, Bak(TSecDirMode::sdSubDir, "bak-#", 5), "bak",
         cancel, false, false, TSecDirMode::sdSubDir, "bak-#", 5},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.Texts.clear();
        QString shown;
        // The text is read before the script edits it, so shown holds what the record produced and
        // not what the user typed.
        Views.OnSuffix = [&](TSuffixDialog &D) {
            shown = D.edtSuffix.Text();
            if (c.Edit)
                c.Edit(D);
            // mrNone means that the script has not closed the dialog, so OK is still to come. If
            // that OK is refused the dialog ends without a result, and EditBakSecSettings must
            // return false.
            if (D.ModalResult() == mrNone)
                D.OKBtn.Click();
        };
        TSecSettings s = c.In;
        EXPECT_EQ(EditBakSecSettings(c.Options, c.SepDrives, s), c.Accepted);
        EXPECT_EQ(shown, QString::fromUtf8(c.Shown));
        EXPECT_EQ(s.DirMode, c.Mode);
        EXPECT_EQ(s.FileSuffix, QString::fromUtf8(c.FileSuffix));
        EXPECT_EQ(s.MaxHist, c.MaxHist);
        EXPECT_EQ(Messages.Texts, c.Refused ? QStringList{kInvalidSuffix} : QStringList());
    }
}

// Which choices the destination kind offers.
TEST_F(SecCopyDialogsTest, BackupDialogFollowsDestinationKind)
{
    struct TCase {
        TBakOptions Options;
        bool Age, Separate, Placeholders;
    };
    // An FTP server gets neither an age limit nor folders outside the original's tree. A zip file
    // keeps the age limit but has no such folders and no placeholders.
    const TCase cases[] = {
        {TBakOptions::boDefault, true, true, true},
        {TBakOptions::boFTP, false, false, true},
        {TBakOptions::boZip, true, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Options));
        TSuffixDialog d;
        // Setup alone fills the dialog, so the choices can be checked without opening it through
        // the views.
        d.Setup(c.Options, true, Bak(TSecDirMode::sdNone, "bak", 1));
        EXPECT_EQ(d.gbAge.Visible(), c.Age);
        EXPECT_EQ(d.rbSepDir.Visible(), c.Separate);
        EXPECT_EQ(d.rbRoot.Visible(), c.Separate);
        EXPECT_EQ(d.btnBDate.Visible(), c.Placeholders);
        // The file time stamp needs the folder of its own.
        EXPECT_EQ(d.btnFDate.Enabled(), c.Separate);
        EXPECT_TRUE(d.rbOrg.Checked());
        EXPECT_FALSE(d.edPrefix.Visible());
    }
}

// A placeholder in the suffix rules out numbered copies; more than one
// copy rules out the placeholders and bounds the minimum.
TEST_F(SecCopyDialogsTest, BackupDialogHistoryAndPlaceholders)
{
    TSuffixDialog d;
    // At most one copy, at least one, and an age of 4 weeks. With a maximum of 1 there is nothing
    // for the minimum to decide, so its edit starts disabled.
    d.Setup(TBakOptions::boDefault, false, Bak(TSecDirMode::sdSepDir, "bak", 1, 1, 4));
    EXPECT_TRUE(d.btnBDate.Enabled());
    EXPECT_FALSE(d.edMinCounter.Enabled());
    // The click adds the placeholder to the text already there, and "bak" becomes "bak%bdate%".
    // That locks the maximum.
    d.btnBDate.Click();
    EXPECT_EQ(d.edtSuffix.Text(), QStringLiteral("bak%bdate%"));
    EXPECT_FALSE(d.edMaxCounter.Enabled());
    // The placeholder has to go before the steps below, because the maximum is locked while it
    // stands in the suffix.
    d.edtSuffix.SetText(QStringLiteral("old"));
    EXPECT_TRUE(d.edMaxCounter.Enabled());
    // Two steps raise the maximum from 1 to 3, which then becomes the upper bound of the minimum.
    d.udMaxCounter.StepUp();
    d.udMaxCounter.StepUp();
    EXPECT_FALSE(d.btnBDate.Enabled());
    EXPECT_FALSE(d.btnFDate.Enabled());
    EXPECT_TRUE(d.edMinCounter.Enabled());
    EXPECT_EQ(d.edMinCounter.MaxValue(), 3);
    // The minimum protects copies from the age limit. At age 0 there is no such limit, so the edit
    // is disabled although three copies are still kept.
    d.edAge.SetValue(0);
    EXPECT_FALSE(d.edMinCounter.Enabled());
}

// Every prefix and suffix of both dialogs becomes part of a folder or file
// name in the destination: a separator (or a folder name ".."), an empty
// folder prefix or a "#" in the backup suffix is refused with the focus on
// its edit, and nothing is stored.
TEST_F(SecCopyDialogsTest, PathCharactersRefused)
{
    struct TCase {
        const char *Name;
        bool Sync;
        TSecDirMode Mode;
        const char *Edit;
        QString Text;
        // "." + "." would name the parent folder.
        const char *DirSuffix = ".";
    };
    // Edit names the control that receives the text and must then get the focus. The empty prefix
    // is tried with the folder suffix "bak": with "." the folder name would be "." itself, and the
    // refusal would not show that an empty prefix is enough.
    const TCase cases[] = {
        {"backup suffix", false, TSecDirMode::sdSubDir, "edtSuffix", QStringLiteral("../x")},
        {"backup prefix", false, TSecDirMode::sdSubDir, "edPrefix", QStringLiteral("a/b")},
        {"backup prefix as parent folder", false, TSecDirMode::sdSepDir, "edPrefix", QStringLiteral(".")},
        // The copies' folder would match every folder of the destination.
        {"empty backup prefix", false, TSecDirMode::sdSubDir, "edPrefix", QString(), "bak"},
        // The number mark ends the suffix in the task file.
        {"number mark in the backup suffix", false, TSecDirMode::sdSubDir, "edtSuffix", QStringLiteral("a#b"), "bak"},
        {"sync prefix", true, TSecDirMode::sdSubDir, "edPrefix", QStringLiteral("../x")},
        {"sync prefix beside the original", true, TSecDirMode::sdNone, "edPrefix1", QStringLiteral("a/b")},
        {"sync directory suffix", true, TSecDirMode::sdNone, "edDirSuffix", QStringLiteral("/tmp")},
        {"sync file suffix", true, TSecDirMode::sdNone, "edtSuffix", QStringLiteral("a/b")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.Texts.clear();
        TSecSettings in = Bak(c.Mode, "bak", 1);
        in.DirSuffix = QString::fromUtf8(c.DirSuffix);
        VlSettings.SecCopySettings.SyncSuffix = QStringLiteral("sync");
        TSecSettings s = in;
        QStringList focused;
        // Starts as true, so that a script that was never run fails the check below.
        bool closed = true;
        // Serves both dialogs, which are different types but share the members used here. It puts
        // the text into one edit, confirms, and notes which of the listed edits the dialog asks to
        // focus.
        const auto drive = [&](auto &D, const std::map<QString, TEditState *> &AEdits) {
            // The handler stays in the dialog after this function returns, so it keeps a copy of
            // the map; the one passed in is a temporary of the caller.
            D.FocusControl = [&, AEdits](TControlState &AControl) {
                // The dialog reports a control and not a name, so the edit is found by comparing
                // addresses.
                for (const auto &[name, edit] : AEdits)
                    if (edit == &AControl)
                        focused << name;
            };
            AEdits.at(QLatin1String(c.Edit))->SetText(c.Text);
            // A refused OK returns false and leaves the modal result at mrNone: the dialog stays
            // open and the user can correct the text.
            EXPECT_FALSE(D.OkClick());
            closed = D.ModalResult() != mrNone;
        };
        bool ok = false;
        if (c.Sync) {
            Views.OnSyncSuffix = [&](TSyncSuffixDialog &D) {
                drive(D, {{QStringLiteral("edPrefix"), &D.edPrefix},
                          {QStringLiteral("edPrefix1"), &D.edPrefix1},
                          {QStringLiteral("edDirSuffix"), &D.edDirSuffix},
                          {QStringLiteral("edtSuffix"), &D.edtSuffix}});
            };
            ok = EditSyncSecSettings(false, false, s);
        } else {
            Views.OnSuffix = [&](TSuffixDialog &D) {
                drive(D, {{QStringLiteral("edPrefix"), &D.edPrefix}, {QStringLiteral("edtSuffix"), &D.edtSuffix}});
            };
            ok = EditBakSecSettings(TBakOptions::boDefault, false, s);
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(closed);
        // A list of exactly one entry also shows that the focus was set once and on no other edit.
        EXPECT_EQ(focused, QStringList{QLatin1String(c.Edit)});
        EXPECT_EQ(Messages.Texts, QStringList{kInvalidSuffix});
        EXPECT_EQ(s.DirPrefix, in.DirPrefix);
        EXPECT_EQ(s.FileSuffix, in.FileSuffix);
    }
}

// The synchronisation dialog: a server has no separate folder tree; the
// two prefix edits are one value; OK stores what the edits hold.
TEST_F(SecCopyDialogsTest, SyncDialogShowsAndStores)
{
    // The record asks for a separate tree, but the call below passes true for a server. The dialog
    // has to fall back to the subdirectory, and OK stores that in place of sdSepDir.
    TSecSettings s;
    s.DirMode = TSecDirMode::sdSepDir;
    s.DirPrefix = QStringLiteral("_");
    s.DirSuffix = QStringLiteral("%bdate%");
    s.FileSuffix = QStringLiteral("sync");
    // Starts as true, so that only the dialog can turn it to false.
    bool sepShown = true;
    Views.OnSyncSuffix = [&](TSyncSuffixDialog &D) {
        sepShown = D.rbSepDir.Visible();
        EXPECT_TRUE(D.rbDir.Checked());
        EXPECT_FALSE(D.btnFDate.Enabled());
        EXPECT_EQ(D.edPrefix.Text(), QStringLiteral("_"));
        EXPECT_FALSE(D.edPrefix1.Visible());
        // UserEdit stands for typing, which must also update the hidden edPrefix1. If the two
        // drifted apart, the stored prefix would depend on the location chosen last.
        D.edPrefix.UserEdit(QStringLiteral("del_"));
        EXPECT_EQ(D.edPrefix1.Text(), QStringLiteral("del_"));
        // The leading dot is dropped as in the backup dialog, so "gone" is stored.
        D.edtSuffix.SetText(QStringLiteral(".gone"));
        D.OKBtn.Click();
    };
    ASSERT_TRUE(EditSyncSecSettings(true, false, s));
    EXPECT_FALSE(sepShown);
    EXPECT_EQ(s.DirMode, TSecDirMode::sdSubDir);
    EXPECT_EQ(s.DirPrefix, QStringLiteral("del_"));
    EXPECT_EQ(s.DirSuffix, QStringLiteral("%bdate%"));
    EXPECT_EQ(s.FileSuffix, QStringLiteral("gone"));

    // Beside the original, empty texts fall back to the program's names.
    Views.OnSyncSuffix = [](TSyncSuffixDialog &D) {
        // s still holds "del_" and "gone" from the first round, so the program's names found
        // afterwards can only have replaced the emptied edits.
        D.rbOrg.UserClick();
        EXPECT_TRUE(D.edPrefix1.Visible());
        D.edPrefix1.SetText(QString());
        D.edtSuffix.SetText(QString());
        D.OKBtn.Click();
    };
    ASSERT_TRUE(EditSyncSecSettings(false, false, s));
    EXPECT_EQ(s.DirMode, TSecDirMode::sdNone);
    EXPECT_EQ(s.DirPrefix, VlSettings.SecCopySettings.SyncPrefix);
    EXPECT_EQ(s.FileSuffix, VlSettings.SecCopySettings.SyncSuffix);
}

// The location the synchronisation dialog offers and stores: a server has
// no folders in the root, and a radio click clears the drive split.
TEST_F(SecCopyDialogsTest, SyncDialogLocationForDestination)
{
    using Script = std::function<void(TSyncSuffixDialog &)>;
    struct TCase {
        const char *Name;
        bool IsFtp, SepDrives;
        TSecDirMode In;
        Script Edit; // before OK
        TSecDirMode Stored;
    };
    const Script none;
    // A stored location is narrowed to what the destination allows: a server turns both root
    // locations into sdSubDir, and without drives kept apart sdRootDrive becomes sdRootDir.
    const TCase cases[] = {
        {"FTP root folder becomes a subdirectory", true, false, TSecDirMode::sdRootDir, none, TSecDirMode::sdSubDir},
        {"FTP root drive becomes a subdirectory", true, true, TSecDirMode::sdRootDrive, none, TSecDirMode::sdSubDir},
        {"root drive without drives kept apart", false, false, TSecDirMode::sdRootDrive, none,
         TSecDirMode::sdRootDir},
        {"root drive with drives kept apart", false, true, TSecDirMode::sdRootDrive, none, TSecDirMode::sdRootDrive},
        {"radio click clears the drive split", false, true, TSecDirMode::sdRootDrive,
         [](TSyncSuffixDialog &D) {
             // The detour through the subdirectory loses the tick, so the same root choice is now
             // stored as sdRootDir and not as sdRootDrive.
             D.rbDir.UserClick();
             EXPECT_FALSE(D.cbSepDrives.Visible());
             D.rbRoot.UserClick();
             EXPECT_TRUE(D.cbSepDrives.Visible());
             EXPECT_FALSE(D.cbSepDrives.Checked());
         },
         TSecDirMode::sdRootDir},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TSecSettings s;
        s.DirMode = c.In;
        s.DirPrefix = QStringLiteral("_");
        s.FileSuffix = QStringLiteral("sync");
        QStringList checked;
        Views.OnSyncSuffix = [&](TSyncSuffixDialog &D) {
            // Runs before the script. A button that is checked but hidden would store a location
            // the user cannot see, so its caption is collected and reported.
            for (TRadioButtonState *rb : {&D.rbOrg, &D.rbDir, &D.rbSepDir, &D.rbRoot})
                if (rb->Checked() && !rb->Visible())
                    checked << rb->Caption();
            if (c.Edit)
                c.Edit(D);
            D.OKBtn.Click();
        };
        ASSERT_TRUE(EditSyncSecSettings(c.IsFtp, c.SepDrives, s));
        EXPECT_EQ(checked, QStringList()) << "a hidden choice is checked";
        EXPECT_EQ(s.DirMode, c.Stored);
    }
}

// The names a backup task file gives its copies, read without a dialog
// and imported into the restore dialog.
TEST_F(SecCopyDialogsTest, TaskSettingsReadAndImported)
{
    struct TCase {
        const char *Name;
        int Age;
        QString Stored;   // BakSuffix in the file
        QString Imported; // what a restore matches
    };
    // The file joins the number of copies, the age and the minimum to the suffix: "bak-#" with 3
    // copies, 4 weeks and a minimum of 1 is stored as "bak-#3/4/1". Without an age the last two
    // are left out, which gives "bak-#3".
    const TCase cases[] = {
        {"history with age", 4, QStringLiteral("bak-#3/4/1"), QStringLiteral("bak-#3")},
        {"history only", 0, QStringLiteral("bak-#3"), QStringLiteral("bak-#")},
    };
    const QString dir = MakeTempDir(QStringLiteral("secimport"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm f;
        f.InitNewTask();
        f.BuZiel.SetText(dir + QStringLiteral("/dest"));
        // A task without a source stores its destination only.
        TExtensionList source(f.NewPeriod, TSubDirMode::sdmNormal);
        source.SPath = dir;
        source.VPath = dir;
        source.IsAvailable = true;
        f.SelectedDirBox.Add(dir, std::move(source));
        f.BakSec.DirPrefix = QStringLiteral("old_");
        f.BakSec.FileSuffix = QStringLiteral("bak-#");
        f.BakSec.MaxHist = 3;
        f.BakSec.MinHist = 1;
        f.BakSec.AgeInWeeks = c.Age;
        f.SyncSec.DirPrefix = QStringLiteral("del_");
        f.SyncSec.FileSuffix = QStringLiteral("gone");
        const QString file = dir + QStringLiteral("/task.buj");
        // Both cases write to the same file, so saving has to replace the suffix of the first
        // case, or the check of the second one fails.
        ASSERT_TRUE(f.SaveTask(file));
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
        ASSERT_EQ(ini.ReadString(QStringLiteral("Global"), QStringLiteral("BakSuffix"), QString()), c.Stored);

        // Filled with values unlike those in the file, to show which ones the reading replaces:
        // the location and the selection are reset, while the maximum of 7 stays.
        TSecSettings bak = Bak(TSecDirMode::sdSubDir, "x", 7);
        bak.Selection = {TSecSelection::ssDirs};
        TSecSettings sync = bak;
        ReadTaskSecSettings(ini, bak, sync);
        EXPECT_EQ(bak.DirMode, TSecDirMode::sdNone);
        EXPECT_TRUE(bak.Selection.Empty());
        EXPECT_TRUE(sync.Selection.Empty());
        // The folder name arrives in one piece: the prefix "old_" set above and the folder suffix
        // "bak" of a new task. The synchronization name is joined in the same way from "del_" and
        // "sync".
        EXPECT_EQ(bak.DirPrefix, QStringLiteral("old_bak"));
        EXPECT_EQ(bak.FileSuffix, c.Imported);
        EXPECT_EQ(bak.MaxHist, 7); // not a restore's concern
        EXPECT_EQ(sync.DirPrefix, QStringLiteral("del_sync"));
        EXPECT_EQ(sync.FileSuffix, QStringLiteral("gone"));

        // Answers the file choice with the task just saved. It lives for one case, so Requests
        // holds a single entry each time.
        TScriptedValueViews picker;
        picker.PickedFile = file;
        TSecSettings rBak, rSync;
        // Has to survive the import in the dialog, which takes over the names only, although
        // ReadTaskSecSettings by itself clears the selection.
        rSync.Selection = {TSecSelection::ssFiles};
        Views.OnRestBak = [](TRestBakDialog &D) {
            D.btnImport.Click();
            // Chosen after the import. Only the folders are switched on, so ssDirs is the one
            // selection stored for the backup copies.
            D.rgBakDirs.UserSelect(1);
            D.OKBtn.Click();
        };
        // The last argument is where the file choice begins: it is split into the folder and the
        // name "task.buj" checked below.
        ASSERT_TRUE(EditRestBakSettings(TAction::taRestore, QStringLiteral("Restore"), rBak, rSync, file));
        ASSERT_EQ(picker.Requests.size(), 1);
        EXPECT_EQ(picker.Requests[0].Title, QStringLiteral("Import settings from backup task"));
        EXPECT_EQ(picker.Requests[0].InitialDir, dir);
        EXPECT_EQ(picker.Requests[0].FileName, QStringLiteral("task.buj"));
        EXPECT_EQ(rBak.DirPrefix, QStringLiteral("old_bak"));
        EXPECT_EQ(rBak.FileSuffix, c.Imported);
        EXPECT_EQ(rBak.Selection, TSecSelections({TSecSelection::ssDirs}));
        EXPECT_EQ(rSync.DirPrefix, QStringLiteral("del_sync"));
        EXPECT_EQ(rSync.Selection, TSecSelections({TSecSelection::ssFiles}));
    }
}

// Verification offers no choices: the selections come back as they were.
TEST_F(SecCopyDialogsTest, RestBakDialogForEachAction)
{
    struct TCase {
        TAction Action;
        const char *Hint;
        bool Choices;
    };
    const TCase cases[] = {
        {TAction::taRestore, "Specify the same settings used for the backup to be restored.", true},
        {TAction::taVerify, "Specify the same settings used for the backup to be verified.", false},
        {TAction::taCleanup, "Specify the same settings used for the backup to be cleaned up.", true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Hint);
        TSecSettings bak, sync;
        bak.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
        bak.FileSuffix = QStringLiteral("bak");
        Views.OnRestBak = [&](TRestBakDialog &D) {
            EXPECT_EQ(D.laHint.Caption(), QString::fromUtf8(c.Hint));
            EXPECT_EQ(D.rgBakDirs.Visible(), c.Choices);
            EXPECT_EQ(D.rgSyncFiles.Visible(), c.Choices);
            // Index 1 stands for a kind of copy that is selected and 0 for one that is not; the
            // backup record has its files selected, the synchronization record has nothing.
            EXPECT_EQ(D.rgBakFiles.ItemIndex(), 1);
            EXPECT_EQ(D.rgSyncFiles.ItemIndex(), 0);
            // The history button adds the number mark, so "bak" becomes "bak-#". It works for
            // verification too: the hidden choices keep the selection as it was, but the names can
            // still be changed.
            D.btnBakHist.Click();
            D.OKBtn.Click();
        };
        ASSERT_TRUE(EditRestBakSettings(c.Action, QStringLiteral("Verify"), bak, sync, QString()));
        EXPECT_EQ(bak.Selection, TSecSelections({TSecSelection::ssDirs, TSecSelection::ssFiles}));
        EXPECT_TRUE(sync.Selection.Empty());
        EXPECT_EQ(bak.FileSuffix, QStringLiteral("bak-#"));
    }
}

// The task window's buttons open the dialogs once the view has bound them,
// and take what OK stores.
TEST_F(SecCopyDialogsTest, WindowButtonsReachTheDialogs)
{
    TBackupForm f;
    f.InitNewTask();
    // Connects the window's buttons to the dialog functions; the clicks below depend on it. The
    // hooks are taken off again at the end while f still exists.
    BindDialogHooks(f);
    Views.OnSuffix = [](TSuffixDialog &D) {
        D.rbDir.UserClick();
        D.edtSuffix.UserEdit(QStringLiteral("old"));
        D.OKBtn.Click();
    };
    Views.OnSyncSuffix = [](TSyncSuffixDialog &D) {
        D.rbDir.UserClick();
        D.edPrefix.UserEdit(QStringLiteral("gone_"));
        D.OKBtn.Click();
    };
    // Each input ends in a field of its own: the choice of the time in CompareMode, the typed "10"
    // as a number in DeltaTime, and the tick as 1 in DstIgnore.
    Views.OnTimeCompare = [](TTimeCompareDialog &D) {
        D.rbTime.UserClick();
        D.reTimeDiff.UserEdit(QStringLiteral("10"));
        D.cbDstIgnore.SetChecked(true);
        D.OKBtn.Click();
    };
    // Set to saved first, so that esChanged after the click can only come from the dialog's result
    // being taken over.
    f.SetEditStatus(TEditStatus::esSaved);
    f.BakNameBtn.Click();
    EXPECT_EQ(f.BakSec.DirMode, TSecDirMode::sdSubDir);
    EXPECT_EQ(f.BakSec.FileSuffix, QStringLiteral("old"));
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
    f.SyncNameBtn.Click();
    EXPECT_EQ(f.SyncSec.DirMode, TSecDirMode::sdSubDir);
    EXPECT_EQ(f.SyncSec.DirPrefix, QStringLiteral("gone_"));
    f.btnCompare.Click();
    EXPECT_EQ(f.CompareMode, kCompareTime);
    EXPECT_EQ(f.DeltaTime, 10);
    EXPECT_EQ(f.DstIgnore, 1);
    UnbindDialogHooks(f);
}
