// Backup method and mode of the task editor, driven through its handlers as
// the view drives them: the structure buttons of both pages, the mode
// combo with its archive-bit boxes, the zip size and the comparison
// settings; and what a saved and reloaded (or run) task then does.
#include "backup/editor/BackupForm.h"
#include "backup/RunJobFixture.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"
#include "ui/ValueTestViews.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vl;
using namespace vl::test;

namespace {

struct TKeyValue {
    const char *Key;
    const char *Value;
};

void WriteGlobalKeys(const QString &AFile, const std::vector<TKeyValue> &AKeys)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(AFile, false);
    for (const TKeyValue &kv : AKeys)
        ini.WriteString(QStringLiteral("Global"), QString::fromUtf8(kv.Key), QString::fromUtf8(kv.Value));
    ini.Save();
}

class MethodModeTest : public ::testing::Test {
protected:
    void SetUp() override { Root = MakeTempDir(QStringLiteral("method")); }

public:
    // A new task in the editor: a folder destination on a native file
    // system, ASources source folders below Root (named by AName, each in
    // a parent folder of its own), mode 0, "Update".
    void NewTask(TBackupForm &F, int ASources, const QString &AName = QString())
    {
        F.InitNewTask();
        QDir().mkpath(Root + QStringLiteral("/dest"));
        F.BuZiel.SetText(Root + QStringLiteral("/dest"));
        F.TargetType = TFileSystem::fsExt4;
        for (int i = 0; i < ASources; ++i)
            AddSourceFolder(F, AName.isEmpty() ? QStringLiteral("src%1").arg(i) : AName, i);
        F.SetEditStatus(TEditStatus::esSaved);
    }

    // What the sources page does: the entry, then the structure's rules.
    void AddSourceFolder(TBackupForm &F, const QString &AName, int AParent)
    {
        const QString path = Root + QStringLiteral("/p%1/").arg(AParent) + AName;
        QDir().mkpath(path);
        AddSource(F, path);
        F.ApplyDestMode();
    }

    // A server that counts as configured becomes the destination.
    static void UseServer(TBackupForm &F)
    {
        F.FtpPar.Host = QStringLiteral("ftp.example.org");
        F.FtpPar.Username = QStringLiteral("backup");
        F.OnEditFtpSettings = [](auto &) { return true; }; // the settings shown, OK
        ASSERT_TRUE(F.rbFtp.UserClick());
        ASSERT_TRUE(F.BuFtp);
        ASSERT_TRUE(F.cbDelDir.Enabled());
    }

    // The user picks a structure: its page, then its button.
    static void Pick(TBackupForm &F, int AMode)
    {
        static TRadioButtonState TBackupForm::*const kButtons[] = {
            &TBackupForm::rbDrives, &TBackupForm::rbOrigin, &TBackupForm::rbOneDir, &TBackupForm::rbRoot,
            &TBackupForm::rbOneZip, &TBackupForm::rbZipRoot, &TBackupForm::rbZipDir, &TBackupForm::rbZipOrg};
        (AMode > 3 ? F.rbZip : F.rbSingle).UserClick();
        (F.*kButtons[AMode]).UserClick();
    }

    // The combo shows what the run will do.
    static void ExpectComboMatchesFields(const TBackupForm &F)
    {
        const int index = F.BuModeCB.ItemIndex();
        EXPECT_EQ(F.ClearDest, index > 0 && F.IsFileMethod()) << "combo " << index;
        if (F.IsFileMethod() && index > 0) {
            EXPECT_EQ(F.UseArchivCB.Checked(), (index & 2) != 0) << "combo " << index;
            EXPECT_EQ(F.ResArchivCB.Checked(), (index & 1) != 0) << "combo " << index;
        }
        // An update without the archive bit resets none, whatever is hidden.
        if (F.IsFileMethod() && index == 0 && !F.UseArchivCB.Checked()) {
            EXPECT_FALSE(F.ResArchivCB.Checked());
            EXPECT_FALSE(F.cbArchFile.Checked());
        }
    }

    TMessageRecorder Messages;
    QString Root;
};

