// SPDX-License-Identifier: MIT
// The floor: a bare Qt Widgets window with the same four widgets in the same
// layout, doing nothing else. With --timer it also runs a 2-second timer
// that does nothing, the least any program that wakes every 2 s can cost.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    const bool with_timer = argc > 1 && std::strcmp(argv[1], "--timer") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavro Volume"));
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(new QPushButton(QStringLiteral("Mute")), 0, 0);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 10000);
    slider->setValue(10000);
    slider->setFixedWidth(280);
    grid->addWidget(slider, 0, 1);
    auto* label = new QLabel(QStringLiteral("100%"));
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, 0, 2);
    grid->addWidget(new QPushButton(QStringLiteral("Max")), 0, 3);
    QTimer tick;
    if (with_timer) {
        QObject::connect(&tick, &QTimer::timeout, [] {});
        tick.setTimerType(Qt::PreciseTimer);  // as the program's own timers
        tick.start(2000);
    }
    window.show();
    return app.exec();
}
