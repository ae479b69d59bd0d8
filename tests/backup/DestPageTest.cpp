// The destination page of the task window: folder and FTP switches with
// the copy buffer, browsing and toggling volume-label destinations, the
// placeholder at the remembered caret, the account, and the drive
// identifier.
#include "backup/editor/BackupForm.h"
#include "backup/model/FtpSettings.h"
#include "common/FolderChoice.h"
#include "common/MessageRecorder.h"
#include "common/QtPrinters.h"
#include "common/TestUtils.h"
#include "core/Destinations.h"
#include "core/FakeVolumes.h"
#include "core/Settings.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace vl {
namespace {

using test::MakeTempDir;
using test::TMessageRecorder;

// The two sizes differ, and the test cases add sizes equal to neither, so a swapped buffer can be
// told from one that was left alone.
constexpr int kCopyBuffer = 4 * 1024 * 1024;
constexpr int kFtpBuffer = 256 * 1024;

// The program's buffer sizes for the test, restored afterwards.
struct TBufferSettings {
    // Initialised before the constructor body runs, so it holds the settings from before the test.
    // The destructor puts them back even when an ASSERT leaves the test early.
    TVlCopySettings Saved = VlSettings.CopySettings;
    TBufferSettings()
    {
        VlSettings.CopySettings.BufferSize = kCopyBuffer;
        VlSettings.CopySettings.FTPBufferSize = kFtpBuffer;
    }
    ~TBufferSettings() { VlSettings.CopySettings = Saved; }
};

// The FTP settings dialog: counts its calls and answers OK (filling in a
// server) or Cancel.
struct TFtpDialog {
    int Calls = 0;
    bool Ok = true;
    void Install(TBackupForm &F)
    {
        // The handler keeps a pointer to this object, so the object must stay alive and in place
        // for as long as the form may open the dialog.
        F.OnEditFtpSettings = [this](TFtpParams &p) {
            // Counted before the answer, so cancelled dialogs count as well. On Cancel the
            // parameters stay untouched.
            ++Calls;
            if (!Ok)
                return false;
            p.Host = QStringLiteral("ftp.example.org");
            p.Username = QStringLiteral("ann");
            p.Directory = QStringLiteral("/bak");
            return true;
        };
    }
};

// Adds a source folder directly to the form's list, marked as available and without going through
// a dialog. The stored and the shown path are the same text, which may also be in label form such
// as ":USB:/a".
void AddSource(TBackupForm &F, const QString &APath)
{
    TExtensionList list(F.NewPeriod, TSubDirMode::sdmNormal);
    list.SPath = APath;
    list.VPath = APath;
    list.IsAvailable = true;
    F.SelectedDirBox.Add(APath, std::move(list));
}

QString MakeDir(const QString &APath)
{
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. An
    // existing folder is fine for mkpath.
    EXPECT_TRUE(QDir().mkpath(APath));
    return APath;
}

// A machine with the fixed drive "/" and two vfat sticks mounted in the
// test's folder: "USB" (labelled) and one known only by its UUID.
struct TSticks {
    // The order of the members matters: both mount folders must exist as strings before Volumes
    // builds its table from them.
    QString Base = MakeTempDir(QStringLiteral("mnt"));
    QString Usb = MakeDir(Base + QStringLiteral("/usb"));
    QString Other = MakeDir(Base + QStringLiteral("/other"));
    // Each line follows the Linux mountinfo format: mount and parent number, device, root, mount
    // point, options, then type and source after the dash. Both sticks have 22, the "/" mount, as
    // their parent.
    test::TFakeVolumes Volumes{"22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                               "25 22 8:17 / " + Usb.toUtf8() + " rw - vfat /dev/sdb1 rw\n"
                               "29 22 8:81 / " + Other.toUtf8() + " rw - vfat /dev/sdf1 rw\n"};
};

// The input dialogs: each call runs the next script step.
struct TInputDialogs : THeadlessInputDialogViews {
    // Registers itself as the program's dialog view and clears the registration at the end, so two
    // of these must not be alive at the same time.
    TInputDialogs() { SetInputDialogViews(this); }
    ~TInputDialogs() override { SetInputDialogViews(nullptr); }
    // The first text dialog runs the first step, the second the next. Calls beyond the last step
    // are recorded but get no answer.
    std::vector<std::function<void(TTextEingabe &)>> TextSteps;
    std::function<void(TPlaceHolderDialog &)> OnPlaceHolder;
    std::vector<QString> TextsShown; // the text each text dialog opened with
    std::vector<QPoint> Positions;
    void ExecuteTextEingabe(TTextEingabe &D) override
    {
        // Taken before the step runs, so it is the text the form offered and not the one the
        // script typed.
        TextsShown.push_back(D.TextFeld1.Text());
        Positions.push_back(D.Position);
        // The entry was just added, so the index of this call is the size less one.
        const size_t step = TextsShown.size() - 1;
        if (step < TextSteps.size())
            TextSteps[step](D);
    }
    void ExecutePlaceHolder(TPlaceHolderDialog &D) override
    {
        Positions.push_back(D.Position);
        // Without a handler the dialog returns with no choice made, which the form treats as
        // cancelled.
        if (OnPlaceHolder)
            OnPlaceHolder(D);
    }
};

std::function<void(TTextEingabe &)> Type(const QString &AText)
{
    // The text is copied into the step, because the step runs later, when the form opens the
    // dialog.
    return [AText](TTextEingabe &D) {
        D.TextFeld1.UserEdit(AText);
        D.OKBtn.UserClick();
    };
}

std::function<void(TTextEingabe &)> CancelText()
{
    return [](TTextEingabe &D) { D.CancelBtn.UserClick(); };
}

// A placeholder chosen on the time page (item AItem of its table).
std::function<void(TPlaceHolderDialog &)> TimePlaceholder(int AItem)
{
    return [AItem](TPlaceHolderDialog &D) {
        // The item belongs to the table of the time page, so that page is shown before the item is
        // chosen.
        D.ShowPage(TPhPage::tsTime);
        D.TmPlaceHolderRG.SetItemIndex(AItem);
        D.OKBtn.UserClick();
    };
}

constexpr int kTimeItemTime = 0;   // "%time%"
constexpr int kTimeItemVolume = 9; // "%volume%"

// Controls placed on a made-up screen: each one 10 x 10 at its own spot.
void PlaceControls(TBackupForm &F)
{
    // Controls are told apart by address. All others sit at the origin, so a dialog opened beside
    // the wrong control would show up as position (10, 10).
    F.ScreenRectOf = [&F](const TControlState &C) {
        if (&C == &F.PhDirBtn)
            return QRect(100, 200, 10, 10);
        if (&C == &F.paDriveId)
            return QRect(300, 400, 10, 10);
        return QRect(0, 0, 10, 10);
    };
}

TEST(DestPage, FolderAndFtpSwitchesSwapTheProgramsBufferSizes)
{
    TBufferSettings settings;
    // A task at the program's 4 MiB goes to 256 KiB on FTP and back again. 1 MiB and 64 KiB match
    // neither program size, so they are taken as the user's choice and stay.
    const struct {
        int Buffer, OnFtp, BackOnFolder;
    } cases[] = {
        {kCopyBuffer, kFtpBuffer, kCopyBuffer}, // the program's sizes follow the kind
        {1024 * 1024, 1024 * 1024, 1024 * 1024}, // a size of the task's own survives
        {64 * 1024, 64 * 1024, 64 * 1024},
    };
    for (const auto &c : cases) {
        TBackupForm f;
        TFtpDialog dialog;
        dialog.Install(f);
        f.TaskBufferSize = c.Buffer;
        // Starting on another page makes the jump to the folders page visible.
        f.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
        // Set last, since the preparations above may count as edits; the change to esChanged can
        // then come only from the click.
        f.SetEditStatus(TEditStatus::esSaved);

        EXPECT_TRUE(f.rbFtp.UserClick());
        EXPECT_EQ(dialog.Calls, 1) << "a click asks for the server";
        EXPECT_TRUE(f.BuFtp);
        EXPECT_TRUE(f.rbFtp.Checked());
        EXPECT_EQ(f.pcDest.ActivePage(), TBackupForm::kDestPageFtp);
        EXPECT_EQ(f.pcMain.ActivePage(), TBackupForm::kMainPageDirs);
        EXPECT_EQ(f.edtFtp.Text(), FtpDestinationUrl(f.FtpPar));
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
        EXPECT_EQ(f.TaskBufferSize, c.OnFtp) << c.Buffer;
        EXPECT_FALSE(f.DestFolderItemsShown);

        // Reset once more, so that the way back has to mark the task as changed by itself.
        f.SetEditStatus(TEditStatus::esSaved);
        EXPECT_TRUE(f.rbWin.UserClick());
        EXPECT_FALSE(f.BuFtp);
        EXPECT_EQ(f.pcDest.ActivePage(), TBackupForm::kDestPageWin);
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
        EXPECT_EQ(f.TaskBufferSize, c.BackOnFolder) << c.Buffer;
        EXPECT_TRUE(f.DestFolderItemsShown);
        // Going back to a folder opens no server dialog, so the count is still that of the first
        // click.
        EXPECT_EQ(dialog.Calls, 1);
    }
}

TEST(DestPage, CancelledFtpSettingsReturnToTheFolderPage)
{
    TBufferSettings settings;
    // Whether the server was configured or not, a click asks; a
    // cancelled dialog leaves the task as it was, buffer included (even
    // one at the FTP size, which only leaving FTP gives back).
    for (const bool configured : {false, true}) {
        // The FTP size is the telling case: a switch to FTP and back would turn 256 KiB into 4
        // MiB, while a true cancel leaves it alone.
        for (const int buffer : {kCopyBuffer, kFtpBuffer}) {
            TBackupForm f;
            TFtpDialog dialog;
            dialog.Ok = false;
            dialog.Install(f);
            if (configured) {
                f.FtpPar.Host = QStringLiteral("ftp.example.org");
                f.FtpPar.Username = QStringLiteral("ann");
            }
            f.TaskBufferSize = buffer;
            f.SetEditStatus(TEditStatus::esSaved);

            EXPECT_TRUE(f.rbFtp.UserClick());
            EXPECT_EQ(dialog.Calls, 1);
            EXPECT_TRUE(f.rbWin.Checked());
            EXPECT_FALSE(f.rbFtp.Checked());
            EXPECT_FALSE(f.BuFtp);
            EXPECT_EQ(f.pcDest.ActivePage(), TBackupForm::kDestPageWin);
            EXPECT_EQ(f.TaskBufferSize, buffer);
            // A cancelled dialog must not leave a saved task looking edited.
            EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
            EXPECT_TRUE(f.DestFolderItemsShown);
        }
    }
    // Without any dialog (no view): cancelled as well.
    TBackupForm f;
    EXPECT_TRUE(f.rbFtp.UserClick());
    EXPECT_TRUE(f.rbWin.Checked());
    EXPECT_FALSE(f.BuFtp);
}

TEST(DestPage, FtpPageAsksOnlyWhenNeededAndNeverWhileLoading)
{
    TBufferSettings settings;
    // Calls follows one rule: while loading there is no question, otherwise there is one when it
    // is asked for or when the server is not configured yet.
    const struct {
        bool Configured, Ask, Loading;
        int Calls;
    } cases[] = {
        {true, false, false, 0},
        {true, true, false, 1},
        {false, false, false, 1},
        {false, true, true, 0},
        {true, true, true, 0},
    };
    for (const auto &c : cases) {
        TBackupForm f;
        TFtpDialog dialog;
        dialog.Install(f);
        if (c.Configured) {
            f.FtpPar.Host = QStringLiteral("ftp.example.org");
            f.FtpPar.Username = QStringLiteral("bob");
        }
        f.TaskBufferSize = kCopyBuffer;
        // Set directly to imitate a load in progress.
        f.UpdateBusy = c.Loading;
        // The page is switched in code and not by a click, so Ask decides whether a configured
        // server is shown for editing.
        EXPECT_TRUE(f.SetDestinationPage(TBackupForm::kDestPageFtp, c.Ask));
        EXPECT_EQ(dialog.Calls, c.Calls) << c.Configured << c.Ask << c.Loading;
        EXPECT_TRUE(f.BuFtp);
        EXPECT_EQ(f.pcDest.ActivePage(), TBackupForm::kDestPageFtp);
        // A task being loaded keeps the buffer its file gives.
        EXPECT_EQ(f.TaskBufferSize, c.Loading ? kCopyBuffer : kFtpBuffer);
        // Shown already: nothing more happens.
        EXPECT_TRUE(f.SetDestinationPage(TBackupForm::kDestPageFtp, true));
        EXPECT_EQ(dialog.Calls, c.Calls);
    }
}

TEST(DestPage, LoadingAnFtpTaskAsksNothingAndKeepsItsBuffer)
{
    TBufferSettings settings;
    // A task switched to FTP whose server is not entered yet, with the
    // copy buffer's size chosen on the options page.
    const QString file = MakeTempDir(QStringLiteral("task")) + QStringLiteral("/ftp.buj");
    {
        TBackupForm f;
        f.BuFtp = true;
        // This is the very size that an ordinary switch to FTP turns into 256 KiB, so the test
        // notices if loading takes that path.
        f.TaskBufferSize = kCopyBuffer;
        AddSource(f, MakeTempDir(QStringLiteral("src")));
        ASSERT_TRUE(f.SaveTask(file));
    }
    // Loads once into a form on the folder page, where the page has to change, and once into a
    // form that already shows FTP.
    for (const bool previousFtp : {false, true}) {
        TBackupForm f;
        TFtpDialog dialog;
        dialog.Install(f);
        if (previousFtp) {
            dialog.Ok = true;
            f.rbFtp.UserClick();
            // Forgets the question caused by the click above, so that only those of the load are
            // counted.
            dialog.Calls = 0;
        }
        ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
        EXPECT_EQ(dialog.Calls, 0);
        EXPECT_TRUE(f.BuFtp);
        EXPECT_TRUE(f.rbFtp.Checked());
        EXPECT_EQ(f.pcDest.ActivePage(), TBackupForm::kDestPageFtp);
        EXPECT_EQ(f.TaskBufferSize, kCopyBuffer);
        EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
    }
}

TEST(DestPage, FtpButtonEditsTheServer)
{
    TBackupForm f;
    // With no dialog to confirm the server the task stays a folder task, and a new one keeps its
    // status esNew.
    f.btnFtp.Click();
    EXPECT_FALSE(f.BuFtp) << "no dialog: cancelled";
    EXPECT_EQ(f.EditStatus, TEditStatus::esNew);

    TFtpDialog dialog;
    dialog.Install(f);
    f.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    // The button alone turns the task into an FTP task. The page, address and status follow as
    // with the radio button.
    f.btnFtp.Click();
    EXPECT_EQ(dialog.Calls, 1);
    EXPECT_TRUE(f.BuFtp);
    EXPECT_EQ(f.pcMain.ActivePage(), TBackupForm::kMainPageDirs);
    EXPECT_EQ(f.pcDest.ActivePage(), TBackupForm::kDestPageFtp);
    EXPECT_EQ(f.edtFtp.Text(), FtpDestinationUrl(f.FtpPar));
    EXPECT_TRUE(f.edtFtp.Text().contains(QStringLiteral("ftp.example.org")));
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
    EXPECT_FALSE(f.DestFolderItemsShown);
}

TEST(DestPage, BrowsingKeepsTheVolumeLabelFormOnTheSameDrive)
{
    TSticks m;
    // The folder the browse falls back to, both here for an empty destination and as the dialog's
    // home.
    const QString documents = MakeDir(QDir::homePath() + QStringLiteral("/Documents"));
    MakeDir(m.Usb + QStringLiteral("/Data/New"));
    MakeDir(m.Other + QStringLiteral("/x"));
    const QString fixed = MakeTempDir(QStringLiteral("fixed"));
    // For example ":USB:/Data" opens in the mounted Data folder, and choosing Data/New below it
    // gives ":USB:/Data/New". The label form is kept only if the destination had it and the choice
    // lies on the same volume; a plain path stays plain.
    const struct {
        QString Dest;
        QString Start; // where the dialog opens
        QString Choice;
        QString Result;
    } cases[] = {
        {QStringLiteral(":USB:/Data"), m.Usb + QStringLiteral("/Data"), m.Usb + QStringLiteral("/Data/New"),
         QStringLiteral(":USB:/Data/New")},
        // The label as the destination wrote it.
        {QStringLiteral(":usb:/Data"), m.Usb + QStringLiteral("/Data"), m.Usb, QStringLiteral(":usb:/")},
        // Another drive: its own path.
        {QStringLiteral(":USB:/Data"), m.Usb + QStringLiteral("/Data"), m.Other + QStringLiteral("/x"),
         m.Other + QStringLiteral("/x")},
        {QStringLiteral(":USB:/Data"), m.Usb + QStringLiteral("/Data"), fixed, fixed},
        // Placeholders: the browse starts before the first one.
        {m.Usb + QStringLiteral("/Data/%date%/x"), m.Usb + QStringLiteral("/Data"), m.Usb + QStringLiteral("/Data/New"),
         m.Usb + QStringLiteral("/Data/New")},
        {QStringLiteral(":USB:/Data/%date%"), m.Usb + QStringLiteral("/Data"), m.Usb + QStringLiteral("/Data/New"),
         QStringLiteral(":USB:/Data/New")},
        {QString(), documents, fixed, fixed},
    };
    for (const auto &c : cases) {
        TMessageRecorder boxes;
        test::TFolderChoice dialog;
        // The folder the scripted dialog returns. It is set before the click because the dialog
        // runs inside it.
        dialog.Choice = c.Choice;
        TBackupForm f;
        f.BuZiel.SetText(c.Dest);
        f.SetEditStatus(TEditStatus::esSaved);
        f.btnDir.Click();
        EXPECT_EQ(dialog.Title, QStringLiteral("Select destination directory"));
        EXPECT_EQ(dialog.Start, c.Start) << qPrintable(c.Dest);
        // Compared as folders and not as text, so a different spelling of the same path does not
        // matter.
        EXPECT_EQ(QDir(dialog.Home), QDir(documents));
        EXPECT_EQ(f.BuZiel.Text(), c.Result) << qPrintable(c.Dest + QLatin1Char(' ') + c.Choice);
        // The chosen destination also goes to the top of the history, in the same form as in the
        // edit field.
        EXPECT_EQ(f.BuZiel.Items().value(0), c.Result);
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
        EXPECT_FALSE(f.BuFtp);
        EXPECT_TRUE(boxes.Texts.isEmpty());
    }
}

TEST(DestPage, BrowsingFromAMissingVolumeStartsInDocuments)
{
    TSticks m;
    const QString documents = MakeDir(QDir::homePath() + QStringLiteral("/Documents"));
    TMessageRecorder boxes;
    // Cancels the question about the volume, not the folder dialog. The latter still opens and is
    // cancelled because no Choice is set.
    boxes.Answer = mrCancel; // no medium inserted
    test::TFolderChoice dialog; // cancelled
    TBackupForm f;
    f.BuZiel.SetText(QStringLiteral(":GONE:/Data"));
    f.SetEditStatus(TEditStatus::esSaved);
    f.btnDir.Click();
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("Volume \"GONE\" not found!")));
    EXPECT_EQ(dialog.Calls, 1);
    EXPECT_EQ(QDir(dialog.Start), QDir(documents));
    // After two cancelled dialogs the unreachable destination must stay as it was, since the
    // medium may be back later.
    EXPECT_EQ(f.BuZiel.Text(), QStringLiteral(":GONE:/Data"));
    EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
}

