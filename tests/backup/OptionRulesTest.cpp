/*
 * Drives the backup editor's form without a user and checks which options end up enabled, ticked
 * or visible. Most tests write a task's settings into a TBackupForm, call one of its refresh
 * methods, usually UpdateOptionControls, and read the controls back. The refresh has to come after
 * the last input, because the expectations describe its result. Tables of cases mostly build a new
 * form per row so that no state carries over. The shadow copy tests replace the global provider
 * list with a counting fake for their own duration.
 */
#include "backup/editor/BackupForm.h"
#include "common/TestUtils.h"
#include "core/PasswordService.h"
#include "engine/SnapshotService.h"
#include "platform/Volumes.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vl;
using vl::test::MakeTempDir;

namespace {

// A task on a folder destination in mode "Update", separate files.
void SetUpFolderTask(TBackupForm &F, int ADestMode = 0, TFileSystem ATarget = TFileSystem::fsExt4)
{
    // Only these five settings are written. Boxes ticked earlier keep their state, so a test can
    // call this again to switch the method of a form in use.
    F.BuFtp = false;
    F.DestMode = ADestMode;
    F.TargetType = ATarget;
    // Methods above 3 are the zip methods. A call with 7 therefore selects mode index 1 and the
    // zip page, while 0 to 3 select index 0 and the separate-files page.
    F.BuModeCB.SetItemIndex(ADestMode > 3 ? 1 : 0);
    F.pcMethod.SetActivePage(ADestMode > 3 ? kMethodPageZip : kMethodPageFiles);
}

// The entry is marked available without a look at the disk, so option rules can be tested with
// paths that need not exist. An empty volume name leaves the path as the only clue to where the
// source lies.
void AddSource(TBackupForm &F, const QString &APath, const QString &AVolume = QString())
{
    TExtensionList list(F.NewPeriod, TSubDirMode::sdmNormal);
    list.SPath = APath;
    list.VPath = APath;
    list.VName = AVolume;
    list.IsAvailable = true;
    F.SelectedDirBox.Add(APath, std::move(list));
}

// Gives the same fixed answer for every volume and counts how often it is asked. Create and Delete
// fail, so it serves decisions about snapshots but cannot take one.
class TFakeSnapshotProvider : public ISnapshotProvider {
public:
    explicit TFakeSnapshotProvider(bool AFits) : FFits(AFits) {}
    QString Name() const override { return QStringLiteral("fake"); }
    VSS_ID ProviderId() const override { return VSS_ID(); }
    bool Available() const override { return true; }
    bool Fits(const TVolume &, QString &) const override
    {
        ++Calls;
        return FFits;
    }
    HRESULT Create(const TVolume &, TSnapshotRecord &) override { return E_FAIL; }
    HRESULT Delete(const TSnapshotRecord &) override { return E_FAIL; }
    // Mutable because Fits is const and still has to count.
    mutable int Calls = 0;

private:
    bool FFits;
};

// Registers the address of its own member, so it must outlive each form that may ask for
// providers. The tests declare it before their forms, which makes it go last.
class TScopedProviders {
public:
    explicit TScopedProviders(std::shared_ptr<ISnapshotProvider> AProvider) : FProviders{std::move(AProvider)}
    {
        SetSnapshotProvidersForTest(&FProviders);
    }
    // Runs also when an ASSERT or GTEST_SKIP leaves the test early, so the fake does not reach
    // later tests. It resets to null and not to an earlier list, so these guards must not be
    // nested.
    ~TScopedProviders() { SetSnapshotProvidersForTest(nullptr); }

private:
    TSnapshotProviders FProviders;
};

} // namespace

