/*
 * Supplies small versions of the editor, the sheet list, the panel flag and the settings model,
 * each compiled only if __has_include does not find the matching header. One test covers both
 * SheetStore and PanelState, so they come and go together. An edit in the editor runs the text
 * through its own engine, reports the total through onEvaluate and then calls onEdit. Text loaded
 * by the program takes the same path without onEdit. The callbacks are plain std::function members
 * that may stay empty.
 */
#pragma once

// Stand-ins for pieces of the application that are still being written; each disappears when
// its real header is there.

#include "app/platform/Prefs.h"
#include "engine/Engine.h"

#include <QFile>
#include <QObject>
#include <QSignalBlocker>
#include <QTextEdit>

#include <functional>
#include <optional>

#if __has_include("app/editor/Editor.h")
#include "app/editor/Editor.h"
#else
namespace tamsu::app {
class Editor : public QTextEdit {
public:
    explicit Editor(QWidget* parent = nullptr)
        : QTextEdit(parent)
    {
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        connect(document(), &QTextDocument::contentsChanged, this, [this] {
            // setPlainText() emits this signal as well. Without the flag, loading a sheet would
            // evaluate twice and count as an edit by the user.
            if (loading) {
                return;
            }
            // Evaluated first, so that onEdit already finds the new outputs.
            recompute();
            if (onEdit) {
                onEdit();
            }
        });
    }

    static double fontSize() { return size(); }

    static void setFontSize(double s) { size() = s; }

    // Reports a new total through onEvaluate but does not call onEdit.
    void setText(const QString& text)
    {
        loading = true;
        setPlainText(text);
        // Otherwise undo could bring the previously loaded text back into this sheet.
        document()->clearUndoRedoStacks();
        loading = false;
        recompute();
    }

    QString text() const
    {
        // The raw text separates paragraphs with U+2029. Swapping it for a newline is one
        // character for one, so offsets into the result still match positions in the document.
        QString raw = document()->toRawText();
        raw.replace(QChar(0x2029), u'\n');
        return raw;
    }

    void recompute()
    {
        const QString t = text();
        // The view points into t, which therefore has to stay alive and unchanged during the call.
        // Its length counts UTF-16 units.
        out = eng.evaluate(std::u16string_view(reinterpret_cast<const char16_t*>(t.utf16()),
                                               static_cast<size_t>(t.size())));
        // An absent total is reported too, so a listener can clear what it showed before.
        if (onEvaluate) {
            onEvaluate(eng.totalDisplay
                           ? std::optional<QString>(QString::fromStdU16String(*eng.totalDisplay))
                           : std::nullopt);
        }
    }

    void themeChanged() { viewport()->update(); }

    tamsu::Engine& engine() { return eng; }

    const std::vector<tamsu::LineOutput>& outputs() const { return out; }

    std::function<void(const std::optional<QString>&)> onEvaluate;
    std::function<void()> onEdit;

private:
    // One size for all editors, 15 until set. A static inside the function needs no separate
    // definition outside the header.
    static double& size()
    {
        static double s = 15;
        return s;
    }

    tamsu::Engine eng;
    std::vector<tamsu::LineOutput> out;
    bool loading = false;
};
} // namespace tamsu::app
#endif

#if __has_include("app/sheets/SheetStore.h")
#include "app/sheets/SheetStore.h"
#else
namespace tamsu::app {
// Holds exactly one sheet from the constructor on, and nothing here removes it, so front() is
// valid throughout.
class SheetStore {
public:
    struct Sheet {
        QString id;
        QString text;
        double modified = 0;
    };

    SheetStore()
    {
        QFile file(QStringLiteral(TAMSU_BINARY_DIR "/../examples/sample.txt"));
        Sheet sheet{QStringLiteral("00000000-0000-0000-0000-000000000001"), {}, 0};
        // If the sample cannot be opened, the sheet stays empty but still exists.
        if (file.open(QIODevice::ReadOnly)) {
            sheet.text = QString::fromUtf8(file.readAll());
        }
        list.push_back(sheet);
    }

    const std::vector<Sheet>& sheets() const { return list; }

    QString currentID() const { return list.front().id; }

    Sheet current() const { return list.front(); }

    int currentIndex() const { return 0; }

    void select(const QString&) {}

    Sheet add(const QString&) { return list.front(); }

    void remove(const QString&) {}

    void updateCurrent(const QString& text) { list.front().text = text; }

    bool saveNow() { return true; }

    static bool useICloud() { return false; }

    void setICloud(bool) {}

    bool syncFromDisk(bool) { return false; }

    // The first line, cut to 40 UTF-16 units: "12+3\nrent" gives "12+3".
    static QString title(const QString& text) { return text.section(u'\n', 0, 0).left(40); }

private:
    std::vector<Sheet> list;
};

class PanelState : public QObject {
public:
    bool open() const { return flag; }

    void setOpen(bool on) { flag = on; }

private:
    bool flag = false;
};
} // namespace tamsu::app
#endif

#if __has_include("app/settings/SettingsModel.h")
#include "app/settings/SettingsModel.h"
#else
namespace tamsu::app {
class SettingsModel : public QObject {
public:
    std::function<void()> refresh, fontChanged, languageChanged, installCLI;
    std::function<void(bool)> onTopChanged, icloudChanged;

    void sync() {}

    void setOnTop(bool on)
    {
        if (onTopChanged) {
            onTopChanged(on);
        }
    }

    int tick = 0;
};
} // namespace tamsu::app
#endif
