#pragma once

#include "ranking/ranking_run.h"
#include "store/gbk.h"
#include "web/text.h"

#include <string>

// The ranking texts, written in UTF-8 and held as GBK.
namespace tallyra {

inline const Text kSearchingText = Utf8ToGbk("计算中...");
inline const Text kCheckFailedText = Utf8ToGbk("检测失败");
// Shown with the title kTargetFailureTitle and no icon.
inline const Text kTargetFailureText = Utf8ToGbk("提取宝贝特征码失败");
inline const Text kTargetFailureTitle = Utf8ToGbk("信息：");
// Shown with the title kEmptyListTitle.
inline const Text kEmptyListText = Utf8ToGbk("请先添加一条要检测的数据");
inline const Text kEmptyListTitle = Utf8ToGbk("提示");

// "3页第12个": page 3, twelfth result.
inline Text RankText(int page, int position)
{
    static const Text pageOf = Utf8ToGbk("页第");
    static const Text nth = Utf8ToGbk("个");
    return std::to_string(page) + pageOf + std::to_string(position) + nth;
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

// The history as a row's search starts: every result moves one place on, the oldest
// drops out, and the rank shows kSearchingText until the row ends.
inline RankHistory ShiftedRankHistory(const RankHistory &h)
{
    return {kSearchingText, h.rank, h.lastRank};
}

} // namespace tallyra