// The layout questions the run asks, for each method number of the task
// file; a synchronisation compares folder by folder only where the
// destination folders map one to one onto the source folders.
TEST(OptionRules, MethodPredicatesFollowTheStoredMethodNumber)
{
    struct TCase {
        int Mode;
        bool Files, Single, PerRoot, PerFolder, OneFolder, RootFolders, DriveFolders, FullPath, MirrorsOne, MirrorsTwo;
    };
    // The last two columns are the answers of MirrorsSourceFolders for the arguments 1 and 2. Only
    // method 2 tells them apart: one source still maps one to one, two sources do not.
    const TCase cases[] = {
        {0, true, false, false, false, false, false, true, true, true, true},
        {1, true, false, false, false, false, false, false, true, true, true},
        {2, true, false, false, false, true, false, false, false, true, false},
        {3, true, false, false, false, false, true, false, false, true, true},
        {4, false, true, false, false, false, false, false, false, false, false},
        {5, false, false, true, false, false, false, false, false, false, false},
        {6, false, false, false, true, false, false, true, true, false, false},
        {7, false, false, false, true, false, false, false, true, false, false},
    };
    // One form serves all rows because the predicates follow DestMode at the time of the call and
    // need no refresh.
    TBackupForm F;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Mode);
        F.DestMode = c.Mode;
        EXPECT_EQ(int(F.DestMethod()), c.Mode);
        EXPECT_EQ(F.IsFileMethod(), c.Files);
        EXPECT_EQ(F.IsZipMethod(), !c.Files);
        EXPECT_EQ(F.IsSingleZip(), c.Single);
        EXPECT_EQ(F.IsZipPerRoot(), c.PerRoot);
        // IsEntryZip has no column of its own: it has to hold for methods 4 and 5 and for no
        // other.
        EXPECT_EQ(F.IsEntryZip(), c.Single || c.PerRoot);
        EXPECT_EQ(F.IsZipPerFolder(), c.PerFolder);
        EXPECT_EQ(F.IsOneFolder(), c.OneFolder);
        EXPECT_EQ(F.IsRootFolders(), c.RootFolders);
        EXPECT_EQ(F.IsDriveFolders(), c.DriveFolders);
        EXPECT_EQ(F.KeepsFullPath(), c.FullPath);
        EXPECT_EQ(F.MirrorsSourceFolders(1), c.MirrorsOne);
        EXPECT_EQ(F.MirrorsSourceFolders(2), c.MirrorsTwo);
    }
}

TEST(OptionRules, FtpDestinationDisablesFolderOnlyOptionsButKeepsVerifyDriveIdAndSourceDeletion)
{
    TBackupForm f;
    SetUpFolderTask(f);
    f.BuFtp = true;
    // Ticking first gives the checks below their meaning: the refresh has to clear the three boxes
    // that FTP rules out and leave cbVerify alone.
    for (TCheckBoxState *box : {&f.cbCreationTime, &f.cbCopyPerms, &f.cbAltStreams, &f.cbVerify})
        box->SetChecked(true);
    f.UpdateOptionControls();

    EXPECT_TRUE(f.cbVerify.Enabled());
    EXPECT_TRUE(f.cbVerify.Checked());
    EXPECT_TRUE(f.paDriveId.Enabled());
    EXPECT_TRUE(f.cbSourceDelete.Enabled());
    EXPECT_FALSE(f.cbDelDir.Enabled());
    for (TCheckBoxState *box : {&f.cbCreationTime, &f.cbCopyPerms, &f.cbAltStreams, &f.cbCopySummary}) {
        EXPECT_FALSE(box->Enabled());
        EXPECT_FALSE(box->Checked());
    }
    EXPECT_FALSE(f.gbReplMode.Visible());
    EXPECT_FALSE(f.cbNoAttributes.Visible());
}

TEST(OptionRules, DestinationFileSystemDecidesStreamsPermissionsAndTrash)
{
    struct TCase {
        TFileSystem Target;
        bool Xattrs, Perms, Trash;
    };
    // Streams and permissions are separate abilities: fsNtfs allows the first only, fsRemote the
    // second only. The trash is ruled out for fsRemote and fsLtfs but not for the FAT types.
    const TCase cases[] = {
        {TFileSystem::fsExt4, true, true, true},     {TFileSystem::fsBTRFS, true, true, true},
        {TFileSystem::fsNtfs, true, false, true},    {TFileSystem::fsFat, false, false, true},
        {TFileSystem::fsExtFat, false, false, true}, {TFileSystem::fsRemote, false, true, false},
        {TFileSystem::fsLtfs, false, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Target));
        TBackupForm f;
        SetUpFolderTask(f, 1, c.Target);
        // The trash option belongs to synchronisation, so that has to be on; otherwise the file
        // system would not be what decides.
        f.SyncMode = 1;
        for (TCheckBoxState *box : {&f.cbAltStreams, &f.cbCopyPerms, &f.cbSyncRecycle, &f.cbCopySummary})
            box->SetChecked(true);
        f.UpdateOptionControls();
        EXPECT_EQ(f.cbAltStreams.Enabled(), c.Xattrs);
        EXPECT_EQ(f.cbAltStreams.Checked(), c.Xattrs);
        EXPECT_EQ(f.cbCopyPerms.Enabled(), c.Perms);
        EXPECT_EQ(f.cbCopyPerms.Checked(), c.Perms);
        EXPECT_EQ(f.cbSyncRecycle.Enabled(), c.Trash);
        EXPECT_EQ(f.cbSyncRecycle.Checked(), c.Trash);
        // Document property sets never exist here; a stale check must not
        // lock the encryption panel.
        EXPECT_FALSE(f.cbCopySummary.Checked());
        EXPECT_FALSE(f.cbCopySummary.Enabled());
        EXPECT_TRUE(f.cbEncrypt.Enabled());
    }
}