TEST(DestPage, VolumeButtonTogglesTheLabelForm)
{
    TSticks m;
    TMessageRecorder boxes;
    TBackupForm f;
    f.BuZiel.SetText(m.Usb + QStringLiteral("/Data"));
    f.SetEditStatus(TEditStatus::esSaved);
    // The first click replaces the mount folder by the label and the second resolves the label
    // again, so two clicks give the original text.
    f.btnVolume.Click();
    EXPECT_EQ(f.BuZiel.Text(), QStringLiteral(":USB:/Data"));
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
    f.btnVolume.Click();
    EXPECT_EQ(f.BuZiel.Text(), m.Usb + QStringLiteral("/Data"));
    EXPECT_TRUE(boxes.Texts.isEmpty());

    // A stick without label: the error, and the text stays.
    f.BuZiel.SetText(m.Other + QStringLiteral("/x"));
    f.SetEditStatus(TEditStatus::esSaved);
    f.btnVolume.Click();
    EXPECT_EQ(f.BuZiel.Text(), m.Other + QStringLiteral("/x"));
    // The message names the mount folder, not the whole destination with its "/x".
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("No volume name available for ") + m.Other});
    EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
}

TEST(DestPage, PlaceholderGoesToTheRememberedCaret)
{
    // What the view reports before the button is clicked.
    enum TEvent { Enter, Exit, KeyUp };
    struct TStep {
        TEvent Event;
        int Caret;
    };
    // The caret is kept in the combo's Tag. A key sets it, entering clears it, and leaving fills
    // it only if it is still 0. With caret 4, "/bak/x" is split after "/bak" and becomes
    // "/bak%time%/x". A value of 0 means no known position, so the placeholder goes to the end.
    const struct {
        std::vector<TStep> Steps;
        QString Result;
    } cases[] = {
        {{{Enter, 0}, {KeyUp, 4}, {Exit, 6}}, QStringLiteral("/bak%time%/x")}, // leaving keeps the key's caret
        {{{Enter, 0}, {Exit, 2}}, QStringLiteral("/b%time%ak/x")},
        {{{KeyUp, 3}, {Enter, 0}, {Exit, 5}}, QStringLiteral("/bak/%time%x")}, // entering forgets
        {{{KeyUp, 0}}, QStringLiteral("/bak/x%time%")},                        // the start: to the end
        {{{Enter, 0}}, QStringLiteral("/bak/x%time%")},
        {{}, QStringLiteral("/bak/x%time%")},
    };
    for (const auto &c : cases) {
        TInputDialogs dialogs;
        dialogs.OnPlaceHolder = TimePlaceholder(kTimeItemTime);
        TBackupForm f;
        PlaceControls(f);
        int focused = 0;
        // The comparison adds 1 for the destination combo and 0 for other controls, so only focus
        // given to the combo is counted.
        f.OnFocusControl = [&](TControlState &C) { focused += &C == &f.BuZiel; };
        f.BuZiel.SetText(QStringLiteral("/bak/x"));
        f.SetEditStatus(TEditStatus::esSaved);
        for (const TStep &s : c.Steps) {
            if (s.Event == Enter)
                f.BuZielEnter();
            else if (s.Event == Exit)
                f.BuZielExit(s.Caret);
            else
                f.BuZielKeyUp(s.Caret);
        }
        f.PhDirBtn.Click();
        EXPECT_EQ(f.BuZiel.Text(), c.Result);
        // Inserting uses up the remembered position, so an old caret does not apply to the longer
        // text.
        EXPECT_EQ(f.BuZiel.Tag(), 0);
        EXPECT_EQ(focused, 1);
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
        ASSERT_EQ(dialogs.Positions.size(), 1u);
        // The dialog opens at the lower right corner of the button: 100 + 10 and 200 + 10.
        EXPECT_EQ(dialogs.Positions[0], QPoint(110, 210));
    }

    // Cancelled: nothing changes, the combo gets the focus.
    TInputDialogs dialogs;
    TBackupForm f;
    int focused = 0;
    f.OnFocusControl = [&](TControlState &C) { focused += &C == &f.BuZiel; };
    f.BuZiel.SetText(QStringLiteral("/bak"));
    f.SetEditStatus(TEditStatus::esSaved);
    f.BuZielKeyUp(2);
    f.PhDirBtn.Click();
    EXPECT_EQ(f.BuZiel.Text(), QStringLiteral("/bak"));
    // Unlike after an insertion, the caret is still remembered, so a second attempt goes to the
    // same place.
    EXPECT_EQ(f.BuZiel.Tag(), 2);
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
}

