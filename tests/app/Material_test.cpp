// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/look/Material.h"
#include "app/platform/Prefs.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>
#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// Checks how the stored material and its transparency are read, what is shown with and without a
// compositor, and that changing the material leaves the widgets inside the window alone. The store
// and the compositing override outlive a single test, so the fixture clears the store before and
// after each one, and the table loops clear it again between rows. The window tests follow one
// order: set the override, prepare the window, build the tint view in it, then apply a material.
// The tint's alpha is one minus the transparency of the material shown.
void clearStore()
{
    Prefs::shared().remove("material");
    for (Material m : Materials::all()) {
        Prefs::shared().remove("transparency." + std::to_string(static_cast<int>(m)));
    }
}

class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override { clearStore(); }

    void TearDown() override
    {
        clearStore();
        // An empty optional lifts the override, so a later test does not inherit a forced
        // compositor.
        Materials::setCompositingForTesting(std::nullopt);
    }
};

TEST_F(MaterialTest, RawValuesAndTheStoredMaterial)
{
    struct Row {
        int64_t raw;
        std::optional<Material> material;
    };

    const Row rows[] = {
        {-1, std::nullopt        },
        {0,  Material::solid     },
        {1,  Material::frosted   },
        {2,  Material::glass     },
        {3,  Material::clearGlass},
        {4,  std::nullopt        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(Materials::fromRaw(row.raw), row.material);
    }

    struct Stored {
        const char* text;
        Material material;
    };

    // Text that is no number or lies outside 0 to 3 reads as solid, as does an absent value. A
    // stored 2 still reads as glass; the change to frosted happens in effective.
    const Stored stored[] = {
        {nullptr, Material::solid  },
        {"5",     Material::solid  },
        {"2",     Material::glass  },
        {"abc",   Material::solid  },
        {"1",     Material::frosted},
        {"-1",    Material::solid  }
    };
    for (const Stored& row : stored) {
        SCOPED_TRACE(row.text ? row.text : "absent");
        clearStore();
        if (row.text) {
            Prefs::shared().set("material", row.text);
        }
        EXPECT_EQ(Materials::stored(), row.material);
    }
    EXPECT_EQ(Materials::effective(Material::glass), Material::frosted);
    EXPECT_EQ(Materials::effective(Material::clearGlass), Material::frosted);
    EXPECT_EQ(Materials::effective(Material::solid), Material::solid);
}

TEST_F(MaterialTest, TransparencyIsReadWithinZeroToOne)
{
    // Indexed by the material's raw value. The 0.45 for frosted is where the alpha of 0.55 in the
    // later tests comes from.
    const double defaults[] = {0, 0.45, 0.65, 0.88};
    for (Material m : Materials::all()) {
        EXPECT_NEAR(Materials::transparency(m), defaults[static_cast<int>(m)], 1e-12);
    }

    struct Row {
        const char* stored;
        double read;
    };

    // Finite values are clamped, so 3 and 1e300 give 1 and -1 gives 0. Infinity is not clamped to
    // 1 but read as 0, like nan and plain words.
    const Row rows[] = {
        {"1",     1  },
        {"0",     0  },
        {"0.3",   0.3},
        {"3",     1  },
        {"-1",    0  },
        {"nan",   0  },
        {"inf",   0  },
        {"abc",   0  },
        {"1e300", 1  }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        Prefs::shared().set("transparency.1", row.stored);
        const double read = Materials::transparency(Material::frosted);
        EXPECT_TRUE(std::isfinite(read));
        EXPECT_DOUBLE_EQ(read, row.read);
    }
    Materials::setTransparency(Material::glass, 0.25);
    EXPECT_EQ(Prefs::shared().text("transparency.2"), std::optional<std::string>("0.25"));
}

TEST_F(MaterialTest, ArrangementsByMaterialCompositorAndTransparency)
{
    struct Row {
        bool compositor;
        Material material;
        const char* frostedTransparency; // nullptr: a fresh installation
        Material shown;
        bool translucent;
        double alpha;
    };

    // Glass and clear glass use the transparency of frosted, the material shown in their place: 1
    // - 0.45 = 0.55, not 1 - 0.65 = 0.35 for glass. Without a compositor the stored 0.2 does not
    // count and the window is opaque.
    const Row rows[] = {
        {true,  Material::frosted,    nullptr, Material::frosted, true,  0.55},
        {true,  Material::glass,      nullptr, Material::frosted, true,  0.55},
        {true,  Material::clearGlass, nullptr, Material::frosted, true,  0.55},
        {true,  Material::frosted,    "1",     Material::frosted, true,  0   },
        {true,  Material::frosted,    "0",     Material::frosted, true,  1   },
        {true,  Material::solid,      nullptr, Material::solid,   false, 1   },
        {false, Material::frosted,    nullptr, Material::solid,   false, 1   },
        {false, Material::glass,      "0.2",   Material::solid,   false, 1   },
    };
    const QColor background(0x2E, 0x34, 0x40);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.compositor) + " " +
                     std::to_string(static_cast<int>(row.material)));
        clearStore();
        if (row.frostedTransparency) {
            Prefs::shared().set("transparency.1", row.frostedTransparency);
        }
        Materials::setCompositingForTesting(row.compositor);
        QWidget window;
        // The override has to be set by now, since the translucent attribute checked next follows
        // it.
        Materials::prepareWindow(&window);
        EXPECT_EQ(window.testAttribute(Qt::WA_TranslucentBackground), row.compositor);
        auto* root = new TintView(&window);
        const Materials::Arrangement arrangement =
            Materials::apply(&window, root, row.material, background);
        EXPECT_EQ(arrangement.shown, row.shown);
        EXPECT_EQ(arrangement.translucent, row.translucent);
        // QColor keeps 16 bits per channel, so 0.55 comes back rounded by up to a step of 1/65535.
        EXPECT_NEAR(root->color().alphaF(), row.alpha, 1.0 / 65535);
        EXPECT_EQ(root->color().rgb(), background.rgb());
    }
}

