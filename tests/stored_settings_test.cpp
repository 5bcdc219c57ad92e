// SPDX-License-Identifier: MIT
#include "settings/stored_settings.h"
#include "settings/window_placement.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

namespace {

// Checks how settings text becomes a volume level and a window position, how both are written
// back, and whether a stored position is still visible. The reading tests run rows of text through
// parse_ini and then stored_level or stored_position, with parse_real also tested directly at the
// limits of a double. The storing tests change an IniDocument and look at its text or a single
// value. The placement table needs no document: it passes positions straight to lies_on_a_screen.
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
    // 0.0 and -0.0 compare equal, so the line above would let a negative zero through; "-0.0" has
    // to come out as plain 0.
    EXPECT_FALSE(std::signbit(level));
}

// Builds a row from the value's text alone: "+40" becomes "[Volume]\nvalue = +40\n". Rows that
// need another section or key spell out the whole file as a LevelCase.
LevelCase value(const char* name, const std::string& text, double level)
{
    return {name, "[Volume]\nvalue = " + text + "\n", level};
}

// Text that is not a single number gives 100, as a missing key does, while a number out of range
// goes to the nearer end: "-5" gives 0. So "-1e999" has to count as a number; taken for bad text,
// it would give 100 and not 0. Section names match by case, but keys do not.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredLevel,
    testing::Values(value("Above", "150", 100), value("Below", "-5", 0),
                    value("NotANumber", "nan", 100), value("Infinity", "inf", 100),
                    value("MinusInfinity", "-inf", 0), value("Words", "abc", 100),
                    value("Fraction", "37.46", 37.46), value("Plus", "+40", 40),
                    value("Exponent", "4e1", 40), value("SpelledInfinity", "Infinity", 100),
                    value("MinusZero", "-0.0", 0), value("Overflow", "-1e999", 0),
                    value("Underflow", "1e-999", 0),
                    value("ExponentPastInt64", "1e9999999999999999999", 100), value("Empty", "", 100),
                    value("TwoNumbers", "40 50", 100), value("Comma", "37,5", 100),
                    value("DoubleSign", "+-5", 100),
                    LevelCase{"NoKey", "[Volume]\nother = 5\n", 100},
                    LevelCase{"NoSection", "[Window]\nx = 1\n", 100},
                    LevelCase{"SectionInLowerCase", "[volume]\nvalue = 40\n", 100},
                    LevelCase{"KeyInCapitals", "[Volume]\nVALUE = 40\n", 40}),
    CaseName());

struct RealCase {
    const char* name;
    const char* text;
    double number;
};

class OutOfRangeReal : public testing::TestWithParam<RealCase> {};

// Too large or too small for a double, yet numbers: what they round to,
// with the sign kept, the same in every locale and on every platform.
TEST_P(OutOfRangeReal, RoundsToInfinityOrZero)
{
    const auto number = tavro::parse_real(GetParam().text);
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(*number, GetParam().number);
    // The comparison above cannot tell -0.0 from 0.0, and "-1e-999" must keep its minus sign.
    EXPECT_EQ(std::signbit(*number), std::signbit(GetParam().number));
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// The written exponent alone does not decide the result: 12345e305 is 1.2345e309, above the
// largest double of about 1.798e308, and 0.0001e-330 is 1e-334. At the lower end the smallest
// subnormal is about 4.94e-324; 2e-324 is less than half of it and rounds to zero, while 5e-324
// rounds to it. The last two rows make sure that extreme but representable numbers stay finite and
// nonzero.
INSTANTIATE_TEST_SUITE_P(
    Table, OutOfRangeReal,
    testing::Values(RealCase{"Large", "1e999", infinity},
                    RealCase{"LargeNegative", "-1e999", -infinity},
                    RealCase{"LargePlus", "+1e999", infinity},
                    RealCase{"JustAboveTheLargest", "1.8e308", infinity},
                    RealCase{"LargeByItsDigits", "12345e305", infinity},
                    RealCase{"HugeExponent", "1e99999999999999999999999", infinity},
                    // Past the largest 64-bit integer: it must not wrap to a
                    // negative exponent (and a level of 0).
                    RealCase{"ExponentPastInt64", "1e9999999999999999999", infinity},
                    RealCase{"NegativeExponentPastInt64", "1e-9999999999999999999", 0.0},
                    RealCase{"Small", "1e-999", 0.0},
                    RealCase{"SmallNegative", "-1e-999", -0.0},
                    RealCase{"SmallByItsZeros", "0.0001e-330", 0.0},
                    RealCase{"SmallWithLeadingDigits", "12.5e-400", 0.0},
                    RealCase{"JustBelowTheSmallest", "2e-324", 0.0},
                    RealCase{"LargestFinite", "1.7976931348623157e308", 1.7976931348623157e308},
                    RealCase{"SmallestSubnormal", "5e-324", 5e-324}),
    CaseName());

// An empty optional means that no position may be reported for the row.
struct PositionCase {
    const char* name;
    std::string window_section;
    std::optional<tavro::WindowPosition> position;
};

class StoredPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(StoredPosition, NeedsBothWholeNumbers)
{
    // The rows hold only the key lines; the section header is added here.
    const auto document = tavro::parse_ini("[Window]\n" + GetParam().window_section);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(tavro::stored_position(*document), GetParam().position);
}

// One missing or bad coordinate discards the pair, so a good x is never returned with a made-up y.
// 99999999999 is a whole number but does not fit a 32-bit int, and it is refused rather than
// clamped as a level would be.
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
    // Both sections are created in an empty document, and an empty line follows each of them, the
    // last one included.
    EXPECT_EQ(tavro::write_ini(document),
              "[Window]\nx = 312\ny = 140\n\n[Volume]\nvalue = 37.5\n\n");
}

