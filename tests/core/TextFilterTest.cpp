/*
 * Checks wildcard masks first and then the filter built around mask lists and regular expressions,
 * mostly through tables of pattern, text and expected result. A mask has to cover the whole text,
 * whereas an expression may match anywhere in it. A TTextFilter is set up by choosing the kind,
 * then the filter text, then the mode, and is asked through MatchesFilter. The later tests cover
 * what the filter stores, what it falls back to after a rejected value, and what Reset and Assign
 * keep.
 */
#include "core/Masks.h"
#include "core/TextFilter.h"

#include <gtest/gtest.h>

#include <QString>

namespace vl {
namespace {

// The tables hold UTF-8 literals. Decoding them here gives UTF-16, so a character such as U+1F600
// becomes two QChar units, which the "?" rows rely on.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// --- Wildcard masks ------------------------------------------------------

struct MaskCase {
    const char *Mask;
    const char *Text;
    // Holds for both ways of matching, the TMask object and the free function.
    bool Expected;
};

TEST(MasksTest, MatchesWholeText)
{
    // Some sets are easy to misread. "[a-c-e]" is the range a-c, a plain "-" and the letter e, so
    // "-" matches and "d" does not. "[a-am-m]" is two one-letter ranges, and as those keep their
    // case, "A" fails although "[a-c]" accepts "B".
    const MaskCase cases[] = {
        {"*", "", true},
        {"*", "anything.txt", true},
        {"", "", true},
        {"", "a", false},
        {"a*", "abc", true},
        {"a*", "xabc", false},          // anchored at the start
        {"*c", "abcx", false},          // and at the end
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXcYYb", false},
        {"*.txt", "notes.TXT", true},   // a-z ignore case
        {"*.TXT", "notes.txt", true},
        {"?", "", false},
        {"?", "x", true},
        {"??", "x", false},
        {"a?c", "abc", true},
        {"*ab", "aab", true},           // "*" must give back characters
        {"*aab", "aaab", true},
        {"*a*a", "baaba", true},
        {"[abc]x", "bx", true},
        {"[abc]x", "dx", false},
        {"[a-c]", "B", true},           // ranges ignore case for letters
        {"[A-C]", "b", true},
        {"[!a-c]", "B", false},
        {"[!a-c]", "d", true},
        {"[!a-c]", "", false},          // a set takes exactly one character
        {"[m-m]", "m", true},           // a one-letter range keeps its case
        {"[m-m]", "M", false},
        {"[M-M]x", "MX", true},
        {"[!m-m]", "M", true},
        {"[!m-m]", "m", false},
        {"[a-am-m]", "A", false},
        {"[a-]", "-", true},            // trailing "-" is a plain character
        {"[a-c-e]", "-", true},
        {"[a-c-e]", "d", false},
        {"[*?]", "?", true},            // wildcards are plain inside a set
        {"[*?]", "x", false},
        {"]", "]", true},
        {"\u00e9", "\u00c9", false},    // other letters match exactly
        {"\u00e9*", "\u00e9t\u00e9", true},
        {"?", "\U0001F600", true},      // one code point, not two units
        {"??", "\U0001F600", false},
        {"[\U0001F600]", "\U0001F600", true},
    };
    for (const MaskCase &c : cases) {
        const TMask mask(S(c.Mask));
        // ASSERT ends the whole test at the first mask that is refused, because an invalid mask
        // would make the checks below meaningless.
        ASSERT_TRUE(mask.IsValid()) << c.Mask;
        EXPECT_EQ(mask.Matches(S(c.Text)), c.Expected) << c.Mask << " / " << c.Text;
        // The free function takes the text first and the mask second. Swapping them still
        // compiles, as both are strings.
        EXPECT_EQ(MatchesMask(S(c.Text), S(c.Mask)), c.Expected) << c.Mask << " / " << c.Text;
    }
}

TEST(MasksTest, LoneSurrogateIsOneCharacter)
{
    // Byte 0xE9 of a non-UTF-8 file name maps to U+DCE9.
    const QString name = QStringLiteral("a") + QChar(0xDCE9) + QStringLiteral("b");
    EXPECT_TRUE(MatchesMask(name, QStringLiteral("a?b")));
    EXPECT_TRUE(MatchesMask(name, QStringLiteral("*b")));
    EXPECT_FALSE(MatchesMask(name, QStringLiteral("a??b")));
}

TEST(MasksTest, InvalidSets)
{
    // A set must be closed and must have a first member, which can be neither "]" nor "-". In
    // "[]]x" the first "]" therefore leaves an empty set, and the mask is refused.
    for (const char *m : {"[a", "x[", "[!", "[]", "[!]", "[]]x", "[-a]", "[!-a]", "*.[ab"}) {
        EXPECT_FALSE(IsValidMask(S(m))) << m;
        const TMask mask(S(m));
        // An invalid TMask can still be asked and matches nothing, while MatchesMask throws for
        // the same mask. Callers of the free function have to be ready for the exception.
        EXPECT_FALSE(mask.Matches(QStringLiteral("a"))) << m;
        EXPECT_THROW(MatchesMask(QStringLiteral("a"), S(m)), EMaskException) << m;
    }
    // "[a]]" is the set [a] followed by a plain "]". "!" and "+" are ordinary characters to a
    // mask; they gain a meaning only in a filter list.
    for (const char *m : {"[ab]", "[!a]", "[a-]", "[a]]", "!", "+"})
        EXPECT_TRUE(IsValidMask(S(m))) << m;
}

TEST(MasksTest, ManyStarsDoNotBacktrackExponentially)
{
    // With naive backtracking this takes far longer than any test time-out.
    QString mask;
    for (int i = 0; i < 40; ++i)
        mask += QStringLiteral("*a");
    // The text holds no b, so the last part can never match. A matcher that retried every
    // placement of the 40 earlier stars over 5000 letters would not finish, and adding one b at
    // the end must make the same mask succeed.
    mask += QStringLiteral("*b");
    const QString text(5000, QLatin1Char('a'));
    EXPECT_FALSE(MatchesMask(text, mask));
    EXPECT_TRUE(MatchesMask(text + QLatin1Char('b'), mask));
}

// --- Text filter -----------------------------------------------------------

struct FilterCase {
    // The first two fields go to the constructor, the others to the setters. IsFile turns on the
    // extension rules for masks, and the rows that set IgnoreCase are all regular expressions,
    // since masks ignore the case of a-z anyway.
    bool IsFile;
    bool IgnoreCase;
    bool Regular;
    TFilterMode Mode;
    const char *Filter;
    const char *Text;
    bool Expected;
};

constexpr TFilterMode kIn = TFilterMode::fmInclude;
constexpr TFilterMode kEx = TFilterMode::fmExclude;
constexpr TFilterMode kOff = TFilterMode::fmOff;

TEST(TextFilterTest, MatchesFilterTable)
{
    // A leading "+" makes the list an AND list, and "!" negates a single token. For "+*a*|!*b*"
    // the text "xab" passes the first token but fails the second, so the whole filter fails.
    // Exclude inverts the final result of the list, not each token: "||" matches nothing, and so
    // lets "x" through when excluded.
    const FilterCase cases[] = {
        // Off passes everything, whatever the filter.
        {true, false, false, kOff, "*.txt", "a.pdf", true},
        {false, false, true, kOff, "^x", "abc", true},
        // OR list in a file filter.
        {true, false, false, kIn, "*.txt|*.doc", "a.TXT", true},
        {true, false, false, kIn, "*.txt|*.doc", "b.doc", true},
        {true, false, false, kIn, "*.txt|*.doc", "a.pdf", false},
        // AND list: every token must match.
        {false, false, false, kIn, "+*a*|!*b*", "xa", true},
        {false, false, false, kIn, "+*a*|!*b*", "xab", false},
        {false, false, false, kIn, "+*a*|!*b*", "xy", false},
        // Negation.
        {true, false, false, kIn, "!*.tmp", "a.log", true},
        {true, false, false, kIn, "!*.tmp", "a.tmp", false},
        // "*." selects names without extension.
        {true, false, false, kIn, "*.", "README", true},
        {true, false, false, kIn, "*.", "a.txt", false},
        {true, false, false, kIn, "!*.", "README", false},
        {true, false, false, kIn, "*.*", "README", false},
        {false, false, false, kIn, "*.", "README", false},   // only file filters
        // A mask without extension in a file filter covers all extensions.
        {true, false, false, kIn, "data", "data.bin", true},
        {true, false, false, kIn, "data", "data", false},
        // Exclude inverts.
        {true, false, false, kEx, "*.bak", "x.bak", false},
        {true, false, false, kEx, "*.bak", "x.txt", true},
        // Empty tokens are ignored, at any place and in both list kinds.
        {false, false, false, kIn, "|tmp", "other", false},
        {false, false, false, kIn, "|tmp", "tmp", true},
        {false, false, false, kEx, "|tmp", "other", true},
        {false, false, false, kEx, "|tmp", "tmp", false},
        {false, false, false, kIn, "a||b|", "b", true},
        {false, false, false, kIn, "a||b|", "c", false},
        {false, false, false, kIn, "+|*a*||*b*", "ab", true},
        {false, false, false, kIn, "+|*a*||*b*", "a", false},
        {true, false, false, kIn, "|*.tmp", "a.log", false},
        {true, false, false, kIn, "|*.tmp", ".hidden", false},
        // Only empty tokens: OR matches nothing, AND has nothing that fails.
        {false, false, false, kIn, "|", "x", false},
        {false, false, false, kEx, "||", "x", true},
        {false, false, false, kIn, "+", "x", true},
        {false, false, false, kIn, "+||", "x", true},
        // Regular expressions: searched anywhere, caseless only on request.
        {false, false, true, kIn, "^tmp", "tmpfile", true},
        {false, false, true, kIn, "^tmp", "TMPfile", false},
        {false, true, true, kIn, "^tmp", "TMPfile", true},
        {false, false, true, kIn, "ile", "tmpfile", true},
        {false, false, true, kIn, "^ile", "tmpfile", false},
        {false, true, true, kIn, "\u00e9t\u00e9", "\u00c9T\u00c9.txt", true},
        {false, false, true, kEx, "\\.bak$", "x.bak", false},
        {false, false, true, kEx, "\\.bak$", "x.bakx", true},
        {false, false, true, kIn, "", "anything", true},      // stored as "."
    };
    for (const FilterCase &c : cases) {
        TTextFilter f(c.IsFile, c.IgnoreCase);
        // The kind has to be chosen before the text, because SetFilter checks and stores its value
        // as a mask list or as an expression according to the current kind.
        f.SetRegular(c.Regular);
        f.SetFilter(S(c.Filter));
        f.SetMode(c.Mode);
        EXPECT_EQ(f.MatchesFilter(S(c.Text)), c.Expected)
            << "filter '" << c.Filter << "' text '" << c.Text << "' file " << c.IsFile << " regexp " << c.Regular
            << " mode " << int(c.Mode);
    }
}

TEST(TextFilterTest, NewFilterPassesEverything)
{
    TTextFilter f(true, false);
    EXPECT_EQ(f.Mode(), TFilterMode::fmOff);
    EXPECT_FALSE(f.Regular());
    // Both the mask list and the mode start out permissive, so a filter nobody has configured
    // hides nothing.
    EXPECT_EQ(f.GetFilter(), QStringLiteral("*"));
    EXPECT_EQ(f.Separator(), QLatin1Char('|'));
    EXPECT_TRUE(f.MatchesFilter(QStringLiteral("x")));
    f.SetRegular(true);
    EXPECT_TRUE(f.MatchesFilter(QStringLiteral("x")));
    // A never-set expression matches everything once the filter is on.
    f.SetMode(TFilterMode::fmInclude);
    // Even an empty text passes here. That differs from a filter reset to "." after an error,
    // which needs at least one character.
    EXPECT_TRUE(f.MatchesFilter(QString()));
}

TEST(TextFilterTest, FileFilterStoresExtensions)
{
    // The stored form is the one used for matching. As "data" is kept as "data.*", it accepts
    // data.bin but not a file called just data, while "*." stays as it is to select names without
    // extension.
    const struct {
        const char *Value, *Stored;
    } cases[] = {
        {"abc|!tmp", "abc.*|!tmp.*"},
        {"*.txt", "*.txt"},
        {"*.", "*."},
        {"data", "data.*"},
        {"+a|b", "+a.*|b.*"},
        {"a.b/c", "a.b/c.*"},      // the extension belongs to the last element
        {"a||b|", "a.*||b.*"},     // empty tokens stay empty, a trailing "|" goes
        {"+|a", "+|a.*"},
        {"", "*"},
    };
    for (const auto &c : cases) {
        TTextFilter f(true, false);
        f.SetFilter(S(c.Value));
        EXPECT_EQ(f.GetFilter(), S(c.Stored)) << c.Value;
    }
    // Without the file flag the text is kept as typed, with no extension added.
    TTextFilter plain(false, false);
    plain.SetFilter(QStringLiteral("abc|!tmp"));
    EXPECT_EQ(plain.GetFilter(), QStringLiteral("abc|!tmp"));
}

TEST(TextFilterTest, IllegalMaskResetsToStar)
{
    // One bad token rejects the whole list, wherever it stands and whether or not "+" or "!" comes
    // before it.
    for (const char *value : {"[a", "*.txt|[a", "+[b", "!*.[", "a||[]"}) {
        TTextFilter f(false, false);
        // A valid filter goes in first so that the fallback can be seen: x.pdf would fail under
        // "*.doc" and passes only once "*" has replaced it.
        f.SetFilter(QStringLiteral("*.doc"));
        f.SetMode(TFilterMode::fmInclude);
        try {
            f.SetFilter(S(value));
            ADD_FAILURE() << "no exception for " << value;
        } catch (const EFilterError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Illegal mask!"));
        }
        // The setter throws and still changes the filter. A caller that catches the exception is
        // left with "*", not with the value from before the call.
        EXPECT_EQ(f.GetFilter(), QStringLiteral("*")) << value;
        EXPECT_TRUE(f.MatchesFilter(QStringLiteral("x.pdf"))) << value;
    }
}

TEST(TextFilterTest, IllegalRegularExpressionResetsToDot)
{
    // "(" does not compile; the second one compiles but fails while
    // matching the trial subject (its match limit is too small).
    for (const char *value : {"(", "[a", "(*LIMIT_MATCH=10)(\\w+)+x"}) {
        TTextFilter f(false, false);
        f.SetRegular(true);
        // "bcd" does not match this expression, so the check after the exception shows that the
        // old one is gone.
        f.SetFilter(QStringLiteral("^a"));
        f.SetMode(TFilterMode::fmInclude);
        try {
            f.SetFilter(S(value));
            ADD_FAILURE() << "no exception for " << value;
        } catch (const EFilterError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Illegal regular expression!"));
        }
        EXPECT_EQ(f.GetFilter(), QStringLiteral(".")) << value;
        EXPECT_TRUE(f.MatchesFilter(QStringLiteral("bcd"))) << value;
        // "." needs one character, so the empty text fails. This also shows that the include mode
        // survived the error, because a filter that is off would have passed it.
        EXPECT_FALSE(f.MatchesFilter(QString())) << value;
    }
}

TEST(TextFilterTest, RegularExpressionRunTimeErrorRaises)
{
    TTextFilter f(false, false);
    f.SetRegular(true);
    // SetFilter accepts this expression, since its trial match stays within the limit. The limit
    // is reached only later, with a longer subject.
    f.SetFilter(QStringLiteral("(*LIMIT_MATCH=5)(?:a|b)*c"));
    f.SetMode(TFilterMode::fmInclude);
    EXPECT_FALSE(f.MatchesFilter(QStringLiteral("xyz")));
    // An expression that breaks off while matching raises an error instead of counting as "no
    // match", so MatchesFilter can throw even after SetFilter has succeeded.
    EXPECT_THROW(f.MatchesFilter(QStringLiteral("abababababababababababac")), ERegularExpressionError);
}

TEST(TextFilterTest, RegularExpressionOnNonUtf8Name)
{
    const QString name = QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".txt");
    TTextFilter f(true, true);
    f.SetRegular(true);
    // The "." before the extension would have to match the lone surrogate, and it does not. The
    // two expressions further down never touch that position, so they still find their part of the
    // same name.
    f.SetFilter(QStringLiteral("^CAF.\\.txt$"));
    f.SetMode(TFilterMode::fmInclude);
    EXPECT_FALSE(f.MatchesFilter(name)); // a lone surrogate is no character for the expression
    f.SetFilter(QStringLiteral("\\.TXT$"));
    EXPECT_TRUE(f.MatchesFilter(name));
    f.SetFilter(QStringLiteral("^caf"));
    EXPECT_TRUE(f.MatchesFilter(name));
}

TEST(TextFilterTest, MatchAllFollowsKind)
{
    TTextFilter f(false, false);
    EXPECT_EQ(f.GetMatchAll(), QStringLiteral("*"));
    // Changing the kind alone changes the answer; no filter has been set yet.
    f.SetRegular(true);
    EXPECT_EQ(f.GetMatchAll(), QStringLiteral("."));
}

TEST(TextFilterTest, ResetKeepsExpression)
{
    TTextFilter f(false, false);
    f.SetRegular(true);
    f.SetFilter(QStringLiteral("^a"));
    f.SetMode(TFilterMode::fmExclude);
    f.Reset();
    // Reset goes back to masks and switches the filter off, so GetFilter shows the mask text again
    // while the expression stays stored beside it.
    EXPECT_FALSE(f.Regular());
    EXPECT_EQ(f.Mode(), TFilterMode::fmOff);
    EXPECT_EQ(f.GetFilter(), QStringLiteral("*"));
    // Switching back needs no new SetFilter: the expression is still there.
    f.SetRegular(true);
    f.SetMode(TFilterMode::fmInclude);
    EXPECT_EQ(f.GetFilter(), QStringLiteral("^a"));
    EXPECT_TRUE(f.MatchesFilter(QStringLiteral("abc")));
    EXPECT_FALSE(f.MatchesFilter(QStringLiteral("bac")));
}

TEST(TextFilterTest, AssignKeepsKindAndCaseOfReceiver)
{
    TTextFilter source(false, false);
    source.SetRegular(true);
    source.SetFilter(QStringLiteral("^tmp"));
    source.SetMode(TFilterMode::fmInclude);
    source.SetSeparator(QLatin1Char(';'));

    // The target differs from the source in both constructor flags, which makes visible that
    // Assign copies neither of them.
    TTextFilter target(true, true);
    target.Assign(source);
    EXPECT_TRUE(target.Regular());
    EXPECT_EQ(target.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(target.Separator(), QLatin1Char(';'));
    EXPECT_EQ(target.GetFilter(), QStringLiteral("^tmp"));
    EXPECT_TRUE(target.IsFileFilter());
    EXPECT_TRUE(target.MatchesFilter(QStringLiteral("TMPfile")));   // caseless receiver
    EXPECT_FALSE(source.MatchesFilter(QStringLiteral("TMPfile")));

    // The mask list comes along and is matched with the new separator.
    source.SetRegular(false);
    // This is split at ";", the separator that the source was given above.
    source.SetFilter(QStringLiteral("a*;b*"));
    target.Assign(source);
    // The target is a file filter, yet the masks arrive without the ".*" that its own SetFilter
    // would add. With that addition "bx" would no longer match, as it has no dot.
    EXPECT_EQ(target.GetFilter(), QStringLiteral("a*;b*"));
    EXPECT_TRUE(target.MatchesFilter(QStringLiteral("bx")));
    EXPECT_FALSE(target.MatchesFilter(QStringLiteral("cx")));
}

} // namespace
} // namespace vl
