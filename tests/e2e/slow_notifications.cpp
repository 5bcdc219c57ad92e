// SPDX-License-Identifier: MIT
// A notification server of the tests' own that answers each Notify only
// after DELAY milliseconds, as a loaded desktop's may, or never (a DELAY
// of -1, as a hung one): it owns org.freedesktop.Notifications on the
// session bus and writes a line to LOG for each call as it arrives,
// "notify replaces=R id=I icon=ICON summary=SUMMARY body=BODY" (each line
// break of the body written as \n), one
// "answered id=I" just before each answer goes, and "ready" once it owns
// the name. A new notification gets the next id from 1; one that replaces
// keeps its id.
//   slow_notifications DELAY LOG
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>

class SlowServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    SlowServer(int delay_ms, const QString& log_path) : delay(delay_ms), log(log_path)
    {
        log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }
    void say(const QString& line) { log.write((line + QLatin1Char('\n')).toUtf8()); }

public slots:
    uint Notify(const QString&, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int,
                const QDBusMessage& call)
    {
        const uint id = replaces ? replaces : ++last_id;
        say(QStringLiteral("notify replaces=%1 id=%2 icon=%3 summary=%4 body=%5")
                .arg(replaces)
                .arg(id)
                .arg(icon, summary, QString(body).replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
        call.setDelayedReply(true);
        if (delay < 0)
            return 0;
        const QDBusMessage reply = call.createReply(id);
        QTimer::singleShot(delay, this, [this, reply, id] {
            say(QStringLiteral("answered id=%1").arg(id));
            QDBusConnection::sessionBus().send(reply);
        });
        return 0;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}

private:
    int delay;
    QFile log;
    uint last_id = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    SlowServer server(std::atoi(argv[1]), QString::fromLocal8Bit(argv[2]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    server.say(QStringLiteral("ready"));
    return app.exec();
}

#include "slow_notifications.moc"
