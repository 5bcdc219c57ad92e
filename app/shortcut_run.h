// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

class LevelNotice;
class QTimer;

// A run started for a desktop action (`--action`, or the bus's activation
// for ActivateAction) shows no window over the game: it applies the action,
// and ends once the level is stored and its notification has been answered
// (or given up on). Until then it holds the one-copy name, so actions that
// come meanwhile go to it and replace its notification. An Activate
// meanwhile (the launcher, a plain launch) turns it into the window.
// Started by the bus, it waits for the first call: a run that gets none
// within FIRST_CALL_MS shows its window, as a plain start does.
// A listener takes a datagram only while the socket it left is still
// there to tell whose it is: the run lasts at least SENT_HELD_MS after
// each action's datagram, its socket open.
class ShortcutRun : public QObject {
public:
    static constexpr int FIRST_CALL_MS = 1000;
    static constexpr int SENT_HELD_MS = 500;

    // `show_window` shows the window for good; `finish` stores and ends.
    ShortcutRun(QObject* parent, LevelNotice* notice, std::function<void()> show_window,
                std::function<void()> finish);

    // An action was applied (and its notification asked for).
    void acted();
    // Asked to show itself: from here on, the window's run.
    void activated();
    bool windowless() const { return !window; }

private:
    void end_when_shown();

    LevelNotice* notice;
    std::function<void()> show_window;
    std::function<void()> finish;
    QTimer* first_call = nullptr;
    QTimer* sent_held = nullptr;
    bool window = false;
};
