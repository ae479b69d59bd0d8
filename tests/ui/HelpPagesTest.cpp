// The help the build puts beside the programs: every topic a window can
// open is a page there, with the section the window asks for, and the links
// between the pages lead to pages and sections that exist.
#include "ui/HelpTopics.h"
#include "ui/WindowMemory.h"

#include "core/ProgramEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// The program folder of the build (bin/), where the help pages are copied.
const QString kProgramDir = QStringLiteral(VL_PROGRAM_DIR);

QString ReadText(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The ids a page declares.
QSet<QString> IdsOf(const QString &AHtml)
{
    QSet<QString> ids;
    static const QRegularExpression id(uR"re(\sid="([^"]+)")re"_s);
    for (const QRegularExpressionMatch &m : id.globalMatch(AHtml))
        ids.insert(m.captured(1));
    return ids;
}

class HelpPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSaved = ProgramPath;
        ProgramPath = kProgramDir;
    }
    void TearDown() override { ProgramPath = FSaved; }

private:
    QString FSaved;
};

} // namespace

TEST_F(HelpPagesTest, EveryTopicAWindowOpensIsAPageWithItsSection)
{
    for (const THelpTopicEntry &entry : kHelpTopics) {
        const QUrl url = HelpTopicUrl(QString::fromLatin1(entry.Name));
        SCOPED_TRACE(entry.Name);
        const QString file = url.toLocalFile();
        ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        EXPECT_EQ(QFileInfo(file).dir().absolutePath(), QDir(kProgramDir + u"help"_s).absolutePath());
        if (url.hasFragment()) {
            EXPECT_TRUE(IdsOf(ReadText(file)).contains(url.fragment())) << url.toString().toStdString();
        }
    }
}

// Every link to a page of the help names a page of the help folder and,
// with "#", a section of it; style sheets are there too.
TEST_F(HelpPagesTest, LinksBetweenThePagesLeadToPagesAndSectionsThatExist)
{
    const QDir help(kProgramDir + u"help"_s);
    const QStringList pages = help.entryList({u"*.html"_s}, QDir::Files);
    ASSERT_FALSE(pages.isEmpty()) << help.absolutePath().toStdString();
    static const QRegularExpression link(uR"re((?:href|src)="([^":]*)")re"_s);
    int links = 0;
    for (const QString &page : pages) {
        const QString html = ReadText(help.filePath(page));
        for (const QRegularExpressionMatch &m : link.globalMatch(html)) {
            const QString target = m.captured(1);
            const qsizetype hash = target.indexOf(u'#');
            const QString file = hash < 0 ? target : target.left(hash);
            const QString targetPage = file.isEmpty() ? page : file;
            SCOPED_TRACE((page + u" -> "_s + target).toStdString());
            ASSERT_TRUE(pages.contains(targetPage) || (targetPage.endsWith(u".css"_s) && help.exists(targetPage)));
            if (hash >= 0) {
                EXPECT_TRUE(IdsOf(ReadText(help.filePath(targetPage))).contains(target.mid(hash + 1)));
            }
            ++links;
        }
    }
    EXPECT_GT(links, 0);
}

// The Help menu's changelog lies where it looks for it.
TEST_F(HelpPagesTest, TheChangelogLiesBesideThePrograms)
{
    EXPECT_FALSE(ReadText(ProgramPath + u"changelog-e.txt"_s).trimmed().isEmpty());
}