TEST(DestPage, VolumePlaceholderNeedsOneSourceVolume)
{
    TSticks m;
    const QString usbA = MakeDir(m.Usb + QStringLiteral("/a"));
    const QString usbB = MakeDir(m.Usb + QStringLiteral("/b"));
    const QString other = MakeDir(m.Other + QStringLiteral("/x"));
    const QString fixed = MakeTempDir(QStringLiteral("src"));
    const QString kError =
        QStringLiteral("Placeholder for volume name is only available for source directories on same drive!");
    // Two folders on the same stick, or a source in label form, give its name. Sources on two
    // volumes, on a volume without a label, or no sources at all give an empty name.
    const struct {
        QStringList Sources;
        QString Volume;
    } cases[] = {
        {{usbA, usbB}, QStringLiteral("USB")},
        {{QStringLiteral(":USB:/a")}, QStringLiteral("USB")},
        {{usbA, other}, QString()},
        {{other}, QString()}, // no label
        {{fixed}, QString()},
        {{}, QString()},
    };
    for (const auto &c : cases) {
        TMessageRecorder boxes;
        TInputDialogs dialogs;
        dialogs.OnPlaceHolder = TimePlaceholder(kTimeItemVolume);
        TBackupForm f;
        for (const QString &s : c.Sources)
            AddSource(f, s);
        EXPECT_EQ(f.GetCommonSourceVolume(), c.Volume) << qPrintable(c.Sources.join(QLatin1Char(',')));
        f.BuZiel.SetText(QStringLiteral("/bak/"));
        // No caret was reported, so an accepted placeholder is appended to "/bak/". A refused one
        // shows the error and leaves the text alone.
        f.PhDirBtn.Click();
        if (c.Volume.isEmpty()) {
            EXPECT_EQ(boxes.Texts, QStringList{kError});
            EXPECT_EQ(f.BuZiel.Text(), QStringLiteral("/bak/"));
        } else {
            EXPECT_TRUE(boxes.Texts.isEmpty());
            EXPECT_EQ(f.BuZiel.Text(), QStringLiteral("/bak/%volume%"));
        }
    }
}

