/*
 * Reads task XML into a tree of owned elements, lets callers find and edit nodes by path, and
 * writes the tree back as text or bytes. Bytes are first decoded to a QString, then one reader
 * loop builds the tree; writing walks it recursively with the names as they stand. An element has
 * either children or text: adopting a child drops the text, and setting a text drops the children.
 */
#include "schedule/TaskXml.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vl {

std::unique_ptr<TXmlElement> TXmlElement::Clone() const
{
    auto copy = std::make_unique<TXmlElement>(Name);
    copy->Attributes = Attributes;
    copy->NamespaceDecls = NamespaceDecls;
    copy->Text = Text;
    for (const auto &child : FChildren)
        copy->FChildren.push_back(child->Clone());
    return copy;
}

// The view points into Name and is valid only while that string lives unchanged.
QStringView LocalName(const QString &Name)
{
    const qsizetype colon = Name.lastIndexOf(u':');
    return colon < 0 ? QStringView(Name) : QStringView(Name).mid(colon + 1);
}

// AName has to come without a prefix, since it is compared with the part after the colon: "t:Data"
// finds nothing.
TXmlElement *TXmlElement::Child(const QString &AName) const
{
    for (const auto &child : FChildren)
        if (LocalName(child->Name) == AName)
            return child.get();
    return nullptr;
}

QList<TXmlElement *> TXmlElement::Children(const QString &AName) const
{
    QList<TXmlElement *> result;
    for (const auto &child : FChildren)
        if (LocalName(child->Name) == AName)
            result << child.get();
    return result;
}

// Takes the first match at each step and never goes back to try a later sibling. Empty steps are
// skipped, so an empty path gives this element itself.
TXmlElement *TXmlElement::Find(const QString &Path) const
{
    const TXmlElement *at = this;
    for (const QString &step : Path.split(u'/', Qt::SkipEmptyParts)) {
        at = at->Child(step);
        if (!at)
            return nullptr;
    }
    return const_cast<TXmlElement *>(at);
}

TXmlElement &TXmlElement::Ensure(const QString &AName, const QStringList &Order)
{
    if (TXmlElement *found = Child(AName))
        return *found;
    const qsizetype rank = Order.indexOf(AName);
    if (rank >= 0) {
        for (size_t i = 0; i < FChildren.size(); ++i) {
            // With Order A, B, C and the children A and C, adding B has rank 1: A gives 0, C gives
            // 2, so B goes in at index 1. A sibling unknown to Order gives -1 and is passed over.
            const qsizetype other = Order.indexOf(LocalName(FChildren[i]->Name));
            if (other > rank)
                return Insert(int(i), AName);
        }
    }
    return Append(AName);
}

// A new child takes its parent's prefix, so it stays in the namespace of
// a file that binds the task namespace to one.
QString TXmlElement::ChildName(const QString &AName) const
{
    // Under "t:Triggers" the name "TimeTrigger" becomes "t:TimeTrigger"; a name that has a colon
    // is taken as it is.
    const qsizetype colon = Name.lastIndexOf(u':');
    return colon < 0 || AName.contains(u':') ? AName : Name.left(colon + 1) + AName;
}

TXmlElement &TXmlElement::Append(const QString &AName)
{
    return Adopt(std::make_unique<TXmlElement>(ChildName(AName)));
}

TXmlElement &TXmlElement::Insert(int Index, const QString &AName)
{
    return Adopt(std::make_unique<TXmlElement>(ChildName(AName)), Index);
}

// AChild must not be null, and its address is taken before the move empties it. An insert shifts
// the indexes of later siblings but not their addresses. An Index below zero or past the last
// child appends.
TXmlElement &TXmlElement::Adopt(std::unique_ptr<TXmlElement> AChild, int Index)
{
    TXmlElement *raw = AChild.get();
    if (Index < 0 || size_t(Index) >= FChildren.size())
        FChildren.push_back(std::move(AChild));
    else
        FChildren.insert(FChildren.begin() + Index, std::move(AChild));
    // An element with children holds no text of its own.
    Text.clear();
    return *raw;
}