// The mode combo sets the archive-bit boxes and ClearDest from its index,
// and the controls around them follow.
TEST_F(MethodModeTest, ModeChoiceSetsArchiveBitsAndClearing)
{
    const struct {
        int From, Index;
        bool Use, Reset, Clear;
        bool BoxesEnabled, ArchFileShown, CompareShown, ResetShown, Previews;
        int Sync;
        bool Ftp;
    } cases[] = {
        {3, 0, false, false, false, true, true, true, false, false, 1, false},
        {0, 1, false, true, true, false, false, false, true, false, 0, false},
        {0, 2, true, false, true, false, false, false, true, true, 0, false},
        {0, 3, true, true, true, false, false, false, true, true, 0, false},
        {2, 1, false, true, true, false, false, false, true, false, 0, false},
        {0, 2, true, false, true, false, false, false, true, true, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.From << " -> " << c.Index << (c.Ftp ? ", server" : ""));
        TBackupForm f;
        NewTask(f, 1);
        if (c.Ftp)
            UseServer(f);
        Pick(f, 1);
        if (c.From != 0) {
            ASSERT_TRUE(f.BuModeCB.UserSelect(c.From));
        }
        f.SetSyncMode(1);
        f.SetEditStatus(TEditStatus::esSaved);

        ASSERT_TRUE(f.BuModeCB.UserSelect(c.Index));
        EXPECT_EQ(f.UseArchivCB.Checked(), c.Use);
        EXPECT_EQ(f.ResArchivCB.Checked(), c.Reset);
        EXPECT_EQ(f.ClearDest, c.Clear);
        EXPECT_EQ(f.UseArchivCB.Enabled(), c.BoxesEnabled);
        EXPECT_EQ(f.ResArchivCB.Enabled(), c.BoxesEnabled);
        EXPECT_EQ(f.cbArchFile.Visible(), c.ArchFileShown);
        EXPECT_EQ(f.btnCompare.Visible(), c.CompareShown);
        EXPECT_EQ(f.ResArchivCB.Visible(), c.ResetShown);
        EXPECT_EQ(f.miPreviewAll.Visible(), c.Previews);
        EXPECT_EQ(f.miPreviewExcluded.Visible(), c.Previews);
        EXPECT_EQ(f.SyncMode, c.Sync);
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
        // Empty folders are removed on either destination.
        EXPECT_TRUE(f.cbDelDir.Enabled());
    }
}