TEST(OptionRules, CompressionAndZipMethodsExcludeStreamsAndCreationTime)
{
    TBackupForm f;
    SetUpFolderTask(f);
    f.cbAltStreams.SetChecked(true);
    f.cbCopyPerms.SetChecked(true);
    // Compression of separate files rules out streams but not permissions or creation time, which
    // is why cbCopyPerms must still be ticked after the refresh.
    f.cbCompress.SetChecked(true);
    f.UpdateOptionControls();
    EXPECT_FALSE(f.cbAltStreams.Checked());
    EXPECT_FALSE(f.cbAltStreams.Enabled());
    EXPECT_TRUE(f.cbCopyPerms.Checked());
    EXPECT_TRUE(f.cbCreationTime.Enabled());

    f.cbCreationTime.SetChecked(true);
    // Only the method changes here. The ticks set above are still in place, so the cleared
    // creation time and permissions are the work of the zip method.
    SetUpFolderTask(f, 7);
    f.UpdateOptionControls();
    EXPECT_FALSE(f.cbCreationTime.Checked());
    EXPECT_FALSE(f.cbCreationTime.Enabled());
    EXPECT_FALSE(f.cbCopyPerms.Checked());
    EXPECT_TRUE(f.ZipNameEdit.Visible());
    EXPECT_TRUE(f.PhZipBtn.Visible());
}

TEST(OptionRules, EncryptedZipArchivesAreAlwaysCompressed)
{
    TBackupForm f;
    SetUpFolderTask(f, 4);
    // This box is meant for separate files. With method 4 the refresh has to untick and hide it,
    // even though it was ticked beforehand.
    f.cbZipCompress.SetChecked(true);
    f.cbEncrypt.SetChecked(true);
    f.UpdateOptionControls();
    // Ticked and disabled together mean that the user cannot switch compression off while the
    // archive is encrypted.
    EXPECT_TRUE(f.cbCompress.Checked());
    EXPECT_FALSE(f.cbCompress.Enabled());
    EXPECT_FALSE(f.NoCompList.Visible());
    EXPECT_TRUE(f.pnZipEnc.Visible());
    EXPECT_TRUE(f.pnZip.Visible());
    EXPECT_TRUE(f.cbEncNames.Enabled());
    EXPECT_FALSE(f.cbZipCompress.Checked());
    EXPECT_FALSE(f.cbZipCompress.Visible());

    // Without encryption the lock goes but the tick stays, so compression becomes the user's
    // choice again.
    f.cbEncrypt.SetChecked(false);
    f.UpdateOptionControls();
    EXPECT_TRUE(f.cbCompress.Enabled());
    EXPECT_TRUE(f.cbCompress.Checked());
    EXPECT_TRUE(f.NoCompList.Visible());
    EXPECT_FALSE(f.pnZipEnc.Visible());
    EXPECT_FALSE(f.cbFixPwd.Enabled());
}

TEST(OptionRules, SingleFileZipWithEncryptionLocksCompressionOnSeparateFiles)
{
    TBackupForm f;
    SetUpFolderTask(f);
    f.cbCompress.SetChecked(true);
    f.cbZipCompress.SetChecked(true);
    // For separate files it takes all three ticks to lock compression: compress, single-file zip
    // and encryption.
    f.cbEncrypt.SetChecked(true);
    f.UpdateOptionControls();
    EXPECT_FALSE(f.cbCompress.Enabled());
    EXPECT_TRUE(f.cbCompress.Checked());
    // Unlike with method 4, cbZipCompress stays visible here, while the zip panel and the
    // encrypted names remain tied to the real zip methods.
    EXPECT_TRUE(f.cbZipCompress.Visible());
    EXPECT_FALSE(f.pnZip.Visible());
    EXPECT_FALSE(f.cbEncNames.Enabled());
}

