// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What a desktop action asked of the program came to: done, or refused
// with a D-Bus error name and the reason, for the caller to show.
struct ActionResult {
    QString error;  // empty: done
    QString message;

    bool done() const { return error.isEmpty(); }
};
