#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyra {

// How a ranking row's check ended. What each outcome means to the rest of the program is in
// kRankOutcomes; code asks the table instead of naming outcomes, except where it decides
// one (the ranking run) or needs the place of a found item.
enum class RankOutcome : std::uint8_t {
    Found,
    NotFound,
    Failed,
    ItemCodeNotTaken,
    Unrecognised,
    Blocked,
    Delisted,
};

struct RankOutcomeTraits
{
    RankOutcome outcome;
    // Its number in the history (rank_checks.outcome). Never reused or renumbered: old
    // files keep theirs.
    int stored;
    // Its word wherever a program reads it: the history's JSON, CSV and table.
    const char *word;
    // Its short name for people, Chinese.
    const char *name;
    // The rank cell's text when it is fixed (UTF-8); nullptr: the rank text when found,
    // else the not-found text ("不在10页内").
    const char *cellText;
    // How the window's history shows it (UTF-8); {page}, {position} and {pages} stand for
    // the check's own numbers.
    const char *label;
    // It says where the item stands (found, or on none of the pages searched): it has a
    // trend, a point on the chart's line, and it may raise an alert.
    bool result;
    // An alert may compare a later check with this one ("the previous check").
    bool previousForAlerts;
    // The row counts as not checked (the command line's exit status 3).
    bool unchecked;
};

// In the order of RankOutcome. A new outcome is one entry here, the code that decides it,
// and a cell text or label where it has one.
inline constexpr RankOutcomeTraits kRankOutcomes[] = {
    {RankOutcome::Found, 0, "found", "找到", nullptr, "第{page}页第{position}位", true, true,
        false},
    {RankOutcome::NotFound, 1, "not found", "未找到", nullptr, "前{pages}页没有", true, true,
        false},
    {RankOutcome::Failed, 2, "failed", "失败", "检测失败", "检测失败", false, false, true},
    {RankOutcome::ItemCodeNotTaken, 3, "item code not taken", "未取得特征码", "提取宝贝特征码失败",
        "取不到商品编号", false, true, true},
    // A searched page was no result page the program knows (a changed layout, a foreign page).
    {RankOutcome::Unrecognised, 4, "unrecognised", "页面无法识别", "页面无法识别", "页面无法识别",
        false, false, true},
    // The marketplace answered with a login wall, a captcha or slider, 403 or 429.
    {RankOutcome::Blocked, 5, "blocked", "访问受限", "访问受限", "访问受限", false, false, true},
    // Every page was a result page without the item, and the item's own page says it is gone.
    // Not a place on the line, but a check a later one compares with, so the alert comes once.
    {RankOutcome::Delisted, 6, "delisted", "已下架", "已下架", "已下架", false, true, false},
};

inline constexpr std::size_t kRankOutcomeCount = std::size(kRankOutcomes);

namespace detail {
constexpr bool RankOutcomeTableIsSound()
{
    for (std::size_t i = 0; i < kRankOutcomeCount; ++i) {
        if (static_cast<std::size_t>(kRankOutcomes[i].outcome) != i)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (kRankOutcomes[j].stored == kRankOutcomes[i].stored
                || std::string_view(kRankOutcomes[j].word) == kRankOutcomes[i].word)
                return false;
        }
    }
    return true;
}
} // namespace detail
static_assert(detail::RankOutcomeTableIsSound(),
    "one entry per outcome, in the enum's order, with a number and a word of its own");

constexpr const RankOutcomeTraits &TraitsOf(RankOutcome outcome)
{
    return kRankOutcomes[static_cast<std::size_t>(outcome)];
}

// The outcome the history stored under that number; nothing for a number no outcome has.
std::optional<RankOutcome> RankOutcomeOfStored(std::int64_t stored);
// The outcome of a word as TraitsOf(...).word writes it.
std::optional<RankOutcome> RankOutcomeOfWord(std::string_view word);

// The label of a check, its numbers filled in: "第2页第7位", "前10页没有".
std::string OutcomeLabel(RankOutcome outcome, int page, int position, int pages);

} // namespace tallyra
