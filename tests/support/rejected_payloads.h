// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// Payloads that carry no gain: the sender never writes them, and every
// reader drops them. One list for the datagram reader and the receiver.
struct RejectedPayloadRow {
    const char* name;
    std::string payload;
};

inline std::vector<RejectedPayloadRow> rejected_payloads()
{
    return {
        {"Empty", ""},
        {"Short", "0.5"},
        {"Long", "0.50000"},
        {"LineEnd", "0.5000\n"},
        {"Minus", "-0.500"},
        {"Plus", "+0.500"},
        {"AboveOne", "1.0001"},
        {"Two", "2.0000"},
        {"Nines", "9.9999"},
        {"Comma", "0,5000"},
        {"NoFullStop", "000001"},
        {"Exponent", "5e-001"},
        {"SpaceInside", "0.50 0"},
        {"LeadingSpace", " 0.500"},
        {"NotANumber", "nan000"},
        {"Hexadecimal", "0x1p-1"},
        {"NulInside", std::string("0.5\0" "00", 6)},
        {"GainThenMore", "0.5000" + std::string(2000, 'x')},
    };
}
