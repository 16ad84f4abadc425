// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/platform/Beep.h"
#include "app/platform/Dialogs.h"
#include "app/platform/StoredSettings.h"
#include "app/shell/Export.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace tamsu::app {
namespace {

// Display and copy text are set apart on purpose: with 1,200.5 shown and 1200.5 copied, an
// expected string reveals which of the two a format takes.
LineOutput result(const char16_t* display, const char16_t* copy)
{
    LineOutput out;
    out.display = display;
    out.copy = copy;
    return out;
}

// A default LineOutput marks a line without a result. It still takes a place in outputs, because
// results are matched to text lines by index.
const LineOutput none;

// Answers the panels in place of the user and records what the commands asked.
class FakeDialogs : public Dialogs {
public:
    // Records the request first, then runs whileOpen, and only then answers. A test can therefore
    // change the sheet between the question and the answer, as a real edit behind an open panel
    // would.
    std::optional<QString> savePath(QWidget*, FileKind kind, const QString& name) override
    {
        askedKind = kind;
        askedName = name;
        if (whileOpen) {
            whileOpen();
        }
        return saveAnswer;
    }

    QStringList openPaths(QWidget*) override { return openAnswer; }

    // Points the caller's printer at a PDF file even when the answer is no, so a refused print
    // must be recognised by the missing file and not by the printer's settings.
    bool print(QWidget*, QPrinter& printer) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return printAnswer;
    }

    void alert(QWidget*, const QString& text, const QString& informative) override
    {
        // Both parts go into one string, with the informative text last, so a test can check the
        // path with endsWith without fixing the wording of the message before it.
        alerts.append(text + u'|' + informative);
    }

    // Empty until a test sets it, which counts as a cancelled panel.
    std::optional<QString> saveAnswer;
    std::function<void()> whileOpen; // runs while the save panel is up
    QStringList openAnswer;
    bool printAnswer = true;
    QString pdf;
    std::optional<FileKind> askedKind;
    QString askedName;
    QStringList alerts;
};

// rent 1,200.50 | an empty line | a heading | a result holding "|" and a line break | a line
// without a result | an indented "#" line
SheetContent fixture(bool withTotal)
{
    SheetContent sheet;
    // The closing line break starts a seventh, empty line, so outputs needs seven entries too. The
    // last none belongs to that empty line.
    sheet.text = QStringLiteral("rent = 1200.5\n\n# Notes\n3 | 5\nsee below\n  #7 * 2\n");
    sheet.outputs = {result(u"1,200.5", u"1200.5"), none, none, result(u"7 |\n8", u"7"), none,
                     result(u"14", u"14"),          none};
    // Without this block both total strings keep their defaults, and the Markdown rows below
    // expect no total line. With it, the table and CSV take totalCopy (1221.5) while Markdown
    // takes totalDisplay (1,221.5).
    if (withTotal) {
        sheet.totalDisplay = QStringLiteral("1,221.5");
        sheet.totalCopy = QStringLiteral("1221.5");
    }
    return sheet;
}

