// The restore window's control rules without a display: which options the
// backup form and location allow, the age controls, the security-copy
// texts, the buttons' dialogs and what they change, and that every option
// change marks the task changed.
#include "tasks/RestoreDialog.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/VerifyDialog.h"

#include "backup/editor/AccountDialog.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/CompareDialog.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/model/FtpSettings.h"
#include "backup/editor/MailDialog.h"
#include "backup/editor/SecCopyDialogs.h"
#include "SettingsDialogViews.h"
#include "TaskWindowDialogs.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/TestUtils.h"
#include "core/Destinations.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace vl {
namespace {

using test::AnswerFtp;
using test::TFileDialogs;
using test::TMessageRecorder;

// The text dialog: each call runs the next script step.
struct TTextDialogs : THeadlessInputDialogViews {
    // Installs the object as the program's text dialog views for its own lifetime. The destructor
    // sets null instead of putting an earlier object back, so two of these must not overlap: the
    // loop in the drive identifier test makes one per pass, each gone before the next is built.
    TTextDialogs() { SetInputDialogViews(this); }
    ~TTextDialogs() override { SetInputDialogViews(nullptr); }
    // Step n answers the n-th dialog of this object. A dialog beyond the last step is recorded in
    // Shown but gets no input and no button click.
    std::vector<std::function<void(TTextEingabe &)>> Steps;
    QStringList Shown; // the text each dialog opened with
    void ExecuteTextEingabe(TTextEingabe &D) override
    {
        // Recorded before the step is looked up, so the size of Shown is the number of this call
        // counted from one: the first dialog makes it 1 and runs Steps[0].
        Shown << D.TextFeld1.Text();
        if (size_t(Shown.size()) <= Steps.size())
            Steps[size_t(Shown.size()) - 1](D);
    }
};

// Mail settings complete enough that a plain click on OK in the mail dialog is accepted; the mail
// test relies on this to tell OK from Cancel by the resulting mode.
TMailData ValidMail()
{
    TMailData data;
    data.SMTP = QStringLiteral("smtp.example.org");
    data.Username = QStringLiteral("ann");
    data.Sender = QStringLiteral("Backup");
    data.ReplyTo = QStringLiteral("ann@example.org");
    data.Recipients = QStringLiteral("a@example.org");
    return data;
}

// Holds one restore window and the objects that stand in for its dialogs and messages. The window
// is created but stays hidden until a test calls Show(), and several rules differ between the two
// states: a hidden window takes a server location without a dialog, and its form buttons do not
// switch the form.
class RestoreWindowTest : public ::testing::Test {
protected:
    RestoreWindowTest() { W.FormCreate(); }

    // The window as shown, its task saved: what follows is the user's.
    void Show()
    {
        // The status and the button are set after FormShow, so nothing that showing the window
        // does to its controls counts as a change. Tests also call this again in mid-run to start
        // from a saved task before the next action.
        W.FormShow();
        W.EditStatus = TEditStatus::esSaved;
        W.bbSave.SetEnabled(false);
    }

