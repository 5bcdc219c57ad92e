// SPDX-License-Identifier: MIT
// Whole-program figures for Tavro Volume beside the floor (a bare Qt window
// with the same widgets), interleaved run by run, under Xvfb:
//   start-up: exec to the window being mapped, seen from another X client;
//   memory:   RSS and PSS one second after the window shows;
//   idle:     CPU time of all threads (schedstat) over a quiet span;
//   drag:     real pointer motions (XTest), one datagram each.
// Usage: whole_program PROGRAM FLOOR [runs] [idle_seconds] [idle_rounds] [motions]
#include "app/app_id.h"
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "settings/settings_place.h"
#include "level/level.h"
#include "link/gain_datagram.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The vector is taken by value, so sorting here leaves the caller's series in the order it was
// gathered.
double median(std::vector<double> values)
{
    // A variant that never gave a figure prints as nan instead of reading past an empty vector.
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    // An odd count takes the middle value, an even one the mean of the middle two: 3, 5, 9 gives
    // 5, and 3, 5, 9, 11 gives (5 + 9) / 2 = 7.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Watches the root window for windows being mapped.
struct MapWatcher {
    explicit MapWatcher(const std::string& display) : connection(XOpenDisplay(display.c_str()))
    {
        // SubstructureNotifyMask on the root reports maps of the root's direct children, so
        // widgets nested inside a program's window raise no event here.
        XSelectInput(connection, DefaultRootWindow(connection), SubstructureNotifyMask);
        // The round trip makes sure the server has taken the selection before the constructor
        // returns; without it a program started straight after could map its window unseen.
        XSync(connection, False);
    }
    ~MapWatcher() { XCloseDisplay(connection); }
    void drain()
    {
        // XSync brings in whatever the server has already generated, so the loop below also
        // discards events still on their way. A map left over from an earlier program would
        // otherwise be taken for the next one's.
        XSync(connection, False);
        while (XPending(connection)) {
            XEvent event;
            XNextEvent(connection, &event);
        }
    }
    // The next window mapped, or 0 after the timeout.
    Window wait_map(std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            // XPending looks at events already queued in the client as well as at the socket. It
            // has to run dry before the poll, which sees only the socket and would sleep on an
            // event Xlib had already read.
            while (XPending(connection)) {
                XEvent event;
                XNextEvent(connection, &event);
                // Override-redirect windows, such as tooltips and popup menus, are passed over, so
                // the first ordinary window is what ends the wait.
                if (event.type == MapNotify && !event.xmap.override_redirect)
                    return event.xmap.window;
            }
            // The 5 ms cap only bounds how late the deadline is noticed; an arriving event ends
            // the poll at once, so it doesn't round the start-up figures up to 5 ms steps.
            pollfd ready{ConnectionNumber(connection), POLLIN, 0};
            ::poll(&ready, 1, 5);
        }
        return 0;
    }
    Display* connection;
};

// Returns one field of the kernel's summed memory map in KiB, or -1 where the file can't be read
// or has no such field.
long smaps_kib(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        // The colon is part of the match so that "Pss" doesn't stop at a longer name such as
        // "Pss_Anon". stol skips the padding and ends at the unit: "Rss:    20480 kB" gives 20480.
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Nanoseconds on a CPU, all threads together.
long long cpu_ns(pid_t pid)
{
    long long total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // The error code keeps a process that has already gone from throwing here: the range is then
    // empty and the total 0.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        long long on_cpu = 0;
        // The first number in schedstat is the time spent running, in nanoseconds. A thread that
        // ends between the listing and this read fails the extraction and adds nothing.
        if (in >> on_cpu)
            total += on_cpu;
    }
    return total;
}

// One way of running a program. The name is both the table label and the key under which results
// are gathered, so it must be unique within a list; env holds NAME=value entries that take
// precedence over the bench's own.
struct Variant {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

// Holds references only: the X server, the home and the bus must outlive it, which main ensures by
// declaring them first.
struct Bench {
    XServer& x;
    TempDir& home;
    const SessionBus& bus;

