#include "app/tavro_volume.h"

#include <QApplication>
#include <QIcon>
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
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.tavro.TavroVolume-64.png")));

    auto* root = new QWidget;
    new TavroVolume(root);  // a child of the window; both go when it closes
    root->show();
    return app.exec();
}
