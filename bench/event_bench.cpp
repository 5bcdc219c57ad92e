// SPDX-License-Identifier: MIT
// The cost of one pointer event through the controller, and of reading and
// writing the settings file, on Qt's offscreen platform.
#include "app/tavro_volume.h"
#include "followers/followers.h"
#include "link/listener_address.h"
#include "link/gain_datagram.h"
#include "link/ipv4_address.h"
#include "link/listener_probe.h"
#include "link/socket_owner.h"
#include "link/udp_table.h"
#include "link/udp_socket.h"
#include "settings/ini_document.h"
#include "settings/stored_settings.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <vector>

namespace {

// A shown window with its controller, in a temporary HOME.
struct Window {
    Window()
    {
        qputenv("HOME", QByteArray::fromStdString(home.path().string()));
        controller = new TavroVolume(&root);
        root.show();
        scale = root.findChild<QSlider*>(QStringLiteral("scale"));
        label = root.findChild<QLabel*>(QStringLiteral("label"));
    }
    TempDir home;
    QWidget root;
    TavroVolume* controller = nullptr;
    QSlider* scale = nullptr;
    QLabel* label = nullptr;
};

// One drag motion as the window system delivers it: through the event
// filter to update_from_x, the slider, the label, the datagram, the timer.
void PointerMotion(benchmark::State& state)
{
    Window window;
    auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF at(x, 5);
        QMouseEvent event(type, at, window.scale->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(window.scale, &event);
    };
    send(QEvent::MouseButtonPress, 140, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    for (auto _ : state)
        send(QEvent::MouseMove, 8 + (step++ % 265), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 140, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(PointerMotion);

void UpdateFromX(benchmark::State& state)
{
    Window window;
    int step = 0;
    for (auto _ : state)
        window.controller->update_from_x(8 + (step++ % 265));
}
BENCHMARK(UpdateFromX);

// The parts of one event, to see where its time goes.
void LabelText(benchmark::State& state)
{
    Window window;
    int step = 0;
    for (auto _ : state)
        window.label->setText(QString::number(step++ % 101) + u'%');
}
BENCHMARK(LabelText);

void SliderMove(benchmark::State& state)
{
    Window window;
    window.scale->blockSignals(true);  // the slider alone, not the level behind it
    int step = 0;
    for (auto _ : state)
        window.scale->setValue(step++ % 10001);
}
BENCHMARK(SliderMove);

void SendDatagram(benchmark::State& state)
{
    const tavro::UdpSocket fd = tavro::open_udp_socket();
    int step = 0;
    for (auto _ : state)
        tavro::send_datagram(fd, tavro::gain_datagram((step++ % 10001) / 10000.0), "127.0.0.1",
                             tavro::PORT);
    tavro::close_udp_socket(fd);
}
BENCHMARK(SendDatagram);

// One probe of the listener's port with no listener: socket, bind, close.
void ListenerProbe(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::udp_port_in_use(tavro::HOST, tavro::PORT));
}
BENCHMARK(ListenerProbe);

// The window's look at which of the user's programs follow the level, at
// each look for the listener: every process of this user's, its threads'
// names read (on the machine as it is; the count of processes is
// printed).
void FollowersLook(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::find_followers());
    long processes = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
        processes += std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) ? 1 : 0;
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(FollowersLook)->Unit(benchmark::kMicrosecond);

// A receiver and a sender on ports of their own, and one datagram between
// them: where a listener looks up who sent it.
struct SentDatagram {
    SentDatagram()
    {
        tavro::bind_udp_socket(receiver, "127.0.0.1", 0);
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &size);
        to = tavro::ipv4_endpoint(address);
        tavro::send_datagram(sender, "0.5000", "127.0.0.1", to.port);
        char buffer[8];
        for (int tries = 0; tries < 100000 && !tavro::receive_datagram(receiver, buffer, 8, &from);)
            ++tries;
    }
    ~SentDatagram()
    {
        tavro::close_udp_socket(sender);
        tavro::close_udp_socket(receiver);
    }
    tavro::UdpSocket receiver = tavro::open_udp_socket();
    tavro::UdpSocket sender = tavro::open_udp_socket();
    tavro::Ipv4Endpoint to, from;
};

// Who owns the socket a datagram came from, as a listener asks for each
// gain: the kernel's socket diagnostics, one socket looked up.
void SenderOwnerLookup(benchmark::State& state)
{
    const SentDatagram sent;
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::udp_socket_owner(sent.from, sent.to));
}
BENCHMARK(SenderOwnerLookup);

