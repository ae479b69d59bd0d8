// Finding a view's widgets by object name in window tests.
#pragma once

#include <QLatin1String>
#include <QWidget>

#include <gtest/gtest.h>

namespace vl::test {

// The child of AParent named AName with type T; a missing one fails the
// test (and gives nullptr).
template <typename T>
T *Child(QWidget *AParent, const char *AName)
{
    T *child = AParent->findChild<T *>(QLatin1String(AName));
    EXPECT_NE(child, nullptr) << AName;
    return child;
}

} // namespace vl::test
