// SPDX-License-Identifier: MIT
#include "followers/followers.h"

#include "link/follower_threads.h"

namespace tavro {

// Builds the part common to all states first, then each case appends its own ending.
std::string follower_line(const Follower& follower)
{
    std::string line = follower.name + " (process " + std::to_string(follower.pid) + ", " +
                       std::to_string(follower.bits) + "-bit" +
                       (follower.windows ? ", Windows under Wine" : "") + "): ";
    // With no default, a compiler can warn when a new state isn't handled here; a value outside
    // the enumeration falls through to the bare prefix.
    switch (follower.following) {
    case Following::holding_port: return line + "follows it, holding the port";
    case Following::settings_file: return line + "follows it through the settings file";
    case Following::not_controlled:
        return line + "can't be controlled: " + UNCONTROLLABLE_REASON;
    }
    return line;
}

std::string following_names(const std::vector<Follower>& followers)
{
    // Gathered first because the joining below must know which name is the last. The pointers
    // refer into the caller's vector, which outlives them.
    std::vector<const std::string*> names;
    for (const Follower& follower : followers) {
        if (follower.following != Following::not_controlled)
            names.push_back(&follower.name);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With A, B and C, i = 1 adds ", " and i = 2, the last, adds " and ".
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += *names[i];
    }
    return text;
}

namespace {

// The length of the UTF-8 sequence that starts `raw` at `at`, 0 where none
// does (a stray continuation, an overlong form, a surrogate, past U+10FFFF,
// cut short).
std::size_t utf8_length(const std::string& raw, std::size_t at)
{
    // char may be signed, and a byte from 0x80 up would then compare as negative in the range
    // tests.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
    const unsigned char first = byte(at);
    std::size_t length;
    unsigned long code;
    if (first < 0x80)
        return 1;
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms.
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
        code = first & 0x1fu;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        code = first & 0x0fu;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        code = first & 0x07u;
    } else {
        return 0;
    }
    // Must precede the loop, which reads all the bytes the first one promises.
    if (at + length > raw.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0u) != 0x80u)
            return 0;
        // Each continuation adds six bits: for C3 A9, 3 << 6 | 0x29 gives U+00E9.
        code = code << 6 | (byte(at + i) & 0x3fu);
    }
    // The smallest code point that needs each length, indexed by it: E0 80 80 decodes to 0, below
    // 0x800, and is refused.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

}  // namespace

std::string shown_name(const std::string& raw)
{
    std::string shown;
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t length = utf8_length(raw, at);
        const auto first = static_cast<unsigned char>(raw[at]);
        if (length == 0 || (length == 1 && (first < 0x20 || first == 0x7f))) {
            shown += '?';
            ++at;
            continue;
        }
        // C1 controls, U+0080 to U+009F, are control characters too.
        if (length == 2 && first == 0xc2 && static_cast<unsigned char>(raw[at + 1]) < 0xa0) {
            shown += '?';
            at += 2;
            continue;
        }
        shown.append(raw, at, length);
        at += length;
    }
    return shown;
}

}  // namespace tavro
