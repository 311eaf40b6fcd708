/*
 * Runs the tallyra-cli program as a child process in a temporary directory and checks its exit
 * status, output and the paipai and taobao list files, byte for byte, against lines built with
 * Line. Parameterized edit cases write a starting paipai list, run list add or remove, and compare
 * the results; they also check that the taobao file never appears. Other tests cover CSV import
 * and export round trips, the list lock held by a ranking run or by a hung save, lock paths that
 * cannot be used, and help and usage errors whose language follows LANG or LC_ALL.
 */
#include "cli/output/cli_output.h"
#include "cli_process.h"
#include "store/list_lock.h"
#include "support/gbk.h"
#include "support/temp_dir.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace tallyra {
namespace {

using test::CliProcess;
using test::Gbk;
using test::RunCli;

// Each marketplace's list has its own file in the working directory; File resolves these names
// inside the fixture's temporary directory.
const std::string kPaipaiFile = "拍拍排名.txt";
const std::string kTaobaoFile = "淘宝排名.txt";
// Item addresses of the simulator's form: add and import refuse one whose item code cannot be
// taken for the list's marketplace.
std::string PaipaiItem(char last)
{
    // Addresses from this helper differ only in the character before "-8B80.html", so kU, kV and
    // kW are distinct rows of one accepted form.
    return std::string("http://127.0.0.1:9/item/9723820700000000040100000C465B4") + last
        + "-8B80.html";
}
// For example, kU ends in "...C465B41-8B80.html" and kW in "...C465B43-8B80.html".
const std::string kAddress = PaipaiItem('E');
const std::string kU = PaipaiItem('1');
const std::string kV = PaipaiItem('2');
const std::string kW = PaipaiItem('3');
// A comma to quote, in an address no longer than kAddress, which the table lines up after.
const std::string kComma = "http://127.0.0.1:9/item/9723820700000000040100000C465B42-8B,0.html";
// Taobao add accepts this address, while paipai add refuses it because it has the wrong form.
const std::string kTaobaoU = "http://127.0.0.1:9/item.htm?id=1";

// One list line as the window writes it, spelled out byte by byte: six GBK cells, each
// followed by "≤≌≥", then CR LF.
Bytes Line(std::vector<std::string> cells)
{
    // Short cell lists are padded with empty cells and long ones are cut, so every line has six
    // cells; Line({"1", "b", kU}) ends with three empty result cells.
    cells.resize(6);
    Bytes line;
    // The separator follows every cell, including the last, so each line ends with a separator and
    // then CR LF.
    for (const std::string &cell : cells)
        line += Gbk(cell) + "\xA1\xDC\xA1\xD5\xA1\xDD";
    return line + "\r\n";
}

// Each test gets a new TempDir, and Run starts the CLI with that directory as its working
// directory, so relative names such as "in.csv" resolve there.
class ListCommandTest : public ::testing::Test
{
protected:
    std::filesystem::path File(const std::string &name) const { return dir.Path() / name; }
    // Returns nullopt when the file is absent, so that a single EXPECT_EQ against EditCase::after
    // can also check that no file was created.
    std::optional<Bytes> Read(const std::string &name) const
    {
        if (!std::filesystem::exists(File(name)))
            return std::nullopt;
        return test::ReadFileBytes(File(name));
    }
    CliProcess::Result Run(const std::vector<std::string> &args) const
    {
        return RunCli(args, dir.Path());
    }

