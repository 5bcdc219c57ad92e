// SPDX-License-Identifier: MIT
// Where the settings file is looked for on Windows: HOME first, as a Wine
// or MSYS user's home is, then the user's profile folder.
#include "settings/settings_place.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <cstdlib>
#include <string>

namespace {

TEST(SettingsPlace, HomeComesBeforeTheUserProfileThenTheProfileServes)
{
    ASSERT_EQ(::_wputenv_s(L"HOME", L"C:\\home-first"), 0);
    ASSERT_EQ(::_wputenv_s(L"USERPROFILE", L"C:\\profile-second"), 0);
    EXPECT_EQ(tavro::settings_folder(), "C:\\home-first/Library/Application Support/Tavro Volume");
    ASSERT_EQ(::_wputenv_s(L"HOME", L""), 0);
    EXPECT_EQ(tavro::settings_folder(), "C:\\profile-second/Library/Application Support/Tavro Volume");
}

}  // namespace
#endif