TEST(ExportFormats, EveryFormatAsBytes)
{
    // Gathers the characters that need care in a cell: a tab, double quotes, outer spaces, and a
    // result holding both a point and a comma.
    SheetContent quoted;
    quoted.text = QStringLiteral("price\t \"x\"\n  a = 2  ");
    quoted.outputs = {result(u"1.234,5", u"1.234,5"), result(u"2", u"2")};

    SheetContent noResults;
    noResults.text = QStringLiteral("hello\n# x\n");
    noResults.outputs = {none, none, none};

    SheetContent shortOutputs; // an evaluation older than the text: pairing stops early
    shortOutputs.text = QStringLiteral("1\n2\n3");
    shortOutputs.outputs = {result(u"1", u"1")};

    // The format is a plain function pointer, so exports that need further arguments are wrapped
    // in lambdas, and these must capture nothing to convert to it.
    struct Row {
        const char* name;
        SheetContent sheet;
        QString (*format)(const SheetContent&);
        const char* bytes;
    };

    // The formats differ in which lines they keep. Copy all and print keep blank lines and
    // headings, table and CSV drop blank lines only, and Markdown drops both. The indented "#7 *
    // 2" counts as a calculation, not a heading. For CSV the decimal sign picks the separator:
    // with a point it is a comma, so 1.234,5 must be quoted; with a comma it is a semicolon, and
    // 1.234,5 stands bare.
    const Row rows[] = {
        {"copy results",            fixture(true),  Export::copyResults,            "1200.5\n7\n14"                           },
        {"copy results, none",      noResults,      Export::copyResults,            ""                                        },
        {"copy all",                fixture(true),  Export::copyAll,
         "rent = 1200.5 = 1,200.5\n\n# Notes\n3 | 5 = 7 |\n8\nsee below\n  #7 * 2 = 14\n"                                     },
        {"copy all, short outputs", shortOutputs,   Export::copyAll,                "1 = 1"                                   },
        {"print",                   fixture(false), Export::printText,
         "rent = 1200.5\t1,200.5\n\n# Notes\n3 | 5\t7 |\n8\nsee below\n  #7 * 2\t14\n"                                        },
        {"copy table",              fixture(true),  Export::copyTable,
         "rent = 1200.5\t1200.5\n# Notes\t\n3 | 5\t7\nsee below\t\n#7 * 2\t14\nTotal\t1221.5\n"                               },
        {"copy table, tabs",        quoted,         Export::copyTable,              "price  \"x\"\t1.234,5\na = 2\t2\n"       },
        {"csv, point",              quoted,
         [](const SheetContent& s) { return Export::csv(s, QStringLiteral(".")); },
         "\"price\t \"\"x\"\"\",\"1.234,5\"\na = 2,2\n"                                                                       },
        {"csv, comma",              quoted,
         [](const SheetContent& s) { return Export::csv(s, QStringLiteral(",")); },
         "\"price\t \"\"x\"\"\";1.234,5\na = 2;2\n"                                                                           },
        {"csv, total",              fixture(true),
         [](const SheetContent& s) { return Export::csv(s, QStringLiteral(".")); },
         "rent = 1200.5,1200.5\n# Notes,\n3 | 5,7\nsee below,\n#7 * 2,14\nTotal,1221.5\n"                                     },
        {"markdown",                fixture(true),
         [](const SheetContent& s) {
             // Title and total label come from the caller, so a translated label such as Summe
             // must reach the bold last row unchanged. In the cells a "|" is escaped and a line
             // break becomes a space, since either would break the table row.
             return Export::markdown(s, QStringLiteral("Budget"), QStringLiteral("Summe"));
         },                                                                         "# Budget\n\n| | |\n|---|---:|\n| rent = 1200.5 | 1,200.5 |\n| 3 \\| 5 | 7 \\| 8 |\n"
         "| see below |  |\n|   #7 * 2 | 14 |\n| **Summe** | **1,221.5** |\n"                                      },
        {"markdown, no total",      fixture(false),
         [](const SheetContent& s) {
             return Export::markdown(s, QStringLiteral("B"), QStringLiteral("Total"));
         },                                                                         "# B\n\n| | |\n|---|---:|\n| rent = 1200.5 | 1,200.5 |\n| 3 \\| 5 | 7 \\| 8 |\n"
         "| see below |  |\n|   #7 * 2 | 14 |\n"                                                                   },
        {"markdown, no rows",       noResults,
         [](const SheetContent& s) {
             return Export::markdown(s, QStringLiteral("B"), QStringLiteral("Total"));
         },                                                                         "# B\n\n| | |\n|---|---:|\n| hello |  |\n"},
    };
    // Compared as UTF-8 bytes, so a missing final line break or a different space fails the row.
    // The trace names the format in the failure message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.format(row.sheet).toUtf8(), QByteArray(row.bytes));
    }

    // A blank line and a heading leave no table rows, yet the title and the table head are still
    // written.
    SheetContent empty;
    empty.text = QStringLiteral("\n# only");
    empty.outputs = {none, none};
    EXPECT_EQ(Export::markdown(empty, QStringLiteral("T"), QStringLiteral("Total")).toUtf8(),
              QByteArray("# T\n\n| | |\n|---|---:|\n"));
}