    test::TempDir dir;
};

// One row of the ListEdit table; the meaning of out depends on whether status is zero.
struct EditCase
{
    const char *name;
    std::optional<Bytes> before; // the paipai list; nullopt: no file
    std::vector<std::string> args;
    int status;
    std::optional<Bytes> after; // the paipai list afterwards
    std::string out; // standard output; on failure, a piece of standard error
};

class ListEdit : public ListCommandTest, public ::testing::WithParamInterface<EditCase>
{ };

// The same checks apply to every case, and each case also confirms that a paipai command never
// creates the taobao file.
TEST_P(ListEdit, WritesWhatTheWindowWould)
{
    const EditCase &c = GetParam();
    if (c.before)
        test::WriteFileBytes(File(kPaipaiFile), *c.before);

    const CliProcess::Result r = Run(c.args);

    // Standard error is streamed on a mismatch so that the failure shows the CLI's reason.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(Read(kPaipaiFile), c.after);
    if (c.status == 0) {
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    } else {
        // On failure only a substring is matched, so a case needs to give just the distinctive
        // part of the message.
        EXPECT_NE(r.err.find(c.out), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(File(kTaobaoFile)));
}

// The first row carries results in its fourth cell, and adding a row must keep them; kRepeatedId
// gives id 2 to two rows for the remove --all cases.
const Bytes kTwoRows = Line({"0", "a", kU, "1页第2个", "", ""}) + Line({"1", "b", kU});
const Bytes kRepeatedId = Line({"2", "a", kU}) + Line({"2", "b", kV}) + Line({"3", "c", kW});

// In these cases, status 0 is success, 1 is a refused edit of an existing file, and 2 is bad
// arguments or values; in every failing case the file ends as it began. An added row's id is the
// count of rows already present, so a list with ids 1 and 2 gets another row with id 2.
INSTANTIATE_TEST_SUITE_P(Cli, ListEdit,
    ::testing::Values(
        // The window's add on an empty paipai page writes exactly this line.
        EditCase {"add_to_a_new_list", std::nullopt, {"list", "paipai", "add", "连衣裙", kAddress},
            0, Line({"0", "连衣裙", kAddress}), "added row 0\n"},
        // Ids count the rows before, so they repeat after a delete, as in the window.
        EditCase {"add_numbers_as_the_window", Line({"1", "b", kU}) + Line({"2", "c", kU}),
            {"list", "paipai", "add", "d", kV}, 0,
            Line({"1", "b", kU}) + Line({"2", "c", kU}) + Line({"2", "d", kV}), "added row 2\n"},
        EditCase {"add_keeps_other_rows_results", kTwoRows,
            {"list", "paipai", "add", "--wait", "5", "c,d", kV + "?a=\"1\""}, 0,
            kTwoRows + Line({"2", "c,d", kV + "?a=\"1\""}), "added row 2\n"},
        EditCase {"remove_one", kTwoRows, {"list", "paipai", "remove", "0"}, 0,
            Line({"1", "b", kU}), "removed 1 row(s)\n"},
        EditCase {"remove_repeated_id_all", kRepeatedId, {"list", "paipai", "remove", "2", "--all"},
            0, Line({"3", "c", kW}), "removed 2 row(s)\n"},
        EditCase {"remove_repeated_id_needs_all", kRepeatedId, {"list", "paipai", "remove", "2"}, 1,
            kRepeatedId, "2 rows have the id 2"},
        // The row left first must not make the file look like UTF-8 with a byte-order mark.
        EditCase {"first_row_never_starts_with_a_mark",
            Line({"0", "a", "u"}) + "\xEF\xBB\xBF" + Line({"1", "b", "v"}),
            {"list", "paipai", "remove", "0"}, 0, Line({"1", "b", "v"}), "removed 1 row(s)\n"},
        EditCase {"remove_unknown_id", kTwoRows, {"list", "paipai", "remove", "7"}, 1, kTwoRows,
            "no row has the id 7"},
        EditCase {"empty_keyword", kTwoRows, {"list", "paipai", "add", "", kU}, 2, kTwoRows,
            "keyword is empty"},
        EditCase {"empty_address", std::nullopt, {"list", "paipai", "add", "k", ""}, 2,
            std::nullopt, "address is empty"},
        EditCase {"not_in_gbk", std::nullopt, {"list", "paipai", "add", "价格€", kU}, 2,
            std::nullopt, "GBK cannot store: €"},
        EditCase {"line_break", std::nullopt, {"list", "paipai", "add", "k", "http://x/\n1"}, 2,
            std::nullopt, "address holds a line break"},
        EditCase {"cell_separator", std::nullopt, {"list", "paipai", "add", "a≤≌≥b", kU}, 2,
            std::nullopt, "keyword holds ≤≌≥"},
        // Such a row would be searched for nothing.
        EditCase {"no_item_code", kTwoRows, {"list", "paipai", "add", "外套", "abc"}, 2, kTwoRows,
            "the item code cannot be taken from the address abc; a Paipai item address looks "
            "like http://auction1.paipai.com/9723820700000000040100000C465B4E"},
        EditCase {"taobao_address_on_paipai", std::nullopt,
            {"list", "paipai", "add", "外套", kTaobaoU}, 2, std::nullopt,
            "the item code cannot be taken"},
        // A rewrite would lose what follows the zero byte.
        EditCase {"zero_byte_file_never_rewritten", kTwoRows + std::string(1, '\0') + "x",
            {"list", "paipai", "add", "k", kU}, 1, kTwoRows + std::string(1, '\0') + "x",
            "never rewritten"},
        EditCase {"usage", kTwoRows, {"list", "paipai", "add", "k"}, 2, kTwoRows,
            "usage: tallyra-cli list"}),
    [](const auto &info) { return std::string(info.param.name); });

// The taobao add creates only the taobao file, with the same six-cell line layout.
TEST_F(ListCommandTest, TaobaoHasItsOwnFile)
{
    const CliProcess::Result r = Run({"list", "taobao", "add", "连衣裙", kTaobaoU});

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(kTaobaoFile), Line({"0", "连衣裙", kTaobaoU}));
    EXPECT_FALSE(std::filesystem::exists(File(kPaipaiFile)));
}

// A string that is not an address and a valid paipai address are both refused with status 2, and
// no taobao file is created.
TEST_F(ListCommandTest, TaobaoRefusesAnAddressWithoutItsId)
{
    for (const std::string &address : {std::string("abc"), kAddress}) {
        const CliProcess::Result r = Run({"list", "taobao", "add", "外套", address});

        EXPECT_EQ(r.status, 2) << address;
        EXPECT_NE(r.err.find("a Taobao item address looks like "
                             "http://item.taobao.com/item.htm?id=123456789"),
            std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(File(kTaobaoFile)));
}

// An import meant for the other marketplace's list puts nothing in.
TEST_F(ListCommandTest, ImportWithAddressesOfAnotherMarketplaceAddsNothing)
{
    test::WriteFileBytes(File("in.csv"), "连衣裙," + kAddress + "\n外套," + kTaobaoU + "\n");

    const CliProcess::Result r = Run({"list", "paipai", "import", "in.csv"});

    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(File(kPaipaiFile)));
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("in.csv:2: the item code cannot be taken from the address " + kTaobaoU),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 address(es) identify no item on the paipai list; nothing was "
                         "imported"),
        std::string::npos)
        << r.err;
}

