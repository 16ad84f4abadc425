// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/Controls.h"
#include "app/settings/SettingsView.h"
#include "support/SettingsFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>

namespace tamsu::app {
namespace {

using namespace Controls;

// Drives the hand-painted settings controls with synthesized mouse, key and accessibility events
// and checks what they signal, show and draw. The picker and the stepper share one contract: a
// value pushed in by a setter is silent, user input only goes out as a signal, and the shown value
// changes when the owner pushes the answer back. The switch differs, since it flips itself on a
// click. Later tests build a whole settings view over a fixture model to check hover and the
// dimmed transparency row, and paint symbols straight into an image.
TEST(SettingsControls, PillPickerReportsClicksAndKeysOnly)
{
    QWidget host;
    auto* picker = new PillPicker(false, &host);
    picker->setOptions({
        {0, "Solid",                                            "square.fill"},
        {1, "Frosted",                                          "aqi.medium" },
        {2, "A title far too long for its share of the picker", "drop"       }
    });
    // 300 pixels for three pills leave roughly 100 each, too little for the long title. The host
    // is shown and events run so that the layout has settled before any geometry is read.
    picker->resize(300, 34);
    host.show();
    QApplication::processEvents();
    // The spy is attached before the selections are pushed, so the zero count further down covers
    // both of them.
    QSignalSpy picked(picker, &PillPicker::picked);

    picker->setSelection(7); // no such tag: nothing highlighted
    EXPECT_TRUE(picker->highlightGeometry().isNull());
    picker->setSelection(1);
    EXPECT_EQ(picker->highlightGeometry(), picker->pill(1)->geometry());
    EXPECT_EQ(picked.count(), 0); // pushing a selection reports nothing

    QTest::mouseClick(picker->pill(0), Qt::LeftButton);
    // An ASSERT, because the next line reads entry 0 and must not run on an empty spy.
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 0);

    // Pushed selection and focus are both on 1, so Right reports 2. Nobody answers that report,
    // and Space is sent to pill 1 directly, so it reports 1 even though 1 is already the
    // selection.
    picker->pill(1)->setFocus();
    QTest::keyClick(picker->pill(1), Qt::Key_Right);
    QTest::keyClick(picker->pill(1), Qt::Key_Space);
    ASSERT_EQ(picked.count(), 3);
    EXPECT_EQ(picked.at(1).at(0).toInt(), 2);
    EXPECT_EQ(picked.at(2).at(0).toInt(), 1);
    // The long title stays on one line: the pills share the width equally.
    EXPECT_EQ(picker->pill(2)->height(), picker->pill(0)->height());
    // Whole-pixel widths cannot always split evenly by three, hence the tolerance of one pixel.
    EXPECT_LE(std::abs(picker->pill(2)->width() - picker->pill(0)->width()), 1);
    // At its natural width the equal shares hold every title whole.
    picker->resize(picker->sizeHint());
    QApplication::processEvents();
    for (int tag : {0, 1, 2}) {
        SCOPED_TRACE(tag);
        EXPECT_GE(picker->pill(tag)->width(), picker->pill(tag)->sizeHint().width());
    }
}

// Each row pushes a value, clicks one button and expects either one report of the neighbouring
// value or none. A button is stopped only by the end it moves towards: at 12 plus is silent, yet
// minus reports 11 although that still lies above 10, so a value outside the range can be walked
// back in.
TEST(SettingsControls, StepperStepsInsideItsRange)
{
    Stepper stepper(0, 10);
    QSignalSpy stepped(&stepper, &Stepper::stepped);

    struct Row {
        int value;
        bool plus;
        // Empty means the click must emit nothing, which is different from reporting 0.
        std::optional<int> reported;
    };

    const std::vector<Row> rows = {
        {0,  false, {}},
        {0,  true,  1 },
        {10, true,  {}},
        {10, false, 9 },
        {12, false, 11},
        {12, true,  {}},
        {-3, true,  -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.value) + (row.plus ? " plus" : " minus"));
        // Without this the count would include the reports of earlier rows.
        stepped.clear();
        stepper.setValue(row.value);
        QTest::mouseClick(row.plus ? stepper.plusButton() : stepper.minusButton(), Qt::LeftButton);
        ASSERT_EQ(stepped.count(), row.reported ? 1 : 0);
        if (row.reported) {
            EXPECT_EQ(stepped.at(0).at(0).toInt(), *row.reported);
        }
        EXPECT_EQ(stepper.value(), row.value); // the model's answer sets the value, not a click
        EXPECT_EQ(stepper.valueText(), QString::number(row.value));
    }
    // The value stays 4 between the keys because no one pushes 5 back, so Down reports 3 and not
    // 4.
    stepper.setValue(4);
    stepped.clear();
    QTest::keyClick(&stepper, Qt::Key_Up);
    QTest::keyClick(&stepper, Qt::Key_Down);
    ASSERT_EQ(stepped.count(), 2);
    EXPECT_EQ(stepped.at(0).at(0).toInt(), 5);
    EXPECT_EQ(stepped.at(1).at(0).toInt(), 3);
}

