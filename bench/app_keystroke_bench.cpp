// SPDX-License-Identifier: GPL-3.0-or-later
// Keystroke to painted results on a 1,000-line sheet: one typed character, then events until the
// results column has painted (evaluation, restyling, layout and painting together).
//
// What it leaves out: the editor stands alone (no main window, title row, sheets panel or total
// footer around it), the key is sent straight to the widget rather than through the window
// system's event queue, and "painted" is the overlay's paint handler having run into the
// backing store, not the frame reaching the screen. On the offscreen platform the flush costs
// nothing, so these figures are the application's own work per key and come out well below what
// a user sees; bench/app-outside.py times the real window from outside, key to changed pixels.
#include "app/editor/Editor.h"
#include "app/editor/ResultsOverlay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

using tamsu::app::Editor;

QString sheet()
{
    QFile file(
        QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath(QStringLiteral("sheet-1000.txt")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void key(QWidget* target, int code, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Processes events until the overlay has painted once more.
void untilPainted(const Editor& editor, int before)
{
    while (editor.overlay()->paintCount() == before) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

// The sheet's text state.range(0) times over (1: 1,000 lines).
void keystrokes(benchmark::State& state)
{
    Editor editor;
    // The editor's part of a main window at 1280 × 800.
    editor.resize(1280, 740);
    editor.show();
    editor.setText(sheet().repeated(state.range(0)));
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    // Type at the end of the sheet's third line, inside the visible part.
    QTextCursor cursor(editor.document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.setTextCursor(cursor);
    bool add = true;
    QElapsedTimer clock;
    double typing = 0; // ms spent in the key event itself: evaluation and restyling
    for (auto _ : state) {
        const int before = editor.overlay()->paintCount();
        clock.start();
        if (add) {
            key(&editor, Qt::Key_5, QStringLiteral("5"));
        } else {
            key(&editor, Qt::Key_Backspace, QString());
        }
        typing += static_cast<double>(clock.nsecsElapsed()) / 1e6;
        add = !add;
        untilPainted(editor, before);
    }
    state.counters["lines"] = static_cast<double>(editor.outputs().size());
    state.counters["keyEventMs"] = typing / static_cast<double>(state.iterations());
}

void BM_KeystrokeToPaintedResults(benchmark::State& state)
{
    keystrokes(state);
}

BENCHMARK(BM_KeystrokeToPaintedResults)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same in sheets of 10,000 and 100,000 lines: what grows with the sheet.
void BM_KeystrokeInALongSheet(benchmark::State& state)
{
    keystrokes(state);
}

BENCHMARK(BM_KeystrokeInALongSheet)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The parts of a keystroke, for finding where its time goes.
void BM_EvaluateOnly(benchmark::State& state)
{
    Editor editor;
    const QString text = sheet();
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor.engine().evaluate(
            {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())}));
    }
}

BENCHMARK(BM_EvaluateOnly)->Unit(benchmark::kMillisecond);

void BM_ResultRectangles(benchmark::State& state)
{
    Editor editor;
    editor.resize(560, 420);
    editor.show();
    editor.setText(sheet());
    QApplication::processEvents();
    for (auto _ : state) {
        editor.updateHits();
    }
}

BENCHMARK(BM_ResultRectangles)->Unit(benchmark::kMillisecond);

void BM_LoadSheet(benchmark::State& state)
{
    Editor editor;
    editor.resize(560, 420);
    editor.show();
    const QString text = sheet();
    for (auto _ : state) {
        editor.setText(text);
        const int before = editor.overlay()->paintCount();
        untilPainted(editor, before);
    }
}

BENCHMARK(BM_LoadSheet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
