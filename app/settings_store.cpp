// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"
#include "settings/settings_place.h"
#include "settings/settings_writer.h"
#include "settings/stored_settings.h"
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
    const std::string folder = tavro::settings_folder();
    if (folder.empty()) {
        storing = false;
        return;
    }
    // A folder that can't be made only means that nothing will be stored.
    tavro::make_settings_folder(folder);
    take_settings(tavro::read_settings_bytes(tavro::settings_file_in(folder)));
    volume = tavro::stored_level(config);
}

void TavroVolume::take_settings(const tavro::SettingsBytes& found)
{
    damaged_file.reset();
    switch (found.source) {
    case tavro::SettingsSource::missing:
        return;
    case tavro::SettingsSource::not_a_file:
        // Somebody else's: never opened, moved or replaced.
        storing = false;
        return;
    case tavro::SettingsSource::regular:
        if (auto parsed = tavro::parse_ini(found.bytes)) {
            config = std::move(*parsed);
            return;
        }
        break;
    case tavro::SettingsSource::too_large:
    case tavro::SettingsSource::unreadable:
        break;
    }
    // Damaged: set aside, bytes intact, before the first save replaces it.
    damaged_file = found.stamp;
}

bool TavroVolume::set_damaged_file_aside(const std::string& path)
{
    // Only the very file that failed to read goes aside. One that has taken
    // its place since (another program wrote it) is read as at start.
    for (int look = 0; look < 3 && damaged_file && storing; ++look) {
        const tavro::SettingsBytes found = tavro::read_settings_bytes(path);
        if (found.source == tavro::SettingsSource::missing) {
            damaged_file.reset();
        } else if (found.source != tavro::SettingsSource::not_a_file &&
                   found.stamp == *damaged_file) {
            if (!tavro::move_to_backup(path))
                return false;
            damaged_file.reset();
        } else {
            take_settings(found);
        }
    }
    return storing && !damaged_file;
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
    if (!platform_places_windows())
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
    if (!storing)
        return;
    const std::string folder = tavro::settings_folder();
    if (folder.empty() || !tavro::make_settings_folder(folder))
        return;
    const std::string path = tavro::settings_file_in(folder);
    if (damaged_file && !set_damaged_file_aside(path))
        return;
    tavro::store_settings(config, window_position, value);
    // Whatever isn't a settings file (a FIFO, a device, a socket, a folder,
    // or a link to one) is left alone; this save is skipped, the next one
    // looks again.
    tavro::write_settings_file(path, tavro::write_ini(config));
}
