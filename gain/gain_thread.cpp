// SPDX-License-Identifier: MIT
#include "gain/gain_thread.h"

#include "gain/gain_control.h"
#include "gain/owned_descriptor.h"
#include "gain/settings_watch.h"
#include "gain/switches.h"
#include "link/follower_threads.h"
#include "link/gain_datagram.h"
#include "link/listener_address.h"
#include "link/udp_socket.h"
#include "listener/gain_receiver.h"
#include "openal_front/gain_intake.h"
#include "settings/settings_place.h"
#include "settings/stored_level_file.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tavro::gain {

namespace {

// The thread's descriptors, guarded by control().lock, so that a forked
// child can close what it inherited (it must not hold the port) and the
// exit can wake the thread. Only the thread sets them.
struct Descriptors {
    OwnedDescriptor wake;    // readable once the program is ending
    OwnedDescriptor socket;  // the listener's port
    OwnedDescriptor watch;   // the settings file's notices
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

enum class Woken {
    ready,   // the descriptor waited on is readable
    quiet,   // the time given passed
    ending,  // the program is ending
    gone,    // a descriptor of ours was closed by the program, or the wait failed
};

// Sleeps on `fd` (none where -1) and the end of the program, for at most
// `timeout_ms` (-1: no limit). Each descriptor is checked to be still ours
// once awake: the program may have closed it and opened a file of its own
// under its number.
Woken wait_for(const OwnedDescriptor& fd, int timeout_ms)
{
    const OwnedDescriptor& wake = descriptors().wake;
    pollfd ready[2] = {{wake.fd, POLLIN, 0}, {fd.fd, POLLIN, 0}};
    const nfds_t count = fd.fd >= 0 ? 2 : 1;
    int woken;
    while ((woken = ::poll(ready, count, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (woken < 0 || (ready[0].revents | ready[1].revents) & POLLNVAL || !still_ours(wake) ||
        (count == 2 && !still_ours(fd)))
        return Woken::gone;
    if (ready[0].revents & POLLIN)
        return Woken::ending;
    return woken == 0 ? Woken::quiet : Woken::ready;
}

// A descriptor of ours went: the thread ends, closing what is still its
// own (the port among them), and the program keeps the level it has.
void give_up()
{
    const std::lock_guard<std::mutex> held(control().lock);
    Descriptors& own = descriptors();
    close_if_ours(own.socket);
    close_if_ours(own.watch);
    close_if_ours(own.wake);
    debug_line("a descriptor of the library was closed by the program: the level stays at " +
               gain_datagram(control().our_gain));
}

enum class Port { held, taken, failed };

Port hold_port()
{
    const auto give_up_at = std::chrono::steady_clock::now() + PATIENCE;
    for (;;) {
        {
            const std::lock_guard<std::mutex> held(control().lock);
            if (control().closing)
                return Port::failed;
            const UdpSocket socket = open_udp_socket();
            if (socket == NO_SOCKET)
                return Port::failed;
            const BindResult bound = bind_udp_socket(socket, HOST, PORT);
            if (bound == BindResult::bound) {
                descriptors().socket = own_descriptor(socket);
                if (descriptors().socket.fd >= 0)
                    return Port::held;
            }
            close_udp_socket(socket);
            if (bound != BindResult::in_use)
                return Port::failed;
        }
        if (std::chrono::steady_clock::now() >= give_up_at)
            return Port::taken;
        const Woken woken = wait_for({}, PATIENCE_STEP_MS);
        if (woken == Woken::gone)
            give_up();
        if (woken != Woken::quiet)
            return Port::failed;
    }
}

void read_gains()
{
    debug_line("holding " + std::string(HOST) + ":" + std::to_string(PORT));
    SenderCheck senders(LISTENER);
    for (;;) {
        const Woken woken = wait_for(descriptors().socket, -1);
        if (woken == Woken::gone)
            return give_up();
        if (woken != Woken::ready)
            return;
        front::take_waiting_gains<LinuxSide>(descriptors().socket.fd, senders);
    }
}

// Said when what is followed changes (the folders watched move as the
// settings folder comes and goes), not at each wake-up.
void say_following(const std::string& file, const SettingsWatch& watch, std::string& said)
{
    if (!debug_on())
        return;
    std::string folders;
    for (const std::string& folder : watch.folders())
        folders += (folders.empty() ? "" : ", ") + folder;
    const std::string followed = file.empty() ? std::string("no settings file (no home)") : file;
    const std::string watched = folders.empty() ? std::string("nothing") : folders;
    // Formatted, not joined: a 32-bit build would write a joined text into
    // its code four bytes at a time, and lintian takes the piece "foll" for
    // a misspelling.
    const auto format = [&](char* into, std::size_t room) {
        return std::snprintf(into, room, "following %s (watching %s)", followed.c_str(), watched.c_str());
    };
    const int size = format(nullptr, 0);
    if (size <= 0)
        return;
    std::string line(static_cast<std::size_t>(size), '\0');
    format(line.data(), line.size() + 1);
    if (line == said)
        return;
    said = line;
    debug_line(line);
}

// Another listener holds the port: the window's datagrams go there, so
// this program takes the level the window saves, 300 ms after a change.
// The last level read stays while there is none to read (the file or its
// folder gone for a while).
void follow_settings()
{
    debug_line(std::string(HOST) + ":" + std::to_string(PORT) +
               " is held by another program: following the settings file");
    const std::string folder = settings_folder();
    const std::string file = folder.empty() ? std::string() : settings_file_in(folder);
    SettingsWatch watch(file);
    {
        const std::lock_guard<std::mutex> held(control().lock);
        descriptors().watch = own_descriptor(watch.descriptor());
    }
    std::string said;
    say_following(file, watch, said);
    Woken woken = Woken::ready;
    for (bool changed = true;; changed = watch.take_notices()) {
        if (changed && !file.empty()) {
            if (const auto level = stored_level_if_read(file))
                front::take_gain_from_outside<LinuxSide>(*level / 100.0);
            say_following(file, watch, said);
        }
        woken = wait_for(descriptors().watch, -1);
        if (woken != Woken::ready)
            break;
    }
    if (!still_ours(descriptors().watch))
        watch.forget();
    if (woken == Woken::gone)
        return give_up();
    const std::lock_guard<std::mutex> held(control().lock);
    descriptors().watch = {};
}

// The descriptor that wakes the thread at the program's end; false where
// the program is ending already or none can be had.
bool take_wake()
{
    const std::lock_guard<std::mutex> held(control().lock);
    if (control().closing)
        return false;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    descriptors().wake = own_descriptor(wake);
    if (descriptors().wake.fd >= 0)
        return true;
    if (wake >= 0)
        ::close(wake);
    return false;
}

void* run(void*)
{
    try {
        if (!take_wake())
            return nullptr;
        switch (hold_port()) {
        case Port::held: read_gains(); break;
        case Port::taken: follow_settings(); break;
        case Port::failed: break;
        }
    } catch (...) {
    }
    return nullptr;
}

// Where the program's OpenAL can't be controlled: the thread only waits
// for the program's end, showing so by its name.
void* wait_uncontrolled(void*)
{
    if (take_wake() && wait_for({}, -1) == Woken::gone)
        give_up();
    return nullptr;
}

// At the program's exit, before OpenAL's own clean-up: from here on the
// thread touches no context. It isn't waited for: it may sit in the port's
// patience, and it ends with the process.
void stop_at_exit()
{
    const std::lock_guard<std::mutex> held(control().lock);
    control().closing = true;
    if (still_ours(descriptors().wake))
        ::eventfd_write(descriptors().wake.fd, 1);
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
    front::ContextGains& state = control();
    Descriptors& held = descriptors();
    for (OwnedDescriptor* fd : {&held.wake, &held.socket, &held.watch})
        close_if_ours(*fd);
    state.contexts.clear();
    state.slots.clear();
    state.our_gain = 1.0f;
    state.our_gain_known = false;
    state.thread_started = false;
    state.closing = false;
    state.lock.unlock();
}

}  // namespace

namespace {

void start_thread(void* (*body)(void*), const char* name)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(stop_at_exit);
        ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    });
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // Its name is what tavro-volume finds it by (link/follower_threads.h).
    if (::pthread_create(&thread, &attributes, body, nullptr) == 0)
        ::pthread_setname_np(thread, name);
    ::pthread_attr_destroy(&attributes);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void start_gain_thread()
{
    start_thread(run, LIBRARY_THREAD);
}

void start_uncontrolled_thread()
{
    {
        const std::lock_guard<std::mutex> held(control().lock);
        if (control().thread_started)
            return;
        control().thread_started = true;
    }
    start_thread(wait_uncontrolled, LIBRARY_UNCONTROLLED_THREAD);
}

}  // namespace tavro::gain
