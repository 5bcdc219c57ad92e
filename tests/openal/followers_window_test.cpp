// SPDX-License-Identifier: MIT
// The slider names the games that follow the level, in its tooltip and
// its accessible description, at each look for the listener: real games
// under tavro-openal-run, beside the test's own listener on the port (so
// each follows the settings file), on Qt's offscreen platform.
#include "followers/followers.h"
#include "tests/support/process.h"
#include "tests/support/volume_window_fixture.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <chrono>
#include <fstream>

namespace {

using namespace std::chrono_literals;

class SliderNames : public VolumeWindowTest {
protected:
    void TearDown() override
    {
        // Each game ends at the go file, a launcher's with it; one that
        // doesn't is stopped.
        std::ofstream(go()) << "";
        for (const pid_t game : games) {
            if (!test_process::wait_exit(game, 20s))
                test_process::stop(game);
        }
        VolumeWindowTest::TearDown();
    }

    std::string go() const { return (home.path() / "go").string(); }

    void start_game()
    {
        std::ofstream(home.path() / "alsoft.conf") << "[general]\ndrivers = null\n";
        test_process::Options options;
        options.env = {"HOME=" + home.path().string(),
                       "ALSOFT_CONF=" + (home.path() / "alsoft.conf").string()};
        games.push_back(test_process::spawn({TAVRO_OPENAL_RUN, TAVRO_OPENAL_PLAYER, "linked", "one", go()},
                                            options));
    }

    // Looks for the listener, as the window does every two seconds, and
    // asks for the tooltip, as a pointer that rests on the slider does,
    // until it ends with `now` (20 s at most).
    bool says(const QString& now)
    {
        return wait_until([&] {
            controller->try_send_saved_volume();
            QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), scale->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(scale, &hover);
            QToolTip::hideText();
            return scale->toolTip() == QStringLiteral("The volume of the OpenAL listener: ") + now;
        });
    }

    std::vector<pid_t> games;
};

TEST_F(SliderNames, EachGameThatFollowsAsItComesAndGoes)
{
    // The test's listener is no game.
    EXPECT_TRUE(says(QStringLiteral("a program is listening now"))) << scale->toolTip().toStdString();
    start_game();
    EXPECT_TRUE(says(QStringLiteral("followed by openal_player"))) << scale->toolTip().toStdString();
    EXPECT_EQ(scale->accessibleDescription(),
              "Sets the volume of the OpenAL listener, 0 to 100 %; followed by openal_player");
    start_game();
    EXPECT_TRUE(says(QStringLiteral("followed by openal_player and openal_player")))
        << scale->toolTip().toStdString();
    std::ofstream(go()) << "";
    for (const pid_t game : games)
        EXPECT_EQ(test_process::wait_exit(game, 20s), 0);
    games.clear();
    EXPECT_TRUE(says(QStringLiteral("a program is listening now"))) << scale->toolTip().toStdString();
    stop_listener();
    EXPECT_TRUE(says(QStringLiteral("no game follows it now"))) << scale->toolTip().toStdString();
}

// Where no tooltip is asked for and the window hasn't the focus (a game
// plays over it), a look doesn't look at the games (every one of the
// user's processes); while it has the focus, every look does, for the
// description an assistive tool reads.
TEST_F(SliderNames, LookedAtAtEachLookOnlyWhileTheWindowHasTheFocus)
{
    controller->try_send_saved_volume();
    start_game();
    ASSERT_TRUE(wait_until([] {
        const auto found = tavro::find_followers();
        return found && !found->empty();
    }));
    controller->try_send_saved_volume();
    EXPECT_EQ(scale->toolTip(), "The volume of the OpenAL listener: a program is listening now");
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    controller->try_send_saved_volume();
    EXPECT_EQ(scale->accessibleDescription(),
              "Sets the volume of the OpenAL listener, 0 to 100 %; followed by openal_player");
}

}  // namespace
