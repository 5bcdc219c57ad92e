// SPDX-License-Identifier: MIT
#include "tests/support/case_name.h"
#include "tests/support/volume_window_fixture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

namespace {

using Datagrams = std::vector<std::string>;

class AccessibilityTest : public VolumeWindowTest {
protected:
    // The interface belongs to Qt's accessibility cache, so the tests use the pointer and don't
    // delete it.
    QAccessibleInterface* slider_interface() const
    {
        return QAccessible::queryAccessibleInterface(scale);
    }
};

TEST_F(AccessibilityTest, SliderTellsTheLevelInPercentWithItsFraction)
{
    QAccessibleInterface* slider = slider_interface();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Name), "Volume");
    QAccessibleValueInterface* level = slider->valueInterface();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->minimumValue().toDouble(), 0.0);
    EXPECT_EQ(level->maximumValue().toDouble(), 100.0);
    EXPECT_EQ(level->minimumStepSize().toDouble(), 1.0);
    EXPECT_EQ(level->currentValue().toDouble(), 100.0);

    // A press at x gives (x - 8) / 264 of the full level, so 9 gives 1 / 264, about 0.379 percent:
    // the value keeps that fraction while the text rounds it to 0%.
    press(9);  // 100 / 264 percent
    EXPECT_DOUBLE_EQ(level->currentValue().toDouble(), 100.0 / 264);
    EXPECT_EQ(slider->text(QAccessible::Value), "0%");
}

TEST_F(AccessibilityTest, ValueSetByAToolIsAChangeLikeAnyOther)
{
    QAccessibleValueInterface* level = slider_interface()->valueInterface();
    ASSERT_NE(level, nullptr);
    level->setCurrentValue(50);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"});
    EXPECT_EQ(shown(), "50%");
    EXPECT_EQ(scale->value(), scale->maximum() / 2);
    level->setCurrentValue(3.125);  // the fraction is kept, not the slider's step
    // 3.125 percent is 1/32, which binary holds exactly, so the tie is a true one: 0.03125 goes to
    // the even digit 2, not up to 0.0313.
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0312"});  // a tie, to even
    EXPECT_DOUBLE_EQ(controller->level(), 3.125);
    level->setCurrentValue(250);  // clamped like any other change
    EXPECT_EQ(listener->wait_for(1), Datagrams{"1.0000"});
    EXPECT_EQ(shown(), "100%");
    EXPECT_DOUBLE_EQ(controller->level(), 100.0);
    level->setCurrentValue(QStringLiteral("loud"));
    EXPECT_EQ(listener->take(), Datagrams{}) << "no number, no change";
}

TEST_F(AccessibilityTest, LabelNamesTheSliderAndTheControlsSayWhatTheyDo)
{
    const auto labels = slider_interface()->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->object(), label);
    // The casts give the list one element type, as the buttons and the slider differ in class.
    for (QWidget* control : {static_cast<QWidget*>(mute), static_cast<QWidget*>(scale),
                             static_cast<QWidget*>(max)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(control)
                         ->text(QAccessible::Description)
                         .isEmpty());
    }
    // text() gives back the & that marks a mnemonic too, so equality with the bare word shows
    // there is none.
    EXPECT_EQ(mute->text(), "Mute") << "no mnemonic";
    EXPECT_EQ(max->text(), "Max");
}

TEST_F(AccessibilityTest, KeyboardFocusStartsOnTheSlider)
{
    EXPECT_EQ(root->focusWidget(), scale);
    // QApplication::focusWidget() is null until a window of the program is active, so the key
    // click has to wait for that; the check on root above doesn't.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(listener->take(), Datagrams{}) << "a first Space doesn't mute";
    EXPECT_EQ(shown(), "100%");
}

struct CloseKeyRow {
    const char* name;
    Qt::Key key;
};

class CloseKey : public VolumeWindowTest, public testing::WithParamInterface<CloseKeyRow> {};

TEST_P(CloseKey, ClosesTheWindowAndSavesLikeTheCloseBox)
{
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    // Muting first makes the level to be saved differ from the 100 the window opens with.
    QTest::mouseClick(mute, Qt::LeftButton);
    ASSERT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
    QTest::keyClick(QApplication::focusWidget(), GetParam().key, Qt::ControlModifier);
    EXPECT_NE(file_text(settings_file()).find("[Volume]\nvalue = 0.0\n"), std::string::npos);
    // Qt holds deferred deletions back until an event loop runs or they are sent by hand, as here;
    // only then can root turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root.isNull()) << "the window is gone";
}

INSTANTIATE_TEST_SUITE_P(Table, CloseKey,
                         testing::Values(CloseKeyRow{"CtrlQ", Qt::Key_Q},
                                         CloseKeyRow{"CtrlW", Qt::Key_W}),
                         CaseName());

TEST_F(AccessibilityTest, RightToLeftLanguageKeepsTheWindowLeftToRight)
{
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    ASSERT_NO_FATAL_FAILURE(open_window());
    // The direction is one for the whole application: it is set before the window is built and put
    // back here for the tests that follow.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_LT(mute->x(), scale->x());
    EXPECT_LT(scale->x(), max->x());
    // A mirrored slider would read a press at the right end as a level near 0.
    press(270);  // near the right end: (270 - 8) / 264
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.9924"});
    EXPECT_GT(scale->value(), scale->maximum() * 9 / 10) << "the handle sits at the right";
}

}  // namespace
