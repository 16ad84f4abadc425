// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation driver as a process: its arguments, standard input, output and exit status.

#include "tools/Version.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the program at TAMSU_DRIVER as a child process and checks its exit status and the text it
// writes, case by case from tables. The fixture gives each test a temporary folder: file() puts
// sheets and rates there, run() points the child's three standard streams at files in it, waits
// for the child to end and reads the results back into an Outcome. With files instead of pipes,
// nothing has to be drained while the child runs. The child gets this process's own environment
// through environ, so its locale, zone and home are those the tests were started with.
extern char** environ;

using tamsu::versionText;

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the child could not be started or was ended by a signal. The driver's
// own statuses here are 0 and 2, so a crash never passes for an expected refusal.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives the empty
// string, the same as an empty file.
std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unnamed stream is closed, and so flushed, at the end of the statement; a child started
// afterwards sees all the bytes. An existing file is replaced, which lets table rows reuse one
// name.
void spill(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// Each test has its own folder, but the runs within a test share it. Every run overwrites stdin,
// stdout and stderr there, so file() must not be given one of these names.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/driver-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }

    void TearDown() override { fs::remove_all(dir); }

    // Runs the driver under the name `called` (its argv[0]) with `input` on standard input.
    Outcome run(const std::string& called, const std::vector<std::string>& args,
                const std::string& input = {})
    {
        // Written on every run, even when empty: a child that reads standard input then meets the
        // end of the file at once instead of waiting on the terminal of the test run.
        spill(dir / "stdin", input);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The path is a temporary that dies with this statement; that is enough because the call
        // keeps its own copy of the string. The file itself is opened later, in the child.
        posix_spawn_file_actions_addopen(&files, 0, (dir / "stdin").c_str(), O_RDONLY, 0);
        // O_TRUNC matters because runs share the folder. Without it "-3\n" written over an earlier
        // "3.11 mi\n" would read back as "-3\n1 mi\n".
        posix_spawn_file_actions_addopen(&files, 1, (dir / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, (dir / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn wants pointers to non-const char but does not change the strings. The
        // pointers lead into `called` and `args`, which must outlive the call.
        std::vector<char*> argv{const_cast<char*>(called.c_str())};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // The null pointer marks the end of the arguments; the child's argc is counted up to it.
        argv.push_back(nullptr);
        Outcome result;
        pid_t pid = 0;
        // The program started is TAMSU_DRIVER whatever `called` says, so a case can use a name
        // such as "/usr/local/bin/tamsu" that need not exist. The call returns an error number and
        // does not search PATH.
        int spawned = posix_spawn(&pid, TAMSU_DRIVER, &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        // Without a child there is nothing to wait for, and pid names no process.
        if (spawned != 0)
            return result;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal is
        // reported as -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The files are read after waitpid, when the child can no longer write to them.
        result.out = slurp(dir / "stdout");
        result.err = slurp(dir / "stderr");
        return result;
    }

    // Returns the path with its folder, so the driver finds the file from any current folder.
    // Writing the same name again replaces the content.
    std::string file(const std::string& name, const std::string& bytes)
    {
        spill(dir / name, bytes);
        return (dir / name).string();
    }

    fs::path dir;
};

TEST_F(DriverTest, ExpressionFileOrStandardInput)
{
    // The final newline starts a third, empty line, hence the blank line before the total in the
    // expected output. The standard input "1\n2" has no such line.
    const std::string sheet = file("sheet.txt", "1\n2\n");
    const std::string bomMark = "\xEF\xBB\xBF";
    const std::string bom = file("bom.txt", bomMark + "x = 2\nx * 3");

    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };

    // A single word is first looked up on disk, so the path of the sheet is read as a file; with
    // "km" beside it the two words are joined into one expression, which shows nothing. An
    // expression without a result is an empty line with status 0, not an error. Sheets get a total
    // line and expressions do not.
    const Row rows[] = {
        {"one quoted expression",             {"5 km in mi"},                             "",            "3.11 mi\n"         },
        {"words joined with blanks",          {"5", "km", "in", "mi"},                    "",            "3.11 mi\n"         },
        {"a negative number is no option",    {"-5", "+", "2"},                           "",            "-3\n"              },
        {"after -- nothing is an option",     {"--", "--json"},                           "",            "\n"                },
        {"an expression with no result",      {"no such thing here"},                     "",            "\n"                },
        {"options before the expression",     {"--now", "2026-03-14T09:30:00Z", "2 * 4"}, "",            "8\n"               },
        {"a file is a sheet",                 {sheet},                                    "",            "1\n2\n\ntotal: 3\n"},
        {"a sheet drops its byte-order mark", {bom},                                      "",            "2\n6\ntotal: 8\n"  },
        {"standard input",                    {},                                         "1\n2",        "1\n2\ntotal: 3\n"  },
        {"standard input by -",               {"-"},                                      bomMark + "4", "4\n"               },
        {"a sheet file with other words",     {sheet, "km"},                              "",            "\n"                },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome r = run("tamsu", row.args, row.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
    }

    // Each highlight is start, length and style: in "2 + 3" the numbers stand at 0 and 4 and the
    // operator at 2. The closing object leaves out the total keys when the engine has no total.
    // Keys keep the order in which they were inserted, so the whole text can be compared.
    Outcome json = run("tamsu", {"--json", "2 + 3"});
    EXPECT_EQ(json.out,
              "{\"line\":1,\"display\":\"5\",\"copy\":\"5\",\"highlights\":[[0,1,\"number\"],"
              "[2,1,\"op\"],[4,1,\"number\"]]}\n{\"live\":false}\n");
}

TEST_F(DriverTest, FailuresNameTheToolAsCalled)
{
    // These rates are valid, so the refusal of both sources can come only from giving the two
    // options together.
    const std::string rates = file("rates.json", "{\"EUR\": 1.08}");

    struct Row {
        const char* name;
        std::string called;
        std::vector<std::string> args;
        std::string errStart; // the first line of standard error
    };

    // The folder exists and is therefore taken as a sheet; it fails when read. "--rates" is the
    // last argument and finds no value after it. An unknown option ends the run where it stands,
    // so the "1" after "--nope" is not reached.
    const Row rows[] = {
        {"unknown option through the link",
         "/usr/local/bin/tamsu",                     {"--nope", "1"},
         "tamsu: unknown option --nope\n"                                                                                                    },
        {"unknown option by its own name",
         "build/bin/tamsu-eval",                     {"--nope"},
         "tamsu-eval: unknown option --nope\n"                                                                                               },
        {"a folder is no sheet",
         "tamsu",                                    {dir.string()},
         "tamsu: cannot read " + dir.string() + "\n"                                                                                         },
        {"a missing value",                 "tamsu", {"--rates"},                                     "tamsu: option --rates needs a value\n"},
        {"both rate sources",
         "tamsu",                                    {"--rates", rates, "--rates-cache", rates, "1"},
         "tamsu: --rates and --rates-cache exclude each other\n"                                                                             },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome r = run(row.called, row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Compares up to and including the first newline, leaving out the usage line. Without a
        // newline, npos + 1 wraps to 0 and the empty text matches no row.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), row.errStart);
    }
    // The newline in the pattern requires the usage to start a line of its own, after the message.
    Outcome usage = run("/usr/local/bin/tamsu", {"--nope"});
    EXPECT_NE(usage.err.find("\nusage: tamsu ["), std::string::npos) << usage.err;
}

// One argument that names nothing but looks like a file name was a file: one that ends in
// ".txt", or one with a "/", a letter and no blank that shows no result as an expression.
TEST_F(DriverTest, AMissingFileNameIsAnErrorAndNoExpressionIsTakenForOne)
{
    // Looking up a path below this regular file fails with "Not a directory" instead of "No such
    // file or directory".
    const std::string sheet = file("sheet.txt", "1\n");

    struct Row {
        std::vector<std::string> args;
        std::string out;   // when evaluated
        std::string error; // the message after "tamsu: cannot read ", when refused
    };

    // Relative names are looked up in the current folder of the test run, so none of them may
    // exist there. "x/2" has a slash and a letter: it is evaluated, shows nothing and is refused
    // with the reason kept from the lookup. "km/h" passes the same test but shows a result. The
    // ".txt" ending is checked before blanks, so "Budget 2026.txt" is refused without being
    // evaluated.
    const Row rows[] = {
        {{"budgte.txt"},               "",            "budgte.txt: No such file or directory"              },
        {{"Budget 2026.txt"},          "",            "Budget 2026.txt: No such file or directory"         },
        {{"sheets/budget"},            "",            "sheets/budget: No such file or directory"           },
        {{dir.string() + "/gone.txt"}, "",            dir.string() + "/gone.txt: No such file or directory"},
        {{sheet + "/x"},               "",            sheet + "/x: Not a directory"                        },
        {{"x/2"},                      "",            "x/2: No such file or directory"                     },
        {{"1/2"},                      "0.5\n",       ""                                                   },
        {{"km/h"},                     "1 km/h\n",    ""                                                   },
        {{"10km/h"},                   "10 km/h\n",   ""                                                   },
        {{"3/4 in %"},                 "75%\n",       ""                                                   },
        {{"5 km/h in m/s"},            "1.39 m/s\n",  ""                                                   },
        {{"EUR/USD"},                  "1 EUR/USD\n", ""                                                   },
        {{"5.txt"},                    "",            "5.txt: No such file or directory"                   },
        {{"1/0"},                      "\n",          ""                                                   }, // no letter
        {{"12:00/2"},                  "\n",          ""                                                   },
        {{"rent / 2"},                 "\n",          ""                                                   }, // blanks
        {{"budgte.txt", "x"},          "\n",          ""                                                   }, // two words
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        Outcome r = run("tamsu", row.args);
        // An empty `error` marks a row to be evaluated; `out` cannot tell, since a line without a
        // result still prints a newline.
        if (row.error.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, row.out);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 2);
            // Also holds for "x/2", which was evaluated: the driver decides on the refusal before
            // it writes any result.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "tamsu: cannot read " + row.error + "\n");
        }
    }
}

// A region or number format the settings cannot hold is refused, with the values it may take.
TEST_F(DriverTest, RegionAndNumberFormatTakeOnlyTheirValues)
{
    struct Row {
        std::vector<std::string> args;
        std::string out;      // when taken
        std::string errStart; // the first line of standard error, when refused
        // Searched in all of standard error, because the known regions follow on later lines. The
        // blanks around " DE " make it a whole code, and the row would fail if that code came to
        // stand last on its line.
        std::string errHas;
    };

    // Codes must match exactly, so "de" is refused. The chosen format changes how the result is
    // shown while the typed "1234.5" still reads with a decimal point. The empty format follows
    // the locale, so its row needs an inherited one that writes 1,234.5.
    const Row rows[] = {
        {{"--region", "DE", "100 + vat"},           "119\n",     "",                                                                ""              },
        {{"--region=US", "1"},                      "1\n",       "",                                                                ""              },
        {{"--region", "", "1"},                     "1\n",       "",                                                                ""              }, // the locale's
        {{"--number-format", "1.234,56", "1234.5"}, "1.234,5\n", "",                                                                ""              },
        {{"--number-format", "1 234,56", "1234.5"}, "1 234,5\n", "",                                                                ""              },
        {{"--number-format=", "1234.5"},            "1,234.5\n", "",                                                                ""              },
        {{"--region", "XX", "1"},
         "",                                                     "tamsu: unknown region for --region: XX; the known regions are\n",
         " DE "                                                                                                                                     },
        {{"--region", "de", "1"},
         "",                                                     "tamsu: unknown region for --region: de; the known regions are\n",
         " US"                                                                                                                                      },
        {{"--number-format", "bogus", "1"},
         "",                                                     "tamsu: unknown name for --number-format: bogus; the names are \"1,234.56\", "
         "\"1.234,56\", \"1 234,56\", \"1'234.56\", or \"\" for the locale's\n",                                        "usage: tamsu ["},
    };
    for (const Row& row : rows) {
        // Reads two arguments, so every row must have at least two.
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        Outcome r = run("tamsu", row.args);
        if (row.errStart.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, row.out);
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), row.errStart);
            EXPECT_NE(r.err.find(row.errHas), std::string::npos) << r.err;
        }
    }
}