TEST(SettingsControls, SwitchAndBadges)
{
    Switch toggle;
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    {
        // A checkable Qt button emits toggled for programmatic changes too, so a push from the
        // model has to block signals. The inner scope ends the blocking before the click below,
        // which must be heard.
        const QSignalBlocker fromTheModel(&toggle);
        toggle.setChecked(true);
    }
    EXPECT_EQ(toggled.count(), 0);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    ASSERT_EQ(toggled.count(), 1);
    // The switch was on after the push, so the click turns it off.
    EXPECT_FALSE(toggled.at(0).at(0).toBool());

    ValuePill badge;
    badge.setText("5%");
    // Takes the larger of hint and minimum, so the 40 pixel floor holds whichever of the two
    // supplies it. The longer text below has to come from the hint itself.
    EXPECT_EQ(badge.sizeHint().expandedTo(badge.minimumSize()).width(), 40);
    badge.setText("1000000000%");
    EXPECT_GT(badge.sizeHint().width(), 40);

    Row row("pin.fill", Tint::red());
    row.setTitle("Keep on Top");
    row.setSubtitle(QString());
    // The row is never shown, so isVisible would be false in both cases. isVisibleTo asks whether
    // the label would appear if the row did.
    EXPECT_FALSE(row.subtitleLabel()->isVisibleTo(&row));
    row.setSubtitle("x");
    EXPECT_TRUE(row.subtitleLabel()->isVisibleTo(&row));
    EXPECT_GE(row.minimumHeight(), 44);
}

// What a screen reader finds and does: names from the row, the selection as a checked state, and
// the toggle action applying the choice as a click does.
TEST(SettingsControls, AssistiveToolsReadAndUseThePaintedControls)
{
    // Performs the toggle action through the accessible interface alone, with no mouse or key
    // event involved.
    const auto actionOn = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        EXPECT_NE(a, nullptr);
        EXPECT_NE(a->actionInterface(), nullptr);
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };

    Row row("power", Tint::green());
    auto* toggle = new Switch(&row);
    row.addTrailing(toggle);
    // The title arrives after the switch has joined the row, so the accessible name has to follow
    // the row's title and cannot be fixed when the control is added.
    row.setTitle("Open at login");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_EQ(a->text(QAccessible::Name), "Open at login");
    QSignalSpy toggled(toggle, &QAbstractButton::toggled);
    actionOn(toggle);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_TRUE(a->state().checked);

    QWidget host;
    auto* picker = new PillPicker(false, &host);
    picker->setOptions({
        {0, "Light", "sun.max"  },
        {1, "Dark",  "moon.fill"}
    });
    picker->setSelection(1);
    QSignalSpy picked(picker, &PillPicker::picked);
    for (int tag : {0, 1}) {
        SCOPED_TRACE(tag);
        QAccessibleInterface* pill = QAccessible::queryAccessibleInterface(picker->pill(tag));
        EXPECT_TRUE(pill->state().checkable);
        EXPECT_EQ(pill->state().checked, tag == 1);
    }
    // Selection is 1 here. The action on 0 is reported without moving the check mark, and the
    // action on 1 is reported although nothing would change.
    actionOn(picker->pill(0));
    actionOn(picker->pill(1)); // the chosen one stays chosen
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 0);
    EXPECT_EQ(picked.at(1).at(0).toInt(), 1);
    EXPECT_TRUE(picker->pill(1)->isChecked()); // until the model answers
    EXPECT_FALSE(picker->pill(0)->isChecked());
    // A plain checkable button would check itself on a click. The pill must stay unchecked until
    // setSelection(0) moves the mark.
    QTest::mouseClick(picker->pill(0), Qt::LeftButton);
    EXPECT_FALSE(picker->pill(0)->isChecked());
    picker->setSelection(0);
    EXPECT_TRUE(picker->pill(0)->isChecked());
    EXPECT_FALSE(picker->pill(1)->isChecked());
    QAccessibleInterface* pill = QAccessible::queryAccessibleInterface(picker->pill(0));
    EXPECT_EQ(pill->role(), QAccessible::RadioButton);
    EXPECT_EQ(pill->text(QAccessible::Name), "Light");
    EXPECT_TRUE(pill->state().checked);

    // The stepper: a spin box whose value a tool reads and sets as the buttons step.
    Row decimals("number", Tint::pink());
    auto* stepper = new Stepper(0, 10, &decimals);
    decimals.addTrailing(stepper);
    decimals.setTitle("Decimals");
    stepper->setValue(2);
    QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(stepper);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    EXPECT_EQ(spin->text(QAccessible::Name), "Decimals");
    QAccessibleValueInterface* value = spin->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 2);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 10);
    QSignalSpy stepped(stepper, &Stepper::stepped);
    // Of the two calls only the second is reported, and as one jump from 2 to 5 instead of three
    // single steps.
    value->setCurrentValue(11); // outside the range: nothing
    value->setCurrentValue(5);
    ASSERT_EQ(stepped.count(), 1);
    EXPECT_EQ(stepped.at(0).at(0).toInt(), 5);
    EXPECT_EQ(value->currentValue().toInt(), 2); // until the model answers
}

