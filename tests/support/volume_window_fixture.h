#pragma once

#include "app/tavro_volume.h"
#include "tests/support/udp_receiver.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A shown window with its controller on the offscreen platform, and a real
// receiver on the listener's port that records every datagram sent.
class VolumeWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start_listener());
        root = new QWidget;
        controller = new TavroVolume(root);
        root->show();
        mute = root->findChild<QPushButton*>(QStringLiteral("mute_button"));
        scale = root->findChild<QSlider*>(QStringLiteral("scale"));
        label = root->findChild<QLabel*>(QStringLiteral("label"));
        max = root->findChild<QPushButton*>(QStringLiteral("max_button"));
        ASSERT_TRUE(mute && scale && label && max);
    }

    void TearDown() override { delete root.data(); }

    // Delivers a pointer event to the slider the way the window system does,
    // so it passes through the controller's filter first.
    void pointer(QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held)
    {
        const QPointF local(x, scale->height() / 2);
        QMouseEvent event(type, local, scale->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(scale, &event);
    }
    void press(int x) { pointer(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton); }
    void drag(int x) { pointer(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton); }
    void release(int x) { pointer(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton); }

    QString shown() const { return label->text(); }

    void start_listener()
    {
        listener = std::make_unique<UdpReceiver>(tavro::PORT);
        ASSERT_TRUE(listener->bound()) << "UDP 127.0.0.1:" << tavro::PORT << " is taken";
    }
    void stop_listener() { listener.reset(); }

    std::unique_ptr<UdpReceiver> listener;
    QPointer<QWidget> root;
    TavroVolume* controller = nullptr;
    QPushButton* mute = nullptr;
    QSlider* scale = nullptr;
    QLabel* label = nullptr;
    QPushButton* max = nullptr;
};