    TMessageRecorder Messages;
    // Answers the window's dialogs from scripts and name lists set by the test, and records what
    // was asked: Titles for the settings dialogs, OpenAsked for the file dialogs, MailTasks for
    // the mail dialog. An empty OpenNames stands for a cancelled file dialog.
    test::TSettingsDialogViews Views;
    TBackupForm Form;
    TRestoreDialog W{Form};
};

// The date choices of the three tool windows show dates as the locale
// writes them, not in one fixed form.
TEST_F(RestoreWindowTest, DateChoicesFollowTheLocale)
{
    // The formats are shared by the whole program and are set before the three windows are made.
    // The window of the fixture was created earlier, under the previous formats, which is why a
    // new restore window is built here as well.
    for (const char *locale : {"de_DE", "en_US", "C"}) {
        SCOPED_TRACE(locale);
        InitTimeFormats(QLocale(QString::fromLatin1(locale)));
        // The names are compared with strcmp because they are plain character pointers. The
        // expected patterns differ in order and separator, while days and months have two digits
        // and the year four in each of them.
        const QString expected = QString::fromLatin1(std::strcmp(locale, "de_DE") == 0   ? "dd.MM.yyyy"
                                                     : std::strcmp(locale, "en_US") == 0 ? "MM/dd/yyyy"
                                                                                         : "yyyy-MM-dd");
        TRestoreDialog restore(Form);
        restore.FormCreate();
        EXPECT_EQ(restore.dtpDate.Format(), expected);
        TVerifyDialog verify(Form);
        verify.FormCreate();
        EXPECT_EQ(verify.dpDate.Format(), expected);
        TCleanUpDialog cleanUp(Form);
        cleanUp.FormCreate();
        EXPECT_EQ(cleanUp.dpDate.Format(), expected);
    }
    // Put back for the tests that follow in the same process; the test of the defaults expects the
    // yyyy-MM-dd form of the C locale.
    InitTimeFormats(QLocale::c());
}

// Checks the state FormCreate alone leaves behind, before the window is shown or a task is read.
TEST_F(RestoreWindowTest, NewWindowStartsWithItsDefaults)
{
    EXPECT_TRUE(W.rbSeparate.Checked());
    EXPECT_TRUE(W.rbLocal.Checked());
    EXPECT_TRUE(W.rbOrigin.Checked());
    EXPECT_TRUE(W.rbAgeAll.Checked());
    EXPECT_TRUE(W.cbGz.Checked());
    EXPECT_FALSE(W.cbZip.Checked());
    // Entry 1 is the one choice that uses the time comparison, so a new window starts with the
    // button for those settings available.
    EXPECT_EQ(W.rgOverwrite.ItemIndex(), 1);
    EXPECT_EQ(W.DriveIdent, GetDefaultDriveId());
    EXPECT_EQ(W.bbDriveId.Hint(), QStringLiteral("Drive identifier = ") + GetDefaultDriveId());
    EXPECT_EQ(W.Caption, QStringLiteral("Restore files from backup"));
    EXPECT_EQ(W.dtpDate.Format(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_GT(W.MaxDate, W.dtpDate.DateTime());
    // FormCreate fills many controls, yet the task counts as new and not as changed.
    EXPECT_EQ(W.EditStatus, TEditStatus::esNew);
    // Both security-copy selections include directories and files.
    for (const TSecSettings *s : {&W.BakSec, &W.SyncSec}) {
        EXPECT_TRUE(s->Selection.Contains(TSecSelection::ssDirs));
        EXPECT_TRUE(s->Selection.Contains(TSecSelection::ssFiles));
    }
    EXPECT_EQ(W.MailMode, TMailMode::mmNone);
    EXPECT_EQ(W.edFilter.Text(), QStringLiteral("All files"));
}

// Runs through the backup forms at a local location and separate files on a server, and compares
// the controls with one row of expected states each. The same window serves the four rows, so each
// row also has to undo what the one before it hid or disabled.
TEST_F(RestoreWindowTest, FormAndLocationDecideWhichOptionsShow)
{
    const QString dir = test::MakeTempDir(QStringLiteral("loc"));
    W.cbSource.SetText(dir);
    // Mode and Ftp are the input, the rest is expected. Uncompress to Targets say whether controls
    // are visible; ZipForms, CreationTime and Links say whether they are enabled. The server row,
    // for example, hides synchronisation, decryption and security copies but keeps the choice of
    // the target folder.
    struct TCase {
        int Mode;
        bool Ftp;
        bool Uncompress, Sync, NoDecrypt, SecCopies, Targets, ZipForms, CreationTime, Links;
    } cases[] = {
        {kRestSeparate, false, true, true, true, true, true, true, true, true},
        {kRestZipPerDir, false, false, false, false, false, true, true, false, false},
        {kRestSingleZip, false, false, false, false, false, false, true, false, false},
        {kRestSeparate, true, true, false, false, false, true, false, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " ftp " << c.Ftp);
        // The location is made to fit the form before the form is set: a folder for separate
        // files, an archive name for the zip forms.
        W.cbSource.SetText(c.Mode == kRestSeparate ? dir : dir + QStringLiteral("/a.zip"));
        // The window is hidden in this test, so the server is accepted without the FTP settings
        // dialog and no answer has to be scripted.
        W.SetFtpSource(c.Ftp);
        W.SetRestMode(c.Mode, true);
        EXPECT_EQ(W.cbGz.Visible(), c.Uncompress);
        EXPECT_EQ(W.cbZip.Visible(), c.Uncompress);
        EXPECT_EQ(W.lbUncompress.Visible(), c.Uncompress);
        EXPECT_EQ(W.cbSync.Visible(), c.Sync);
        EXPECT_EQ(W.cbNoDecrypt.Visible(), c.NoDecrypt);
        EXPECT_EQ(W.gbSecCopies.Visible(), c.SecCopies);
        EXPECT_EQ(W.rbOrigin.Visible(), c.Targets);
        EXPECT_EQ(W.rbSelected.Visible(), c.Targets);
        EXPECT_EQ(W.rbZipDir.Enabled(), c.ZipForms);
        EXPECT_EQ(W.rbZipSingle.Enabled(), c.ZipForms);
        EXPECT_EQ(W.cbCreationTime.Enabled(), c.CreationTime);
        EXPECT_EQ(W.cbJunctions.Enabled(), c.Links);
        // Page 0 holds the local location, page 1 the server.
        EXPECT_EQ(W.pcLocation.ActivePage(), c.Ftp ? 1 : 0);
        // Servers hold separate files only.
        EXPECT_EQ(W.rbFtp.Enabled(), c.Mode == kRestSeparate);
        EXPECT_FALSE(W.cbSummary.Enabled());
        // The zip forms restore into a selected folder.
        if (c.Mode != kRestSeparate) {
            // Archives per folder still show both targets, so the button for the source folders
            // stays available there; setting the form merely moves the choice to the selected
            // folder.
            EXPECT_TRUE(W.rbSelected.Checked());
        }
    }
}

// The four boxes depend on what the backup can hold: permissions and alternate streams on the file
// system of the location, and all four on the backup form. A box that gets disabled must lose its
// tick, or a restore would carry an option the user can no longer see to remove.
TEST_F(RestoreWindowTest, OptionsFollowTheLocationsFileSystemAndLoseTheirTickWhenDisabled)
{
    const QString dir = test::MakeTempDir(QStringLiteral("fs"));
    // Read from the folder the test will use as location. Where it keeps no permissions or no
    // extended attributes, the window rightly leaves boxes disabled and the assertions below could
    // not hold, so the test is skipped.
    const TFileSystem type = GetFileSystemType(dir);
    if (!TBackupForm::KeepsPermissions(type) || !TBackupForm::KeepsUserXattrs(type))
        GTEST_SKIP() << "the test folder's file system keeps no permissions or xattrs";
    // No location: nothing known of what the backup holds.
    EXPECT_FALSE(W.cbPermissions.Enabled());
    EXPECT_FALSE(W.cbAltStreams.Enabled());

    // Setting the text is enough to update the boxes; neither the form nor the window's visibility
    // has to change.
    W.cbSource.SetText(dir);
    ASSERT_TRUE(W.cbPermissions.Enabled());
    ASSERT_TRUE(W.cbAltStreams.Enabled());
    // Ticked first, so that the unticked state found after the change of form is the work of that
    // change.
    for (TCheckBoxState *box : {&W.cbPermissions, &W.cbAltStreams, &W.cbCreationTime, &W.cbJunctions})
        box->SetChecked(true);

    W.cbSource.SetText(dir + QStringLiteral("/b.zip"));
    W.SetRestMode(kRestSingleZip, true);
    for (TCheckBoxState *box : {&W.cbPermissions, &W.cbAltStreams, &W.cbCreationTime, &W.cbJunctions}) {
        EXPECT_FALSE(box->Enabled());
        EXPECT_FALSE(box->Checked());
    }
    // Back to separate files: available again, but not ticked.
    W.SetRestMode(kRestSeparate, true);
    // Going back to separate files cuts "/b.zip" off the location. What remains is the existing
    // folder again, and that is why the boxes that depend on its file system can be enabled.
    EXPECT_EQ(W.cbSource.Text(), dir);
    for (TCheckBoxState *box : {&W.cbPermissions, &W.cbAltStreams, &W.cbCreationTime, &W.cbJunctions}) {
        EXPECT_TRUE(box->Enabled());
        EXPECT_FALSE(box->Checked());
    }
}

// Setting the form to separate files turns an archive's path into its folder, even when that form
// was already set, as it is here in a new window.
TEST_F(RestoreWindowTest, SeparateFilesTakeTheArchivesFolderButKeepAFolderWithADot)
{
    // Created on disk, unlike the two /media paths. A rule that took a dot in the last part of the
    // path for an archive's extension would wrongly answer with the parent of this folder.
    const QString dotted = test::MakeTempDir(QStringLiteral("backup.old"));
    const struct {
        QString Location, Expected;
    } cases[] = {
        {QStringLiteral("/media/b/VL-Zip.zip"), QStringLiteral("/media/b")},
        {dotted, dotted},
        {QStringLiteral("/media/b/plain"), QStringLiteral("/media/b/plain")},
    };
    for (const auto &c : cases) {
        W.cbSource.SetText(c.Location);
        W.SetRestMode(kRestSeparate, true);
        EXPECT_EQ(W.cbSource.Text(), c.Expected) << qPrintable(c.Location);
    }
}

// A click on a zip form opens the archive dialog only if the location does not name an archive
// yet. The result is the chosen file, or an empty location if the dialog was cancelled.
TEST_F(RestoreWindowTest, ZipFormsAskForTheArchiveUnlessTheLocationNamesOne)
{
    // Needed before the clicks below, since the form buttons do nothing to the form of a hidden
    // window.
    Show();
    const struct {
        TRadioButtonState *Button;
        int Mode;
        QString Location;
        // What the file dialog returns; an empty list means the user cancelled it.
        QStringList Chosen;
        QString Title;   // of the file dialog; empty: none opened
        QString Result;
    } cases[] = {
        {&W.rbZipDir, kRestZipPerDir, QStringLiteral("/media/b/set"), {},
         QStringLiteral("Select zip archive in root folder for restore"), QString()},
        {&W.rbZipSingle, kRestSingleZip, QStringLiteral("/media/b/set"), {QStringLiteral("/media/b/one.zip")},
         QStringLiteral("Select zip archive for restore"), QStringLiteral("/media/b/one.zip")},
        {&W.rbZipSingle, kRestSingleZip, QStringLiteral("/media/b/ALL.ZIP"), {}, QString(),
         QStringLiteral("/media/b/ALL.ZIP")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.Location));
        // Back to separate files for each row. The location is set after the form, because the
        // switch to separate files would cut an archive's path down to its folder, and the last
        // row needs its archive name intact.
        W.rbSeparate.SetChecked(true);
        W.SetRestMode(kRestSeparate, true);
        W.cbSource.SetText(c.Location);
        Views.OpenAsked.clear();
        Views.OpenNames = c.Chosen;
        ASSERT_TRUE(c.Button->UserClick());
        EXPECT_EQ(W.RestMode, c.Mode);
        // The last row ends in .ZIP in capitals and still counts as an archive: no dialog is
        // expected and the location stays as it is. The other two rows name a folder, so there is
        // exactly one request and entry 0 can be read below.
        ASSERT_EQ(Views.OpenAsked.size(), c.Title.isEmpty() ? 0u : 1u);
        if (!c.Title.isEmpty()) {
            EXPECT_EQ(Views.OpenAsked[0].Title, c.Title);
            EXPECT_EQ(Views.OpenAsked[0].InitialDir, c.Location);
            EXPECT_EQ(Views.OpenAsked[0].Filter, QStringLiteral("Zip archives|*.zip|all|*.*"));
        }
        // Cancelled: the location is empty rather than a folder no zip
        // form can read.
        EXPECT_EQ(W.cbSource.Text(), c.Result);
        if (!c.Chosen.isEmpty()) {
            // A chosen archive also goes to the top of the location's list.
            EXPECT_EQ(W.cbSource.Items().value(0), c.Chosen[0]);
        }
        EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    }
}

// Without a location (none yet, or a cancelled archive choice emptied it)
// the archive is chosen near the last one chosen, else in the documents:
// never at a folder that does not exist.
TEST_F(RestoreWindowTest, ArchiveChoiceWithoutALocationStartsAtAnExistingFolder)
{
    // The documents folder is handed to the dialog as it stands, with its trailing slash, whereas
    // a folder found from LastSource is expected without one.
    const QString docs = test::MakeTempDir(QStringLiteral("docs")) + u'/';
    const QString last = test::MakeTempDir(QStringLiteral("last"));
    // DocumentsDir belongs to the whole program, so its value is kept here and put back at the end
    // of the test.
    const QString savedDocs = DocumentsDir;
    DocumentsDir = docs;
    const struct {
        QString LastSource, Expected;
    } cases[] = {
        {QString(), docs},
        {last + QStringLiteral("/Data.zip"), last},            // its folder
        {last + QStringLiteral("/gone/Data.zip"), last},       // the nearest folder there is
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.LastSource));
        // The form is written straight into the field, so the location does not have to name an
        // archive and the click further down is what asks for one.
        W.RestMode = kRestSingleZip;
        W.ShowRestMode();
        // With the location empty, LastSource and the documents folder are what is left to decide
        // where the dialog starts.
        W.cbSource.SetText(QString());
        W.LastSource = c.LastSource;
        Show();
        Views.OpenAsked.clear();
        // Nothing to return means the dialog is cancelled; the test looks only at the folder the
        // dialog was opened with.
        Views.OpenNames.clear();
        ASSERT_TRUE(W.bbSelSource.UserClick());
        ASSERT_EQ(Views.OpenAsked.size(), 1u);
        EXPECT_EQ(Views.OpenAsked[0].InitialDir, c.Expected);
    }
    DocumentsDir = savedDocs;
}

