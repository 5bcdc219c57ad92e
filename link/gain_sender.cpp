// SPDX-License-Identifier: MIT
#include "app/constants.h"
#include "app/tavro_volume.h"
#include "link/gain_datagram.h"
#include "link/udp_socket.h"

void TavroVolume::send_gain(double gain)
{
    // Fire and forget: the listener never answers, and a lost or refused
    // datagram changes nothing here.
    if (sock == tavro::NO_SOCKET)
        return;
    tavro::send_datagram(sock, tavro::gain_datagram(gain), tavro::HOST, tavro::PORT);
}
