// Test main shared by every test program: deterministic locale, the offscreen platform and
// one application object, so widgets and message boxes behave as in the program.
#include <gtest/gtest.h>

#include <QApplication>

#include <FreeImage.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/Texts.h"
#include "platform/Dialog.h"
#include "platform/Language.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C", 1);
    // The profile and the settings file go to a folder of this run, never the user's own.
    char configHome[] = "/tmp/voxtrel-test-config-XXXXXX";
    if (mkdtemp(configHome))
        setenv("XDG_CONFIG_HOME", configHome, 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    FreeImage_Initialise(FALSE);
    // As the program does at start-up: the dialogs are built in the language of g_nLanguage.
    SetLanguageIdSource(GetLanguageId);
    SetHandlerFailureTextSource(HandlerFailureText);
    const int result = RUN_ALL_TESTS();
    FreeImage_DeInitialise();
    std::error_code error;
    std::filesystem::remove_all(configHome, error);
    return result;
}
