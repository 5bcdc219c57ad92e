// SPDX-License-Identifier: MIT
#include "app/accessibility.h"
#include "app/app_id.h"
#include "app/exit_signals.h"
#include "app/action_table.h"
#include "app/level_notice.h"
#include "app/shortcut_run.h"
#include "app/single_instance.h"
#include "app/start_up_messages.h"
#include "app/tavro_volume.h"
#include "app/window_icon_pixels.h"  // made by the build from data/icons/
#include "followers/followers.h"
#include "level/level.h"
#include "settings/settings_place.h"
#include "settings/stored_level_file.h"

#include <QFile>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

QPointer<TavroVolume> running;
QPointer<LevelNotice> notice;
QPointer<ShortcutRun> shortcut;

constexpr char USAGE_LINE[] = "Usage: tavro-volume [--action NAME [PERCENT] | --status]\n";

// --help and --version, as every command answers them: beside --action,
// the program's only options; they need no display.
bool answered_option(int argc, char** argv)
{
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tavro-volume %s\n", TAVRO_VERSION);
        return true;
    }
    if (std::strcmp(argv[1], "--help") != 0)
        return false;
    std::printf("%sSets the level of OpenAL games started with tavro-openal-run, and of\n"
                "Windows games with the proxy of tavro-openal-wine.\n\n"
                "With no option, shows the window (or brings the running one to the front).\n"
                "With --action, changes the level without showing a window and shows it\n"
                "in a notification; the actions:\n",
                USAGE_LINE);
    for (const tavro::ActionSpec& action : tavro::ACTIONS) {
        std::string words(action.name);
        if (!action.parameter.empty())
            words.append(" ").append(action.parameter);
        std::printf("  %-18s %.*s\n", words.c_str(), static_cast<int>(action.does.size()),
                    action.does.data());
    }
    std::printf("\n  --status           the stored level, and which games follow it now\n"
                "  --help             this text\n  --version          the version\n");
    return true;
}

// `tavro-volume --status`: the stored level as the window's label shows it,
// then the user's programs that follow it (or can't), from what /proc
// shows of them. No window, no display, no bus. 2 for a word after it.
std::optional<int> answered_status(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--status") != 0)
        return std::nullopt;
    if (argc > 2) {
        std::fprintf(stderr, "tavro-volume: --status takes no further word: %s is a word too many\n%s",
                     argv[2], USAGE_LINE);
        return 2;
    }
    std::printf("Level: %s\n", tavro::percent_label(tavro::stored_level_of_user()).c_str());
    const auto followers = tavro::find_followers();
    if (!followers) {
        std::printf("Which games follow it can't be known here.\n");
        return EXIT_SUCCESS;
    }
    if (tavro::following_names(*followers).empty())
        std::printf("No game follows it now.\n");
    for (const tavro::Follower& follower : *followers)
        std::printf("%s\n", tavro::follower_line(follower).c_str());
    return EXIT_SUCCESS;
}

// `tavro-volume --action NAME [PERCENT]`, for a launcher entry's actions
// and a desktop's shortcuts; every other argument is ignored. A percent
// that reads as a whole number goes as one, as gapplication sends it.
std::optional<SingleInstance::Action> requested_action(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--action") != 0)
        return std::nullopt;
    SingleInstance::Action action{QString::fromLocal8Bit(argv[2]), {}};
    if (argc > 3) {
        const QString text = QString::fromLocal8Bit(argv[3]);
        bool whole = false;
        bool real = false;
        const int as_int = text.toInt(&whole);
        const double as_double = text.toDouble(&real);
        action.parameters.append(whole ? QVariant(as_int) : real ? QVariant(as_double) : QVariant(text));
    }
    return action;
}

// Why `--action …` is a wrong use (no name, an unknown one, a percent
// missing, out of range or not wanted, a word too many), or empty where
// it is right or there is no --action: a wrong use is a usage error, said
// before anything else is set up.
QString wrong_action_use(int argc, char** argv, const std::optional<SingleInstance::Action>& action)
{
    if (argc < 2 || std::strcmp(argv[1], "--action") != 0)
        return {};
    if (!action)
        return QStringLiteral("--action needs the name of an action");
    if (argc > 4)
        return QStringLiteral("--action takes a name and at most a percent: ") +
               QString::fromLocal8Bit(argv[4]) + QStringLiteral(" is a word too many");
    if (const ActionResult checked = TavroVolume::check_action(action->name, action->parameters);
        !checked.done())
        return checked.message;
    const auto* known = tavro::find_action(action->name.toStdString());
    if (known && known->parameter.empty() && !action->parameters.isEmpty())
        return action->name + QStringLiteral(" takes no percent");
    return {};
}

// An action needs no window: with no display at all (over ssh, from a
// script), the toolkit is set up on its offscreen platform, and the
// notification still goes over the session bus.
void without_a_display_for_an_action()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// An action's level, where the player is; a refusal's reason.
ActionResult act(const QString& name, const QVariantList& parameters)
{
    if (!running)
        return {QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                QStringLiteral("Tavro Volume is closing")};
    const ActionResult result = running->run_action(name, parameters);
    if (result.done() && notice)
        notice->show(running->level(), result.message);
    if (result.done() && shortcut)
        shortcut->acted();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (answered_option(argc, argv))
        return EXIT_SUCCESS;
    if (const std::optional<int> status = answered_status(argc, argv))
        return *status;
    const std::optional<SingleInstance::Action> action = requested_action(argc, argv);
    if (const QString why = wrong_action_use(argc, argv, action); !why.isEmpty()) {
        std::fprintf(stderr, "tavro-volume: %s\n%s", qPrintable(why), USAGE_LINE);
        return 2;
    }
    if (action)
        without_a_display_for_an_action();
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
    const auto show_in_front = [] {
        if (shortcut)
            shortcut->activated();
        else if (running)
            running->bring_to_front();
    };
    switch (instance.claim(QFile::decodeName(tavro::settings_folder().c_str()), show_in_front, act,
                           action)) {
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
    notice = new LevelNotice(running, instance.on_session_bus());
    // The desktop session's end stores the level as a close does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, running.data(),
                     &TavroVolume::save_now);
    // Started for an action, or by the bus (a launcher's Activate or a
    // shortcut's ActivateAction follows): no window over the game until it
    // is asked for.
    // An action's run with no bus lets go of the lock once its level is
    // stored; from then on it only keeps its socket open, and stores
    // nothing more (a later action's run may have stored since).
    bool stored = false;
    if (action || qEnvironmentVariableIsSet("DBUS_STARTER_BUS_TYPE")) {
        shortcut = new ShortcutRun(
            running, notice, [] { running->bring_to_front(); },
            [&app, &stored] {
                if (!stored)
                    running->save_now();
                app.quit();
            });
    } else {
        root->show();
    }
    if (action) {
        QTimer::singleShot(0, running, [&action, &instance, &stored] {
            act(action->name, action->parameters);
            if (!instance.on_session_bus() && shortcut && shortcut->windowless()) {
                running->save_now();
                instance.release_lock();
                stored = true;
            }
        });
    }
    const int status = app.exec();
    // A shortcut's run ends with its window never shown: its own end.
    if (shortcut && shortcut->windowless())
        delete root;
    running = nullptr;  // closed and saved already
    return status;
}
