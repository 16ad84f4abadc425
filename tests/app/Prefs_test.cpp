// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Prefs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// Writes a double, a bool, an integer and two strings to a settings file, then reads them through
// a second Prefs on the same path. The first object is synced and destroyed before the second
// opens, so the values have to come from the file.
TEST(Prefs, ValuesComeBackAsTextAcrossAReopen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Tamsu.conf"));
    {
        Prefs prefs(file);
        prefs.set("fontSize", 17.5);
        prefs.set("onTop", true);
        prefs.set("decimals", 3);
        prefs.set("numberFormat", "1,234.56");
        prefs.set("NSWindow Frame Main", "10 20 560 420");
        prefs.sync();
    }
    Prefs prefs(file);
    EXPECT_EQ(prefs.text("fontSize"), "17.5");
    // 17.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(prefs.number("fontSize"), 17.5);
    EXPECT_EQ(prefs.flag("onTop"), true);
    EXPECT_EQ(prefs.integer("decimals"), 3);
    EXPECT_EQ(prefs.text("numberFormat"), "1,234.56");
    EXPECT_EQ(prefs.text("NSWindow Frame Main"), "10 20 560 420");
    prefs.remove("onTop");
    EXPECT_FALSE(prefs.has("onTop"));
}

} // namespace
} // namespace tamsu::app
