// SPDX-License-Identifier: MIT
#include "listener/gain_thread.h"

#include "link/listener_address.h"
#include "link/udp_socket.h"
#include "listener/gain_control.h"
#include "listener/gain_receiver.h"
#include "listener/settings_watch.h"
#include "settings/settings_place.h"
#include "settings/stored_level_file.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace tavro::gain {

namespace {

// The thread's descriptors, guarded by control().lock, so that a forked
// child can close what it inherited: it must not hold the port.
struct Descriptors {
    int wake = -1;    // readable once the program is ending
    int socket = -1;  // the listener's port
    int watch = -1;   // the settings file's notices
};

Descriptors& descriptors()
{
    static Descriptors* const held = new Descriptors;
    return *held;
}

// The window's probe holds the port for an instant every two seconds: a
// bind refused as "in use" is tried again for a second before another
// listener is taken to hold it. The wait ends at once when the program ends.
constexpr auto PATIENCE = std::chrono::seconds(1);
constexpr int PATIENCE_STEP_MS = 5;

bool ending(int wake, int timeout_ms)
{
    pollfd ready{wake, POLLIN, 0};
    return ::poll(&ready, 1, timeout_ms) > 0;
}

bool hold_port(int wake)
{
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    for (;;) {
        {
            const std::lock_guard<std::mutex> held(control().lock);
            if (control().closing)
                return false;
            const UdpSocket socket = open_udp_socket();
            if (socket == NO_SOCKET)
                return false;
            const BindResult bound = bind_udp_socket(socket, HOST, PORT);
            if (bound == BindResult::bound) {
                descriptors().socket = socket;
                return true;
            }
            close_udp_socket(socket);
            if (bound != BindResult::in_use)
                return false;
        }
        if (std::chrono::steady_clock::now() >= give_up || ending(wake, PATIENCE_STEP_MS))
            return false;
    }
}

// Sleeps on `fd` and the end of the program; false once it ends, or when
// the wait itself fails (the thread then ends rather than spin).
bool wait_for(int fd, int wake)
{
    pollfd ready[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
    int woken;
    while ((woken = ::poll(ready, fd >= 0 ? 2 : 1, -1)) < 0 && errno == EINTR) {
    }
    return woken > 0 && !(ready[0].revents & POLLIN);
}

void read_gains(int wake)
{
    const int socket = descriptors().socket;
    while (wait_for(socket, wake)) {
        bool heard = false;
        double latest = 0.0;
        receive_gains(socket, [&](double gain) {
            heard = true;
            latest = gain;
        });
        if (heard) {
            const std::lock_guard<std::mutex> held(control().lock);
            take_gain(static_cast<float>(latest));
        }
    }
}

// Another listener holds the port: the window's datagrams go there, so
// this program takes the level the window saves, 300 ms after a change.
void follow_settings(int wake)
{
    const std::string folder = settings_folder();
    const std::string file = folder.empty() ? std::string() : settings_file_in(folder);
    SettingsWatch watch(file);
    {
        const std::lock_guard<std::mutex> held(control().lock);
        descriptors().watch = watch.descriptor();
    }
    for (bool changed = true;; changed = watch.take_notices()) {
        if (changed && !file.empty()) {
            const auto gain = static_cast<float>(stored_level_in_file(file) / 100.0);
            const std::lock_guard<std::mutex> held(control().lock);
            take_gain(gain);
        }
        if (!wait_for(watch.descriptor(), wake))
            break;
    }
    const std::lock_guard<std::mutex> held(control().lock);
    descriptors().watch = -1;
}

void* run(void*)
{
    const int wake = descriptors().wake;
    try {
        if (hold_port(wake))
            read_gains(wake);
        else if (!ending(wake, 0))
            follow_settings(wake);
    } catch (...) {
    }
    return nullptr;
}

// At the program's exit, before OpenAL's own clean-up: from here on the
// thread touches no context. It isn't waited for: it may sit in the port's
// patience, and it ends with the process.
void stop_at_exit()
{
    const std::lock_guard<std::mutex> held(control().lock);
    control().closing = true;
    if (descriptors().wake >= 0)
        ::eventfd_write(descriptors().wake, 1);
}

void before_fork()
{
    control().lock.lock();
}

void after_fork_in_parent()
{
    control().lock.unlock();
}

// The child has no thread of ours: it starts as a program of its own, and
// lets go of the port and the descriptors it inherited.
void after_fork_in_child()
{
    GainControl& state = control();
    Descriptors& held = descriptors();
    for (int* fd : {&held.wake, &held.socket, &held.watch}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    state.contexts.clear();
    state.our_gain = 1.0f;
    state.our_gain_known = false;
    state.thread_started = false;
    state.closing = false;
    state.lock.unlock();
}

}  // namespace

void start_gain_thread()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(stop_at_exit);
        ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    });
    {
        const std::lock_guard<std::mutex> held(control().lock);
        descriptors().wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (descriptors().wake < 0)
            return;
    }
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (::pthread_create(&thread, &attributes, run, nullptr) == 0)
        ::pthread_setname_np(thread, "tavro-gain");
    ::pthread_attr_destroy(&attributes);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace tavro::gain
