// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"

#include <QTimer>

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
    schedule_save();
}

void TavroVolume::save_now()
{
    save_after_id->stop();
    save_config();
}