TEST(ExportFormats, FileTextAndNames)
{
    // A text export is the sheet's text exactly as typed: the results and the total that the
    // fixture carries must not appear in it.
    SheetContent sheet = fixture(true);
    EXPECT_EQ(Export::fileText(Dialogs::FileKind::text, sheet, QStringLiteral("x")), sheet.text);
    EXPECT_EQ(Export::suggestedName(QStringLiteral("Trip"), Dialogs::FileKind::text),
              QStringLiteral("Trip.txt"));
    EXPECT_EQ(Export::suggestedName(QStringLiteral("Trip"), Dialogs::FileKind::markdown),
              QStringLiteral("Trip.md"));
    EXPECT_EQ(Export::suggestedName(QStringLiteral("Trip"), Dialogs::FileKind::csv),
              QStringLiteral("Trip.csv"));
    // A slash in a title would send the file into a folder of that name.
    EXPECT_EQ(Export::suggestedName(QStringLiteral("Rent / month"), Dialogs::FileKind::text),
              QStringLiteral("Rent - month.txt"));
}

TEST(ExportFiles, LongTitlesAreCutToAFileNameOfWholeCharacters)
{
    // The limit is 255 bytes of UTF-8 for the whole name, extension included, and the cut may fall
    // only between characters as the user sees them. A unit can be several code points, so
    // counting QChars would give wrong results.
    struct Row {
        const char* what;
        QString unit; // one character as the user sees it, repeated to make the title
        int repeat;
        Dialogs::FileKind kind;
        int kept; // how many of them the name keeps
    };

    const QString flag = QStringLiteral("\U0001F1F7\U0001F1F4");                         // 8 bytes
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 18
    const QString accent = QStringLiteral("e\u0301");                                    // 3 bytes
    // The kept counts follow from the bytes left after the extension. With .txt, 251 remain: 31
    // flags take 248 and a 32nd would need 256. The joined emoji fits 13 times (234 bytes), the
    // accented e 83 times (249). With .md, 252 remain, which is still only 31 flags.
    const Row rows[] = {
        {"forty flags",           flag,                40,  Dialogs::FileKind::text,     31 },
        {"forty flags, Markdown", flag,                40,  Dialogs::FileKind::markdown, 31 },
        {"joined emoji",          family,              20,  Dialogs::FileKind::csv,      13 },
        {"combining accents",     accent,              100, Dialogs::FileKind::text,     83 },
        {"ASCII, exactly full",   QStringLiteral("a"), 251, Dialogs::FileKind::text,     251},
        {"ASCII, one too many",   QStringLiteral("a"), 252, Dialogs::FileKind::text,     251},
        {"short title untouched", flag,                3,   Dialogs::FileKind::markdown, 3  },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = Export::suggestedName(row.unit.repeated(row.repeat), row.kind);
        // An empty title gives just the ending that is added to each name, so the test need not
        // repeat the extensions.
        const QString suffix = Export::suggestedName(QString(), row.kind);
        EXPECT_LE(name.toUtf8().size(), 255);
        // Must hold before the suffix is chopped off below; otherwise the comparison would cut
        // into the title.
        ASSERT_TRUE(name.endsWith(suffix));
        EXPECT_EQ(name.chopped(suffix.size()), row.unit.repeated(row.kept));
    }
}

// Returns a marker instead of empty bytes when the file can't be opened, so a missing file is not
// mistaken for an empty one.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return file.readAll();
}

