#include "core/FileNameMasks.h"
#include "core/TextFilter.h"

#include <gtest/gtest.h>

#include <QString>

namespace vl {
namespace {

QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// A name filter of either kind holding only the picked names.
bool Selects(bool AFileFilter, const QString &AFilterText, const QString &AName)
{
    TTextFilter filter(AFileFilter, true);
    filter.SetMode(TFilterMode::fmInclude);
    filter.SetFilter(AFilterText);
    return filter.MatchesFilter(AName);
}

TEST(FileNameMasksTest, MaskCharactersBecomeSetsOfTheirOwn)
{
    const struct {
        const char *Name;
        const char *Mask;
    } cases[] = {
        {"Makefile", "[M-M][a-a][k-k][e-e][f-f][i-i][l-l][e-e]"},
        {"a[1].txt", "[a-a][[]1].[t-t][x-x][t-t]"},
        {"*?.7", "[*][?].7"},
        {"a|b", "[a-a]?[b-b]"},
        {"!x", "?[x-x]"},
        {"+1.0", "?1.0"},
        {"x!", "[x-x]!"},
        {"v1.", "[v-v]1."},
        {"\u00e9t\u00e9 1,2.ogg", "\u00e9[t-t]\u00e9 1,2.[o-o][g-g][g-g]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileNameToMask(S(c.Name), false), S(c.Mask)) << c.Name;
    EXPECT_EQ(FileNamesToFilter({S("a.b"), S("C")}, false), S("[a-a].[b-b]|[C-C]"));
}

// A filter of file masks reads "name" as "name.*" and a final "." as "no
// extension": a name without extension ends in ".", a final "." is a set.
TEST(FileNameMasksTest, FileMasksMarkTheExtension)
{
    const struct {
        const char *Name;
        const char *Mask;
    } cases[] = {
        {"Makefile", "[M-M][a-a][k-k][e-e][f-f][i-i][l-l][e-e]."},
        {"x,y", "[x-x],[y-y]."},
        {"a.b", "[a-a].[b-b]"},
        {"v1.", "[v-v]1[.]"},
        {"*", "[*]."},
        {".rc", ".[r-r][c-c]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileNameToMask(S(c.Name), true), S(c.Mask)) << c.Name;
}

TEST(FileNameMasksTest, AFilterOfPickedNamesTakesThemAndNoNeighbour)
{
    for (const bool fileFilter : {false, true}) {
        SCOPED_TRACE(fileFilter ? "file masks" : "plain masks");
        // Byte 0xE9 of a name that is not UTF-8 maps to a lone surrogate.
        const QString latin1Name = QStringLiteral("caf") + QChar(0xDCE9);
        const QStringList picked{S("Makefile"), S("a[1].txt"), S("a|b"), S("x,y"), S("!x"),
                                 S("Movie [1080p].mkv"), S("*"), S("v1."), latin1Name};
        const QString filter = FileNamesToFilter(picked, fileFilter);
        for (const QString &name : picked)
            EXPECT_TRUE(Selects(fileFilter, filter, name)) << name.toStdString();
        for (const char *other : {"MAKEFILE", "makefile", "Makefile.bak", "a1.txt", "a[1].TXT", "b", "x", "X,y",
                                  "Movie [1080p].MKV", "Movie 1.mkv", "v1", "any", "x,y.txt"})
            EXPECT_FALSE(Selects(fileFilter, filter, S(other))) << other;
        EXPECT_FALSE(Selects(fileFilter, filter, QStringLiteral("caf") + QChar(0xDCE8)));
        // The separator is written as "?", so "a|b" also takes a name that
        // differs from it just there.
        EXPECT_TRUE(Selects(fileFilter, filter, S("a_b")));
    }
}

// The masks of picked names read back as the names; "?" stands for the
// characters a mask cannot hold; masks a user typed stay as they are.
TEST(FileNameMasksTest, PickedNamesAreShownAsNames)
{
    for (const bool fileFilter : {false, true}) {
        SCOPED_TRACE(fileFilter ? "file masks" : "plain masks");
        const QString latin1Name = QStringLiteral("caf") + QChar(0xDCE9);
        const QStringList picked{S("Makefile"), S("a[1].txt"), S("x,y"), S("Movie [1080p].mkv"), S("*"),
                                 S("v1."),      S(".rc"),      S("a.b"), S("*?.7"),              latin1Name};
        EXPECT_EQ(FilterToFileNames(FileNamesToFilter(picked, fileFilter), fileFilter), picked.join(u'|'));
        EXPECT_EQ(FilterToFileNames(FileNamesToFilter({S("a|b"), S("!x")}, fileFilter), fileFilter), S("a?b|?x"));
        EXPECT_EQ(FilterToFileNames(S("*.txt|[abc]*|a[b-c]d|[a-b]"), fileFilter), S("*.txt|[abc]*|a[b-c]d|[a-b]"));
    }
    // A file mask without a dot takes every extension, one with two a name
    // without extension: neither names one file.
    for (const char *mask : {"readme", "[r-r]eadme", "a.b.", "[a-a].b."}) {
        QString name;
        EXPECT_FALSE(MaskToFileName(S(mask), true, name)) << mask;
    }
    QString name;
    EXPECT_TRUE(MaskToFileName(S("[r-r]eadme"), false, name));
    EXPECT_EQ(name, S("readme"));
    EXPECT_FALSE(MaskToFileName(QString(), false, name));
}

} // namespace
} // namespace vl
