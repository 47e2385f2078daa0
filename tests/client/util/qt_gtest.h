// GoogleTest with Qt: QStrings print as text in failure messages. Test files that compare
// QStrings include this; client_qt_gtest_main runs the tests inside a QApplication on the
// offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
