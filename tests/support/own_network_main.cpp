// SPDX-License-Identifier: MIT
// GoogleTest's main, in a network namespace of the test's own.
#include "tests/support/own_network.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    enter_own_network();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
