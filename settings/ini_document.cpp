// SPDX-License-Identifier: MIT
#include "settings/ini_document.h"

#include <algorithm>

namespace tavro {
namespace {

// Turns INI text into an ordered tree of sections and entries, looks values up in it, changes it
// and writes it back. parse_ini checks the encoding first, cuts the text line by line, and looks
// for repeats only after the last line. parse_ini and ini_set store keys in lower case and
// ini_value lowers the wanted key too, so lookups can compare exactly; section names are compared
// as they stand. Comments and blank lines aren't kept, so writing a parsed document drops them.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text and must not outlive it; a blank line comes back
// empty.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Whether any two items share a name; sorting keeps a long file from
// costing a comparison of every pair.
template <typename Items, typename Name>
bool has_repeats(const Items& items, Name name)
{
    std::vector<std::string_view> names;
    names.reserve(items.size());
    for (const auto& item : items)
        names.push_back(item.*name);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// ASCII letters only. The bytes of longer UTF-8 characters pass unchanged, so "Ä" and "ä" stay
// different keys.
std::string lower_case(std::string_view s)
{
    std::string result(s);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only start overlong forms, so they end in the refusal below, as does
        // a stray continuation byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 80 80 would be an overlong zero, hence 0xA0 as the lowest second byte; ED A0 80
            // would be the surrogate U+D800, hence 0x9F as the highest after 0xED.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // A character cut off by the end of the text; without this the loop below would read past
        // it.
        if (s.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

// The item of that name, or null; a template, so that one lookup serves
// const and non-const documents alike.
template <typename Items, typename Name>
auto find_named(Items& items, Name name, std::string_view wanted) -> decltype(&*items.begin())
{
    // The pointer leads into the container itself and holds only until that grows.
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const auto& item) { return item.*name == wanted; });
    return found == items.end() ? nullptr : &*found;
}

}  // namespace

std::optional<IniDocument> parse_ini(std::string_view text)
{
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (text.substr(0, BOM.size()) == BOM)
        text.remove_prefix(BOM.size());
    if (!valid_utf8(text))
        return std::nullopt;

    IniDocument document;
    IniSection* current = nullptr;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a final line feed, `end` is npos and substr takes the rest. Trimming also drops
        // the '\r' of CRLF files.
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // "[]" is too short to be a section and is refused below for want of a delimiter. Blanks
        // inside the brackets stay part of the name.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            document.sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            // Taken anew after each push_back, which may move the sections and leave the old
            // pointer dangling.
            current = &document.sections.back();
            continue;
        }
        // The first of either delimiter splits the line: "a:b=c" gives key "a" and value "b=c".
        std::size_t delimiter = 0;
        while (delimiter < line.size() && line[delimiter] != '=' && line[delimiter] != ':')
            ++delimiter;
        if (delimiter == line.size() || current == nullptr)
            return std::nullopt;
        std::string key = lower_case(trimmed(line.substr(0, delimiter)));
        if (key.empty())
            return std::nullopt;
        // A delimiter at the very end makes substr start at line.size(), which is allowed and
        // gives an empty value.
        current->entries.push_back({std::move(key), std::string(trimmed(line.substr(delimiter + 1)))});
    }

    // A section given twice, or a key given twice in one section.
    if (has_repeats(document.sections, &IniSection::name))
        return std::nullopt;
    for (const auto& section : document.sections) {
        if (has_repeats(section.entries, &IniEntry::key))
            return std::nullopt;
    }
    return document;
}

// Nothing is escaped. Parsed values hold no line feed and no outer blanks, so a parsed document
// reads back equal.
std::string write_ini(const IniDocument& document)
{
    std::string text;
    for (const auto& section : document.sections) {
        text += '[';
        text += section.name;
        text += "]\n";
        for (const auto& entry : section.entries) {
            text += entry.key;
            text += " = ";
            text += entry.value;
            text += '\n';
        }
        text += '\n';
    }
    return text;
}

// The pointer leads into the document and holds until that changes. An empty value gives a pointer
// to an empty string, not null.
const std::string* ini_value(const IniDocument& document, std::string_view section,
                             std::string_view key)
{
    const IniSection* found = find_named(document.sections, &IniSection::name, section);
    if (!found)
        return nullptr;
    const IniEntry* entry = find_named(found->entries, &IniEntry::key, lower_case(key));
    return entry ? &entry->value : nullptr;
}

namespace {

// The reference holds only until another section is added.
IniSection& section_named(IniDocument& document, std::string_view section)
{
    if (IniSection* found = find_named(document.sections, &IniSection::name, section))
        return *found;
    return document.sections.emplace_back(IniSection{std::string(section), {}});
}

}  // namespace

void ini_add_section(IniDocument& document, std::string_view section)
{
    section_named(document, section);
}

void ini_set(IniDocument& document, std::string_view section, std::string_view key,
             std::string value)
{
    IniSection& target = section_named(document, section);
    // Lowered before the lookup, as stored keys are; otherwise "Level" would miss "level" and add
    // a second entry, which parse_ini refuses as a repeat.
    std::string lower_key = lower_case(key);
    if (IniEntry* entry = find_named(target.entries, &IniEntry::key, lower_key))
        entry->value = std::move(value);
    else
        target.entries.push_back({std::move(lower_key), std::move(value)});
}

}  // namespace tavro