TEST(ExportFiles, SavePanelThenAtomicWriteOrAlert)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeDialogs dialogs;
    SheetContent sheet = fixture(false);
    int reads = 0;
    // Captures the sheet by reference and counts its calls, which lets the test see both when the
    // export reads the sheet and how often.
    auto read = [&] {
        ++reads;
        return sheet;
    };

    // Cancelled: nothing written, nothing said, the sheet not even read.
    EXPECT_FALSE(Export::exportSheet(nullptr, Dialogs::FileKind::markdown, read,
                                     QStringLiteral("Rent ü"), dialogs));
    EXPECT_EQ(dialogs.askedKind, Dialogs::FileKind::markdown);
    EXPECT_EQ(dialogs.askedName, QStringLiteral("Rent ü.md"));
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_EQ(reads, 0);

    // The file holds the sheet as it is when the panel closes.
    const QString target = dir.filePath(QStringLiteral("out.txt"));
    dialogs.saveAnswer = target;
    const QString before = sheet.text;
    // Changes the sheet from inside savePath. The new text reaches the file only if the export
    // calls read after the panel has returned.
    dialogs.whileOpen = [&] { sheet.text = QStringLiteral("changed meanwhile"); };
    ASSERT_TRUE(
        Export::exportSheet(nullptr, Dialogs::FileKind::text, read, QStringLiteral("R"), dialogs));
    EXPECT_EQ(contentOf(target), QByteArray("changed meanwhile"));
    EXPECT_EQ(reads, 1);
    // Must be cleared, or the next exports would change the sheet again while their panel is open.
    dialogs.whileOpen = {};
    sheet.text = before;

    // A folder that is not there: the failure is reported and no file or remnant is left.
    dialogs.saveAnswer = dir.filePath(QStringLiteral("gone/out.csv"));
    EXPECT_FALSE(
        Export::exportSheet(nullptr, Dialogs::FileKind::csv, read, QStringLiteral("R"), dialogs));
    // Stops the test if the alert is missing, because the next line indexes the list.
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(dialogs.alerts[0].endsWith(dir.filePath(QStringLiteral("gone/out.csv"))));

    // A folder where the file should go: the rename fails after the write, and the written
    // temporary file goes too.
    const QString folder = dir.filePath(QStringLiteral("taken.md"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Hidden entries are counted as well, so a temporary file left behind under a dotted name
    // would show up in the comparison after the failed export.
    const int entries = int(
        QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size());
    dialogs.saveAnswer = folder;
    EXPECT_FALSE(Export::exportSheet(nullptr, Dialogs::FileKind::markdown, read,
                                     QStringLiteral("R"), dialogs));
    EXPECT_EQ(dialogs.alerts.size(), 2);
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(),
        entries);
    // Brings the list back to one alert, so the read-only case below again expects two.
    dialogs.alerts.removeLast();

    // A read-only folder keeps its old file whole.
    QDir().mkdir(dir.filePath(QStringLiteral("ro")));
    const QString kept = dir.filePath(QStringLiteral("ro/kept.txt"));
    ASSERT_TRUE(Export::writeText(kept, QStringLiteral("old")));
    // Takes the write right from the folder, not from the file. An atomic write needs to create a
    // new entry beside the old file, and that is what fails here.
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
    dialogs.saveAnswer = kept;
    bool written =
        Export::exportSheet(nullptr, Dialogs::FileKind::text, read, QStringLiteral("R"), dialogs);
    // Restored before any check, so the temporary folder can be removed whatever the outcome.
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!written) { // root may write anyway
        EXPECT_EQ(dialogs.alerts.size(), 2);
        EXPECT_EQ(contentOf(kept), QByteArray("old"));
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("ro"))).entryList(QDir::Files).size(), 1);
    }
}

TEST(ExportImport, StrictUtf8AndLineEndings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A map keyed by name, so the files are written and listed in the order 1 to 4. In 2.txt the
    // byte C3 announces a continuation byte but 28 is a plain bracket; in 4.txt a three-byte
    // character ends after two. Both files must be refused whole, not repaired with replacement
    // characters.
    const std::map<QString, QByteArray> files = {
        {QStringLiteral("1.txt"),  QByteArray("a = 1\r\nb = 2\rc\u00a0\xe2\x80\xa8")},
        {QStringLiteral("2.txt"),  QByteArray("bad \xC3\x28 byte")                  },
        {QStringLiteral("3.numi"), QByteArray("\xEF\xBB\xBFwith mark\n")            },
        {QStringLiteral("4.txt"),  QByteArray("cut \xE2\x82")                       },
    };
    QStringList paths;
    for (const auto& [name, bytes] : files) {
        // Lives for one turn of the loop; its destructor closes the file, so the bytes are on disk
        // before the import reads them.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        paths.append(file.fileName());
    }
    // Placed second, so the test also shows that a file that can't be opened does not stop the
    // import of those after it.
    paths.insert(1, dir.filePath(QStringLiteral("missing.txt")));
    paths.append(dir.path()); // a folder is no file

    const QStringList texts = Export::importTexts(paths);
    ASSERT_EQ(texts.size(), 2);
    // CRLF and a lone CR both become LF, while the no-break space and the line separator U+2028
    // are text and stay. The byte order mark of the third file is dropped.
    EXPECT_EQ(texts[0], QString::fromUtf8("a = 1\nb = 2\nc\u00a0\u2028"));
    EXPECT_EQ(texts[1], QStringLiteral("with mark\n"));
}

