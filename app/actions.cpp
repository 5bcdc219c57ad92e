// SPDX-License-Identifier: MIT
// The program's desktop actions, for shortcuts the desktop binds while
// another window (a game) has the focus: each goes through set_volume, so
// it is sent, shown and stored like a change made in the window.
#include "app/action_table.h"
#include "app/tavro_volume.h"
#include "level/level.h"
#include "settings/session_values.h"
#include "settings/stored_settings.h"

#include <QMetaType>

#include <cmath>
#include <cstdio>

namespace {

// A session folder that isn't this user's alone is refused, and said once
// on standard error; the action goes on without remembering.
void say_session_refusal()
{
    static bool said = false;
    if (said)
        return;
    const tavro::SessionFolder folder = tavro::session_folder();
    if (folder.refusal.empty())
        return;
    said = true;
    std::fprintf(stderr, "tavro-volume: %s\n", folder.refusal.c_str());
}

const QString INVALID_ARGS = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString NOT_SUPPORTED = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");

bool is_number(const QVariant& parameter)
{
    switch (parameter.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

const tavro::ActionSpec* action_named(const QString& name)
{
    return tavro::find_action(name.toStdString());
}

}  // namespace

ActionResult TavroVolume::check_action(const QString& name, const QVariantList& parameters)
{
    const tavro::ActionSpec* action = action_named(name);
    if (!action)
        return {NOT_SUPPORTED, QStringLiteral("Tavro Volume has no action ") + name};
    if (action->parameter.empty())
        return {};
    if (parameters.isEmpty())
        return {INVALID_ARGS, name + QStringLiteral(" needs a percent, 0 to 100")};
    const QVariant& percent = parameters.constFirst();
    if (!is_number(percent))
        return {INVALID_ARGS, name + QStringLiteral(" needs a number, 0 to 100")};
    const double level = percent.toDouble();
    if (!std::isfinite(level) || level < 0 || level > 100)
        return {INVALID_ARGS, name + QStringLiteral(" takes a percent from 0 to 100")};
    return {};
}

ActionResult TavroVolume::run_action(const QString& name, const QVariantList& parameters)
{
    if (ActionResult checked = check_action(name, parameters); !checked.done())
        return checked;
    switch (action_named(name)->kind) {
    case tavro::ActionKind::set:
        set_volume(parameters.constFirst().toDouble());
        break;
    case tavro::ActionKind::louder:
        set_volume(value + tavro::ACTION_STEP);  // which keeps it within 0..100
        break;
    case tavro::ActionKind::quieter:
        set_volume(value - tavro::ACTION_STEP);
        break;
    case tavro::ActionKind::mute:
        mute();
        break;
    case tavro::ActionKind::toggle_mute:
        if (value == 0 && !level_before_mute)
            load_level_before_mute();
        if (value > 0)
            mute();
        else if (level_before_mute)
            set_volume(*level_before_mute);
        else
            // Muted with no earlier level known: stays muted, never jumps
            // to full, and the notification says so.
            return {{}, QStringLiteral("No earlier level to go back to")};
        break;
    }
    return {};
}

// The level before is kept for the login session, so that toggle-mute
// after the window was closed (or from a shortcut's run) still has it.
void TavroVolume::mute()
{
    if (value > 0) {
        level_before_mute = value;
        say_session_refusal();
        tavro::write_session_value(tavro::LEVEL_BEFORE_MUTE, tavro::fixed_text(value, 1));
    }
    set_volume(0);
}

// Read where toggle-mute needs it, not at every start of the window.
void TavroVolume::load_level_before_mute()
{
    say_session_refusal();
    const auto stored = tavro::read_session_value(tavro::LEVEL_BEFORE_MUTE);
    const auto level = stored ? tavro::parse_real(*stored) : std::nullopt;
    if (level && *level > 0 && *level <= 100)
        level_before_mute = *level;
}
