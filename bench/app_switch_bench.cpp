// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/platform/Prefs.h"
#include "app/sheets/SheetCommands.h"
#include "app/sheets/SheetStore.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

// Switching to another sheet of 1,000 lines, up to its painted results: the save of the sheet
// left, the index, the load into the editor (one evaluation) and one paint of the window.
namespace {

namespace fs = std::filesystem;
using namespace tamsu::app;

void switchSheets(benchmark::State& state)
{
    // The path comes from __FILE__, so the sheet is looked for where this source was at compile
    // time: the source tree has to be there at run time.
    QFile file(
        QString::fromStdString((fs::path(__FILE__).parent_path() / "sheet-1000.txt").string()));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("sheet-1000.txt not found beside the benchmark's source");
        return;
    }
    const QString sheet = QString::fromUtf8(file.readAll());
    QTemporaryDir temp;
    const fs::path base = temp.path().toStdString();
    // These variables belong to the whole process and outlast this function, while the folder is
    // deleted with temp. selectInStore therefore points the XDG ones at a folder of its own.
    qputenv("HOME", QByteArray::fromStdString((base / "home").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((base / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((base / "config").string()));
    Prefs::resetShared();
    SheetStore::setICloudRoot(base / "home" / "no cloud");

    SheetStore store;
    store.updateCurrent(sheet);
    store.add(sheet + QStringLiteral("\n1 + 1"));
    Editor editor;
    editor.resize(900, 700);
    // The callbacks hold the editor by reference, so it is declared before the port and outlives
    // it.
    TextEditSheetEditor port(
        &editor, [&] { editor.recompute(); }, [&](const QString& text) { editor.setText(text); });
    SheetCommands commands(store, port);
    editor.show();
    commands.loadCurrentSheet();
    // The first load and the events of showing the window are dealt with here, outside the timed
    // loop.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        commands.nextSheet();
        // repaint() paints before it returns; update() would only queue the paint and leave it out
        // of the time.
        editor.repaint();
    }
}

BENCHMARK(switchSheets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The store's part alone: the save of the sheet left (unchanged here) and the index.
void selectInStore(benchmark::State& state)
{
    QTemporaryDir temp;
    const fs::path base = temp.path().toStdString();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((base / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((base / "config").string()));
    Prefs::resetShared();
    SheetStore store;
    // Read before add(), so it names the first sheet whichever one is current afterwards.
    const QString first = store.currentID();
    const QString second = store.add(QStringLiteral("x")).id;
    bool flip = false;
    for (auto _ : state) {
        store.updateCurrent(store.current().text);
        // The flag turns before it is tested: the first iteration selects `first`, the second
        // `second`, and so on in turn.
        store.select((flip = !flip) ? first : second);
    }
}

BENCHMARK(selectInStore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin while it is constructed, so this has to come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
