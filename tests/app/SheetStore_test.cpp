// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/support/SheetFixture.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <gmock/gmock.h>
#include <mutex>
#include <thread>

namespace tamsu::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

class SheetStoreTest : public SheetFolders {};

// Formats ------------------------------------------------------------------------------------

TEST_F(SheetStoreTest, FirstStartWritesTheSampleAndAnIndexByteForByte)
{
    struct Row {
        const char* language;
        size_t characters;
        size_t bytes;
    };

    for (const Row& row : {
             Row{"en", 175, 177},
             Row{"ro", 201, 215},
             Row{"de", 175, 177}
    }) {
        SCOPED_TRACE(row.language);
        fs::remove_all(support);
        Prefs::shared().set("language", row.language);
        SheetStore store;
        ASSERT_EQ(store.sheets().size(), 1u);
        const SheetStore::Sheet sheet = store.current();
        EXPECT_EQ(sheet.text.size(), static_cast<qsizetype>(row.characters));
        EXPECT_EQ(sheet.text, SheetStore::sampleText(row.language));
        EXPECT_TRUE(SheetStore::parseID(sheet.id) == sheet.id); // upper case, 36 characters
        const std::optional<std::string> file = fileBytes(local / (str(sheet.id) + ".txt"));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), row.bytes);
        EXPECT_EQ(*file, str(sheet.text)); // no byte-order mark, no final line break
        EXPECT_EQ(fileBytes(local / "index.json"), indexJson({sheet.id}, sheet.id));
        EXPECT_EQ(fileBytes(local / "index.json")->size(), 99u);
        EXPECT_EQ(sheet.modified, modifiedOf(local / (str(sheet.id) + ".txt")));
    }
    EXPECT_TRUE(SheetStore::sampleText("en").startsWith(u"# Tamsu\n\nRent: 1200 USD\n"));
    EXPECT_TRUE(SheetStore::sampleText("ro").endsWith(u"\n255 \u00EEn hex"));
}

TEST_F(SheetStoreTest, TheIndexOfTwoSheetsIsTheFixture)
{
    putSheets(local,
              {
                  {idA, "one"},
                  {idB, "two"}
    },
              idA);
    SheetStore store;
    store.select(idB);
    EXPECT_EQ(*fileBytes(local / "index.json"),
              "{\"order\":[\"3F2504E0-4F89-41D3-9A0C-0305E82C3301\",\"7C9E6679-7425-40DE-944B-"
              "E07FC1F90AE7\"],\"current\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\"}");
    EXPECT_EQ(fileBytes(local / "index.json")->size(), 138u);
}

TEST_F(SheetStoreTest, TextsGoToDiskExactly)
{
    putSheets(local,
              {
                  {idA, "x"}
    },
              idA);
    SheetStore store;
    for (const QString& text : {QStringLiteral("a\u00A0b\u2028c\nd"), QStringLiteral("line\n"),
                                QStringLiteral(""), QStringLiteral("\u00E9 \U0001F600")}) {
        SCOPED_TRACE(str(text));
        store.updateCurrent(text);
        EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), str(text));
    }
}

// A long text is encoded in pieces: a pair of surrogates, or a lone one, where a piece ends
// reads as it does in the whole text.
TEST_F(SheetStoreTest, LongTextsGoToDiskAsTheirUtf8)
{
    putSheets(local,
              {
                  {idA, "x"}
    },
              idA);
    SheetStore store;
    const QString run(16 * 1024 - 1, u'a');
    const QString high(QChar(0xD83D));
    for (const QString& text :
         {run + QStringLiteral("\U0001F600") + run + u"\u00E9"_qs, run + high + u"b"_qs, run + high,
          QString(40'000, u'\u00E9') + QStringLiteral("\U0001F600")}) {
        SCOPED_TRACE(text.size());
        store.updateCurrent(text);
        EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), text.toUtf8().toStdString());
    }
}

// Only where the texts differ is normalized; what surrounds it cannot change the answer.
TEST_F(SheetStoreTest, TextsAreTheSameWhenCanonicallyEquivalent)
{
    struct Row {
        QString a;
        QString b;
        bool same;
    };

    const QString e = u"e\u0301"_qs; // e and a combining acute: the same as \u00E9
    for (const Row& row : {
             Row{u"caf\u00E9 = 3"_qs,    u"caf"_qs + e + u" = 3"_qs, true },
             Row{u"x\u00E9"_qs,          u"x"_qs + e,                true },
             Row{u"\u00E9"_qs,           e,                          true },
             Row{u"a = 1\nb"_qs,         u"a = 12\nb"_qs,            false},
             Row{u"e"_qs,                e,                          false},
             Row{u"ab"_qs,               u"abb"_qs,                  false},
             Row{u"e\u0301\u0323"_qs,    u"e\u0323\u0301"_qs,        true },
             Row{u"e\u0301\u0323 x"_qs,  u"e\u0323\u0301 y"_qs,      false},
             Row{u"\u1100\u1161"_qs,     u"\uAC00"_qs,               true },
             Row{u"k \u1100\u1161 k"_qs, u"k \uAC00 k"_qs,           true },
             Row{u""_qs,                 u""_qs,                     true },
    }) {
        SCOPED_TRACE(str(row.a) + " / " + str(row.b));
        EXPECT_EQ(SheetStore::sameText(row.a, row.b), row.same);
        EXPECT_EQ(SheetStore::sameText(row.b, row.a), row.same);
    }
}