// The existing row 0 keeps its results; new rows are numbered from 1 by the count of rows.
TEST_F(ListCommandTest, ImportAddsGoodLinesAndSaysWhyOthersWereSkipped)
{
    test::WriteFileBytes(File(kPaipaiFile), Line({"0", "old", kU, "1页第1个"}));
    test::WriteFileBytes(File("in.csv"),
        "\xEF\xBB\xBF"
        "keyword,address\r\n" // 1: the column names
        "连衣裙,"
            + kV
            + "\r\n" // 2
              "\r\n" // 3: blank
              "\"x, \"\"y\"\"\","
            + kW
            + "\n" // 4
              "only one field\n" // 5
              "k,\n" // 6
              "\"k\"x,u\n" // 7
              "价格€,u\n" // 8
              "\"two\n"
              "lines\",u\n" // 9
              "a,b,c\n" // 11
              "last,"
            + kAddress); // 12, no line break

    const CliProcess::Result r = Run({"list", "paipai", "import", "in.csv"});

    // Status 3 means some lines were added and others were skipped.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)),
        Line({"0", "old", kU, "1页第1个"}) + Line({"1", "连衣裙", kV}) + Line({"2", "x, \"y\"", kW})
            + Line({"3", "last", kAddress}));
    EXPECT_EQ(r.out, "added 3 row(s), skipped 6 line(s)\n");
    EXPECT_EQ(r.err,
        "in.csv:5: 1 field(s) instead of two (keyword,address)\n"
        "in.csv:6: address is empty\n"
        "in.csv:7: a quote out of place (a quoted field starts and ends with its quote)\n"
        "in.csv:8: keyword holds a character GBK cannot store: €\n"
        "in.csv:9: keyword holds a line break\n"
        "in.csv:11: 3 field(s) instead of two (keyword,address)\n");
}

// A file that cannot be read gives status 1 and leaves the list uncreated.
TEST_F(ListCommandTest, ImportOfAMissingFileChangesNothing)
{
    const CliProcess::Result r = Run({"list", "paipai", "import", "missing.csv"});

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read missing.csv"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(File(kPaipaiFile)));
}

