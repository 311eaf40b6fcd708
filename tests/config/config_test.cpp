#include "config/config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace tallyra;

TEST(Config, MissingFileGivesDefaults)
{
    std::ostringstream warnings;
    const Config c = LoadConfig("/nonexistent/tallyra.conf", warnings);
    EXPECT_EQ(c.searchUrlPieces[3], DefaultConfig().searchUrlPieces[3]);
    EXPECT_EQ(c.fetchTries, 0);
    EXPECT_TRUE(warnings.str().empty());
}

TEST(Config, FileOverridesAndReportsBadLines)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.file("tallyra.conf"),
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
    const Config c = LoadConfig(dir.file("tallyra.conf"), warnings);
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
    const std::string folder = dir.file("folder.conf");
    const std::string fifo = dir.file("fifo.conf");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string &path : {folder, fifo}) {
        std::ostringstream warnings;
        const Config c = LoadConfig(path, warnings);
        EXPECT_EQ(c.searchUrlPieces[3], DefaultConfig().searchUrlPieces[3]);
        EXPECT_NE(warnings.str().find(path + ": cannot be read"), std::string::npos)
            << warnings.str();
    }
}
