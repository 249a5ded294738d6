/*
 * Checks the localized texts and the number conversions: the language id chosen from g_nLanguage,
 * string-table lookups in English and Russian, a message shown through the modal script, and
 * C-style parsing that does not follow the user's numeric locale.
 */
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "common/Conversions.h"
#include "common/Texts.h"
#include "platform/TestSeam.h"

TEST(Texts, LanguageId)
{
    CProcessStateSnapshot state;
    // Only 1 selects 1049; every other value, including the out-of-range 2 and -1, falls back to
    // 1033.
    for (auto [lang, id] : {std::pair{1, 1049}, {0, 1033}, {2, 1033}, {-1, 1033}}) {
        g_nLanguage = lang;
        EXPECT_EQ(GetLanguageId(), id) << lang;
    }
}

TEST(Texts, StringTableInBothLanguages)
{
    CProcessStateSnapshot state;
    g_nLanguage = UI_ENGLISH;
    EXPECT_EQ(LoadLocalizedString(134), "Done");
    g_nLanguage = UI_RUSSIAN;
    EXPECT_EQ(LoadLocalizedString(134), "Готово");
    EXPECT_EQ(LoadLocalizedString(119), "Изображения  (*.tif;*.psd)|*.tif;*.psd|");
    EXPECT_EQ(LoadLocalizedString(115), "MakeViewMaster (): не удалось определить размер правого изображения");
    // A number with no text gives an empty string rather than failing.
    EXPECT_EQ(LoadLocalizedString(103), ""); // a number without a text

    // Every number exists in both languages.
    for (int id : {101, 102, 104, 105, 106, 107, 108, 110, 111, 113, 114, 115, 117, 118, 119, 122, 123,
                   124, 128, 129, 130, 131, 133, 134, 135, 138, 139, 140, 142, 144, 145, 146, 147, 148,
                   149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 176, 177, 178, 179, 180}) {
        g_nLanguage = UI_ENGLISH;
        const std::string en = LoadLocalizedString(id);
        g_nLanguage = UI_RUSSIAN;
        const std::string ru = LoadLocalizedString(id);
        EXPECT_FALSE(en.empty()) << id;
        EXPECT_FALSE(ru.empty()) << id;
    }
    g_nLanguage = UI_ENGLISH;
    EXPECT_EQ(LoadLocalizedString(118),
              "Image files (*.bmp;*.png;*.tif;*.tiff;*.jpg;*.jpeg;*.psd)|*.bmp;*.png;*.tif;*.tiff;*.jpg;*.jpeg;*.psd|");
    // FormatNumber puts the number into the looked-up text, giving "Layer #3".
    EXPECT_EQ(FormatNumber(LoadLocalizedString(146), 3), "Layer #3");
}

TEST(Texts, ShowLocalizedMessageUsesAnOkBox)
{
    CProcessStateSnapshot state;
    CModalScript script;
    ScopedModalScript use(script);
    g_nLanguage = UI_RUSSIAN;
    ShowLocalizedMessage(148);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Нет изображения!");
    EXPECT_EQ(script.messages[0].type, 0u);
}

TEST(Conversions, CLibraryRules)
{
    EXPECT_DOUBLE_EQ(StringToDouble("4.5"), 4.5);
    // Parsing stops at the first character that cannot continue a number, so "4,5" gives 4, and
    // "abc" or "" give 0; StringToInt also stops at the dot, so "2.9" gives 2, not 3.
    EXPECT_DOUBLE_EQ(StringToDouble("4,5"), 4.0);
    EXPECT_DOUBLE_EQ(StringToDouble(" 12abc"), 12.0);
    EXPECT_DOUBLE_EQ(StringToDouble(""), 0.0);
    EXPECT_DOUBLE_EQ(StringToDouble("abc"), 0.0);
    EXPECT_EQ(StringToInt("2.9"), 2);
    EXPECT_EQ(StringToInt("-7"), -7);
    EXPECT_EQ(StringToInt("  +15x"), 15);
    EXPECT_EQ(StringToInt("x"), 0);
    EXPECT_EQ(IntToString(-15), "-15");
    EXPECT_EQ(IntToString(0), "0");
}

TEST(Conversions, IndependentOfTheUserLocale)
{
    // A locale with a decimal comma must not change how "4.5" reads.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    // Either locale may be missing on the machine; if neither can be set, the checks are skipped
    // and only the restore runs.
    if (setlocale(LC_NUMERIC, "ru_RU.UTF-8") || setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_DOUBLE_EQ(StringToDouble("4.5"), 4.5);
        EXPECT_DOUBLE_EQ(StringToDouble("4,5"), 4.0);
    }
    setlocale(LC_NUMERIC, saved.c_str());
}
