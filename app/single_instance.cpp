// SPDX-License-Identifier: MIT
#include "app/single_instance.h"

#include "app/app_id.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QVariantMap>

namespace {

const QString OBJECT_PATH = QStringLiteral("/org/tavro/TavroVolume");
const QString APPLICATION_INTERFACE = QStringLiteral("org.freedesktop.Application");

// The interface a desktop launcher uses for a DBusActivatable program.
class ApplicationService : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationService(QObject* parent, std::function<void()> on_activate)
        : QDBusAbstractAdaptor(parent), activate(std::move(on_activate))
    {
    }

public slots:
    void Activate(const QVariantMap&) { activate(); }
    // The program opens no files and has no actions: a caller learns so,
    // instead of a success that did nothing.
    void Open(const QStringList&, const QVariantMap&, const QDBusMessage& call)
    {
        refuse(call, QStringLiteral("Tavro Volume opens no files"));
    }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&,
                        const QDBusMessage& call)
    {
        refuse(call, QStringLiteral("Tavro Volume has no actions"));
    }

private:
    static void refuse(const QDBusMessage& call, const QString& why)
    {
        call.setDelayedReply(true);  // no empty success after this slot
        QDBusConnection::sessionBus().send(call.createErrorReply(QDBusError::NotSupported, why));
    }

    std::function<void()> activate;
};

// Only a bus that is there already: with none, libdbus would start one of
// its own (dbus-launch), which would outlive the program.
bool session_bus_configured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

SingleInstance::SingleInstance(QObject* owner_object) : owner(owner_object) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(const QString& settings_folder,
                                            std::function<void()> activate)
{
    const QString name = QString::fromUtf8(tavro::APP_ID);
    if (session_bus_configured()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface()) {
            // The object first, so a launch racing this one finds it there.
            auto* host = new QObject(owner);
            new ApplicationService(host, std::move(activate));
            bus.registerObject(OBJECT_PATH, host);
            const auto reply = bus.interface()->registerService(
                name, QDBusConnectionInterface::DontQueueService,
                QDBusConnectionInterface::DontAllowReplacement);
            if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
                return Claim::first;
            if (reply.isValid()) {
                bus.unregisterObject(OBJECT_PATH);
                QVariantMap platform_data;
                const QByteArray startup_id = qgetenv("DESKTOP_STARTUP_ID");
                if (!startup_id.isEmpty())
                    platform_data.insert(QStringLiteral("desktop-startup-id"),
                                         QString::fromUtf8(startup_id));
                auto call = QDBusMessage::createMethodCall(name, OBJECT_PATH,
                                                           APPLICATION_INTERFACE,
                                                           QStringLiteral("Activate"));
                call << platform_data;
                const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
                if (answer.type() == QDBusMessage::ReplyMessage)
                    return Claim::handed_over;
                why = QStringLiteral("already running, and it did not answer: ") +
                      answer.errorMessage();
                return Claim::refused;
            }
            bus.unregisterObject(OBJECT_PATH);
        }
    }
    // No bus to meet on: the lock keeps a second copy off the settings. A
    // lock left by a copy that has died is taken over.
    if (settings_folder.isEmpty() || !QDir().mkpath(settings_folder))
        return Claim::first;  // nothing will be stored, so nothing to guard
    lock = std::make_unique<QLockFile>(settings_folder + QStringLiteral("/tavro-volume.lock"));
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return Claim::first;
    if (lock->error() == QLockFile::LockFailedError) {
        why = QStringLiteral("already running (no session bus to reach it over)");
        return Claim::refused;
    }
    return Claim::first;  // a folder we can't write to: nothing will be stored
}

#include "single_instance.moc"
