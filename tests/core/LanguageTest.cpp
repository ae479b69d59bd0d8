/*
 * Exercises language choice end to end: small gettext catalogues are compiled into a temporary
 * folder, a language is picked from the command line, the stored setting or the locale variables,
 * and the texts, number formats, settings file and language menu are checked. The language state
 * and the settings file name are shared by the whole process, so the fixture clears the locale
 * variables before a test and goes back to English after it. Tests that need catalogues call
 * InitLanguage first, to fix the settings file and the language, and then BindTextDomains, to
 * point lookups at the compiled folder. The last two tests work as a pair, the first starting this
 * same program again to run the second in a bare environment.
 */
#include "core/Language.h"

#include "common/TestUtils.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/NumberUtils.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLibraryInfo>
#include <QProcess>
#include <QTranslator>

#include <clocale>

namespace vl {
namespace {

using test::MakeTempDir;
using test::WriteBytes;

// Carries the catalogue folder from the parent test to its child process. When it is unset, the
// child test skips itself.
constexpr const char *kChildDirVar = "VELKOR_LANGUAGE_CHILD_DIR";
const char *const kText = "Language test text";
const char *const kDialogText = "Dialog test text";
const char *const kUnitText = "Unit test text";

// A small catalogue set made with msgfmt: German and French for the
// program's domain, German for the dialogs and for an added domain.
QString MakeCatalogues()
{
    const QString dir = MakeTempDir(QStringLiteral("lang"));
    const auto compile = [&](const QString &code, const QString &domain, const QList<std::pair<const char *, QString>> &entries) {
        // The entry with the empty msgid is the catalogue header. It declares UTF-8, which the
        // umlauts in the entries need, and it is also what a plain gettext lookup of an empty text
        // would return.
        QByteArray po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
        for (const auto &[id, str] : entries)
            po += "\nmsgid \"" + QByteArray(id) + "\"\nmsgstr \"" + str.toUtf8() + "\"\n";
        const QString out = dir + QStringLiteral("/locale/") + code + QStringLiteral("/LC_MESSAGES/");
        QDir().mkpath(out);
        // Code and domain are both part of the name, as in "dedefault.po" and "deunits.po", so the
        // sources of one set do not overwrite each other.
        const QString poFile = dir + QLatin1Char('/') + code + domain + QStringLiteral(".po");
        WriteBytes(poFile, po);
        // Needs msgfmt on the search path. If it can't be started or reports an error, the result
        // is not 0 and the failure is recorded here, while the remaining catalogues are still
        // tried.
        EXPECT_EQ(QProcess::execute(QStringLiteral("msgfmt"), {QStringLiteral("-o"), out + domain + QStringLiteral(".mo"), poFile}), 0);
    };
    compile(QStringLiteral("de"), QStringLiteral("default"),
            {{kText, QStringLiteral("Sprachtest für Größen")}, {"&System default", QStringLiteral("&Systemstandard")}});
    compile(QStringLiteral("fr"), QStringLiteral("default"), {{kText, QStringLiteral("Test de langue")}});
    compile(QStringLiteral("de"), QStringLiteral("dialogs"), {{kDialogText, QStringLiteral("Dialogtest")}});
    // This domain translates kText as well, with a different result, so a test can tell which
    // domain answered when both know a text.
    compile(QStringLiteral("de"), QStringLiteral("units"),
            {{kUnitText, QStringLiteral("Einheitentest")}, {kText, QStringLiteral("Zweitrangig")}});
    return dir;
}

class LanguageTest : public testing::Test {
protected:
    // Keeps the locale of the machine that runs the tests out of the results. A test that wants a
    // session language sets the variables itself.
    void SetUp() override
    {
        FEnv.Set("LC_ALL", nullptr);
        FEnv.Set("LC_MESSAGES", nullptr);
        FEnv.Set("LANG", nullptr);
        FEnv.Set("LANGUAGE", nullptr);
    }
    // Later tests of this process see the English source texts again.
    void TearDown() override
    {
        // A test's handler may refer to its local variables, as the counting one does, and those
        // are gone by now. It is dropped before the language changes again.
        SetRetranslateHandler(nullptr);
        UseLanguage(QStringLiteral("en"));
    }

