// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Prefs.h"
#include "app/sheets/SheetStore.h"
#include "app/sheets/SheetsPanel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// Opening the sheets panel over a store that holds one very large sheet (`range(0)` lines of
// about 50 characters, 1,000,000 lines are some 50 MB) beside two small ones: the rows up to
// their first paint. The large sheet's summary is not part of it: it follows in slices.
// `summaryAtOnce` is what one such summary costs when computed in one go.
namespace {

namespace fs = std::filesystem;
using namespace tamsu::app;

QString largeSheet(int64_t lines)
{
    QString text = QStringLiteral("# Log\n");
    text.reserve(static_cast<qsizetype>(lines) * 50);
    for (int64_t i = 0; i < lines; ++i)
        text += QStringLiteral("item %1: %1 + %2 * 3 // note number %1\n").arg(i).arg(i % 97);
    return text + QStringLiteral("sum");
}

void useTemporaryFolders(QTemporaryDir& temp)
{
    const fs::path base = temp.path().toStdString();
    qputenv("HOME", QByteArray::fromStdString((base / "home").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((base / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((base / "config").string()));
    qputenv("TAMSU_TEST_ANIMATIONS", "off");
    Prefs::resetShared();
    SheetStore::setICloudRoot(base / "home" / "no cloud");
}

void openPanel(benchmark::State& state)
{
    QTemporaryDir temp;
    useTemporaryFolders(temp);
    SheetStore store;
    store.updateCurrent(QStringLiteral("2 + 3"));
    store.add(largeSheet(state.range(0)));
    store.add(QStringLiteral("5 km in miles"));
    PanelState panelState;
    QWidget window;
    window.resize(800, 600);
    SheetsPanel panel(store, panelState, &window);
    panel.setGeometry(window.rect());
    window.show();
    for (auto _ : state) {
        panelState.setOpen(true);
        panel.repaint();
        state.PauseTiming();
        panelState.setOpen(false);
        state.ResumeTiming();
    }
}

BENCHMARK(openPanel)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Opening the panel over `range(0)` small sheets (ten lines each, the budget that
// bench/make-sheet.py writes first, as the outside bench has them), built afresh as at the first
// opening: the rows it shows at once, up to their first paint. The summaries and the other rows
// follow from the event loop; `allRows` is the open with all of them placed and summarised.
void openPanelManySheets(benchmark::State& state, bool all)
{
    QTemporaryDir temp;
    useTemporaryFolders(temp);
    // The files as a user's folder holds them, written directly: adding them one by one would
    // write the index each time.
    const fs::path folder = fs::path(temp.path().toStdString()) / "data" / "Tamsu" / "Sheets";
    fs::create_directories(folder);
    std::string order, first;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const std::string id = SheetStore::newID().toStdString();
        if (i == 0)
            first = id;
        std::ofstream(folder / (id + ".txt"))
            << "# Sheet " << i
            << "\nRent: 901 USD\nGroceries: 67.40 EUR\nFuel: 41 GBP\nCoffee 3.5 EUR #food\n"
               "Lunch 10 EUR #food #work\nPhone: 26 USD\nsum\n// savings 1\nsalary = 3013";
        order += (i ? ",\"" : "\"") + id + "\"";
    }
    std::ofstream(folder / "index.json")
        << "{\"order\":[" << order << "],\"current\":\"" << first << "\"}";
    SheetStore store;
    PanelState panelState;
    QWidget window;
    window.resize(800, 600);
    window.show();
    // A panel of its own each time, as the window builds it at the first opening.
    for (auto _ : state) {
        auto panel = std::make_unique<SheetsPanel>(store, panelState, &window);
        panel->setGeometry(window.rect());
        panelState.setOpen(true);
        panel->repaint();
        while (all && !panel->settled())
            QCoreApplication::processEvents();
        state.PauseTiming();
        panelState.setOpen(false);
        panel.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(openPanelManySheets, firstRows, false)
    ->Arg(2'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(openPanelManySheets, allRows, true)->Arg(2'000)->Unit(benchmark::kMillisecond);

void summaryAtOnce(benchmark::State& state)
{
    const QString text = largeSheet(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SheetsPanel::summary(text));
}

BENCHMARK(summaryAtOnce)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