TEST(OptionRules, FixedPasswordNeedsEncryption)
{
    TBackupForm f;
    SetUpFolderTask(f);
    f.cbEncrypt.SetChecked(true);
    f.cbFixPwd.SetChecked(true);
    f.UpdateOptionControls();
    EXPECT_TRUE(f.cbFixPwd.Enabled());
    EXPECT_TRUE(f.btnCryptPassword.Enabled());

    f.cbEncrypt.SetChecked(false);
    // Calls the encryption refresh directly, so the dependent password controls have to follow
    // without a full UpdateOptionControls.
    f.UpdateCryptControls();
    EXPECT_FALSE(f.cbFixPwd.Checked());
    EXPECT_FALSE(f.cbFixPwd.Enabled());
    EXPECT_FALSE(f.btnCryptPassword.Enabled());
}

TEST(OptionRules, SecurityCopiesDuringBackupOnlyWhereTheDestinationFilesAreTheTasks)
{
    struct TCase {
        int DestMode;
        int ModeIndex;
        int64_t MaxZipSize;
        bool Ftp;
        bool Kept;
    };
    // For a zip task, security copies need method 4, no size limit and a folder destination all at
    // once; each of the first three rows after the opening one breaks one of these. For separate
    // files the mode decides and FTP makes no difference.
    const TCase cases[] = {
        {4, 1, 0, false, true},          // one unlimited zip archive on a folder
        {4, 1, 100 << 20, false, false}, // split archive
        {4, 1, 0, true, false},          // FTP
        {5, 1, 0, false, false},         {6, 1, 0, false, false}, {7, 1, 0, false, false},
        {0, 0, 0, false, true},          // update of separate files
        {0, 0, 0, true, true},           // also on FTP
        {0, 1, 0, false, false},         // "Full (new)" clears the destination anyway
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.DestMode << " " << c.ModeIndex << " " << c.MaxZipSize << " " << c.Ftp);
        TBackupForm f;
        SetUpFolderTask(f, c.DestMode);
        // Overrides the index that SetUpFolderTask derived from the method. The last row needs
        // this: method 0 gets index 0 there, but the case asks for 1.
        f.BuModeCB.SetItemIndex(c.ModeIndex);
        f.MaxZipSize = c.MaxZipSize;
        f.BuFtp = c.Ftp;
        // Ticked in every row, so a row with Kept false proves that the refresh clears the box as
        // well as disabling it.
        f.KeepBakCB.SetChecked(true);
        f.UpdateOptionControls();
        EXPECT_EQ(f.KeepBakCB.Enabled(), c.Kept);
        EXPECT_EQ(f.KeepBakCB.Checked(), c.Kept);
        EXPECT_EQ(f.BakNameBtn.Enabled(), c.Kept);
    }
}

TEST(OptionRules, OneDirectoryWithoutPathIsFreeOnlyWithOneSource)
{
    TBackupForm f;
    SetUpFolderTask(f, 2);
    AddSource(f, QStringLiteral("/srv/a"));
    f.UpdateDestModeControls();
    EXPECT_TRUE(f.cbSync.Enabled());
    EXPECT_TRUE(f.KeepBakCB.Enabled());
    // A second source ends the one-to-one mapping of method 2 (MirrorsSourceFolders gives true for
    // 1 and false for 2), so synchronisation and security copies are withdrawn.
    AddSource(f, QStringLiteral("/srv/b"));
    f.UpdateDestModeControls();
    EXPECT_FALSE(f.cbSync.Enabled());
    EXPECT_FALSE(f.KeepBakCB.Enabled());
}

TEST(OptionRules, SynchronisationOffClearsItsOptionsButAnUnavailableDestinationKeepsTheTrash)
{
    struct TCase {
        int SyncMode;
        bool KeepSync;
        TFileSystem Target;
        bool RecycleEnabled, RecycleChecked, KeepSyncChecked;
    };
    // Two reasons clear the trash tick: renaming through KeepSync, and synchronisation being off.
    // An unavailable destination only disables the box, so in the last two rows the tick stays.
    const TCase cases[] = {
        {1, false, TFileSystem::fsExt4, true, true, false},
        {1, true, TFileSystem::fsExt4, false, false, true},      // renaming instead of deleting
        {0, true, TFileSystem::fsExt4, false, false, false},     // sync off
        {0, false, TFileSystem::fsNotAvail, false, true, false}, // setting survives
        {2, false, TFileSystem::fsNotAvail, false, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.SyncMode << " " << c.KeepSync << " " << int(c.Target));
        TBackupForm f;
        SetUpFolderTask(f, 0, c.Target);
        f.SyncMode = c.SyncMode;
        f.cbSyncRecycle.SetChecked(true);
        f.KeepSyncCB.SetChecked(c.KeepSync);
        f.UpdateOptionControls();
        EXPECT_EQ(f.cbSyncRecycle.Enabled(), c.RecycleEnabled);
        EXPECT_EQ(f.cbSyncRecycle.Checked(), c.RecycleChecked);
        EXPECT_EQ(f.KeepSyncCB.Checked(), c.KeepSyncChecked);
        // Depends on the sync mode alone: in the last row the destination is unavailable, yet
        // KeepSyncCB stays enabled because SyncMode is 2.
        EXPECT_EQ(f.KeepSyncCB.Enabled(), c.SyncMode != 0);
        EXPECT_EQ(f.SyncNameBtn.Enabled(), c.KeepSyncChecked);
        EXPECT_EQ(f.rbSyncBefore.Enabled(), c.SyncMode != 0);
        EXPECT_EQ(f.cbSync.ItemIndex(), c.SyncMode);
    }
}