    // Being a member, it outlives the test body and TearDown, so changes made through it anywhere
    // in a test share one object.
    test::TScopedEnv FEnv;
};

// Sizes show the decimal separator of the language in use, also on a
// desktop of another language, and sizes typed so read back.
TEST_F(LanguageTest, SizesFollowTheLanguageInUse)
{
    // Starts from known settings, so the decimal comma expected for German and French has to come
    // from UseLanguage.
    SetFormatSettings(TFormatSettings::Invariant());
    const struct {
        const char *Lang;
        const char *Size;
    } cases[] = {{"de", "65,91 GiB"}, {"en", "65.91 GiB"}, {"fr", "65,91 GiB"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Lang);
        UseLanguage(QLatin1String(c.Lang));
        EXPECT_EQ(FormatByteSize(70770323619, false), QLatin1String(c.Size));
        int64_t typed = 0;
        // The text is built with the separator in use, "1,5 KiB" in German and "1.5 KiB" in
        // English, and both must give 1.5 * 1024 = 1536.
        EXPECT_TRUE(TryStrToByteSize(QStringLiteral("1") + FormatSettings().DecimalSeparator + QStringLiteral("5 KiB"), typed));
        EXPECT_EQ(typed, 1536);
    }
}

TEST_F(LanguageTest, SwitchingTakesEffectAtOnce)
{
    const QString dir = MakeCatalogues();
    // Has to come before the first ChangeLanguage, which stores the choice in the settings file
    // named here. ConfigFileName returns that same file further down.
    InitLanguage(dir + QLatin1Char('/'), QStringLiteral("Velkor.cfg"), {}, {});
    BindTextDomains(dir + QStringLiteral("/locale/"));
    int retranslated = 0;
    // Each of the three switches below must call this exactly once, hence the count of 3 checked
    // after the return to English.
    SetRetranslateHandler([&] { ++retranslated; });

    ChangeLanguage(QStringLiteral("de"));
    EXPECT_EQ(Tr(kText), QStringLiteral("Sprachtest für Größen"));
    EXPECT_EQ(TrDomain(kDialogsDomain, kDialogText), QStringLiteral("Dialogtest"));
    ChangeLanguage(QStringLiteral("fr"));
    EXPECT_EQ(Tr(kText), QStringLiteral("Test de langue"));
    EXPECT_EQ(TrDomain(kDialogsDomain, kDialogText), QLatin1String(kDialogText)) << "no French dialogs catalogue";
    EXPECT_EQ(ReadIniString(ConfigFileName(), QStringLiteral("Language"), QStringLiteral("LangID"), QString()),
              QStringLiteral("fr"));
    ChangeLanguage(QStringLiteral("en"));
    EXPECT_EQ(Tr(kText), QLatin1String(kText));
    EXPECT_EQ(retranslated, 3);

    // The session's language; the choice is stored as empty.
    FEnv.Set("LANG", "de_DE.UTF-8");
    // An empty code means "follow the session", so LANG is set just before. The texts turn German
    // while CurrentLangCode stays empty.
    ChangeLanguage(QString());
    EXPECT_EQ(Tr(kText), QStringLiteral("Sprachtest für Größen"));
    EXPECT_EQ(CurrentLangCode(), QString());
    TMemIniFile cfg(ConfigFileName());
    // An empty stored value and a missing key would read alike with an empty default. This check
    // and the "?" default below tell them apart.
    EXPECT_TRUE(cfg.ValueExists(QStringLiteral("Language"), QStringLiteral("LangID")));
    EXPECT_EQ(cfg.ReadString(QStringLiteral("Language"), QStringLiteral("LangID"), QStringLiteral("?")), QString());
}

TEST_F(LanguageTest, AddedDomainsServeTextsTheDefaultDomainLacks)
{
    const QString dir = MakeCatalogues();
    InitLanguage(dir + QLatin1Char('/'), QStringLiteral("Velkor.cfg"), {QStringLiteral("units")}, {QStringLiteral("/lang:de")});
    BindTextDomains(dir + QStringLiteral("/locale/"));
    EXPECT_EQ(Tr(kUnitText), QStringLiteral("Einheitentest"));
    EXPECT_EQ(Tr(kText), QStringLiteral("Sprachtest für Größen")) << "the default domain comes first";
    EXPECT_EQ(Tr(""), QString()) << "an empty text, not the catalogue's header";
}

// Counts the language changes the application object is told about.
class LanguageChangeCounter : public QObject {
public:
    int Count = 0;
    // Returns false so that the event still reaches the application object. The filter only
    // watches.
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::LanguageChange)
            ++Count;
        return false;
    }
};

