/*
 * Tests the GBK profile reader and writer, GetProfileText and WriteProfileText, against files
 * written byte for byte in a temporary directory. Cases are spelled in UTF-8 and passed through G,
 * so both the file contents and the names given to the calls are GBK. The IniProfile fixture gives
 * each test a fresh directory and a file with a non-ASCII name. The parameterised suites for
 * reads, raw-byte reads and writes all build on it. Nearly every write is read back with
 * GetProfileText, so the writer's output is also checked against the reader's rules.
 */
#include "store/files.h"
#include "store/ini_profile.h"
#include "support/case_names.h"
#include "support/temp_dir.h"
#include "text/gbk.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace tallyra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Cases are written in UTF-8 for reading; the file holds GBK.
Text G(const std::string &utf8)
{
    return Utf8ToGbk(utf8);
}

class IniProfile : public testing::Test
{
protected:
    TempDir m_temp;
    // The name is not ASCII. A read through m_file finds what the test wrote through m_native only
    // if the GBK path names the same file.
    fs::path m_native = m_temp.Path() / "排名.txt";
    Text m_file = G(m_native.string());

    // The default is a non-empty text so that a missing key can be told apart from an empty value.
    // In empty_value the key is present with an empty value, so the read gives "" and not the
    // default.
    Text Read(const std::string &section, const std::string &key, const std::string &def = "默认")
    {
        return GetProfileText(m_file, G(section), G(key), G(def));
    }
};

// Section and key default to the names most cases use. The expected value is converted to GBK
// before it is compared.
struct ReadCase
{
    const char *name;
    std::string file;
    std::string expected;
    std::string section = "编辑框";
    std::string key = "编辑框1";
};

using tallyra::test::PrintTo;
class IniReads : public IniProfile, public testing::WithParamInterface<ReadCase>
{ };

TEST_P(IniReads, ReadLikeTheProfileFunctions)
{
    const ReadCase &c = GetParam();
    // The case's text is stored as GBK, just as another program would have left it.
    WriteFileBytes(m_native, G(c.file));
    EXPECT_EQ(Read(c.section, c.key), G(c.expected));
}

// The cases set the reading rules. Lines may end in CR LF, LF or a lone CR, and blanks around
// names and values are dropped. Only one matching pair of outer quotes is removed, and the blanks
// inside it stay. Latin letters match in any case. Only the first matching section is searched. A
// bare name equal to the key, found before it, ends the search with the default. Lines starting
// with ";" are skipped. A key line before any section header belongs to no section.
INSTANTIATE_TEST_SUITE_P(Ini, IniReads,
    testing::Values(ReadCase {"crlf_lines", "[编辑框]\r\n编辑框1=连衣裙\r\n", "连衣裙"},
        ReadCase {"lf_lines", "[编辑框]\n编辑框2=x\n编辑框1=连衣裙\n", "连衣裙"},
        ReadCase {"cr_lines", "[编辑框]\r编辑框2=x\r编辑框1=连衣裙", "连衣裙"},
        ReadCase {"blanks_around_names_and_values",
            " \t[ 编辑框 ]\t\r\n  编辑框1 \t=  连 衣裙 \t\r\n", "连 衣裙"},
        ReadCase {"double_quotes_dropped", "[编辑框]\r\n编辑框1= \" a b \" \r\n", " a b "},
        ReadCase {"single_quotes_dropped", "[编辑框]\r\n编辑框1='x'", "x"},
        ReadCase {"unmatched_quotes_kept", "[编辑框]\r\n编辑框1=\"x'", "\"x'"},
        ReadCase {"lone_quote_kept", "[编辑框]\r\n编辑框1=\"", "\""},
        ReadCase {"latin_letters_any_case", "[EdIt]\r\nKEY=v\r\n", "v", "eDiT", "key"},
        ReadCase {"bare_name_hides_the_key_after_it", "[编辑框]\r\n编辑框1\r\n编辑框1=b", "默认"},
        ReadCase {"bare_name_after_the_key", "[编辑框]\r\n编辑框1=b\r\n编辑框1\r\n", "b"},
        ReadCase {"other_bare_name_is_no_key", "[编辑框]\r\n编辑框\r\n编辑框1=b", "b"},
        ReadCase {"first_key_counts", "[编辑框]\r\n编辑框1=a\r\n编辑框1=b", "a"},
        ReadCase {"first_section_counts", "[编辑框]\r\nx=1\r\n[编辑框]\r\n编辑框1=b", "默认"},
        ReadCase {"key_of_another_section", "[组合框]\r\n编辑框1=a\r\n[编辑框]\r\n", "默认"},
        ReadCase {"key_before_any_section", "编辑框1=a\r\n[编辑框]\r\n", "默认"},
        ReadCase {"empty_value", "[编辑框]\r\n编辑框1=\r\n", ""},
        ReadCase {"value_holding_equals", "[编辑框]\r\n编辑框1=a=b", "a=b"},
        ReadCase {"comments_and_blank_lines",
            "; c\r\n\r\n[编辑框] ; x\r\n\r\n;编辑框1=z\r\n编辑框1=a", "a"},
        ReadCase {"empty_file", "", "默认"}, ReadCase {"binary_junk", "\x01\x02\x7f", "默认"}),
    [](const auto &info) { return std::string(info.param.name); });

