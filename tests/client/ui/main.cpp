// The windows need a QApplication; the login record goes to a scratch folder, not the
// home folder of whoever runs the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include "support/temp_dir.h"

// The platform when QT_QPA_PLATFORM is not set; the drag tests build with "minimal".
#ifndef QT_PLATFORM_FOR_TESTS
#define QT_PLATFORM_FOR_TESTS "offscreen"
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QT_PLATFORM_FOR_TESTS);
    QApplication app(argc, argv);
    ravizo::testing::TempDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(settings.path()));
    return RUN_ALL_TESTS();
}