TEST_F(SheetStoreTest, IdentifiersAreReadStrictly)
{
    struct Row {
        const char* text;
        const char* id; // nullptr: not an identifier
    };

    const Row rows[] = {
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301",   "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301",   "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
        {"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}", nullptr                               },
        {"3F2504E04F8941D39A0C0305E82C3301",       nullptr                               },
        {"3F2504E0-4F89-41D3-9A0C-0305E82C330",    nullptr                               },
        {"3F2504E0-4F89-41D3-9A0C-0305E82C33011",  nullptr                               },
        {"3F2504E0-4F89-41D3-9A0C_0305E82C3301",   nullptr                               },
        {"3G2504E0-4F89-41D3-9A0C-0305E82C3301",   nullptr                               },
        {" 3F2504E0-4F89-41D3-9A0C-0305E82C330",   nullptr                               },
        {"",                                       nullptr                               },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<QString> id = SheetStore::parseID(QString::fromUtf8(row.text));
        EXPECT_EQ(id.has_value(), row.id != nullptr);
        if (id && row.id) {
            EXPECT_EQ(str(*id), row.id);
        }
    }
}

TEST_F(SheetStoreTest, Titles)
{
    Prefs::shared().set("language", "de");
    const QString untitled = L10n::t(u"untitled"_qs);
    EXPECT_EQ(untitled, L10n::t(u"untitled"_qs, u"de"_qs));

    struct Row {
        QString text;
        QString title; // empty: the fallback
    };

    // clang-format off
    const Row rows[] = {
        {u"## Budget:"_qs, u"Budget"_qs},
        {u"#   Budget"_qs, u"Budget"_qs},
        {u"Budget :"_qs, u"Budget "_qs},
        {u"::"_qs, u":"_qs},
        {u"#"_qs, QString()},
        {u"#:"_qs, QString()},
        {u""_qs, QString()},
        {u"  \n\t\n"_qs, QString()},
        {QString(45, u'a'), QString(40, u'a')},
        // A cut that ends in blanks ends at the word; a title not cut keeps its blank.
        {QString(39, u'b') + u"  tail"_qs, QString(39, u'b')},
        {QString(30, u'c') + u"\t\u3000        tail"_qs, QString(30, u'c')},
        {QString(38, u'd') + u" :"_qs, QString(38, u'd') + u" "_qs},
        {u"\n   \n\u3000\n  Rent: 5\nnext"_qs, u"Rent: 5"_qs},
        {u"\u00A0 # x"_qs, u"x"_qs},
        {u"a\r"_qs, u"a\r"_qs}, // a line break is not trimmed
        {QString(39, u'e') + u"e\u0301e\u0301"_qs, QString(39, u'e') + u"e\u0301"_qs},
        // Characters of many code units each, and a first line of a million characters.
        {u"o\u0308\u0301\u0323\u0324\u0325\u0326\u0327\u0328\u0329"_qs.repeated(41),
         u"o\u0308\u0301\u0323\u0324\u0325\u0326\u0327\u0328\u0329"_qs.repeated(40)},
        {u"1+"_qs.repeated(500000), u"1+"_qs.repeated(20)},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(str(row.text));
        EXPECT_EQ(SheetStore::title(row.text), row.title.isEmpty() ? untitled : row.title);
    }
}

// Loading ------------------------------------------------------------------------------------

TEST_F(SheetStoreTest, LoadingFollowsTheIndex)
{
    struct Row {
        const char* name;
        std::vector<std::pair<QString, std::string>> files; // text "-": no file
        std::string index;
        Strings ids;
        QString current;
    };

    const std::string bad = "\xC3\x28";
    const std::vector<Row> rows = {
        {"all files",
         {{idA, "a"}, {idB, "b"}, {idC, "c"}},
         indexJson({idA, idB, idC},                                                    idB),
         {str(idA), str(idB), str(idC)},
         idB},
        {"second missing",
         {{idA, "a"}, {idB, "-"}, {idC, "c"}},
         indexJson({idA, idB, idC},                                         idC),
         {str(idA), str(idC)},
         idC},
        {"current missing",
         {{idA, "a"}, {idB, "-"}, {idC, "c"}},
         indexJson({idA, idB, idC},                                                      idB),
         {str(idA), str(idC)},
         idA},
        {"second not UTF-8",
         {{idA, "a"}, {idB, bad}, {idC, "c"}},
         indexJson({idA, idB, idC},                                                                        idA),
         {str(idA), str(idB), str(idC)},
         idA},
        {"cut-off sequence",
         {{idA, "a"}, {idB, "b\xC3"}},
         indexJson({idA, idB},                                                                          idA),
         {str(idA), str(idB)},
         idA},
        {"file not in the order",       {{idA, "a"}, {idB, "b"}},                       indexJson({idB},                                                         idB),{str(idB)},                                                                                                                idB},
        {"current not in the order",
         {{idA, "a"}, {idB, "b"}},
         indexJson({idA, idB},idC),
         {str(idA), str(idB)},
         idA},
        {"listed twice",
         {{idA, "a"}, {idB, "b"}},
         indexJson({idA, idB, idA},                                                         idA),
         {str(idA), str(idB)},
         idA},
        {"lower-case index",
         {{idA, "a"}},
         indexJson({idA.toLower()},                                                     idA.toLower()),
         {str(idA)},
         idA},
        {"further members",
         {{idA, "a"}},
         "{\"current\":\"" + str(idA) + "\",\"x\":1,\"order\":[\"" + str(idA) + "\"]}",
         {str(idA)},
         idA                                                                                           },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(local);
        for (const auto& [id, text] : row.files) {
            if (text != "-")
                putFile(local / (str(id) + ".txt"), text);
        }
        putFile(local / "index.json", row.index);
        auto files = std::make_shared<RecordingFiles>();
        SheetStore store(files);
        EXPECT_EQ(idsOf(store), row.ids);
        EXPECT_EQ(store.currentID(), row.current);
        EXPECT_THAT(files->log, IsEmpty());
    }
}

