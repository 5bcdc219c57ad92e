// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// The level shown where the player is: a desktop notification
// (org.freedesktop.Notifications) after a change asked for by a desktop
// action, while a game covers the window. Each replaces the one before
// rather than stacking; low urgency, a short timeout, and the level as the
// "value" hint that notification servers draw as a bar. Sent without
// waiting: with no notification server nothing shows, and nothing waits.
class LevelNotice : public QObject {
public:
    // `on_bus`: a session bus is there (this copy owns its name on it);
    // without one, nothing is sent.
    LevelNotice(QObject* parent, bool on_bus);

    void show(double percent);

private:
    bool on_bus;
    uint shown_id = 0;  // the notification to replace; 0 for none yet
};