TEST(ExportImport, ThreeFilesOneNotUtf8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeDialogs dialogs;
    const QByteArray contents[] = {"first\r\n", "\xC3\x28", "third"};
    for (int i = 0; i < 3; ++i) {
        QFile file(dir.filePath(QStringLiteral("%1.txt").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents[i]);
        dialogs.openAnswer.append(file.fileName());
    }
    // One shared log for the three callbacks, because their order matters as much as their number:
    // flush comes before the first add, and load follows the last.
    QStringList calls;
    auto flush = [&] { calls.append(QStringLiteral("flush")); };
    auto add = [&](const QString& text) { calls.append(QStringLiteral("add ") + text); };
    auto load = [&] { calls.append(QStringLiteral("load")); };
    // The return value counts the sheets added, not the files chosen: three files with one invalid
    // give 2.
    EXPECT_EQ(Export::importDocument(nullptr, flush, add, load, dialogs), 2);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("flush"), QStringLiteral("add first\n"),
                                  QStringLiteral("add third"), QStringLiteral("load")}));

    // 1.txt is the file with the invalid bytes from the loop above. Choosing it alone adds
    // nothing, but flush and load still run, unlike the cancelled panel further down, which calls
    // nothing.
    calls.clear();
    dialogs.openAnswer = {dir.filePath(QStringLiteral("1.txt"))}; // nothing readable: still shown
    EXPECT_EQ(Export::importDocument(nullptr, flush, add, load, dialogs), 0);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("flush"), QStringLiteral("load")}));

    calls.clear();
    dialogs.openAnswer.clear(); // cancelled
    EXPECT_EQ(Export::importDocument(nullptr, flush, add, load, dialogs), 0);
    EXPECT_TRUE(calls.isEmpty());
}

TEST(ExportEdits, ClearAndWrapAreOneUndoableEdit)
{
    QTextEdit editor;

    // With anchor equal to position there is no selection, and the command wraps the whole line of
    // the caret. Otherwise it wraps just the selected text, whichever end the caret is at.
    struct Row {
        const char* name;
        const char* text;
        int anchor, position; // the selection before the command
        const char* wrapped;
    };

    // Positions count characters with line breaks as one. In the first row "a = 1" and its break
    // take 0 to 5, so 8 lies inside "b + 2". In the fourth, 3 to 8 covers "+ 3", the break and
    // "4", so the brackets span two lines.
    const Row rows[] = {
        {"caret line",             "a = 1\nb + 2\nc", 8, 8, "a = 1\n(b + 2)\nc"},
        {"caret on the last line", "a\nlast",         3, 3, "a\n(last)"        },
        {"empty line",             "a\n\nb",          2, 2, "a\n()\nb"         },
        {"selection across lines", "12 + 3\n4",       3, 8, "12 (+ 3\n4)"      },
        {"backwards selection",    "5 * 6",           4, 0, "(5 * )6"          },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Setting plain text also resets the undo history, so the single undo below can only take
        // back the command under test.
        editor.setPlainText(QString::fromUtf8(row.text));
        QTextCursor cursor(editor.document());
        // The first call moves both ends, the second only the caret. Giving the editor the caret
        // before the anchor is how the backwards row gets its selection.
        cursor.setPosition(row.anchor);
        cursor.setPosition(row.position, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        ASSERT_TRUE(Export::wrapInParentheses(editor));
        EXPECT_EQ(editor.toPlainText(), QString::fromUtf8(row.wrapped));
        // One undo must remove both brackets, so the two insertions have to form a single edit
        // block.
        editor.undo();
        EXPECT_EQ(editor.toPlainText(), QString::fromUtf8(row.text));
    }

    editor.setPlainText(QStringLiteral("one\ntwo\nthree"));
    ASSERT_TRUE(Export::clearAll(editor));
    EXPECT_EQ(editor.toPlainText(), QString());
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("one\ntwo\nthree"));

    // Both commands must report false on a read-only editor and leave the text alone, even though
    // code can still change such a document.
    editor.setReadOnly(true);
    EXPECT_FALSE(Export::clearAll(editor));
    EXPECT_FALSE(Export::wrapInParentheses(editor));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("one\ntwo\nthree"));
}

