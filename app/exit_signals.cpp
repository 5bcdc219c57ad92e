// SPDX-License-Identifier: MIT
#include "app/exit_signals.h"

#include <QObject>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

int signal_pair[2] = {-1, -1};
// Until the event loop runs, nothing can have changed: a signal then ends
// the program at once, even while start-up waits for something.
volatile sig_atomic_t loop_running = 0;

void on_exit_signal(int number)
{
    if (!loop_running)
        ::_exit(0);
    const int saved_errno = errno;
    const char byte = static_cast<char>(number);
    // Non-blocking: a burst of signals can't stall the handler.
    [[maybe_unused]] const auto written = ::write(signal_pair[0], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void catch_exit_signals()
{
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

bool route_exit_signals(QObject* owner, std::function<void()> end)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pair) != 0)
        return false;
    ::fcntl(signal_pair[0], F_SETFL, ::fcntl(signal_pair[0], F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(signal_pair[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [end = std::move(end)] {
        char bytes[16];
        [[maybe_unused]] const auto got = ::read(signal_pair[1], bytes, sizeof bytes);
        end();
    });
    // Runs once the event loop does; from then on a signal closes the window.
    QTimer::singleShot(0, owner, [] { loop_running = 1; });
    return true;
}

#else

void catch_exit_signals() {}

bool route_exit_signals(QObject*, std::function<void()>)
{
    return false;
}

#endif
