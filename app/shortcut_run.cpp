// SPDX-License-Identifier: MIT
#include "app/shortcut_run.h"

#include "app/level_notice.h"

#include <QTimer>

ShortcutRun::ShortcutRun(QObject* parent, LevelNotice* level_notice,
                         std::function<void()> show, std::function<void()> end)
    : QObject(parent), notice(level_notice), show_window(std::move(show)), finish(std::move(end))
{
    first_call = new QTimer(this);
    first_call->setSingleShot(true);
    connect(first_call, &QTimer::timeout, this, [this] { activated(); });
    first_call->start(FIRST_CALL_MS);
    notice->when_idle([this] { end_when_shown(); });
}

void ShortcutRun::acted()
{
    first_call->stop();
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
    if (window || first_call->isActive() || !notice->idle())
        return;
    // From the event loop: the notification's answer is still being handled.
    QTimer::singleShot(0, this, [this] {
        if (!window && notice->idle())
            finish();
    });
}