TEST(OptionRules, RootDirectoryZipNameIsSwappedInAndTheTypedNameRestored)
{
    TBackupForm f;
    SetUpFolderTask(f, 4);
    f.ZipNameEdit.SetText(QStringLiteral("Backup-%date%"));
    // Method 5 shows a fixed text in the name field. The typed name has to move to UserZipName
    // first or it would be lost.
    f.DestMode = 5;
    f.UpdateOptionControls();
    EXPECT_EQ(f.ZipNameEdit.Text(), QStringLiteral("<root directory>"));
    EXPECT_FALSE(f.ZipNameEdit.Enabled());
    EXPECT_EQ(f.UserZipName, QStringLiteral("Backup-%date%"));

    f.UpdateOptionControls(); // a second refresh must not take the fixed text as the user's
    EXPECT_EQ(f.UserZipName, QStringLiteral("Backup-%date%"));

    // Method 7 takes a typed name again, so the text comes back from UserZipName and the field is
    // unlocked.
    f.DestMode = 7;
    f.UpdateOptionControls();
    EXPECT_EQ(f.ZipNameEdit.Text(), QStringLiteral("Backup-%date%"));
    EXPECT_TRUE(f.ZipNameEdit.Enabled());

    f.DestMode = 1;
    f.UpdateOptionControls();
    EXPECT_FALSE(f.ZipNameEdit.Visible());
    EXPECT_FALSE(f.PhZipBtn.Visible());
}

TEST(OptionRules, ArchiveBitControlsAndPreviewsFollowTheMode)
{
    TBackupForm f;
    SetUpFolderTask(f);
    // Index 3 goes with ClearDest and both archive boxes ticked, the same combination that
    // BackupModeIndex turns into 3. The mode dictates the boxes, so both must be locked.
    f.BuModeCB.SetItemIndex(3); // "Incremental"
    f.ClearDest = true;
    f.UseArchivCB.SetChecked(true);
    f.ResArchivCB.SetChecked(true);
    f.UpdateOptionControls();
    EXPECT_FALSE(f.UseArchivCB.Enabled());
    EXPECT_FALSE(f.ResArchivCB.Enabled());
    EXPECT_TRUE(f.ResArchivCB.Visible());
    EXPECT_FALSE(f.cbArchFile.Visible());
    EXPECT_FALSE(f.btnCompare.Visible());
    EXPECT_TRUE(f.miPreviewAll.Visible());
    EXPECT_TRUE(f.miPreviewExcluded.Visible());

    // Index, ClearDest and both boxes describe the mode together, so all four are put back before
    // the refresh.
    f.BuModeCB.SetItemIndex(0);
    f.ClearDest = false;
    f.UseArchivCB.SetChecked(false);
    f.ResArchivCB.SetChecked(false);
    f.UpdateOptionControls();
    EXPECT_TRUE(f.UseArchivCB.Enabled());
    EXPECT_FALSE(f.ResArchivCB.Visible());
    EXPECT_TRUE(f.cbArchFile.Visible());
    EXPECT_TRUE(f.btnCompare.Visible());
    EXPECT_FALSE(f.miPreviewAllSub.Visible());
}

TEST(OptionRules, LogPanelShowsTheTaskLogMode)
{
    TBackupForm f;
    SetUpFolderTask(f);
    // The parts combine to 0x182. The caption is checked for this one combination only.
    f.TaskProtMode = 0x100 | 0x80 | 2;
    f.UpdateOptionControls();
    EXPECT_EQ(f.paTaskLog.Caption(), QStringLiteral("Log: Long (E)"));
}

