// SPDX-License-Identifier: MIT
#include "app/tavro_volume.h"
#include "level/level.h"

#include <QMouseEvent>
#include <QSlider>

#include <cmath>

namespace {

// Whole pixels from the slider's left edge; negative or past its width
// while a drag has left it.
int pointer_x(const QMouseEvent& event)
{
    return static_cast<int>(std::floor(event.position().x()));
}

}  // namespace

void TavroVolume::update_from_x(int x)
{
    apply_level(tavro::percent_from_x(x, scale->width()));
}

void TavroVolume::on_scale_press(const QMouseEvent& event)
{
    user_dragging = true;
    update_from_x(pointer_x(event));
    // Once a drag, not at every motion: a probe costs a bind.
    end_handover_if_heard();
}

void TavroVolume::on_scale_motion(const QMouseEvent& event)
{
    if (user_dragging)
        update_from_x(pointer_x(event));
}

void TavroVolume::on_scale_release(const QMouseEvent& event)
{
    if (user_dragging)
        update_from_x(pointer_x(event));
    user_dragging = false;
}

bool TavroVolume::filter_scale_event(QEvent* event)
{
    // The slider's own pointer handling never runs: a press puts the level
    // straight under the pointer instead of paging towards it. Buttons other
    // than the primary one do nothing.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {  // a quick second press arrives as this
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (mouse.button() == Qt::LeftButton)
            on_scale_press(mouse);
        return true;
    }
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (mouse.buttons() & Qt::LeftButton)
            on_scale_motion(mouse);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (mouse.button() == Qt::LeftButton)
            on_scale_release(mouse);
        return true;
    }
    case QEvent::ToolTip:
        // The games that follow, as they are when the tooltip shows.
        show_listening(listening_shown, following_now());
        return false;
    default:
        return false;
    }
}