TEST(ExportEdits, InTheSheetEditorOneUndoStepEach)
{
    Editor editor;
    int edits = 0;
    // Set before the first setText, yet only two edits are expected at the end: loading a text
    // does not count as an edit, while each command counts once.
    editor.onEdit = [&] { ++edits; };
    // The second line holds a no-break space, which QTextEdit's toPlainText would turn into an
    // ordinary one. Comparing text() after each step shows that it survives the commands and their
    // undo.
    editor.setText(QStringLiteral("2 + 3\nx\u00a0= 4"));
    QTextCursor caret(editor.document());
    caret.setPosition(1);
    editor.setTextCursor(caret);
    ASSERT_TRUE(Export::wrapInParentheses(editor));
    EXPECT_EQ(editor.text(), QStringLiteral("(2 + 3)\nx\u00a0= 4"));
    ASSERT_TRUE(Export::clearAll(editor));
    EXPECT_EQ(editor.text(), QString());
    EXPECT_EQ(edits, 2);
    // An empty sheet still has one empty line, hence one output.
    EXPECT_EQ(editor.outputs().size(), 1u); // evaluated again
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("(2 + 3)\nx\u00a0= 4"));
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("2 + 3\nx\u00a0= 4"));
}

TEST(ExportCopy, CaretLine)
{
    const std::vector<int> starts = {0, 6, 7, 15};
    const std::pair<int, int> rows[] = {
        {0,  0},
        {5,  0},
        {6,  1},
        {7,  2},
        {14, 2},
        {99, 3}
    };
    for (auto [location, line] : rows) {
        SCOPED_TRACE(location);
        EXPECT_EQ(Export::lineAt(starts, location), line);
    }
    // Without any line starts the answer is 0, not -1.
    EXPECT_EQ(Export::lineAt({}, 3), 0);
}

TEST(ExportCopy, ShareMenuOrder)
{
    QWidget parent;
    QStringList ran;
    // Only the first and last commands are given; the others stay empty functions, so the menu has
    // to check for that before it calls one.
    Export::ShareCommands commands;
    commands.copyAll = [&] { ran.append(QStringLiteral("copyAll")); };
    commands.print = [&] { ran.append(QStringLiteral("print")); };
    // Declared after the parent, so the menu is destroyed first and takes itself off the parent's
    // child list, which prevents a second deletion.
    std::unique_ptr<QMenu> menu(Export::shareMenu(&parent, commands));
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    EXPECT_EQ(titles, (QStringList{"Copy All", "Copy Results", "Copy Total", "-", "Export as Text…",
                                   "Export as Markdown…", "Export as CSV…", "Copy as Table", "-",
                                   "Print…"}));
    menu->actions().constFirst()->trigger();
    menu->actions().constLast()->trigger();
    menu->actions()[1]->trigger(); // a command the window did not give does nothing
    EXPECT_EQ(ran, (QStringList{QStringLiteral("copyAll"), QStringLiteral("print")}));
}

// The real panels, driven as a user would, once.
TEST(ExportDialogs, QtPanelsAndAlert)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file panel keeps its history in the user's settings: here, in the test's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QtDialogs dialogs;
    QStringList filters;
    QString selectedFilter;
    // Must be queued before savePath, which blocks in its own event loop. The timer fires inside
    // that loop, when the panel is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        filters = panel->nameFilters();
        selectedFilter = panel->selectedNameFilter();
        panel->setDirectory(dir.path());
        // Chosen without an extension; the expected path ends in Budget.md, so the panel has to
        // add the one belonging to the file kind.
        panel->selectFile(QStringLiteral("Budget"));
        // accept is protected in QFileDialog but public in QDialog. Being virtual, the call
        // through the base still runs the file dialog's own version.
        static_cast<QDialog*>(panel)->accept(); // QFileDialog::accept, as the Save button
    });
    std::optional<QString> path =
        dialogs.savePath(nullptr, Dialogs::FileKind::markdown, QStringLiteral("Budget.md"));
    EXPECT_EQ(filters,
              (QStringList{QStringLiteral("Text (*.txt)"), QStringLiteral("Markdown (*.md)"),
                           QStringLiteral("CSV (*.csv)")}));
    EXPECT_EQ(selectedFilter, QStringLiteral("Markdown (*.md)"));
    EXPECT_EQ(path, dir.filePath(QStringLiteral("Budget.md")));

    QWidget window;
    // Returns while the box is still open, which is why the box can be looked up afterwards as a
    // child of the window.
    dialogs.alert(&window, QStringLiteral("Failed"), QStringLiteral("/x/y.md"));
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Failed"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("/x/y.md"));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    box->close();
}

