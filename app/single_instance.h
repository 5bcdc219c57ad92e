// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QDBusConnection;
class QDBusMessage;
class QLockFile;
class QObject;

// One running copy per user. On a desktop with a session bus the program
// owns the name org.tavro.TavroVolume there and answers
// org.freedesktop.Application, so a second launch (or the launcher, which
// activates over the bus) brings the running window to the front. Every
// copy also holds a lock file in the settings folder, so a launch that
// can't reach the running copy over the bus never touches the settings.
// No wait on the bus lasts longer than BUS_PATIENCE_MS: a bus that doesn't
// answer by then counts as none.
class SingleInstance {
public:
    // A healthy bus answers in milliseconds; the user is waiting for a
    // window meanwhile.
    static constexpr int BUS_PATIENCE_MS = 3000;

    enum class Claim {
        first,         // this copy runs
        handed_over,   // another copy runs and was asked to show itself
        refused,       // another copy runs and can't be reached
    };

    // First thing, before Qt connects anywhere: a session bus that doesn't
    // answer within the patience is hidden from this process, or Qt's own
    // clients of it (accessibility, the platform theme) would wait on it
    // without end, and the program starts as with no bus.
    static void hide_silent_session_bus();

    explicit SingleInstance(QObject* owner);
    ~SingleInstance();

    // Claims the name or the lock; `activate` runs, from the event loop,
    // whenever another launch asks this copy to show itself.
    Claim claim(const QString& settings_folder, std::function<void()> activate);

    // Why the claim was refused, in a few words.
    const QString& refusal() const { return why; }

private:
    bool take_lock(const QString& settings_folder);
    static QDBusMessage call_activate(QDBusConnection& bus, const QString& name);

    QObject* owner;
    std::unique_ptr<QLockFile> lock;
    QString why;
};
