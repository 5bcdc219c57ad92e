// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace tavro {

// Window title and the name of the settings folder.
inline constexpr char APP_TITLE[] = "Tavro Volume";

// The desktop's name for the program: its launcher entry, icon and window
// class.
inline constexpr char APP_ID[] = "org.tavro.TavroVolume";

// Where the OpenAL listener takes its gain datagrams.
inline constexpr char HOST[] = "127.0.0.1";
inline constexpr std::uint16_t PORT = 10787;

// The level used when none is stored or the stored one can't be read.
inline constexpr double DEFAULT_VOLUME = 100.0;

// Delay before the first listener probe and between probes.
inline constexpr int RETRY_MS = 2000;

}  // namespace tavro
