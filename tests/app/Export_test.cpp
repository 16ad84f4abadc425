#include "app/platform/Beep.h"
#include "app/platform/Dialogs.h"
#include "app/shell/Export.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <map>

namespace tamsu::app {
namespace {

LineOutput result(const char16_t* display, const char16_t* copy)
{
    LineOutput out;
    out.display = display;
    out.copy = copy;
    return out;
}

const LineOutput none;

// Answers the panels in place of the user and records what the commands asked.
class FakeDialogs : public Dialogs {
public:
    std::optional<QString> savePath(QWidget*, FileKind kind, const QString& name) override
    {
        askedKind = kind;
        askedName = name;
        return saveAnswer;
    }

    QStringList openPaths(QWidget*) override { return openAnswer; }

    bool print(QWidget*, QPrinter& printer) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return printAnswer;
    }

    void alert(QWidget*, const QString& text, const QString& informative) override
    {
        alerts.append(text + u'|' + informative);
    }

    std::optional<QString> saveAnswer;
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
    sheet.text = QStringLiteral("rent = 1200.5\n\n# Notes\n3 | 5\nsee below\n  #7 * 2\n");
    sheet.outputs = {result(u"1,200.5", u"1200.5"), none, none, result(u"7 |\n8", u"7"), none,
                     result(u"14", u"14"),          none};
    if (withTotal) {
        sheet.totalDisplay = QStringLiteral("1,221.5");
        sheet.totalCopy = QStringLiteral("1221.5");
    }
    return sheet;
}

TEST(ExportFormats, EveryFormatAsBytes)
{
    SheetContent quoted;
    quoted.text = QStringLiteral("price\t \"x\"\n  a = 2  ");
    quoted.outputs = {result(u"1.234,5", u"1.234,5"), result(u"2", u"2")};

    SheetContent noResults;
    noResults.text = QStringLiteral("hello\n# x\n");
    noResults.outputs = {none, none, none};

    SheetContent shortOutputs; // an evaluation older than the text: pairing stops early
    shortOutputs.text = QStringLiteral("1\n2\n3");
    shortOutputs.outputs = {result(u"1", u"1")};

    struct Row {
        const char* name;
        SheetContent sheet;
        QString (*format)(const SheetContent&);
        const char* bytes;
    };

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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.format(row.sheet).toUtf8(), QByteArray(row.bytes));
    }

    SheetContent empty;
    empty.text = QStringLiteral("\n# only");
    empty.outputs = {none, none};
    EXPECT_EQ(Export::markdown(empty, QStringLiteral("T"), QStringLiteral("Total")).toUtf8(),
              QByteArray("# T\n\n| | |\n|---|---:|\n"));
}

