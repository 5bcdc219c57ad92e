// SPDX-License-Identifier: MIT
#include "link/listener_probe.h"
#include "tests/support/another_user.h"
#include "tests/support/case_name.h"
#include "tests/support/volume_window_fixture.h"

#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

using Datagrams = std::vector<std::string>;

// Lets a test drive the hand-over by hand: stop the timer, call try_send_saved_volume as the tick
// would, then look at what the listener heard and whether the timer runs again.
class HandOverTest : public VolumeWindowTest {
protected:
    // Found by object name, so renaming the timer in the controller makes this null; the first
    // test checks for that.
    QTimer* tick() const { return controller->findChild<QTimer*>(QStringLiteral("handover_tick")); }
};

TEST_F(HandOverTest, ConstructionSchedulesTheFirstTickAndSendsNothing)
{
    ASSERT_NE(tick(), nullptr);
    EXPECT_TRUE(tick()->isActive());
    EXPECT_EQ(listener->take(), Datagrams{}) << "construction sends nothing";
}

TEST_F(HandOverTest, ListenerFoundGetsTheCurrentLevelOnceAndTheLookingGoesOn)
{
    // Stopped first, so that an active timer afterwards proves the call itself scheduled the next
    // tick.
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"1.0000"});
    EXPECT_TRUE(tick()->isActive()) << "the next listener must be found too";
    EXPECT_EQ(shown(), "100%");

    controller->try_send_saved_volume();
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->take(), Datagrams{}) << "the same listener gets it once";
}

// Each listener that appears gets the level shown then, once, whatever
// happened with the one before it.
struct ListenerRunRow {
    const char* name;
    // Takes the base class because ListenerRuns is declared further down and needs this row type
    // itself. The rows cast back, which holds since only ListenerRuns passes itself in.
    std::function<void(HandOverTest&)> first_run;
    // All that the first listener hears up to and including the tick after first_run.
    // "AfterAHandOver" has two ticks by then and still expects one datagram.
    Datagrams first_heard;
};

// WithParamInterface and not TestWithParam: the fixture already derives from testing::Test, and
// the latter would bring in a second one.
class ListenerRuns : public HandOverTest, public testing::WithParamInterface<ListenerRunRow> {
public:
    // Public, like click_mute, because the rows' lambdas are outside the class and can't reach the
    // protected tick().
    void tick_now()
    {
        tick()->stop();
        controller->try_send_saved_volume();
    }
    void click_mute() { QTest::mouseClick(mute, Qt::LeftButton); }
};

TEST_P(ListenerRuns, EachListenerThatAppearsGetsTheLevelShownOnce)
{
    GetParam().first_run(*this);
    tick_now();
    EXPECT_EQ(listener->wait_for(GetParam().first_heard.size()), GetParam().first_heard);

    // A tick has to fall between the stop and the next start; otherwise no look at the port would
    // show that the listener had gone.
    stop_listener();
    tick_now();  // finds it gone
    // Brings every row to the same level, whether it stood at 100 % or was muted, so the rest of
    // the test expects the same text for all.
    press(140);  // 50 %, heard by nobody
    release(140);
    // A fatal failure inside a helper leaves only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(start_listener());
    tick_now();
    tick_now();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"}) << "the second listener";
    EXPECT_EQ(listener->take(), Datagrams{});

    // No change of level this time: the third listener must get "0.5000" although that was also
    // the last text sent.
    stop_listener();
    tick_now();
    ASSERT_NO_FATAL_FAILURE(start_listener());
    tick_now();
    tick_now();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"}) << "the third listener";
    EXPECT_EQ(listener->take(), Datagrams{});
    EXPECT_TRUE(tick()->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    , ListenerRuns,
    testing::Values(
        ListenerRunRow{"BeforeTheFirstTick", [](HandOverTest&) {}, {"1.0000"}},
        ListenerRunRow{"AfterAHandOver",
                       [](HandOverTest& test) {
                           static_cast<ListenerRuns&>(test).tick_now();
                       },
                       {"1.0000"}},
        ListenerRunRow{"AfterAChangeItHeard",
                       [](HandOverTest& test) { static_cast<ListenerRuns&>(test).click_mute(); },
                       {"0.0000"}}),
    CaseName());

// Another user's program (uid 65534) holds the port: no listener of this
// user's. Neither the hand-over nor a change reaches it, and the slider
// says who holds the port. This user's own listener after it gets the
// level shown, once.
TEST_F(HandOverTest, AnotherUsersProgramOnThePortGetsNothing)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    stop_listener();
    std::optional<another_user::PortHolder> other(std::in_place);
    ASSERT_TRUE(other->holding());
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_TRUE(tick()->isActive()) << "still looking for a listener";
    EXPECT_NE(scale->toolTip().toStdString().find(
                  "another user's program holds the port, and gets nothing from here"),
              std::string::npos)
        << scale->toolTip().toStdString();
    QTest::mouseClick(mute, Qt::LeftButton);
    press(140);  // 50 %, then on to 25 %
    drag(74);
    release(74);
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_EQ(other->received(), 0);
    EXPECT_EQ(shown(), "25%");

    other.reset();
    ASSERT_NO_FATAL_FAILURE(start_listener());
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.2500"});
    EXPECT_NE(scale->toolTip().toStdString().find("a program is listening now"), std::string::npos);
}