TEST_F(SheetStoreTest, ALowerCaseTwinIsTheSameSheet)
{
    putFile(local / (str(idA.toLower()) + ".txt"), "twin");
    putFile(local / "index.json", indexJson({idA}, idA));
    SheetStore store;
    ASSERT_THAT(idsOf(store), ElementsAre(str(idA)));
    EXPECT_EQ(store.current().text, u"twin");
    store.updateCurrent(u"edited"_qs);
    EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "edited");
}

// A lost or damaged index must not hide the sheets still in the folder.
TEST_F(SheetStoreTest, ADamagedIndexIsRebuiltFromTheSheetFiles)
{
    const std::string a = str(idA), b = str(idB);
    const std::vector<std::pair<const char*, std::optional<std::string>>> indexes = {
        {"missing",                                                      std::nullopt                                              },
        {"empty",                                                        ""                                                        },
        {"truncated",                                                    indexJson({idA, idB},                                       idA).substr(0, 50)},
        {"no current",                                                           "{\"order\":[\"" + a + "\"]}"                                                                                                                    },
        {"no order","{\"current\":\"" + a + "\"}"},
        {"not an identifier",                                                           "{\"order\":[\"" + a + "\",\"x\"],\"current\":\"" + a + "\"}"                                                                                                                                                                                                        },
        {"braces","{\"order\":[\"{" + a + "}\"],\"current\":\"{" + a + "}\"}"},
        {"order not an array",                                                             "{\"order\":\"" + a + "\",\"current\":\"" + a + "\"}"                                                                                                                                                                                                                                                                                                                              },
        {"empty order","{\"order\":[],\"current\":\"" + a + "\"}"},
        {"not an object",                                                                        "[1,2]"                                                                                                                                                                                                                                                                                                                                                                                                                                                         },
    };
    for (const auto& [name, index] : indexes) {
        SCOPED_TRACE(name);
        fs::remove_all(local);
        putFile(local / (a + ".txt"), "older");
        putFile(local / (b + ".txt"), "newest");
        putFile(local / (str(idC) + ".txt"), "middle");
        putFile(local / "notes.txt", "not a sheet");
        setModified(local / (a + ".txt"), longAgo);
        setModified(local / (b + ".txt"), longAgo + 20);
        setModified(local / (str(idC) + ".txt"), longAgo + 10);
        if (index)
            putFile(local / "index.json", *index);
        SheetStore store;
        EXPECT_THAT(textsOf(store), ElementsAre("older", "middle", "newest"));
        EXPECT_EQ(store.currentID(), idB);
        EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA, idC, idB}, idB));
    }
}

TEST_F(SheetStoreTest, WithNoSheetAnywhereTheLegacyDocumentOrTheSampleComesFirst)
{
    putFile(local / "index.json", "garbage");
    putFile(local / "notes.txt", "not a sheet");
    putFile(support / "document.txt", "old document\n");
    {
        SheetStore store;
        ASSERT_EQ(store.sheets().size(), 1u);
        EXPECT_EQ(store.current().text, u"old document\n");
        EXPECT_EQ(fileBytes(support / "document.txt"), "old document\n");
        EXPECT_EQ(fileBytes(local / "index.json"),
                  indexJson({store.currentID()}, store.currentID()));
    }
    // An old document with bytes that are not UTF-8 is still the user's: shown, not replaced.
    fs::remove_all(local);
    putFile(support / "document.txt", "\xFF\xFE bad");
    SheetStore store;
    EXPECT_EQ(store.current().text, u"\uFFFD\uFFFD bad");
    EXPECT_EQ(fileBytes(support / "document.txt"), "\xFF\xFE bad");
}

TEST_F(SheetStoreTest, BlankSheetsOtherThanTheCurrentOneGoAtStart)
{
    putSheets(local,
              {
                  {idA, "  \n\n "       },
                  {idB, "b"             },
                  {idC, "\t\u2028\u3000"},
                  {idD, " \n"           }
    },
              idD);
    auto files = std::make_shared<RecordingFiles>();
    SheetStore store(files);
    EXPECT_THAT(idsOf(store), ElementsAre(str(idB), str(idD)));
    EXPECT_EQ(store.currentID(), idD);
    EXPECT_THAT(files->named(), ElementsAre("remove A", "remove C", "write index.json"));
    EXPECT_FALSE(fs::exists(local / (str(idA) + ".txt")));
    EXPECT_TRUE(fs::exists(local / (str(idD) + ".txt")));
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idB, idD}, idD));
}

