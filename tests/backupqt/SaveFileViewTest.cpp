// The save dialog of the task files on the offscreen platform: it proposes
// the name it is given, adds the default extension, and asks before an
// existing file is overwritten (No opens the picker again on that name).
// The open dialog lists the kind of task its filter names.
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/qt/QtBackupDialogViews.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "ui/qt/FilePickerView.h"
#include "uiqt/ModalDriver.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// Saving a task as "Daily" in ADir.
TOpenFileRequest SaveTaskRequest(const QString &ADir)
{
    TOpenFileRequest request;
    request.Title = u"Save current task"_s;
    request.InitialDir = ADir;
    request.FileName = u"Daily"_s;
    request.Filter = u"Backup tasks|*.buj|all|*.*"_s;
    return request;
}

TEST(SaveFileView, AsksBeforeOverwriting)
{
    const QString dir = test::MakeTempDir(u"save"_s);
    test::WriteBytes(dir + u"/Daily.buj"_s, "old");
    const std::unique_ptr<IBackupDialogViews> views = CreateQtBackupDialogViews();
    const TOpenFileRequest request = SaveTaskRequest(dir);

    struct TCase {
        const char *Name;
        QString Typed;              // replaces the proposed name
        TModalResult Answer;        // to the overwrite question
        bool Asked;
        bool Chosen;
    };
    const TCase cases[] = {
        {"new file", u"Weekly"_s, mrYes, false, true},
        {"existing, overwrite", QString(), mrYes, true, true},
        {"existing, not overwritten", QString(), mrNo, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        test::TMessageRecorder messages;
        messages.Answer = c.Answer;
        QStringList proposed;
        test::WhenModal(u"FilePicker"_s, [&](QWidget *AWidget) {
            auto *picker = static_cast<TFilePickerView *>(AWidget);
            EXPECT_EQ(picker->windowTitle(), request.Title);
            proposed << picker->NameEdit()->text();
            if (!c.Typed.isEmpty())
                picker->NameEdit()->setText(c.Typed);
            // Refused: the picker comes again on the chosen name.
            if (c.Answer == mrNo)
                test::WhenModal(u"FilePicker"_s, [&](QWidget *AAgain) {
                    proposed << static_cast<TFilePickerView *>(AAgain)->NameEdit()->text();
                    static_cast<QDialog *>(AAgain)->reject();
                });
            picker->accept();
        });
        QString name;
        EXPECT_EQ(views->SaveFile(request, u"buj"_s, name), c.Chosen);
        const QString expected = dir + u'/' + (c.Typed.isEmpty() ? u"Daily"_s : c.Typed) + u".buj"_s;
        EXPECT_EQ(name, c.Chosen ? expected : QString());
        EXPECT_EQ(messages.Texts, c.Asked ? QStringList{u"File\r\n\""_s + expected + u"\"\r\nalready exists. Overwrite it?"_s}
                                          : QStringList());
        EXPECT_EQ(proposed, c.Answer == mrNo ? (QStringList{u"Daily"_s, u"Daily.buj"_s}) : QStringList{u"Daily"_s});
    }
    EXPECT_EQ(test::ReadBytes(dir + u"/Daily.buj"_s), QByteArray("old"));
}

// The save dialog opens in its name field holding the proposed name, and
// Return there saves under it (in the folder tree it would open a folder).
TEST(SaveFileView, ReturnInTheNameFieldSaves)
{
    const QString dir = test::MakeTempDir(u"savekeys"_s);
    ASSERT_TRUE(QDir().mkpath(dir + u"/Older"_s));
    const std::unique_ptr<IBackupDialogViews> views = CreateQtBackupDialogViews();
    const TOpenFileRequest request = SaveTaskRequest(dir);
    test::WhenModal(u"FilePicker"_s, [&](QWidget *AWidget) {
        auto *picker = static_cast<TFilePickerView *>(AWidget);
        QLineEdit *name = picker->NameEdit();
        EXPECT_EQ(picker->focusWidget(), name);
        EXPECT_EQ(name->selectedText(), u"Daily"_s);
        QTest::keyClick(picker->focusWidget(), Qt::Key_Return);
        if (picker->isVisible())
            picker->reject();
    });
    QString chosen;
    EXPECT_TRUE(views->SaveFile(request, u"buj"_s, chosen));
    EXPECT_EQ(chosen, dir + u"/Daily.buj"_s);
}

// A list of backup tasks (the scheduled task's "New", the backup page's
// "Open") offers only backup tasks, several of them at once.
TEST(OpenFilesView, ListsWhatItsFilterNames)
{
    const QString dir = test::MakeTempDir(u"open"_s);
    for (const QString &name : {u"Daily.buj"_s, u"Home.buj"_s, u"Clean.cuj"_s, u"Back.rsj"_s, u"Check.vfj"_s})
        test::WriteBytes(dir + u'/' + name, "[Global]\r\n");
    const std::unique_ptr<IBackupDialogViews> views = CreateQtBackupDialogViews();
    TOpenFileRequest request;
    request.Title = u"Select backup task"_s;
    request.InitialDir = dir;
    request.Filter = u"Backup tasks|*.buj|all|*.*"_s;
    QStringList listed;
    test::WhenModal(u"OpenDialog"_s, [&](QWidget *AWidget) {
        auto *picker = static_cast<TFilePickerView *>(AWidget);
        EXPECT_EQ(picker->windowTitle(), request.Title);
        EXPECT_EQ(picker->FilterBox()->currentText(), u"Backup tasks (*.buj)"_s);
        for (int i = 0; i < picker->FileList()->count(); ++i)
            listed << picker->FileList()->item(i)->text();
        picker->FileList()->selectAll();
        picker->accept();
    });
    QStringList chosen;
    ASSERT_TRUE(views->OpenFiles(request, chosen));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{u"Daily.buj"_s, u"Home.buj"_s}));
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{dir + u"/Daily.buj"_s, dir + u"/Home.buj"_s}));
}

} // namespace
