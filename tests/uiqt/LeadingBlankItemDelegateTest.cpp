// Drop-down items drawn with a leading blank, grey while disabled.
#include "ui/qt/LeadingBlankItemDelegate.h"

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

TEST(LeadingBlankItemDelegateTest, ItemsStartWithABlankAndGreyWhenDisabled)
{
    // initStyleOption is made public here so that the test can call it directly, without painting
    // a drop-down list.
    struct TProbe : TLeadingBlankItemDelegate {
        using TLeadingBlankItemDelegate::initStyleOption;
    };
    QComboBox combo;
    combo.addItems({u"Daily"_s});
    TProbe probe;
    const struct {
        bool Enabled;
        bool Grey;
    } cases[] = {{true, false}, {false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Enabled);
        combo.setEnabled(c.Enabled);
        QStyleOptionViewItem option;
        option.initFrom(&combo);
        option.widget = &combo;
        // The item is marked enabled in both cases, so grey text can only come from the delegate
        // looking at the combo box itself.
        option.state |= QStyle::State_Enabled;
        probe.initStyleOption(&option, combo.model()->index(0, 0));
        EXPECT_EQ(option.text, u" Daily"_s);
        const QColor grey = option.palette.color(QPalette::Disabled, QPalette::Text);
        // Grey means that the active text colour equals the palette's disabled one; for the
        // enabled box the two must differ.
        EXPECT_EQ(option.palette.color(QPalette::Active, QPalette::Text) == grey, c.Grey);
    }
}
