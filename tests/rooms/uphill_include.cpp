// SPDX-License-Identifier: MIT
// Compiled with the view a lower room has of the project, as a file of that
// room would be (OWN_HEADER is one of the room's own headers): its own
// headers are found and the controller's is not, or a lower room could
// start to depend on the window. Asked of the preprocessor, not read from a
// compiler's error message.
#if !__has_include(OWN_HEADER)
#error "the room's own header is not found: this check would see nothing"
#endif
#if __has_include("app/tavro_volume.h")
#error "a lower room's view reaches app/tavro_volume.h"
#endif
