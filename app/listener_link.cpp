// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"
#include "link/gain_datagram.h"
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"

#include <QTimer>

void TavroVolume::send_gain(double gain)
{
    // Fire and forget: the listener never answers, and a lost or refused
    // datagram changes nothing here.
    if (sock == tavro::NO_SOCKET)
        return;
    tavro::send_datagram(sock, tavro::gain_datagram(gain), tavro::HOST, tavro::PORT);
}

// The listener may start after us and the datagram has no reply: look for
// it now and then, and hand it the level once when it shows up.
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

// A change by the user, as the hand-over sees it: with the listener
// running, the change's own datagram reached it, and there is nothing left
// to hand over. With none running, the change reached nobody,
// so the hand-over goes on and gives the listener, when it turns up, the
// level the window shows then.
void TavroVolume::end_handover_if_heard()
{
    if (initial_volume_sent || !openal_listener_available())
        return;
    initial_volume_sent = true;
    handover_tick->stop();
}