// Adds nothing to the fixture; googletest takes the suite name from the class, so the tile tests
// get a name of their own.
class SettingsTiles : public testing::SettingsTest {};

TEST_F(SettingsTiles, HoverGrowsOnlyTilesNotSelectedAndSolidDimsTransparency)
{
    auto model = makeModel();
    SettingsView view(*model);
    view.resize(700, 900);
    view.show();
    QApplication::processEvents();
    // The pointer moves onto a tile and off it again (into the header).
    auto hover = [&view](QWidget* w, bool in) {
        if (in) {
            QTest::mouseMove(w, w->rect().center());
        } else {
            QTest::mouseMove(&view, QPoint(2, 2));
        }
        // Lets the enter and leave events arrive, since the tile's properties are read straight
        // after.
        QApplication::processEvents();
    };
    // Tiles are found by object name, the prefix "tile:" and the theme id. A fresh model starts on
    // "qov", which makes that tile the selected one.
    auto* selected = view.findChild<QWidget*>("tile:qov");
    auto* other = view.findChild<QWidget*>("tile:nord");
    ASSERT_TRUE(selected && other);
    hover(other, true);
    EXPECT_DOUBLE_EQ(other->property("scale").toDouble(), 1.02);
    EXPECT_DOUBLE_EQ(other->property("borderOpacity").toDouble(), 0.25);
    hover(other, false);
    EXPECT_DOUBLE_EQ(other->property("scale").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(other->property("borderOpacity").toDouble(), 0.1);
    hover(selected, true);
    EXPECT_DOUBLE_EQ(selected->property("scale").toDouble(), 1.0);

    // Solid: the transparency row is drawn at 0.45 and does not react.
    QWidget* slider = view.findChild<QWidget*>("transparencySlider");
    ASSERT_NE(slider, nullptr);
    // The effect and the enabled state are read from the slider's direct parent, so a container
    // put between slider and row would break this lookup.
    QWidget* row = slider->parentWidget();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->isEnabled());
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.45);
    EXPECT_FALSE(row->isEnabled());
    // No events run after the change, so the view has to react within the call. The old effect
    // pointer is used again, so the effect must be switched off, not deleted or replaced.
    model->setMaterial(1);
    EXPECT_FALSE(effect->isEnabled());
    EXPECT_TRUE(row->isEnabled());
}

// Every symbol of the page leaves visible pixels at the fractional sizes the page draws it at
// (a thin stroke scaled by half a pixel can vanish).
TEST(SettingsControls, EverySymbolOfThePagePaints)
{
    // The list is kept by hand: a symbol newly used on the page is only checked once it is added
    // here.
    const char* names[] = {"square.fill",
                           "aqi.medium",
                           "circle.lefthalf.filled",
                           "sun.max.fill",
                           "moon.fill",
                           "checkmark.circle.fill",
                           "textformat.size",
                           "textformat.size.smaller",
                           "textformat.size.larger",
                           "number",
                           "pin.fill",
                           "power",
                           "icloud.fill",
                           "keyboard",
                           "terminal.fill",
                           "globe",
                           "globe.europe.africa.fill",
                           "percent",
                           "textformat.123",
                           "minus",
                           "plus"};
    for (const char* name : names) {
        for (double side : {10.5, 11.5}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(side));
            QImage canvas(28, 24, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels, which would otherwise be counted as paint.
            canvas.fill(Qt::transparent);
            QPainter p(&canvas);
            // The origin at 8.75, 6.75 puts edges between pixels. The larger size ends at 20.25,
            // 18.25, well inside the 28 by 24 canvas.
            drawSymbol(p, QRectF(8.75, 6.75, side, side), name, Qt::black);
            p.end();
            int painted = 0;
            for (int y = 0; y < canvas.height(); ++y) {
                for (int x = 0; x < canvas.width(); ++x) {
                    // Adds 1 for each pixel with more than about a quarter of full alpha, so a
                    // faint antialiased haze does not count as visible.
                    painted += qAlpha(canvas.pixel(x, y)) > 64;
                }
            }
            EXPECT_GE(painted, 6);
        }
    }
}

} // namespace
} // namespace tamsu::app