TEST(DestPage, DriveIdentifierNamesOneFolderInsideTheDestination)
{
    const QString kRefused =
        QStringLiteral("The drive identifier must be a folder name: \"/\", \".\" and \"..\" are not allowed!");
    // A "?" is appended when the text has none, so "Disk" becomes "Disk?" and an empty text "?".
    // Dots inside a name are allowed, as in "Drv.?", but separators and names made of "." or ".."
    // alone are not.
    const struct {
        QString Typed;
        QString Stored; // empty: refused
    } cases[] = {
        {QStringLiteral("Disk"), QStringLiteral("Disk?")}, // "?" appended
        {QStringLiteral("X?Y"), QStringLiteral("X?Y")},
        {QStringLiteral("?-drive"), QStringLiteral("?-drive")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("Drv.?"), QStringLiteral("Drv.?")},
        {QStringLiteral("../?"), QString()},
        {QStringLiteral("?/../.."), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral("/"), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral(".."), QString()},
    };
    for (const auto &c : cases) {
        TMessageRecorder boxes;
        TInputDialogs dialogs;
        // The second step is needed for refused names: the dialog opens again after the message,
        // and Cancel ends it.
        dialogs.TextSteps = {Type(c.Typed), CancelText()};
        TBackupForm f;
        PlaceControls(f);
        f.DriveId = QStringLiteral("Drv?");
        // Brings the panel's caption in line with the identifier set directly above. This comes
        // before the status is reset.
        f.ShowDriveIdentifier();
        f.SetEditStatus(TEditStatus::esSaved);
        f.paDriveIdClick();
        EXPECT_EQ(dialogs.TextsShown.front(), QStringLiteral("Drv?"));
        EXPECT_EQ(dialogs.Positions.front(), QPoint(310, 410));
        if (c.Stored.isEmpty()) {
            EXPECT_EQ(boxes.Texts, QStringList{kRefused}) << qPrintable(c.Typed);
            // The dialog comes back with the text to correct; cancelled.
            ASSERT_EQ(dialogs.TextsShown.size(), 2u) << qPrintable(c.Typed);
            // The refused text is offered again and not the old identifier, so the user can
            // correct it.
            EXPECT_EQ(dialogs.TextsShown[1], c.Typed);
            // Neither the refused text nor the later cancel may reach the stored identifier, its
            // caption or the status.
            EXPECT_EQ(f.DriveId, QStringLiteral("Drv?"));
            EXPECT_EQ(f.paDriveId.Caption(), QStringLiteral("Drive identifier: Drv?"));
            EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
        } else {
            EXPECT_TRUE(boxes.Texts.isEmpty()) << qPrintable(c.Typed);
            EXPECT_EQ(dialogs.TextsShown.size(), 1u);
            EXPECT_EQ(f.DriveId, c.Stored);
            EXPECT_EQ(f.paDriveId.Caption(), QStringLiteral("Drive identifier: ") + c.Stored);
            EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
            // The per-drive folder stays a child of the destination.
            const QString dir = BuildTargetDir(0, f.DriveId, QStringLiteral("/dest"), QStringLiteral("/home/ann"));
            EXPECT_TRUE(dir.startsWith(QStringLiteral("/dest/"))) << qPrintable(dir);
            EXPECT_EQ(QDir::cleanPath(dir), dir) << qPrintable(dir);
            EXPECT_EQ(dir.split(QLatin1Char('/'), Qt::SkipEmptyParts).size(), 4) << qPrintable(dir);
        }
    }
}

