// SPDX-License-Identifier: MIT
// What the gain library stands in for beyond the listener of the current
// context, in a program of the tests' own: every wrapped name answered each
// way a program looks it up, the effect slots silent while the level is 0
// (OpenAL Soft's reverb, rendered on a loopback device), and the
// direct-context functions of OpenAL Soft 1.24, on the tests' own OpenAL
// that offers them.
#include "tests/openal/openal_fixture.h"

namespace {

class FrontTest : public OpenALGainTest {
protected:
    void start_front(const char* mode) { start({TAVRO_OPENAL_RUN, TAVRO_FRONT_HOST}, {mode}); }
    // The tests' own libopenal.so.1 in place of OpenAL Soft.
    void use_stand_in() { extra_env.push_back(std::string("LD_LIBRARY_PATH=") + TAVRO_STAND_IN_OPENAL); }
};

TEST_F(FrontTest, EveryWrappedNameIsOursEachWayItIsLookedUp)
{
    for (const bool stand_in : {false, true}) {
        SCOPED_TRACE(stand_in ? "the tests' own OpenAL" : "OpenAL Soft");
        if (stand_in)
            use_stand_in();
        start_front("names");
        EXPECT_EQ(ended(), 0);
        EXPECT_EQ(said(), "names 25\nready\n");
    }
}

TEST_F(FrontTest, ReverbTailIsSilentFromFiftyMillisecondsAfterTheMuteAndComesBack)
{
    start_front("reverb");
    ASSERT_TRUE(send_until("0.0000", [&] { return said().find("muted") != std::string::npos; }))
        << said();
    ASSERT_TRUE(send_until("0.5000", [&] { return said().find("back") != std::string::npos; }))
        << said();
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ringing yes\nready\nsilent yes\nown slot 0.7\nmuted\nback yes\n");
}

TEST_F(FrontTest, DirectContextGainsAreKeptPerContextAndHeardTimesOurs)
{
    use_stand_in();
    start_front("direct");
    ASSERT_TRUE(send_until("0.0000", [&] { return said().find("waiting") != std::string::npos; }))
        << said();
    ASSERT_TRUE(send_until("0.5000", [&] { return said().find("slot") != std::string::npos; }))
        << said();
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\nmuted yes\nwaiting\nheard 0.25\nslot 0.6\n");
}

}  // namespace