TEST_F(RestoreWindowTest, ShowingTheWindowAsksForNoArchive)
{
    // A new task whose archive the user did not pick: the window opens as
    // it is, without asking a second time.
    // A task that restores archives per folder to the source folders keeps
    // that choice when the window is shown.
    W.RestMode = kRestZipPerDir;
    // An empty location in a zip form is the state in which a click on the form's button would ask
    // for an archive. FormShow brings the buttons in line with RestMode without counting as such a
    // click.
    W.cbSource.SetText(QString());
    // Ticked by hand, because setting this form through SetRestMode would have chosen the selected
    // folder.
    W.rbOrigin.SetChecked(true);
    W.FormShow();
    EXPECT_TRUE(Views.OpenAsked.empty());
    EXPECT_TRUE(W.rbZipDir.Checked());
    EXPECT_TRUE(W.rbOrigin.Checked());
    // One archive has no source folders.
    W.RestMode = kRestSingleZip;
    // The source folders are still ticked from the first half, so it is FormShow itself that has
    // to move the choice to the selected folder.
    W.cbSource.SetText(QString());
    W.FormShow();
    EXPECT_TRUE(W.rbSelected.Checked());
}

// The window never saves a task it would refuse to open: a backup form that
// does not fit the location (archives per folder chosen, the archive picker
// cancelled, a folder typed) is said at the location and nothing is
// written, by "Save" and by "Save as"; a form that fits saves, and the file
// opens again.
TEST_F(RestoreWindowTest, SavingChecksTheFormAgainstTheLocation)
{
    const QString dir = test::MakeTempDir(QStringLiteral("rsave"));
    const QString folder = dir + QStringLiteral("/backup");
    const QString archive = folder + QStringLiteral("/set.zip");
    // An existing folder whose name ends in .zip. Separate files must be saved from it, so the
    // check cannot go by the extension alone.
    const QString dottedFolder = dir + QStringLiteral("/old.zip");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(dottedFolder));
    // Two characters are no readable archive, so neither saving nor loading the task may depend on
    // opening the file.
    test::PutFile(archive, "PK");
    const struct {
        const char *Name;
        int Form;
        QString Source;
        bool Ftp;
        bool Saved;
    } cases[] = {
        {"archives per folder from a folder", kRestZipPerDir, folder, false, false},
        {"one archive from a folder", kRestSingleZip, folder, false, false},
        {"one archive without a location", kRestSingleZip, QString(), false, false},
        {"separate files from an archive", kRestSeparate, archive, false, false},
        {"archives per folder", kRestZipPerDir, archive, false, true},
        {"one archive", kRestSingleZip, archive, false, true},
        {"separate files", kRestSeparate, folder, false, true},
        {"separate files from a folder with a dot", kRestSeparate, dottedFolder, false, true},
        // A server names no local location.
        {"separate files on a server", kRestSeparate, archive, true, true},
    };
    Show();
    // Gives each pass a file of its own: nine rows, each saved in two ways, make task1.rsj to
    // task18.rsj. A file found at the end of a pass therefore comes from that pass.
    int n = 0;
    for (const auto &c : cases) {
        for (const bool saveAs : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (saveAs ? " (save as)" : " (save)"));
            const QString file = dir + QStringLiteral("/task%1.rsj").arg(++n);
            // "Save" writes to the name the task already has. "Save as" starts without a name and
            // takes it from the file dialog answered by SaveNames below.
            W.RJobName = saveAs ? QString() : file;
            W.LoadedTask = false;
            // Set as a field, since SetFtpSource would open the FTP settings dialog while the
            // window is shown.
            W.RsFtp = c.Ftp;
            W.SetRestMode(c.Form, false); // the picker of a zip form is cancelled
            // Typed after the form is set, because setting the form changes the location itself:
            // separate files would cut set.zip down to its folder, and the mismatch this row needs
            // would be gone.
            ASSERT_TRUE(W.cbSource.UserEdit(c.Source));
            // Typing a location does not alter the form. If it did, the rows that must be refused
            // would no longer hold the combination they are named after.
            ASSERT_EQ(W.RestMode, c.Form);
            ASSERT_EQ(W.EditStatus, TEditStatus::esChanged);
            Views.SaveNames = {file};
            Messages.Texts.clear();
            if (saveAs)
                EXPECT_EQ(W.SaveTaskAs(), c.Saved);
            else
                W.SaveClick();
            EXPECT_EQ(QFile::exists(file), c.Saved);
            if (!c.Saved) {
                // One message for each refused attempt, with "Save as" too.
                ASSERT_EQ(Messages.Texts.size(), 1);
                EXPECT_TRUE(Messages.Texts[0].contains(c.Source)) << Messages.Texts[0].toStdString();
                EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
                EXPECT_TRUE(W.bbSave.Enabled());
                // A refused "Save as" must not leave the picked file name as the name of the task;
                // a later "Save" would write there without asking.
                EXPECT_EQ(W.RJobName, saveAs ? QString() : file);
                continue;
            }
            EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
            EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
            // A second window reads the file, so the form and location compared below come from
            // what was written and not from the state of W.
            TRestoreDialog other{Form};
            other.FormCreate();
            EXPECT_NO_THROW(other.LoadTaskFile(file));
            EXPECT_EQ(other.RestMode, c.Form);
            // A server task shows the folder of an archive it names.
            if (!c.Ftp) {
                EXPECT_EQ(other.cbSource.Text(), c.Source);
            }
        }
    }
    W.RsFtp = false;
}

