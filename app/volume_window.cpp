// SPDX-License-Identifier: MIT
#include "app/accessibility.h"
#include "app/tavro_volume.h"
#include "level/level.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"
#include "settings/settings_place.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int FRAME_PADDING = 12;
constexpr int GAP = 8;
constexpr int SCALE_LENGTH = 280;
constexpr int LABEL_CHARS = 5;
// The slider counts hundredths of a percent, so it shows a level with its
// fraction instead of snapping it to whole percent.
constexpr int SCALE_STEPS_PER_PERCENT = 100;
constexpr int SAVE_DELAY_MS = 300;

// A one-shot timer owned by the controller, named so tests can find it.
// Precise, since Qt's default coarse timers may fire up to 5 % early.
QTimer* one_shot_timer(QObject* owner, const char* name)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

}  // namespace

TavroVolume::TavroVolume(QWidget* root_window)
    : QObject(root_window), root(root_window)
{
    root->setWindowTitle(QString::fromUtf8(tavro::APP_TITLE));
    // A window of fixed size has nothing to maximise: no such control.
    root->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
    // Mute on the left and the level growing to the right, whatever the
    // language: the slider's pointer rules count from its left end.
    root->setLayoutDirection(Qt::LeftToRight);

    sock = tavro::open_udp_socket();

    save_after_id = one_shot_timer(this, "save_after_id");
    save_after_id->setInterval(SAVE_DELAY_MS);
    connect(save_after_id, &QTimer::timeout, this, &TavroVolume::_save_after_delay);

    load_config();

    auto* window_grid = new QGridLayout(root);
    window_grid->setContentsMargins(0, 0, 0, 0);
    // The window takes the size of its contents and can't be resized.
    window_grid->setSizeConstraint(QLayout::SetFixedSize);

    auto* frame = new QFrame(root);
    window_grid->addWidget(frame, 0, 0);
    auto* row = new QGridLayout(frame);
    row->setContentsMargins(FRAME_PADDING, FRAME_PADDING, FRAME_PADDING, FRAME_PADDING);
    row->setHorizontalSpacing(GAP);

    value = volume;

    mute_button = new QPushButton(QStringLiteral("Mute"), frame);
    mute_button->setObjectName(QStringLiteral("mute_button"));
    row->addWidget(mute_button, 0, 0);
    mute_button->setAccessibleDescription(QStringLiteral("Sets the volume to 0 %"));
    mute_button->setToolTip(QStringLiteral("Silence: the volume to 0 %"));
    connect(mute_button, &QPushButton::clicked, this, [this] { mute(); });

    scale = new QSlider(Qt::Horizontal, frame);
    // Before anything asks for the slider's interface, which is then kept.
    install_level_accessibility(
        scale, [this] { return value; }, [this](double percent) { set_volume(percent); });
    scale->setObjectName(QStringLiteral("scale"));
    scale->setAccessibleName(QStringLiteral("Volume"));
    show_listening(ListenerSeen::not_yet);
    scale->setRange(0, 100 * SCALE_STEPS_PER_PERCENT);
    scale->setSingleStep(SCALE_STEPS_PER_PERCENT);
    scale->setPageStep(10 * SCALE_STEPS_PER_PERCENT);
    scale->setFixedWidth(SCALE_LENGTH);
    show_on_scale(value);
    row->addWidget(scale, 0, 1);
    // The pointer is handled here, not by the slider (see eventFilter); keys,
    // the wheel and assistive tools still move the slider itself, and reach
    // the level through set_volume like the buttons do.
    scale->installEventFilter(this);
    connect(scale, &QSlider::valueChanged, this, [this](int steps) {
        set_volume(static_cast<double>(steps) / SCALE_STEPS_PER_PERCENT);
    });

    label = new QLabel(QString::fromStdString(tavro::percent_label(value)), frame);
    label->setObjectName(QStringLiteral("label"));
    label->setBuddy(scale);  // assistive tools read it as the slider's label
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed once, so the layout doesn't jitter as the text changes.
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(QString(LABEL_CHARS, u'0')));
    row->addWidget(label, 0, 2);

    max_button = new QPushButton(QStringLiteral("Max"), frame);
    max_button->setObjectName(QStringLiteral("max_button"));
    row->addWidget(max_button, 0, 3);
    max_button->setAccessibleDescription(QStringLiteral("Sets the volume to 100 %"));
    max_button->setToolTip(QStringLiteral("Full volume: 100 %"));
    connect(max_button, &QPushButton::clicked, this, [this] { set_volume(100); });

    // Keyboard first: the slider takes the keys from the start (a first
    // Space on Mute would silence the listener), and the usual keys close
    // the window the way its close box does.
    scale->setFocus();
    wire_keys_and_wheel();
    for (const auto keys : {QKeyCombination(Qt::CTRL, Qt::Key_Q), QKeyCombination(Qt::CTRL, Qt::Key_W)})
        connect(new QShortcut(QKeySequence(keys), root), &QShortcut::activated, root, &QWidget::close);

    restore_window_position();
    root->installEventFilter(this);

    handover_tick = one_shot_timer(this, "handover_tick");
    connect(handover_tick, &QTimer::timeout, this, &TavroVolume::try_send_saved_volume);
    handover_tick->start(tavro::RETRY_MS);
    save_at_exit_too();
}

TavroVolume::~TavroVolume()
{
    forget_save_at_exit();
    tavro::close_udp_socket(sock);
}

void TavroVolume::set_volume(double percent)
{
    apply_level(tavro::clamp(percent, 0.0, 100.0));
    end_handover_if_heard();
}

void TavroVolume::apply_level(double percent)
{
    value = percent;
    show_on_scale(percent);
    label->setText(QString::fromStdString(tavro::percent_label(percent)));
    send_gain(percent / 100.0);
    schedule_save();
}

void TavroVolume::show_on_scale(double percent)
{
    // A programmatic move must not come back as a change by the user.
    const bool was_blocked = scale->blockSignals(true);
    scale->setValue(qRound(percent * SCALE_STEPS_PER_PERCENT));
    scale->blockSignals(was_blocked);
}

void TavroVolume::close()
{
    save_now();
    tavro::close_udp_socket(sock);
    sock = tavro::NO_SOCKET;
    // Deferred, since this runs inside the window's own close event; the
    // event loop ends when the window is gone.
    root->deleteLater();
}

void TavroVolume::bring_to_front()
{
    root->setWindowState(root->windowState() & ~Qt::WindowMinimized);
    root->show();
    root->raise();
    root->activateWindow();
}

bool TavroVolume::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scale)
        return filter_scale_event(event);
    if (event->type() == QEvent::Wheel)
        return pass_wheel_to_scale(event);  // over any other part of the window
    if (watched == mute_button || watched == max_button)
        return filter_button_event(static_cast<QPushButton*>(watched), event);
    if (watched != root)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        on_configure(event);
        break;
    case QEvent::Close:
        close();
        break;  // Qt goes on to hide the window, which ends the loop
    default:
        break;
    }
    return false;
}
