/*
 * Checks the XML layer below task definitions: bytes are decoded and parsed into a tree of
 * elements, the tree is written back to bytes, and children are reached or created by
 * slash-separated paths. A failed parse gives a null tree and fills the error text. The inputs
 * vary in encoding and well-formedness, and the last test edits a tree directly without any
 * parsing.
 */
#include "schedule/TaskXml.h"

#include <gtest/gtest.h>

using namespace vl;

namespace {

// Size counts 16-bit units, hence the doubling. The units are copied in host order, which agrees
// with the FF FE mark on a little-endian machine.
QByteArray Utf16File(const QString &Text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
    return bytes;
}

} // namespace

// Unknown elements and attributes survive a read and a write; the file is
// UTF-16LE with BOM and reads back to the same tree.
TEST(TaskXmlTest, KeepsUnknownElementsAcrossAWrite)
{
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
        "  <RegistrationInfo><Author>Eva &amp; Jo</Author><Custom a=\"1\"><X>y</X></Custom></RegistrationInfo>\n"
        "  <Data>  two  blanks </Data>\n"
        "</Task>\n");
    QString error;
    auto root = ParseTaskXml(Utf16File(text), error);
    ASSERT_TRUE(root) << error.toStdString();
    EXPECT_EQ(root->Name, u"Task");
    EXPECT_EQ(root->Attribute(QStringLiteral("version")), u"1.2");
    EXPECT_EQ(root->ChildText(QStringLiteral("RegistrationInfo/Author")), u"Eva & Jo");
    EXPECT_EQ(root->ChildText(QStringLiteral("Data")), u"  two  blanks ");

    const QByteArray file = TaskXmlToFile(*root);
    ASSERT_TRUE(file.startsWith("\xFF\xFE"));
    auto again = ParseTaskXml(file, error);
    ASSERT_TRUE(again) << error.toStdString();
    // Comparing the serialised texts covers the whole tree; the checks after it look at the
    // unknown parts by name.
    EXPECT_EQ(TaskXmlToText(*again), TaskXmlToText(*root));
    EXPECT_EQ(again->Find(QStringLiteral("RegistrationInfo/Custom"))->Attribute(QStringLiteral("a")), u"1");
    EXPECT_EQ(again->ChildText(QStringLiteral("RegistrationInfo/Custom/X")), u"y");
    // Must stop the test on a mismatch, since the next line indexes the list.
    ASSERT_EQ(again->NamespaceDecls.size(), 1);
    EXPECT_EQ(again->NamespaceDecls[0].second, QString::fromLatin1(kTaskNamespace));
}

// A UTF-8 file whose declaration still names UTF-16 reads as UTF-8.
TEST(TaskXmlTest, ReadsUtf8WhateverTheDeclarationSays)
{
    QString error;
    // C3 A9 is the UTF-8 form of U+00E9. Read as UTF-16 the bytes would give neither the tags nor
    // that character.
    auto root = ParseTaskXml(QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><Task><Data>\xC3\xA9</Data></Task>"),
                             error);
    ASSERT_TRUE(root) << error.toStdString();
    EXPECT_EQ(root->ChildText(QStringLiteral("Data")), QString(QChar(0xE9)));
}

TEST(TaskXmlTest, BrokenInputGivesAnError)
{
    // In order: a mismatched end tag, no bytes, a UTF-16 text cut inside a unit, and a byte that
    // is invalid in UTF-8. The constructor stops at the NUL, so the third input is three bytes
    // long.
    for (const QByteArray &bytes : {QByteArray("<Task><A></Task>"), QByteArray(""), QByteArray("\xFF\xFE<\x00"),
                                    QByteArray("<Task>\xFF</Task>")}) {
        // Declared inside the loop so that a message left by one input cannot satisfy the check
        // for the next.
        QString error;
        EXPECT_FALSE(ParseTaskXml(bytes, error)) << bytes.toHex().toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// New elements go to their place in the schema order.
TEST(TaskXmlTest, EnsurePlacesNewChildrenBySchemaOrder)
{
    TXmlElement settings(QStringLiteral("Settings"));
    const QStringList order{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    settings.SetChildText(QStringLiteral("C"), QStringLiteral("3"), order);
    settings.SetChildText(QStringLiteral("A"), QStringLiteral("1"), order);
    settings.SetChildText(QStringLiteral("B"), QStringLiteral("2"), order);
    // Z is not in the order list. With A, B and C checked at 0 to 2 and four children in all, it
    // has to land last.
    settings.SetChildText(QStringLiteral("Z/Y"), QStringLiteral("4"), order);
    ASSERT_EQ(settings.ChildCount(), 4);
    EXPECT_EQ(settings.ChildAt(0)->Name, u"A");
    EXPECT_EQ(settings.ChildAt(1)->Name, u"B");
    EXPECT_EQ(settings.ChildAt(2)->Name, u"C");
    EXPECT_EQ(settings.ChildText(QStringLiteral("Z/Y")), u"4");
    // Removing by path takes away the last step alone; the parent Z stays behind, now without Y.
    settings.RemoveChild(QStringLiteral("Z/Y"));
    EXPECT_EQ(settings.Find(QStringLiteral("Z/Y")), nullptr);
    EXPECT_NE(settings.Find(QStringLiteral("Z")), nullptr);
}