TEST_F(RestoreWindowTest, FormButtonsActOnlyWhileTheWindowIsShown)
{
    // Names an archive, so that the click at the end finds its location and needs no file dialog.
    W.cbSource.SetText(QStringLiteral("/media/b/x.zip"));
    // A tick set from code in a hidden window moves the button but leaves RestMode alone.
    W.rbZipSingle.SetChecked(true);
    EXPECT_EQ(W.RestMode, kRestSeparate);
    Show();
    W.rbZipSingle.UserClick();
    EXPECT_EQ(W.RestMode, kRestSingleZip);
}

// The server location needs the FTP settings dialog's OK only where the
// user chooses it: a hidden window and a task being read take it as it is.
TEST_F(RestoreWindowTest, ServerLocationIsTakenWithoutADialogOnlyWhereNoUserChooses)
{
    // Ok is the scripted answer to the settings dialog and matters only if one opens. Dialogs is
    // the number expected, Ftp whether the server is the location afterwards.
    const struct {
        const char *Name;
        bool Shown, Loading, Ok;
        int Dialogs;
        bool Ftp;
    } cases[] = {
        {"hidden window", false, false, false, 0, true},
        {"task being read", true, true, false, 0, true},
        {"settings confirmed", true, false, true, 1, true},
        {"settings cancelled", true, false, false, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Back to the local location first, so that the call under test is a real change in each
        // row.
        W.SetFtpSource(false);
        W.Visible = c.Shown;
        // The old host shows which settings won: a confirmed dialog replaces it with
        // ftp.example.org, anything else must keep it. The folder is emptied because a confirmed
        // dialog fills it in, and the expected address of the old host ends right after the port
        // and slash.
        W.FtpPar.Host = QStringLiteral("old.example.org");
        W.FtpPar.Directory.clear();
        Views.Titles.clear();
        Views.FtpScript = AnswerFtp(c.Ok);
        // Set just around the call. While it is on, a shown window takes the server as a task file
        // states it, without asking the user.
        W.LoadingTask = c.Loading;
        W.SetFtpSource(true);
        W.LoadingTask = false;
        EXPECT_EQ(Views.Titles.size(), c.Dialogs);
        // The field, both buttons and the page must agree. After a cancelled dialog the clicked
        // button goes back to the local location with them.
        EXPECT_EQ(W.RsFtp, c.Ftp);
        EXPECT_EQ(W.rbFtp.Checked(), c.Ftp);
        EXPECT_EQ(W.rbLocal.Checked(), !c.Ftp);
        EXPECT_EQ(W.pcLocation.ActivePage(), c.Ftp ? 1 : 0);
        // Zip archives, security copies and synchronisation are the local
        // location's.
        for (TControlState *zip : {&W.rbZipDir, &W.rbZipSingle})
            EXPECT_EQ(zip->Enabled(), !c.Ftp);
        EXPECT_EQ(W.gbSecCopies.Visible(), !c.Ftp);
        EXPECT_EQ(W.cbSync.Visible(), !c.Ftp);
        EXPECT_EQ(W.cbNoDecrypt.Visible(), !c.Ftp);
        if (c.Ftp) {
            EXPECT_EQ(W.edFtp.Text(), c.Ok ? QStringLiteral("ftp://ftp.example.org:21/backup")
                                           : QStringLiteral("ftp://old.example.org:21/"));
        }
        // A cancelled dialog changes no setting.
        EXPECT_EQ(W.FtpPar.Host, c.Ok ? QStringLiteral("ftp.example.org") : QStringLiteral("old.example.org"));
    }
}

// The user's choice of the location ticks "Reset archive mark" for the
// server and clears it for the local location; a cancelled FTP settings
// dialog leaves the window as it was.
TEST_F(RestoreWindowTest, ChoosingTheLocationSetsTheArchiveBit)
{
    const QString dir = test::MakeTempDir(QStringLiteral("local"));
    W.cbSource.SetText(dir);
    Show();
    // The answer is set before the click, because the dialog opens and closes within it.
    Views.FtpScript = AnswerFtp(false);
    ASSERT_TRUE(W.rbFtp.UserClick());
    EXPECT_FALSE(W.RsFtp);
    EXPECT_TRUE(W.rbLocal.Checked());
    EXPECT_FALSE(W.cbArchBit.Checked());
    // The click was undone as a whole: the archive mark is unticked, the local location is chosen
    // and the task still counts as saved.
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);

    Views.FtpScript = AnswerFtp(true);
    ASSERT_TRUE(W.rbFtp.UserClick());
    EXPECT_TRUE(W.RsFtp);
    EXPECT_TRUE(W.cbArchBit.Checked());
    EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    // The zip forms cannot be chosen while the location is a server.
    EXPECT_FALSE(W.rbZipSingle.UserClick());
    EXPECT_EQ(W.RestMode, kRestSeparate);

    // Puts the status back to saved while the location stays on the server, so the changed mark at
    // the end comes from the way back to the local location.
    Show();
    ASSERT_TRUE(W.rbLocal.UserClick());
    EXPECT_FALSE(W.RsFtp);
    EXPECT_FALSE(W.cbArchBit.Checked());
    EXPECT_EQ(W.pcLocation.ActivePage(), 0);
    // The local folder is kept while the server is chosen and is there again afterwards.
    EXPECT_EQ(W.cbSource.Text(), dir);
    EXPECT_TRUE(W.gbSecCopies.Visible());
    EXPECT_TRUE(W.rbZipSingle.Enabled());
    EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
}

