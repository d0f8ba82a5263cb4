// The tests of the Qt components run inside the viewer's own application object, on Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise (ctest sets it; listing the tests at
// build time runs this main too, without a display), with settings saved in a temporary folder.
#include "platform/qt/ErrorReport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    nebulo::TApplication application(argc, argv);
    // Saved settings go to a folder of the test run's own, never to the user's.
    const QTemporaryDir settings;
    if (!settings.isValid()) return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
