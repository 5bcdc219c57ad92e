// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"
#include "link/gain_datagram.h"
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"

#include <QSlider>
#include <QTimer>

void TavroVolume::send_gain(double gain)
{
    // Fire and forget: the listener never answers, and a lost or refused
    // datagram changes nothing here.
    if (sock == tavro::NO_SOCKET)
        return;
    tavro::send_datagram(sock, tavro::gain_datagram(gain), tavro::HOST, tavro::PORT);
}

// The listener may start after us, end, and another start in its place,
// and the datagram has no reply: look for one every two seconds for as long
// as the window is open, and hand each one that appears the level once.
bool TavroVolume::openal_listener_available()
{
    return tavro::udp_port_in_use(tavro::HOST, tavro::PORT);
}

void TavroVolume::try_send_saved_volume()
{
    handover_tick->start(tavro::RETRY_MS);
    const bool listening = openal_listener_available();
    show_listening(listening);
    if (!listening) {
        initial_volume_sent = false;  // gone, or never came: the next one is new
        return;
    }
    if (initial_volume_sent)
        return;
    send_gain(value / 100.0);
    initial_volume_sent = true;
}

// A change by the user, as the hand-over sees it: with a listener running,
// the change's own datagram reached it, and that listener needs no
// hand-over. With none running, the change reached nobody, so the next
// listener to appear gets the level the window shows then.
void TavroVolume::end_handover_if_heard()
{
    if (initial_volume_sent || !openal_listener_available())
        return;
    initial_volume_sent = true;
}

void TavroVolume::show_listening(std::optional<bool> listening)
{
    if (listening == listening_shown && !scale->toolTip().isEmpty())
        return;
    listening_shown = listening;
    const QString now = !listening   ? QStringLiteral("looking for a program that listens")
                        : *listening ? QStringLiteral("a program is listening now")
                                     : QStringLiteral("no program is listening now");
    scale->setToolTip(QStringLiteral("The volume of the OpenAL listener: ") + now);
    scale->setAccessibleDescription(
        QStringLiteral("Sets the volume of the OpenAL listener, 0 to 100 %; ") + now);
}
