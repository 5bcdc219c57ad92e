// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QSlider;

// What assistive tools see of the program. The application goes by its
// display name ("Tavro Volume"), not by the reverse-DNS id that names it to
// the launcher and the window manager. The level slider: the level in percent, with
// its fraction, from 0 to 100 in steps of 1, and its text as the label
// shows it. The slider itself counts hundredths of a percent, which a
// screen reader would otherwise speak ("5000" for half). A value set by a
// tool goes to `set_level`, the same way as any other change.
//
// The interfaces come from a factory, installed right after the application
// object: factories installed later are asked first, and the application's
// interface is asked for as soon as assistive tools are on.
void install_accessibility();
void install_level_accessibility(QSlider* scale, std::function<double()> level,
                                 std::function<void(double)> set_level);