// A new task from a backup task on a server: its FTP settings, separate
// files, the server location taken without a dialog, and the server folder
// up to the first element with a placeholder.
TEST_F(RestoreWindowTest, NewTaskFromABackupTaskOnAServer)
{
    const QString dir = test::MakeTempDir(QStringLiteral("butask"));
    const struct {
        const char *Name;
        // Directory is the folder in the backup task, Expected what is left of it, Url how it is
        // shown. "/velkor/%date%/set" stops before %date% and becomes "/velkor/", with its slash;
        // "%taskname%/x" begins with a placeholder and leaves nothing.
        QString Directory, Expected, Url;
        int DestMode;
    } cases[] = {
        {"placeholder folder", QStringLiteral("/velkor/%date%/set"), QStringLiteral("/velkor/"),
         QStringLiteral("ftp://backup.example.org:2121/velkor/"), 0},
        {"placeholder first", QStringLiteral("%taskname%/x"), QString(), QStringLiteral("ftp://backup.example.org:2121/"),
         0},
        {"no placeholder", QStringLiteral("data/daily"), QStringLiteral("data/daily"),
         QStringLiteral("ftp://backup.example.org:2121/data/daily"), 2},
        {"zip backup", QStringLiteral("zips"), QStringLiteral("zips"), QStringLiteral("ftp://backup.example.org:2121/zips"),
         4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString task = dir + QStringLiteral("/ftp.buj");
        {
            // The surrounding block ends the writer before RestoreDir reads the same path.
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
            ini.WriteBool(QStringLiteral("Global"), QStringLiteral("FtpBackup"), true);
            ini.WriteInteger(QStringLiteral("Global"), QStringLiteral("DestMode"), c.DestMode);
            // A local destination stands in the file as well. For a task with FtpBackup on, the
            // folder has to come from the FTP settings instead.
            ini.WriteString(QStringLiteral("Global"), QStringLiteral("Destination"), QStringLiteral("/not/used"));
            ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Source"), QStringLiteral("/home/ann/Docs"));
            TFtpParams par;
            // Resets the whole set before single values are filled in; done later, it would wipe
            // them.
            ResetFtpParams(par);
            par.Host = QStringLiteral("backup.example.org");
            par.Port = 2121;
            par.Username = QStringLiteral("ann");
            par.Directory = c.Directory;
            SaveFtpParamsToIni(ini, QStringLiteral("Ftp"), par);
            ini.Save();
        }
        // Each pass starts from a local location, so the server state checked below is set by
        // RestoreDir and not left from the pass before.
        W.cbSource.SetText(QStringLiteral("/local/backup"));
        W.SetFtpSource(false);
        Views.Titles.clear();
        W.RestoreDir(task);
        EXPECT_TRUE(Views.Titles.isEmpty());
        EXPECT_TRUE(W.RsFtp);
        EXPECT_TRUE(W.rbFtp.Checked());
        EXPECT_EQ(W.pcLocation.ActivePage(), 1);
        // Holds for each DestMode in the table, the zip backup with mode 4 included, as a server
        // holds separate files.
        EXPECT_EQ(W.RestMode, kRestSeparate);
        EXPECT_EQ(W.FtpPar.Host, QStringLiteral("backup.example.org"));
        EXPECT_EQ(W.FtpPar.Username, QStringLiteral("ann"));
        EXPECT_EQ(W.FtpPar.Directory, c.Expected);
        // The address has one slash after the port whether or not the folder starts with one:
        // "/velkor/" and "data/daily" give ":2121/velkor/" and ":2121/data/daily".
        EXPECT_EQ(W.edFtp.Text(), c.Url);
        EXPECT_FALSE(W.rbZipDir.Enabled());
        // Taking over the settings of a backup task makes a new restore task, not a changed one.
        EXPECT_EQ(W.EditStatus, TEditStatus::esNew);
    }
}

// Modes 3 to 10 join a direction and a unit: odd numbers mean older, even ones newer, and the unit
// is (mode - 3) / 2 without remainder. Mode 8 is thus newer with unit 2, months, and mode 9 older
// with unit 3, years. The other known modes have no unit.
TEST_F(RestoreWindowTest, AgeModesShowTheirButtonPageAndUnit)
{
    const struct {
        int Mode;
        TRadioButtonState *Button;
        // Page 0 takes a count and a unit, page 1 a date.
        int Page; // -1: no page
        int Unit;
        QString Hint;
    } cases[] = {
        {0, &W.rbAgeAll, -1, -1, QString()},
        {1, &W.rbAgeBefore, 1, -1, QString()},
        {2, &W.rbAgeSince, 1, -1, QString()},
        {3, &W.rbAgeOlder, 0, 0, QStringLiteral("Enter number of days")},
        {4, &W.rbAgeNewer, 0, 0, QStringLiteral("Enter number of days")},
        {5, &W.rbAgeOlder, 0, 1, QStringLiteral("Enter number of weeks")},
        {8, &W.rbAgeNewer, 0, 2, QStringLiteral("Enter number of months")},
        {9, &W.rbAgeOlder, 0, 3, QStringLiteral("Enter number of years")},
        {10, &W.rbAgeNewer, 0, 3, QStringLiteral("Enter number of years")},
        {11, &W.rbAgeDate, 1, -1, QString()},
        {12, &W.rbAgeAll, -1, -1, QString()}, // unknown: all
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Mode);
        W.SetAgeMode(c.Mode);
        EXPECT_TRUE(c.Button->Checked());
        EXPECT_EQ(W.pcAge.Visible(), c.Page >= 0);
        EXPECT_EQ(W.tsAgePeriod.Visible(), c.Page == 0);
        EXPECT_EQ(W.tsAgeDate.Visible(), c.Page == 1);
        // With the pages hidden the active page has no meaning, so it is compared only where one
        // is shown.
        if (c.Page >= 0) {
            EXPECT_EQ(W.pcAge.ActivePage(), c.Page);
        }
        if (c.Unit >= 0) {
            EXPECT_EQ(W.cbUnit.ItemIndex(), c.Unit);
            EXPECT_EQ(W.edCount.Hint(), c.Hint);
        }
        // An unknown mode is not stored as given: 12 ends as 0, the mode for files of any age.
        EXPECT_EQ(W.AgeMode, c.Mode > 11 ? 0 : c.Mode);
    }
}

