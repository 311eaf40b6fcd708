#pragma once

#include "store/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The rows, shops and past of the demo folder that scripts/demo makes: which items the
// watch lists hold, where each stood on every day of the weeks before the folder was made,
// and the history file those days leave, written through the history's own code.
namespace tallyra::demo {

// Days of history before the day the folder was made.
inline constexpr int kPastDays = 56;
// The day (counted from the first of those) on which every result page was blocked.
inline constexpr int kBlockedDay = 37;
// Pages searched per row, as the program searches when nothing else is chosen.
inline constexpr int kPagesSearched = 10;
inline constexpr int kPlacesPerPage = 40;

// A watched item and its course: places counted from the first result, at day 0, at the
// middle of the past weeks and on the day the folder was made; linear between them, with
// a little daily unrest. From `leavesOn` (when not 0) it is on none of the searched pages.
struct DemoRow
{
    const char *market; // "paipai", "taobao"
    const char *keyword; // UTF-8
    const char *id; // a Paipai code or a Taobao id
    int firstPlace;
    int middlePlace;
    int lastPlace;
    int leavesOn = 0;
};

std::span<const DemoRow> DemoRows();

// Where the row stands on `day` (0 is the first past day; kPastDays the day the folder was
// made, later days follow); nothing when it is on none of the searched pages.
std::optional<int> PlaceOn(const DemoRow &row, int day);

// A linked shop of a demo shop, and the days on which it links back: [from, until).
struct DemoLink
{
    const char *name; // as the simulator's shop block shows it, UTF-8
    const char *shop; // the simulator's shop name
    int linksBackFrom;
    int linksBackUntil;
};

// A shop whose friend links the demo checks: the simulator's --demo-shops.
struct DemoShop
{
    const char *market;
    const char *shop;
    std::vector<DemoLink> links;
};

const std::vector<DemoShop> &DemoShops();

// A shop's address on the simulator at `origin` ("http://127.0.0.1:PORT").
std::string ShopAddressOf(const DemoShop &shop, const std::string &origin);
// A row's item address there.
std::string ItemAddressOf(const DemoRow &row, const std::string &origin);

// The day, counted as PlaceOn counts, that `nowMs` falls on in the folder whose history
// file is `historyPath`: kPastDays for a folder without history.
Expected<int> DayOf(const std::string &historyPath, std::int64_t nowMs);

// The simulator's flags that put every row that is found on `day` at its place.
std::vector<std::string> SimulatorFlags(int day);

struct Written
{
    int rankChecks = 0;
    int linkChecks = 0;
};

// Writes the past days of the rows the watch lists of the current folder hold (matched by
// marketplace and keyword) and of the demo shops at `origin` into the history file, each
// row or shop only on the days it has no check yet, so a second call adds nothing.
// `nowMs` is a moment of the day the folder was made or later.
Expected<Written> WritePastDays(
    const std::string &historyPath, const std::string &origin, std::int64_t nowMs);

} // namespace tallyra::demo
