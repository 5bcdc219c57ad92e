// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"

#include <QTimer>

#include <cstdlib>

namespace {

// The controller whose level is stored when the program ends without
// closing its window (Qt calls exit() when the display connection breaks).
TavroVolume* saving_at_exit = nullptr;

}  // namespace

void TavroVolume::save_at_exit()
{
    if (saving_at_exit)
        saving_at_exit->write_settings();
}

// A drag or a window move brings many requests a second; the file is
// written once, 300 ms after the last of them.
void TavroVolume::schedule_save()
{
    save_after_id->start();  // restarts a pending one
}

void TavroVolume::_save_after_delay()
{
    save_after_id->stop();
    save_config();
}

void TavroVolume::on_configure(QEvent*)
{
    // Noted now: on the way out there may be no window left to ask.
    note_window_position();
    schedule_save();
}

void TavroVolume::save_now()
{
    save_after_id->stop();
    save_config();
}

// Inside exit(), Qt's own objects made after this registration are gone
// already; write_settings() touches none of them.
void TavroVolume::save_at_exit_too()
{
    [[maybe_unused]] static const bool registered = std::atexit(save_at_exit) == 0;
    saving_at_exit = this;
}

void TavroVolume::forget_save_at_exit()
{
    if (saving_at_exit == this)
        saving_at_exit = nullptr;
}