// The same answer from the kernel's table of every UDP socket
// (/proc/net/udp): the way where the diagnostics can't answer, and the
// work the kernel does for the proxy under Wine.
void SenderOwnerFromTheTable(benchmark::State& state)
{
    const SentDatagram sent;
    std::string text;
    for (auto _ : state) {
        const int fd = ::open("/proc/net/udp", O_RDONLY | O_CLOEXEC);
        char chunk[16384];
        text.clear();
        for (ssize_t size; (size = ::read(fd, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(size));
        ::close(fd);
        tavro::UdpTableOwners owners;
        tavro::add_udp_table_owners(text, false, sent.from, owners);
        benchmark::DoNotOptimize(owners);
    }
}
BENCHMARK(SenderOwnerFromTheTable);

// A datagram whose sender is gone, among many idle sockets of other
// programs (another user can make the tables large for free): where the
// socket diagnostics answer, "no such socket" settles it, with no table
// read however large the tables are.
void GoneSenderAmongIdleSockets(benchmark::State& state)
{
    std::vector<tavro::UdpSocket> idle;
    for (int i = 0; i < state.range(0); ++i) {
        idle.push_back(tavro::open_udp_socket());
        tavro::bind_udp_socket(idle.back(), "127.0.0.1", 0);
    }
    tavro::Ipv4Endpoint gone;
    {
        const SentDatagram sent;
        gone = sent.from;
    }
    const tavro::Ipv4Endpoint listener{{127, 0, 0, 1}, tavro::PORT};
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::udp_socket_owner(gone, listener));
    for (const tavro::UdpSocket socket : idle)
        tavro::close_udp_socket(socket);
}
BENCHMARK(GoneSenderAmongIdleSockets)->Arg(0)->Arg(5000)->Arg(19000);

// The same for a sender still there: found, then every socket at its port
// listed by the dump, which the kernel filters to that port.
void KeptSenderAmongIdleSockets(benchmark::State& state)
{
    std::vector<tavro::UdpSocket> idle;
    for (int i = 0; i < state.range(0); ++i) {
        idle.push_back(tavro::open_udp_socket());
        tavro::bind_udp_socket(idle.back(), "127.0.0.1", 0);
    }
    const SentDatagram sent;
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::udp_socket_owner(sent.from, sent.to));
    for (const tavro::UdpSocket socket : idle)
        tavro::close_udp_socket(socket);
}
BENCHMARK(KeptSenderAmongIdleSockets)->Arg(0)->Arg(5000)->Arg(19000);

// The window's look before each datagram it sends: who holds the
// listener's port, held (by a socket of this user's) or free, the latter
// asking the tables too.
void HolderLookBeforeASend(benchmark::State& state)
{
    const tavro::UdpSocket holder = tavro::open_udp_socket();
    if (state.range(0))
        tavro::bind_udp_socket(holder, tavro::HOST, tavro::PORT);
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::udp_port_held_by_another_user(tavro::LISTENER));
    tavro::close_udp_socket(holder);
}
BENCHMARK(HolderLookBeforeASend)->Arg(1)->Arg(0);

std::string settings_with_extra_keys(int extra)
{
    std::string text = "[Window]\nx = 312\ny = 140\n\n[Volume]\nvalue = 37.5\n\n[Extra]\n";
    for (int i = 0; i < extra; ++i)
        text += "key" + std::to_string(i) + " = some value " + std::to_string(i * 7) + "\n";
    return text + "\n";
}

void ReadSettings100Keys(benchmark::State& state)
{
    const std::string text = settings_with_extra_keys(100);
    for (auto _ : state) {
        auto document = tavro::parse_ini(text);
        benchmark::DoNotOptimize(tavro::stored_level(*document));
        benchmark::DoNotOptimize(tavro::stored_position(*document));
    }
}
BENCHMARK(ReadSettings100Keys);

void WriteSettings100Keys(benchmark::State& state)
{
    auto document = *tavro::parse_ini(settings_with_extra_keys(100));
    int step = 0;
    for (auto _ : state) {
        tavro::store_settings(document, tavro::WindowPosition{step % 500, 140}, step % 101);
        benchmark::DoNotOptimize(tavro::write_ini(document));
        ++step;
    }
}
BENCHMARK(WriteSettings100Keys);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
