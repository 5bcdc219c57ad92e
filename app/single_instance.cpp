// SPDX-License-Identifier: MIT
#include "app/single_instance.h"

#include "app/app_id.h"
#include "app/session_bus_probe.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QVariantMap>

namespace {

const QString OBJECT_PATH = QStringLiteral("/org/tavro/TavroVolume");
const QString APPLICATION_INTERFACE = QStringLiteral("org.freedesktop.Application");
// An address no client can use, and quickly says so.
constexpr char NO_BUS[] = "disabled:";

// The interface a desktop launcher uses for a DBusActivatable program.
class ApplicationService : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationService(QObject* parent, std::function<void()> on_activate,
                       SingleInstance::ActionHandler on_action)
        : QDBusAbstractAdaptor(parent), activate(std::move(on_activate)),
          act(std::move(on_action))
    {
    }

public slots:
    void Activate(const QVariantMap&) { activate(); }
    // The program opens no files: a caller learns so, instead of a success
    // that did nothing.
    void Open(const QStringList&, const QVariantMap&, const QDBusMessage& call)
    {
        refuse(call, QDBusError::errorString(QDBusError::NotSupported),
               QStringLiteral("Tavro Volume opens no files"));
    }
    // The platform data (a launcher's activation token) is not used: an
    // action never raises the window.
    void ActivateAction(const QString& name, const QVariantList& parameters, const QVariantMap&,
                        const QDBusMessage& call)
    {
        QVariantList plain;
        for (const QVariant& parameter : parameters) {
            plain.append(parameter.canConvert<QDBusVariant>()
                             ? parameter.value<QDBusVariant>().variant()
                             : parameter);
        }
        const ActionResult result =
            act ? act(name, plain)
                : ActionResult{QDBusError::errorString(QDBusError::NotSupported),
                               QStringLiteral("Tavro Volume takes no actions here")};
        if (!result.done())
            refuse(call, result.error, result.message);
    }

private:
    static void refuse(const QDBusMessage& call, const QString& error, const QString& why)
    {
        call.setDelayedReply(true);  // no empty success after this slot
        QDBusConnection::sessionBus().send(call.createErrorReply(error, why));
    }

    std::function<void()> activate;
    SingleInstance::ActionHandler act;
};

// Only a bus that is there already: with none, libdbus would start one of
// its own (dbus-launch), which would outlive the program. Its address, or
// empty for none.
QString configured_session_bus()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address == QLatin1String(NO_BUS))
        return {};
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo::exists(socket))
        return QStringLiteral("unix:path=") + socket;
    return {};
}

enum class NameClaim { owned, taken, no_answer };

// Asks for the name without queueing, waiting no longer than the bus may.
NameClaim request_name(QDBusConnection& bus, const QString& name)
{
    constexpr uint DO_NOT_QUEUE = 4;
    constexpr uint PRIMARY_OWNER = 1;
    constexpr uint EXISTS = 3;
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    call << name << DO_NOT_QUEUE;
    const QDBusMessage answer = bus.call(call, QDBus::Block, SingleInstance::BUS_PATIENCE_MS);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return NameClaim::no_answer;
    const uint result = answer.arguments().constFirst().toUInt();
    return result == PRIMARY_OWNER ? NameClaim::owned
           : result == EXISTS      ? NameClaim::taken
                                   : NameClaim::no_answer;
}

}  // namespace

SingleInstance::SingleInstance(QObject* owner_object) : owner(owner_object) {}

SingleInstance::~SingleInstance() = default;