// A change made while another user's program holds the port reached no
// listener of ours: the one of ours that takes the port next, before any
// look in between, still gets the level shown.
TEST_F(HandOverTest, AChangeWhileAnotherUserHoldsThePortLeavesTheHandOverToCome)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    stop_listener();
    tick()->stop();
    controller->try_send_saved_volume();
    std::optional<another_user::PortHolder> other(std::in_place);
    ASSERT_TRUE(other->holding());
    press(140);  // 50 %
    release(140);
    other.reset();
    ASSERT_NO_FATAL_FAILURE(start_listener());
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"});
}

// Another user's program takes the port (this user's own listener stopped
// a moment before): the changes made after it took it reach it not at
// all, whether the last look for the listener found no one there, or no
// look has been made yet.
struct TakenPortRow {
    const char* name;
    bool looked_before;
};

class PortTakenByAnotherUser : public HandOverTest,
                               public testing::WithParamInterface<TakenPortRow> {};

TEST_P(PortTakenByAnotherUser, GetsNoChange)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    stop_listener();
    tick()->stop();
    if (GetParam().looked_before)
        controller->try_send_saved_volume();
    std::optional<another_user::PortHolder> other(std::in_place);
    ASSERT_TRUE(other->holding());
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(mute, Qt::LeftButton);
        QTest::mouseClick(max, Qt::LeftButton);
    }
    EXPECT_EQ(other->received(), 0);
    EXPECT_EQ(shown(), "100%");
}

INSTANTIATE_TEST_SUITE_P(, PortTakenByAnotherUser,
                         testing::Values(TakenPortRow{"BetweenTwoLooks", true},
                                         TakenPortRow{"BeforeTheFirstLook", false}),
                         CaseName());

TEST_F(HandOverTest, NoListenerSendsNothingAndSchedulesTheNextTick)
{
    stop_listener();
    // Construction had already started the timer, so it must be stopped for the check after the
    // call to mean anything.
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_TRUE(tick()->isActive());

    // Nothing was handed over, so a listener found later still gets it.
    ASSERT_NO_FATAL_FAILURE(start_listener());
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"1.0000"});
}

TEST_F(HandOverTest, ChangeHeardByARunningListenerEndsTheHandOver)
{
    ASSERT_TRUE(tick()->isActive());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
    EXPECT_TRUE(tick()->isActive());
    // The click already gave this listener the level, so a tick must not send it again.
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->take(), Datagrams{}) << "no hand-over datagram follows";
}

TEST_F(HandOverTest, ChangeWithNoListenerLeavesTheHandOverToGiveTheLevelShown)
{
    stop_listener();
    QTest::mouseClick(mute, Qt::LeftButton);
    // The level goes from 0 to 25 to 50 %. The later listener gets only the last one, not the
    // three changes in turn.
    press(74);  // a drag to 25 %, then on to 50 %
    drag(140);
    release(140);
    EXPECT_TRUE(tick()->isActive()) << "the changes reached nobody";
    ASSERT_NO_FATAL_FAILURE(start_listener());
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"});
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->take(), Datagrams{}) << "once";
}

TEST_F(HandOverTest, ProbeSeesTheListenerThroughTheController)
{
    EXPECT_TRUE(controller->openal_listener_available());
    // No tick runs between the two questions, so the second answer must come from a fresh look,
    // not from one remembered at the last tick.
    stop_listener();
    EXPECT_FALSE(controller->openal_listener_available());
}

// In real time: the ticks run from the event loop.
TEST_F(HandOverTest, ListenerStartedLaterIsFoundAtTheNextTick)
{
    stop_listener();
    int ticks = 0;
    // Counts only timeouts of the timer itself, which the direct calls in the other tests would
    // not raise.
    QObject::connect(tick(), &QTimer::timeout, [&] { ++ticks; });
    // Let the first tick run and find nobody.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 1; }, 3 * tavro::RETRY_MS));
    EXPECT_TRUE(tick()->isActive());
    ASSERT_NO_FATAL_FAILURE(start_listener());
    Datagrams received;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Each take() removes what it returns, so the pieces are gathered here across the polls.
        for (auto& d : listener->take())
            received.push_back(d);
        return !received.empty();
    }, 3 * tavro::RETRY_MS));
    EXPECT_EQ(received, Datagrams{"1.0000"});
    // Exactly one tick after the empty one: the listener was found at the first chance.
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(tick()->isActive());
}

TEST_F(HandOverTest, ChangeBeforeTheFirstTickIsTheHandOverOfTheListenerThatHeardIt)
{
    press(140);
    release(140);
    // Press and release each send the level, hence two equal datagrams. The extra parentheses keep
    // the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(listener->wait_for(2), (Datagrams{"0.5000", "0.5000"}));
    int ticks = 0;
    QObject::connect(tick(), &QTimer::timeout, [&] { ++ticks; });
    // Two real ticks pass with the listener there, enough for a wrong hand-over to show at the
    // first or the one after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 2; }, 6 * tavro::RETRY_MS));
    EXPECT_EQ(listener->take(), Datagrams{});
    EXPECT_TRUE(tick()->isActive());
}

}  // namespace