// Matches by address, not by name, among direct children only. The whole subtree is freed, so
// pointers into it are dead afterwards.
bool TXmlElement::Remove(const TXmlElement *AChild)
{
    const int index = IndexOf(AChild);
    if (index < 0)
        return false;
    FChildren.erase(FChildren.begin() + index);
    return true;
}

void TXmlElement::RemoveAll(const QString &AName)
{
    std::erase_if(FChildren, [&](const std::unique_ptr<TXmlElement> &c) { return LocalName(c->Name) == AName; });
}

int TXmlElement::IndexOf(const TXmlElement *AChild) const
{
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i].get() == AChild)
            return int(i);
    return -1;
}

// Default stands only for a missing element; one that is there but empty gives its empty Text.
QString TXmlElement::ChildText(const QString &Path, const QString &Default) const
{
    const TXmlElement *found = Find(Path);
    return found ? found->Text : Default;
}

// The same Order list serves each level of the path. An existing target loses its children,
// because WriteElement writes Text only for an element without any.
void TXmlElement::SetChildText(const QString &Path, const QString &AText, const QStringList &Order)
{
    TXmlElement *at = this;
    for (const QString &step : Path.split(u'/', Qt::SkipEmptyParts))
        at = &at->Ensure(step, Order);
    at->FChildren.clear();
    at->Text = AText;
}

void TXmlElement::RemoveChild(const QString &Path)
{
    // "A/B/C" is split into the parent path "A/B" and the name "C". Only the first match goes, and
    // a parent left empty stays.
    const qsizetype slash = Path.lastIndexOf(u'/');
    TXmlElement *parent = slash < 0 ? this : Find(Path.left(slash));
    if (!parent)
        return;
    if (TXmlElement *child = parent->Child(Path.mid(slash + 1)))
        parent->Remove(child);
}

// The whole written name is compared, prefix included, unlike the lookups of child elements.
QString TXmlElement::Attribute(const QString &AName, const QString &Default) const
{
    for (const auto &a : Attributes)
        if (a.first == AName)
            return a.second;
    return Default;
}

bool TXmlElement::HasAttribute(const QString &AName) const
{
    for (const auto &a : Attributes)
        if (a.first == AName)
            return true;
    return false;
}

void TXmlElement::SetAttribute(const QString &AName, const QString &Value)
{
    for (auto &a : Attributes)
        if (a.first == AName) {
            a.second = Value;
            return;
        }
    Attributes.append({AName, Value});
}

void TXmlElement::RemoveAttribute(const QString &AName)
{
    Attributes.removeIf([&](const QPair<QString, QString> &a) { return a.first == AName; });
}

