// SPDX-License-Identifier: MIT
#include "settings/ini_document.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace {

// Checks how settings text is parsed, written back and edited, with two tables of named cases and
// two direct tests. Each ReadCase goes in through parse_ini, out through write_ini and in again,
// so a row fixes both what is accepted and the one form the writer gives it. The BadCase rows must
// yield no document at all, not a partial one. The last two tests look up and change a parsed
// document in memory. Each test parses its own text, so they share no state.
struct ReadCase {
    const char* name;
    std::string text;
    std::string written;  // the document as the program writes it back
};

class IniReadWrite : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadWrite, ReadsAndWritesBackInItsOwnForm)
{
    const auto document = tavro::parse_ini(GetParam().text);
    // An ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(document.has_value());
    const std::string written = tavro::write_ini(*document);
    EXPECT_EQ(written, GetParam().written);
    // Compares documents, not text: a second parse that failed would give an empty optional and be
    // unequal too.
    EXPECT_EQ(tavro::parse_ini(written), document) << "what is written reads back the same";
}

// The written form has one "key = value" line for each key and an empty line after every section,
// even one without keys: "[A]\n[B]\nk = v\n" gains a line between the headers and one at the end.
// "k:a=b" splits at the colon, so the value keeps its "=". In the byte order mark row the last hex
// escape ends at "[" because that is no hex digit; a letter from A to F there would be read into
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniReadWrite,
    testing::Values(
        ReadCase{"Empty", "", ""},
        ReadCase{"OwnForm", "[Window]\nx = 312\ny = 140\n\n[Volume]\nvalue = 37.5\n\n",
                 "[Window]\nx = 312\ny = 140\n\n[Volume]\nvalue = 37.5\n\n"},
        ReadCase{"ColonAndTightDelimiters", "[A]\nk:v\nj=w\n", "[A]\nk = v\nj = w\n\n"},
        ReadCase{"SpacesAroundKeyAndValueDropped", "[A]\n  key   =   some value  \n",
                 "[A]\nkey = some value\n\n"},
        ReadCase{"KeysHeldInLowerCase", "[A]\nValue = 1\nX = 2\n", "[A]\nvalue = 1\nx = 2\n\n"},
        ReadCase{"SectionNamesKeepTheirCase", "[volume]\nvalue = 1\n[Volume]\nvalue = 2\n",
                 "[volume]\nvalue = 1\n\n[Volume]\nvalue = 2\n\n"},
        ReadCase{"CommentsAndEmptyLinesSkipped",
                 "# top\n; also\n\n[A]\n   # indented\nk = v\n\n\n;end\n", "[A]\nk = v\n\n"},
        ReadCase{"FirstDelimiterSplits", "[A]\nurl = http://x\nk:a=b\n",
                 "[A]\nurl = http://x\nk = a=b\n\n"},
        ReadCase{"NoInlineComments", "[A]\nk = v # not a comment\n",
                 "[A]\nk = v # not a comment\n\n"},
        ReadCase{"EmptyValue", "[A]\nk =\n", "[A]\nk = \n\n"},
        ReadCase{"EmptySection", "[A]\n[B]\nk = v\n", "[A]\n\n[B]\nk = v\n\n"},
        ReadCase{"CrLfLineEnds", "[A]\r\nk = v\r\n", "[A]\nk = v\n\n"},
        ReadCase{"NoFinalLineFeed", "[A]\nk = v", "[A]\nk = v\n\n"},
        ReadCase{"ByteOrderMarkPassedOver", "\xEF\xBB\xBF[A]\nk = v\n", "[A]\nk = v\n\n"},
        ReadCase{"Utf8Kept", "[Fenêtre]\nnom = Tavro Lautstärke ♪\n",
                 "[Fenêtre]\nnom = Tavro Lautstärke ♪\n\n"},
        ReadCase{"OddSectionNamesKeptExactly", "[ a ]\n[b]]\n", "[ a ]\n\n[b]]\n\n"}),
    CaseName());

struct BadCase {
    const char* name;
    std::string text;
};

class IniUnparseable : public testing::TestWithParam<BadCase> {};

TEST_P(IniUnparseable, GivesNoDocument)
{
    EXPECT_FALSE(tavro::parse_ini(GetParam().text).has_value());
}

// Each row breaks one rule. Of the byte rows, C0 AF spells "/" in two bytes where one is enough,
// ED A0 80 would be U+D800, F4 90 80 80 would be U+110000, one past the last code point, and E2 99
// lacks the third byte its lead byte calls for.
INSTANTIATE_TEST_SUITE_P(
    Shapes, IniUnparseable,
    testing::Values(BadCase{"KeyBeforeAnySection", "k = v\n[A]\n"},
                    BadCase{"LineOfNeitherKind", "[A]\njust words\n"},
                    BadCase{"EmptySectionName", "[]\n"},
                    BadCase{"UnclosedSection", "[A\nk = v\n"},
                    BadCase{"EmptyKey", "[A]\n = v\n"},
                    BadCase{"SectionTwice", "[A]\n[B]\n[A]\n"},
                    BadCase{"KeyTwiceInOneSection", "[A]\nk = 1\nk = 2\n"},
                    BadCase{"KeyTwiceDifferingInCase", "[A]\nX = 1\nx = 2\n"},
                    BadCase{"InvalidUtf8", "[A]\nk = \xFF\n"},
                    BadCase{"OverlongUtf8", "[A]\nk = \xC0\xAF\n"},
                    BadCase{"Utf16Surrogate", "[A]\nk = \xED\xA0\x80\n"},
                    BadCase{"AboveTheLastCodePoint", "[A]\nk = \xF4\x90\x80\x80\n"},
                    BadCase{"TruncatedUtf8", "[A]\nk = \xE2\x99"}),
    CaseName());

TEST(IniDocument, SameKeyInTwoSectionsIsFine)
{
    const auto document = tavro::parse_ini("[A]\nk = 1\n[B]\nk = 2\n");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(*tavro::ini_value(*document, "A", "k"), "1");
    EXPECT_EQ(*tavro::ini_value(*document, "B", "K"), "2") << "keys match without case";
    // A failed lookup gives a null pointer, not an empty string, so a missing key differs from an
    // empty value.
    EXPECT_EQ(tavro::ini_value(*document, "a", "k"), nullptr) << "sections match exactly";
    EXPECT_EQ(tavro::ini_value(*document, "A", "missing"), nullptr);
}

TEST(IniDocument, NewSectionsAndKeysComeAfterTheOldOnes)
{
    auto document = *tavro::parse_ini("[Extra]\nfoo = Bar\n[Volume]\nkeep = 1\n");
    tavro::ini_add_section(document, "Window");
    // The section is there already and must stay as it is, in its place with its key; a second
    // [Volume] would write text that parse_ini refuses.
    tavro::ini_add_section(document, "Volume");
    tavro::ini_set(document, "Window", "x", "5");
    tavro::ini_set(document, "Volume", "Value", "30.0");
    // Replaces the value of "keep" where it stands, so it is still written before "value", which
    // was added a line earlier.
    tavro::ini_set(document, "Volume", "KEEP", "2");
    EXPECT_EQ(tavro::write_ini(document),
              "[Extra]\nfoo = Bar\n\n[Volume]\nkeep = 2\nvalue = 30.0\n\n[Window]\nx = 5\n\n");
}

}  // namespace
