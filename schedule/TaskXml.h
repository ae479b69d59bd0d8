// The XML of a scheduled task as an element tree.
//
// The store keeps each task as one file in the task schema of exported task
// files (root element "Task" in kTaskNamespace), so tasks exported and
// imported elsewhere keep working. Only a subset of the schema has a meaning
// here; every element and attribute read is kept, also those nobody here
// knows, and written back in its place.
//
// The subset Velkor reads and writes (element paths below "Task"):
//   RegistrationInfo/ Date Author Description Documentation URI
//   Principals/Principal[@id]/ UserId GroupId DisplayName LogonType RunLevel
//   Settings/ AllowStartOnDemand AllowHardTerminate StartWhenAvailable
//     DisallowStartIfOnBatteries StopIfGoingOnBatteries
//     RunOnlyIfNetworkAvailable WakeToRun Hidden RunOnlyIfIdle Enabled
//     ExecutionTimeLimit DeleteExpiredTaskAfter Priority
//     MultipleInstancesPolicy RestartOnFailure/(Interval Count)
//     IdleSettings/(Duration WaitTimeout StopOnIdleEnd RestartOnIdle)
//   Triggers/ TimeTrigger CalendarTrigger (ScheduleByDay/DaysInterval,
//     ScheduleByWeek/(WeeksInterval DaysOfWeek/<Day>),
//     ScheduleByMonth/(DaysOfMonth/Day Months/<Month>),
//     ScheduleByMonthDayOfWeek/(Weeks/Week DaysOfWeek Months))
//     LogonTrigger/UserId BootTrigger EventTrigger/Subscription
//     RegistrationTrigger IdleTrigger SessionStateChangeTrigger; each with
//     @id StartBoundary EndBoundary Enabled ExecutionTimeLimit Delay
//     RandomDelay Repetition/(Interval Duration StopAtDurationEnd)
//   Actions/Exec/ Command Arguments WorkingDirectory (Actions/@Context)
//   Data
// Booleans are "true"/"false", durations ISO 8601 ("PT1H"), dates
// "yyyy-mm-ddThh:nn:ss" with an optional zone designator.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vl {

inline constexpr const char *kTaskNamespace = "http://schemas.microsoft.com/windows/2004/02/mit/task";

// The name without its namespace prefix ("t:Task" is "Task"). Task files
// written elsewhere may bind the task namespace to a prefix; every lookup
// by name below compares local names, so such a file reads like one
// without prefixes.
QStringView LocalName(const QString &Name);

// One element: its name as written (with a prefix where it had one), its
// attributes and namespace declarations in their order, and either text or
// child elements. Children are owned and keep their addresses while the
// tree changes around them.
class TXmlElement {
  public:
    TXmlElement() = default;
    explicit TXmlElement(const QString &AName) : Name(AName) {}
    TXmlElement(const TXmlElement &) = delete;
    TXmlElement &operator=(const TXmlElement &) = delete;

    QString Name;
    QList<QPair<QString, QString>> Attributes;      // qualified name, value
    QList<QPair<QString, QString>> NamespaceDecls;  // prefix ("" default), URI
    QString Text;

    std::unique_ptr<TXmlElement> Clone() const;

    int ChildCount() const { return int(FChildren.size()); }
    TXmlElement *ChildAt(int Index) const { return FChildren[size_t(Index)].get(); }
    // The first child of that local name, or nullptr.
    TXmlElement *Child(const QString &AName) const;
    // The child elements of that local name, in document order.
    QList<TXmlElement *> Children(const QString &AName) const;
    // Follows a path of child names separated by "/"; nullptr when a step
    // is missing.
    TXmlElement *Find(const QString &Path) const;

    // The child of that name, created when missing. A new child goes before
    // the first sibling that Order names later than AName (schema order),
    // else at the end.
    TXmlElement &Ensure(const QString &AName, const QStringList &Order = {});
    // A new child at the end, or at Index; under a prefixed element it gets
    // the same prefix.
    TXmlElement &Append(const QString &AName);
    TXmlElement &Insert(int Index, const QString &AName);
    // Takes over a child (Index -1: at the end).
    TXmlElement &Adopt(std::unique_ptr<TXmlElement> AChild, int Index = -1);
    // Removes and frees the child; false when it is none of ours.
    bool Remove(const TXmlElement *AChild);
    // Removes every child of that name.
    void RemoveAll(const QString &AName);
    void ClearChildren() { FChildren.clear(); }
    int IndexOf(const TXmlElement *AChild) const;

    // The text of the child at Path, or Default when it is missing.
    QString ChildText(const QString &Path, const QString &Default = {}) const;
    // Sets the text of the child at Path, creating the steps (each placed by
    // Order as Ensure does).
    void SetChildText(const QString &Path, const QString &AText, const QStringList &Order = {});
    // Removes the element at Path (when present).
    void RemoveChild(const QString &Path);

    QString Attribute(const QString &AName, const QString &Default = {}) const;
    bool HasAttribute(const QString &AName) const;
    void SetAttribute(const QString &AName, const QString &Value);
    void RemoveAttribute(const QString &AName);

  private:
    std::vector<std::unique_ptr<TXmlElement>> FChildren;

    QString ChildName(const QString &AName) const;
};

// Parses a task file: UTF-16 (LE or BE, with BOM) or UTF-8 (with or without
// BOM, also when the declaration still says UTF-16). Nullptr with Error
// (line and column) when the bytes are no well-formed XML or hold no
// element.
std::unique_ptr<TXmlElement> ParseTaskXml(const QByteArray &Bytes, QString &Error);
// The same for text (the XmlText of a definition).
std::unique_ptr<TXmlElement> ParseTaskXmlText(const QString &Text, QString &Error);

// The tree as text with the declaration <?xml version="1.0"
// encoding="UTF-16"?>, indented by two blanks, CR LF line breaks.
QString TaskXmlToText(const TXmlElement &Root);
// The same as a file: UTF-16LE with BOM.
QByteArray TaskXmlToFile(const TXmlElement &Root);

} // namespace vl
