// SPDX-License-Identifier: MIT
#include "app/single_instance.h"

#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <memory>

namespace {

// A launcher's call to the name while nobody owns it waits at the bus, which
// starts the service and hands the call to whoever takes the name, in the
// same instant as the answer to the claim. The object that answers it must
// be there before the name is asked for. Qt holds back calls on a new
// connection until its event loop first runs, which hides the order at
// start-up; here the loop has run, so the order alone decides.
TEST(SingleInstanceTest, ACallWaitingForTheNameIsAnsweredTheMomentItIsClaimed)
{
    TempDir folder;
    const auto started = folder.path() / "activated.pid";
    // The bus's own child stands in for the program: it only says it runs.
    SessionBus bus("/bin/sh -c 'echo $$ > " + started.string() + "; exec sleep 600'");
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));
    const std::shared_ptr<void> end_child(nullptr, [&started](void*) {
        std::ifstream said(started);
        pid_t child = 0;
        if (said >> child && child > 0)
            ::kill(child, SIGKILL);
    });

    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    QCoreApplication::processEvents();  // the program's event loop is running
    QDBusConnection launcher = QDBusConnection::connectToBus(
        QString::fromStdString(bus.address()), QStringLiteral("launcher"));
    auto activate = QDBusMessage::createMethodCall(
        QStringLiteral("org.tavro.TavroVolume"), QStringLiteral("/org/tavro/TavroVolume"),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << QVariantMap{};
    QDBusPendingCall pending = launcher.asyncCall(activate, 20000);
    ASSERT_TRUE(wait_until([&] {
        std::error_code missing;
        return std::filesystem::file_size(started, missing) > 0 && !missing;
    })) << "the bus started nothing";

    QObject owner;
    int activated = 0;
    SingleInstance instance(&owner);
    EXPECT_EQ(instance.claim(QString::fromStdString((folder.path() / "settings").string()),
                             [&activated] { ++activated; }),
              SingleInstance::Claim::first);
    ASSERT_TRUE(wait_until([&] {
        QCoreApplication::processEvents();
        return pending.isFinished();
    })) << "the launcher had no answer";
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    EXPECT_EQ(activated, 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
}

}  // namespace