    // The variant's own settings first; the first of a name is the one used.
    std::vector<std::string> env_for(const Variant& v) const
    {
        auto env = v.env;
        for (const auto& setting : x.env())
            env.push_back(setting);
        env.push_back("HOME=" + home.path().string());
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
        return env;
    }

    // Doesn't wait for the program; the caller gets the process id and has to stop it or await its
    // exit.
    pid_t start(const Variant& v) const
    {
        test_process::Options options;
        options.env = env_for(v);
        return test_process::spawn(v.argv, options);
    }
};

// Gives a home the same stored window position and level before anything runs, so every program
// reading it starts from a known state. The temporary stream closes at the end of its statement,
// so the file is complete on return.
void write_settings(const TempDir& home)
{
    const auto dir = settings_dir_in(home.path());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "tavro_openal_volume.ini") << "[Window]\nx = 100\ny = 100\n\n[Volume]\nvalue = 50.0\n\n";
}

// Starts one variant at a time and stops it before the next, so no copy finds another to hand over
// to and none shares its memory figures with a rival run. The first variant is the base the others
// are compared with.
void startup_and_memory(Bench& bench, const std::vector<Variant>& variants, int runs)
{
    MapWatcher watcher(bench.x.display());
    std::map<std::string, std::vector<double>> startup, rss, pss;
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < variants.size(); ++k) {
            // Alternate the order, so neither always goes first.
            const Variant& v = variants[run % 2 ? variants.size() - 1 - k : k];
            // Must come before the clock starts: the drain is a round trip to the server and would
            // otherwise count as start-up time.
            watcher.drain();
            // Taken before the spawn, so the figure includes creating the process and loading it,
            // not just the program's own work.
            const auto t0 = Clock::now();
            const pid_t pid = bench.start(v);
            const Window mapped = watcher.wait_map(20s);
            const auto t1 = Clock::now();
            // A run whose window never appeared leaves no start-up figure, rather than entering
            // the 20 s timeout into the median.
            if (mapped)
                startup[v.name].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            std::this_thread::sleep_for(1s);
            // KiB to MiB: 20480 KiB is stored as 20.00.
            rss[v.name].push_back(static_cast<double>(smaps_kib(pid, "Rss")) / 1024.0);
            pss[v.name].push_back(static_cast<double>(smaps_kib(pid, "Pss")) / 1024.0);
            test_process::stop(pid);
        }
    }
    std::printf("\n### Start-up and memory (medians of %d interleaved runs)\n\n", runs);
    std::printf("| program | start-up to mapped (ms) | RSS (MiB) | PSS (MiB) |\n|---|---|---|---|\n");
    for (const auto& v : variants)
        std::printf("| %s | %.1f | %.2f | %.2f |\n", v.name.c_str(), median(startup[v.name]),
                    median(rss[v.name]), median(pss[v.name]));
    // Start-up is compared as a ratio and memory as a difference: 120 ms against 100 ms prints
    // 1.200, and 45 MiB against 40 MiB prints +5.00.
    const auto& base = variants.front().name;
    for (std::size_t k = 1; k < variants.size(); ++k) {
        const auto& name = variants[k].name;
        std::printf("\n%s against %s: start-up ratio %.3f, RSS %+.2f MiB, PSS %+.2f MiB\n",
                    name.c_str(), base.c_str(), median(startup[name]) / median(startup[base]),
                    median(rss[name]) - median(rss[base]), median(pss[name]) - median(pss[base]));
    }
}

// Starts every variant, lets them settle, and measures their CPU over the span.
std::map<std::string, double> idle_round(Bench& bench, const std::vector<Variant>& variants,
                                         std::chrono::seconds settle, std::chrono::seconds span)
{
    MapWatcher watcher(bench.x.display());
    watcher.drain();
    // Kept in the order of the variants, as is the list of readings below, so one index serves all
    // three.
    std::vector<pid_t> pids;
    for (const auto& v : variants) {
        pids.push_back(bench.start(v));
        watcher.wait_map(20s);
        // Staggered, so that no two probes of the listener's port meet.
        std::this_thread::sleep_for(450ms);
    }
    // The settling time lets start-up work finish before the first reading; whatever runs after
    // that reading counts as idle cost.
    std::this_thread::sleep_for(settle);
    std::vector<long long> before;
    for (const pid_t pid : pids)
        before.push_back(cpu_ns(pid));
    std::this_thread::sleep_for(span);
    std::map<std::string, double> ms;
    for (std::size_t k = 0; k < pids.size(); ++k) {
        // Subtracting the earlier reading removes the CPU time spent on starting up; dividing by
        // 1e6 turns nanoseconds into milliseconds.
        ms[variants[k].name] = static_cast<double>(cpu_ns(pids[k]) - before[k]) / 1e6;
        test_process::stop(pids[k]);
    }
    return ms;
}

