#include "app/tavro_volume.h"
#include "settings/stored_settings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

namespace {

// The same place on every platform: the per-user settings folder of macOS.
QString config_dir()
{
    return QDir::homePath() + QStringLiteral("/Library/Application Support/") +
           QString::fromUtf8(tavro::APP_TITLE);
}

QString config_file()
{
    return config_dir() + QStringLiteral("/tavro_openal_volume.ini");
}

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
    // A folder that can't be made only means that nothing will be stored.
    QDir().mkpath(config_dir());
    QFile file(config_file());
    if (file.exists()) {
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        auto parsed = tavro::parse_ini(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (parsed && file.error() == QFileDevice::NoError)
            config = std::move(*parsed);
        else
            damaged_config = true;
    }
    volume = tavro::stored_level(config);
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
    const QRect area(QPoint(position->x, position->y), root->sizeHint());
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (screen->geometry().intersects(area)) {
            root->setGeometry(area);
            return;
        }
    }
}

void TavroVolume::save_config()
{
    if (!QDir().mkpath(config_dir()))
        return;
    const QString path = config_file();
    if (damaged_config) {
        // Set the file we couldn't read aside, bytes intact, before the
        // first save replaces it; no save until that has worked.
        if (QFile::exists(path)) {
            const QString backup = path + QStringLiteral(".bak");
            QFile::remove(backup);
            if (!QFile::rename(path, backup))
                return;
        }
        damaged_config = false;
    }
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
