// SPDX-License-Identifier: MIT
#pragma once

namespace tavro {

// The desktop's name for the program: its launcher entry, icon, window
// class and name on the session bus.
inline constexpr char APP_ID[] = "org.tavro.TavroVolume";

}  // namespace tavro
