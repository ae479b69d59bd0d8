// The names and value forms of the task schema (schedule/TaskXml.h), read
// the same way by the definition objects (schedule/TaskDefinition.h) and by
// the agent's reader (schedule/StoredTask.h), so a task shows what it runs.
//
// Element names are compared as local names (TXmlElement's lookups), so a
// file that binds the task namespace to a prefix reads like one that does
// not.
#pragma once

#include "schedule/TaskXml.h"

#include <QString>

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

} // namespace vl
