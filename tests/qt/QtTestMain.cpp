// The tests of the Qt components run inside the viewer's own application object, on Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise (ctest sets it; listing the tests at
// build time runs this main too, without a display).
#include "platform/qt/ErrorReport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    nebulo::TApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