TEST(DestPage, AccountDialogEditsUserAndPassword)
{
    TBackupForm f;
    f.BuZiel.SetText(QStringLiteral("//nas/data/bak"));
    f.UserAccount = QStringLiteral("ann");
    f.UserPwd = QStringLiteral("old");
    f.SetEditStatus(TEditStatus::esSaved);
    f.btnAccount.Click(); // no dialog: cancelled
    EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);

    // Captured by reference, so the same handler first answers Cancel and later OK.
    bool ok = false;
    QStringList seen;
    f.OnEditAccount = [&](const QString &ATitle, const QString &AHint, QString &AUser, QString &APwd, bool AConfirm,
                          bool AShow, int AMinLen) {
        seen = {ATitle, AHint, AUser, APwd};
        EXPECT_FALSE(AConfirm);
        EXPECT_FALSE(AShow);
        EXPECT_EQ(AMinLen, 0);
        // Written even when the answer is Cancel. The form must therefore drop these values unless
        // the handler returns true, which the checks after the first click prove.
        AUser = QStringLiteral("bob");
        APwd = QStringLiteral("s3cret");
        return ok;
    };
    f.btnAccount.Click();
    // The hint carries the destination, and user and password arrive with their current values.
    // The extra brackets keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Data backup"),
                                 QStringLiteral("User account for connection to\n//nas/data/bak"),
                                 QStringLiteral("ann"), QStringLiteral("old")}));
    EXPECT_EQ(f.UserAccount, QStringLiteral("ann"));
    EXPECT_EQ(f.UserPwd, QStringLiteral("old"));
    EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);

    ok = true;
    f.btnAccount.Click();
    EXPECT_EQ(f.UserAccount, QStringLiteral("bob"));
    EXPECT_EQ(f.UserPwd, QStringLiteral("s3cret"));
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
}