// Operations ---------------------------------------------------------------------------------

TEST_F(SheetStoreTest, OperationsDoTheirFileWorkInOrder)
{
    using Op = std::function<void(SheetStore&)>;

    struct Row {
        const char* name;
        std::vector<std::pair<QString, std::string>> sheets;
        QString current;
        Op op;
        Strings texts;   // the list afterwards ("*": the new sheet)
        QString after;   // current afterwards (empty: the new sheet)
        Strings fileLog; // the file work
    };

    const std::vector<Row> rows = {
        {"select unknown",
         {{idA, "a"}, {idB, "b"}},
         idA, [](SheetStore& s) { s.select(idD); },
         {"a", "b"},
         idA, {}                                                          },
        {"select current",
         {{idA, "a"}, {idB, "b"}},
         idA, [](SheetStore& s) { s.select(idA); },
         {"a", "b"},
         idA, {"write index.json"}                                        },
        {"select other",
         {{idA, "a"}, {idB, "b"}},
         idA, [](SheetStore& s) { s.select(idB); },
         {"a", "b"},
         idB, {"write index.json"}                                        },
        {"select away from blank",
         {{idA, " \n "}, {idB, "b"}},
         idA, [](SheetStore& s) { s.select(idB); },
         {"b"},
         idB, {"remove A", "write index.json", "write index.json"}        },
        {"add after blank current",
         {{idA, "a"}, {idB, ""}, {idC, "c"}},
         idB, [](SheetStore& s) { s.add(u"x"_qs); },
         {"a", "*", "c"},
         {},
         {"remove B", "write index.json", "write new", "write index.json"}},
        {"add in the middle",
         {{idA, "a"}, {idB, "b"}},
         idA, [](SheetStore& s) { s.add(QString()); },
         {"a", "*", "b"},
         {},
         {"write new", "write index.json"}                                },
        {"add at the end",
         {{idA, "a"}, {idB, "b"}},
         idB, [](SheetStore& s) { s.add(QString()); },
         {"a", "b", "*"},
         {},
         {"write new", "write index.json"}                                },
        {"delete current in the middle",
         {{idA, "a"}, {idB, "b"}, {idC, "c"}},
         idB, [](SheetStore& s) { s.remove(idB); },
         {"a", "c"},
         idC, {"remove B", "write index.json"}                            },
        {"delete current last",
         {{idA, "a"}, {idB, "b"}, {idC, "c"}},
         idC, [](SheetStore& s) { s.remove(idC); },
         {"a", "b"},
         idB, {"remove C", "write index.json"}                            },
        {"delete other",
         {{idA, "a"}, {idB, "b"}, {idC, "c"}},
         idC, [](SheetStore& s) { s.remove(idA); },
         {"b", "c"},
         idC, {"remove A", "write index.json"}                            },
        {"delete keeps blank sheets",
         {{idA, "a"}, {idB, " "}, {idC, "c"}},
         idB, [](SheetStore& s) { s.remove(idA); },
         {" ", "c"},
         idB, {"remove A", "write index.json"}                            },
        {"delete unknown",
         {{idA, "a"}, {idB, "b"}},
         idA, [](SheetStore& s) { s.remove(idD); },
         {"a", "b"},
         idA, {}                                                          },
        {"delete the only sheet",
         {{idA, "a"}},
         idA, [](SheetStore& s) { s.remove(idA); },
         {""},
         {},
         {"remove A", "write new", "write index.json", "write index.json"}},
        {"update with the same text",
         {{idA, "a"}, {idB, "b"}},
         idB, [](SheetStore& s) { s.updateCurrent(u"b"_qs); },
         {"a", "b"},
         idB, {}                                                          },
        {"update with a decomposed accent",
         {{idA, "\xC3\xA9"}},
         idA, [](SheetStore& s) { s.updateCurrent(u"e\u0301"_qs); },
         {"\xC3\xA9"},
         idA, {}                                                          },
        {"update with a new text",
         {{idA, "a"}, {idB, "b"}},
         idB, [](SheetStore& s) { s.updateCurrent(u"b2"_qs); },
         {"a", "b2"},
         idB, {"write B"}                                                 },
        {"update of a blank current",
         {{idA, "a"}, {idB, "b"}},
         idB, [](SheetStore& s) { s.updateCurrent(u"  "_qs); },
         {"a", "  "},
         idB, {"write B"}                                                 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(local);
        putSheets(local, row.sheets, row.current);
        auto files = std::make_shared<RecordingFiles>();
        SheetStore store(files);
        ASSERT_THAT(files->log, IsEmpty());
        const std::vector<QString> before = [&] {
            std::vector<QString> ids;
            for (const auto& sheet : store.sheets())
                ids.push_back(sheet.id);
            return ids;
        }();
        row.op(store);
        Strings texts;
        QString added;
        for (const SheetStore::Sheet& sheet : store.sheets()) {
            const bool isNew = std::find(before.begin(), before.end(), sheet.id) == before.end();
            texts.push_back(isNew && row.texts != Strings{""} ? "*" : str(sheet.text));
            if (isNew)
                added = sheet.id;
        }
        EXPECT_EQ(texts, row.texts);
        EXPECT_EQ(store.currentID(), row.after.isEmpty() ? added : row.after);
        EXPECT_EQ(files->named(), row.fileLog);
        // Disk and memory agree after every operation.
        std::vector<QString> ids;
        for (const SheetStore::Sheet& sheet : store.sheets()) {
            ids.push_back(sheet.id);
            EXPECT_EQ(fileBytes(local / (str(sheet.id) + ".txt")), str(sheet.text));
            EXPECT_EQ(sheet.modified, modifiedOf(local / (str(sheet.id) + ".txt")));
        }
        EXPECT_EQ(fileBytes(local / "index.json"), indexJson(ids, store.currentID()));
    }
}

TEST_F(SheetStoreTest, CurrentFallsBackToTheFirstSheet)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idB);
    SheetStore store;
    EXPECT_EQ(store.currentIndex(), 1);
    EXPECT_EQ(store.current().text, u"b");
    const SheetStore::Sheet added = store.add(u"new"_qs);
    EXPECT_EQ(added.text, u"new");
    EXPECT_EQ(store.currentIndex(), 2);
    EXPECT_EQ(added.modified, modifiedOf(local / (str(added.id) + ".txt")));
}

