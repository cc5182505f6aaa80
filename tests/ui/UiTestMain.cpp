// GUI tests run on Qt's offscreen platform, with one application object for
// the whole run.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QtWidgets/QApplication>

#include "platform/ui/AppBase.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    orvel::ui::PrepareGuiProcess();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
