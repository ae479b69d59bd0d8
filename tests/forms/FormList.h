// Every Designer form of the programs, built as its view builds it.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace vl::test {

struct TFormEntry {
    const char *File;                  // the form below the source folder
    std::function<QWidget *()> Create; // a new top widget with the form set up
};

const std::vector<TFormEntry> &AllForms();

} // namespace vl::test