// Fidelity -------------------------------------------------------------------------------------

// What a file holds, the text it shows, and that it is left as it is until the text changes:
// a save of the same text (an untouched sheet at quit) writes nothing.
TEST_F(SheetStoreTest, ASheetFileIsReadAsTheEditorShowsItAndLeftUntilEdited)
{
    struct Row {
        const char* name;
        std::string bytes;
        QString text;
    };

    const std::vector<Row> rows = {
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "2 + 2\n3",                            u"2 + 2\n3"_qs   },
        {"only a mark",         "\xEF\xBB\xBF", u""_qs           },
        {"two marks",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "x",                                   u"x"_qs          },
        {"CRLF",                "a\r\nb\r\n",   u"a\nb\n"_qs     },
        {"CR",                  "a\rb",         u"a\nb"_qs       },
        {"mark and CRLF",
         "\xEF\xBB\xBF"
         "a\r\nb",                              u"a\nb"_qs       },
        {"invalid byte",        "5 \xFF km",    u"5 \uFFFD km"_qs},
        {"cut-off sequence",    "caf\xC3",      u"caf\uFFFD"_qs  },
        {"no-break space kept",
         "1\xC2\xA0"
         "000",                                 u"1\u00A0"
         "000"_qs                                 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(local);
        putSheets(local,
                  {
                      {idA, row.bytes},
                      {idB, "b"      }
        },
                  idA);
        auto files = std::make_shared<RecordingFiles>();
        SheetStore store(files);
        ASSERT_EQ(idsOf(store), (Strings{str(idA), str(idB)}));
        EXPECT_EQ(store.current().text, row.text);
        store.updateCurrent(row.text);
        store.saveNow();
        EXPECT_THAT(files->log, IsEmpty());
        EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), row.bytes);
        EXPECT_EQ(modifiedOf(local / (str(idA) + ".txt")), longAgo);

        // An edit writes the text as it is now: UTF-8 without a mark, "\n" line ends.
        store.updateCurrent(row.text + u'!');
        EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), str(row.text + u'!'));
    }
}

TEST_F(SheetStoreTest, TheFirstSheetFromALegacyFileLosesItsMark)
{
    putFile(support / "document.txt", "\xEF\xBB\xBF"
                                      "Rent: 1200\r\n");
    SheetStore store;
    EXPECT_EQ(store.current().text, u"Rent: 1200\n");
    EXPECT_EQ(fileBytes(local / (str(store.currentID()) + ".txt")), "Rent: 1200\n");
}

// Permissions ----------------------------------------------------------------------------------

