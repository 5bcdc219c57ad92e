// SPDX-License-Identifier: MIT
// Runs GoogleTest cases inside a QApplication on Qt's offscreen platform,
// in a network namespace of the test's own.
#include "tests/support/own_network.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    enter_own_network();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Cases close windows; the application must outlive them all.
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