TEST_F(MaterialTest, TintShowsThroughATranslucentWindow)
{
    Materials::setCompositingForTesting(true);
    QWidget window;
    Materials::prepareWindow(&window);
    auto* root = new TintView(&window);
    auto* layout = new QVBoxLayout(&window);
    // Without margins the tint covers the whole window, including the sampled point in its middle.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    window.resize(120, 80);
    Materials::apply(&window, root, Material::frosted, QColor(0xFB, 0xFB, 0xFA));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    // The expected alpha is 0.55 * 255 = 140.25, and the tolerance of 2 takes up the rounding.
    EXPECT_NEAR(qAlpha(image.pixel(60, 40)), 0.55 * 255, 2);
    Materials::apply(&window, root, Material::solid, QColor(0xFB, 0xFB, 0xFA));
    EXPECT_EQ(qAlpha(window.grab().toImage().pixel(60, 40)), 255);
}

TEST_F(MaterialTest, SwitchingKeepsTheEditorAndItsState)
{
    Materials::setCompositingForTesting(true);
    QWidget window;
    Materials::prepareWindow(&window);
    auto* root = new TintView(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    auto* inner = new QVBoxLayout(root);
    auto* editor = new Editor(root);
    inner->addWidget(editor);
    window.resize(560, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QString text;
    for (int i = 0; i < 200; ++i) {
        text += QString::number(i) + QStringLiteral(" * 2\n");
    }
    editor->setText(text);
    QTextCursor selection(editor->document());
    selection.setPosition(10);
    selection.setPosition(25, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);
    // The scroll bar clamps to its range, which depends on the text's layout, so pending events
    // run before the value is set.
    QApplication::processEvents();
    editor->verticalScrollBar()->setValue(300);
    // The value is read back because the range may end below 300; the loop compares with what was
    // really reached.
    const int scroll = editor->verticalScrollBar()->value();

    // Glass is shown as frosted, so the middle steps change the choice without changing the look,
    // and the last one goes to an opaque window.
    for (Material m : {Material::frosted, Material::glass, Material::frosted, Material::solid}) {
        SCOPED_TRACE(static_cast<int>(m));
        Materials::apply(&window, root, m, QColor(0x1B, 0x1B, 0x1D));
        QApplication::processEvents();
        // The same parents after each step show that the views were neither moved nor put into
        // another window.
        EXPECT_EQ(root->parentWidget(), &window);
        EXPECT_EQ(editor->parentWidget(), root);
        EXPECT_EQ(editor->text(), text);
        EXPECT_EQ(editor->textCursor().anchor(), 10);
        EXPECT_EQ(editor->textCursor().position(), 25);
        EXPECT_EQ(editor->verticalScrollBar()->value(), scroll);
    }
}

} // namespace
} // namespace tamsu::app