// Export, import and save elsewhere open in the folder a panel chose last, else the documents
// folder, never the working folder.
TEST(ExportDialogs, PanelsOpenInTheFolderChosenLast)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The folder has to exist, since canonicalPath gives an empty string for a missing one and the
    // comparisons below would then say nothing.
    ASSERT_TRUE(QDir().mkpath(documents));
    // The temporary folder may be reached through a symbolic link, so paths are compared in their
    // resolved form.
    const QString chosen = QFileInfo(dir.path()).canonicalFilePath();
    const QString sub = chosen + QStringLiteral("/sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    QFile sheet(chosen + QStringLiteral("/a.txt"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.close();
    // Starts from no remembered folder, so the first panel has to fall back to the documents.
    StoredSettings::dialogFolder.write({});
    QtDialogs dialogs;

    // Each panel: where it opened, then the user's answer (a folder and a file, or cancel).
    QString openedIn;
    // Arms the answer for the next panel, so it must be called before each one. Folder and file
    // are captured by value because the timer runs after this lambda has returned. The panel's
    // folder is noted before setDirectory changes it, and an empty folder stands for cancel.
    auto answer = [&](const QString& folder, const QString& file) {
        QTimer::singleShot(0, [&openedIn, folder, file] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr);
            openedIn = QDir(panel->directory()).canonicalPath();
            if (folder.isEmpty()) {
                panel->reject();
                return;
            }
            panel->setDirectory(folder);
            panel->selectFile(file);
            static_cast<QDialog*>(panel)->accept();
        });
    };

    // Each panel starts where the previous one ended: the open panel in the documents, the save
    // panel in chosen, the folder panel in sub. So the three share one stored folder.
    answer(chosen, QStringLiteral("a.txt"));
    EXPECT_EQ(dialogs.openPaths(nullptr), QStringList{chosen + QStringLiteral("/a.txt")});
    EXPECT_EQ(openedIn, QDir(documents).canonicalPath()) << "nothing chosen yet";
    EXPECT_EQ(StoredSettings::dialogFolder(), chosen);

    answer(sub, QStringLiteral("b.md"));
    EXPECT_EQ(dialogs.savePath(nullptr, Dialogs::FileKind::markdown, QStringLiteral("b.md")),
              sub + QStringLiteral("/b.md"));
    EXPECT_EQ(openedIn, chosen);

    answer({}, {});
    EXPECT_EQ(dialogs.folderPath(nullptr), std::nullopt);
    EXPECT_EQ(openedIn, sub);
    EXPECT_EQ(StoredSettings::dialogFolder(), sub) << "a cancelled panel changes nothing";

    // A folder that is gone, or a stored text that is no absolute path, opens the documents.
    for (const QString& stored : {chosen + QStringLiteral("/gone"), QStringLiteral("sub")}) {
        SCOPED_TRACE(stored.toStdString());
        StoredSettings::dialogFolder.write(stored);
        answer({}, {});
        EXPECT_EQ(dialogs.savePath(nullptr, Dialogs::FileKind::text, QStringLiteral("x.txt")),
                  std::nullopt);
        EXPECT_EQ(openedIn, QDir(documents).canonicalPath());
    }
    StoredSettings::dialogFolder.write({});
}

