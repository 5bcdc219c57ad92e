// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The level shown where the player is: a desktop notification
// (org.freedesktop.Notifications) after a change asked for by a desktop
// action, while a game covers the window. There is at most one of ours on
// screen: each replaces the one before rather than stacking, also across
// runs (its id is kept for the login session), and while a Notify is
// unanswered a newer level waits (only the newest) and goes out with the
// id that came back. Low urgency, a short timeout, the level as the
// "value" hint that notification servers draw as a bar. With no
// notification server nothing shows, and nothing waits past
// ANSWER_WITHIN_MS.
class LevelNotice : public QObject {
public:
    // An answer missing by then counts as none.
    static constexpr int ANSWER_WITHIN_MS = 2000;

    // `on_bus`: a session bus is there (this copy owns its name on it);
    // without one, nothing is sent.
    LevelNotice(QObject* parent, bool on_bus);

    // `note`: a line under the level, or empty.
    void show(double percent, const QString& note = {});

    // Whether nothing is on its way or waiting.
    bool idle() const { return !asking && !waiting; }
    // Runs each time the last Notify has been answered (or given up on)
    // and nothing waits.
    void when_idle(std::function<void()> callback) { on_idle = std::move(callback); }

private:
    struct Shown {
        double percent;
        QString note;
    };
    void send(const Shown& shown);

    bool on_bus;
    uint shown_id = 0;  // the notification to replace; 0 for none yet
    bool asked_before = false;
    bool asking = false;
    std::optional<Shown> waiting;
    std::function<void()> on_idle;
};