TEST(OptionRules, DriveIdentifierPanelOnlyForDriveStructures)
{
    // Methods 0 and 6 are also the two for which IsDriveFolders is true in the method table above,
    // so both tests have to change together.
    for (int mode = 0; mode < 8; ++mode) {
        TBackupForm f;
        SetUpFolderTask(f, mode);
        f.UpdateOptionControls();
        EXPECT_EQ(f.paDriveId.Visible(), mode == 0 || mode == 6) << mode;
    }
}

TEST(OptionRules, ShowDriveIdentifierPutsTheMaskIntoHintsAndPanel)
{
    TBackupForm f;
    f.gbDestMode.SetHint(QStringLiteral("Structure of the backup"));
    f.DriveId = QStringLiteral("Disk-?");
    // The hints are built from the hint of the group box, a line break and the mask, so both
    // inputs must be set before the call. The mask appears as typed, with its question mark.
    f.ShowDriveIdentifier();
    EXPECT_EQ(f.rbDrives.Hint(), QStringLiteral("Structure of the backup\nDrive identifier = Disk-?"));
    EXPECT_EQ(f.rbZipDir.Hint(), f.rbDrives.Hint());
    EXPECT_EQ(f.paDriveId.Caption(), QStringLiteral("Drive identifier: Disk-?"));
}

TEST(OptionRules, CryptKeyModeFromKeyLengthAndPasswordCharacters)
{
    struct TCase {
        int Button; // 0 automatic, 1 128 bit, 2 256 bit
        QString Password;
        int Mode;
    };
    // With the automatic button the length decides: 15 characters give mode 1 and 16 give mode 3.
    // The fixed buttons ignore it, so 40 characters at 128 bit stay at 1 and 5 characters at 256
    // bit give 3.
    const TCase cases[] = {
        {0, QString(15, QLatin1Char('x')), 1},
        {0, QString(16, QLatin1Char('x')), 3},
        {0, QString(), 1},
        // 15 characters in 45 UTF-8 bytes: still a short password.
        {0, QString(15, QChar(0x4E2D)), 1},
        {1, QString(40, QLatin1Char('x')), 1},
        {2, QStringLiteral("short"), 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Button << " " << c.Password.size());
        TBackupForm f;
        TRadioButtonState *buttons[] = {&f.rbEncAuto, &f.rbEnc128, &f.rbEnc256};
        buttons[c.Button]->SetChecked(true);
        // The form receives the converted password but has to judge its characters. Counting the
        // 45 bytes of the fourth row would pass the limit of 16 and give 3 instead of 1.
        f.ActPwd = PasswordToAnsi(c.Password);
        EXPECT_EQ(f.GetCryptKeyMode(f.ActPwd), c.Mode);
    }
}

TEST(OptionRules, BackupModeIndexFromClearDestAndArchiveBits)
{
    struct TCase {
        bool ClearDest, UseArch, ResArch;
        int DestMode;
        int Index;
    };
    // With ClearDest and a folder method, the reset bit alone gives 1, the use bit alone 2 and
    // both 3. The zip rows give 1 whatever the bits are: method 4 has both set, method 6 has none.
    const TCase cases[] = {
        {true, false, false, 0, 0}, // ClearDest without archive bits is shown as "Update"
        {true, false, true, 1, 1},  {true, true, false, 2, 2}, {true, true, true, 3, 3},
        {false, true, true, 0, 0},  // update with archive bit
        {true, true, true, 4, 1},   {false, false, false, 6, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ClearDest << c.UseArch << c.ResArch << " " << c.DestMode);
        TBackupForm f;
        f.ClearDest = c.ClearDest;
        f.UseArchivCB.SetChecked(c.UseArch);
        f.ResArchivCB.SetChecked(c.ResArch);
        f.DestMode = c.DestMode;
        EXPECT_EQ(f.BackupModeIndex(), c.Index);
    }
}

