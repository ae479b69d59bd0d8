// F1 in the task window opens, through the desktop's opener xdg-open, the
// help page of what the window shows, at its section; an opener that finds
// no browser is said in a box.
#include "backup/editor/qt/BackupFormView.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "platform/Thread.h"
#include "ui/WindowMemory.h"
#include "ui/qt/QtWindowMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// An xdg-open of the test's on the PATH: it notes each URL it is given in
// a file and ends with its exit code.
class TFakeOpener {
public:
    TFakeOpener() : FBin(MakeTempDir(u"bin"_s)), FNotes(FBin + u"/opened.txt"_s), FEnv{{"PATH", FBin + u":/usr/bin:/bin"_s}}
    {
        SetExitCode(0);
    }
    void SetExitCode(int ACode) const
    {
        const QString script = FBin + u"/xdg-open"_s;
        WriteBytes(script, "#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(FNotes) + "'\nexit "
                               + QByteArray::number(ACode) + '\n');
        ::chmod(QFile::encodeName(script).constData(), 0755);
    }
    // The URLs opened so far, waiting up to 5 s for the count to reach AAtLeast.
    QList<QUrl> Opened(int AAtLeast) const
    {
        QElapsedTimer timer;
        timer.start();
        QList<QUrl> urls;
        do {
            urls.clear();
            const QByteArray notes = QFile::exists(FNotes) ? ReadBytes(FNotes) : QByteArray();
            for (const QByteArray &line : notes.split('\n'))
                if (!line.isEmpty())
                    urls << QUrl(QString::fromUtf8(line));
            if (urls.size() >= AAtLeast)
                break;
            QTest::qWait(20);
        } while (timer.elapsed() < 5000);
        return urls;
    }

private:
    QString FBin, FNotes;
    TScopedEnv FEnv;
};

} // namespace

TEST(HelpKeyView, F1OpensThePageOfWhatTheTaskWindowShows)
{
    SetDefaultSettings(VlSettings);
    const QString savedPath = ProgramPath;
    // The program folder of the build, which holds the help pages.
    ProgramPath = QStringLiteral(VL_PROGRAM_DIR);
    TMessageRecorder messages;
    const TFakeOpener opener;
    InstallQtHelpViewer();

    TBackupForm f;
    TBackupFormView view(f);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    const struct {
        int Page;
        int Selection;
        bool Ftp;
        const char *Focus; // the widget that has the focus when F1 is pressed
        const char *File;
        const char *Fragment;
    } cases[] = {
        {TBackupForm::kMainPageDirs, TBackupForm::kSelPageSubDirs, false, "BuZiel", "vl-task.html", "budialog"},
        {TBackupForm::kMainPageDirs, TBackupForm::kSelPageSubDirs, true, "BuZiel", "vl-task.html", "ftp"},
        {TBackupForm::kMainPageDirs, TBackupForm::kSelPageSubDirs, false, "DirTreeView", "vl-selections.html", "subdir"},
        {TBackupForm::kMainPageSettings, 0, false, "cbVerify", "vl-settings.html", ""},
        {TBackupForm::kMainPageOptions, 0, false, "cbMail", "vl-options.html", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.File) + "#" + c.Fragment);
        f.pcMain.SetActivePage(c.Page);
        f.pcSelect.SetActivePage(c.Selection);
        f.BuFtp = c.Ftp;
        ProcessMessages();
        auto *focus = view.findChild<QWidget *>(QLatin1String(c.Focus));
        ASSERT_NE(focus, nullptr);
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        const qsizetype before = opener.Opened(0).size();
        QTest::keyClick(focus, Qt::Key_F1);
        const QList<QUrl> urls = opener.Opened(int(before) + 1);
        ASSERT_EQ(urls.size(), before + 1);
        const QUrl url = urls.last();
        EXPECT_EQ(QDir::cleanPath(url.toLocalFile()), QDir::cleanPath(ProgramPath + u"help/"_s + QLatin1String(c.File)));
        EXPECT_EQ(url.fragment(), QLatin1String(c.Fragment));
    }
    QTest::qWait(100);
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join(u'|').toStdString();

    // Without a browser the opener ends with code 3: a box says why, and
    // which page it was.
    opener.SetExitCode(3);
    auto *focus = view.findChild<QWidget *>(u"cbMail"_s);
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_F1);
    QElapsedTimer timer;
    timer.start();
    while (messages.Texts.isEmpty() && timer.elapsed() < 5000)
        QTest::qWait(20);
    ASSERT_EQ(messages.Texts.size(), 1);
    EXPECT_TRUE(messages.Texts[0].startsWith(u"The help page cannot be shown: no web browser is set up to show it"_s))
        << messages.Texts[0].toStdString();
    EXPECT_TRUE(messages.Texts[0].contains(u"vl-options.html"_s)) << messages.Texts[0].toStdString();

    SetHelpOpener(nullptr);
    ProgramPath = savedPath;
}

