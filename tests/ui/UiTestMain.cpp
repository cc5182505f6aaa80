// GUI tests run on Qt's offscreen platform, with one application object for
// the whole run.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QtWidgets/QApplication>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Pixel sizes in tests are the design's; no scaling by the desktop.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