mode_t modeOf(const fs::path& path)
{
    struct stat info {};

    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(SheetStoreTest, NewSheetsAndFoldersAreTheUsersAlone)
{
    // The umask of many desktops; it takes nothing from 0600 or 0700.
    const mode_t before = ::umask(022);
    {
        SheetStore store;
        store.add(u"second"_qs);
        EXPECT_EQ(modeOf(support), 0700u);
        EXPECT_EQ(modeOf(local), 0700u);
        for (const SheetStore::Sheet& sheet : store.sheets())
            EXPECT_EQ(modeOf(local / (str(sheet.id) + ".txt")), 0600u) << str(sheet.text);
        EXPECT_EQ(modeOf(local / "index.json"), 0600u);
    }
    ::umask(before);
}

TEST_F(SheetStoreTest, SavingKeepsTheModeOfTheFileItReplaces)
{
    const mode_t before = ::umask(022);
    for (const mode_t mode : {0600u, 0644u, 0640u, 0400u}) {
        SCOPED_TRACE(mode);
        fs::remove_all(local);
        putSheets(local,
                  {
                      {idA, "a"},
                      {idB, "b"}
        },
                  idA);
        const fs::path a = local / (str(idA) + ".txt");
        ::chmod(a.c_str(), mode);
        ::chmod((local / "index.json").c_str(), mode);
        SheetStore store;
        store.updateCurrent(u"a typed"_qs);
        store.select(idB);
        EXPECT_EQ(fileBytes(a), "a typed");
        EXPECT_EQ(modeOf(a), mode);
        EXPECT_EQ(modeOf(local / "index.json"), mode);
    }
    ::umask(before);
}

// Faults -------------------------------------------------------------------------------------

TEST_F(SheetStoreTest, AFailedWriteIsRememberedAndRetried)
{
    putSheets(local,
              {
                  {idA, "saved"},
                  {idB, "b"    }
    },
              idA);
    auto files = std::make_shared<RecordingFiles>();
    SheetStore store(files);
    platform::pinNow(longAgo + 100);
    files->failWrites = true;
    store.updateCurrent(u"typed"_qs);
    EXPECT_EQ(store.current().text, u"typed");
    EXPECT_EQ(store.current().modified, longAgo + 100); // the time of the edit
    EXPECT_TRUE(store.hasUnsaved());
    EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "saved"); // nothing truncated

    // The next save with the same text writes again, and the index after it; still failing,
    // still remembered.
    store.updateCurrent(u"typed"_qs);
    EXPECT_THAT(files->named(), ElementsAre("write A", "write A", "write index.json"));
    EXPECT_FALSE(store.saveNow());

    files->failWrites = false;
    files->log.clear();
    store.updateCurrent(u"typed"_qs);
    EXPECT_THAT(files->named(), ElementsAre("write A", "write index.json"));
    EXPECT_FALSE(store.hasUnsaved());
    EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "typed");
    files->log.clear();
    store.updateCurrent(u"typed"_qs);
    EXPECT_THAT(files->log, IsEmpty());
}

TEST_F(SheetStoreTest, AFailedWriteOfASheetLeftBehindIsRetriedAtTermination)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idA);
    auto files = std::make_shared<RecordingFiles>();
    SheetStore store(files);
    files->failWrites = true;
    store.updateCurrent(u"a typed"_qs);
    const SheetStore::Sheet added = store.add(u"new"_qs); // its file and the index fail too
    store.select(idB);
    EXPECT_TRUE(store.hasUnsaved());
    files->failWrites = false;
    EXPECT_TRUE(store.saveNow());
    EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "a typed");
    EXPECT_EQ(fileBytes(local / (str(added.id) + ".txt")), "new");
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA, added.id, idB}, idB));
}

// A full disk: a file can still be made, but no byte written to it.
class FullDiskFiles : public RecordingFiles {
public:
    bool full = false;

    bool write(const fs::path& file, std::string_view bytes) override
    {
        if (full && !bytes.empty()) {
            log.push_back("write " + file.filename().string());
            return false;
        }
        return RecordingFiles::write(file, bytes);
    }
};

TEST_F(SheetStoreTest, ANewSheetOnAFullDiskLeavesNoEmptyFileNoIndexNames)
{
    putSheets(local,
              {
                  {idA, "a"}
    },
              idA);
    auto files = std::make_shared<FullDiskFiles>();
    SheetStore store(files);
    files->full = true;
    const SheetStore::Sheet added = store.add(QString());
    EXPECT_TRUE(store.hasUnsaved());
    EXPECT_FALSE(fileBytes(local / (str(added.id) + ".txt")));
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA}, idA));
    // Nothing typed into it: nothing of it is at risk.
    EXPECT_TRUE(store.atRisk().empty());
    store.updateCurrent(u"typed on a full disk"_qs);
    ASSERT_EQ(store.atRisk().size(), 1u);
    EXPECT_EQ(store.atRisk().front().text, u"typed on a full disk");
    EXPECT_FALSE(store.saveNow());

    // Room again: the sheet, then the index that lists it.
    files->full = false;
    EXPECT_TRUE(store.saveNow());
    EXPECT_TRUE(store.atRisk().empty());
    EXPECT_EQ(fileBytes(local / (str(added.id) + ".txt")), "typed on a full disk");
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA, added.id}, added.id));
}

TEST_F(SheetStoreTest, SheetsAtRiskAreThoseTheFolderWouldNotGiveBack)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idA);
    auto files = std::make_shared<RecordingFiles>();
    SheetStore store(files);
    std::vector<bool> announced;
    QObject::connect(&store, &SheetStore::unsavedChanged,
                     [&](bool unsaved) { announced.push_back(unsaved); });
    files->failWrites = true;
    store.updateCurrent(u"a typed"_qs);
    store.updateCurrent(u"a typed more"_qs);
    EXPECT_THAT(announced, ElementsAre(true));
    // B's text is on disk and the index on disk lists it.
    std::vector<std::string> risky;
    for (const SheetStore::Sheet& sheet : store.atRisk())
        risky.push_back(str(sheet.text));
    EXPECT_THAT(risky, ElementsAre("a typed more"));
    // A new sheet with text: its file may be written, but no index names it.
    files->failWrites = false;
    EXPECT_TRUE(store.saveNow());
    EXPECT_THAT(announced, ElementsAre(true, false));
    EXPECT_TRUE(store.atRisk().empty());
}

// Writes that wait until the test lets them through, from whichever thread makes them.
class GatedFiles : public SheetFiles {
public:
    std::atomic<int> writes = 0;
    std::atomic<bool> failWrites = false;

