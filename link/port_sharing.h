// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"

namespace tavro {

// Whether a program of any user could bind `at` beside the sockets that
// stand there now: told by binding it for an instant with SO_REUSEADDR,
// which the kernel allows only where every socket there set the option
// too (Linux asks no owner for it; SO_REUSEPORT alone shares a port with
// the same user's sockets only). A socket of this user's at a port that
// isn't shareable sent what came from there: no other could stand beside
// it. Where the bind can't be tried (no socket to try with) the answer is
// yes, since then nothing says no. A port below 1024 that an ordinary
// program may not bind is no one's to share.
bool udp_address_shareable(Ipv4Endpoint at);

}  // namespace tavro