// Each round measures the probing list with no listener of the bench's, then the settled list with
// one. The two result maps are separate because the same names appear in both lists.
void idle(Bench& bench, const std::vector<Variant>& probing, const std::vector<Variant>& settled,
          int seconds, int rounds)
{
    std::map<std::string, std::vector<double>> searching, done;
    for (int round = 0; round < rounds; ++round) {
        for (auto& [name, ms] : idle_round(bench, probing, 1s, std::chrono::seconds(seconds)))
            searching[name].push_back(ms);
        // Created after the probing half and scoped to the round, so it is gone again before the
        // next round's probing half begins. Moving it out of the loop would leave no probing to
        // measure from the second round on.
        UdpReceiver listener(tavro::PORT);  // the hand-over ends at the first probe
        for (auto& [name, ms] : idle_round(bench, settled, 3s, std::chrono::seconds(seconds)))
            done[name].push_back(ms);
    }
    // One wake-up per 2 s: a 60 s span has 30, so 6 ms of CPU over it prints as 0.200 ms each.
    const double wakeups = seconds / 2.0;
    std::printf("\n### Idle CPU over %d s (medians of %d rounds; all threads, schedstat)\n\n",
                seconds, rounds);
    std::printf("| program | listener | CPU (ms) | per 2 s (ms) |\n|---|---|---|---|\n");
    for (const auto& v : probing)
        std::printf("| %s | none (the program probes) | %.2f | %.3f |\n", v.name.c_str(), median(searching[v.name]),
                    median(searching[v.name]) / wakeups);
    for (const auto& v : settled)
        std::printf("| %s | running (hand-over done) | %.2f | %.3f |\n", v.name.c_str(),
                    median(done[v.name]), median(done[v.name]) / wakeups);
}