TEST(ExportFormats, FileTextAndNames)
{
    SheetContent sheet = fixture(true);
    EXPECT_EQ(Export::fileText(Dialogs::FileKind::text, sheet, QStringLiteral("x")), sheet.text);
    EXPECT_EQ(Export::suggestedName(QStringLiteral("Trip"), Dialogs::FileKind::text),
              QStringLiteral("Trip.txt"));
    EXPECT_EQ(Export::suggestedName(QStringLiteral("Trip"), Dialogs::FileKind::markdown),
              QStringLiteral("Trip.md"));
    EXPECT_EQ(Export::suggestedName(QStringLiteral("Trip"), Dialogs::FileKind::csv),
              QStringLiteral("Trip.csv"));
}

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

    // Cancelled: nothing written, nothing said.
    EXPECT_FALSE(Export::exportSheet(nullptr, Dialogs::FileKind::markdown, sheet,
                                     QStringLiteral("Rent ü"), dialogs));
    EXPECT_EQ(dialogs.askedKind, Dialogs::FileKind::markdown);
    EXPECT_EQ(dialogs.askedName, QStringLiteral("Rent ü.md"));
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    const QString target = dir.filePath(QStringLiteral("out.txt"));
    dialogs.saveAnswer = target;
    ASSERT_TRUE(
        Export::exportSheet(nullptr, Dialogs::FileKind::text, sheet, QStringLiteral("R"), dialogs));
    EXPECT_EQ(contentOf(target), sheet.text.toUtf8());

    // A folder that is not there: the failure is reported and no file or remnant is left.
    dialogs.saveAnswer = dir.filePath(QStringLiteral("gone/out.csv"));
    EXPECT_FALSE(
        Export::exportSheet(nullptr, Dialogs::FileKind::csv, sheet, QStringLiteral("R"), dialogs));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(dialogs.alerts[0].endsWith(dir.filePath(QStringLiteral("gone/out.csv"))));

    // A read-only folder keeps its old file whole.
    QDir().mkdir(dir.filePath(QStringLiteral("ro")));
    const QString kept = dir.filePath(QStringLiteral("ro/kept.txt"));
    ASSERT_TRUE(Export::writeText(kept, QStringLiteral("old")));
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
    dialogs.saveAnswer = kept;
    bool written =
        Export::exportSheet(nullptr, Dialogs::FileKind::text, sheet, QStringLiteral("R"), dialogs);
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
    const std::map<QString, QByteArray> files = {
        {QStringLiteral("1.txt"),  QByteArray("a = 1\r\nb = 2\rc\u00a0\xe2\x80\xa8")},
        {QStringLiteral("2.txt"),  QByteArray("bad \xC3\x28 byte")                  },
        {QStringLiteral("3.numi"), QByteArray("\xEF\xBB\xBFwith mark\n")            },
        {QStringLiteral("4.txt"),  QByteArray("cut \xE2\x82")                       },
    };
    QStringList paths;
    for (const auto& [name, bytes] : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        paths.append(file.fileName());
    }
    paths.insert(1, dir.filePath(QStringLiteral("missing.txt")));
    paths.append(dir.path()); // a folder is no file

    const QStringList texts = Export::importTexts(paths);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QString::fromUtf8("a = 1\nb = 2\nc\u00a0\u2028"));
    EXPECT_EQ(texts[1], QStringLiteral("with mark\n"));
}

TEST(ExportPrint, PrintsToPdfThroughTheOneSharedPrinter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeDialogs dialogs;
    dialogs.pdf = dir.filePath(QStringLiteral("sheet.pdf"));

    dialogs.printAnswer = false;
    EXPECT_FALSE(Export::printSheet(nullptr, fixture(true), dialogs));
    EXPECT_FALSE(QFile::exists(dialogs.pdf));

    dialogs.printAnswer = true;
    EXPECT_TRUE(Export::printSheet(nullptr, fixture(true), dialogs));
    EXPECT_TRUE(contentOf(dialogs.pdf).startsWith("%PDF"));
    EXPECT_EQ(&Export::printer(), &Export::printer());
    EXPECT_EQ(Export::printer().outputFileName(), dialogs.pdf); // the settings stay
}

// A clock of its own for the flash's restores: run(ms) advances it and runs what fell due.
struct FakeLater {
    struct Task {
        int due;
        std::function<void()> run;
    };

    int now = 0;
    std::vector<Task> tasks;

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
    flash.setLater([&](int ms, QObject*, std::function<void()> task) {
        later.tasks.push_back({later.now + ms, std::move(task)});
    });

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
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
    EXPECT_TRUE(Export::copyTotal(QStringLiteral("12"), std::nullopt, flash));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("12"));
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
    auto* flash =
        new FooterFlash([&] { return footer; }, [&](const QString& text) { footer = text; });
    flash->flash(QStringLiteral("Copied"));
    delete flash; // a restore after its owner is gone never runs
    QCoreApplication::processEvents();
    EXPECT_EQ(footer, QStringLiteral("Copied"));
}

} // namespace
} // namespace tamsu::app
