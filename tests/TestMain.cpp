// Test main shared by every test program: deterministic locale, the offscreen platform and
// one application object, so widgets and message boxes behave as in the program.
#include <gtest/gtest.h>

#include <QApplication>

#include <FreeImage.h>
#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    FreeImage_Initialise(FALSE);
    const int result = RUN_ALL_TESTS();
    FreeImage_DeInitialise();
    return result;
}