// Files given as raw bytes: lone lead bytes and byte-order marks.
struct RawReadCase
{
    // Bytes is used so that zero bytes in the UTF-16 files survive. Those cases give the length
    // explicitly, for example 22, because the literals hold embedded zeros.
    const char *name;
    Bytes file;
    Text key;
    Text expected; // GBK
};

class IniRawReads : public IniProfile, public testing::WithParamInterface<RawReadCase>
{ };

TEST_P(IniRawReads, ReadLikeTheProfileFunctions)
{
    WriteFileBytes(m_native, GetParam().file);
    // The section, key and default are ASCII or already GBK, so they need no conversion through G.
    EXPECT_EQ(GetProfileText(m_file, "s", GetParam().key, "def"), GetParam().expected);
}

// "这" is U+8FD9: E8 BF 99 in UTF-8, D5 E2 in GBK.
INSTANTIATE_TEST_SUITE_P(Ini, IniRawReads,
    testing::Values(
        // A byte of 0x80 or above takes the byte after it, even "=" or a line break.
        RawReadCase {"lead_byte_takes_the_equals", "[s]\r\nk\x81=a\r\nk=b", "k", "b"},
        RawReadCase {"lead_byte_takes_the_line_feed", "[s]\nk=a\x81\nk2=b\n", "k2", "def"},
        RawReadCase {"lead_byte_at_the_end", "[s]\r\nk=a\x81", "k", "a\x81"},
        RawReadCase {"utf8_mark", "\xEF\xBB\xBF[s]\r\nK=\xE8\xBF\x99\r\n", "k", "\xD5\xE2"},
        RawReadCase {
            "utf8_mark_value_beyond_gbk", "\xEF\xBB\xBF[s]\r\nk=\xED\x95\x9C\r\n", "k", "?"},
        RawReadCase {"utf16le_mark", Bytes("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xD9\x8F\r\0\n\0", 22),
            "k", "\xD5\xE2"},
        RawReadCase {"utf16le_mark_names_in_gbk", Bytes("\xFF\xFE[\0s\0]\0\n\0\xD9\x8F=\0x\0", 16),
            "\xD5\xE2", "x"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file with a byte-order mark stays in its own encoding when a key is written.
TEST_F(IniProfile, WritesKeepTheFilesEncoding)
{
    // Every case writes k as the GBK bytes D5 E2. The file must then hold that character in the
    // file's own encoding: UTF-8 after a UTF-8 mark, little-endian after FF FE, big-endian after
    // FE FF. Lines the write does not touch keep their bytes, including bytes GBK cannot hold. The
    // written line always ends in CR LF, even in a file that uses LF.
    const struct
    {
        Bytes before;
        Bytes after;
    } cases[] = {
        {"\xEF\xBB\xBF[s]\r\nk=1\r\n; \xED\x95\x9C\r\n",
            "\xEF\xBB\xBF[s]\r\nk=\xE8\xBF\x99\r\n; \xED\x95\x9C\r\n"},
        {Bytes("\xFF\xFE[\0s\0]\0\n\0k\0=\0\x31\0\n\0;\0\x5C\xD5\n\0", 24),
            Bytes("\xFF\xFE[\0s\0]\0\n\0k\0=\0\xD9\x8F\r\0\n\0;\0\x5C\xD5\n\0", 26)},
        {Bytes("\xFF\xFE", 2), Bytes("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xD9\x8F\r\0\n\0", 22)},
        {Bytes("\xFE\xFF\0[\0s\0]", 8),
            Bytes("\xFE\xFF\0[\0s\0]\0\r\0\n\0k\0=\x8F\xD9\0\r\0\n", 22)},
    };
    // The same path is rewritten for each case, so each write starts from that case's before
    // bytes.
    for (const auto &c : cases) {
        WriteFileBytes(m_native, c.before);
        ASSERT_TRUE(WriteProfileText(m_file, "s", "k", "\xD5\xE2"));
        EXPECT_EQ(ReadFileBytes(m_native), c.after);
        // Whatever the file's encoding, the read gives the value back in GBK.
        EXPECT_EQ(GetProfileText(m_file, "s", "k", ""), "\xD5\xE2");
    }
}

// The first read finds no file at all. After that a directory stands at the path, which cannot be
// read as a file, and the read still gives the default.
TEST_F(IniProfile, MissingOrUnreadableFileGivesTheDefault)
{
    EXPECT_EQ(Read("编辑框", "编辑框1"), G("默认"));
    fs::create_directory(m_native);
    EXPECT_EQ(Read("编辑框", "编辑框1"), G("默认"));
}

TEST_F(IniProfile, TwoByteCharactersAreNotTakenApart)
{
    // 81 5D ends in "]", 81 41 and 81 61 end in "A" and "a": whole characters all.
    WriteFileBytes(m_native, "[\x81\x5D]\r\n\x81\x61=lower\r\n\x81\x41=upper\r\n");
    // Both keys share the lead byte 81 and differ only in a trail byte equal to ASCII "A" or "a".
    // If trail bytes were folded like Latin letters, both reads would find the first line.
    EXPECT_EQ(GetProfileText(m_file, "\x81\x5D", "\x81\x41", "none"), "upper");
    EXPECT_EQ(GetProfileText(m_file, "\x81\x5D", "\x81\x61", "none"), "lower");
}

// A value of exactly kProfileValueLimit bytes comes back whole, and longer plain or quoted values
// are cut to that length. The value made of two-byte characters comes back as its first
// kProfileValueLimit - 1 bytes. A zero byte ends a value.
TEST_F(IniProfile, ValueIsCutToTheBufferWithoutSplittingACharacter)
{
    const Text exact(kProfileValueLimit, 'a');
    const Text dresses = [] {
        Text t;
        for (int i = 0; i < 6000; ++i)
            t += G("裙");
        return t;
    }();
    // std::string(1, '\0') is needed because a "\0" inside a literal would end the C string before
    // the rest of the line.
    WriteFileBytes(m_native,
        "[s]\r\nexact=" + exact + "\r\nlong=" + exact + "bc\r\nquoted=\"" + exact
            + "\"\r\nwide=" + dresses + "\r\nzero=ab" + std::string(1, '\0') + "cd\r\n");
    EXPECT_EQ(GetProfileText(m_file, "s", "exact", ""), exact);
    EXPECT_EQ(GetProfileText(m_file, "s", "long", ""), exact);
    EXPECT_EQ(GetProfileText(m_file, "s", "quoted", ""), exact);
    EXPECT_EQ(GetProfileText(m_file, "s", "wide", ""), dresses.substr(0, kProfileValueLimit - 1));
    EXPECT_EQ(GetProfileText(m_file, "s", "zero", ""), "ab");
}

struct WriteCase
{
    const char *name;
    // When before is nullopt, no file exists before the write. readBack is set only when a read
    // returns something other than the written value.
    std::optional<std::string> before; // nullopt: no file yet
    std::string value;
    std::string after;
    std::string section = "编辑框";
    std::string key = "编辑框1";
    std::optional<std::string> readBack = std::nullopt; // when it differs from the value
};

class IniWrites : public IniProfile, public testing::WithParamInterface<WriteCase>
{ };

TEST_P(IniWrites, WriteLikeTheProfileFunctionsAndReadBack)
{
    const WriteCase &c = GetParam();
    if (c.before)
        WriteFileBytes(m_native, G(*c.before));
    // ASSERT stops the test there, so the byte comparison never runs after a failed write.
    ASSERT_TRUE(WriteProfileText(m_file, G(c.section), G(c.key), G(c.value)));
    EXPECT_EQ(ReadFileBytes(m_native), G(c.after));
    EXPECT_EQ(Read(c.section, c.key), G(c.readBack.value_or(c.value)));
}

// The write rules are these. The first matching key line, or a bare name, is rewritten in place as
// name=value with CR LF, and every other line keeps its bytes and line ends. A new key goes after
// the last non-blank line of the first matching section, so after its comments and before its
// blank lines. A missing section is added at the end, with a line break first if the last line has
// none. Names match in any Latin case and keep their spelling. Values with blanks at the ends or
// outer quotes are double-quoted. Line breaks in a value become blanks.
INSTANTIATE_TEST_SUITE_P(Ini, IniWrites,
    testing::Values(WriteCase {"first_write_creates_the_file", std::nullopt, "连衣裙",
                        "[编辑框]\r\n编辑框1=连衣裙\r\n"},
        WriteCase {"empty_file", "", "a", "[编辑框]\r\n编辑框1=a\r\n"},
        WriteCase {"key_rewritten_in_place_rest_kept",
            "; top\n[编辑框]\n编辑框2 = b \n 编辑框1 = old\n\n[组合框]\r组合框1=10", "new",
            "; top\n[编辑框]\n编辑框2 = b \n编辑框1=new\r\n\n[组合框]\r组合框1=10"},
        WriteCase {"empty_value_keeps_the_key", "[编辑框]\r\n编辑框1=old\r\n", "",
            "[编辑框]\r\n编辑框1=\r\n"},
        WriteCase {"new_key_after_the_comments_ending_its_section",
            "[编辑框]\r\n编辑框2=b\r\n; note\r\n\r\n[组合框]\r\n组合框1=10\r\n", "a",
            "[编辑框]\r\n编辑框2=b\r\n; note\r\n编辑框1=a\r\n\r\n[组合框]\r\n组合框1=10\r\n"},
        WriteCase {"bare_name_filled_in", "[编辑框]\r\n编辑框1\r\n编辑框1=b\r\n", "a",
            "[编辑框]\r\n编辑框1=a\r\n编辑框1=b\r\n"},
        WriteCase {"new_key_in_a_section_without_keys", "[编辑框]\r\n[组合框]\r\n", "a",
            "[编辑框]\r\n编辑框1=a\r\n[组合框]\r\n"},
        WriteCase {"new_key_after_a_last_line_without_break", "[编辑框]\r\n编辑框2=b", "a",
            "[编辑框]\r\n编辑框2=b\r\n编辑框1=a\r\n"},
        WriteCase {"new_section_at_the_end", "[组合框]\r\n组合框1=10\r\n", "a",
            "[组合框]\r\n组合框1=10\r\n[编辑框]\r\n编辑框1=a\r\n"},
        WriteCase {"new_section_after_a_last_line_without_break", "[组合框]\r\n组合框1=10", "a",
            "[组合框]\r\n组合框1=10\r\n[编辑框]\r\n编辑框1=a\r\n"},
        WriteCase {"names_match_in_any_latin_case_and_keep_their_spelling", "[Sec]\r\nKey=1\r\n",
            "2", "[Sec]\r\nKey=2\r\n", "sEC", "KEY"},
        WriteCase {"first_of_duplicate_keys_rewritten", "[编辑框]\r\n编辑框1=a\r\n编辑框1=b\r\n",
            "c", "[编辑框]\r\n编辑框1=c\r\n编辑框1=b\r\n"},
        WriteCase {"first_of_duplicate_sections_gets_the_key",
            "[编辑框]\r\nx=1\r\n[组合框]\r\n[编辑框]\r\ny=2\r\n", "a",
            "[编辑框]\r\nx=1\r\n编辑框1=a\r\n[组合框]\r\n[编辑框]\r\ny=2\r\n"},
        WriteCase {
            "blanks_at_the_ends_quoted", std::nullopt, " a ", "[编辑框]\r\n编辑框1=\" a \"\r\n"},
        WriteCase {
            "quoted_value_quoted_again", std::nullopt, "'a'", "[编辑框]\r\n编辑框1=\"'a'\"\r\n"},
        WriteCase {"line_breaks_become_blanks", std::nullopt, "a\r\nb\nc\r",
            "[编辑框]\r\n编辑框1=\"a b c \"\r\n", "编辑框", "编辑框1", "a b c "}),
    [](const auto &info) { return std::string(info.param.name); });

// Round 0 writes "值0" to all 30 keys, and round 1 rewrites them to "值i", so every key is rewritten
// in place once. The keys take turns among three sections by i % 3.
TEST_F(IniProfile, ManyWritesReadBackAndKeepForeignLines)
{
    const std::string foreign = "; hand-written\r\n[其他]\r\n未知=保留\r\nno equals here\r\n";
    WriteFileBytes(m_native, G(foreign));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 30; ++i) {
            const std::string section = i % 3 == 0 ? "编辑框" : i % 3 == 1 ? "组合框" : "单选框";
            ASSERT_TRUE(WriteProfileText(m_file, G(section), G("控件" + std::to_string(i)),
                G("值" + std::to_string(i * round))));
        }
    }
    for (int i = 0; i < 30; ++i) {
        const std::string section = i % 3 == 0 ? "编辑框" : i % 3 == 1 ? "组合框" : "单选框";
        EXPECT_EQ(Read(section, "控件" + std::to_string(i)), G("值" + std::to_string(i)));
    }
    EXPECT_EQ(Read("其他", "未知"), G("保留"));
    // Only the prefix is compared. New sections go after the foreign lines, so those lines must
    // stay at the top unchanged.
    EXPECT_EQ(ReadFileBytes(m_native).substr(0, G(foreign).size()), G(foreign));
}

// The file holds 50 MiB of pseudo-random bytes with a 1 MiB run of 'L' that has no line break. A
// read must still give the default, and a write must keep every byte and append the new section at
// the end.
TEST_F(IniProfile, HugeBinaryFileKeepsEveryByte)
{
    Bytes junk(50 << 20, '\0');
    uint64_t state = 11;
    // 50 << 20 is a multiple of 8, so every 8-byte step is filled and no zero tail is left.
    for (size_t i = 0; i + 8 <= junk.size(); i += 8) {
        // This is a fixed-seed linear congruential step, so the same bytes come back on every run.
        // Each state is copied in host byte order.
        state = state * 6364136223846793005u + 1442695040888963407u;
        std::memcpy(&junk[i], &state, 8);
    }
    junk.replace(1000, 1 << 20, Bytes(1 << 20, 'L')); // a line of a megabyte
    WriteFileBytes(m_native, junk);

    EXPECT_EQ(Read("编辑框", "编辑框1"), G("默认"));
    ASSERT_TRUE(WriteProfileText(m_file, G("编辑框"), G("编辑框1"), "x"));
    const Bytes after = ReadFileBytes(m_native);
    const Bytes added = G("[编辑框]\r\n编辑框1=x\r\n");
    // GE is used rather than EQ because the writer may put a line break between the old bytes and
    // the added section.
    ASSERT_GE(after.size(), junk.size() + added.size());
    EXPECT_TRUE(after.compare(0, junk.size(), junk) == 0);
    EXPECT_EQ(after.substr(after.size() - added.size()), added);
    // "x" is ASCII and so already GBK.
    EXPECT_EQ(Read("编辑框", "编辑框1"), "x");
}

struct FailingCase
{
    const char *name;
    // prepare builds the failing situation inside the test's own directory and returns the path to
    // write.
    std::function<fs::path(const fs::path &dir)> prepare; // yields the file
};

// This suite does not use IniProfile, because each case picks its own path.
class IniFailingWrites : public testing::TestWithParam<FailingCase>
{ };

TEST_P(IniFailingWrites, ReturnFalseAndKeepTheOldFile)
{
    TempDir temp;
    const fs::path native = GetParam().prepare(temp.Path());
    const Text file = G(native.string());
    // Only a regular file has old contents to compare afterwards.
    const bool existed = fs::is_regular_file(native);
    const Bytes before = existed ? ReadFileBytes(native) : "";

    EXPECT_FALSE(WriteProfileText(file, G("编辑框"), G("编辑框1"), "new"));
    if (existed) {
        EXPECT_EQ(ReadFileBytes(native), before);
    }
    // The read may give the default or the old value, but never the value whose write failed.
    EXPECT_NE(GetProfileText(file, G("编辑框"), G("编辑框1"), "def"), "new");
}

INSTANTIATE_TEST_SUITE_P(Ini, IniFailingWrites,
    testing::Values(FailingCase {"directory_missing",
                        [](const fs::path &dir) { return dir / "gone" / "排名.txt"; }},
        FailingCase {"file_is_a_directory",
            [](const fs::path &dir) {
                fs::create_directory(dir / "排名.txt");
                return dir / "排名.txt";
            }},
        FailingCase {"no_room_for_a_temporary_name",
            [](const fs::path &dir) {
                // A 250-character name leaves no room in the same directory for a longer temporary
                // name beside it. The write has to fail, and the file keeps its old bytes.
                const fs::path file = dir / std::string(250, 'n');
                WriteFileBytes(file, G("[编辑框]\r\n编辑框1=old\r\n"));
                return file;
            }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniProfile, NamesThatCannotStandInTheFileAreNotWritten)
{
    // Each of the refused names would read back as a different line: "=" splits the key, blanks
    // are trimmed away, and line breaks start new lines or a section.
    WriteFileBytes(m_native, "[s]\r\nk=1\r\n");
    EXPECT_FALSE(WriteProfileText(m_file, "s", "a=b", "v"));
    EXPECT_FALSE(WriteProfileText(m_file, "s", " ", "v"));
    EXPECT_FALSE(WriteProfileText(m_file, "s", "a\r\nb", "v"));
    EXPECT_FALSE(WriteProfileText(m_file, "s\n[t]", "k", "v"));
    // Half a character at a line's end would take the line break as its second byte.
    EXPECT_FALSE(WriteProfileText(m_file, "s", "k", "v\xF1"));
    EXPECT_FALSE(WriteProfileText(m_file, "s", "k\xF1", "v"));
    EXPECT_FALSE(WriteProfileText(m_file, "t\xF1", "k", "v"));
    // None of the refused calls may touch the file.
    EXPECT_EQ(ReadFileBytes(m_native), "[s]\r\nk=1\r\n");
}

// A last line ending in a lead byte (half a character, or EF BB BF after its first byte)
// has no line break of its own: the lead byte takes it. The new section gets one.
TEST_F(IniProfile, NewSectionAfterALeadByteAtTheEndReadsBack)
{
    for (const Bytes &before : {Bytes("x\xF1\n"), Bytes("x\xEF\xBB\xBF\n")}) {
        WriteFileBytes(m_native, before);
        ASSERT_TRUE(WriteProfileText(m_file, "t", "a", "s"));
        // The original bytes stay, including the final LF that the lead byte takes. The writer
        // adds its own CR LF before "[t]".
        EXPECT_EQ(ReadFileBytes(m_native), before + "\r\n[t]\r\na=s\r\n");
        EXPECT_EQ(GetProfileText(m_file, "t", "a", "default"), "s");
    }
}

} // namespace
} // namespace tallyra
