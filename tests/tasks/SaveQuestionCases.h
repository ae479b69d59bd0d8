// The task-file cases every task window (restore, verify, cleanup) must
// pass alike: the save question in each edit state, with and without a
// task file, and each answer; saves that fail; the load and save dialogs.
#pragma once

#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/MessageService.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <functional>
#include <memory>

namespace vl::test {

struct TSaveQuestionCase {
    const char *Name;
    TEditStatus Status;
    bool Named;          // the task has a file
    TModalResult Answer;
    bool SaveAsChosen;   // the save dialog names a file
    int Result;          // 0 go on, 1 not saved, 2 cancel
    TEditStatus After;
    bool Written;
};

inline const TSaveQuestionCase kSaveQuestionCases[] = {
    {"saved", TEditStatus::esSaved, true, mrYes, false, 0, TEditStatus::esSaved, false},
    {"new", TEditStatus::esNew, false, mrYes, false, 0, TEditStatus::esNew, false},
    {"unnamed, no", TEditStatus::esChanged, false, mrNo, false, 1, TEditStatus::esChanged, false},
    {"unnamed, cancel", TEditStatus::esChanged, false, mrCancel, false, 2, TEditStatus::esChanged, false},
    {"unnamed, yes, save as cancelled", TEditStatus::esChanged, false, mrYes, false, 2, TEditStatus::esChanged, false},
    {"unnamed, yes, saved as", TEditStatus::esChanged, false, mrYes, true, 0, TEditStatus::esSaved, true},
    {"named, no", TEditStatus::esChanged, true, mrNo, false, 0, TEditStatus::esSaved, false},
    {"named, cancel", TEditStatus::esChanged, true, mrCancel, false, 2, TEditStatus::esChanged, false},
    {"named, yes", TEditStatus::esChanged, true, mrYes, false, 0, TEditStatus::esSaved, true},
};

// What RunSaveQuestionCases needs of a window.
struct TSaveQuestionWindow {
    // A new window in edit status AStatus, its task file AFile when ANamed.
    std::function<void(TEditStatus AStatus, bool ANamed, const QString &AFile)> Prepare;
    // The save question: its result.
    std::function<int()> Ask;
    std::function<TEditStatus()> Status;
};

// Every case on a window whose task file would be AFile (named "Query.<ext>")
// and whose new task asks ANewTaskQuestion.
inline void RunSaveQuestionCases(const TSaveQuestionWindow &AWindow, TMessageRecorder &AMessages,
                                 const QString &AFile, const QString &ANewTaskQuestion)
{
    for (const TSaveQuestionCase &c : kSaveQuestionCases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(AFile);
        TFileDialogs files;
        if (c.SaveAsChosen)
            files.SaveNames = {AFile};
        AWindow.Prepare(c.Status, c.Named, AFile);
        AMessages.Texts.clear();
        AMessages.Answer = c.Answer;
        EXPECT_EQ(AWindow.Ask(), c.Result);
        EXPECT_EQ(AWindow.Status(), c.After);
        EXPECT_EQ(QFileInfo::exists(AFile), c.Written);
        const QString question = c.Status != TEditStatus::esChanged ? QString()
                                 : c.Named ? QStringLiteral("Save changed task to \"%1\"?").arg(QFileInfo(AFile).fileName())
                                           : ANewTaskQuestion;
        EXPECT_EQ(AMessages.Texts, question.isEmpty() ? QStringList() : QStringList{question});
    }
}

// What RunFailedSave needs of a window.
struct TFailedSaveWindow {
    std::function<bool(const QString &AFile)> SaveTo; // the task file written directly
    std::function<void()> Change;                     // an edit that marks the task changed
    std::function<void()> SaveClick;
    std::function<bool()> SaveAs;
    std::function<int()> Ask;                         // the save question
    std::function<TEditStatus()> Status;
    std::function<bool()> SaveEnabled;
    std::function<QString()> JobName;
    std::function<QString()> Caption;
};

// A task saved to a folder that then becomes read-only: saving again, save
// as into that folder and Yes at the save question all fail, each with the
// error box; the task stays changed with its file and caption, and the file
// keeps its bytes.
inline void RunFailedSave(const TFailedSaveWindow &AWindow, TMessageRecorder &AMessages, const QString &AExt)
{
    const QString folder = MakeTempDir(QStringLiteral("locked"));
    const QString file = folder + QStringLiteral("/Task.") + AExt;
    const QString other = folder + QStringLiteral("/Other.") + AExt;
    ASSERT_TRUE(AWindow.SaveTo(file));
    const QString caption = AWindow.Caption();
    const QByteArray bytes = ReadBytes(file);
    ChownTree(folder);
    ASSERT_EQ(::chmod(folder.toUtf8().constData(), 0555), 0);
    TFileDialogs files;
    RunUnprivileged([&] {
        AWindow.Change();
        AMessages.Texts.clear();
        AWindow.SaveClick();
        EXPECT_EQ(AMessages.Texts, QStringList{QStringLiteral("Error saving task \"%1\"!").arg(file)});
        EXPECT_EQ(AWindow.Status(), TEditStatus::esChanged);
        EXPECT_TRUE(AWindow.SaveEnabled());

        files.SaveNames = {other};
        EXPECT_FALSE(AWindow.SaveAs());
        EXPECT_EQ(AWindow.JobName(), file);
        EXPECT_EQ(AWindow.Caption(), caption);
        EXPECT_EQ(AWindow.Status(), TEditStatus::esChanged);

        AMessages.Answer = mrYes;
        EXPECT_EQ(AWindow.Ask(), 2);
        EXPECT_EQ(AWindow.Status(), TEditStatus::esChanged);
    });
    ::chmod(folder.toUtf8().constData(), 0755);
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_FALSE(QFileInfo::exists(other));
}

// What the cases below need of a task kind: a new window (with the
// program settings file AIni, empty for none), its direct save of a task
// file, the task file it holds, its folder or source field, its load
// command (through the load dialog) and an edit's mark.
template <class TDialog>
struct TTaskKindWindow {
    std::function<std::unique_ptr<TDialog>(const QString &AIni)> New;
    std::function<bool(TDialog &, const QString &AFile)> SaveTo;
    std::function<QString(const TDialog &)> JobName;
    std::function<void(TDialog &, const QString &)> SetSource;
    std::function<QString(const TDialog &)> Source;
    std::function<bool(TDialog &)> Open;
    // An edit's mark: the task changed.
    std::function<void(TDialog &)> MarkChanged;
};

// The texts of a task kind's window and file dialogs.
struct TTaskKindTexts {
    QString Ext;     // of its task files
    QString Caption; // the window's caption with the task "Weekly"
    QString Save;    // the save dialog's title
    QString Load;    // the load dialog's title
    QString Filter;  // both dialogs' filter
};

// A new task that could not be written (a folder the user may not write)
// stays unsaved and unloaded, with one error box and no file.
template <class TDialog>
void RunFailedSaveOfANewTask(const TTaskKindWindow<TDialog> &AKind, TMessageRecorder &AMessages,
                             const QString &AExt)
{
    const QString folder = MakeTempDir(QStringLiteral("locked"));
    const QString file = folder + QStringLiteral("/New.") + AExt;
    ChownTree(folder);
    ASSERT_EQ(::chmod(folder.toUtf8().constData(), 0555), 0);
    RunUnprivileged([&] {
        AMessages.Texts.clear();
        auto d = AKind.New(QString());
        AKind.MarkChanged(*d);
        EXPECT_FALSE(AKind.SaveTo(*d, file));
        EXPECT_TRUE(AKind.JobName(*d).isEmpty());
        EXPECT_FALSE(d->LoadedTask);
        EXPECT_EQ(d->EditStatus, TEditStatus::esChanged);
        EXPECT_TRUE(d->SavedTaskName.isEmpty());
        EXPECT_EQ(AMessages.Texts.size(), 1);
    });
    ::chmod(folder.toUtf8().constData(), 0755);
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A program settings file that cannot be written (its folder read-only):
// the system's message in one box, the file as it was. AText: the file
// before; AChange edits the window.
template <class TDialog>
void RunUnwritableSettingsFile(const TTaskKindWindow<TDialog> &AKind, TMessageRecorder &AMessages,
                               const QByteArray &AText, const std::function<void(TDialog &)> &AChange)
{
    const QString folder = MakeTempDir(QStringLiteral("conf"));
    const QString iniName = folder + QStringLiteral("/Velkor.ini");
    WriteBytes(iniName, AText);
    const QByteArray bytes = ReadBytes(iniName);
    ChownTree(folder);
    ASSERT_EQ(::chmod(folder.toUtf8().constData(), 0555), 0);
    RunUnprivileged([&] {
        AMessages.Texts.clear();
        auto d = AKind.New(iniName);
        AChange(*d);
        d->SaveToIni();
        EXPECT_EQ(AMessages.Texts.size(), 1);
        EXPECT_FALSE(AMessages.Texts.value(0).isEmpty());
        d->FIniName.clear();
    });
    ::chmod(folder.toUtf8().constData(), 0755);
    EXPECT_EQ(ReadBytes(iniName), bytes);
}

// Save as through the dialog into a subfolder of the task folder ADir; Save
// as again presets the task relative to the task folder; another window
// loads it through the load dialog.
template <class TDialog>
void RunLoadAndSaveDialogs(const TTaskKindWindow<TDialog> &AKind, const TTaskKindTexts &ATexts, const QString &ADir)
{
    const QString sub = ADir + QStringLiteral("/sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString file = sub + QStringLiteral("/Weekly.") + ATexts.Ext;
    TFileDialogs files;
    auto d = AKind.New(QString());
    AKind.SetSource(*d, QStringLiteral("/w"));
    files.SaveNames = {file};
    ASSERT_TRUE(d->SaveTaskAs());
    EXPECT_EQ(d->Caption, ATexts.Caption);
    EXPECT_EQ(d->SavedTaskName, file);
    EXPECT_EQ(files.DefaultExt, ATexts.Ext);
    EXPECT_EQ(files.SaveAsked.back().Title, ATexts.Save);
    EXPECT_EQ(files.SaveAsked.back().InitialDir, ADir);
    EXPECT_EQ(files.SaveAsked.back().Filter, ATexts.Filter);
    EXPECT_FALSE(d->SaveTaskAs());
    EXPECT_EQ(files.SaveAsked.back().FileName, QStringLiteral("sub/Weekly.") + ATexts.Ext);

    auto other = AKind.New(QString());
    files.OpenNames = {file};
    ASSERT_TRUE(AKind.Open(*other));
    EXPECT_EQ(files.OpenAsked.back().Title, ATexts.Load);
    EXPECT_EQ(files.OpenAsked.back().InitialDir, ADir);
    EXPECT_EQ(files.OpenAsked.back().Filter, ATexts.Filter);
    EXPECT_EQ(AKind.Source(*other), QStringLiteral("/w"));
    EXPECT_EQ(other->Caption, ATexts.Caption);
    EXPECT_EQ(AKind.JobName(*other), file);
}

} // namespace vl::test