// Every running copy holds the lock in the settings folder, whether it also
// owns the name on the session bus or not, so one copy runs per user in
// every mode: with a bus, without one, or with one that has died or hangs.
// The name is claimed first: a launch that finds it owned hands over to the
// running copy there, and only a copy that can't be reached is refused.
SingleInstance::Claim SingleInstance::claim(const QString& settings_folder,
                                            std::function<void()> activate, ActionHandler act,
                                            const std::optional<Action>& action)
{
    const QString name = QString::fromUtf8(tavro::APP_ID);
    if (!configured_session_bus().isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            // The object first, so a launch racing this one finds it there.
            auto* host = new QObject(owner);
            new ApplicationService(host, std::move(activate), std::move(act));
            bus.registerObject(OBJECT_PATH, host);
            switch (request_name(bus, name)) {
            case NameClaim::owned:
                owns_name = true;
                if (take_lock(settings_folder))
                    return Claim::first;
                why = QStringLiteral("already running, without the session bus to reach it over");
                return Claim::refused;
            case NameClaim::taken: {
                bus.unregisterObject(OBJECT_PATH);
                const QDBusMessage answer = call_activate(bus, name, action);
                if (answer.type() == QDBusMessage::ReplyMessage)
                    return Claim::handed_over;
                // It answered, and refused the action: its reason is ours.
                if (action && (answer.errorName() == QDBusError::errorString(QDBusError::InvalidArgs) ||
                               answer.errorName() == QDBusError::errorString(QDBusError::NotSupported))) {
                    why = answer.errorMessage();
                    return Claim::refused;
                }
                // The name's owner doesn't answer (stopped, say): refused
                // while it holds the lock.
                if (take_lock(settings_folder))
                    return Claim::first;
                why = QStringLiteral("already running, and it did not answer: ") +
                      answer.errorMessage();
                return Claim::refused;
            }
            case NameClaim::no_answer:
                bus.unregisterObject(OBJECT_PATH);
                break;
            }
        }
    }
    // No bus to meet on: the lock alone keeps a second copy off the
    // settings. An action waits a moment for another action's run, which
    // lets go of it once its level is stored.
    if (take_lock(settings_folder, action ? ACTION_LOCK_PATIENCE_MS : 0))
        return Claim::first;
    why = QStringLiteral("already running (no session bus to reach it over)");
    return Claim::refused;
}

void SingleInstance::hide_silent_session_bus()
{
    const QString address = configured_session_bus();
    if (!address.isEmpty() &&
        !session_bus_answers(address.toStdString(), std::chrono::milliseconds(BUS_PATIENCE_MS)))
        qputenv("DBUS_SESSION_BUS_ADDRESS", NO_BUS);
}

QDBusMessage SingleInstance::call_activate(QDBusConnection& bus, const QString& name,
                                           const std::optional<Action>& action)
{
    QVariantMap platform_data;
    const QByteArray startup_id = qgetenv("DESKTOP_STARTUP_ID");
    if (!startup_id.isEmpty())
        platform_data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(startup_id));
    auto call = QDBusMessage::createMethodCall(name, OBJECT_PATH, APPLICATION_INTERFACE,
                                               action ? QStringLiteral("ActivateAction") : QStringLiteral("Activate"));
    if (action) {
        QVariantList parameters;
        for (const QVariant& parameter : action->parameters)
            parameters.append(QVariant::fromValue(QDBusVariant(parameter)));
        call << action->name << parameters;
    }
    call << platform_data;
    return bus.call(call, QDBus::Block, BUS_PATIENCE_MS);
}

void SingleInstance::release_lock()
{
    lock.reset();
}

// A lock left by a copy that has died is taken over. Without a settings
// folder nothing will be stored, so there is nothing to guard.
bool SingleInstance::take_lock(const QString& settings_folder, int patience_ms)
{
    if (settings_folder.isEmpty() || !QDir().mkpath(settings_folder))
        return true;
    lock = std::make_unique<QLockFile>(settings_folder + QStringLiteral("/tavro-volume.lock"));
    lock->setStaleLockTime(0);
    if (lock->tryLock(patience_ms))
        return true;
    // A folder we can't write to: nothing will be stored either.
    return lock->error() != QLockFile::LockFailedError;
}

#include "single_instance.moc"
