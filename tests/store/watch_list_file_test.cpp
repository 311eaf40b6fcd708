/*
 * Checks how watch lists become file bytes and back: FormatWatchList writes rows, ParseWatchList
 * reads them, SplitWatchText is the splitting rule beneath the reading, and TroubleOf names what
 * keeps a file from being rewritten. Most cases either round-trip rows through FormatWatchList and
 * ParseWatchList, or feed hand-built bytes to ParseWatchList and compare the result with rows
 * padded by Row. Cells are GBK text, so a lead byte takes the byte after it, and separator or
 * line-break bytes inside a character do not split.
 */
#include "store/watch_list_file.h"
#include "support/case_names.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

// Held as a std::string so that literals can be joined to it with +.
const std::string kSep = kWatchListSeparator;

TEST(WatchListFile, EveryCellIsTerminatedAndEveryLineEnded)
{
    const Text dress = Utf8ToGbk("连衣裙");
    // Six cells give six separators and then CRLF; the empty cells still get their separators.
    EXPECT_EQ(FormatWatchList({{"0", dress, "http://x/1", "", "", ""}}),
        "0" + kSep + dress + kSep + "http://x/1" + kSep + kSep + kSep + kSep + "\r\n");
    EXPECT_EQ(FormatWatchList({}), "");
    // A row is always stored with the list's six columns.
    EXPECT_EQ(FormatWatchList({{"7"}, {}}),
        "7" + kSep + kSep + kSep + kSep + kSep + kSep + "\r\n" + kSep + kSep + kSep + kSep + kSep
            + kSep + "\r\n");
}

TEST(WatchListFile, RowsComeBackAsTheyWereSaved)
{
    const std::vector<WatchRow> rows = {
        {"0", Utf8ToGbk("连衣裙"), "http://x/1", Utf8ToGbk("3页第12个"), "",
            Utf8ToGbk("不在10页内")},
        {"", "", "", "", "", ""},
        {"2", "a b", "http://x/2?a=1&b=2", "", "", ""},
    };
    // An all-empty row and a cell with a space, ? and & must also come back unchanged.
    EXPECT_EQ(ParseWatchList(FormatWatchList(rows)), rows);
}

struct ParseCase
{
    const char *name;
    Bytes file;
    std::vector<WatchRow> rows;
};

using tallyra::test::PrintTo;
// Parsed rows always have the list's full width, so expected rows are padded here with empty
// cells, or cut to that width.
WatchRow Row(std::vector<Text> cells)
{
    cells.resize(kWatchListColumns);
    return cells;
}

class ParseCases : public testing::TestWithParam<ParseCase>
{ };

TEST_P(ParseCases, LoadAsTheSplittingRuleSays)
{
    EXPECT_EQ(ParseWatchList(GetParam().file), GetParam().rows);
}

// B0 A1, DC A1, D5 A1, DD A1: the separator's bytes, but starting inside characters.
const std::string kStraddle = "\xB0\xA1\xDC\xA1\xD5\xA1\xDD\xA1";

// Traced cases: a zero byte ends the text, so "c" and "d" are never read; a seventh piece is
// dropped; a lone LF stays in the cell; and 0xB0 takes the CR as its second byte, so that CRLF
// ends no line and the whole input is one cell.
INSTANTIATE_TEST_SUITE_P(WatchListFile, ParseCases,
    testing::Values(ParseCase {"no_bytes", "", {}},
        ParseCase {"last_line_without_line_break", "a" + kSep + "b" + kSep + "\r\nc" + kSep,
            {Row({"a", "b"}), Row({"c"})}},
        ParseCase {"blank_line_in_the_middle", "a" + kSep + "\r\n\r\nb" + kSep + "\r\n",
            {Row({"a"}), Row({}), Row({"b"})}},
        ParseCase {"only_a_line_break", "\r\n", {Row({})}},
        ParseCase {"zero_byte_ends_the_text", "a" + kSep + "\r\nb" + Bytes(1, '\0') + "c\r\nd\r\n",
            {Row({"a"}), Row({"b"})}},
        ParseCase {"extra_pieces_dropped",
            "1" + kSep + "2" + kSep + "3" + kSep + "4" + kSep + "5" + kSep + "6" + kSep + "7" + kSep
                + "\r\n",
            {Row({"1", "2", "3", "4", "5", "6"})}},
        ParseCase {"unterminated_last_cell_kept", "a" + kSep + "b", {Row({"a", "b"})}},
        ParseCase {"empty_cells_keep_their_places", kSep + kSep + "c" + kSep + "\r\n",
            {Row({"", "", "c"})}},
        ParseCase {
            "separator_bytes_inside_characters", kStraddle + kSep + "\r\n", {Row({kStraddle})}},
        ParseCase {"lone_line_feeds_do_not_end_lines", "a\nb" + kSep + "\r\n", {Row({"a\nb"})}},
        ParseCase {"lead_byte_takes_the_cr_after_it", "\xB0\r\nx", {Row({"\xB0\r\nx"})}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WatchListFile, SplittingRule)
{
    using Pieces = std::vector<Text>;
    // A text ending in the separator gives no empty piece after it, while an unterminated last
    // piece is kept, as "xaby" shows; in "\xB0ab" the lead byte takes the a, so no separator is
    // found.
    EXPECT_EQ(SplitWatchText("", "ab"), Pieces {});
    EXPECT_EQ(SplitWatchText("ab", "ab"), Pieces {""});
    EXPECT_EQ(SplitWatchText("abab", "ab"), (Pieces {"", ""}));
    EXPECT_EQ(SplitWatchText("xaby", "ab"), (Pieces {"x", "y"}));
    EXPECT_EQ(SplitWatchText("\xB0"
                             "ab",
                  "ab"),
        Pieces {"\xB0"
                "ab"});
    EXPECT_EQ(SplitWatchText("xy", ""), Pieces {"xy"});
}

TEST(WatchListFile, LongLinesAndManyLines)
{
    // 1 << 20 lead bytes is an even count, so they pair off exactly before the separator, and the
    // separator is found.
    const Text huge(1 << 20, '\xB0');
    const auto one = ParseWatchList(huge + kSep + "x" + kSep + "\r\n");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][0], huge);
    EXPECT_EQ(one[0][1], "x");

    // A hundred thousand rows with distinct ids check that no row is lost or reordered.
    std::vector<WatchRow> rows(100000, Row({"0", "k", "http://x/1"}));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i][0] = std::to_string(i);
    EXPECT_EQ(ParseWatchList(FormatWatchList(rows)), rows);
}

