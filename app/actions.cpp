// SPDX-License-Identifier: MIT
// The program's desktop actions, for shortcuts the desktop binds while
// another window (a game) has the focus: each goes through set_volume, so
// it is sent, shown and stored like a change made in the window.
#include "app/tavro_volume.h"

#include <QMetaType>

#include <cmath>

namespace {

// The step desktop volume keys use.
constexpr double ACTION_STEP = 5.0;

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

}  // namespace

ActionResult TavroVolume::check_action(const QString& name, const QVariantList& parameters)
{
    if (name == QLatin1String("set")) {
        if (parameters.isEmpty())
            return {INVALID_ARGS, QStringLiteral("set needs a percent, 0 to 100")};
        const QVariant& percent = parameters.constFirst();
        if (!is_number(percent))
            return {INVALID_ARGS, QStringLiteral("set needs a number, 0 to 100")};
        const double level = percent.toDouble();
        if (!std::isfinite(level) || level < 0 || level > 100)
            return {INVALID_ARGS, QStringLiteral("set takes a percent from 0 to 100")};
        return {};
    }
    for (const char* known : {"louder", "quieter", "mute", "toggle-mute"}) {
        if (name == QLatin1String(known))
            return {};
    }
    return {NOT_SUPPORTED, QStringLiteral("Tavro Volume has no action ") + name};
}

ActionResult TavroVolume::run_action(const QString& name, const QVariantList& parameters)
{
    if (ActionResult checked = check_action(name, parameters); !checked.done())
        return checked;
    if (name == QLatin1String("set")) {
        set_volume(parameters.constFirst().toDouble());
    } else if (name == QLatin1String("louder")) {
        set_volume(value + ACTION_STEP);  // which keeps it within 0..100
    } else if (name == QLatin1String("quieter")) {
        set_volume(value - ACTION_STEP);
    } else if (name == QLatin1String("mute")) {
        mute();
    } else if (name == QLatin1String("toggle-mute")) {
        if (value > 0)
            mute();
        else if (level_before_mute)
            set_volume(*level_before_mute);
        // Muted with no earlier level known: stays muted, never jumps to full.
    }
    return {};
}

void TavroVolume::mute()
{
    if (value > 0)
        level_before_mute = value;
    set_volume(0);
}
