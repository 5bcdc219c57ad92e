// SPDX-License-Identifier: MIT
#include "link/gain_datagram.h"
#include "tests/support/case_name.h"
#include "tests/support/rejected_payloads.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the text form of a gain in both directions. One table pins what gain_datagram() writes,
// for ordinary levels as well as out-of-range, infinite and NaN input. A sweep then feeds that
// output to parse_gain_datagram() and compares the number that comes back, and a last table holds
// payloads for which the parser must return an empty optional.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct PayloadCase {
    double gain;
    const char* payload;
};

class GainDatagram : public testing::TestWithParam<PayloadCase> {};

TEST_P(GainDatagram, IsSixAsciiBytesRoundedHalvesToEven)
{
    const std::string payload = tavro::gain_datagram(GetParam().gain);
    EXPECT_EQ(payload, GetParam().payload);
    EXPECT_EQ(payload.size(), tavro::GAIN_DATAGRAM_SIZE);
}

// Gains outside 0 to 1 are clamped, and NaN becomes full level. Minus zero must lose its sign:
// "-0.0000" would be seven bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, GainDatagram,
    testing::Values(PayloadCase{0, "0.0000"}, PayloadCase{100.0 / 264 / 100, "0.0038"},
                    PayloadCase{0.03125, "0.0312"},  // held exactly: a tie, to even
                    PayloadCase{0.12345, "0.1235"},  // held a little above
                    PayloadCase{0.75, "0.7500"}, PayloadCase{1, "1.0000"},
                    PayloadCase{0.99995, "1.0000"}, PayloadCase{1.5, "1.0000"},
                    PayloadCase{-0.25, "0.0000"}, PayloadCase{-0.0, "0.0000"},
                    PayloadCase{nan, "1.0000"}, PayloadCase{inf, "1.0000"},
                    PayloadCase{-inf, "0.0000"}, PayloadCase{1e-300, "0.0000"}));

TEST(GainDatagramText, EveryLevelOfASliderSweepIsSixBytesAndReadsBack)
{
    for (int step = 0; step <= 10000; ++step) {
        const double gain = step / 10000.0;
        const std::string payload = tavro::gain_datagram(gain);
        ASSERT_EQ(payload.size(), tavro::GAIN_DATAGRAM_SIZE) << gain;
        const auto read = tavro::parse_gain_datagram(payload);
        ASSERT_TRUE(read.has_value()) << payload;
        // Half a unit of the fourth decimal, the most that rounding to four places can cost.
        EXPECT_NEAR(*read, gain, 0.00005) << payload;
    }
}

class RejectedPayload : public testing::TestWithParam<RejectedPayloadRow> {};

TEST_P(RejectedPayload, ReadsAsNoGain)
{
    EXPECT_FALSE(tavro::parse_gain_datagram(GetParam().payload).has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, RejectedPayload, testing::ValuesIn(rejected_payloads()), CaseName());

}  // namespace