TEST_F(DriverTest, HelpAndVersionAnswerOnStandardOutput)
{
    struct Row {
        const char* name;
        std::string called;
        std::vector<std::string> args;
        std::string outStart;
        std::string outHas;
    };

    // TAMSU_VERSION is joined to the text before it, so it must be a string literal. Help is
    // answered as soon as its argument is reached: the valid "--json" before it and the "1" after
    // it change nothing.
    const Row rows[] = {
        {"help through the link",    "/usr/bin/tamsu", {"--help"},                "usage: tamsu [",       "--version"},
        {"help by its own name",     "tamsu-eval",     {"--help"},                "usage: tamsu-eval [",  "--json"   },
        {"help among other words",   "tamsu",          {"--json", "--help", "1"}, "usage: tamsu [",       "--now"    },
        {"version through the link", "tamsu",          {"--version"},             "tamsu " TAMSU_VERSION, "GPL"      },
        {"version by its own name",  "tamsu-eval",     {"--version"},             "tamsu-eval ",          "GPL"      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome r = run(row.called, row.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, row.outStart.size()), row.outStart);
        EXPECT_NE(r.out.find(row.outHas), std::string::npos) << r.out;
    }
    // The application prints the same.
    EXPECT_EQ(run("tamsu", {"--version"}).out, versionText("tamsu"));
    // After "--" they are words of an expression, and "--help=x" is no question.
    EXPECT_EQ(run("tamsu", {"--", "--help"}).out, "\n");
    // The value is split off at "=", and --help with a value matches no option, so it ends as an
    // unknown one.
    Outcome valued = run("tamsu", {"--help=x"});
    EXPECT_EQ(valued.status, 2);
    EXPECT_EQ(valued.out, "");
}

