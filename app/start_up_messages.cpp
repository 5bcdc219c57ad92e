// SPDX-License-Identifier: MIT
#include "app/start_up_messages.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

// The platform layer says why it couldn't start ("could not connect to
// display :5") in a warning before its fatal message, which only says that
// no platform plugin could be started. The first such warning is the
// reason: Qt 6.5 and later add a guess of their own after it (that
// xcb-cursor0 is needed) whenever the xcb plugin fails, whatever failed.
char platform_warning[512] = "";

void write_line(const char* text)
{
    std::fprintf(stderr, "tavro-volume: %s\n", text);
    std::fflush(stderr);
}

QByteArray first_line(const QString& message)
{
    return message.section(QLatin1Char('\n'), 0, 0).trimmed().toLocal8Bit();
}

void filter_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool from_platform = context.category && qstrncmp(context.category, "qt.qpa", 6) == 0;
    switch (type) {
    case QtFatalMsg:
        write_line(platform_warning[0] ? platform_warning : first_line(message).constData());
        // Ends here, without the core dump of the abort that would follow.
        std::_Exit(EXIT_FAILURE);
    case QtCriticalMsg:
        write_line(first_line(message).constData());
        break;
    case QtWarningMsg:
        if (from_platform && !platform_warning[0])
            qstrncpy(platform_warning, first_line(message).constData(), sizeof platform_warning);
        break;
    default:
        break;
    }
}

}  // namespace

void install_message_filter()
{
    qInstallMessageHandler(filter_message);
}
