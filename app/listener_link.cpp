// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"
#include "followers/followers.h"
#include "link/gain_datagram.h"
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"

#include <QAccessible>
#include <QSlider>
#include <QWidget>
#include <QTimer>

void TavroVolume::send_gain(double gain)
{
    // Fire and forget: the listener never answers, and a lost or refused
    // datagram changes nothing here.
    if (sock == tavro::NO_SOCKET)
        return;
    // Another user's program gets none of this user's levels, also one
    // that took the port since the last look for the listener: who holds
    // it is asked before each datagram (one question to the kernel's
    // socket diagnostics, a few microseconds, so a drag can afford it).
    port_of_another_user = tavro::udp_port_held_by_another_user(tavro::LISTENER);
    if (port_of_another_user)
        return;
    tavro::send_datagram(sock, tavro::gain_datagram(gain), tavro::HOST, tavro::PORT);
}

// Who holds the port, at each look for the listener; the window's socket
// stays open for its whole run, so a listener that checks who sent a
// datagram finds it.
void TavroVolume::look_at_port_holder(bool in_use)
{
    port_of_another_user = in_use && tavro::udp_port_held_by_another_user(tavro::LISTENER);
}

// The listener may start after us, end, and another start in its place,
// and the datagram has no reply: look for one every two seconds for as long
// as the window is open, and hand each one that appears the level once.
// A port held by another user's program is no listener of ours.
bool TavroVolume::openal_listener_available()
{
    const bool in_use = tavro::udp_port_in_use(tavro::HOST, tavro::PORT);
    look_at_port_holder(in_use);
    return in_use && !port_of_another_user;
}

void TavroVolume::try_send_saved_volume()
{
    handover_tick->start(tavro::RETRY_MS);
    const bool listening = openal_listener_available();
    // The games that follow the level are looked at (a few milliseconds:
    // every one of the user's processes) at each look only while the window
    // has the focus or an assistive tool reads it, and otherwise when the
    // tooltip is about to show: nothing while a game plays over it.
    const bool read_now = QAccessible::isActive() || root->isActiveWindow();
    show_listening(port_of_another_user ? ListenerSeen::another_user
                   : listening          ? ListenerSeen::listening
                                        : ListenerSeen::none,
                   read_now ? following_now() : following_shown);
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
// listener to appear gets the level the window shows then. The holder's
// owner is the last look's.
void TavroVolume::end_handover_if_heard()
{
    if (initial_volume_sent || port_of_another_user ||
        !tavro::udp_port_in_use(tavro::HOST, tavro::PORT))
        return;
    initial_volume_sent = true;
}

std::string TavroVolume::following_now() const
{
    const auto followers = tavro::find_followers();
    return followers ? tavro::following_names(*followers) : std::string();
}

// Another user's holder comes first: nothing of ours reaches it. Then the
// games that follow, by name; a program that listens and is no game of
// ours (tavro-listener, a program built to listen) as one that listens.
void TavroVolume::show_listening(ListenerSeen seen, const std::string& following)
{
    if (seen == listening_shown && following == following_shown && !scale->toolTip().isEmpty())
        return;
    listening_shown = seen;
    following_shown = following;
    QString now;
    switch (seen) {
    case ListenerSeen::not_yet: now = QStringLiteral("looking for a program that listens"); break;
    case ListenerSeen::none: now = QStringLiteral("no game follows it now"); break;
    case ListenerSeen::listening: now = QStringLiteral("a program is listening now"); break;
    case ListenerSeen::another_user:
        now = QStringLiteral("another user's program holds the port, and gets nothing from here");
        break;
    }
    if (!following.empty() && seen != ListenerSeen::another_user && seen != ListenerSeen::not_yet)
        now = QStringLiteral("followed by ") + QString::fromStdString(following);
    scale->setToolTip(QStringLiteral("The volume of the OpenAL listener: ") + now);
    scale->setAccessibleDescription(
        QStringLiteral("Sets the volume of the OpenAL listener, 0 to 100 %; ") + now);
}
