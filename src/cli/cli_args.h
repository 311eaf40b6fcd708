#pragma once

#include <string>
#include <vector>

namespace tallyra::cli {

// Exit statuses; an interrupted run gives 128 + the signal's number.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// A rank row not checked (检测失败, or its item code not taken), or a linked shop not read.
inline constexpr int kExitUnchecked = 3;
inline constexpr int kExitBusy = 4; // another run holds the list
// Alerts fired (a row fell, a linked shop stopped linking back) and nothing failed.
inline constexpr int kExitAlerts = 5;

enum class CliMarket { Paipai, Taobao };
enum class OutputFormat { Table, Json, Csv };

struct RankOptions
{
    CliMarket market = CliMarket::Paipai;
    std::string pages; // as typed (UTF-8 digits); empty: the stored page count, else 10
    std::string sort; // a caption of the sort radio buttons, UTF-8; empty: the stored choice
    OutputFormat format = OutputFormat::Table;
    bool wide = false; // the table with every cell whole, however wide
    int waitSeconds = 0; // how long to wait for a list that another run holds
    int alertDrop = 0; // alert on a fall of this many places or out of the pages; 0: no alerts
    bool notify = false; // the alerts also as a desktop notification
};

// One command line, taken apart. Every text is UTF-8 as it was given.
struct Invocation
{
    enum class Kind { Help, UsageError, Rank, Links, MusicCode, WangwangCode };
    Kind kind = Kind::UsageError;
    // Help: the text for standard output. UsageError: what was wrong, then the short usage.
    std::string text;
    RankOptions rank;
    std::string shopAddress; // links
    bool alertLost = false; // links: alert on linked shops that stopped linking back
    bool notify = false; // links: the alerts also as a desktop notification
    std::string musicAddress; // code music
    std::string account; // code wangwang
    std::string hoverText;
    int style = 1;
};

// `args` without the program name.
Invocation ParseArguments(const std::vector<std::string> &args);

// The marketplace names of the command line and the watch-list files they stand for.
const char *MarketName(CliMarket market); // "paipai", "taobao"
const char *WatchListFileName(CliMarket market); // UTF-8, see store/settings_names.h

} // namespace tallyra::cli
