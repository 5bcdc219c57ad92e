// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"
#include "settings/settings_place.h"
#include "settings/stored_settings.h"
#include "settings/window_placement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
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

tavro::SettingsBytes read_at(const QString& path)
{
    return tavro::read_settings_bytes(QFile::encodeName(path).toStdString());
}

bool taken(const QString& name)
{
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

// Moves the file at `path` to the first free name of .bak, .bak.1, .bak.2
// and so on. An earlier backup is never replaced: Qt's rename refuses to
// overwrite, so a name taken meanwhile only moves us on to the next.
bool move_to_backup(const QString& path)
{
    for (int n = 0; n < 1000; ++n) {
        QString name = path + QStringLiteral(".bak");
        if (n > 0)
            name += QLatin1Char('.') + QString::number(n);
        if (taken(name))
            continue;
        if (QFile::rename(path, name))
            return true;
        if (!taken(name))
            return false;
    }
    return false;
}

}  // namespace

void TavroVolume::load_config()
{
    const QString folder = settings_folder();
    if (folder.isEmpty()) {
        storing = false;
        return;
    }
    // A folder that can't be made only means that nothing will be stored.
    QDir().mkpath(folder);
    take_settings(read_at(settings_file_in(folder)));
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

bool TavroVolume::set_damaged_file_aside(const QString& path)
{
    // Only the very file that failed to read goes aside. One that has taken
    // its place since (another program wrote it) is read as at start.
    for (int look = 0; look < 3 && damaged_file && storing; ++look) {
        const tavro::SettingsBytes found = read_at(path);
        if (found.source == tavro::SettingsSource::missing) {
            damaged_file.reset();
        } else if (found.source != tavro::SettingsSource::not_a_file &&
                   found.stamp == *damaged_file) {
            if (!move_to_backup(path))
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

void TavroVolume::save_config()
{
    if (!storing)
        return;
    const QString folder = settings_folder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    const QString path = settings_file_in(folder);
    if (damaged_file && !set_damaged_file_aside(path))
        return;
    std::optional<tavro::WindowPosition> position;
    if (platform_places_windows()) {
        const QPoint corner = root->geometry().topLeft();
        position = tavro::WindowPosition{corner.x(), corner.y()};
    }
    tavro::store_settings(config, position, value);
    const std::string text = tavro::write_ini(config);

    // Written beside the old file and renamed over it, so a failed write
    // leaves the old one whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    // Qt takes a short write (a full disk, a size limit) for success and
    // would commit the truncated file; unbuffered, the count tells.
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return;
    }
    file.commit();
}
