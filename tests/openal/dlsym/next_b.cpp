// SPDX-License-Identifier: MIT
// The second library that defines foo.
extern "C" const char* foo()
{
    return "b";
}
