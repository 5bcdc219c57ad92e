// SPDX-License-Identifier: MIT
#pragma once

#include "app/action_result.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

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
//
// The running copy also takes the desktop actions a launcher entry's
// actions and the desktop's shortcuts ask for (ActivateAction): a launch
// with an action hands it over instead of asking the window to show.
class SingleInstance {
public:
    // A healthy bus answers in milliseconds; the user is waiting for a
    // window meanwhile.
    static constexpr int BUS_PATIENCE_MS = 3000;

    enum class Claim {
        first,         // this copy runs
        handed_over,   // another copy runs and was asked to show itself, or
                       // took the action
        refused,       // another copy runs and can't be reached, or refused
                       // the action
    };

    struct Action {
        QString name;
        QVariantList parameters;
    };
    using ActionHandler = std::function<ActionResult(const QString&, const QVariantList&)>;

    // First thing, before Qt connects anywhere: a session bus that doesn't
    // answer within the patience is hidden from this process, or Qt's own
    // clients of it (accessibility, the platform theme) would wait on it
    // without end, and the program starts as with no bus.
    static void hide_silent_session_bus();

    explicit SingleInstance(QObject* owner);
    ~SingleInstance();

    // Claims the name or the lock; `activate` runs, from the event loop,
    // whenever another launch asks this copy to show itself, and `act`
    // whenever one asks for an action. With `action`, a copy that runs
    // already is handed that action instead of being asked to show itself.
    Claim claim(const QString& settings_folder, std::function<void()> activate,
                ActionHandler act = {}, const std::optional<Action>& action = std::nullopt);

    // Whether this copy owns its name on the session bus.
    bool on_session_bus() const { return owns_name; }

    // Why the claim was refused, in a few words.
    const QString& refusal() const { return why; }

    // Lets go of the lock early: a windowless action's run without the
    // bus, once its level is applied and stored, so that the next action
    // (a key held down) takes effect too.
    void release_lock();

    // How long an action's run without the bus waits for the lock that
    // another such run holds for a moment.
    static constexpr int ACTION_LOCK_PATIENCE_MS = 1000;

private:
    bool take_lock(const QString& settings_folder, int patience_ms = 0);
    static QDBusMessage call_activate(QDBusConnection& bus, const QString& name,
                                      const std::optional<Action>& action);

    QObject* owner;
    std::unique_ptr<QLockFile> lock;
    QString why;
    bool owns_name = false;
};
