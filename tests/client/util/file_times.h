// File modification times, for tests of code that must carry them over.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <string>

namespace ravizo::testing {

inline void setModified(const std::string& path, const QDateTime& when) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime)) << path;
}

inline QDateTime modified(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).lastModified();
}

}  // namespace ravizo::testing