void drag(Bench& bench, const Variant& program, int motions)
{
    // Set up before the program starts, so that the hand-over's datagram has a receiver and can be
    // taken out of the way before the drag.
    UdpReceiver listener(tavro::PORT);
    MapWatcher watcher(bench.x.display());
    watcher.drain();
    const pid_t pid = bench.start(program);
    const Window window = watcher.wait_map(20s);
    listener.wait_for(1, 20s);  // the hand-over's datagram
    std::this_thread::sleep_for(500ms);
    const auto g = bench.x.geometry(window);
    // A connection of its own for the injected input, apart from the watcher's, whose queue serves
    // only map events.
    Display* d = XOpenDisplay(bench.x.display().c_str());
    const int y = g.y + g.height / 2;
    // Moves to the middle of the window before pressing, since the button event carries no
    // position and acts wherever the pointer is.
    XTestFakeMotionEvent(d, -1, g.x + g.width / 2, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    // The press's own datagram is taken here, so it isn't counted with the first motion's.
    const auto pressed = listener.wait_for(1, 10s);
    const auto gain = pressed.empty() ? std::nullopt : tavro::parse_gain_datagram(pressed[0]);
    // Works back from the reported gain to the slider's left edge on screen: 8 px of margin at
    // each end of 280 px leave 264 px of travel. A gain of 0.5 puts the press at 8 + 132 = 140, so
    // the edge is 140 px left of the window's middle; the same is assumed where no gain could be
    // read.
    const int left = g.x + g.width / 2 - static_cast<int>(std::lround(8 + gain.value_or(0.5) * 264));

    int exact = 0, missing = 0, extra = 0;
    const long long cpu0 = cpu_ns(pid);
    const auto t0 = Clock::now();
    for (int i = 0; i < motions; ++i) {
        // Back and forth across the slider, past both ends.
        const int at = -20 + (i * 7) % 320;
        XTestFakeMotionEvent(d, -1, left + at, y, 0);
        XFlush(d);
        // Each motion is awaited before the next is sent, so motions can't be merged and every
        // datagram is matched to its own position.
        const auto got = listener.wait_for(1, 5s);
        // A single datagram with another value raises neither count, so exact and missing together
        // can fall short of the motions sent. Where several arrive, none counts as exact and all
        // but one are extra.
        if (got.empty())
            ++missing;
        else if (got.size() == 1 && got[0] == tavro::gain_datagram(tavro::percent_from_x(at, 280) / 100.0))
            ++exact;
        extra += got.size() > 1 ? static_cast<int>(got.size()) - 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Read before the button is let go, so the release and the shutdown stay out of the CPU per
    // event.
    const double cpu_ms = static_cast<double>(cpu_ns(pid) - cpu0) / 1e6;
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    XCloseDisplay(d);
    std::this_thread::sleep_for(500ms);
    extra += static_cast<int>(listener.take().size()) - 1;  // less the release's own
    test_process::stop(pid);

    std::printf("\n### Drag: %d real pointer motions, each awaited at the receiver\n\n", motions);
    std::printf("| exact datagrams | missing | extra | events/s | CPU per event (µs) |\n|---|---|---|---|---|\n");
    std::printf("| %d | %d | %d | %.0f | %.1f |\n", exact, missing, extra, motions / seconds,
                cpu_ms * 1000.0 / motions);
}

// A desktop action as a shortcut runs it, from the command's start to the
// datagram: over the bus (gapplication) and as the launcher entry's command
// (a second tavro-volume that hands the action over); then with no copy
// running, where the command is the run.
void actions(Bench& bench, const Variant& program, int rounds)
{
    UdpReceiver listener(tavro::PORT);
    MapWatcher watcher(bench.x.display());
    watcher.drain();
    const pid_t pid = bench.start(program);
    watcher.wait_map(20s);
    listener.wait_for(1, 20s);  // the hand-over's datagram
    std::printf("\n### A desktop action, from the command's start to the datagram (%d each)\n\n",
                rounds);
    std::printf("| command | median (ms) | p99, or the slowest (ms) |\n|---|---|---|\n");
    for (const bool over_the_bus : {true, false}) {
        std::vector<double> millis;
        for (int i = 0; i < rounds; ++i) {
            // Percentages from 10 up, so consecutive commands in a series each ask for a different
            // level.
            const std::string percent = std::to_string(10 + i % 80);
            const Variant command{
                "action",
                over_the_bus ? std::vector<std::string>{"gapplication", "action", tavro::APP_ID, "set", percent}
                             : std::vector<std::string>{program.argv.front(), "--action", "set", percent},
                {}};
            const auto t0 = Clock::now();
            // The command gets the same bus and home as the running copy, which is how it can find
            // that copy.
            const pid_t sent = bench.start(command);
            const auto got = listener.wait_for(1, 10s);
            // The clock is read before waiting for the command to exit, so only the way to the
            // datagram counts. A round with no datagram stays in the series at its full wait of 10
            // s.
            millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            // Keeps commands from overlapping, so a slow one doesn't load the machine during the
            // next.
            test_process::wait_exit(sent, 10s);
            if (got.empty())
                std::fprintf(stderr, "action %d: no datagram\n", i);
        }
        // The last column indexes straight into this vector, so it has to be in order; median
        // sorts only its own copy.
        std::sort(millis.begin(), millis.end());
        std::printf("| %s | %.1f | %.1f |\n",
                    over_the_bus ? "gapplication action org.tavro.TavroVolume set N"
                                 : "tavro-volume --action set N",
                    median(millis), millis[static_cast<std::size_t>(0.99 * static_cast<double>(millis.size() - 1))]);
    }
    // From here on nothing is left to hand over to, so each command has to do the work itself. The
    // listener stays up for its datagrams.
    test_process::stop(pid);
    // With no copy running: the shortcut's run of its own, with no window;
    // the datagram, and the run's end (its level stored).
    std::vector<double> to_datagram;
    std::vector<double> to_end;
    for (int i = 0; i < rounds; ++i) {
        const Variant command{"action", {program.argv.front(), "--action", "set",
                                         std::to_string(10 + i % 80)}, {}};
        const auto t0 = Clock::now();
        const pid_t run = bench.start(command);
        const auto got = listener.wait_for(1, 10s);
        to_datagram.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        test_process::wait_exit(run, 10s);
        // Measured from the same start as the datagram, so this figure includes that one and isn't
        // to be added to it.
        to_end.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (got.empty())
            std::fprintf(stderr, "action %d with no copy running: no datagram\n", i);
    }
    for (auto* series : {&to_datagram, &to_end})
        std::sort(series->begin(), series->end());
    std::printf("| tavro-volume --action set N, no copy running | %.1f | %.1f |\n", median(to_datagram),
                to_datagram[static_cast<std::size_t>(0.99 * static_cast<double>(to_datagram.size() - 1))]);
    std::printf("| the same, to the run's end (no window shown) | %.1f | %.1f |\n", median(to_end),
                to_end[static_cast<std::size_t>(0.99 * static_cast<double>(to_end.size() - 1))]);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM FLOOR [runs] [idle_s] [idle_rounds] [motions]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1], floor = argv[2];
    // atoi turns text that isn't a number into 0; for idle_seconds and motions, 0 skips that part
    // of the bench.
    const int runs = argc > 3 ? std::atoi(argv[3]) : 15;
    const int idle_seconds = argc > 4 ? std::atoi(argv[4]) : 60;
    const int idle_rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    const int motions = argc > 6 ? std::atoi(argv[6]) : 1000;

    XServer x;
    TempDir home;
    // A desktop session has a bus: both programs meet it at start-up (Qt's
    // accessibility bridge asks it; the program also claims its name there).
    SessionBus bus;
    if (!x.running() || !bus.running())
        return 1;
    // Has to precede every start, since all variants but the one with its own home read this
    // file's directory.
    write_settings(home);
    Bench bench{x, home, bus};

    const Variant bare{"floor", {floor}, {}};
    const Variant app{"tavro-volume", {program}, {}};
    // Its bus address names a path in the temporary home at which the bench sets up no bus, and
    // comes ahead of the real address because a variant's own settings go first.
    const Variant app_no_bus{"tavro-volume, no session bus (lock file)", {program},
                             {"DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                              (home.path() / "no-bus").string()}};
    // The floor goes first because the first variant is the base of the printed comparisons.
    startup_and_memory(bench, {bare, app, app_no_bus}, runs);
    if (idle_seconds > 0) {
        // Adds a 2 s timer to the bare window, to set the cost of merely waking beside what the
        // program does when it wakes.
        const Variant timer{"floor + 2 s timer", {floor, "--timer"}, {}};
        // QT_NO_GLIB makes Qt use its own event dispatcher instead of GLib's, so the pair shows
        // what the choice of event loop costs.
        const Variant timer_unix{"floor + 2 s timer, QT_NO_GLIB", {floor, "--timer"}, {"QT_NO_GLIB=1"}};
        // A second copy beside the first: a bus and a home of its own, or it
        // would hand over to the first and end.
        static SessionBus other_bus;
        static TempDir other_home;
        write_settings(other_home);
        const Variant app_unix{"tavro-volume, QT_NO_GLIB", {program},
                               {"QT_NO_GLIB=1", "DBUS_SESSION_BUS_ADDRESS=" + other_bus.address(),
                                "HOME=" + other_home.path().string()}};
        // The programs of one list run side by side, which is why the second copy needs the
        // separate bus and home. The settled list has one copy only, on the shared ones.
        idle(bench, {bare, timer, timer_unix, app, app_unix}, {bare, app}, idle_seconds, idle_rounds);
    }
    if (motions > 0)
        drag(bench, app, motions);
    actions(bench, app, 20);
    return 0;
}
