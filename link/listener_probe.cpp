#include "link/listener_probe.h"

#include "app/tavro_volume.h"
#include "link/udp_socket.h"

#include <QTimer>

#include <cerrno>

namespace tavro {

bool udp_port_in_use(const char* host, std::uint16_t port)
{
    const int probe = open_udp_socket();
    if (probe < 0)
        return false;
    const bool in_use = bind_udp_socket(probe, host, port) == EADDRINUSE;
    close_udp_socket(probe);
    return in_use;
}

}  // namespace tavro

bool TavroVolume::openal_listener_available()
{
    return tavro::udp_port_in_use(tavro::HOST, tavro::PORT);
}

void TavroVolume::try_send_saved_volume()
{
    if (initial_volume_sent)
        return;
    if (openal_listener_available()) {
        send_gain(value / 100.0);
        initial_volume_sent = true;
        return;
    }
    handover_tick->start(tavro::RETRY_MS);
}
