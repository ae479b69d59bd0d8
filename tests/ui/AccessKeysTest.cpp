// Choosing a caption's access key among the keys shown with it.
#include "ui/AccessKeys.h"

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// A doubled "&&" is a literal ampersand and the search goes on behind it, so "A && &B" yields b. A
// single "&" before a space or at the end marks nothing and gives a null QChar, yet it does not
// stop the search either: "Save & &Exit" still finds e. Keys come back in lower case, umlauts
// included.
TEST(AccessKeys, KeyOfACaption)
{
    const struct {
        QString Caption;
        QChar Key;
    } cases[] = {
        {u"&Open"_s, u'o'},         {u"Ö&ffnen"_s, u'f'},       {u"Save &As"_s, u'a'},
        {u"Copy && paste"_s, {}},   {u"A && &B"_s, u'b'},       {u"Backup & restore"_s, {}},
        {u"Ends with &"_s, {}},     {u"Plain"_s, {}},           {u"&Ärger"_s, u'ä'},
        {u"Save & &Exit"_s, u'e'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AccessKeyOf(c.Caption), c.Key) << c.Caption.toStdString();
}

// "&&" reads as one "&" and a single marker is dropped, even at the very end, where AccessKeyOf
// finds no key.
TEST(AccessKeys, CaptionAsItReads)
{
    const std::pair<QString, QString> cases[] = {
        {u"&Open"_s, u"Open"_s}, {u"Copy && &paste"_s, u"Copy & paste"_s}, {u"Plain"_s, u"Plain"_s}, {u"End&"_s, u"End"_s}};
    for (const auto &[caption, reads] : cases)
        EXPECT_EQ(WithoutAccessKey(caption), reads) << caption.toStdString();
}

// The rows fix the order of choice: a key already marked stays even when taken, then the preferred
// key if free, then the first letters of words, then other letters. With s and b taken, both word
// starts of "Start backup" are gone, so the t of "Start" is next.
TEST(AccessKeys, ChoosesAFreeKey)
{
    const struct {
        QString Caption;
        QString Taken; // lower case
        QChar Prefer;
        QString Expected;
    } cases[] = {
        {u"Start backup"_s, {}, {}, u"&Start backup"_s},                  // first word
        {u"Start backup"_s, u"s"_s, {}, u"Start &backup"_s},              // next word
        {u"Start backup"_s, u"sb"_s, {}, u"S&tart backup"_s},             // any letter
        {u"Start backup"_s, u"b"_s, u'k', u"Start bac&kup"_s},            // the key it had
        {u"Start backup"_s, u"k"_s, u'k', u"&Start backup"_s},            // had, now taken
        {u"Über Velkor"_s, {}, {}, u"Über &Velkor"_s},                    // ASCII first
        {u"Übung"_s, u"bung"_s, {}, u"&Übung"_s},                          // else any letter
        {u"&Open"_s, u"o"_s, {}, u"&Open"_s},                             // its own stays
        {u"Backup & restore"_s, {}, {}, u"&Backup && restore"_s},         // lone & shown
        {u"Copy && paste"_s, u"c"_s, {}, u"Copy && &paste"_s},
        {u"2 days"_s, u"d"_s, {}, u"&2 days"_s},                          // digits count
        {u"Ab"_s, u"ab"_s, {}, u"Ab"_s},                                  // none free
        {u"..."_s, {}, {}, u"..."_s},
    };
    for (const auto &c : cases) {
        // The keys are in lower case, yet "s" must also block the capital S of "Start", so the
        // lookup has to ignore case.
        QSet<QChar> taken;
        for (QChar k : c.Taken)
            taken.insert(k);
        EXPECT_EQ(WithAccessKey(c.Caption, taken, c.Prefer), c.Expected) << c.Caption.toStdString() << " / " << c.Taken.toStdString();
    }
}

} // namespace