// The Designer forms show their texts through QCoreApplication::translate.
TEST_F(LanguageTest, FormTextsComeFromTheCatalogues)
{
    const QString dir = MakeCatalogues();
    InitLanguage(dir + QLatin1Char('/'), QStringLiteral("Velkor.cfg"), {QStringLiteral("units")}, {QStringLiteral("/lang:de")});
    BindTextDomains(dir + QStringLiteral("/locale/"));
    EXPECT_EQ(QCoreApplication::translate("AnyForm", kText), Tr(kText));
    // The comparison above would also hold if both calls gave back the English source, so this
    // makes sure a translation took place.
    EXPECT_NE(QCoreApplication::translate("AnyForm", kText), QLatin1String(kText));
    EXPECT_EQ(QCoreApplication::translate("AnyForm", kUnitText), QStringLiteral("Einheitentest"));
    EXPECT_EQ(QCoreApplication::translate("AnyForm", "Not in any catalogue"), QStringLiteral("Not in any catalogue"));
    EXPECT_EQ(QCoreApplication::translate("AnyForm", ""), QString());
    // Qt's own buttons and dialogs speak the language too, from Qt's
    // catalogue (scripts/install-deps installs it).
    const auto qtText = [](const char *code) {
        // Loads Qt's own catalogue directly and never installs it, so the expected text is
        // obtained without the code under test.
        QTranslator qt;
        EXPECT_TRUE(qt.load(QStringLiteral("qtbase_") + QLatin1String(code),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            << code;
        return qt.translate("QPlatformTheme", "Cancel");
    };
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), qtText("de"));
    // Shows that the German text differs from the source. Otherwise the check above would pass
    // with no translation at all.
    EXPECT_NE(qtText("de"), QStringLiteral("Cancel"));

    // A switch tells the windows, and their texts follow.
    LanguageChangeCounter counter;
    // Installed after InitLanguage so that only the two switches below, to French and to English,
    // are counted.
    QCoreApplication::instance()->installEventFilter(&counter);
    ChangeLanguage(QStringLiteral("fr"));
    EXPECT_EQ(QCoreApplication::translate("AnyForm", kText), QStringLiteral("Test de langue"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), qtText("fr"));
    ChangeLanguage(QStringLiteral("en"));
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_EQ(QCoreApplication::translate("AnyForm", kText), QLatin1String(kText));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(counter.Count, 2);
}

