// SPDX-License-Identifier: MIT
#include "app/level_notice.h"

#include "app/app_id.h"
#include "level/level.h"
#include "settings/settings_place.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

// Turns a level into a desktop notification through an asynchronous D-Bus call. The server's reply
// carries an id, which is kept and sent with the next call so that the new notification takes the
// old one's place. A failed or late reply leaves the kept id as it was.
constexpr int SHOWN_FOR_MS = 1500;
// A notification server that doesn't answer by then is left alone.
constexpr int ANSWER_WITHIN_MS = 2000;
constexpr uchar LOW_URGENCY = 0;

}  // namespace

LevelNotice::LevelNotice(QObject* parent, bool session_bus) : QObject(parent), on_bus(session_bus) {}

void LevelNotice::show(double percent)
{
    if (!on_bus)
        return;
    const QString label = QString::fromStdString(tavro::percent_label(percent));
    QVariantMap hints;
    hints.insert(QStringLiteral("value"),
                 QString::fromStdString(tavro::fixed_text(percent, 0)).toInt());
    // Sent from a uchar so that it travels as a D-Bus byte, the type the urgency hint has; an int
    // would go out as a different type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(LOW_URGENCY));
    hints.insert(QStringLiteral("transient"), true);
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QString::fromUtf8(tavro::APP_TITLE) << shown_id << QString::fromUtf8(tavro::APP_ID)
         << QStringLiteral("Volume ") + label << QString() << QStringList() << hints
         << SHOWN_FOR_MS;
    // Owned by the notice: if that is destroyed before the answer comes, the watcher goes too and
    // the lambda never touches a dead object.
    auto* answer = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, ANSWER_WITHIN_MS), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> id = *done;
        if (id.isValid())
            shown_id = id.value();
        done->deleteLater();
    });
}
