// SPDX-License-Identifier: MIT
#include "app/action_table.h"
#include "app/tavro_volume.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

// The keys belong to the slider: a click on Mute or Max leaves them there,
// since Right on a focused button would move on to the next button, and a
// Space there could send full volume. Tab still reaches the buttons.
void TavroVolume::wire_keys_and_wheel()
{
    for (QPushButton* button : {mute_button, max_button}) {
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
    }
    // The wheel anywhere over the window: every widget but the slider hands
    // it on to the slider.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget != scale)
            widget->installEventFilter(this);
    }
    // The keyboard's own volume keys, whenever the window has the focus:
    // up and down by the step of the louder and quieter actions, as the
    // desktop's own keys move its volume, and Mute like the Mute button;
    // each the change the buttons make. The slider's arrow keys stay fine.
    const auto on_key = [this](Qt::Key key, auto action) {
        connect(new QShortcut(QKeySequence(key), root), &QShortcut::activated, this, action);
    };
    on_key(Qt::Key_VolumeUp, [this] { set_volume(value + tavro::ACTION_STEP); });
    on_key(Qt::Key_VolumeDown, [this] { set_volume(value - tavro::ACTION_STEP); });
    on_key(Qt::Key_VolumeMute, [this] { mute(); });
}

// The slider's keys pressed on a focused button go to the slider, which
// takes the focus back: they move the level, never the focus to a button.
// Enter presses the button, as Space does (outside a dialog Qt's buttons
// leave Enter unused).
bool TavroVolume::filter_button_event(QPushButton* button, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        button->click();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        scale->setFocus(Qt::OtherFocusReason);
        QCoreApplication::sendEvent(scale, event);
        return true;
    default:
        return false;
    }
}

// The slider gets a wheel turned over any other part of the window as if
// it had been over the slider. The copy is sent, not posted by the window
// system, so Qt never hands it back up to the window. The wheel is handled
// where the slider took it; one it can't use (up at full) travels on as
// the window system's own would.
bool TavroVolume::pass_wheel_to_scale(QEvent* event)
{
    const std::unique_ptr<QEvent> copy(static_cast<QWheelEvent*>(event)->clone());
    copy->ignore();
    QCoreApplication::sendEvent(scale, copy.get());
    event->setAccepted(copy->isAccepted());
    return true;
}
