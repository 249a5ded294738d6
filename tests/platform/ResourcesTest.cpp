#include <gtest/gtest.h>

#include "platform/Resources.h"

TEST(Resources, ParsesStringTablesByLanguage)
{
    CResourceSet set;
    std::string error;
    ASSERT_TRUE(set.ParseScript("// comment\n#include \"x.h\"\nLANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
                                "STRINGTABLE\nBEGIN\n  101 \"Say \"\"hi\"\"\"\n  102, \"a\\tb\"\nEND\n"
                                "LANGUAGE LANG_RUSSIAN, SUBLANG_DEFAULT\nSTRINGTABLE\nBEGIN\n 101 \"Привет\"\nEND\n",
                                error))
        << error;
    EXPECT_EQ(set.FindString(101, LANGID_ENGLISH).value(), "Say \"hi\"");
    EXPECT_EQ(set.FindString(102, LANGID_ENGLISH).value(), "a\tb");
    EXPECT_EQ(set.FindString(101, LANGID_RUSSIAN).value(), "Привет");
    EXPECT_FALSE(set.FindString(102, LANGID_RUSSIAN).has_value());
}

TEST(Resources, ReportsMalformedScripts)
{
    for (const char* bad : {"STRINGTABLE BEGIN 101 \"open", "STRINGTABLE BEGIN x \"a\" END", "STRINGTABLE BEGIN 1 \"a\""}) {
        CResourceSet set;
        std::string error;
        EXPECT_FALSE(set.ParseScript(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(Resources, ProgramScriptsAreEmbedded)
{
    EXPECT_EQ(ProgramResources().FindString(134, LANGID_ENGLISH).value_or(""), "Done");
    EXPECT_EQ(ProgramResources().FindString(134, LANGID_RUSSIAN).value_or(""), "Готово");
}