namespace {

// The stack holds the open elements from the root down as plain pointers; ownership goes to root
// or to the parent as soon as an element starts. On an error the partial tree is freed with root.
std::unique_ptr<TXmlElement> ParseReader(QXmlStreamReader &reader, QString &Error)
{
    // Namespaces are kept as written (prefixes, declarations), not resolved.
    reader.setNamespaceProcessing(false);
    std::unique_ptr<TXmlElement> root;
    std::vector<TXmlElement *> stack;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto element = std::make_unique<TXmlElement>(reader.qualifiedName().toString());
            // With namespace processing off, declarations arrive among the attributes and are
            // sorted out here: "xmlns:t" is stored under the prefix "t".
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                const QString name = a.qualifiedName().toString();
                if (name == u"xmlns")
                    element->NamespaceDecls.append({QString(), a.value().toString()});
                else if (name.startsWith(u"xmlns:"))
                    element->NamespaceDecls.append({name.mid(6), a.value().toString()});
                else
                    element->Attributes.append({name, a.value().toString()});
            }
            TXmlElement *raw = element.get();
            if (stack.empty()) {
                if (root) {
                    Error = QStringLiteral("more than one root element");
                    return nullptr;
                }
                root = std::move(element);
            } else {
                stack.back()->Adopt(std::move(element));
            }
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.pop_back();
            break;
        // One text may come in several pieces, hence the appending. Text read before a first child
        // is dropped by Adopt.
        case QXmlStreamReader::Characters:
            // Text only counts in elements without children (indentation
            // between children is layout).
            if (!stack.empty() && stack.back()->ChildCount() == 0)
                stack.back()->Text += reader.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends on an error, so the tree counts as complete only after this check.
    if (reader.hasError()) {
        Error = QStringLiteral("line %1, column %2: %3")
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber())
                    .arg(reader.errorString());
        return nullptr;
    }
    if (!root) {
        Error = QStringLiteral("no element");
        return nullptr;
    }
    // Whitespace around a leaf's text is layout too, except inside text
    // that has more than whitespace.
    std::vector<TXmlElement *> walk{root.get()};
    // Each leaf is judged on its own: "  a  " keeps its blanks, while a text of blanks and line
    // breaks alone becomes empty.
    while (!walk.empty()) {
        TXmlElement *e = walk.back();
        walk.pop_back();
        if (e->ChildCount() > 0)
            e->Text.clear();
        else if (e->Text.trimmed().isEmpty())
            e->Text.clear();
        for (int i = 0; i < e->ChildCount(); ++i)
            walk.push_back(e->ChildAt(i));
    }
    return root;
}

void WriteElement(QXmlStreamWriter &w, const TXmlElement &e)
{
    w.writeStartElement(e.Name);
    // Declarations go out as plain attributes, so the prefixes stay the ones that were read.
    for (const auto &ns : e.NamespaceDecls)
        w.writeAttribute(ns.first.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + ns.first, ns.second);
    for (const auto &a : e.Attributes)
        w.writeAttribute(a.first, a.second);
    if (e.ChildCount() == 0) {
        if (!e.Text.isEmpty())
            w.writeCharacters(e.Text);
    } else {
        for (int i = 0; i < e.ChildCount(); ++i)
            WriteElement(w, *e.ChildAt(i));
    }
    w.writeEndElement();
}

} // namespace

std::unique_ptr<TXmlElement> ParseTaskXml(const QByteArray &Bytes, QString &Error)
{
    // Decoded here, so a UTF-8 file whose declaration still names UTF-16
    // reads as what it is.
    QString text;
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(Bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        // The decoding itself happens in the assignment to text, so hasError() has an answer only
        // after it. The two BOM bytes are cut off first.
        text = decoder.decode(Bytes.mid(2));
        if (decoder.hasError()) {
            Error = QStringLiteral("invalid UTF-16");
            return nullptr;
        }
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(Bytes.startsWith("\xEF\xBB\xBF") ? Bytes.mid(3) : Bytes);
        if (decoder.hasError()) {
            Error = QStringLiteral("invalid UTF-8");
            return nullptr;
        }
    }
    return ParseTaskXmlText(text, Error);
}

std::unique_ptr<TXmlElement> ParseTaskXmlText(const QString &Text, QString &Error)
{
    // The reader takes a QString as decoded text, whatever the declaration
    // says of the encoding.
    QXmlStreamReader reader(Text);
    return ParseReader(reader, Error);
}

QString TaskXmlToText(const TXmlElement &Root)
{
    QString body;
    QXmlStreamWriter w(&body);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    WriteElement(w, Root);
    // Auto formatting may put line breaks around the root; they are trimmed so that only the ones
    // added below remain. The declaration is added by hand to name UTF-16, which a writer on a
    // QString would not do.
    body = body.trimmed();
    body.replace(u'\n', QStringLiteral("\r\n"));
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n") + body + QStringLiteral("\r\n");
}

QByteArray TaskXmlToFile(const TXmlElement &Root)
{
    const QString text = TaskXmlToText(Root);
    QByteArray bytes("\xFF\xFE", 2);
    // size() counts UTF-16 units of two bytes each, so 100 units make 200 bytes after the BOM.
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

} // namespace vl
