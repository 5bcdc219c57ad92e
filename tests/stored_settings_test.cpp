#include "settings/stored_settings.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct LevelCase {
    const char* name;
    std::string file;
    double level;
};

class StoredLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(StoredLevel, IsReadAsARealNumberAndClamped)
{
    const auto document = tavro::parse_ini(GetParam().file);
    ASSERT_TRUE(document.has_value());
    const double level = tavro::stored_level(*document);
    EXPECT_EQ(level, GetParam().level);
    EXPECT_FALSE(std::signbit(level));
}

LevelCase value(const char* name, const std::string& text, double level)
{
    return {name, "[Volume]\nvalue = " + text + "\n", level};
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredLevel,
    testing::Values(value("Above", "150", 100), value("Below", "-5", 0),
                    value("NotANumber", "nan", 100), value("Infinity", "inf", 100),
                    value("MinusInfinity", "-inf", 0), value("Words", "abc", 100),
                    value("Fraction", "37.46", 37.46), value("Plus", "+40", 40),
                    value("Exponent", "4e1", 40), value("SpelledInfinity", "Infinity", 100),
                    value("MinusZero", "-0.0", 0), value("Overflow", "-1e999", 0),
                    value("Underflow", "1e-999", 0), value("Empty", "", 100),
                    value("TwoNumbers", "40 50", 100), value("Comma", "37,5", 100),
                    value("DoubleSign", "+-5", 100),
                    LevelCase{"NoKey", "[Volume]\nother = 5\n", 100},
                    LevelCase{"NoSection", "[Window]\nx = 1\n", 100},
                    LevelCase{"SectionInLowerCase", "[volume]\nvalue = 40\n", 100},
                    LevelCase{"KeyInCapitals", "[Volume]\nVALUE = 40\n", 40}),
    CaseName());

struct PositionCase {
    const char* name;
    std::string window_section;
    std::optional<tavro::WindowPosition> position;
};

class StoredPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(StoredPosition, NeedsBothWholeNumbers)
{
    const auto document = tavro::parse_ini("[Window]\n" + GetParam().window_section);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(tavro::stored_position(*document), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredPosition,
    testing::Values(
        PositionCase{"Both", "x = 312\ny = 140\n", tavro::WindowPosition{312, 140}},
        PositionCase{"Negative", "x = -40\ny = -7\n", tavro::WindowPosition{-40, -7}},
        PositionCase{"Capitals", "X = 1\nY = 2\n", tavro::WindowPosition{1, 2}},
        PositionCase{"PlusSign", "x = +3\ny = 4\n", tavro::WindowPosition{3, 4}},
        PositionCase{"XWithoutY", "x = 312\n", std::nullopt},
        PositionCase{"HalfPixel", "x = 12.5\ny = 3\n", std::nullopt},
        PositionCase{"Words", "x = left\ny = 3\n", std::nullopt},
        PositionCase{"BeyondInt", "x = 99999999999\ny = 3\n", std::nullopt},
        PositionCase{"Empty", "x =\ny = 3\n", std::nullopt}),
    CaseName());

TEST(StoreSettings, WritesTheFileFromScratchWindowFirst)
{
    tavro::IniDocument document;
    tavro::store_settings(document, tavro::WindowPosition{312, 140}, 37.5);
    EXPECT_EQ(tavro::write_ini(document),
              "[Window]\nx = 312\ny = 140\n\n[Volume]\nvalue = 37.5\n\n");
}

TEST(StoreSettings, RoundsTheLevelToOneDecimalHalvesToEven)
{
    tavro::IniDocument document;
    for (const auto& [level, text] : {std::pair{37.25, "37.2"}, {37.46, "37.5"},
                                      {100.0 / 264, "0.4"}, {100.0, "100.0"}, {0.0, "0.0"}}) {
        tavro::store_settings(document, std::nullopt, level);
        EXPECT_EQ(*tavro::ini_value(document, "Volume", "value"), text);
    }
}

TEST(StoreSettings, LeavesThePositionAloneWhenUnknown)
{
    auto document = *tavro::parse_ini("[Window]\nx = 5\ny = 6\n");
    tavro::store_settings(document, std::nullopt, 50);
    EXPECT_EQ(tavro::write_ini(document), "[Window]\nx = 5\ny = 6\n\n[Volume]\nvalue = 50.0\n\n");
}

}  // namespace
