/*
 * Tests LoadConfig, which reads a key = value file over DefaultConfig and writes problems to a
 * warnings stream as "path:line: ..." messages, and FetchSettingsOf, which turns a Config into
 * fetch settings. A missing file gives defaults silently. A folder or FIFO gives defaults plus a
 * warning. Comments, blank lines and CRLF endings are accepted, while unknown keys, lines without
 * '=' and values that do not parse each warn. A bad value leaves the earlier value in place. The
 * encoding cases fix how the file's bytes become GBK values.
 */
#include "config/config.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace tallyra;

TEST(Config, MissingFileGivesDefaults)
{
    std::ostringstream warnings;
    // A nonexistent path is not an error: defaults come back and nothing is written to warnings.
    const Config c = LoadConfig("/nonexistent/tallyra.conf", warnings);
    EXPECT_EQ(c.searchUrlPieces[3], DefaultConfig().searchUrlPieces[3]);
    EXPECT_EQ(c.fetchTries, 0);
    EXPECT_TRUE(warnings.str().empty());
}

TEST(Config, FileOverridesAndReportsBadLines)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("tallyra.conf"),
        "# local marketplace\r\n"
        "SearchUrlPiece4 = http://127.0.0.1:8080/search?q=\r\n"
        "TaobaoDomain=127.0.0.1\n"
        "\n"
        "NoSuchKey = 1\n"
        "just words\n"
        "FetchTries = 3\n"
        "FetchTries = many\n"
        "SearchUrlPiece6 = x\n");
    std::ostringstream warnings;
    const Config c = LoadConfig(dir.File("tallyra.conf"), warnings);
    // The CR of the CRLF ending is not part of the value.
    EXPECT_EQ(c.searchUrlPieces[3], "http://127.0.0.1:8080/search?q=");
    EXPECT_EQ(c.taobaoDomain, "127.0.0.1");
    EXPECT_EQ(c.fetchTries, 3);
    EXPECT_EQ(c.paipaiDomain, DefaultConfig().paipaiDomain);
    const std::string w = warnings.str();
    EXPECT_NE(w.find(":5: unknown key 'NoSuchKey'"), std::string::npos) << w;
    EXPECT_NE(w.find(":6: no '='"), std::string::npos) << w;
    EXPECT_NE(w.find(":8: FetchTries"), std::string::npos) << w;
    EXPECT_NE(w.find(":9: unknown key 'SearchUrlPiece6'"), std::string::npos) << w;
}

// Neither may hang the start (a FIFO has no writer) nor go by unnoticed.
TEST(Config, FolderOrFifoGivesDefaultsAndAWarning)
{
    test::TempDir dir;
    const std::string folder = dir.File("folder.conf");
    const std::string fifo = dir.File("fifo.conf");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string &path : {folder, fifo}) {
        std::ostringstream warnings;
        const Config c = LoadConfig(path, warnings);
        EXPECT_EQ(c.searchUrlPieces[3], DefaultConfig().searchUrlPieces[3]);
        // Each path gets default values and a warning that starts with the path followed by ":
        // cannot be read".
        EXPECT_NE(warnings.str().find(path + ": cannot be read"), std::string::npos)
            << warnings.str();
    }
}