TEST(StoreSettings, RoundsTheLevelToOneDecimalHalvesToEven)
{
    tavro::IniDocument document;
    // 37.25 is exact in binary, so it is a true tie and goes to the even digit: 37.2. 37.46 is no
    // tie and goes up to 37.5, and 100.0 / 264 is about 0.379, hence 0.4. Whole levels keep their
    // ".0".
    for (const auto& [level, text] : {std::pair{37.25, "37.2"}, {37.46, "37.5"},
                                      {100.0 / 264, "0.4"}, {100.0, "100.0"}, {0.0, "0.0"}}) {
        // The document is shared by the rows, so from the second one on the new level must be
        // found where an earlier one was stored.
        tavro::store_settings(document, std::nullopt, level);
        EXPECT_EQ(*tavro::ini_value(document, "Volume", "value"), text);
    }
}

TEST(StoreSettings, LeavesThePositionAloneWhenUnknown)
{
    auto document = *tavro::parse_ini("[Window]\nx = 5\ny = 6\n");
    tavro::store_settings(document, std::nullopt, 50);
    // The old x and y survive, and the missing [Volume] section is added after the existing one.
    EXPECT_EQ(tavro::write_ini(document), "[Window]\nx = 5\ny = 6\n\n[Volume]\nvalue = 50.0\n\n");
}

struct PlacementRow {
    const char* name;
    tavro::WindowPosition position;
    bool on_a_screen;
};

class WindowPlacement : public testing::TestWithParam<PlacementRow> {};

// A 400x60 window against two screens side by side, 1280x800 and 1920x1080.
TEST_P(WindowPlacement, ShowsWhereAnyPixelLiesOnAScreen)
{
    // An area is x, y, width and height: the second screen covers columns 1280 to 3199 and rows 0
    // to 1079.
    const std::vector<tavro::ScreenArea> screens{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
    EXPECT_EQ(tavro::lies_on_a_screen(GetParam().position, 400, 60, screens),
              GetParam().on_a_screen);
}

constexpr int int_max = std::numeric_limits<int>::max();
constexpr int int_min = std::numeric_limits<int>::min();

// At x = -399 the 400-pixel window covers columns -399 to 0 and so shows one; at -400 it ends at
// -1. 3200 is the first column past the second screen. At {100, 800} the window lies under the
// first screen and ends at column 499, well short of the second. For the largest ints, position
// plus window size does not fit an int, so the far edge has to be worked out without int overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowPlacement,
    testing::Values(PlacementRow{"Inside", {100, 100}, true},
                    PlacementRow{"OnTheSecondScreen", {2000, 900}, true},
                    PlacementRow{"OnePixelInAtTheLeft", {-399, 0}, true},
                    PlacementRow{"JustOffTheLeft", {-400, 0}, false},
                    PlacementRow{"BelowTheFirstScreenOnly", {100, 800}, false},
                    PlacementRow{"JustOffTheRight", {3200, 0}, false},
                    PlacementRow{"LargestInts", {int_max, int_max}, false},
                    PlacementRow{"SmallestInts", {int_min, int_min}, false},
                    PlacementRow{"LargestX", {int_max, 0}, false},
                    PlacementRow{"SmallestY", {0, int_min}, false},
                    PlacementRow{"SmallestXLargestY", {int_min, int_max}, false}),
    CaseName());

}  // namespace