TEST(OptionRules, ShowDestModeSetsStructureMethodAndPage)
{
    // One form is kept for the whole loop on purpose, because the check after it looks at what the
    // earlier folder methods left on the other page.
    TBackupForm f;
    TRadioButtonState *structures[] = {&f.rbDrives, &f.rbOrigin, &f.rbOneDir, &f.rbRoot,
                                       &f.rbOneZip, &f.rbZipRoot, &f.rbZipDir, &f.rbZipOrg};
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
        SCOPED_TRACE(mode);
        f.DestMode = mode;
        f.ShowDestMode();
        // Numbers above 7 fall back to the single zip. For 9 the expected button is 4, and the
        // loop below checks buttons 4 to 7.
        const int expected = mode > 7 ? 4 : mode;
        // Each page keeps its own structure button.
        const int first = expected > 3 ? 4 : 0;
        // Only the four buttons of the page in use are compared. For mode 5 these are 4 to 7, with
        // 5 alone ticked.
        for (int i = first; i < first + 4; ++i)
            EXPECT_EQ(structures[i]->Checked(), i == expected) << i;
        EXPECT_EQ(f.rbZip.Checked(), mode > 3);
        EXPECT_EQ(f.rbSingle.Checked(), mode < 4);
        EXPECT_EQ(f.pcMethod.ActivePage(), mode > 3 ? kMethodPageZip : kMethodPageFiles);
    }
    // The separate-files page still holds the last structure shown on it.
    EXPECT_TRUE(f.rbRoot.Checked());
}

TEST(OptionRules, ShadowCopyOnlyWhenAProviderTakesTheOneVolumeOfAllSources)
{
    // The test keeps its own reference beside the one in the provider list, so that it can read
    // the call count later.
    const auto provider = std::make_shared<TFakeSnapshotProvider>(true);
    TScopedProviders scoped(provider);
    const QString dir = MakeTempDir();
    // Real folders are needed here, since the sources have to be found on a mounted volume before
    // a provider can be asked.
    QDir(dir).mkpath(QStringLiteral("a"));
    QDir(dir).mkpath(QStringLiteral("b"));

    TBackupForm f;
    SetUpFolderTask(f);
    AddSource(f, dir + QStringLiteral("/a"));
    AddSource(f, dir + QStringLiteral("/b"));
    f.cbUseVss.SetChecked(true);
    f.UseVss = true;
    f.UpdateOptionControls();
    EXPECT_TRUE(f.cbUseVss.Enabled());
    EXPECT_TRUE(f.cbUseVss.Checked());
    EXPECT_NE(f.SourceType, TFileSystem::fsNotAvail);
    // Shadow copies and source deletion exclude each other.
    EXPECT_FALSE(f.cbSourceDelete.Enabled());
    // Nothing has changed since the first refresh, so the known answer for this volume has to be
    // used again and the count stays at 1.
    f.UpdateOptionControls();
    EXPECT_EQ(provider->Calls, 1); // the providers' tools run once per volume

    // A source on another mount of the one drive "/".
    TVolume tmpVolume, shmVolume;
    const QList<TVolume> volumes = ListVolumes();
    // The rest needs two different mounts. If /dev/shm is missing or shares the mount of the
    // temporary folder, only the checks above apply.
    if (!FindPathVolume(volumes, dir, tmpVolume) || !FindPathVolume(volumes, QStringLiteral("/dev/shm"), shmVolume)
        || tmpVolume.MountPoint == shmVolume.MountPoint)
        GTEST_SKIP() << "needs /dev/shm on a mount of its own";
    // The sources no longer share one volume, so the setting itself is dropped along with the
    // tick, and source deletion becomes available again.
    AddSource(f, QStringLiteral("/dev/shm"));
    f.UpdateOptionControls();
    EXPECT_FALSE(f.cbUseVss.Enabled());
    EXPECT_FALSE(f.cbUseVss.Checked());
    EXPECT_FALSE(f.UseVss);
    EXPECT_TRUE(f.cbSourceDelete.Enabled());
}

TEST(OptionRules, ShadowCopyRefusedWhenNoProviderFitsOrWithoutSources)
{
    const auto provider = std::make_shared<TFakeSnapshotProvider>(false);
    TScopedProviders scoped(provider);
    TBackupForm f;
    SetUpFolderTask(f);
    f.cbUseVss.SetChecked(true);
    f.UpdateOptionControls(); // no source: no file system to snapshot
    EXPECT_FALSE(f.cbUseVss.Enabled());

    AddSource(f, MakeTempDir());
    // Ticked again so that the second refresh starts from a set box and its refusal can be seen.
    f.cbUseVss.SetChecked(true);
    f.UpdateOptionControls();
    // The count covers both refreshes: the one without sources has no volume to ask about, so the
    // single call belongs to the second.
    EXPECT_EQ(provider->Calls, 1);
    EXPECT_FALSE(f.cbUseVss.Enabled());
    EXPECT_FALSE(f.cbUseVss.Checked());
}