TEST_F(RestoreWindowTest, TheUserChoosesAgeModesByButtonAndUnit)
{
    Show();
    const struct {
        // The steps build on one another and must run in this order. "Older" starts with days and
        // gives 3, months make it 3 + 2 * 2 = 7, and "newer" keeps the months and gives 8. Years
        // then lead to 10 and days to 4.
        std::function<void()> Act;
        int Mode;
    } steps[] = {
        {[this] { W.rbAgeOlder.UserClick(); }, 3},
        {[this] { W.cbUnit.UserSelect(2); }, 7},
        {[this] { W.rbAgeNewer.UserClick(); }, 8},
        {[this] { W.cbUnit.UserSelect(3); }, 10},
        {[this] { W.cbUnit.UserSelect(0); }, 4},
        {[this] { W.rbAgeSince.UserClick(); }, 2},
        {[this] { W.rbAgeDate.UserClick(); }, 11},
        {[this] { W.rbAgeAll.UserClick(); }, 0},
    };
    for (const auto &s : steps) {
        s.Act();
        EXPECT_EQ(W.AgeMode, s.Mode);
    }
}

// Typed text is checked when the field is left, not while typing; a number outside 1 to 999 then
// throws. A value set from code is moved to the nearest limit instead.
TEST_F(RestoreWindowTest, CountTakesOneTo999Only)
{
    const struct {
        QString Typed;
        bool Accepted;
    } cases[] = {{QStringLiteral("1"), true},   {QStringLiteral("999"), true}, {QStringLiteral("0"), false},
                 {QStringLiteral("1000"), false}, {QStringLiteral("-3"), false}};
    for (const auto &c : cases) {
        // Seven is none of the typed numbers, so a stored value equal to the typed one shows that
        // leaving the field took it over.
        W.edCount.SetValue(7);
        W.edCount.UserEdit(c.Typed);
        if (c.Accepted) {
            EXPECT_NO_THROW(W.edCount.Exit()) << qPrintable(c.Typed);
            EXPECT_EQ(W.edCount.StoredValue(), c.Typed.toLongLong());
        } else {
            EXPECT_THROW(W.edCount.Exit(), EUserRangeError) << qPrintable(c.Typed);
        }
    }
    // Set in code, a count is kept in the range.
    W.edCount.SetValue(5000);
    EXPECT_EQ(W.edCount.StoredValue(), 999);
}

// The text names a prefix or suffix only for the kinds selected. Each settings object therefore
// also carries a value for a kind it does not select, such as "-unused" or the "$Bak" copied into
// filesOnly, which must not appear.
TEST_F(RestoreWindowTest, SecurityCopyTextsSayWhatIsTakenIntoAccount)
{
    TSecSettings dirsOnly;
    dirsOnly.Selection = TSecSelections{TSecSelection::ssDirs};
    dirsOnly.DirPrefix = QStringLiteral("$Bak");
    dirsOnly.FileSuffix = QStringLiteral("-unused");
    TSecSettings both = dirsOnly;
    both.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
    both.FileSuffix = QStringLiteral("-%fdate%");
    TSecSettings filesOnly = both;
    filesOnly.Selection = TSecSelections{TSecSelection::ssFiles};
    const struct {
        bool On;
        TSecSettings Settings;
        QString Text;
    } cases[] = {
        {false, both, QStringLiteral("Disabled")},
        {true, TSecSettings(), QStringLiteral("Ignore")},
        {true, dirsOnly, QStringLiteral("Directories with prefix \"$Bak\"")},
        {true, filesOnly, QStringLiteral("Files with suffix \"-%fdate%\"")},
        {true, both, QStringLiteral("Directories with prefix \"$Bak\"\nFiles with suffix \"-%fdate%\"")},
    };
    for (const auto &c : cases) {
        W.BakSec = c.Settings;
        W.SyncSec = c.Settings;
        // The settings above are written as plain fields. Switching the box to the opposite state
        // first makes the second call a real change in each row, also where the box already stood
        // at the wanted state, so the texts are built anew.
        W.cbSecCopies.SetChecked(!c.On);
        W.cbSecCopies.SetChecked(c.On);
        EXPECT_EQ(W.lbBakSec.Text(), c.Text);
        EXPECT_EQ(W.lbSyncSec.Text(), c.Text);
        EXPECT_EQ(W.bbSecSettings.Enabled(), c.On);
        EXPECT_EQ(W.lbBakSec.Enabled(), c.On);
    }
}

