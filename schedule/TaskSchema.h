// The names, order and value forms of the task schema (schedule/TaskXml.h):
// read the same way by the definition objects (schedule/TaskDefinition.h)
// and by the agent's reader (schedule/StoredTask.h), so a task shows what it
// runs, and written by the definition objects.
//
// Element names are compared as local names (TXmlElement's lookups), so a
// file that binds the task namespace to a prefix reads like one that does
// not.
#pragma once

#include "schedule/TaskXml.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace vl {

// DaysOfWeek children, bit 0 Sunday .. bit 6 Saturday.
extern const char *const kTaskDayNames[7];
// Months children, bit 0 January .. bit 11 December.
extern const char *const kTaskMonthNames[12];

struct TTaskNamedNumber {
    const char *Name;
    int Number;
};

// MultipleInstancesPolicy: Parallel 0, Queue 1, IgnoreNew 2, StopExisting 3.
extern const TTaskNamedNumber kTaskInstancesNames[4];
// Principal/LogonType: Password 1 .. InteractiveTokenOrPassword 6.
extern const TTaskNamedNumber kTaskLogonNames[6];

// The number of a name in a table, -1 when it holds none.
int TaskNumberOfName(const TTaskNamedNumber *Table, size_t Count, const QString &Name);
// The name of a number, empty when the table holds none.
QString TaskNameOfNumber(const TTaskNamedNumber *Table, size_t Count, int Number);

// xs:boolean at Path below Parent: "true"/"1" and "false"/"0" (the words
// without case); missing or anything else is Default.
bool ReadTaskBool(const TXmlElement *Parent, const QString &Path, bool Default);
// An ISO 8601 duration in seconds; Default when missing.
int64_t ReadTaskDuration(const TXmlElement *Parent, const QString &Path, int64_t Default);
// A whole number; Default when missing, Invalid when it does not parse.
int ReadTaskInt(const TXmlElement *Parent, const QString &Path, int Default, int Invalid);
// A list of empty elements named by Names (DaysOfWeek, Months): bit i for
// Names[i].
uint32_t ReadTaskNameMask(const TXmlElement *List, const char *const *Names, int Count);
// A list of value elements (DaysOfMonth/Day, Weeks/Week): numbers 1..Count
// as bits 0..Count-1, "Last" as bit LastBit; other values are left out.
uint32_t ReadTaskValueMask(const TXmlElement *List, const QString &Item, int Count, int LastBit);

// ---- Writing

// The order of the schema's elements, by parent: a new element goes before
// the first sibling listed later (TXmlElement::Ensure), so files we write
// read like files others write. Where a parent's children are listed with
// its grandchildren, the relative order of each level is what counts.
const QStringList &TaskOrder();         // children of Task
const QStringList &RegistrationOrder(); // RegistrationInfo
const QStringList &PrincipalOrder();    // Principal
const QStringList &SettingsOrder();     // Settings, IdleSettings, RestartOnFailure
const QStringList &TriggerOrder();      // a trigger, Repetition, ScheduleBy...
const QStringList &ExecOrder();         // Exec

// A missing value that keeps its default stays missing.
void WriteTaskBool(TXmlElement &Parent, const QString &Path, bool Value, bool Default, const QStringList &Order);
// Zero is stored as "PT0S" where a missing value means something else (a
// default other than zero), and removed otherwise.
void WriteTaskDuration(TXmlElement &Parent, const QString &Path, int64_t Seconds, int64_t Default,
                       const QStringList &Order);
// Empty text removes the element.
void WriteTaskText(TXmlElement &Parent, const QString &Path, const QString &Value, const QStringList &Order);
// The list's children anew: one empty element per bit of Mask.
void WriteTaskNameMask(TXmlElement &List, uint32_t Mask, const char *const *Names, int Count);
// The list's children anew: one Item per bit of Mask (1..Count, "Last").
void WriteTaskValueMask(TXmlElement &List, const QString &Item, uint32_t Mask, int Count, int LastBit);
// Adds or removes the "Last" item of a value list.
void SetTaskLastItem(TXmlElement &List, const QString &Item, bool Value);

} // namespace vl