    bool write(const fs::path& file, std::string_view bytes) override
    {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        ++writes;
        return !failWrites && SheetFiles::write(file, bytes);
    }

    void setOpen(bool value)
    {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        opened.notify_all();
    }

    // Opens the gate a little later, from another thread, while the test's thread waits.
    std::thread openSoon()
    {
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            setOpen(true);
        });
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

// A long sheet's save returns before its write ends; what is on disk, and what is known to be
// unsaved, is then as if the write had been made in place, and no other operation overtakes it.
TEST_F(SheetStoreTest, ALongSheetIsSavedOnAThreadThatOtherOperationsWaitFor)
{
    putSheets(local,
              {
                  {idA, "saved"},
                  {idB, "b"    }
    },
              idA);
    const fs::path fileA = local / (str(idA) + ".txt");
    auto files = std::make_shared<GatedFiles>();
    SheetStore store(files);
    store.backgroundWriteChars = 4;
    std::vector<bool> announced;
    QObject::connect(&store, &SheetStore::unsavedChanged,
                     [&](bool unsaved) { announced.push_back(unsaved); });

    // Two saves while the first write waits: the second text follows once it ends.
    store.updateCurrent(u"typed 1"_qs);
    store.updateCurrent(u"typed 2"_qs);
    EXPECT_EQ(store.current().text, u"typed 2");
    EXPECT_EQ(fileBytes(fileA), "saved");
    ASSERT_EQ(store.atRisk().size(), 1u) << "not on disk yet";
    files->setOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(fileA) == "typed 2"; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.atRisk().empty(); }));
    EXPECT_EQ(files->writes, 2);
    EXPECT_EQ(store.current().modified, modifiedOf(fileA));

    // saveNow, a switch and a removal each wait for a write still running.
    files->setOpen(false);
    store.updateCurrent(u"typed 3"_qs);
    std::thread opener = files->openSoon();
    EXPECT_TRUE(store.saveNow());
    opener.join();
    EXPECT_EQ(fileBytes(fileA), "typed 3");

    files->setOpen(false);
    store.updateCurrent(u"typed 4"_qs);
    opener = files->openSoon();
    store.select(idB);
    opener.join();
    EXPECT_EQ(fileBytes(fileA), "typed 4");

    store.select(idA);
    files->setOpen(false);
    store.updateCurrent(u"typed 5"_qs);
    opener = files->openSoon();
    store.remove(idA);
    opener.join();
    EXPECT_FALSE(fs::exists(fileA)) << "the write does not bring the file back";

    // A write that fails is noted when it ends, and the next save tries it again in place.
    files->failWrites = true;
    const fs::path fileB = local / (str(idB) + ".txt");
    store.updateCurrent(u"b typed"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.hasUnsaved(); }));
    EXPECT_EQ(fileBytes(fileB), "b");
    EXPECT_THAT(announced, ElementsAre(true));
    files->failWrites = false;
    EXPECT_TRUE(store.saveNow());
    EXPECT_EQ(fileBytes(fileB), "b typed");
    EXPECT_THAT(announced, ElementsAre(true, false));
}

TEST_F(SheetStoreTest, AFolderReplacedByAFileLosesNothingAndIsRepairedLater)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idA);
    SheetStore store;
    fs::rename(local, support / "Sheets.moved");
    putFile(local, "in the way");
    store.updateCurrent(u"typed"_qs);
    store.add(u"another"_qs);
    EXPECT_EQ(store.sheets().size(), 3u);
    EXPECT_EQ(fileBytes(local), "in the way");
    EXPECT_TRUE(store.hasUnsaved());
    EXPECT_FALSE(store.syncFromDisk(true)); // cannot list: nothing changes
    EXPECT_EQ(store.sheets().size(), 3u);

    fs::remove(local);
    EXPECT_TRUE(store.saveNow());
    std::vector<QString> ids;
    for (const SheetStore::Sheet& sheet : store.sheets()) {
        ids.push_back(sheet.id);
        EXPECT_EQ(fileBytes(local / (str(sheet.id) + ".txt")), str(sheet.text));
    }
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson(ids, store.currentID()));
    EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "typed");
}