// What export writes, import reads back into the same keywords and addresses.
TEST_F(ListCommandTest, ExportedRowsImportAgain)
{
    // The rows have ids 0, 1 and 5 and results in some cells; export keeps only the keyword and
    // address, so the ids and results do not survive the round trip.
    const Bytes rows = Line({"0", "连衣裙", kAddress, "1页第2个", "不在10页内", ""})
        + Line({"1", "a,\"b\"", kComma}) + Line({"5", "k", kU});
    test::WriteFileBytes(File(kPaipaiFile), rows);

    const CliProcess::Result exported = Run({"list", "paipai", "export"});
    const CliProcess::Result table = Run({"list", "paipai", "--wide"});
    const CliProcess::Result json = Run({"list", "paipai", "--json"});

    EXPECT_EQ(exported.status, 0);
    // Export ends each line with CR LF and quotes a field holding a comma, doubling its quotes, so
    // a,"b" becomes "a,""b""".
    EXPECT_EQ(exported.out,
        "连衣裙," + kAddress + "\r\n\"a,\"\"b\"\"\",\"" + kComma + "\"\r\nk," + kU + "\r\n");
    // The --wide table separates keyword, address and the two result cells with two spaces.
    EXPECT_NE(table.out.find("连衣裙  " + kAddress + "  1页第2个  不在10页内"), std::string::npos)
        << table.out;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["market"], "paipai");
    ASSERT_EQ(parsed["rows"].size(), 3u);
    EXPECT_EQ(parsed["rows"][1]["keyword"], "a,\"b\"");
    // The fifth cell of the first row appears as lastRank.
    EXPECT_EQ(parsed["rows"][0]["lastRank"], "不在10页内");

    // The list is removed so that the import starts from an empty list; the ids come back as 0, 1
    // and 2, and the result cells are empty.
    std::filesystem::remove(File(kPaipaiFile));
    test::WriteFileBytes(File("rows.csv"), exported.out);
    const CliProcess::Result imported = Run({"list", "paipai", "import", "rows.csv"});

    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "added 3 row(s), skipped 0 line(s)\n");
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)),
        Line({"0", "连衣裙", kAddress}) + Line({"1", "a,\"b\"", kComma}) + Line({"2", "k", kU}));
}

// While a ranking run holds the list, edits give up with 4 and touch nothing; with --wait
// they go in once the run lets go.
TEST_F(ListCommandTest, BusyListGivesFour)
{
    const Bytes rows = Line({"0", "a", kU});
    test::WriteFileBytes(File(kPaipaiFile), rows);
    test::WriteFileBytes(File("in.csv"), "b," + kV + "\n");
    // The lock is held through a unique_ptr so that reset can release it partway through the test;
    // a zero wait means Take must succeed at once.
    auto lock = std::make_unique<ListLock>();
    ASSERT_EQ(lock->Take((dir.Path() / Gbk(kPaipaiFile)).string(), ListLock::Part::Run,
                  std::chrono::milliseconds(0)),
        ListLock::State::Held);

    // Add, remove and import all exit with 4 immediately when no --wait is given.
    for (const std::vector<std::string> &args :
        {std::vector<std::string> {"list", "paipai", "add", "b", kV},
            {"list", "paipai", "remove", "0"}, {"list", "paipai", "import", "in.csv"}}) {
        const CliProcess::Result r = Run(args);
        EXPECT_EQ(r.status, 4) << args[2];
        EXPECT_NE(r.err.find("list busy"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)), rows);

    // CliProcess starts the child without waiting for it; the pause makes it likely that the child
    // is already waiting when the lock is released. Without the pause, the add could start after
    // the release and the wait would go untested.
    CliProcess waiting({"list", "paipai", "add", "b", kV, "--wait", "60"}, dir.Path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.reset();
    // Finish waits for the child to exit; the added row gets id 1 because one row was already
    // present.
    const CliProcess::Result r = waiting.Finish();

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)), rows + Line({"1", "b", kV}));
}

// Another program's save that hangs keeps the lock: an edit waits, then fails and says so,
// and never writes beside it.
TEST_F(ListCommandTest, SaveNeverWritesWithoutTheLock)
{
    // Holding the Save part, not the Run part, gives status 1 with its own message rather than the
    // busy status 4.
    const Bytes rows = Line({"0", "a", "u"});
    test::WriteFileBytes(File(kPaipaiFile), rows);
    ListLock hung;
    ASSERT_EQ(hung.Take((dir.Path() / Gbk(kPaipaiFile)).string(), ListLock::Part::Save,
                  std::chrono::milliseconds(0)),
        ListLock::State::Held);

    const CliProcess::Result r = Run({"list", "paipai", "add", "b", kU});

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("another program's save held the file's lock"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)), rows);
}

// The parameter makes the path it is given unusable as a lock file.
class UnusableLock : public ListCommandTest,
                     public ::testing::WithParamInterface<std::function<void(const std::string &)>>
{ };

