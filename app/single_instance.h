// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLockFile;
class QObject;

// One running copy per user. On a desktop with a session bus the program
// owns the name org.tavro.TavroVolume there and answers
// org.freedesktop.Application, so a second launch (or the launcher, which
// activates over the bus) brings the running window to the front. With no
// session bus, a lock file in the settings folder keeps a second copy from
// ever touching the settings.
class SingleInstance {
public:
    enum class Claim {
        first,         // this copy runs
        handed_over,   // another copy runs and was asked to show itself
        refused,       // another copy runs and can't be reached
    };

    explicit SingleInstance(QObject* owner);
    ~SingleInstance();

    // Claims the name or the lock; `activate` runs, from the event loop,
    // whenever another launch asks this copy to show itself.
    Claim claim(const QString& settings_folder, std::function<void()> activate);

    // Why the claim was refused, in a few words.
    const QString& refusal() const { return why; }

private:
    QObject* owner;
    std::unique_ptr<QLockFile> lock;
    QString why;
};