TEST(ExportPrint, PrintsToPdfThroughTheOneSharedPrinter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeDialogs dialogs;
    dialogs.pdf = dir.filePath(QStringLiteral("sheet.pdf"));

    dialogs.printAnswer = false;
    // The fake has already named the PDF file by now, but without a yes nothing may be painted, so
    // no file appears.
    EXPECT_FALSE(Export::printSheet(nullptr, fixture(true), dialogs));
    EXPECT_FALSE(QFile::exists(dialogs.pdf));

    dialogs.printAnswer = true;
    EXPECT_TRUE(Export::printSheet(nullptr, fixture(true), dialogs));
    EXPECT_TRUE(contentOf(dialogs.pdf).startsWith("%PDF"));
    // The same printer object is handed out each time, so choices made in one print panel are
    // still there for the next.
    EXPECT_EQ(&Export::printer(), &Export::printer());
    EXPECT_EQ(Export::printer().outputFileName(), dialogs.pdf); // the settings stay
}

// A clock of its own for the flash's restores: run(ms) advances it and runs what fell due.
struct FakeLater {
    struct Task {
        // An absolute time on this clock, not a delay.
        int due;
        std::function<void()> run;
    };

    int now = 0;
    std::vector<Task> tasks;

    // Sorting is stable, so tasks due at the same moment run in the order they were set. Each task
    // is copied out and erased before it runs, so it may add another without upsetting the loop.
    // The clock stands at its final time while the tasks run.
    void advance(int ms)
    {
        now += ms;
        std::stable_sort(tasks.begin(), tasks.end(),
                         [](const Task& a, const Task& b) { return a.due < b.due; });
        while (!tasks.empty() && tasks.front().due <= now) {
            Task task = tasks.front();
            tasks.erase(tasks.begin());
            task.run();
        }
    }
};

TEST(ExportCopy, TotalFlashesAndComesBack)
{
    QString footer = QStringLiteral("Total 12");
    std::vector<QString> shown;
    FooterFlash flash([&] { return footer; },
                      [&](const QString& text) {
                          footer = text;
                          shown.push_back(text);
                      });
    FakeLater later;
    // Replaces the real timer, turning the delay into a due time on the fake clock. The context
    // object is not needed here, as flash outlives the calls to advance.
    flash.setLater([&](int ms, QObject*, std::function<void()> task) {
        later.tasks.push_back({later.now + ms, std::move(task)});
    });

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The counter is shared by the whole program, so only the difference is tested.
    const int beeps = Beep::count();
    EXPECT_FALSE(Export::copyTotal(std::nullopt, QStringLiteral("12"), flash));
    EXPECT_EQ(Beep::count(), beeps + 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(shown.empty());

    // Two copies 0.2 s apart: the first restore brings the total back, the second finds the
    // footer no longer flashing and leaves it.
    EXPECT_TRUE(Export::copyTotal(QStringLiteral("12"), QStringLiteral("12.0"), flash));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("12.0"));
    later.advance(200);
    // The footer reads Copied at this point. The flash must keep the earlier Total 12 as the text
    // to restore, or it would bring back its own message.
    EXPECT_TRUE(Export::copyTotal(QStringLiteral("12"), std::nullopt, flash));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("12"));
    // The clock reaches 699 here and 700 one step later, when the first restore falls due. The
    // second is due at 900 and adds no entry to shown.
    later.advance(499);
    EXPECT_EQ(footer, QStringLiteral("Copied"));
    later.advance(1);
    EXPECT_EQ(footer, QStringLiteral("Total 12"));
    later.advance(1000);
    EXPECT_EQ(footer, QStringLiteral("Total 12"));
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("Copied"), QStringLiteral("Copied"),
                                           QStringLiteral("Total 12")}));

    // A new total during the flash stays.
    EXPECT_TRUE(Export::copyTotal(QStringLiteral("12"), std::nullopt, flash));
    footer = QStringLiteral("Total 13");
    later.advance(700);
    EXPECT_EQ(footer, QStringLiteral("Total 13"));
}

TEST(ExportCopy, FlashRestoresOnTheEventLoop)
{
    QString footer = QStringLiteral("Total 1");
    // Created with new so the test can end its life at a chosen moment. The lambdas refer to
    // footer, which is declared first and outlives the object.
    auto* flash =
        new FooterFlash([&] { return footer; }, [&](const QString& text) { footer = text; });
    flash->flash(QStringLiteral("Copied"));
    delete flash; // a restore after its owner is gone never runs
    QCoreApplication::processEvents();
    EXPECT_EQ(footer, QStringLiteral("Copied"));
}

} // namespace
} // namespace tamsu::app
