// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings file's INI dialect, read and written by hand: the common
// libraries each differ from it somewhere (key case, ":" as delimiter,
// duplicates as errors, order kept on writing).
namespace tavro {

struct IniEntry {
    std::string key;  // held in lower case
    std::string value;
    bool operator==(const IniEntry&) const = default;
};

struct IniSection {
    std::string name;  // exact, case and all
    std::vector<IniEntry> entries;
    bool operator==(const IniSection&) const = default;
};

// Sections and their keys in file order.
struct IniDocument {
    std::vector<IniSection> sections;
    bool operator==(const IniDocument&) const = default;
};

// The document a UTF-8 text holds, or nothing when the text isn't valid
// UTF-8 or breaks a rule: a key before any section, a line that is neither
// section, key, comment nor empty, a section given twice, a key given twice
// in one section. A leading byte-order mark is passed over.
std::optional<IniDocument> parse_ini(std::string_view text);

// "[name]" lines, "key = value" lines, an empty line after each section,
// every line ending in a line feed.
std::string write_ini(const IniDocument& document);

// The value of key in section, or nothing; the key matched without case.
const std::string* ini_value(const IniDocument& document, std::string_view section,
                             std::string_view key);

// Adds the section at the end unless it is there.
void ini_add_section(IniDocument& document, std::string_view section);

// Sets key in section, adding either at the end where missing.
void ini_set(IniDocument& document, std::string_view section, std::string_view key,
             std::string value);

}  // namespace tavro
