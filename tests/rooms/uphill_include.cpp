// SPDX-License-Identifier: MIT
// Compiled as a file of settings/ would be: the controller's header must
// not be found, or a lower room could start to depend on the window.
#include "app/tavro_volume.h"
