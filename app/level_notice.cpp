// SPDX-License-Identifier: MIT
#include "app/level_notice.h"

#include "app/app_id.h"
#include "followers/followers.h"
#include "level/level.h"
#include "settings/session_values.h"
#include "settings/settings_place.h"
#include "settings/stored_settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr int SHOWN_FOR_MS = 1500;
constexpr uchar LOW_URGENCY = 0;

// The icon theme's volume icons, by the level shown.
QString icon_for(double percent)
{
    // The bounds are upper limits tested in order: 33.9 is low, 34 up to just under 67 is medium,
    // 67 and above is high.
    if (percent <= 0)
        return QStringLiteral("audio-volume-muted");
    if (percent < 34)
        return QStringLiteral("audio-volume-low");
    return percent < 67 ? QStringLiteral("audio-volume-medium") : QStringLiteral("audio-volume-high");
}

// The action's note, if any, on the first line; then the games that follow
// the level now.
QString body_of(const QString& note)
{
    // An empty optional means the look itself failed, which reads differently from a look that
    // found no names.
    const auto followers = tavro::find_followers();
    const std::string names = followers ? tavro::following_names(*followers) : std::string();
    const QString following = !followers    ? QStringLiteral("Which games follow it can't be known here")
                              : names.empty() ? QStringLiteral("No game follows it now")
                                              : QString::fromStdString(names);
    return note.isEmpty() ? following : note + QLatin1Char('\n') + following;
}

}  // namespace

LevelNotice::LevelNotice(QObject* parent, bool session_bus) : QObject(parent), on_bus(session_bus) {}

void LevelNotice::show(double percent, const QString& note)
{
    if (!on_bus)
        return;
    if (asking) {
        // Overwrites a level already waiting: with 40 unanswered, 45 and then 50 leave only 50 to
        // go out next.
        waiting = Shown{percent, note};
        return;
    }
    send({percent, note});
}

void LevelNotice::send(const Shown& shown)
{
    // The one an earlier run showed, to replace rather than stack on: read
    // at the first notification, not at every start of the window.
    if (!asked_before) {
        // Set before the read, so a missing or unreadable id isn't looked up again at each
        // notification.
        asked_before = true;
        const auto kept = tavro::read_session_value(tavro::NOTIFICATION_ID);
        const auto id = kept ? tavro::parse_integer(*kept) : std::nullopt;
        if (id && *id > 0)
            shown_id = static_cast<uint>(*id);
    }
    asking = true;
    const QString label = QString::fromStdString(tavro::percent_label(shown.percent));
    QVariantMap hints;
    hints.insert(QStringLiteral("value"),
                 QString::fromStdString(tavro::fixed_text(shown.percent, 0)).toInt());
    // The hint has to travel as a D-Bus byte, hence the uchar constant; a plain int would go out
    // as another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(LOW_URGENCY));
    hints.insert(QStringLiteral("transient"), true);
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    hints.insert(QStringLiteral("desktop-entry"), QString::fromUtf8(tavro::APP_ID));
    // The arguments streamed in below must keep Notify's order and types, such as an unsigned id
    // and a signed timeout. An id of 0 replaces nothing.
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The games' level, not the desktop's.
    call << QString::fromUtf8(tavro::APP_TITLE) << shown_id << icon_for(shown.percent)
         << QStringLiteral("Game volume ") + label << body_of(shown.note) << QStringList() << hints
         << SHOWN_FOR_MS;
    // A child of this object, so an answer that comes after the notice is gone runs no callback.
    auto* answer = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, ANSWER_WITHIN_MS), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> id = *done;
        done->deleteLater();
        // An error or a timeout gives an invalid reply: the old id then stays for the next try. An
        // unchanged id isn't written again.
        if (id.isValid() && id.value() != 0 && id.value() != shown_id) {
            shown_id = id.value();
            tavro::write_session_value(tavro::NOTIFICATION_ID, std::to_string(shown_id));
        }
        // Cleared on failure too, or later levels would wait forever; and before on_idle, so that
        // idle() is already true there.
        asking = false;
        if (waiting) {
            // Copied out first, since send() takes a reference and the reset destroys the
            // original. send() sets asking again, so on_idle holds off until that answer.
            const Shown next = *waiting;
            waiting.reset();
            send(next);
        } else if (on_idle) {
            on_idle();
        }
    });
}