TEST(DestPage, TypingUpdatesThePageWhileShownAndNotLoading)
{
    TSticks m;
    const QString dest = m.Usb + QStringLiteral("/bak");
    // Typing has an effect only in a visible form that is not loading. In the other two cases the
    // status, the items and the hint stay untouched.
    const struct {
        bool Visible, Loading, Updated;
    } cases[] = {
        {true, false, true},
        {false, false, false},
        {true, true, false},
    };
    for (const auto &c : cases) {
        TBackupForm f;
        int itemUpdates = 0;
        f.OnDestinationItemsChanged = [&] { ++itemUpdates; };
        f.Visible = c.Visible;
        f.UpdateBusy = c.Loading;
        f.SetEditStatus(TEditStatus::esSaved);
        // The edit itself is accepted in each case; what differs is whether the page reacts to it.
        EXPECT_TRUE(f.BuZiel.UserEdit(dest));
        EXPECT_EQ(f.EditStatus, c.Updated ? TEditStatus::esChanged : TEditStatus::esSaved);
        EXPECT_EQ(itemUpdates, c.Updated ? 1 : 0);
        if (c.Updated) {
            // Comes from the mount table, where the stick is of type vfat.
            EXPECT_EQ(f.TargetType, TFileSystem::fsFat);
            // With a known label the hint has two lines, the volume first and then the status of
            // the destination.
            EXPECT_EQ(f.BuZiel.Hint(),
                      QStringLiteral("Destination volume: USB\n") + DestinationStatusText(dest));
            EXPECT_TRUE(f.BuZiel.Hint().contains(QStringLiteral("Backup destination on local drive")));
        } else {
            EXPECT_TRUE(f.BuZiel.Hint().isEmpty());
        }
    }

    // Without a label the hint is the status alone; an unknown place says so.
    TBackupForm f;
    f.Visible = true;
    f.BuZiel.UserEdit(m.Other + QStringLiteral("/x"));
    EXPECT_EQ(f.BuZiel.Hint(), DestinationStatusText(m.Other + QStringLiteral("/x")));
    // No volume has this label, so the path cannot be resolved and the hint says just that.
    f.BuZiel.UserEdit(QStringLiteral(":GONE:/x"));
    EXPECT_EQ(f.BuZiel.Hint(), QStringLiteral("Backup destination not available"));
}