TEST(Config, FetchKeysReachTheFetchSettings)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("tallyra.conf"),
        "FetchTimeout = 5\n"
        "MaxPageBytes = 1048576\n"
        "ProxyHost = proxy.example\n"
        "ProxyPort = 3128\n"
        "ProxyUser = shop\n"
        "ProxyPassword = s3cret\n"
        "ProxyPort = s3cret\n"
        "MaxPageBytes = 0\n"
        "FetchTimeout = -1\n");
    std::ostringstream warnings;
    const FetchSettings s = FetchSettingsOf(LoadConfig(dir.File("tallyra.conf"), warnings));
    EXPECT_EQ(s.timeout, std::chrono::seconds(5));
    EXPECT_EQ(s.maxPageBytes, 1048576u);
    EXPECT_EQ(s.proxyHost, "proxy.example");
    EXPECT_EQ(s.proxyPort, 3128);
    EXPECT_EQ(s.proxyUser, "shop");
    EXPECT_EQ(s.proxyPassword, "s3cret");
    EXPECT_EQ(s.userAgent, DefaultConfig().userAgent);
    const std::string w = warnings.str();
    EXPECT_NE(w.find(":7: ProxyPort"), std::string::npos) << w;
    EXPECT_NE(w.find(":8: MaxPageBytes"), std::string::npos) << w;
    EXPECT_NE(w.find(":9: FetchTimeout"), std::string::npos) << w;
    // The ProxyPort warning must not quote the rejected value, here the same text as the password.
    EXPECT_EQ(w.find("s3cret"), std::string::npos) << w;

    const FetchSettings defaults = FetchSettingsOf(DefaultConfig());
    // Without a file, the timeout is 60 seconds, the page limit is kDefaultMaxPageBytes and no
    // proxy is set.
    EXPECT_EQ(defaults.timeout, std::chrono::seconds(60));
    EXPECT_EQ(defaults.maxPageBytes, kDefaultMaxPageBytes);
    EXPECT_EQ(defaults.proxyHost, "");
}

// file is the bytes before the appended TaobaoDomain line; contactText is the exact bytes expected
// in the value.
struct EncodingCase
{
    const char *name;
    std::string file;
    Text contactText;
};

using tallyra::test::PrintTo;
class ConfigEncoding : public testing::TestWithParam<EncodingCase>
{ };

// UTF-8 when the whole file is valid UTF-8, GBK otherwise; the values come out as GBK.
TEST_P(ConfigEncoding, ValuesArriveAsGbk)
{
    test::TempDir dir;
    // The appended TaobaoDomain line checks that a later line still parses after each ContactText
    // form.
    test::WriteFileBytes(dir.File("tallyra.conf"), GetParam().file + "\nTaobaoDomain = x\n");
    std::ostringstream warnings;
    const Config c = LoadConfig(dir.File("tallyra.conf"), warnings);
    EXPECT_EQ(c.contactText, GetParam().contactText);
    EXPECT_EQ(c.taobaoDomain, "x");
    // No encoding case may warn, the one with characters that GBK lacks included.
    EXPECT_EQ(warnings.str(), "");
}

// "联系" is C1 AA CF B5 in GBK.
INSTANTIATE_TEST_SUITE_P(Config, ConfigEncoding,
    testing::Values(EncodingCase {"Utf8", "ContactText = 联系", "\xC1\xAA\xCF\xB5"},
        EncodingCase {"Utf8WithByteOrderMark",
            "\xEF\xBB\xBF"
            "ContactText = 联系",
            "\xC1\xAA\xCF\xB5"},
        EncodingCase {"Gbk", "ContactText = \xC1\xAA\xCF\xB5", "\xC1\xAA\xCF\xB5"},
        // One GBK byte pair makes the whole file GBK, UTF-8 lookalikes included.
        EncodingCase {"GbkElsewhere", "ContactText = \xC3\xA9\n# \xC1\xAA", "\xC3\xA9"},
        EncodingCase {"Utf8WithoutGbkForm", "ContactText = 联€😀", "\xC1\xAA??"},
        EncodingCase {
            "QuotedKeepsBlanks", "ContactText = \"  联系: a \"  ", "  \xC1\xAA\xCF\xB5: a "},
        EncodingCase {"BlanksTrimmedWithoutQuotes", "ContactText =\t  a b  \r", "a b"},
        EncodingCase {"LoneQuoteKept", "ContactText = \"a", "\"a"},
        EncodingCase {"EmptyQuotes", "ContactText = \"\"", ""}),
    [](const auto &info) { return std::string(info.param.name); });