// The tick follows the outcome of the mail dialog and not the click: it stays only if the dialog
// ends with a mode in which mail is sent.
TEST_F(RestoreWindowTest, SendMailStaysTickedOnlyWhenTheDialogGivesAMode)
{
    // The dialog is given the file's name without folder and extension, here "Weekly".
    W.RJobName = QStringLiteral("/tasks/Weekly.rsj");
    const struct {
        const char *Name;
        TMailMode Before;
        std::function<void(TMailDialog &)> Script;
        bool Ticked;
        TMailMode After;
    } cases[] = {
        {"ok", TMailMode::mmNone,
         [](TMailDialog &d) {
             // A task without mail opens the dialog with "always" chosen, so OK without a further
             // choice already turns mail on.
             EXPECT_EQ(d.rgSend.ItemIndex(), kSendAlways);
             d.OKBtn.Click();
         },
         true, TMailMode::mmAlways},
        {"ok with never", TMailMode::mmNone,
         [](TMailDialog &d) {
             // Confirming "never" has the same result as cancelling: no mode and no tick.
             d.rgSend.UserSelect(kSendNever);
             d.OKBtn.Click();
         },
         false, TMailMode::mmNone},
        {"cancel", TMailMode::mmNone, [](TMailDialog &d) { d.CancelBtn.Click(); }, false, TMailMode::mmNone},
        // A mode the task has already is kept.
        {"mode kept", TMailMode::mmError,
         [](TMailDialog &d) {
             EXPECT_EQ(d.rgSend.ItemIndex(), kSendOnError);
             d.OKBtn.Click();
         },
         true, TMailMode::mmError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Show();
        W.MailData = ValidMail();
        W.MailMode = c.Before;
        // Cleared so that the click below ticks the box. On a ticked box a click turns mail off
        // and opens no dialog, as the end of the test shows.
        W.cbSendMail.SetChecked(false);
        Views.MailScript = c.Script;
        Views.MailTasks.clear();
        ASSERT_TRUE(W.cbSendMail.UserClick());
        EXPECT_EQ(Views.MailTasks, QStringList{QStringLiteral("Restore task: Weekly")});
        EXPECT_EQ(W.cbSendMail.Checked(), c.Ticked);
        EXPECT_EQ(W.MailMode, c.After);
        // Expected for the cancelled row too, unlike a cancelled choice of the server location,
        // which leaves the task saved.
        EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    }
    // Unticking turns mail off without a dialog.
    Views.MailTasks.clear();
    // The last row left the box ticked, so this click unticks it.
    ASSERT_TRUE(W.cbSendMail.UserClick());
    EXPECT_FALSE(W.cbSendMail.Checked());
    EXPECT_EQ(W.MailMode, TMailMode::mmNone);
    EXPECT_TRUE(Views.MailTasks.isEmpty());
}

// A "?" is appended to an identifier that has none, both when the dialog opens and when its text
// is stored: "Lw" becomes "Lw?" and an empty text "?". An identifier that has one anywhere, such
// as "X?Y", stays as typed.
TEST_F(RestoreWindowTest, DriveIdentifierAlwaysHoldsThePlaceholder)
{
    const struct {
        QString Before, Shown, Typed, Stored;
    } cases[] = {
        {QStringLiteral("Drv?"), QStringLiteral("Drv?"), QStringLiteral("Lw"), QStringLiteral("Lw?")},
        {QStringLiteral("Lw"), QStringLiteral("Lw?"), QStringLiteral("X?Y"), QStringLiteral("X?Y")},
        {QStringLiteral("Drv?"), QStringLiteral("Drv?"), QString(), QStringLiteral("?")},
    };
    for (const auto &c : cases) {
        // A new object for each pass, so the count of dialogs starts again and the pass's one step
        // answers its first dialog.
        TTextDialogs dialogs;
        dialogs.Steps = {[&c](TTextEingabe &D) {
            D.TextFeld1.UserEdit(c.Typed);
            D.OKBtn.UserClick();
        }};
        // Set as a field, which lets the second row start without a placeholder; the dialog must
        // then open with the completed text.
        W.DriveIdent = c.Before;
        W.DriveIdClick();
        EXPECT_EQ(dialogs.Shown, QStringList{c.Shown});
        EXPECT_EQ(W.DriveIdent, c.Stored);
        EXPECT_EQ(W.bbDriveId.Hint(), QStringLiteral("Drive identifier = ") + c.Stored);
    }
    // A path is refused and asked again; cancelled: nothing changes.
    TTextDialogs dialogs;
    // OK on the path opens the dialog a second time, and the second step cancels that one. Without
    // it the repeated dialog would get no answer.
    dialogs.Steps = {[](TTextEingabe &D) {
                         D.TextFeld1.UserEdit(QStringLiteral("../x?"));
                         D.OKBtn.UserClick();
                     },
                     [](TTextEingabe &D) { D.CancelBtn.UserClick(); }};
    Show();
    W.DriveIdClick();
    EXPECT_EQ(dialogs.Shown.size(), 2);
    // Still the value the last row of the table stored.
    EXPECT_EQ(W.DriveIdent, QStringLiteral("?"));
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
}

TEST_F(RestoreWindowTest, FixedPasswordSetsTheButtonsLock)
{
    // Has to exist before the click, since it answers the password dialog. An empty Typed stands
    // for cancelling.
    test::TNewPassword passwords;
    Show();
    passwords.Typed = QStringLiteral("correct horse");
    W.bbPassword.UserClick();
    EXPECT_EQ(passwords.Titles, QStringList{QStringLiteral("Use fixed password")});
    EXPECT_EQ(W.DefPwd, QStringLiteral("correct horse"));
    // The button's tag shows whether a password is set, 1 with one and 0 without, and has to
    // follow DefPwd when closing clears it.
    EXPECT_EQ(W.bbPassword.Tag(), 1);
    EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    // Cancelled: the password stays.
    passwords.Typed.clear();
    W.bbPassword.UserClick();
    EXPECT_EQ(W.DefPwd, QStringLiteral("correct horse"));
    // Closing forgets it.
    W.FormClose();
    EXPECT_TRUE(W.DefPwd.isEmpty());
    EXPECT_EQ(W.bbPassword.Tag(), 0);
    // Closing drops the changed mark together with the password, so the window starts clean the
    // next time it is shown.
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(W.Visible);
}

// Each row prepares a scripted answer, clicks a button and compares the task's fields. The script
// only stores the answer; the dialog runs it later, during the click.
TEST_F(RestoreWindowTest, SettingsDialogsChangeTheTaskOnlyOnOk)
{
    // The account dialog names this location in its hint.
    W.cbSource.SetText(QStringLiteral("/net/share/backup"));
    // The button for the security copy settings is enabled only while this box is ticked, and the
    // click below must be accepted.
    W.cbSecCopies.SetChecked(true);
    const struct {
        const char *Name;
        QString Title;
        std::function<void(bool AOk)> Script; // answers the next dialog
        TButtonState *Button;
        std::function<void(bool AOk)> Check;
    } cases[] = {
        {"account", QStringLiteral("Restore files"),
         [this](bool AOk) {
             // AOk is captured by value because the stored script runs after the function that
             // made it has returned.
             Views.AccountScript = [AOk](TAccountDialog &d) {
                 EXPECT_EQ(d.laHint.Caption(), QStringLiteral("User account for connection to\n/net/share/backup"));
                 d.edtName.UserEdit(QStringLiteral("ann"));
                 d.edtPwd.UserEdit(QStringLiteral("secret"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         &W.bbAccount,
         [this](bool AOk) {
             EXPECT_EQ(W.UserAccount, AOk ? QStringLiteral("ann") : QString());
             EXPECT_EQ(W.UserPwd, AOk ? QStringLiteral("secret") : QString());
         }},
        {"time comparison", QString(),
         [this](bool AOk) {
             Views.TimeScript = [AOk](TTimeCompareDialog &d) {
                 d.reTimeDiff.UserEdit(QStringLiteral("7"));
                 d.cbDstIgnore.UserClick();
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         &W.bbTimeCompare,
         [this](bool AOk) {
             // Two is the difference the window starts with, seven the one typed in the dialog.
             // DstIgnore starts off, so the single click in the dialog turns it on.
             EXPECT_EQ(W.DeltaTime, AOk ? 7 : 2);
             EXPECT_EQ(W.DstIgnore, AOk);
         }},
        {"security copies", QStringLiteral("Take security copies into account on restore"),
         [this](bool AOk) {
             Views.RestBakScript = [AOk](TRestBakDialog &d) {
                 d.edBakPrefix.UserEdit(QStringLiteral("$old"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         &W.bbSecSettings,
         [this](bool AOk) {
             // Comparing with AOk covers both runs: the new prefix must be there after OK and must
             // be absent after Cancel. The text beside the button has to follow the setting.
             EXPECT_EQ(W.BakSec.DirPrefix == QStringLiteral("$old"), AOk);
             EXPECT_EQ(W.lbBakSec.Text().contains(QStringLiteral("\"$old\"")), AOk);
         }},
        {"FTP connection", QString(),
         [this](bool AOk) { Views.FtpScript = AnswerFtp(AOk, QStringLiteral("srv.example.org")); }, &W.bbFtp,
         [this](bool AOk) {
             EXPECT_EQ(W.FtpPar.Host == QStringLiteral("srv.example.org"), AOk);
             EXPECT_EQ(W.edFtp.Text() == QStringLiteral("ftp://srv.example.org:21/backup"), AOk);
         }},
    };
    for (const auto &c : cases) {
        // Cancel comes first, while the fields still hold their starting values. After OK the new
        // values stay in the window, and a check for the old ones would fail.
        for (bool ok : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << (ok ? " ok" : " cancel"));
            // Puts the status back to saved for each run, so the mark checked at the end belongs
            // to this dialog.
            Show();
            Views.Titles.clear();
            c.Script(ok);
            ASSERT_TRUE(c.Button->UserClick());
            ASSERT_EQ(Views.Titles.size(), 1);
            if (!c.Title.isEmpty()) {
                EXPECT_EQ(Views.Titles[0], c.Title);
            }
            c.Check(ok);
            EXPECT_EQ(W.EditStatus, ok ? TEditStatus::esChanged : TEditStatus::esSaved);
        }
    }
}

TEST_F(RestoreWindowTest, TimeComparisonSettingsOnlyForOlderFiles)
{
    Show();
    // Starts with a change away from the preselected entry 1 and comes back to it at the end, so
    // the button is seen going off and on again.
    for (int index : {0, 1, 2, 1}) {
        W.rgOverwrite.UserSelect(index);
        EXPECT_EQ(W.bbTimeCompare.Enabled(), index == 1) << index;
    }
}

// Each action is done as a user would do it, on a window just shown as saved, and must by itself
// set the changed status and enable "Save".
TEST_F(RestoreWindowTest, EveryOptionChangeMarksTheTaskChanged)
{
    const QString dir = test::MakeTempDir(QStringLiteral("opts"));
    const struct {
        const char *Name;
        // Returns whether the control took the action; a disabled one refuses. The assertion in
        // the loop thus tells an option that was not available from one that failed to mark the
        // task.
        std::function<bool()> Act;
    } cases[] = {
        {"gz", [this] { return W.cbGz.UserClick(); }},
        {"zip", [this] { return W.cbZip.UserClick(); }},
        {"no decryption", [this] { return W.cbNoDecrypt.UserClick(); }},
        {"empty dirs", [this] { return W.cbEmptyDirs.UserClick(); }},
        {"archive bit", [this] { return W.cbArchBit.UserClick(); }},
        {"sync", [this] { return W.cbSync.UserClick(); }},
        {"creation time", [this] { return W.cbCreationTime.UserClick(); }},
        {"junctions", [this] { return W.cbJunctions.UserClick(); }},
        {"security copies", [this] { return W.cbSecCopies.UserClick(); }},
        {"overwrite", [this] { return W.rgOverwrite.UserSelect(2); }},
        {"selected dir", [this] { return W.rbSelected.UserClick(); }},
        {"age", [this] { return W.rbAgeOlder.UserClick(); }},
        {"count", [this] { return W.edCount.UserEdit(QStringLiteral("12")); }},
        {"date", [this] { return W.dtpDate.UserChange(W.dtpDate.DateTime() - 3); }},
        {"location", [this, dir] { return W.cbSource.UserEdit(dir + QStringLiteral("/sub")); }},
        {"destination", [this] {
             // The destination is edited with the selected folder ticked. That preparation may
             // mark the task itself, so the status and the button are put back before the edit
             // that is being tested.
             W.rbSelected.SetChecked(true);
             W.EditStatus = TEditStatus::esSaved;
             W.bbSave.SetEnabled(false);
             return W.cbDest.UserEdit(QStringLiteral("/tmp/x"));
         }},
        {"zip form", [this] {
             // The location names an archive, so the click needs no file dialog. The saved state
             // is restored after this change, as in the row above.
             W.cbSource.SetText(QStringLiteral("/m/a.zip"));
             W.EditStatus = TEditStatus::esSaved;
             W.bbSave.SetEnabled(false);
             return W.rbZipSingle.UserClick();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Undoes what the previous row left, such as the archive location or the selected folder.
        // The source folders are ticked so that choosing the selected folder is a real change, and
        // Show() comes last because these calls may mark the task.
        W.cbSource.SetText(dir);
        W.SetRestMode(kRestSeparate, true);
        W.rbOrigin.SetChecked(true);
        Show();
        ASSERT_TRUE(c.Act());
        EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
        EXPECT_TRUE(W.bbSave.Enabled());
    }
}

// Filling the controls from a file must not look like the user's work: while LoadingTask is set,
// changes to them leave the status and "Save" as they are.
TEST_F(RestoreWindowTest, ATaskBeingReadIsNotMarkedChanged)
{
    Show();
    W.LoadingTask = true;
    W.cbEmptyDirs.SetChecked(true);
    W.cbSource.SetText(QStringLiteral("/m/b"));
    // Switched off before the checks; turning it off must not bring up a change held back in the
    // meantime.
    W.LoadingTask = false;
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(W.bbSave.Enabled());
}

} // namespace
} // namespace vl
