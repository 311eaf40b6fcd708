#pragma once

#include "ranking/outcome.h"
#include "ranking/ranking_run.h"
#include "text/gbk.h"
#include "text/text.h"

#include <charconv>
#include <optional>
#include <string>
#include <system_error>

// The ranking texts, written in UTF-8 and held as GBK.
namespace tallyra {

inline const Text kSearchingText = Utf8ToGbk("计算中...");
// Shown with the title kTargetFailureTitle and no icon.
inline const Text kTargetFailureText = Utf8ToGbk("提取宝贝特征码失败");
inline const Text kTargetFailureTitle = Utf8ToGbk("信息：");
// Shown with the title kEmptyListTitle.
inline const Text kEmptyListText = Utf8ToGbk("请先添加一条要检测的数据");
inline const Text kEmptyListTitle = Utf8ToGbk("提示");

// Where a found item stands: page and place on it, both from 1.
struct RankPlace
{
    int page = 0;
    int position = 0;
};

// "3页第12个": page 3, twelfth result.
inline Text RankText(int page, int position)
{
    static const Text pageOf = Utf8ToGbk("页第");
    static const Text nth = Utf8ToGbk("个");
    return std::to_string(page) + pageOf + std::to_string(position) + nth;
}

// The place a RankText names, read back; nothing for any other text (not found, failed,
// a text the user typed into the list, a number RankText never writes such as "03").
inline std::optional<RankPlace> ParseRankText(const Text &text)
{
    static const Text pageOf = Utf8ToGbk("页第");
    static const Text nth = Utf8ToGbk("个");
    size_t i = 0;
    const auto number = [&]() -> std::optional<int> {
        // As std::to_string writes a positive int: no sign, no leading zero.
        if (i >= text.size() || text[i] < '1' || text[i] > '9')
            return std::nullopt;
        int value = 0;
        const auto [end, error]
            = std::from_chars(text.data() + i, text.data() + text.size(), value);
        if (error != std::errc())
            return std::nullopt;
        i = static_cast<size_t>(end - text.data());
        return value;
    };
    const auto literal = [&](const Text &word) {
        if (text.compare(i, word.size(), word) != 0)
            return false;
        i += word.size();
        return true;
    };
    const std::optional<int> page = number();
    if (!page || !literal(pageOf))
        return std::nullopt;
    const std::optional<int> position = number();
    if (!position || !literal(nth) || i != text.size())
        return std::nullopt;
    return RankPlace {*page, *position};
}

// The page count as a row's result quotes it: the text exactly as the user left it, or the
// cap when it asks for more pages than a row searches.
inline Text SearchedPageCountText(const Text &pageCountText)
{
    return ParsePageCount(pageCountText) > kMostPagesPerRow ? std::to_string(kMostPagesPerRow)
                                                            : pageCountText;
}

// "不在10页内".
inline Text NotFoundText(const Text &pageCountText)
{
    static const Text notIn = Utf8ToGbk("不在");
    static const Text pages = Utf8ToGbk("页内");
    return notIn + SearchedPageCountText(pageCountText) + pages;
}

// The rank cell of a row whose check ended so: the rank text when found, the outcome's own
// text where it has one, else the not-found text quoting the page count.
inline Text RankCellText(RankOutcome outcome, RankPlace place, const Text &pageCountText)
{
    if (outcome == RankOutcome::Found)
        return RankText(place.page, place.position);
    if (const char *fixed = TraitsOf(outcome).cellText)
        return Utf8ToGbk(fixed);
    return NotFoundText(pageCountText);
}

// The history as a row's search starts: every result moves one place on, the oldest
// drops out, and the rank shows kSearchingText until the row ends.
inline RankHistory ShiftedRankHistory(const RankHistory &h)
{
    return {kSearchingText, h.rank, h.lastRank};
}

} // namespace tallyra