// A lock that cannot be taken is a failure, never a lock for free.
TEST_P(UnusableLock, EditFailsAndSaysWhy)
{
    const Bytes rows = Line({"0", "a", "u"});
    test::WriteFileBytes(File(kPaipaiFile), rows);
    // The lock path is the list's path with ".lock" appended, and the list itself stays a normal
    // file.
    GetParam()(File(kPaipaiFile).string() + ".lock");

    for (const std::vector<std::string> &args :
        {std::vector<std::string> {"list", "paipai", "add", "b", kU},
            {"list", "paipai", "remove", "0"}}) {
        const CliProcess::Result r = Run(args);
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_NE(r.err.find("cannot lock"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::ReadFileBytes(File(kPaipaiFile)), rows);
}

// One case puts a directory at the lock path, the other a symbolic link to a target that does not
// exist; test names come from the index.
INSTANTIATE_TEST_SUITE_P(Cli, UnusableLock,
    ::testing::Values([](const std::string &lock) { std::filesystem::create_directory(lock); },
        [](const std::string &lock) { std::filesystem::create_symlink("nowhere/x", lock); }),
    [](const auto &info) { return std::string(info.index == 0 ? "directory" : "dangling_link"); });

struct HelpCase
{
    const char *name;
    std::vector<std::string> args;
};

class CliHelp : public ::testing::TestWithParam<HelpCase>
{ };

// Every help speaks the user's language and names no control of the window.
TEST_P(CliHelp, SpeaksTheLocalesLanguage)
{
    // Each run uses a new empty directory, because help needs no list files.
    test::TempDir work;
    const CliProcess::Result zh = RunCli(GetParam().args, work.Path(), {{"LANG", "zh_CN.UTF-8"}});
    const CliProcess::Result en = RunCli(GetParam().args, work.Path(), {{"LANG", "C"}});

    EXPECT_EQ(zh.status, 0);
    EXPECT_EQ(en.status, 0);
    EXPECT_TRUE(zh.out.starts_with("用法: tallyra-cli")) << zh.out;
    EXPECT_TRUE(en.out.starts_with("usage: tallyra-cli")) << en.out;
    // Controls are named by kind and number, as 组合框1 or 按钮3.
    const std::regex control("(组合框|单选框|编辑框|按钮|选择框|超级列表框|选择夹)[0-9]");
    for (const std::string &text : {zh.out, en.out}) {
        // The Chinese text must not contain this kind at all, even without a number.
        EXPECT_EQ(text.find("组合框"), std::string::npos) << text;
        EXPECT_FALSE(std::regex_search(text, control)) << text;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(cli::DisplayWidth(line), 80) << line;
    }
    // Only the help of a subcommand, which has more arguments than "--help", lists exit statuses;
    // the main help does not.
    const bool hasStatuses = GetParam().args.size() > 1;
    EXPECT_EQ(zh.out.find("退出状态") != std::string::npos, hasStatuses) << zh.out;
    EXPECT_EQ(en.out.find("Exit status") != std::string::npos, hasStatuses) << en.out;
}

INSTANTIATE_TEST_SUITE_P(Cli, CliHelp,
    ::testing::Values(HelpCase {"main", {"--help"}}, HelpCase {"rank", {"rank", "--help"}},
        HelpCase {"links", {"links", "--help"}}, HelpCase {"code", {"code", "--help"}},
        HelpCase {"history", {"history", "--help"}}, HelpCase {"list", {"list", "--help"}},
        HelpCase {"schedule", {"schedule", "--help"}}, HelpCase {"probe", {"probe", "--help"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The exit statuses a scheduled run acts on are each on a line of their own.
TEST(CliHelpText, RankListsEveryExitStatus)
{
    test::TempDir work;
    // Each status must start its own line after two spaces. The space after each single digit
    // keeps "1" from matching the start of "130".
    for (const char *lang : {"C", "zh_CN.UTF-8"}) {
        const std::string help = RunCli({"rank", "--help"}, work.Path(), {{"LANG", lang}}).out;
        for (const char *status : {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "130"})
            EXPECT_NE(help.find(std::string("\n  ") + status), std::string::npos)
                << lang << ": " << status;
    }
}

// The first run sets LC_ALL to Chinese while LANG is C and expects Chinese, so LC_ALL takes
// precedence. The second run sets neither variable.
TEST(CliHelpText, UsageErrorsSpeakTheLocalesLanguage)
{
    test::TempDir work;
    const CliProcess::Result zh
        = RunCli({"list", "ebay"}, work.Path(), {{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "C"}});
    const CliProcess::Result en = RunCli({"rank", "--pages", "x", "taobao"}, work.Path());

    EXPECT_EQ(zh.status, 2);
    // Only the first line of standard error is compared, so any lines that follow are not checked.
    EXPECT_EQ(zh.err.substr(0, zh.err.find('\n')), "tallyra-cli: 未知的市场 ebay");
    EXPECT_EQ(en.status, 2);
    EXPECT_EQ(en.err.substr(0, en.err.find('\n')),
        "tallyra-cli: --pages takes a number of at least 1, not 'x'");
}

} // namespace
} // namespace tallyra
