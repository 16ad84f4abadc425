// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/editor/Editor.h"
#include "app/look/Theme.h"
#include "app/platform/Appearance.h"
#include "app/platform/Prefs.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tamsu::app::testing {

// An editor in a shown window on the offscreen platform, with the default palette in light, a
// 15 pt text size and counters for evaluations, edits and beeps.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Prefs::shared().remove("theme");
        Prefs::shared().remove("appearance");
        Appearance::setSystemDarkForTesting(false);
        Theme::apply();
        Editor::setFontSize(15);
        editor = std::make_unique<Editor>();
        editor->onEvaluate = [this](const std::optional<QString>& total) {
            ++evaluations;
            lastTotal = total;
        };
        editor->onEdit = [this] { ++edits; };
        editor->beep = [this] { ++beeps; };
        editor->resize(600, 400);
        editor->show();
        editor->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    void TearDown() override
    {
        editor.reset();
        Prefs::shared().remove("theme");
    }

    void load(const QString& text)
    {
        editor->setText(text);
        QApplication::processEvents();
        evaluations = 0;
        edits = 0;
        beeps = 0;
    }

    // Drains posted events and paints.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    QTextBlock block(int n) const { return editor->document()->findBlockByNumber(n); }

    std::unique_ptr<Editor> editor;
    int evaluations = 0;
    int edits = 0;
    int beeps = 0;
    std::optional<QString> lastTotal;
};

} // namespace tamsu::app::testing