TEST_F(LanguageTest, SystemLanguageFromLocaleVariables)
{
    struct TCase {
        const char *LcAll, *LcMessages, *Lang, *Expected;
    };
    // The rows fix the order of precedence: LC_ALL, then LC_MESSAGES, then LANG. Territory,
    // charset and modifier are cut off, so "de_AT.UTF-8@euro" gives "de". A language without texts
    // falls back to "en", and "C" in LC_ALL gives "en" even when LANG is German.
    const TCase cases[] = {
        {"de_AT.UTF-8@euro", "fr_FR.UTF-8", "it_IT.UTF-8", "de"},
        {nullptr, "fr_FR.UTF-8", "it_IT.UTF-8", "fr"},
        {nullptr, nullptr, "pt_BR", "pt"},
        {nullptr, nullptr, "he_IL.UTF-8", "en"}, // no Hebrew texts
        {nullptr, nullptr, "nb_NO.UTF-8", "no"},
        {"C", nullptr, "de_DE.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},
    };
    for (const TCase &c : cases) {
        FEnv.Set("LC_ALL", c.LcAll);
        FEnv.Set("LC_MESSAGES", c.LcMessages);
        FEnv.Set("LANG", c.Lang);
        // A null variable can be streamed here because googletest prints a null pointer as
        // "(null)".
        EXPECT_EQ(SystemLanguageCode(), QLatin1String(c.Expected)) << c.LcAll << " " << c.LcMessages << " " << c.Lang;
    }
}

TEST_F(LanguageTest, ConfigFileFromCommandLine)
{
    const QString base = MakeTempDir(QStringLiteral("cfg")) + QLatin1Char('/');
    const QString cwd = QDir::currentPath() + QLatin1Char('/');
    FEnv.Set("VL_TEST_SETTINGS", base.toUtf8().constData());
    struct TCase {
        QString Path;
        QStringList Args;
        QString Expected;
    };
    // An absolute settings path is used as it stands, a relative one goes below the
    // application-data folder. With "/portable" the file lies under the program folder and takes
    // its base name from "/ini:", so "cfg/my.ini" gives "cfg/my.cfg". Without it only the folder
    // of "/ini:" counts: "/set/my.ini" gives "/set/Velkor.cfg", and a bare "my.ini" changes
    // nothing. A relative folder is resolved against the current folder, and an unset %variable%
    // expands to nothing.
    const TCase cases[] = {
        {base, {}, base + QStringLiteral("Velkor.cfg")},
        {QStringLiteral("Velkor6/"), {}, AppDataDirectory() + QStringLiteral("/Velkor6/Velkor.cfg")},
        {base, {QStringLiteral("/portable")}, ProgramPath + QStringLiteral("Velkor.cfg")},
        {base, {QStringLiteral("-p")}, ProgramPath + QStringLiteral("Velkor.cfg")},
        {base, {QStringLiteral("/portable"), QStringLiteral("/ini:cfg/my.ini")}, ProgramPath + QStringLiteral("cfg/my.cfg")},
        {base, {QStringLiteral("/portable"), QStringLiteral("/ini:my.ini")}, ProgramPath + QStringLiteral("my.cfg")},
        {base, {QStringLiteral("/ini:/set/my.ini")}, QStringLiteral("/set/Velkor.cfg")},
        {base, {QStringLiteral("/INI:/set/dir/")}, QStringLiteral("/set/dir/Velkor.cfg")},
        {base, {QStringLiteral("/ini:my.ini")}, base + QStringLiteral("Velkor.cfg")},
        {base, {QStringLiteral("/ini:sub/../cfg/my.ini")}, cwd + QStringLiteral("cfg/Velkor.cfg")},
        {base, {QStringLiteral("/ini:%VL_TEST_SETTINGS%%VL_TEST_UNSET%x/my.ini")}, base + QStringLiteral("x/Velkor.cfg")},
        // A path argument is no option, even one that starts with "/".
        {base, {QStringLiteral("/tasks/p.buj")}, base + QStringLiteral("Velkor.cfg")},
    };
    for (const TCase &c : cases) {
        InitLanguage(c.Path, QStringLiteral("Velkor.cfg"), {}, c.Args);
        EXPECT_EQ(ConfigFileName(), c.Expected) << c.Args.join(QLatin1Char(' ')).toStdString();
    }
    // Left over from the second row, the only one with a relative path. The absolute paths in the
    // rows after it did not replace it.
    EXPECT_EQ(SettingsSubPath, QStringLiteral("Velkor6/"));

    // A stored choice is used and replaced by a later one.
    FEnv.Set("LANG", "fr_FR.UTF-8");
    // "itx" is no exact code but is accepted as "it". Being unusual, it also shows later whether
    // anything has rewritten the file.
    WriteIniString(base + QStringLiteral("Velkor.cfg"), QStringLiteral("Language"), QStringLiteral("LangID"), QStringLiteral("itx"));
    InitLanguage(base, QStringLiteral("Velkor.cfg"), {}, {});
    EXPECT_EQ(CurrentLangCode(), QStringLiteral("it"));
    EXPECT_TRUE(SaveLanguageChoice());

    // "/lang:" wins over it and is not stored, nor is a later choice.
    InitLanguage(base, QStringLiteral("Velkor.cfg"), {}, {QStringLiteral("/lang:es_ES")});
    EXPECT_EQ(CurrentLangCode(), QStringLiteral("es"));
    EXPECT_FALSE(SaveLanguageChoice());
    ChangeLanguage(QStringLiteral("de"));
    EXPECT_EQ(CurrentLangCode(), QStringLiteral("de"));
    // The raw value is still there, so neither resolving it to "it" nor the SaveLanguageChoice
    // call above has normalised it.
    EXPECT_EQ(ReadIniString(base + QStringLiteral("Velkor.cfg"), QStringLiteral("Language"), QStringLiteral("LangID"), QString()),
              QStringLiteral("itx"));

    // Without any choice: the session's language.
    InitLanguage(MakeTempDir(QStringLiteral("none")), QStringLiteral("Velkor.cfg"), {}, {});
    EXPECT_EQ(CurrentLangCode(), QStringLiteral("fr"));

    // Without an application-data folder (an account whose home is "/") the
    // settings folder is the program folder, never one below the current
    // folder.
    FEnv.Set("XDG_CONFIG_HOME", nullptr);
    // XDG_CONFIG_HOME takes precedence over HOME, so both have to be changed to leave no
    // application-data folder.
    FEnv.Set("HOME", "/");
    InitLanguage(QStringLiteral("Velkor6/"), QStringLiteral("Velkor.cfg"), {}, {});
    EXPECT_EQ(ConfigFileName(), ProgramPath + QStringLiteral("Velkor.cfg"));
}

// A menu whose items are plain records.
class TFakeMenu : public ILanguageMenu {
public:
    struct TItem {
        QString Caption;
        // Items with the same number other than 0 exclude each other. 0 means the item belongs to
        // no group.
        int Group = 0;
        int Tag = 0;
        bool Checked = false;
        std::function<void()> OnClick;
    };
    QList<TItem> Items;

    int ItemCount() const override { return int(Items.size()); }
    // Later items move down by one, so a caller that deletes several has to allow for the shifted
    // indexes.
    void DeleteItem(int Index) override { Items.removeAt(Index); }
    void AddSeparator() override
    {
        TItem separator;
        separator.Caption = QStringLiteral("-");
        Items.append(separator);
    }
    void AddRadioItem(const QString &Caption, int GroupIndex, int Tag, bool Checked, std::function<void()> OnClick) override
    {
        // The values are matched to TItem by position, so the order of its fields must not change.
        // Adding a checked item does not uncheck the others in its group.
        Items.append({Caption, GroupIndex, Tag, Checked, std::move(OnClick)});
    }
    // Acts like a radio group: checking an item first clears the others in its group, while
    // unchecking touches that item alone. Index must be valid.
    void SetItemChecked(int Index, bool Checked) override
    {
        for (TItem &item : Items)
            if (Checked && item.Group != 0 && item.Group == Items[Index].Group)
                item.Checked = false;
        Items[Index].Checked = Checked;
    }
    QStringList Captions() const
    {
        QStringList list;
        for (const TItem &item : Items)
            list << (item.Checked ? QStringLiteral("*") : QString()) + item.Caption;
        return list;
    }
};

TEST_F(LanguageTest, LanguageListAndMenu)
{
    const QString dir = MakeCatalogues();
    // Mixes what the parser has to cope with: comments, blank lines, leading blanks, a trailing
    // comment and CRLF ends. The lines lacking a code or a name are dropped, which leaves German,
    // French and Portuguese.
    WriteBytes(dir + QStringLiteral("/Language.cfg"),
               "# installed languages\r\n\r\nde=German\r\n  fr = French # comment\r\npt_BR=Portugu\xC3\xAAs (Brasil) # test\r\n"
               "=No code\r\nit=\r\n#es=Spanish\r\n");
    // The translated list, in UTF-16 with its mark.
    const QString translated = QStringLiteral("de=Deutsch\nfr=Französisch\nes=Spanisch\n");
    // UTF-16 with the low byte first: the mark is FF FE, and the loop below writes each unit in
    // the same order.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : translated)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // The translated list has Spanish, which the main list lacks, and no Portuguese. The menu
    // below must therefore not gain Spanish, and Portuguese must keep its own name.
    WriteBytes(dir + QStringLiteral("/locale/de/LC_MESSAGES/Language.cfg"), utf16);

    TLanguageList list(dir, QStringLiteral("Language.cfg"));
    // Three languages plus the system default at index 0. The rest are sorted by name, which puts
    // Portuguese at 3.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Name(3), QStringLiteral("Português (Brasil)"));
    EXPECT_EQ(list.GetLangCode(3), QStringLiteral("pt"));

    TFakeMenu menu;
    // Stands for an entry the list does not own. It must stay first and untouched through every
    // rebuild and after the list is detached.
    menu.AddRadioItem(QStringLiteral("Own"), 0, 0, false, {});
    list.SetMenu(&menu);
    EXPECT_EQ(menu.Captions(), (QStringList{QStringLiteral("Own"), QStringLiteral("-"), QStringLiteral("*&System default"),
                                            QStringLiteral("French"), QStringLiteral("German"), QStringLiteral("Português (Brasil)")}));

    // Names in German (the "&System default" item from the catalogue),
    // sorted again, the menu rebuilt in place, German checked.
    BindTextDomains(dir + QStringLiteral("/locale/"));
    // Must come before the names are loaded, because the rebuilt menu takes its "&System default"
    // caption from the catalogue in use.
    UseLanguage(QStringLiteral("de"));
    EXPECT_TRUE(list.LoadLanguageNames(QStringLiteral("de")));
    EXPECT_EQ(menu.Captions(), (QStringList{QStringLiteral("Own"), QStringLiteral("-"), QStringLiteral("&Systemstandard"),
                                            QStringLiteral("*Deutsch"), QStringLiteral("Französisch"),
                                            QStringLiteral("Português (Brasil)")}));
    EXPECT_EQ(list.LanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("Deutsch"));
    // An empty code has no translated list to load, and the German selection stays as it was.
    EXPECT_FALSE(list.LoadLanguageNames(QString()));
    EXPECT_EQ(list.LanguageCode(), QStringLiteral("de"));

    // A click reports the code with the menu and moves the check mark.
    ILanguageMenu *sender = nullptr;
    QString clicked;
    list.SetOnLanguageItemClick([&](ILanguageMenu *s, const TLangCodeString &code) { sender = s, clicked = code; });
    // The menu now holds Own, the separator, the system default, Deutsch and Französisch, so index
    // 4 is French and index 3 the item checked until now.
    menu.Items[4].OnClick();
    EXPECT_EQ(sender, &menu);
    EXPECT_EQ(clicked, QStringLiteral("fr"));
    EXPECT_TRUE(menu.Items[4].Checked);
    EXPECT_FALSE(menu.Items[3].Checked);

    // No translated list: English names, and the code is still selected.
    EXPECT_FALSE(list.LoadLanguageNames(QStringLiteral("fr")));
    EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("French"));

    // Detaching removes the separator and the language items. The menu is declared after the list
    // and so is destroyed first, which is why it is detached before the test ends.
    list.SetMenu(nullptr);
    EXPECT_EQ(menu.Captions(), QStringList{QStringLiteral("Own")});
}

