// F1 in the task window opens, through the desktop's URL opener, the help
// page of what the window shows, at its section.
#include "backup/qt/BackupFormView.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "platform/Thread.h"
#include "ui/WindowMemory.h"
#include "ui/qt/QtWindowMemory.h"

#include <QDesktopServices>
#include <QDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Takes the URLs the desktop would open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;

public Q_SLOTS:
    void Open(const QUrl &AUrl) { Urls << AUrl; }
};

} // namespace

TEST(HelpKeyView, F1OpensThePageOfWhatTheTaskWindowShows)
{
    SetDefaultSettings(VlSettings);
    const QString savedPath = ProgramPath;
    // The program folder of the build, which holds the help pages.
    ProgramPath = QStringLiteral(VL_PROGRAM_DIR);
    TMessageRecorder messages;
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"file"_s, &catcher, "Open");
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
        catcher.Urls.clear();
        QTest::keyClick(focus, Qt::Key_F1);
        ASSERT_EQ(catcher.Urls.size(), 1);
        const QUrl url = catcher.Urls[0];
        EXPECT_EQ(QDir::cleanPath(url.toLocalFile()), QDir::cleanPath(ProgramPath + u"help/"_s + QLatin1String(c.File)));
        EXPECT_EQ(url.fragment(), QLatin1String(c.Fragment));
    }
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join(u'|').toStdString();

    QDesktopServices::unsetUrlHandler(u"file"_s);
    SetHelpOpener(nullptr);
    ProgramPath = savedPath;
}

#include "HelpKeyViewTest.moc"