// A file cut inside a two-byte character ends in a lone lead byte.
TEST(WatchListFile, CutFileKeepsEveryCellThroughSaveAndLoad)
{
    const Bytes cut = "0" + kSep + "ab\xB0";
    const std::vector<WatchRow> rows = ParseWatchList(cut);
    ASSERT_EQ(rows, std::vector<WatchRow> {Row({"0", "ab\xB0"})});
    // Formatting gives back the cut bytes exactly: nothing is written after the lone lead byte,
    // and the empty cells return only through padding on load.
    EXPECT_EQ(FormatWatchList(rows), cut);
    EXPECT_EQ(ParseWatchList(FormatWatchList(rows)), rows);

    // With a row after it the half character cannot stand before a separator: it goes,
    // and every cell and row after it stays where it was.
    std::vector<WatchRow> more = rows;
    more.push_back(Row({"1", "k"}));
    more[0][3] = "x";
    // The lone byte is dropped from "ab\xB0", and the "x" in column 3 keeps its place.
    EXPECT_EQ(ParseWatchList(FormatWatchList(more)),
        (std::vector<WatchRow> {Row({"0", "ab", "", "x"}), Row({"1", "k"})}));
}

// A first row whose id starts with the bytes of a byte-order mark would make the file read
// as UTF-8 or UTF-16: the marks go, the file stays GBK and keeps its rows.
TEST(WatchListFile, SavedListNeverStartsWithAByteOrderMark)
{
    for (const Text id : {"\xEF\xBB\xBF"
                          "1",
             "\xFF\xFE"
             "1",
             "\xEF\xBB\xBF\xFE\xFF"
             "1"}) {
        const Bytes bytes = FormatWatchList({{id, "k", "u"},
            {"2",
                "\xEF\xBB\xBF"
                "a",
                "v"}});
        // Marks are stripped from the start of the file again and again, as the third id shows;
        // the same bytes inside the second row's cell stay.
        EXPECT_EQ(TroubleOf(bytes), WatchListTrouble::None);
        EXPECT_EQ(ParseWatchList(bytes),
            (std::vector<WatchRow> {{"1", "k", "u", "", "", ""},
                {"2",
                    "\xEF\xBB\xBF"
                    "a",
                    "v", "", "", ""}}));
    }
}

TEST(WatchListFile, TroubleOfFilesThatCannotBeRewritten)
{
    EXPECT_EQ(TroubleOf(""), WatchListTrouble::None);
    EXPECT_EQ(TroubleOf("a" + kSep + "\r\n\xB0"), WatchListTrouble::None);
    EXPECT_EQ(TroubleOf(Bytes("a\0b", 3)), WatchListTrouble::ZeroByte);
    EXPECT_EQ(TroubleOf("\xEF\xBB\xBF"
                        "a"),
        WatchListTrouble::Utf8Mark);
    EXPECT_EQ(TroubleOf(Bytes("\xFF\xFE"
                              "a\0",
                  4)),
        WatchListTrouble::Utf16Mark);
    EXPECT_EQ(TroubleOf(Bytes("\xFE\xFF\0a", 4)), WatchListTrouble::Utf16Mark);
    // Rows of a marked file show as GBK; a mark alone is no row.
    EXPECT_EQ(ParseWatchList("\xEF\xBB\xBF\xE8\xBF\x99" + GbkToUtf8(kSep)),
        std::vector<WatchRow> {Row({"\xD5\xE2"})});
    EXPECT_EQ(ParseWatchList("\xFF\xFE"), std::vector<WatchRow> {});
}

} // namespace
} // namespace tallyra