// A disk that is not there says nothing about what the task asks for: a
// save while it is absent keeps snapshots on, and they are offered again
// once it is back.
TEST(OptionRules, SnapshotSettingSurvivesASaveWhileTheSourceDiskIsAbsent)
{
    const auto provider = std::make_shared<TFakeSnapshotProvider>(true);
    TScopedProviders scoped(provider);
    const QString source = MakeTempDir(QStringLiteral("disk")) + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(source));
    // The task file gets a temporary folder of its own, so removing the source below does not take
    // it along.
    const QString file = MakeTempDir(QStringLiteral("task")) + QStringLiteral("/snap.buj");
    {
        // Each stage has its own form in its own block, so the setting can pass from one to the
        // next only through the task file.
        TBackupForm f;
        SetUpFolderTask(f);
        AddSource(f, source);
        f.UpdateOptionControls();
        ASSERT_TRUE(f.cbUseVss.Enabled());
        f.cbUseVss.SetChecked(true);
        // Ticking the box has to reach UseVss at once, because the save follows without another
        // refresh.
        ASSERT_TRUE(f.UseVss);
        ASSERT_TRUE(f.SaveTask(file));
    }
    ASSERT_TRUE(QDir(source).removeRecursively());
    {
        TBackupForm f;
        ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
        // The box shows what is possible now, UseVss what the task asks for. With the source gone
        // the two have to differ.
        EXPECT_FALSE(f.cbUseVss.Enabled());
        EXPECT_TRUE(f.UseVss);
        // Source deletion stays excluded by the snapshot the task asks for.
        EXPECT_FALSE(f.cbSourceDelete.Enabled());
        // An extra refresh before the save makes sure that repeated updates do not wear the
        // setting away before it is written back.
        f.UpdateOptionControls();
        ASSERT_TRUE(f.SaveTask(file));
    }
    // Bringing the folder back is the only repair made; the reloaded task must offer and tick
    // snapshots by itself.
    ASSERT_TRUE(QDir().mkpath(source));
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    EXPECT_TRUE(f.cbUseVss.Enabled());
    EXPECT_TRUE(f.cbUseVss.Checked());
    EXPECT_TRUE(f.UseVss);
}

// The options that follow the destination's file system keep the task's
// setting while the destination is unavailable; a known file system that
// lacks them clears them.
TEST(OptionRules, DestinationFileSystemOptionsSurviveAnUnavailableDestination)
{
    for (const TFileSystem fs : {TFileSystem::fsNotAvail, TFileSystem::fsFat}) {
        SCOPED_TRACE(int(fs));
        TBackupForm f;
        SetUpFolderTask(f, 0, fs);
        // Compression would clear the streams box on its own, so it is switched off to leave the
        // file system as the only cause.
        f.cbCompress.SetChecked(false);
        f.cbCopyPerms.SetChecked(true);
        f.cbAltStreams.SetChecked(true);
        f.UpdateOptionControls();
        EXPECT_FALSE(f.cbCopyPerms.Enabled());
        EXPECT_FALSE(f.cbAltStreams.Enabled());
        // Both file systems disable the boxes; the difference lies in the tick, which survives
        // fsNotAvail and is cleared for fsFat.
        EXPECT_EQ(f.cbCopyPerms.Checked(), fs == TFileSystem::fsNotAvail);
        EXPECT_EQ(f.cbAltStreams.Checked(), fs == TFileSystem::fsNotAvail);
    }
}

TEST(OptionRules, SourcesOnOtherVolumesPassWithTheFirstEntrysVolumeName)
{
    TBackupForm f;
    const QString dir = MakeTempDir();
    // Both entries carry the same volume name, which is enough to pass even if their paths lie on
    // different mounts.
    AddSource(f, dir, QStringLiteral("STICK"));
    AddSource(f, QStringLiteral("/dev/shm"), QStringLiteral("STICK"));
    EXPECT_TRUE(f.AllSourcesOnOneVolume());
    // The same two paths are added again without names, so now their mounts have to decide.
    f.SelectedDirBox.Clear();
    AddSource(f, dir);
    AddSource(f, QStringLiteral("/dev/shm"));
    TVolume a, b;
    const QList<TVolume> volumes = ListVolumes();
    if (!FindPathVolume(volumes, dir, a) || !FindPathVolume(volumes, QStringLiteral("/dev/shm"), b)
        || a.MountPoint == b.MountPoint)
        GTEST_SKIP() << "needs /dev/shm on a mount of its own";
    EXPECT_FALSE(f.AllSourcesOnOneVolume());
}
