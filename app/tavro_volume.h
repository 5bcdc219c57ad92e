// SPDX-License-Identifier: MIT
#pragma once

#include "app/action_result.h"
#include "link/udp_socket.h"
#include "settings/ini_document.h"
#include "settings/settings_keeping.h"
#include "settings/stored_settings.h"

#include <optional>
#include <string>

#include <QObject>
#include <QVariantList>

class QEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QSlider;
class QTimer;
class QWidget;

// The one controller: builds the window on `root`, holds every piece of
// state and carries every operation. Its definitions live here in app/, a
// file for each concern: the window (volume_window.cpp), the slider's
// pointer tracking (slider_tracking.cpp), the link to the listener
// (listener_link.cpp), the settings it keeps (settings_store.cpp, by the
// rules of settings/settings_keeping.h) and when
// it writes them (deferred_save.cpp); the pure rules they use live in
// level/, link/ and settings/. What ties the program to the desktop session (one running copy, exit
// signals, messages at start) and what assistive tools see of the slider
// live in files of their own in app/, wired to it by main.cpp and the
// window (accessibility.h, single_instance.h, exit_signals.h).
class TavroVolume : public QObject {
public:
    explicit TavroVolume(QWidget* root);
    ~TavroVolume() override;

    // What main.cpp, the single-instance service and assistive tools use.
    void set_volume(double percent);
    // The current level, 0 to 100, as the slider holds it.
    double level() const { return value; }
    // Shows the window in front, for a second launch of the program.
    void bring_to_front();
    // A desktop action: "louder", "quieter" (5 % a step), "mute",
    // "toggle-mute" (back to the level before the last mute), "set" with a
    // percent (actions.cpp, by the table of app/action_table.h). Never
    // raises the window. Done with a message: a note for the notification.
    ActionResult run_action(const QString& name, const QVariantList& parameters);
    // Whether run_action would take it, before any window exists.
    static ActionResult check_action(const QString& name, const QVariantList& parameters);
    // Cancels a pending save and saves at once: at close, and when the
    // desktop session ends or the program is made to end otherwise.
    void save_now();

    // The tests' and the benchmarks' hooks: the hand-over's tick and the
    // probe, run on demand, and a pointer position on the slider.
    void try_send_saved_volume();
    bool openal_listener_available();
    void update_from_x(int x);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Settings store
    void load_config();
    void restore_window_position();
    void save_config();
    void schedule_save();
    void _save_after_delay();
    void on_configure(QEvent* event);
    // Writes what the window showed last, touching no Qt object: also the
    // last save from inside exit(), registered by save_at_exit_too().
    void write_settings();
    static void save_at_exit();
    void save_at_exit_too();
    void forget_save_at_exit();
    // Keeps the window's place where the last save can find it.
    void note_window_position();

    // Listener link
    void send_gain(double gain);
    // A change by the user counts as the hand-over only if a listener heard it.
    void end_handover_if_heard();
    // What the last look for the listener found.
    enum class ListenerSeen { not_yet, none, listening, another_user };
    // Says on the slider (its tooltip, what assistive tools read) whether a
    // program is listening now; nothing known before the first look.
    void show_listening(ListenerSeen seen, const std::string& following = {});
    std::string following_now() const;  // the names of the games that follow, looked at now
    // Notes whether the port's holder, where `in_use`, is another user's.
    void look_at_port_holder(bool in_use);

    // Slider pointer tracking
    void on_scale_press(const QMouseEvent& event);
    void on_scale_motion(const QMouseEvent& event);
    void on_scale_release(const QMouseEvent& event);
    bool filter_scale_event(QEvent* event);

    // Volume window
    void close();
    // Steps shared by every change of the level: the slider, the label, the
    // datagram and the deferred save.
    void apply_level(double percent);
    // To 0, keeping the level before for toggle-mute (actions.cpp).
    void mute();
    void load_level_before_mute();
    void show_on_scale(double percent);
    // The keyboard's volume keys, the slider's keys on a button, and the
    // wheel anywhere over the window (keys_and_wheel.cpp).
    void wire_keys_and_wheel();
    bool filter_button_event(QPushButton* button, QEvent* event);
    bool pass_wheel_to_scale(QEvent* event);

    QWidget* root;
    tavro::UdpSocket sock = tavro::NO_SOCKET;
    bool user_dragging = false;
    // The pending deferred save, while it is active.
    QTimer* save_after_id = nullptr;
    // The listener running now has the level (by the hand-over, or by a
    // change it heard); false again once a tick finds it gone.
    bool initial_volume_sent = false;
    // The next look for the listener: every two seconds while the window
    // is open.
    QTimer* handover_tick = nullptr;
    tavro::IniDocument config;
    // A damaged file still to set aside, and whether this run stores at all.
    tavro::SettingsKept kept;
    // Where the window was last seen; none where the platform doesn't tell.
    std::optional<tavro::WindowPosition> window_position;
    double volume = tavro::DEFAULT_VOLUME;
    double value = volume;
    // The level before the last mute, kept for the login session.
    std::optional<double> level_before_mute;
    // What the slider says of the listener now.
    ListenerSeen listening_shown = ListenerSeen::not_yet;
    std::string following_shown;  // the names the tooltip gives
    // The port's holder is another user's program, as of the last look.
    bool port_of_another_user = false;
    QPushButton* mute_button = nullptr;
    QSlider* scale = nullptr;
    QLabel* label = nullptr;
    QPushButton* max_button = nullptr;
};
