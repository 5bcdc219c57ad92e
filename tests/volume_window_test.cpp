// SPDX-License-Identifier: MIT
#include "tests/support/case_name.h"
#include "tests/support/volume_window_fixture.h"

#include <QFontMetrics>
#include <QLayout>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using Datagrams = std::vector<std::string>;

TEST_F(VolumeWindowTest, FirstStartShowsFullLevelAndSendsNothing)
{
    EXPECT_EQ(root->windowTitle(), "Tavro Volume");
    EXPECT_EQ(shown(), "100%");
    EXPECT_EQ(scale->value(), scale->maximum());
    // The controller holds the level in percent, 0 to 100, while a datagram carries the same level
    // as a fraction with four decimals, so 100.0 here is "1.0000" on the wire.
    EXPECT_EQ(controller->level(), 100.0);
    EXPECT_EQ(listener->take(), Datagrams{});
}

TEST_F(VolumeWindowTest, LaysOutFourWidgetsWithFixedGapsAndPadding)
{
    EXPECT_EQ(root->minimumSize(), root->maximumSize()) << "the window must not be resizable";
    EXPECT_EQ(mute->x(), 12);
    EXPECT_EQ(mute->y(), 12);
    // QRect::right() is x + width - 1, the last pixel inside, so the 1 leads to the first pixel
    // past the widget and the 8 is the gap itself.
    EXPECT_EQ(scale->x(), mute->geometry().right() + 1 + 8);
    EXPECT_EQ(label->x(), scale->geometry().right() + 1 + 8);
    EXPECT_EQ(max->x(), label->geometry().right() + 1 + 8);
    EXPECT_EQ(max->parentWidget()->width(), max->geometry().right() + 1 + 12);
    // The row is as tall as its tallest widget, with the padding below it.
    int row_bottom = 0;
    // The casts give the braced list one element type; without them it can't be deduced from
    // pointers to different widget classes.
    for (const QWidget* widget : {static_cast<QWidget*>(mute), static_cast<QWidget*>(scale),
                                  static_cast<QWidget*>(label), static_cast<QWidget*>(max)})
        row_bottom = std::max(row_bottom, widget->geometry().bottom() + 1);
    EXPECT_EQ(max->parentWidget()->height(), row_bottom + 12);
    EXPECT_EQ(scale->width(), 280);
    // The width comes from a fixed sample of five digits, not from the text shown, so the slider
    // and Max stay where they are when the label goes from "0%" to "100%".
    EXPECT_EQ(label->width(), label->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
}

TEST_F(VolumeWindowTest, MuteThenMaxSendsZeroThenOne)
{
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(shown(), "0%");
    EXPECT_EQ(scale->value(), 0);
    QTest::mouseClick(max, Qt::LeftButton);
    EXPECT_EQ(shown(), "100%");
    EXPECT_EQ(scale->value(), scale->maximum());
    EXPECT_EQ(listener->wait_for(2), (Datagrams{"0.0000", "1.0000"}));
}

// A press on Mute is sent even when the level is already 0: equal levels in a row are not merged
// into one datagram.
TEST_F(VolumeWindowTest, MuteTwiceSendsTwoEqualDatagrams)
{
    QTest::mouseClick(mute, Qt::LeftButton);
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(listener->wait_for(2), (Datagrams{"0.0000", "0.0000"}));
    EXPECT_EQ(shown(), "0%");
}

TEST_F(VolumeWindowTest, PressJumpsToPointerBeforeAnyMotion)
{
    // On the 280 pixel slider the level is (x - 8) / 264, held to 0..1: 8 pixels at each end lie
    // outside the travel. Here (140 - 8) / 264 = 0.5.
    press(140);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"});
    EXPECT_EQ(shown(), "50%");
    EXPECT_EQ(scale->value(), scale->maximum() / 2);
}

TEST_F(VolumeWindowTest, DragHoldsAtBothEndsAndPicksUpAgainWithoutNewPress)
{
    // Each of the five events sends one datagram, the release too. -30 and 400 lie past the ends
    // and are held to 0 and 1; 74 gives (74 - 8) / 264 = 0.25, twice, once for the motion and once
    // for the release.
    press(140);
    drag(-30);
    drag(400);
    drag(74);
    release(74);
    EXPECT_EQ(listener->wait_for(5),
              (Datagrams{"0.5000", "0.0000", "1.0000", "0.2500", "0.2500"}));
    EXPECT_EQ(shown(), "25%");
}

TEST_F(VolumeWindowTest, ReleaseOutsideAfterDragUpdatesAndEndsTheDrag)
{
    press(140);
    // The release still sets the level from its own position, held to 0, before the drag ends.
    release(-50);
    drag(200);  // buttons up: no longer a drag
    release(200);
    EXPECT_EQ(listener->wait_for(2), (Datagrams{"0.5000", "0.0000"}));
    // wait_for above took the two datagrams expected, so anything the later motion and release had
    // sent would show up here.
    EXPECT_EQ(listener->take(), Datagrams{});
    EXPECT_EQ(shown(), "0%");
}

TEST_F(VolumeWindowTest, PointerWhileIdleChangesNothing)
{
    // Neither event has a press before it, so there is no drag to move or to end.
    release(140);
    drag(30);
    EXPECT_EQ(listener->take(), Datagrams{});
    EXPECT_EQ(shown(), "100%");
    EXPECT_EQ(scale->value(), scale->maximum());
}

TEST_F(VolumeWindowTest, OtherButtonsDoNothingOnTheSlider)
{
    pointer(QEvent::MouseButtonPress, 140, Qt::RightButton, Qt::RightButton);
    // As Qt reports it, a motion has no button of its own; the one held down is in the last
    // argument.
    pointer(QEvent::MouseMove, 60, Qt::NoButton, Qt::RightButton);
    pointer(QEvent::MouseButtonRelease, 60, Qt::RightButton, Qt::NoButton);
    pointer(QEvent::MouseButtonPress, 20, Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_EQ(listener->take(), Datagrams{});
    EXPECT_EQ(controller->level(), 100.0);
}

TEST_F(VolumeWindowTest, DoubleClickCountsAsAPress)
{
    press(140);
    release(140);
    // Qt delivers the second press of a double click as MouseButtonDblClick instead of
    // MouseButtonPress, so it must set the level and start a drag by itself.
    pointer(QEvent::MouseButtonDblClick, 74, Qt::LeftButton, Qt::LeftButton);
    release(74);
    EXPECT_EQ(listener->wait_for(4), (Datagrams{"0.5000", "0.5000", "0.2500", "0.2500"}));
}

TEST_F(VolumeWindowTest, NarrowSliderIsAllOrNothing)
{
    // At 17 pixels the travel is 17 - 16 = 1 pixel, so pixel 8 is 0 and pixel 9 is already 1, with
    // nothing between.
    scale->setFixedWidth(17);
    // Lays the row out now; otherwise the new width would wait for a layout event that this test
    // doesn't run.
    root->layout()->activate();
    ASSERT_EQ(scale->width(), 17);
    press(8);
    release(8);
    press(9);
    release(9);
    EXPECT_EQ(listener->wait_for(4), (Datagrams{"0.0000", "0.0000", "1.0000", "1.0000"}));
}

TEST_F(VolumeWindowTest, KeysAndWheelChangeTheLevelLikeTheButtons)
{
    scale->setFocus();
    // Home goes to 0, Right adds one step of 1 %, PageUp adds 10 %: 0, 1, 11.
    QTest::keyClick(scale, Qt::Key_Home);
    QTest::keyClick(scale, Qt::Key_Right);
    QTest::keyClick(scale, Qt::Key_PageUp);
    EXPECT_EQ(listener->wait_for(3), (Datagrams{"0.0000", "0.0100", "0.1100"}));
    EXPECT_EQ(shown(), "11%");

    // An angle delta of 120 is one notch of a common wheel; the pixel delta is left empty.
    QWheelEvent wheel(QPointF(140, 5), scale->mapToGlobal(QPointF(140, 5)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scale, &wheel);
    // One notch is three single steps.
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.1400"});
    EXPECT_EQ(shown(), "14%");
}

// What the keyboard, the volume keys and the wheel do, step by step, with
// the datagrams each sequence sends: the keys stay with the slider after a
// click on a button, and nothing but a deliberate press on Max sends full.
struct KeyRow {
    const char* name;
    // "click NAME", "key NAME" (to the focused widget), "wheel NAME" (one
    // notch up over the named widget).
    std::vector<std::string> steps;
    // The datagrams of the whole sequence, in order; one too many fails the test as well.
    Datagrams sent;
    // Where the focus is after the last step.
    bool focus_on_slider;
};

class KeyTable : public VolumeWindowTest, public testing::WithParamInterface<KeyRow> {
protected:
    QWidget* widget(const std::string& name) const
    {
        if (name == "window")
            return root;
        // findChild looks at descendants and not at the window itself, hence the case above. It
        // gives null for an unknown object name.
        return root->findChild<QWidget*>(QString::fromStdString(name));
    }
    void run(const std::string& step)
    {
        // The step is split at its first space: verb before it, key or widget name after it.
        const auto space = step.find(' ');
        const std::string verb = step.substr(0, space);
        const std::string what = step.substr(space + 1);
        if (verb == "click") {
            QTest::mouseClick(widget(what), Qt::LeftButton);
        } else if (verb == "key") {
            // A key name not listed here makes at() throw, which fails the test instead of
            // skipping the step.
            static const std::map<std::string, Qt::Key> keys{
                {"Right", Qt::Key_Right}, {"Left", Qt::Key_Left}, {"Up", Qt::Key_Up},
                {"Tab", Qt::Key_Tab}, {"Backtab", Qt::Key_Backtab}, {"Space", Qt::Key_Space},
                {"Return", Qt::Key_Return}, {"VolumeUp", Qt::Key_VolumeUp},
                {"VolumeDown", Qt::Key_VolumeDown}, {"VolumeMute", Qt::Key_VolumeMute},
                {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}};
            // Looked up anew for each step, since an earlier key may have moved the focus.
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : root.data(), keys.at(what));
        } else {
            QWidget* over = widget(what);
            const QPointF at(over->width() / 2.0, over->height() / 2.0);
            QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Handled where the level moved, and only there: a wheel left
            // unhandled travels on to the widgets around, and one marked
            // handled where nothing moved is lost to them.
            wheel.ignore();
            const int before = scale->value();
            QApplication::sendEvent(over, &wheel);
            EXPECT_EQ(wheel.isAccepted(), scale->value() != before) << step;
        }
    }
};

TEST_P(KeyTable, SendsWhatTheUserMeant)
{
    root->activateWindow();
    // Qt has no focus widget until the window is active, and the key steps go to whichever widget
    // has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    // The rows count on this start: from the slider, Tab leads to Max and Backtab to Mute.
    ASSERT_EQ(QApplication::focusWidget(), scale);
    for (const std::string& step : GetParam().steps)
        run(step);
    const Datagrams& sent = GetParam().sent;
    EXPECT_EQ(listener->wait_for(sent.size()), sent);
    // Waits 200 ms for a datagram too many, which a check made at once could miss.
    EXPECT_EQ(listener->wait_for(1, std::chrono::milliseconds(200)), Datagrams{})
        << "nothing more";
    EXPECT_EQ(QApplication::focusWidget() == scale, GetParam().focus_on_slider);
}

// Rows without a click on Mute start from full, so PageDown gives 0.9000. In
// TabToMuteThenRightThenSpace, Right on the focused Mute raises the level and hands the focus to
// the slider, so Space doesn't press Mute again. The volume keys move by 5 % and leave the focus
// where it is.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyTable,
    testing::Values(
        KeyRow{"MuteThenRight", {"click mute_button", "key Right"}, {"0.0000", "0.0100"}, true},
        KeyRow{"MaxThenLeft", {"click max_button", "key Left"}, {"1.0000", "0.9900"}, true},
        KeyRow{"MuteThenRightThenSpace",
               {"click mute_button", "key Right", "key Space"}, {"0.0000", "0.0100"}, true},
        KeyRow{"TabToMaxThenSpace", {"click mute_button", "key Tab", "key Space"},
               {"0.0000", "1.0000"}, false},
        KeyRow{"TabToMuteThenReturn", {"key Backtab", "key Return"}, {"0.0000"}, false},
        KeyRow{"TabToMuteThenPageDownAndPageUp", {"key Backtab", "key PageDown", "key PageUp"},
               {"0.9000", "1.0000"}, true},
        KeyRow{"TabToMuteThenRightThenSpace",
               {"click mute_button", "key Backtab", "key Right", "key Space"},
               {"0.0000", "0.0100"}, true},
        KeyRow{"VolumeKeys",
               {"click mute_button", "key VolumeUp", "key VolumeUp", "key VolumeDown",
                "key VolumeMute"},
               {"0.0000", "0.0500", "0.1000", "0.0500", "0.0000"}, true},
        KeyRow{"VolumeKeysOnAFocusedButton",
               {"key Tab", "key VolumeDown", "key VolumeMute"}, {"0.9500", "0.0000"}, false},
        KeyRow{"WheelOverTheLabel", {"click mute_button", "wheel label"},
               {"0.0000", "0.0300"}, true},
        KeyRow{"WheelOverMute", {"click mute_button", "wheel mute_button"},
               {"0.0000", "0.0300"}, true},
        KeyRow{"WheelOverMaxAtFull", {"wheel max_button"}, {}, true},
        KeyRow{"WheelOverTheSlider", {"click mute_button", "wheel scale"},
               {"0.0000", "0.0300"}, true}),
    CaseName());

TEST_F(VolumeWindowTest, CloseRequestDestroysTheWindow)
{
    root->close();
    // Runs the deletion that the close has posted, as no event loop runs here to do it. The
    // guarded pointer turns null when the window is destroyed, not when it is merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root.isNull());
}

struct PointerRow {
    int x;
    const char* label;
    const char* datagram;
    // In percent and unrounded: pixel 9 is (9 - 8) / 264, about 0.379 %, which the label shows as
    // "0%" and the datagram as "0.0038".
    double level;
};

class PointerTable : public VolumeWindowTest, public testing::WithParamInterface<PointerRow> {};

TEST_P(PointerTable, PressAndReleaseAt280Pixels)
{
    press(GetParam().x);
    // Released at the pixel of the press, so the same datagram is expected twice.
    release(GetParam().x);
    const std::string expected = GetParam().datagram;
    EXPECT_EQ(listener->wait_for(2), (Datagrams{expected, expected}));
    EXPECT_EQ(shown(), GetParam().label);
    EXPECT_DOUBLE_EQ(controller->level(), GetParam().level);
}

// Where a pixel puts the level is the unit table's; these rows show the
// wiring: a label that rounds (0 %) beside a datagram that doesn't, and a
// release past the end.
INSTANTIATE_TEST_SUITE_P(
    Table, PointerTable,
    testing::Values(PointerRow{9, "0%", "0.0038", 100.0 / 264},
                    PointerRow{300, "100%", "1.0000", 100}));

}  // namespace
