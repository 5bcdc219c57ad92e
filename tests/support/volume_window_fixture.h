// SPDX-License-Identifier: MIT
#pragma once

#include "app/tavro_volume.h"
#include "link/listener_address.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_receiver.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// A shown window with its controller on the offscreen platform, a temporary
// HOME for its settings (and runtime folder for what it keeps for the
// login session), and a real receiver on the listener's port that records
// every datagram sent.
class VolumeWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_home = qgetenv("HOME");
        saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        had_runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("HOME", QByteArray::fromStdString(home.path().string()));
        std::filesystem::create_directories(home.path() / "runtime");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((home.path() / "runtime").string()));
        ASSERT_NO_FATAL_FAILURE(start_listener());
        ASSERT_NO_FATAL_FAILURE(open_window());
    }

    void TearDown() override
    {
        delete root.data();
        qputenv("HOME", saved_home);
        if (had_runtime)
            qputenv("XDG_RUNTIME_DIR", saved_runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // A new window and controller in place of the old, as at a restart
    // (the old one goes without a close, so it saves nothing).
    void open_window(bool show = true)
    {
        delete root.data();
        root = new QWidget;
        controller = new TavroVolume(root);
        if (show)
            root->show();
        mute = root->findChild<QPushButton*>(QStringLiteral("mute_button"));
        scale = root->findChild<QSlider*>(QStringLiteral("scale"));
        label = root->findChild<QLabel*>(QStringLiteral("label"));
        max = root->findChild<QPushButton*>(QStringLiteral("max_button"));
        ASSERT_TRUE(mute && scale && label && max);
    }

    std::filesystem::path settings_dir() const { return settings_dir_in(home.path()); }
    std::filesystem::path settings_file() const { return settings_dir() / "tavro_openal_volume.ini"; }

    void write_settings(const std::string& text) const
    {
        std::filesystem::create_directories(settings_dir());
        std::ofstream(settings_file(), std::ios::binary) << text;
    }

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

    TempDir home;
    QByteArray saved_home;
    QByteArray saved_runtime;
    bool had_runtime = false;
    std::unique_ptr<UdpReceiver> listener;
    QPointer<QWidget> root;
    TavroVolume* controller = nullptr;
    QPushButton* mute = nullptr;
    QSlider* scale = nullptr;
    QLabel* label = nullptr;
    QPushButton* max = nullptr;
};
