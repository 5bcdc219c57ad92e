#include "app/tavro_volume.h"
#include "app/window_icon_pixels.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace {

// The program prints nothing, not even the toolkit's own warnings.
void drop_message(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int, char** argv)
{
    qInstallMessageHandler(drop_message);
    // Arguments are ignored: none reaches Qt's own option parsing.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    // Docks and task bars match the window to its launcher by these.
    QApplication::setApplicationName(QString::fromUtf8(tavro::APP_ID));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(tavro::APP_ID));
    // From pixels built in: loading an image file would first scan Qt's
    // image plugins, which costs more than the rest of the start-up does.
    const QImage icon(tavro::WINDOW_ICON_RGBA, tavro::WINDOW_ICON_SIZE, tavro::WINDOW_ICON_SIZE,
                      QImage::Format_RGBA8888);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    auto* root = new QWidget;
    new TavroVolume(root);  // a child of the window; both go when it closes
    root->show();
    return app.exec();
}