TEST(DestPage, ChosenHistoryEntryGivesTheFileSystem)
{
    TSticks m;
    TBackupForm f;
    // The first entry lies on the vfat stick. The second is outside both sticks and so belongs to
    // the ext4 mount "/".
    f.BuZiel.SetItems({m.Usb + QStringLiteral("/bak"), MakeTempDir(QStringLiteral("d"))});
    f.SetEditStatus(TEditStatus::esSaved);
    // Setting the index selects the entry, and BuZielCloseUp then stands for the list being closed
    // by the user. The file system is checked after that call.
    f.BuZiel.SetItemIndex(0);
    f.BuZielCloseUp();
    EXPECT_EQ(f.TargetType, TFileSystem::fsFat);
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
    // Going from the stick to the fixed drive shows that the type is worked out anew and not kept
    // from the first choice.
    f.BuZiel.SetItemIndex(1);
    f.BuZielCloseUp();
    EXPECT_EQ(f.TargetType, TFileSystem::fsExt4);
}

// A folder chosen while the task goes to a server (Ctrl+T clicks the browse
// button on either page) makes it a folder task the way the radio buttons
// do: "Local or network" shown and the program's buffer given back.
TEST(DestPage, BrowsingOnAServerTaskMakesItAFolderTask)
{
    TBufferSettings settings;
    TFtpDialog ftp;
    TBackupForm f;
    ftp.Install(f);
    f.TaskBufferSize = kCopyBuffer;
    ASSERT_TRUE(f.rbFtp.UserClick());
    ASSERT_TRUE(f.BuFtp);
    // Makes sure that the buffer was swapped at all; otherwise finding 4 MiB at the end would
    // prove nothing.
    ASSERT_EQ(f.TaskBufferSize, kFtpBuffer);

    test::TFolderChoice dialog;
    dialog.Choice = MakeTempDir(QStringLiteral("chosen"));
    // The browse button is clicked while the FTP page is active, so the chosen folder has to bring
    // about the switch that the radio button makes otherwise.
    f.btnDir.Click();
    ASSERT_EQ(dialog.Calls, 1);
    EXPECT_FALSE(f.BuFtp);
    EXPECT_TRUE(f.rbWin.Checked());
    EXPECT_FALSE(f.rbFtp.Checked());
    EXPECT_EQ(f.pcDest.ActivePage(), TBackupForm::kDestPageWin);
    EXPECT_EQ(f.TaskBufferSize, kCopyBuffer);
    EXPECT_EQ(QDir(f.BuZiel.Text()), QDir(dialog.Choice));
}

} // namespace
} // namespace vl
