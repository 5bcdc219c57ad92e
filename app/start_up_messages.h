// SPDX-License-Identifier: MIT
#pragma once

// The program prints nothing while it runs, not even the toolkit's own
// warnings. What keeps it from starting is said, though: a fatal or
// critical message passes, as one line on standard error.
void install_message_filter();