// On a server destination no setting of the method page, nor loading,
// leaves the removal of empty folders disabled by the option rules.
TEST_F(MethodModeTest, ServerDestinationKeepsEmptyFolderRemoval)
{
    using TStep = std::function<void(TBackupForm &)>;
    const struct {
        const char *Name;
        TStep Prepare, Edit;
    } cases[] = {
        {"mode", [](TBackupForm &) {}, [](TBackupForm &f) { f.BuModeCB.UserSelect(2); }},
        {"use archive bit", [](TBackupForm &) {}, [](TBackupForm &f) { f.UseArchivCB.UserClick(); }},
        {"reset archive bit", [](TBackupForm &f) { f.UseArchivCB.UserClick(); },
         [](TBackupForm &f) { f.ResArchivCB.UserClick(); }},
        {"archive files only", [](TBackupForm &f) { f.UseArchivCB.UserClick(); },
         [](TBackupForm &f) { f.cbArchFile.UserClick(); }},
        {"zip size", [](TBackupForm &f) { Pick(f, 4); },
         [](TBackupForm &f) { f.cbZipSizeExit(QStringLiteral("10 MiB")); }},
        {"copy summary", [](TBackupForm &) {}, [](TBackupForm &f) { f.cbCopySummary.SetChecked(true); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm f;
        NewTask(f, 1);
        UseServer(f);
        Pick(f, 1);
        c.Prepare(f);
        f.UpdateOptionControls();
        ASSERT_FALSE(f.cbDelDir.Enabled());
        c.Edit(f);
        EXPECT_TRUE(f.cbDelDir.Enabled());
    }

    const QString file = Root + QStringLiteral("/server.buj");
    {
        TBackupForm f;
        NewTask(f, 1);
        UseServer(f);
        ASSERT_TRUE(f.SaveTask(file));
    }
    TBackupForm g;
    ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
    ASSERT_TRUE(g.BuFtp);
    EXPECT_TRUE(g.cbDelDir.Enabled());
}

// A new task shows a structure on each method page: the page's first
// until another is chosen there, and switching pages takes the one shown.
TEST_F(MethodModeTest, EachMethodPageShowsAStructure)
{
    for (const bool loadedZip : {false, true}) {
        SCOPED_TRACE(loadedZip ? "after a zip task" : "fresh");
        TBackupForm f;
        if (loadedZip) {
            NewTask(f, 1);
            Pick(f, 6);
        }
        NewTask(f, 1);
        EXPECT_EQ(f.DestMode, 0);
        EXPECT_TRUE(f.rbDrives.Checked());
        const int zipMode = loadedZip ? 6 : 4;
        ASSERT_TRUE(f.rbZip.UserClick());
        EXPECT_EQ(f.DestMode, zipMode);
        EXPECT_TRUE((loadedZip ? f.rbZipDir : f.rbOneZip).Checked());
        ASSERT_TRUE(f.rbSingle.UserClick());
        EXPECT_EQ(f.DestMode, 0);
        EXPECT_TRUE(f.rbDrives.Checked());
    }
}

// The zip name's placeholder: the dialog beside its button, the
// placeholder at the caret the view reported (-1 or beyond the text: the
// end).
TEST_F(MethodModeTest, ZipNamePlaceholderGoesToTheCaret)
{
    struct TDialogs : THeadlessInputDialogViews {
        TDialogs() { SetInputDialogViews(this); }
        ~TDialogs() override { SetInputDialogViews(nullptr); }
        std::vector<QPoint> Positions;
        void ExecutePlaceHolder(TPlaceHolderDialog &D) override
        {
            Positions.push_back(D.Position);
            D.ShowPage(TPhPage::tsTime);
            D.TmPlaceHolderRG.SetItemIndex(0); // "%time%"
            D.OKBtn.UserClick();
        }
    };
    const struct {
        int Caret, Selected;
        const char *Result;
    } cases[] = {{-1, 0, "backup%time%"}, {0, 0, "%time%backup"}, {2, 0, "ba%time%ckup"},
                 {6, 0, "backup%time%"},  {7, 0, "backup%time%"}, {1, 3, "b%time%up"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Caret);
        TDialogs dialogs;
        TBackupForm f;
        NewTask(f, 1);
        Pick(f, 4);
        f.ScreenRectOf = [&f](const TControlState &C) {
            return &C == &f.PhZipBtn ? QRect(100, 200, 10, 10) : QRect(0, 0, 10, 10);
        };
        f.ZipNameEdit.SetText(QStringLiteral("backup"));
        f.ZipNameSelStart = c.Caret;
        f.ZipNameSelLength = c.Selected;
        f.SetEditStatus(TEditStatus::esSaved);
        f.PhZipBtn.Click();
        EXPECT_EQ(f.ZipNameEdit.Text(), QString::fromUtf8(c.Result));
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
        ASSERT_EQ(dialogs.Positions.size(), 1u);
        EXPECT_EQ(dialogs.Positions[0], QPoint(110, 210));
    }
}

// In "Update" the archive-bit boxes are the user's: clearing "Use" also
// clears the two options that depend on it.
TEST_F(MethodModeTest, ClearingUseArchiveBitClearsItsOptions)
{
    TBackupForm f;
    NewTask(f, 1);
    Pick(f, 1);
    ASSERT_TRUE(f.UseArchivCB.UserClick());
    EXPECT_TRUE(f.ResArchivCB.Visible());
    EXPECT_FALSE(f.btnCompare.Visible());
    ASSERT_TRUE(f.ResArchivCB.UserClick());
    ASSERT_TRUE(f.cbArchFile.UserClick());
    EXPECT_TRUE(f.miPreviewAll.Visible());
    EXPECT_EQ(f.BuModeCB.ItemIndex(), 0);
    EXPECT_FALSE(f.ClearDest);

    ASSERT_TRUE(f.UseArchivCB.UserClick());
    EXPECT_FALSE(f.ResArchivCB.Checked());
    EXPECT_FALSE(f.cbArchFile.Checked());
    EXPECT_FALSE(f.ResArchivCB.Visible());
    EXPECT_TRUE(f.btnCompare.Visible());
    EXPECT_FALSE(f.miPreviewAll.Visible());
}

// Every structure: its DestMode, the lock of the mode combo (zip methods,
// one folder for several sources) with synchronisation off, the security
// copies and link following it allows.
TEST_F(MethodModeTest, StructuresSetModeLocksAndOptions)
{
    const struct {
        int Mode, Sources;
        bool Locked;
        int Index;
        bool KeepBak, KeepSync, Follow;
    } cases[] = {
        {0, 1, false, 0, true, true, true},
        {1, 1, false, 0, true, true, false},
        {2, 1, false, 0, true, true, false},
        {3, 1, false, 0, true, true, false},
        {4, 1, true, 1, true, false, false},
        {5, 1, true, 1, false, false, false},
        {6, 1, true, 1, false, false, false}, // on its way through mode 4
        {7, 1, true, 1, false, false, false},
        {2, 2, true, 0, false, false, false},
        {1, 2, false, 0, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << ", " << c.Sources << " sources");
        TBackupForm f;
        NewTask(f, c.Sources);
        f.SetSyncMode(1);
        f.UpdateOptionControls();
        f.KeepBakCB.SetChecked(true);
        f.KeepSyncCB.SetChecked(true);
        f.cbFollowJunction.SetChecked(true);
        f.FollowJunctions = true;
        ASSERT_TRUE(f.KeepSyncCB.Enabled());
        Messages.Texts.clear();

        Pick(f, c.Mode);
        EXPECT_EQ(f.DestMode, c.Mode);
        EXPECT_EQ(f.pcMethod.ActivePage(), c.Mode > 3 ? kMethodPageZip : kMethodPageFiles);
        EXPECT_EQ(f.BuModeCB.Enabled(), !c.Locked);
        EXPECT_EQ(f.BuModeCB.ItemIndex(), c.Index);
        EXPECT_EQ(f.SyncMode, c.Locked ? 0 : 1);
        EXPECT_EQ(f.KeepBakCB.Checked(), c.KeepBak);
        EXPECT_EQ(f.KeepSyncCB.Checked(), c.KeepSync);
        EXPECT_EQ(f.cbFollowJunction.Checked(), c.Follow);
        EXPECT_EQ(f.FollowJunctions, c.Follow);
        EXPECT_EQ(f.cbFollowJunction.Enabled(), c.Mode == 0 || c.Mode == 6);
        EXPECT_FALSE(f.ClearDest);
        EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'\n').toStdString();
    }
}

// Each method page keeps its own structure: switching pages brings back
// the structure chosen there.
TEST_F(MethodModeTest, EachMethodPageKeepsItsStructure)
{
    TBackupForm f;
    NewTask(f, 1);
    Pick(f, 3);
    Pick(f, 7);
    EXPECT_TRUE(f.rbRoot.Checked());
    EXPECT_TRUE(f.rbZipOrg.Checked());

    const struct {
        TRadioButtonState TBackupForm::*Page;
        int Mode;
    } steps[] = {{&TBackupForm::rbSingle, 3}, {&TBackupForm::rbZip, 7}, {&TBackupForm::rbSingle, 3}};
    for (const auto &s : steps) {
        ASSERT_TRUE((f.*s.Page).UserClick());
        EXPECT_EQ(f.DestMode, s.Mode);
        EXPECT_EQ(f.BuModeCB.Enabled(), s.Mode < 4);
    }
}

// A structure the sources do not fit: the check's message, then the
// structure of the page that takes any sources.
TEST_F(MethodModeTest, StructureSourcesDoNotFitFallsBack)
{
    const struct {
        int Mode, Expected;
        TRadioButtonState TBackupForm::*Button;
        bool ZipCompressShown;
    } cases[] = {{3, 0, &TBackupForm::rbDrives, true}, {5, 6, &TBackupForm::rbZipDir, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Mode);
        Messages.Texts.clear();
        TBackupForm f;
        NewTask(f, 2, QStringLiteral("data")); // two sources named "data"
        // "Compress files" on: separate files offer zip compression.
        f.cbCompress.SetChecked(true);
        ASSERT_TRUE(f.cbZipCompress.Visible());
        ASSERT_TRUE(Messages.Texts.isEmpty());
        Pick(f, c.Mode);
        EXPECT_EQ(f.DestMode, c.Expected);
        EXPECT_TRUE((f.*c.Button).Checked());
        ASSERT_EQ(Messages.Texts.size(), 1);
        EXPECT_TRUE(Messages.Texts.first().contains(QStringLiteral("unique names"))) << Messages.Texts.first().toStdString();
        EXPECT_EQ(f.cbZipCompress.Visible(), c.ZipCompressShown);
    }
}

// A structure or source change never leaves the combo showing another
// mode than the fields hold, and where the structure locks it on "Update"
// the task updates. Saved and loaded again, it shows the same.
TEST_F(MethodModeTest, StructureAndSourceChangesKeepComboAndFieldsTogether)
{
    const struct {
        const char *Name;
        std::function<void(MethodModeTest &, TBackupForm &)> Edit;
        int Mode, Index;
        bool Clear, Enabled;
    } cases[] = {
        {"incremental, other structure",
         [](MethodModeTest &, TBackupForm &f) {
             Pick(f, 1);
             f.BuModeCB.UserSelect(3);
             Pick(f, 3);
         },
         3, 3, true, true},
        {"full, one folder for two sources, back",
         [](MethodModeTest &t, TBackupForm &f) {
             t.AddSourceFolder(f, QStringLiteral("second"), 5);
             Pick(f, 1);
             f.BuModeCB.UserSelect(1);
             Pick(f, 2);
             EXPECT_FALSE(f.BuModeCB.Enabled());
             EXPECT_FALSE(f.ClearDest);
             Pick(f, 1);
         },
         1, 0, false, true},
        {"differential in one folder, source added",
         [](MethodModeTest &t, TBackupForm &f) {
             Pick(f, 2);
             f.BuModeCB.UserSelect(2);
             t.AddSourceFolder(f, QStringLiteral("second"), 5);
         },
         2, 0, false, false},
        {"full, zip and back",
         [](MethodModeTest &, TBackupForm &f) {
             Pick(f, 1);
             f.BuModeCB.UserSelect(1);
             Pick(f, 4);
             EXPECT_EQ(f.BuModeCB.ItemIndex(), 1);
             f.rbSingle.UserClick();
         },
         1, 0, false, true},
        {"differential kept through a structure change", [](MethodModeTest &, TBackupForm &f) {
             f.BuModeCB.UserSelect(2);
             Pick(f, 3);
             Pick(f, 0);
         },
         0, 2, true, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm f;
        NewTask(f, 1);
        c.Edit(*this, f);
        EXPECT_EQ(f.DestMode, c.Mode);
        EXPECT_EQ(f.BuModeCB.ItemIndex(), c.Index);
        EXPECT_EQ(f.ClearDest, c.Clear);
        EXPECT_EQ(f.BuModeCB.Enabled(), c.Enabled);
        ExpectComboMatchesFields(f);

        const QString file = Root + QStringLiteral("/task%1.buj").arg(n++);
        ASSERT_TRUE(f.SaveTask(file));
        TBackupForm g;
        ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
        EXPECT_EQ(g.DestMode, c.Mode);
        EXPECT_EQ(g.BuModeCB.ItemIndex(), c.Index);
        EXPECT_EQ(g.ClearDest, c.Clear);
        EXPECT_EQ(g.BuModeCB.Enabled(), c.Enabled);
        EXPECT_EQ(g.EditStatus, TEditStatus::esSaved);
    }
}

// A second source in "One directory without full path", added on the
// sources page or imported from another task, locks the mode on "Update"
// at once, without clearing.
TEST_F(MethodModeTest, OneFolderLocksTheModeWhenSourcesComeIn)
{
    const QString other = Root + QStringLiteral("/other.buj");
    {
        TBackupForm t;
        NewTask(t, 0);
        AddSource(t, Root + QStringLiteral("/p7/imported"));
        QDir().mkpath(Root + QStringLiteral("/p7/imported"));
        ASSERT_TRUE(t.SaveTask(other));
    }
    const struct {
        const char *Name;
        std::function<void(MethodModeTest &, TBackupForm &)> Add;
    } cases[] = {
        {"added",
         [](MethodModeTest &t, TBackupForm &f) {
             const QString path = t.Root + QStringLiteral("/p5/second");
             QDir().mkpath(path);
             EXPECT_GE(f.AddSourceDir(path, TSubDirMode::sdmNormal), 0);
         }},
        {"imported",
         [other](MethodModeTest &, TBackupForm &f) {
             TScriptedValueViews picker;
             picker.PickedFile = other;
             f.ImportItemClick();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm f;
        NewTask(f, 1);
        Pick(f, 2);
        f.BuModeCB.UserSelect(1);
        ASSERT_TRUE(f.ClearDest);
        ASSERT_TRUE(f.BuModeCB.Enabled());
        c.Add(*this, f);
        ASSERT_EQ(f.SelectedDirBox.Count(), 2);
        EXPECT_FALSE(f.BuModeCB.Enabled());
        EXPECT_EQ(f.BuModeCB.ItemIndex(), 0);
        EXPECT_FALSE(f.ClearDest);
        ExpectComboMatchesFields(f);
    }
}

// A task file's mode: the combo from ClearDest and the archive bits, and
// the fields as the combo shows them.
TEST_F(MethodModeTest, LoadedTaskShowsTheModeItRuns)
{
    const struct {
        const char *Name;
        std::vector<TKeyValue> Keys;
        int Sources;
        int Index;
        bool Clear, Enabled;
        int Sync;
    } cases[] = {
        {"clearing without archive bits", {{"ClearDest", "1"}, {"SyncMode", "2"}}, 1, 0, false, true, 2},
        {"full", {{"ClearDest", "1"}, {"ArchBit", "1"}, {"SyncMode", "2"}}, 1, 1, true, true, 0},
        {"differential", {{"ClearDest", "1"}, {"UseArch", "1"}}, 1, 2, true, true, 0},
        {"incremental", {{"ClearDest", "1"}, {"UseArch", "1"}, {"ArchBit", "1"}}, 1, 3, true, true, 0},
        {"update with archive bit", {{"ClearDest", "0"}, {"UseArch", "1"}, {"SyncMode", "1"}}, 1, 0, false, true, 1},
        {"one folder, two sources", {{"DestMode", "2"}, {"ClearDest", "1"}, {"ArchBit", "1"}}, 2, 0, false, false, 0},
        {"zip", {{"DestMode", "6"}, {"ClearDest", "1"}, {"SyncMode", "1"}}, 1, 1, false, false, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Root + QStringLiteral("/load%1.buj").arg(n++);
        {
            TBackupForm f;
            NewTask(f, c.Sources);
            ASSERT_TRUE(f.SaveTask(file));
        }
        WriteGlobalKeys(file, c.Keys);
        TBackupForm g;
        ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
        EXPECT_EQ(g.BuModeCB.ItemIndex(), c.Index);
        EXPECT_EQ(g.ClearDest, c.Clear);
        EXPECT_EQ(g.BuModeCB.Enabled(), c.Enabled);
        EXPECT_EQ(g.SyncMode, c.Sync);
        ExpectComboMatchesFields(g);
    }
}

// Zip sizes as chosen, typed and left, or loaded.
TEST_F(MethodModeTest, ZipSizeTexts)
{
    const struct {
        const char *Text;
        int64_t Before, After;
        bool Refused;
    } cases[] = {
        {"50000", 1 << 20, 0, true},
        {"65535", 1 << 20, 0, true},
        {"abc", 1 << 20, 0, true},
        {"", 1 << 20, 0, true},
        {"-100000", 1 << 20, 0, true},
        {"65536", 0, 65536, false},
        {"64 KiB", 0, 65536, false},
        {"64 KiB", 65536, 65536, false},
        {"100000", 0, 100000, false},
        {"2 GiB", 0, int64_t(2) << 30, false},
        {"unlimited", 1 << 20, 0, false},
        {"UNLIMITED", 1 << 20, 0, false},
        {"Unlimited", 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        Messages.Texts.clear();
        TBackupForm f;
        NewTask(f, 1);
        Pick(f, 4);
        f.MaxZipSize = c.Before;
        f.cbZipSize.SetText(QStringLiteral("x"));
        f.SetEditStatus(TEditStatus::esSaved);

        f.cbZipSizeExit(QString::fromUtf8(c.Text));
        EXPECT_EQ(f.MaxZipSize, c.After);
        EXPECT_EQ(Messages.Texts, c.Refused ? QStringList{QStringLiteral("Invalid size value!")} : QStringList());
        if (c.Refused) {
            EXPECT_EQ(f.cbZipSize.ItemIndex(), 0);
        }
        EXPECT_EQ(f.EditStatus, c.Before != c.After ? TEditStatus::esChanged : TEditStatus::esSaved);
    }
}

// The list takes its entry at once; typing waits for the combo to be left.
TEST_F(MethodModeTest, ZipSizeFromListAtOnceTypedWhenLeft)
{
    TBackupForm f;
    NewTask(f, 1);
    Pick(f, 4);
    ASSERT_TRUE(f.cbZipSize.UserSelect(2));
    EXPECT_EQ(f.MaxZipSize, 100 << 20);
    ASSERT_TRUE(f.cbZipSize.UserEdit(QStringLiteral("5")));
    EXPECT_TRUE(Messages.Texts.isEmpty());
    EXPECT_EQ(f.MaxZipSize, 100 << 20);
    f.cbZipSizeExit(QStringLiteral("5 MiB"));
    EXPECT_EQ(f.MaxZipSize, 5 << 20);
    ASSERT_TRUE(f.cbZipSize.UserSelect(0));
    EXPECT_EQ(f.MaxZipSize, 0);
}

// A limit leaves security copies only to the one unlimited archive.
TEST_F(MethodModeTest, ZipSizeLimitEndsSecurityCopiesInTheArchive)
{
    TBackupForm f;
    NewTask(f, 1);
    Pick(f, 4);
    f.KeepBakCB.SetChecked(true);
    f.cbZipSizeExit(QStringLiteral("10 MiB"));
    EXPECT_FALSE(f.KeepBakCB.Checked());
    EXPECT_FALSE(f.KeepBakCB.Enabled());
}

// The size a task file holds is what the combo shows, so leaving the
// combo keeps it; its text reads back to the same size.
TEST_F(MethodModeTest, LoadedZipSizeIsShownAndKept)
{
    const struct {
        int64_t Size;
        const char *Shown;
        int64_t Loaded;
    } cases[] = {
        {0, "unlimited", 0}, {100 << 20, "100 MiB", 100 << 20}, {int64_t(4) << 30, "4 GiB", int64_t(4) << 30},
        {3 << 20, "3 MiB", 3 << 20}, {65536, "64 KiB", 65536}, {100000, "100000", 100000},
        // Sizes the combo refuses load as unlimited.
        {65535, "unlimited", 0}, {1024, "unlimited", 0}, {-5, "unlimited", 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Size);
        const QString file = Root + QStringLiteral("/zip%1.buj").arg(n++);
        {
            TBackupForm f;
            NewTask(f, 1);
            Pick(f, 4);
            f.MaxZipSize = c.Size;
            ASSERT_TRUE(f.SaveTask(file));
        }
        TBackupForm g;
        ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
        EXPECT_EQ(g.MaxZipSize, c.Loaded);
        EXPECT_EQ(g.cbZipSize.Text(), QString::fromUtf8(c.Shown));
        g.cbZipSizeExit(g.cbZipSize.Text());
        EXPECT_EQ(g.MaxZipSize, c.Loaded);
        EXPECT_EQ(g.EditStatus, TEditStatus::esSaved);
    }
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// The comparison dialog gets the one-hour flag (automatic: FAT against
// another file system) and whether sizes can be compared; its answer
// replaces the automatic setting by a fixed one.
TEST_F(MethodModeTest, CompareSettings)
{
    const struct {
        const char *Name;
        int DstIgnore;
        TFileSystem Source, Target;
        bool Ftp, Compress;
        bool HourIn, NoSizeIn;
        bool HourOut;
        int DstIgnoreAfter;
    } cases[] = {
        {"automatic, FAT target", 2, TFileSystem::fsExt4, TFileSystem::fsFat, false, false, true, false, true, 1},
        {"automatic, exFAT source", 2, TFileSystem::fsExtFat, TFileSystem::fsBTRFS, false, false, true, false, false, 0},
        {"automatic, both FAT", 2, TFileSystem::fsFat, TFileSystem::fsFat, false, false, false, false, false, 0},
        {"automatic, no FAT", 3, TFileSystem::fsExt4, TFileSystem::fsBTRFS, false, false, false, false, true, 1},
        {"fixed on", 1, TFileSystem::fsExt4, TFileSystem::fsFat, false, false, true, false, true, 1},
        {"fixed off", 0, TFileSystem::fsExt4, TFileSystem::fsFat, false, false, false, false, false, 0},
        {"server, compressed", 0, TFileSystem::fsExt4, TFileSystem::fsRemote, true, true, false, true, false, 0},
        {"server, uncompressed", 0, TFileSystem::fsExt4, TFileSystem::fsRemote, true, false, false, false, false, 0},
        {"folder, compressed", 0, TFileSystem::fsExt4, TFileSystem::fsExt4, false, true, false, false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm f;
        NewTask(f, 1);
        f.DstIgnore = c.DstIgnore;
        f.SourceType = c.Source;
        f.TargetType = c.Target;
        f.BuFtp = c.Ftp;
        f.cbCompress.SetChecked(c.Compress);
        f.CompareMode = 1;
        f.DeltaTime = 2;
        f.SetEditStatus(TEditStatus::esSaved);
        bool hourIn = !c.HourIn, noSizeIn = !c.NoSizeIn, bottom = false, backup = false;
        f.OnEditCompareSettings = [&](QPoint, bool ABottom, bool ABackup, bool ANoSize, int &AMode, int &ADiff,
                                      bool &AHour) {
            bottom = ABottom;
            backup = ABackup;
            noSizeIn = ANoSize;
            hourIn = AHour;
            EXPECT_EQ(AMode, 1);
            EXPECT_EQ(ADiff, 2);
            AMode = 3;
            ADiff = 10;
            AHour = c.HourOut;
            return true;
        };
        f.btnCompare.Click();
        EXPECT_EQ(hourIn, c.HourIn);
        EXPECT_EQ(noSizeIn, c.NoSizeIn);
        EXPECT_TRUE(bottom);
        EXPECT_TRUE(backup);
        EXPECT_EQ(f.DstIgnore, c.DstIgnoreAfter);
        EXPECT_EQ(f.CompareMode, 3);
        EXPECT_EQ(f.DeltaTime, 10);
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
    }
}

TEST_F(MethodModeTest, CompareSettingsCancelledChangeNothing)
{
    for (const bool hook : {false, true}) {
        SCOPED_TRACE(hook);
        TBackupForm f;
        NewTask(f, 1);
        f.DstIgnore = 2;
        f.CompareMode = 1;
        f.DeltaTime = 5;
        f.SetEditStatus(TEditStatus::esSaved);
        if (hook)
            f.OnEditCompareSettings = [](QPoint, bool, bool, bool, int &AMode, int &ADiff, bool &AHour) {
                AMode = 0;
                ADiff = 99;
                AHour = true;
                return false;
            };
        f.btnCompare.Click();
        EXPECT_EQ(f.DstIgnore, 2);
        EXPECT_EQ(f.CompareMode, 1);
        EXPECT_EQ(f.DeltaTime, 5);
        EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
    }
}

// A task file whose ClearDest has neither archive-bit option is run as
// the "Update" it shows: a file only the destination holds survives.
TEST_F(RunJobTest, ClearingWithoutArchiveBitsRunsAsUpdate)
{
    WriteTree(Src, SampleTree());
    const struct {
        const char *Name;
        std::vector<TKeyValue> Keys;
        bool Survives;
    } cases[] = {
        {"clearing alone", {{"ClearDest", "1"}}, true},
        {"full", {{"ClearDest", "1"}, {"ArchBit", "1"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        WriteBytes(Dest + QStringLiteral("/stale.txt"), "stale\n");
        const QString task = MakeTask(QStringLiteral("clearing"), [](TBackupForm &f) { f.DestMode = 2; });
        WriteGlobalKeys(task, c.Keys);
        const TRun r = Run(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(QFileInfo::exists(Dest + QStringLiteral("/stale.txt")), c.Survives);
        EXPECT_EQ(ReadIfExists(Dest + QStringLiteral("/top.txt")), QByteArray("top level\n"));
    }
}

} // namespace
