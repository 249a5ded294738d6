/*
 * Parses resource scripts into a CResourceSet, then looks up strings and dialogs by id and
 * language. The tests cover string tables grouped under LANGUAGE statements, escapes in quoted
 * strings, errors for malformed scripts, negated dialog coordinates, and the program's embedded
 * scripts.
 */
#include <gtest/gtest.h>

#include "platform/Resources.h"

TEST(Resources, ParsesStringTablesByLanguage)
{
    CResourceSet set;
    std::string error;
    // A doubled quote stands for one quote, and "\\t" becomes a tab. The comma after an id is
    // optional. Comment and #include lines are skipped.
    ASSERT_TRUE(set.ParseScript("// comment\n#include \"x.h\"\nLANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
                                "STRINGTABLE\nBEGIN\n  101 \"Say \"\"hi\"\"\"\n  102, \"a\\tb\"\nEND\n"
                                "LANGUAGE LANG_RUSSIAN, SUBLANG_DEFAULT\nSTRINGTABLE\nBEGIN\n 101 \"Привет\"\nEND\n",
                                error))
        << error;
    EXPECT_EQ(set.FindString(101, LANGID_ENGLISH).value(), "Say \"hi\"");
    EXPECT_EQ(set.FindString(102, LANGID_ENGLISH).value(), "a\tb");
    EXPECT_EQ(set.FindString(101, LANGID_RUSSIAN).value(), "Привет");
    // Id 102 is missing from the Russian table, and the English one is not used as a fallback.
    EXPECT_FALSE(set.FindString(102, LANGID_RUSSIAN).has_value());
}

TEST(Resources, ReportsMalformedScripts)
{
    // The bad scripts are: a string left open, an id that is not a number, and a table without
    // END.
    for (const char* bad :
         {"STRINGTABLE BEGIN 101 \"open", "STRINGTABLE BEGIN x \"a\" END", "STRINGTABLE BEGIN 1 \"a\""}) {
        CResourceSet set;
        std::string error;
        EXPECT_FALSE(set.ParseScript(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// A minus sign before a value negates it; the most negative number wraps to itself instead of
// overflowing, and only its low 32 bits are kept as a position.
TEST(Resources, NegatedValues)
{
    const struct
    {
        const char* value;
        int x;
    } cases[] = {{"- 5", -5}, {"- -5", 5}, {"- -9223372036854775808", 0}, {"- 0x80000001", 0x7FFFFFFF}};
    for (const auto& c : cases) {
        CResourceSet set;
        std::string error;
        ASSERT_TRUE(set.ParseScript(std::string("7 DIALOG ") + c.value + ", 0, 10, 10\nBEGIN\nEND\n", error))
            << c.value << ": " << error;
        ASSERT_NE(set.FindDialog(7, LANGID_ENGLISH), nullptr);
        EXPECT_EQ(set.FindDialog(7, LANGID_ENGLISH)->x, c.x) << c.value;
    }
}

TEST(Resources, ProgramScriptsAreEmbedded)
{
    // The same id has a string in each language.
    EXPECT_EQ(ProgramResources().FindString(134, LANGID_ENGLISH).value_or(""), "Done");
    EXPECT_EQ(ProgramResources().FindString(134, LANGID_RUSSIAN).value_or(""), "Готово");
}
