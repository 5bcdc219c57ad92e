// SPDX-License-Identifier: MIT
#include "app/accessibility.h"
#include "app/app_id.h"
#include "app/exit_signals.h"
#include "app/single_instance.h"
#include "app/start_up_messages.h"
#include "app/tavro_volume.h"
#include "app/window_icon_pixels.h"  // made by the build from data/icons/
#include "settings/settings_place.h"

#include <QFile>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

QPointer<TavroVolume> running;

}  // namespace

int main(int, char** argv)
{
    catch_exit_signals();
    SingleInstance::hide_silent_session_bus();
    install_message_filter();
    // Arguments are ignored: none reaches Qt's own option parsing.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    // After the application, whose own factory would otherwise come first.
    install_accessibility();
    // Docks and task bars match the window to its launcher by the desktop
    // file name; assistive tools and task lists show the display name.
    QApplication::setApplicationName(QString::fromUtf8(tavro::APP_ID));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(tavro::APP_TITLE));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(tavro::APP_ID));

    QPointer<QWidget> root = new QWidget;
    route_exit_signals(&app, [root] {
        if (root)
            root->close();
    });
    SingleInstance instance(&app);
    switch (instance.claim(QFile::decodeName(tavro::settings_folder().c_str()), [] {
        if (running)
            running->bring_to_front();
    })) {
    case SingleInstance::Claim::first:
        break;
    case SingleInstance::Claim::handed_over:
        delete root;
        return EXIT_SUCCESS;
    case SingleInstance::Claim::refused:
        std::fprintf(stderr, "tavro-volume: %s\n", qPrintable(instance.refusal()));
        delete root;
        return EXIT_FAILURE;
    }

    // From pixels built in: loading an image file would first scan Qt's
    // image plugins, which costs more than the rest of the start-up does.
    const QImage icon(tavro::WINDOW_ICON_RGBA, tavro::WINDOW_ICON_SIZE, tavro::WINDOW_ICON_SIZE,
                      QImage::Format_RGBA8888);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    running = new TavroVolume(root);  // a child of the window; both go when it closes
    // The desktop session's end stores the level as a close does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, running.data(),
                     &TavroVolume::save_now);
    root->show();
    const int status = app.exec();
    running = nullptr;  // closed and saved already
    return status;
}
