// SPDX-License-Identifier: MIT
// The desktop actions, on the window itself: each changes the level as a
// change in the window does (slider, label, datagram), never raising it;
// what they refuse changes nothing.
#include "tests/support/case_name.h"
#include "tests/support/volume_window_fixture.h"

#include <QTest>

#include <limits>

namespace {

using Datagrams = std::vector<std::string>;

struct ActionRow {
    const char* name;
    const char* stored;  // the level at start
    const char* action;
    QVariantList parameters;
    const char* label;   // afterwards
    const char* sent;    // the datagram
};

class Actions : public VolumeWindowTest, public testing::WithParamInterface<ActionRow> {};

TEST_P(Actions, ChangeTheLevelAsTheWindowDoes)
{
    const ActionRow& row = GetParam();
    write_settings(std::string("[Volume]\nvalue = ") + row.stored + "\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    const ActionResult result = controller->run_action(QString::fromLatin1(row.action), row.parameters);
    EXPECT_TRUE(result.done()) << result.message.toStdString();
    EXPECT_EQ(shown(), row.label);
    EXPECT_EQ(listener->wait_for(1), Datagrams{row.sent});
}

INSTANTIATE_TEST_SUITE_P(
    , Actions,
    testing::Values(
        ActionRow{"Louder", "40.0", "louder", {}, "45%", "0.4500"},
        ActionRow{"LouderStopsAtTheTop", "98.0", "louder", {}, "100%", "1.0000"},
        ActionRow{"Quieter", "40.0", "quieter", {}, "35%", "0.3500"},
        ActionRow{"QuieterStopsAtTheBottom", "3.0", "quieter", {}, "0%", "0.0000"},
        ActionRow{"Mute", "40.0", "mute", {}, "0%", "0.0000"},
        ActionRow{"ToggleMuteFromALevel", "40.0", "toggle-mute", {}, "0%", "0.0000"},
        ActionRow{"SetAWholePercent", "40.0", "set", {25}, "25%", "0.2500"},
        ActionRow{"SetAFraction", "40.0", "set", {12.5}, "12%", "0.1250"},
        ActionRow{"SetAnUnsignedPercent", "40.0", "set", {100u}, "100%", "1.0000"}),
    CaseName());

// toggle-mute goes back to the level before the last mute, whichever way
// that mute came (the button, the action); muted with none known, it stays
// muted rather than jump to full.
TEST_F(VolumeWindowTest, ToggleMuteGoesBackToTheLevelBeforeTheLastMute)
{
    write_settings("[Volume]\nvalue = 0.0\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_TRUE(controller->run_action(QStringLiteral("toggle-mute"), {}).done());
    EXPECT_EQ(shown(), "0%") << "no earlier level known";
    controller->set_volume(60);
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(controller->run_action(QStringLiteral("toggle-mute"), {}).done());
    EXPECT_EQ(shown(), "60%");
    EXPECT_TRUE(controller->run_action(QStringLiteral("toggle-mute"), {}).done());
    EXPECT_EQ(shown(), "0%");
    EXPECT_TRUE(controller->run_action(QStringLiteral("toggle-mute"), {}).done());
    EXPECT_EQ(shown(), "60%");
    EXPECT_EQ(listener->wait_for(5), (Datagrams{"0.6000", "0.0000", "0.6000", "0.0000", "0.6000"}));
}

struct RefusalRow {
    const char* name;
    const char* action;
    QVariantList parameters;
    const char* error;
};

class RefusedActions : public VolumeWindowTest, public testing::WithParamInterface<RefusalRow> {};

TEST_P(RefusedActions, SayWhyAndChangeNothing)
{
    const RefusalRow& row = GetParam();
    const ActionResult checked = TavroVolume::check_action(QString::fromLatin1(row.action), row.parameters);
    const ActionResult result = controller->run_action(QString::fromLatin1(row.action), row.parameters);
    EXPECT_EQ(result.error.toStdString(), row.error);
    EXPECT_EQ(checked.error.toStdString(), row.error);
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_EQ(shown(), "100%");
    // Nothing was sent: the next datagram is the next change's.
    controller->set_volume(50);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"});
}

constexpr char INVALID[] = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr char UNKNOWN[] = "org.freedesktop.DBus.Error.NotSupported";

INSTANTIATE_TEST_SUITE_P(
    , RefusedActions,
    testing::Values(
        RefusalRow{"SetBelowZero", "set", {-1}, INVALID},
        RefusalRow{"SetOver100", "set", {101}, INVALID},
        RefusalRow{"SetNotANumber", "set", {std::numeric_limits<double>::quiet_NaN()}, INVALID},
        RefusalRow{"SetInfinite", "set", {std::numeric_limits<double>::infinity()}, INVALID},
        RefusalRow{"SetText", "set", {QStringLiteral("25")}, INVALID},
        RefusalRow{"SetNothing", "set", {}, INVALID},
        RefusalRow{"UnknownAction", "louder-still", {}, UNKNOWN}),
    CaseName());

// The slider says whether a program is listening now, as the window's
// look for the listener finds it; the buttons say what they do.
TEST_F(VolumeWindowTest, SliderSaysWhetherAProgramIsListening)
{
    EXPECT_EQ(scale->toolTip(), "The volume of the OpenAL listener: looking for a program that listens");
    controller->try_send_saved_volume();
    EXPECT_EQ(scale->toolTip(), "The volume of the OpenAL listener: a program is listening now");
    EXPECT_EQ(scale->accessibleDescription(),
              "Sets the volume of the OpenAL listener, 0 to 100 %; a program is listening now");
    stop_listener();
    controller->try_send_saved_volume();
    EXPECT_EQ(scale->toolTip(), "The volume of the OpenAL listener: no game follows it now");
    EXPECT_FALSE(mute->toolTip().isEmpty());
    EXPECT_FALSE(max->toolTip().isEmpty());
}

}  // namespace
