// SPDX-License-Identifier: MIT
#include "app/shortcut_run.h"

#include "app/level_notice.h"

#include <QTimer>

// Ends a windowless run once nothing holds it any more: the sent_held timer, the notice's idle
// callback and acted() all lead to end_when_shown(), and activated() closes that path for good by
// setting window.
ShortcutRun::ShortcutRun(QObject* parent, LevelNotice* level_notice,
                         std::function<void()> show, std::function<void()> end)
    : QObject(parent), notice(level_notice), show_window(std::move(show)), finish(std::move(end))
{
    first_call = new QTimer(this);
    first_call->setSingleShot(true);
    connect(first_call, &QTimer::timeout, this, [this] { activated(); });
    first_call->start(FIRST_CALL_MS);
    sent_held = new QTimer(this);
    sent_held->setSingleShot(true);
    connect(sent_held, &QTimer::timeout, this, [this] { end_when_shown(); });
    notice->when_idle([this] { end_when_shown(); });
}

void ShortcutRun::acted()
{
    first_call->stop();
    // Starting a running timer begins its 500 ms anew, so the hold counts from the latest action.
    sent_held->start(SENT_HELD_MS);
    end_when_shown();
}

void ShortcutRun::activated()
{
    first_call->stop();
    if (!window) {
        window = true;
        show_window();
    }
}

void ShortcutRun::end_when_shown()
{
    if (window || first_call->isActive() || sent_held->isActive() || !notice->idle())
        return;
    // From the event loop: the notification's answer is still being handled.
    QTimer::singleShot(0, this, [this] {
        // Looked at again, since an action or an Activate may have come in after this call was
        // queued.
        if (!window && notice->idle() && !sent_held->isActive())
            finish();
    });
}
