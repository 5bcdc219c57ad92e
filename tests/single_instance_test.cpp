// SPDX-License-Identifier: MIT
#include "app/single_instance.h"

#include "app/session_bus_probe.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_bus.h"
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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Whether a session bus answers: any answer to the offer to authenticate
// (OK, or REJECTED from a bus that takes cookies only) is a bus that works,
// at a path or in the abstract namespace; silence is none; an address of
// a kind not asked (tcp:) is left to Qt.
struct ProbeRow {
    const char* name;
    bool abstract;
    const char* reply;  // "" for none
    bool answers;
};

class SessionBusProbe : public testing::TestWithParam<ProbeRow> {};

TEST_P(SessionBusProbe, AnyAnswerIsABusAndSilenceIsNone)
{
    const ProbeRow& row = GetParam();
    TempDir folder;
    const std::string name = row.abstract ? "tavro-test-bus-" + folder.path().filename().string()
                                          : (folder.path() / "bus").string();
    FakeBus bus(name, row.abstract, row.reply);
    ASSERT_TRUE(bus.ready());
    EXPECT_EQ(session_bus_answers(bus.address(), 500ms), row.answers);
}

INSTANTIATE_TEST_SUITE_P(
    , SessionBusProbe,
    testing::Values(ProbeRow{"PathOk", false, "OK 0123456789abcdef0123456789abcdef\r\n", true},
                    ProbeRow{"PathRejected", false, "REJECTED DBUS_COOKIE_SHA1\r\n", true},
                    ProbeRow{"PathSilent", false, "", false},
                    ProbeRow{"AbstractOk", true, "OK 0123456789abcdef0123456789abcdef\r\n", true},
                    ProbeRow{"AbstractRejected", true, "REJECTED DBUS_COOKIE_SHA1\r\n", true},
                    ProbeRow{"AbstractSilent", true, "", false}),
    CaseName());

TEST(SessionBusProbeAddresses, NothingThereIsNoneAndAnotherKindIsLeftToQt)
{
    TempDir folder;
    EXPECT_FALSE(session_bus_answers("unix:path=" + (folder.path() / "none").string(), 500ms));
    EXPECT_TRUE(session_bus_answers("tcp:host=127.0.0.1,port=1", 500ms));
    // Tried in order, as a client does: the second answers.
    FakeBus bus((folder.path() / "bus").string(), false, "OK 0123456789abcdef0123456789abcdef\r\n");
    ASSERT_TRUE(bus.ready());
    EXPECT_TRUE(session_bus_answers("unix:path=" + (folder.path() / "none").string() + ";" +
                                        bus.address(), 500ms));
}

// Without a bus the lock alone keeps a second copy out, however long the
// first has run: a live copy's lock is never taken for a stale one by its
// age.
TEST(SingleInstanceLock, ALiveCopysLockIsHeldWhateverItsAge)
{
    TempDir folder;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const QString settings = QString::fromStdString((folder.path() / "settings").string());
    QObject owner;
    SingleInstance first(&owner);
    ASSERT_EQ(first.claim(settings, [] {}), SingleInstance::Claim::first);
    const auto lock = folder.path() / "settings" / "tavro-volume.lock";
    ASSERT_TRUE(std::filesystem::exists(lock));
    // As after an hour's running.
    std::filesystem::last_write_time(lock, std::filesystem::last_write_time(lock) - 1h);
    SingleInstance second(&owner);
    EXPECT_EQ(second.claim(settings, [] {}), SingleInstance::Claim::refused);
}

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