TEST_F(SheetStoreTest, AFolderOrIndexDeletedWhileRunningIsWrittenAgainAtTheNextSave)
{
    struct Row {
        const char* name;
        bool cloudFolder;
        bool wholeFolder;
        bool mergeBetween;  // the cloud folder's merge runs before the save
        bool selectBetween; // so does a switch, which writes the index
    };

    const Row rows[] = {
        {"local folder",                false, true,  false, false},
        {"local index",                 false, false, false, false},
        {"local folder, then a switch", false, true,  false, true },
        {"cloud folder",                true,  true,  false, false},
        {"cloud folder, then a merge",  true,  true,  true,  false},
        {"cloud index, then a merge",   true,  false, true,  false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = freshFolder(row.cloudFolder);
        putSheets(folder,
                  {
                      {idA, "a"},
                      {idB, "b"},
                      {idC, "c"}
        },
                  idB);
        SheetStore store;
        if (row.wholeFolder)
            fs::remove_all(folder);
        else
            fs::remove(folder / "index.json");
        if (row.mergeBetween) {
            EXPECT_FALSE(store.syncFromDisk(false));
            EXPECT_THAT(textsOf(store), ElementsAre("a", "b", "c"));
        }
        if (row.selectBetween)
            store.select(idB);
        store.updateCurrent(u"b2"_qs);
        EXPECT_EQ(fileBytes(folder / (str(idA) + ".txt")), "a");
        EXPECT_EQ(fileBytes(folder / (str(idB) + ".txt")), "b2");
        EXPECT_EQ(fileBytes(folder / (str(idC) + ".txt")), "c");
        EXPECT_EQ(fileBytes(folder / "index.json"), indexJson({idA, idB, idC}, idB));
        EXPECT_FALSE(store.hasUnsaved());
        SheetStore again;
        EXPECT_THAT(textsOf(again), ElementsAre("a", "b2", "c"));
    }
}

TEST_F(SheetStoreTest, ASheetFileThatIsALinkIsNeitherReadNorWrittenThrough)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idA);
    const fs::path outside = home / "private.txt";
    putFile(outside, "secret");
    fs::remove(local / (str(idB) + ".txt"));
    fs::create_symlink(outside, local / (str(idB) + ".txt"));
    fs::remove(local / (str(idA) + ".txt"));
    fs::create_symlink(outside, local / (str(idA) + ".txt"));
    putFile(local / (str(idC) + ".txt"), "c");
    putFile(local / "index.json", indexJson({idA, idB, idC}, idA));
    SheetStore store;
    EXPECT_THAT(textsOf(store), ElementsAre("c"));
    store.updateCurrent(u"typed"_qs);
    EXPECT_EQ(fileBytes(outside), "secret");
    EXPECT_EQ(fileBytes(local / (str(idC) + ".txt")), "typed");

    // A file replaced by a link is one that cannot be read: it is left as it is, and the text
    // goes into a new sheet of its own.
    const SheetStore::Sheet added = store.add(u"x"_qs);
    fs::remove(local / (str(added.id) + ".txt"));
    fs::create_symlink(outside, local / (str(added.id) + ".txt"));
    store.updateCurrent(u"over the link"_qs);
    EXPECT_EQ(fileBytes(outside), "secret");
    EXPECT_TRUE(fs::is_symlink(local / (str(added.id) + ".txt")));
    EXPECT_NE(store.currentID(), added.id);
    EXPECT_EQ(fileBytes(local / (str(store.currentID()) + ".txt")), "over the link");
}

// Whoever can write the sheet folder may swap the folder for a link to another one, and a sheet's
// name between a file and a link to the user's private files, as often as they like: nothing
// behind a link is ever read into a sheet, and nothing is written through one.
TEST_F(SheetStoreTest, NoSwapOfANameForALinkReachesAFileOutsideTheFolder)
{
    const fs::path key = home / ".ssh" / "id_rsa";
    const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY-----";
    putFile(key, secret);
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idA);
    {
        // The folder itself swapped for a link to a folder that holds the key under a sheet's
        // name, and an index naming it.
        SheetStore store;
        const fs::path other = home / "other";
        putFile(other / (str(idB) + ".txt"), secret);
        putFile(other / (str(idC) + ".txt"), secret);
        putFile(other / "index.json", indexJson({idA, idB, idC}, idA));
        fs::rename(local, support / "moved");
        fs::create_symlink(other, local);
        store.syncFromDisk(true);
        store.takeOutsideChanges();
        store.updateCurrent(u"typed"_qs);
        EXPECT_TRUE(store.hasUnsaved()) << "kept in memory, not written through the link";
        SheetStore again;
        for (const SheetStore* each : {&store, &again}) {
            for (const SheetStore::Sheet& sheet : each->sheets())
                EXPECT_FALSE(sheet.text.contains(u"PRIVATE KEY"_qs)) << str(sheet.id);
        }
        EXPECT_EQ(fileBytes(other / (str(idA) + ".txt")), std::nullopt);
        EXPECT_EQ(fileBytes(other / "index.json"), indexJson({idA, idB, idC}, idA));
        fs::remove(local);
        fs::rename(support / "moved", local);
    }

    // The name flips between the sheet's own file and a link to the key while it is read.
    const fs::path name = local / (str(idB) + ".txt");
    std::atomic<bool> stop = false;
    std::thread flipper([&] {
        const fs::path link = local / ".link";
        const fs::path file = local / ".file";
        while (!stop) {
            ::symlink(key.c_str(), link.c_str());
            ::rename(link.c_str(), name.c_str());
            putFile(file, "b");
            ::rename(file.c_str(), name.c_str());
        }
    });
    for (int i = 0; i < 2000; ++i)
        EXPECT_NE(SheetFiles::system()->read(name), secret);
    stop = true;
    flipper.join();
    EXPECT_EQ(fileBytes(key), secret);
}

TEST_F(SheetStoreTest, EveryChangeIsAnnounced)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idA);
    SheetStore store;
    int announced = 0;
    QObject::connect(&store, &SheetStore::changed, [&] { ++announced; });
    store.select(idB);
    EXPECT_GT(announced, 0);
    announced = 0;
    store.updateCurrent(u"b"_qs);
    EXPECT_EQ(announced, 0);
    store.updateCurrent(u"b2"_qs);
    EXPECT_GT(announced, 0);
}

} // namespace
} // namespace tamsu::app::testing
