// The choice of one profile among several, without widgets: a scripted
// view stands in for the dialog.
#include "mailprofile/SelectProfileDialog.h"

#include <gtest/gtest.h>

#include <functional>

namespace vl::MvMain {
namespace {

// Decodes the bytes as UTF-8, so that an escaped pair such as \xC3\xBC becomes the single letter
// of "Müller" and the tests do not depend on how the source file is encoded.
QString S(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

class SelectProfileDialogTest : public testing::Test {
protected:
    // The order of these calls fixes the rows that the tests count on: work is 0, default-release
    // 1, Müller 2. No default is set by hand, yet an empty profile name must lead to row 1.
    void SetUp() override
    {
        List.AddProfile(S("work"), S("w"), S("/tb/w"), true, false);
        List.AddProfile(S("default-release"), S("d"), S("/tb/d"), true, false);
        List.AddProfile(S("M\xC3\xBCller"), S("/m"), S("/m"), false, false);
    }
    // The view is set globally and its function holds this fixture's address, so it has to be
    // taken out before the fixture is destroyed.
    void TearDown() override { SetSelectProfileDialogView(nullptr); }

    // The view: records what it was shown, then acts as the user.
    void ViewDoes(std::function<void(TSelectProfileDialog &)> AUser)
    {
        SetSelectProfileDialogView([this, AUser](TSelectProfileDialog &ADialog) {
            // Recorded before AUser acts: ShownIndex is therefore the preselected row, not the one
            // the scripted user takes afterwards.
            ShownItems = ADialog.lbProfiles.Items();
            ShownIndex = ADialog.lbProfiles.ItemIndex();
            ShownPos = ADialog.Position;
            ++Shown;
            AUser(ADialog);
        });
    }

    TProfileList List;
    TSelectProfileDialog D;
    QStringList ShownItems;
    // Neither a row nor the -1 of an empty selection, so a view that never ran cannot match an
    // expected index.
    int ShownIndex = -2;
    QPoint ShownPos;
    int Shown = 0;
};

TEST_F(SelectProfileDialogTest, TextsAndPreselection)
{
    EXPECT_EQ(D.Form.Caption(), S("Multiple profiles found"));
    EXPECT_EQ(D.laProfiles.Caption(), S("Select Thunderbird profile:"));

    struct TCase {
        const char *Name;
        QString Profile;
        int Expected;
    };
    const TCase cases[] = {
        {"the given profile, ignoring case", S("M\xC3\x9CLLER"), 2},
        {"empty: the default", QString(), 1},
        {"not in the list: the first", S("gone"), 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The same dialog is set up again for each case, so the selection of the case before must
        // not carry over.
        D.Setup(List, c.Profile);
        EXPECT_EQ(D.lbProfiles.ItemIndex(), c.Expected);
    }
    // The default profile is listed under its display name.
    EXPECT_EQ(D.lbProfiles.Items(), (QStringList{S("work"), S("Default user"), S("M\xC3\xBCller")}));

    // A profile named like that text is still told apart from the default.
    List.AddProfile(S("Default user"), S("u"), S("/tb/u"), true, false);
    // Row 1 shows the text "Default user" as well, and comes first. A search over the shown texts
    // would stop there; the expected row 3 proves that the profile's own name is compared.
    D.Setup(List, S("default user"));
    EXPECT_EQ(D.lbProfiles.ItemIndex(), 3);
}

TEST_F(SelectProfileDialogTest, ExecuteTakesTheChosenEntry)
{
    struct TCase {
        const char *Name;
        QString Start;
        std::function<void(TSelectProfileDialog &)> User;
        bool Result;
        QString Profile;
        int Preselected; // the entry the view was handed selected
    };
    // Start goes in through the same variable that Profile is checked against afterwards. After OK
    // it holds the chosen name as the list spells it; after Cancel it must be unchanged, which is
    // why the Cancel case starts with a lower-case spelling and expects that spelling back.
    const TCase cases[] = {
        {"OK on the preselected entry", S("work"), [](TSelectProfileDialog &d) { d.OKBtn.Click(); }, true, S("work"),
         0},
        {"another entry, then OK", S("work"),
         [](TSelectProfileDialog &d) {
             d.lbProfiles.UserSelect(2);
             d.OKBtn.Click();
         },
         true, S("M\xC3\xBCller"), 0},
        {"double click", QString(),
         [](TSelectProfileDialog &d) {
             d.lbProfiles.UserSelect(0);
             d.ProfileDblClick();
         },
         true, S("work"), 1},
        {"nothing selected: the first", S("default-release"),
         [](TSelectProfileDialog &d) {
             // Takes away the preselection of row 1. OK still succeeds and falls back to row 0, so
             // "default-release" goes in and "work" comes out.
             d.lbProfiles.SetItemIndex(-1);
             d.OKBtn.Click();
         },
         true, S("work"), 1},
        {"Cancel", S("m\xC3\xBCller"),
         [](TSelectProfileDialog &d) {
             // Another row is selected before cancelling, to show that the selection alone does
             // not change the caller's profile.
             d.lbProfiles.UserSelect(0);
             d.CancelBtn.Click();
         },
         false, S("m\xC3\xBCller"), 2},
        {"window closed", S("work"), [](TSelectProfileDialog &d) { d.CloseModal(mrCancel); }, false, S("work"), 0},
        {"empty start, OK: the default", QString(), [](TSelectProfileDialog &d) { d.OKBtn.Click(); }, true,
         S("default-release"), 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ViewDoes(c.User);
        // What the view saw comes from this run only.
        ShownItems.clear();
        ShownIndex = -2;
        QString profile = c.Start;
        // One dialog object runs through OK, Cancel and OK again, so each Execute must start
        // without the result of the run before.
        EXPECT_EQ(D.Execute(QPoint(30, 40), List, profile), c.Result);
        EXPECT_EQ(profile, c.Profile);
        EXPECT_EQ(ShownIndex, c.Preselected);
        EXPECT_EQ(ShownItems.size(), 3);
    }
}

TEST_F(SelectProfileDialogTest, PlaceAndNoView)
{
    ViewDoes([](TSelectProfileDialog &d) { d.OKBtn.Click(); });
    QString profile = S("work");
    struct TCase {
        QPoint Given, Expected;
    };
    // Zero is still a valid place; a negative value in either coordinate replaces the whole point
    // by the default, not just the negative part.
    const TCase cases[] = {
        {QPoint(0, 0), QPoint(0, 0)},
        {QPoint(120, 7), QPoint(120, 7)},
        {QPoint(-1, 7), kDefaultPos},
        {QPoint(7, -5), kDefaultPos},
    };
    for (const TCase &c : cases) {
        ASSERT_TRUE(D.Execute(c.Given, List, profile));
        EXPECT_EQ(ShownPos, c.Expected);
    }

    // Without a view nothing is shown and nothing chosen, also after an
    // earlier OK.
    SetSelectProfileDialogView(nullptr);
    // The loop above has already raised the counter, so only an unchanged value shows that this
    // call reached no view.
    const int shown = Shown;
    profile = S("work");
    EXPECT_FALSE(D.Execute(QPoint(1, 1), List, profile));
    EXPECT_EQ(profile, S("work"));
    EXPECT_EQ(Shown, shown);
}

} // namespace
} // namespace vl::MvMain
