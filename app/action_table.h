// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// The desktop actions, each in one place: the command line
// (`tavro-volume --action NAME [PERCENT]`), the bus interface
// (org.freedesktop.Application.ActivateAction), the launcher entry's
// actions, --help, the bash completion and the README's table are checked
// against this table by the tests.
namespace tavro {

enum class ActionKind { louder, quieter, mute, toggle_mute, set };

struct ActionSpec {
    ActionKind kind;
    std::string_view name;
    std::string_view parameter;  // "PERCENT", or empty for none
    std::string_view does;       // for --help
};

inline constexpr ActionSpec ACTIONS[] = {
    {ActionKind::louder, "louder", "", "the level up by 5 %"},
    {ActionKind::quieter, "quieter", "", "the level down by 5 %"},
    {ActionKind::mute, "mute", "", "the level to 0, as the Mute button"},
    {ActionKind::toggle_mute, "toggle-mute", "", "to 0; from 0, back to the level before"},
    {ActionKind::set, "set", "PERCENT", "the level to PERCENT (0 to 100)"},
};

// The step desktop volume keys use.
inline constexpr double ACTION_STEP = 5.0;

// The action of that name, or null.
constexpr const ActionSpec* find_action(std::string_view name)
{
    for (const ActionSpec& action : ACTIONS) {
        if (action.name == name)
            return &action;
    }
    return nullptr;
}

}  // namespace tavro
