// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Prefs.h"
#include "app/sheets/SheetStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

// The cloud merge runs every 4 s while the sheets are in the cloud folder. With nothing changed
// it must cost one listing and the index, never a read of every sheet.
namespace {

namespace fs = std::filesystem;
using tamsu::app::Prefs;
using tamsu::app::SheetStore;

// 200 sheets of 20 lines each in a cloud folder of a temporary home, loaded into a store.
struct Folder {
    QTemporaryDir temp;
    std::unique_ptr<SheetStore> store;

    explicit Folder(int sheets)
    {
        const fs::path base = temp.path().toStdString();
        qputenv("HOME", QByteArray::fromStdString((base / "home").string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((base / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((base / "config").string()));
        Prefs::resetShared();
        const fs::path root =
            base / "home" / "Library" / "Mobile Documents" / "com~apple~CloudDocs";
        fs::create_directories(root);
        SheetStore::setICloudRoot(root);
        Prefs::shared().set("icloud", true);
        store = std::make_unique<SheetStore>();
        QString text;
        for (int line = 0; line < 20; ++line)
            text += QStringLiteral("Item %1: %2 EUR\n").arg(line).arg(line * 12.5);
        for (int i = 1; i < sheets; ++i)
            store->add(text + QString::number(i));
    }
};

void mergeWithNothingChanged(benchmark::State& state)
{
    Folder folder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(folder.store->syncFromDisk(false));
    state.counters["sheets"] = static_cast<double>(folder.store->sheets().size());
}

BENCHMARK(mergeWithNothingChanged)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