// Under cron or `env -i` the locale is "C", where gettext would ignore the
// chosen language. A child of this test program runs with an empty
// environment and checks that a stored choice still applies.
TEST_F(LanguageTest, ChosenLanguageAppliesInEmptyEnvironment)
{
    const QString dir = MakeCatalogues();
    WriteIniString(dir + QStringLiteral("/Velkor.cfg"), QStringLiteral("Language"), QStringLiteral("LangID"), QStringLiteral("de"));
    QProcess child;
    QProcessEnvironment env; // nothing inherited
    env.insert(QLatin1String(kChildDirVar), dir);
    test::AddSanitizerOptions(env);
    child.setProcessEnvironment(env);
    // Puts error output into the same text, so a failure message below shows all the child
    // printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The DISABLED_ prefix keeps the child test out of ordinary runs, so the flag is needed to run
    // it and the filter limits the run to that one test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=LanguageTest.DISABLED_ChildInEmptyEnvironment")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped test also ends with exit code 0, so only the OK line proves that the child really
    // made its checks.
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] LanguageTest.DISABLED_ChildInEmptyEnvironment")))
        << output.toStdString();
}

// Runs only as the child of the test above.
TEST_F(LanguageTest, DISABLED_ChildInEmptyEnvironment)
{
    const QString dir = qEnvironmentVariable(kChildDirVar);
    // Reached when someone runs the disabled tests directly: without the parent there is no
    // catalogue folder to use.
    if (dir.isEmpty())
        GTEST_SKIP() << "runs as the child of ChosenLanguageAppliesInEmptyEnvironment";
    // A null locale only asks for the current one and changes nothing. It is asked before
    // InitLanguage, since in any other locale the checks below would not prove the point.
    ASSERT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C") << "the child should start in the C locale";
    InitLanguage(dir + QLatin1Char('/'), QStringLiteral("Velkor.cfg"), {}, {});
    BindTextDomains(dir + QStringLiteral("/locale/"));
    EXPECT_EQ(CurrentLangCode(), QStringLiteral("de"));
    EXPECT_EQ(Tr(kText), QStringLiteral("Sprachtest für Größen"));
    EXPECT_EQ(TrDomain(kDialogsDomain, kDialogText), QStringLiteral("Dialogtest"));
}

} // namespace
} // namespace vl