TEST_F(DriverTest, RatesMustBePositiveNormalNumbers)
{
    struct Row {
        const char* value;
        bool accepted;
    };

    // The text goes into the JSON as it stands, so the quoted 1.08 is a string and is refused for
    // its type. -1 is a normal number and fails the sign check; -0.0 is not less than zero and is
    // refused because zero is not normal.
    const Row rows[] = {
        {"1.08",                    true },
        {"2.2250738585072014e-308", true }, // the smallest normal number
        {"1e300",                   true },
        {"0",                       false},
        {"-1",                      false},
        {"-0.0",                    false},
        {"1e-310",                  false}, // subnormal
        {"5e-324",                  false},
        {"\"1.08\"",                false},
        {"null",                    false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const std::string rates = file("rates.json", std::string("{\"EUR\": ") + row.value + "}");
        Outcome r = run("tamsu", {"--rates", rates, "10 EUR in USD"});
        EXPECT_EQ(r.status, row.accepted ? 0 : 2) << r.err;
        // Just a newline would mean that the conversion showed no result. The amount differs with
        // each rate and is checked once, below.
        if (row.accepted) {
            EXPECT_NE(r.out, "\n");
        } else {
            EXPECT_EQ(r.err, "tamsu: bad rate for EUR in " + rates + "\n");
        }
    }
    // The dollar is set to 1 and a rate is the value of one unit in dollars: 10 * 1.08 = 10.80. A
    // rate taken the wrong way round would give about 9.26.
    Outcome r = run("tamsu", {"--rates", file("rates.json", "{\"EUR\": 1.08}"), "10 EUR in USD"});
    EXPECT_EQ(r.out, "$10.80\n");
}

} // namespace
