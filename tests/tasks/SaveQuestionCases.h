// The save question of a task window (restore, verify): each edit state,
// with and without a task file, and each answer.
#pragma once

#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/MessageService.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <functional>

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

} // namespace vl::test
