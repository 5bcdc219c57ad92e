// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"
#include "settings/settings_keeping.h"
#include "settings/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Wayland neither lets a client place its window nor tells it where the
// window is (pos() reads 0,0); a position from there would overwrite the
// one stored under X11.
bool platform_places_windows()
{
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

}  // namespace

void TavroVolume::load_config()
{
    volume = tavro::load_settings(config, kept);
}

// The stored position is the top-left corner of the window's inner area,
// placed and read back as such. The outer corner (pos()) can't be placed
// exactly before the window manager has framed the window: a window put at
// it came back shifted by the frame at every start.
void TavroVolume::restore_window_position()
{
    const auto position = tavro::stored_position(config);
    if (!position || !platform_places_windows())
        return;
    // A window that would lie wholly off every screen (one since unplugged,
    // say) could never be reached; the window system places it instead.
    const QSize size = root->sizeHint();
    std::vector<tavro::ScreenArea> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        screens.push_back({area.x(), area.y(), area.width(), area.height()});
    }
    if (tavro::lies_on_a_screen(*position, size.width(), size.height(), screens))
        root->setGeometry(position->x, position->y, size.width(), size.height());
}

void TavroVolume::note_window_position()
{
    // A shortcut's run shows no window: the stored place stays as it was.
    if (!platform_places_windows() || !root->isVisible())
        return;
    const QPoint corner = root->geometry().topLeft();
    window_position = tavro::WindowPosition{corner.x(), corner.y()};
}

void TavroVolume::save_config()
{
    note_window_position();
    write_settings();
}

// Touches no Qt object, so it can also run on the way out of the program.
void TavroVolume::write_settings()
{
    tavro::save_settings(config, kept, window_position, value);
}
