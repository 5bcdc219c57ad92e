// SPDX-License-Identifier: MIT
#include "level/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Pins the arithmetic behind the volume level with tables: clamping to 0..100, decimal text,
// whole-percent labels and the step from pointer position to percent. Each row is one call with
// its expected result, and the rows gather at range ends, exact ties and values that aren't
// ordinary numbers.
constexpr double inf = std::numeric_limits<double>::infinity();
// Usable only as an input: NaN equals nothing, itself included, so as an expected value it would
// fail EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ClampCase {
    double v;
    double expected;
};

class ClampToPercent : public testing::TestWithParam<ClampCase> {};

TEST_P(ClampToPercent, GivesTheRangeEndOrTheValue)
{
    const double got = tavro::clamp(GetParam().v, 0.0, 100.0);
    EXPECT_EQ(got, GetParam().expected);
    // EXPECT_EQ can't see this, because -0.0 == 0.0 is true; the sign has to be read by itself.
    EXPECT_FALSE(std::signbit(got)) << "a clamp to 0..100 never gives a negative zero";
}

// NaN must land on the upper end. A plain pair of comparisons would let it through, since both are
// false for NaN.
INSTANTIATE_TEST_SUITE_P(Table, ClampToPercent,
                         testing::Values(ClampCase{150, 100}, ClampCase{-5, 0}, ClampCase{nan, 100},
                                         ClampCase{inf, 100}, ClampCase{-inf, 0},
                                         ClampCase{-0.0, 0}, ClampCase{37.46, 37.46},
                                         ClampCase{100, 100}, ClampCase{0, 0}));

struct FixedCase {
    double v;
    int decimals;
    const char* expected;
};

class FixedText : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedText, RoundsTheExactDoubleHalvesToEven)
{
    EXPECT_EQ(tavro::fixed_text(GetParam().v, GetParam().decimals), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixedText,
    testing::Values(FixedCase{37.5, 0, "38"}, FixedCase{36.5, 0, "36"}, FixedCase{0.5, 0, "0"},
                    FixedCase{99.5, 0, "100"}, FixedCase{37.25, 1, "37.2"},  // an exact tie
                    FixedCase{37.35, 1, "37.4"},  // held a little above .35
                    FixedCase{37.46, 1, "37.5"}, FixedCase{0.03125, 4, "0.0312"},
                    FixedCase{0.12345, 4, "0.1235"}, FixedCase{100, 1, "100.0"},
                    FixedCase{-12, 0, "-12"}, FixedCase{0.378787878787, 1, "0.4"}));

struct LabelCase {
    double percent;
    const char* expected;
};

class PercentLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(PercentLabel, ShowsWholePercent)
{
    EXPECT_EQ(tavro::percent_label(GetParam().percent), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PercentLabel,
                         testing::Values(LabelCase{37.5, "38%"}, LabelCase{36.5, "36%"},
                                         LabelCase{0, "0%"}, LabelCase{100, "100%"},
                                         LabelCase{0.378787, "0%"}, LabelCase{37.46, "37%"},
                                         LabelCase{99.6, "100%"}));

struct XCase {
    int x;
    // May be zero or negative, as the narrow rows show; the usable length then stays at one pixel,
    // so the division has no zero or negative divisor.
    int width;
    double expected;
};

class PercentFromX : public testing::TestWithParam<XCase> {};

TEST_P(PercentFromX, MapsThePointerPastTheInsets)
{
    EXPECT_DOUBLE_EQ(tavro::percent_from_x(GetParam().x, GetParam().width), GetParam().expected);
}

// Eight pixels at each end are inset, which leaves 280 - 16 = 264. So x = 74 gives (74 - 8) / 264
// = 25 %, and x = 272 is the first to reach 100 %.
INSTANTIATE_TEST_SUITE_P(
    At280Pixels, PercentFromX,
    testing::Values(XCase{-20, 280, 0}, XCase{8, 280, 0}, XCase{9, 280, 100.0 / 264},
                    XCase{74, 280, 25}, XCase{140, 280, 50}, XCase{272, 280, 100},
                    XCase{300, 280, 100}));

// At 17 pixels or less the usable length is one pixel: all or nothing.
INSTANTIATE_TEST_SUITE_P(
    NarrowSlider, PercentFromX,
    testing::Values(XCase{8, 17, 0}, XCase{9, 17, 100}, XCase{-3, 17, 0}, XCase{8, 10, 0},
                    XCase{9, 10, 100}, XCase{8, 0, 0}, XCase{9, 0, 100}, XCase{500, -4, 100}));

}  // namespace
