// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the settings page in a real window, one per section, in a light and a dark
// theme, written into the build folder for a person to look at. The widget tests run on the
// offscreen platform; this one runs itself again on the X display when there is one.
#include "app/look/Theme.h"
#include "app/platform/Appearance.h"
#include "app/settings/SettingsView.h"
#include "support/SettingsFixture.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QVBoxLayout>

namespace tamsu::app {
namespace {

// The window's background behind the page, as the main window's material paints it.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Theme::colors().background);
    }
};

class SettingsScreens : public testing::SettingsTest {};

TEST_F(SettingsScreens, EachSectionInALightAndADarkTheme)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no X display";
        }
        // Once more as a child on the display.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SettingsScreens.*")});
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitCode(), 0);
        return;
    }
    Appearance::setSystemDarkForTesting(false);
    const QString folder = QStringLiteral(TAMSU_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);

    struct Look {
        const char* name;
        const char* theme;
        int appearance;
    };

    for (const Look& look : {
             Look{"light", "qov", 1},
             Look{"dark",  "qov", 2}
    }) {
        SCOPED_TRACE(look.name);
        clearStore();
        prefs().set("theme", look.theme);
        prefs().set("appearance", look.appearance);
        prefs().set("material", 1);
        Theme::apply();
        auto model = makeModel();
        Backdrop window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new SettingsView(*model, &window);
        layout->addWidget(view);
        window.resize(600, 760);
        window.show();
        QApplication::processEvents();
        const QPixmap all = window.grab();
        EXPECT_TRUE(all.save(folder + "/settings-" + look.name + ".png"));
        for (const char* key : {"theme", "material", "text", "windowSection", "accounting"}) {
            auto* box = view->findChild<QWidget*>(QStringLiteral("sectionBox:") + key);
            ASSERT_NE(box, nullptr);
            view->ensureWidgetVisible(box, 0, 0);
            QApplication::processEvents();
            const QRect r(box->mapTo(&window, QPoint(0, 0)) - QPoint(8, 8),
                          box->size() + QSize(16, 16));
            const QPixmap shot = window.grab(r);
            EXPECT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(folder + "/settings-" + look.name + "-" + key + ".png"));
        }
    }
    Appearance::setSystemDarkForTesting(std::nullopt);
}

} // namespace
} // namespace tamsu::app
